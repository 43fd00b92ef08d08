// Discovery records: arbitrary reader records, port types, advertisement
// records and settings texts through the four text operations. Every text
// written must split back into its values, a double quote, which no such
// text carries, as an apostrophe; a settings text, parsed and written, must
// parse into the same record again.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "devices/quirnBleManager.h"
#include "devices/quirnUdpManager.h"
#include "devices/quirnUsbManager.h"
#include "zkParameter.h"

namespace {

void check(bool condition) {
    if (!condition) std::abort();
}

// A value as the discovery texts show it: a double quote as an apostrophe.
std::string shown(std::string text) {
    for (char& c : text)
        if (c == '"') c = '\'';
    return text;
}

template <size_t N>
std::string field(const char (&f)[N]) {
    return std::string(f, strnlen(f, N));
}

template <size_t N>
bool full(const char (&f)[N]) {
    return strnlen(f, N) == N;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // A reader record (with its port type in the first byte), an
    // advertisement record and a settings text, all cut from the input.
    std::unique_ptr<ZKUDP_READER_ITEM> item(new ZKUDP_READER_ITEM());
    const int portType = size > 0 ? data[0] % 4 : 0;
    std::memcpy(item.get(), data + (size > 0), std::min(size > 0 ? size - 1 : 0, sizeof(*item)));
    const std::string text = ZkudpManager::readerItemToString(portType, item.get());
    if (portType == 1 || portType == 2) {
        const ZKUDP_SETTINGS_BLOCK& b = portType == 1 ? item->ethernet : item->wifi;
        const bool present = (portType == 1 ? item->ethernetPresent : item->wifiPresent) != 0 && b.valid != 0;
        check(text.empty() == !present);
    }
    if (!text.empty()) {
        ZkParameter::Map map;
        ZkParameter::sectionToMap(text, map, ':', false);
        const ZKUDP_SETTINGS_BLOCK& b = portType == 1 ? item->ethernet : item->wifi;
        check(map["DeviceId"].size() == 8);
        if (b.presentFlags & ZKUDP_HAS_HOSTNAME) check(map["Hostname"] == shown(field(b.hostname)));
        if (b.presentFlags & ZKUDP_HAS_MAC_ADDRESS) check(map["MacAddr"] == shown(field(b.macAddress)));
        // A text field that fills its whole width (no zero byte in it) is
        // one character longer than the field may hold: the parse refuses
        // it rather than cut it.
        const bool fits = !((b.presentFlags & ZKUDP_HAS_MAC_ADDRESS) && full(b.macAddress)) &&
                          !((b.presentFlags & ZKUDP_HAS_IP_ADDRESS) && full(b.ipAddress)) &&
                          !((b.presentFlags & ZKUDP_HAS_NET_MASK) && full(b.netMask)) &&
                          !((b.presentFlags & ZKUDP_HAS_GATEWAY) && full(b.gateway)) &&
                          !((b.presentFlags & ZKUDP_HAS_HOSTNAME) && full(b.hostname)) &&
                          !((b.presentFlags & ZKUDP_HAS_DOMAIN) && full(b.domain));
        std::unique_ptr<ZKUDP_READER_ITEM> back(new ZKUDP_READER_ITEM());
        check(ZkudpManager::readerItemFromString(text.c_str(), back.get(), true) == fits);
        if (fits) check(back->readerType == item->readerType && back->deviceId == item->deviceId);
    }

    ZKBLE_AdvertisementRecord ad;
    std::memset(&ad, 0, sizeof(ad));
    std::memcpy(&ad, data, std::min(size, sizeof(ad)));
    ZkParameter::Map ble;
    const std::string bleText = ZkbleManager::scanInfoToString(&ad);
    check(!bleText.empty());
    ZkParameter::sectionToMap(bleText, ble, ':', false);
    check(ble["MacAddress"] == shown(field(ad.macAddress)));

    const std::string input(reinterpret_cast<const char*>(data), size);
    const std::string cText(input.c_str());
    const std::size_t half = cText.size() / 2;
    const std::string name = cText.substr(0, half), id = cText.substr(half);
    ZkParameter::Map usb;
    const std::string usbText = ZkusbManager::scanInfoToString(name.c_str(), id.c_str());
    ZkParameter::sectionToMap(usbText, usb, ':', false);
    check(usb["ReaderType"] == shown(name));
    check(usb["DeviceId"] == shown(id));

    // A settings text: parsed, written, parsed again gives the same record.
    std::unique_ptr<ZKUDP_READER_ITEM> parsed(new ZKUDP_READER_ITEM());
    if (ZkudpManager::readerItemFromString(cText.c_str(), parsed.get(), size % 2 == 0)) {
        const int type = parsed->ethernetPresent ? 1 : 2;
        const std::string written = ZkudpManager::readerItemToString(type, parsed.get());
        check(!written.empty());
        std::unique_ptr<ZKUDP_READER_ITEM> again(new ZKUDP_READER_ITEM());
        check(ZkudpManager::readerItemFromString(written.c_str(), again.get(), size % 2 == 0));
        check(ZkudpManager::readerItemToString(type, again.get()) == written);
    }
    return 0;
}

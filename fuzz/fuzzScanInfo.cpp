// Discovery scan records of libkelm: arbitrary texts through the fromString
// of the USB, Bluetooth LE and network records, and network records with
// arbitrary texts written and read again. Every record written must parse
// back into the same record; USB and Bluetooth LE records read from any text
// hold only values their fields allow, and their event texts rebuilt from
// them read back the same.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "BleManager.h"
#include "UdpManager.h"
#include "UsbManager.h"

namespace {

void check(bool condition) {
    if (!condition) std::abort();
}

// A value with a double quote or a zero byte, which the text cannot carry,
// gives no text; the port comes back only when it is above 0 and the state
// never.
void checkWrittenParsesBack(const KELM::UdpNetConfig& r) {
    const std::string text = r.toString();
    bool carried = true;
    for (const std::string* value : {&r.macAddress, &r.ipAddress, &r.netMask, &r.gateway, &r.hostname, &r.domain})
        if (value->find_first_of(std::string("\"\0", 2)) != std::string::npos) carried = false;
    check(text.empty() == !(r.isValid() && (r.netType == 1 || r.netType == 2) && r.port <= 65535 && carried));
    if (text.empty()) return;
    KELM::UdpNetConfig back;
    back.fromString(text);
    check(back.state == 0);
    check(back.readerType == r.readerType && back.deviceId == r.deviceId && back.netType == r.netType);
    check(back.port == (r.port > 0 ? r.port : 0));
    check(r.macAddress == back.macAddress && r.ipAddress == back.ipAddress);
    check(r.netMask == back.netMask && r.gateway == back.gateway);
    check(r.hostname == back.hostname && r.domain == back.domain);
    check(back.enableDhcp == r.enableDhcp && back.enableHostname == r.enableHostname);
    check(back.toString() == text);
}

const char* stateText(int32_t state) { return state == 1 ? "new" : state == 2 ? "gone" : "none"; }

void checkUsbRecord(const std::string& text) {
    KELM::UsbScanInfo r;
    r.fromString(text);
    check(r.state >= 0 && r.state <= 2);
    // Only a model name of the reader-type table gives a reader type.
    check((r.readerType == 0) == r.readerTypeToString().empty());
    check(r.deviceIdToHexString().size() == 8);
    (void)r.connector();
    KELM::UsbScanInfo back;
    back.fromString(std::string("State=") + stateText(r.state) + ":USB:ReaderType=\"" + r.readerTypeToString() +
                    "\":DeviceId=" + r.deviceIdToHexString());
    check(back.state == r.state && back.readerType == r.readerType && back.deviceId == r.deviceId);
}

void checkBleRecord(const std::string& text) {
    KELM::BluetoothLeScanInfo r;
    r.fromString(text);
    check(r.state >= 0 && r.state <= 2);
    check(r.deviceIdToHexString().size() == 8);
    (void)r.connector();
    // Written back only when it looks like an address: hex digits and colons.
    if (r.macAddress.find_first_not_of("0123456789abcdefABCDEF:") != std::string::npos) return;
    KELM::BluetoothLeScanInfo back;
    back.fromString(std::string("State=") + stateText(r.state) + ":BLE:ReaderType=" +
                    std::to_string(r.readerType) +
                    ":DeviceId=" + r.deviceIdToHexString() + ":MacAddress=\"" + r.macAddress + "\"");
    check(back.state == r.state && back.readerType == r.readerType && back.deviceId == r.deviceId);
    check(back.macAddress == r.macAddress);
}

// Next text of the input up to a 0 byte (a text cannot hold one).
std::string cut(const uint8_t*& data, size_t& size) {
    const void* end = std::memchr(data, 0, size);
    const size_t length = end != nullptr ? static_cast<size_t>(static_cast<const uint8_t*>(end) - data) : size;
    std::string text(reinterpret_cast<const char*>(data), length);
    const size_t used = length < size ? length + 1 : length;
    data += used;
    size -= used;
    return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    KELM::UdpNetConfig parsed;
    parsed.fromString(std::string(reinterpret_cast<const char*>(data), size));
    checkWrittenParsesBack(parsed);
    checkUsbRecord(std::string(reinterpret_cast<const char*>(data), size));
    checkBleRecord(std::string(reinterpret_cast<const char*>(data), size));

    // The same bytes as the fields of a record: the numbers first, then the
    // texts separated by 0 bytes.
    if (size >= 14) {
        KELM::UdpNetConfig r;
        std::memcpy(&r.readerType, data, 4);
        std::memcpy(&r.deviceId, data + 4, 4);
        std::memcpy(&r.port, data + 8, 4);
        r.netType = data[12] % 4;
        r.enableDhcp = (data[13] & 1) != 0;
        r.enableHostname = (data[13] & 2) != 0;
        const uint8_t* p = data + 14;
        size_t left = size - 14;
        r.macAddress = cut(p, left);
        r.ipAddress = cut(p, left);
        r.netMask = cut(p, left);
        r.gateway = cut(p, left);
        r.hostname = cut(p, left);
        r.domain = cut(p, left);
        checkWrittenParsesBack(r);
    }
    return 0;
}

#include "UsbManager.h"

#include <map>

#include "DiscoveryEvents.h"
#include "KelmRdrId.h"
#include "quirn.h"
#include "zkHelper.h"
#include "zkNumber.h"
#include "zkParameter.h"

namespace KELM {

namespace {

constexpr int32_t kUsbManager = -1;  // the USB discovery's pseudo-handle

// Created on first use and never destroyed: the USB library's thread may
// still report while static objects are destroyed when the application
// never stopped the discovery.
Internal::DiscoveryEvents& usbEvents() {
    static Internal::DiscoveryEvents* events = new Internal::DiscoveryEvents;
    return *events;
}

void callUsbListener(void* listener) { static_cast<IUsbListener*>(listener)->onUsbEvent(); }

void cbUsbEvent(void* /*context*/, int32_t state, const char* text) { usbEvents().report(state, text, false); }

// The reader-type code of a model name, matched whole and with its case.
uint32_t readerTypeOfName(const std::string& name) {
    static const std::map<std::string, uint32_t> codes = [] {
        std::map<std::string, uint32_t> byName;
        for (uint32_t code = 0; code <= 0xFFFF; ++code) {
            std::string text = ReaderType::toString(code);
            if (!text.empty()) byName.emplace(std::move(text), code);
        }
        return byName;
    }();
    const auto it = codes.find(name);
    return it != codes.end() ? it->second : 0;
}

}  // namespace

void UsbScanInfo::clear() {
    state = 0;
    readerType = 0;
    deviceId = 0;
}

std::string UsbScanInfo::readerTypeToString() const { return ReaderType::toString(readerType); }

std::string UsbScanInfo::deviceIdToHexString() const { return ZkHelper::deviceIdToHexString(deviceId); }

Connector UsbScanInfo::connector() const { return Connector::createUsbConnector(deviceId); }

void UsbScanInfo::fromString(const std::string& text) {
    clear();
    ZkParameter::Map map;
    ZkParameter::sectionToMap(text, map, ':', true);
    std::string value;
    if (ZkParameter::valueOfTag(map, "state", value)) state = value == "new" ? 1 : value == "gone" ? 2 : 0;
    if (ZkParameter::valueOfTag(map, "readertype", value)) readerType = readerTypeOfName(value);
    // A device id that is not the whole value leaves the cleared record.
    if (ZkParameter::valueOfTag(map, "deviceid", value) &&
        ZkNumber::readHex32(value, deviceId) != ZkNumber::Status::Ok)
        clear();
}

int UsbManager::startDiscover(IUsbListener* listener) {
    return usbEvents().start(listener, &callUsbListener,
                             [listener] { return QUIRN_UsbManagerStartDiscover(listener, &cbUsbEvent); });
}

int UsbManager::stopDiscover() {
    return usbEvents().stop([] { return QUIRN_UsbManagerStopDiscover(); });
}

int UsbManager::readerCount() { return usbEvents().count(); }

UsbScanInfo UsbManager::popDiscover() {
    UsbScanInfo info;
    std::string text;
    if (usbEvents().pop(text)) info.fromString(text);
    return info;
}

int UsbManager::lastError() { return QUIRN_GetLastError(kUsbManager); }

std::string UsbManager::lastErrorText() { return Internal::discoveryErrorText(kUsbManager); }

}  // namespace KELM

#include "BleManager.h"

#include <cerrno>
#include <cstdlib>

#include "DiscoveryEvents.h"
#include "KelmRdrId.h"
#include "quirn.h"
#include "zkHelper.h"
#include "zkParameter.h"

namespace KELM {

namespace {

constexpr int32_t kBleManager = -2;  // the Bluetooth LE discovery's pseudo-handle

// Created on first use and never destroyed: the Bluetooth library's thread
// may still report while static objects are destroyed when the application
// never stopped the discovery.
Internal::DiscoveryEvents& bleEvents() {
    static Internal::DiscoveryEvents* events = new Internal::DiscoveryEvents;
    return *events;
}

void callBleListener(void* listener) { static_cast<IBluetoothLeListener*>(listener)->onBluetoothLeEvent(); }

void cbBluetoothLeEvent(void* /*context*/, int32_t state, const char* text) { bleEvents().report(state, text, false); }

// A decimal number with optional leading blanks and sign, read up to the
// first character that is no digit; 0 without digits or outside the signed
// 32-bit range.
uint32_t readerTypeOfNumber(const std::string& value) {
    const char* begin = value.c_str();
    char* end = nullptr;
    errno = 0;
    const long long number = std::strtoll(begin, &end, 10);
    if (end == begin || errno == ERANGE || number < INT32_MIN || number > INT32_MAX) return 0;
    return static_cast<uint32_t>(static_cast<int32_t>(number));
}

}  // namespace

void BluetoothLeScanInfo::clear() {
    state = 0;
    readerType = 0;
    deviceId = 0;
    macAddress.clear();
}

std::string BluetoothLeScanInfo::readerTypeToString() const { return ReaderType::toString(readerType); }

std::string BluetoothLeScanInfo::deviceIdToHexString() const { return ZkHelper::deviceIdToHexString(deviceId); }

Connector BluetoothLeScanInfo::connector() const { return Connector::createBluetoothLeConnector(macAddress); }

void BluetoothLeScanInfo::fromString(const std::string& text) {
    clear();
    ZkParameter::Map map;
    ZkParameter::sectionToMap(text, map, ':', true);
    std::string value;
    if (ZkParameter::valueOfTag(map, "state", value)) state = value == "new" ? 1 : value == "gone" ? 2 : 0;
    if (ZkParameter::valueOfTag(map, "readertype", value)) readerType = readerTypeOfNumber(value);
    if (ZkParameter::valueOfTag(map, "deviceid", value)) deviceId = ZkHelper::deviceIdFromHexString(value);
    if (ZkParameter::valueOfTag(map, "macaddress", value)) macAddress = value;
}

int BluetoothLeManager::startDiscover(IBluetoothLeListener* listener) {
    return bleEvents().start(listener, &callBleListener,
                             [listener] { return QUIRN_BleManagerStartDiscover(listener, &cbBluetoothLeEvent); });
}

int BluetoothLeManager::stopDiscover() {
    return bleEvents().stop([] { return QUIRN_BleManagerStopDiscover(); });
}

int BluetoothLeManager::readerCount() { return bleEvents().count(); }

BluetoothLeScanInfo BluetoothLeManager::popDiscover() {
    BluetoothLeScanInfo info;
    std::string text;
    if (bleEvents().pop(text)) info.fromString(text);
    return info;
}

int BluetoothLeManager::lastError() { return QUIRN_GetLastError(kBleManager); }

std::string BluetoothLeManager::lastErrorText() { return Internal::discoveryErrorText(kBleManager); }

}  // namespace KELM

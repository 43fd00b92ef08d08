/*
 * Turns the Bluetooth LE events reported by the communication library into records that the
 * application takes at its own pace. The library's callback queues new and gone events as text in
 * one process-wide DiscoveryEvents, whose emitter thread calls the listener. The text is parsed
 * only in popDiscover, on the caller's thread. Starts and stops pass their library call to that
 * same object as a lambda, so that it runs inside the order kept there.
 */
#include "BleManager.h"

#include "DiscoveryEvents.h"
#include "KelmRdrId.h"
#include "quirn.h"
#include "zkHelper.h"
#include "zkNumber.h"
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

// The context goes unused because bleEvents() holds the listener; false makes report() drop state
// 3.
void cbBluetoothLeEvent(void* /*context*/, int32_t state, const char* text) { bleEvents().report(state, text, false); }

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
    // report() puts the state in front of the text: state 2 is queued as "State=gone:" and becomes
    // 2 again here.
    if (ZkParameter::valueOfTag(map, "state", value)) state = value == "new" ? 1 : value == "gone" ? 2 : 0;
    if (ZkParameter::valueOfTag(map, "macaddress", value)) macAddress = value;
    // A number that is not its field's whole value leaves the cleared record.
    using Status = ZkNumber::Status;
    // A missing tag is no failure: && skips the read and the field stays 0. A failed read also
    // discards the state and macAddress set above.
    if ((ZkParameter::valueOfTag(map, "readertype", value) && ZkNumber::read(value, readerType) != Status::Ok) ||
        (ZkParameter::valueOfTag(map, "deviceid", value) && ZkNumber::readHex32(value, deviceId) != Status::Ok))
        clear();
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
    // With an empty queue, info stays as its constructor cleared it.
    if (bleEvents().pop(text)) info.fromString(text);
    return info;
}

int BluetoothLeManager::lastError() { return QUIRN_GetLastError(kBleManager); }

std::string BluetoothLeManager::lastErrorText() { return Internal::discoveryErrorText(kBleManager); }

}  // namespace KELM

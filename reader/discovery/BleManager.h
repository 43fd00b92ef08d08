// Bluetooth LE discovery: which readers advertise while the discovery runs,
// without a reader object.
//
// Every advertisement the communication library reports is kept as a text
// in a process-wide queue (at most 1000 after startDiscover, the oldest
// dropped); the listener hears once per queued event that one is waiting,
// and the application takes the events with popDiscover.
#ifndef KELM_BLE_MANAGER_H
#define KELM_BLE_MANAGER_H

#include <cstdint>
#include <string>

#include "KelmConnector.h"
#include "kelmExport.h"

namespace KELM {

// Implemented by the application. onBluetoothLeEvent is called once per
// queued event, on a thread of the library's own, one call at a time.
class KELM_API IBluetoothLeListener {
public:
    virtual ~IBluetoothLeListener() = default;
    virtual void onBluetoothLeEvent() {}
};

// One Bluetooth LE discovery event.
class KELM_API BluetoothLeScanInfo {
public:
    BluetoothLeScanInfo() { clear(); }
    void clear();

    // A reader type, a device id and a MAC address are all known.
    bool isValid() const { return readerType != 0 && deviceId != 0 && !macAddress.empty(); }
    bool isNewReader() const { return state == 1; }
    bool isReaderGone() const { return state == 2; }
    // The model name of readerType; empty for a code without a name.
    std::string readerTypeToString() const;
    // Eight upper-case hex digits.
    std::string deviceIdToHexString() const;
    // A Bluetooth LE connector for macAddress.
    Connector connector() const;
    // Fills the record from an event text ("State=new:BLE:ReaderType=<decimal>
    // :DeviceId=<hex>:MacAddress="<address>""). What is missing or unreadable
    // stays cleared; a reader type that is no decimal number in the signed
    // 32-bit range gives 0.
    void fromString(const std::string& text);

    int32_t state;  // 0 none, 1 new reader, 2 reader gone
    uint32_t readerType;
    uint32_t deviceId;
    std::string macAddress;
};

class KELM_API BluetoothLeManager {
public:
    // Sets the listener (may be null), empties the queue, sets its maximum to
    // 1000 and starts the communication library's discovery, whose result it
    // returns.
    static int startDiscover(IBluetoothLeListener* listener);
    // Clears the listener, then stops the discovery, which takes the
    // communication library's callback back, and only then empties the
    // queue; returns the stop's result. Once it has returned nothing is
    // queued, and no call of the listener runs (except the one this is made
    // from) or follows.
    //
    // Starts and stops run one at a time: from several threads at once they
    // end in the state of the one that ran last, running with its listener
    // or stopped.
    static int stopDiscover();
    // Events waiting in the queue.
    static int readerCount();
    // Takes the oldest event; a cleared record (not valid) when none waits.
    static BluetoothLeScanInfo popDiscover();
    static int lastError();
    static std::string lastErrorText();
};

}  // namespace KELM

#endif

// USB discovery: which readers are plugged in, and which are plugged in or
// out while the discovery runs, without a reader object.
//
// Every event of the communication library's USB discovery is kept as a
// text in a process-wide queue (at most 1000 after startDiscover, the
// oldest dropped); the listener hears once per queued event that one is
// waiting, and the application takes the events with popDiscover.
#ifndef KELM_USB_MANAGER_H
#define KELM_USB_MANAGER_H

#include <cstdint>
#include <string>

#include "KelmConnector.h"
#include "kelmExport.h"

namespace KELM {

// Implemented by the application. onUsbEvent is called once per queued
// event, on a thread of the library's own, one call at a time.
class KELM_API IUsbListener {
public:
    virtual ~IUsbListener() = default;
    virtual void onUsbEvent() {}
};

// One USB discovery event.
class KELM_API UsbScanInfo {
public:
    UsbScanInfo() { clear(); }
    void clear();

    bool isValid() const { return deviceId != 0; }
    bool isNewReader() const { return state == 1; }
    bool isReaderGone() const { return state == 2; }
    // The model name of readerType; empty for a code without a name.
    std::string readerTypeToString() const;
    // Eight upper-case hex digits.
    std::string deviceIdToHexString() const;
    // A USB connector for deviceId.
    Connector connector() const;
    // Fills the record from an event text ("State=new:USB:ReaderType=
    // "<model name>":DeviceId=<hex>"); what is missing or unreadable stays 0.
    void fromString(const std::string& text);

    int32_t state;  // 0 none, 1 new reader, 2 reader gone
    uint32_t readerType;
    uint32_t deviceId;
};

class KELM_API UsbManager {
public:
    // Sets the listener (may be null), empties the queue, sets its maximum to
    // 1000 and starts the communication library's discovery, whose result it
    // returns. The readers already plugged in are queued before it returns.
    static int startDiscover(IUsbListener* listener);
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
    static UsbScanInfo popDiscover();
    static int lastError();
    static std::string lastErrorText();
};

}  // namespace KELM

#endif

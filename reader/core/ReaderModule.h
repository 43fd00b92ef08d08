// The object an application creates for one physical reader. It owns the
// reader's core and the operation groups through which the reader's
// functions are reached by domain.
//
// Every operation may be called from any thread, also several at once: the
// commands of two threads never interleave on the reader, and disconnect()
// or deleting the module ends a command that another thread is waiting in.
// A call must not begin once the module's destructor has begun.
//
// Results: 0 success, above 0 the reader's status byte, below 0 an error;
// lastErrorText() and its siblings give the texts of the last result.
#ifndef KELM_READER_MODULE_H
#define KELM_READER_MODULE_H

#include <cstdint>
#include <string>
#include <vector>

#include "GroupAsync.h"
#include "GroupBrm.h"
#include "GroupClock.h"
#include "GroupConfig.h"
#include "GroupDiag.h"
#include "GroupHm.h"
#include "GroupIO.h"
#include "GroupKeyMng.h"
#include "GroupLog.h"
#include "GroupRf.h"
#include "GroupSmartCard.h"
#include "GroupTagEvent.h"
#include "KelmConnector.h"
#include "KelmListeners.h"
#include "KelmPeerInfo.h"
#include "KelmRdrId.h"
#include "KelmRdrInfo.h"
#include "KelmRequestMode.h"
#include "kelmExport.h"

namespace KELM {

namespace Internal {
class ReaderBase;
class IReaderPrivate;
}  // namespace Internal

class KELM_API ReaderModule {
public:
    explicit ReaderModule(RequestMode mode);
    // Closes a connection that is still open.
    ~ReaderModule();
    ReaderModule(const ReaderModule&) = delete;
    ReaderModule& operator=(const ReaderModule&) = delete;

    // The mode as it was given; every value but UniDirectional works as
    // BiDirectional.
    RequestMode requestMode() const;
    // Sets the reader type, and with it the configuration geometry; -101
    // for a type the library does not know.
    int setReaderType(uint32_t readerType);
    uint32_t readerType() const;  // 0 until known

    // Connects; then waits the connector's post-connect delay and reads as
    // much reader information as its reader-information mode asks for (0
    // none, 1 the minimum, any other value all). A failed read closes the
    // connection again and returns its result, -106 when the reader closed
    // the connection meanwhile. A disconnect or terminate on another thread
    // ends the delay at once: the connect then fails with -5018 or -5011
    // and closes the connection. The connector becomes the current one
    // even when the connection fails.
    int connect(const Connector& connector);
    // Connects again with the current connector; no delay, no reader
    // information.
    int reconnect();
    int disconnect();
    bool isConnected() const;
    Connector currentConnector() const;
    // The live receive timeout; the current connector keeps its own value.
    int setReceiveTimeout(int milliseconds);
    int receiveTimeout();

    // A raw request payload (command byte and data) and the raw response
    // (command byte, status byte, data). Result: the response's status
    // byte, or a negative error.
    int transceive(const std::vector<unsigned char>& request, std::vector<unsigned char>& response);
    // The same as hexadecimal text; a request that is not hexadecimal text
    // gives -102 and sends nothing.
    int transceive(const std::string& request, std::string& response);
    // Ends an operation of many exchanges that reports one result: checks
    // with a probe that the line was in step all along, so that no answer
    // of the operation can have been another's. 0, or a negative error
    // (-5041 when answers came that no command took).
    int checkLine();
    // Ends the communication library's threads of this reader.
    void terminate();

    int readReaderIdentification();
    ReaderIdentification identification() const;  // a copy of the last one read
    int readReaderInfo();                          // all of it
    ReaderInfo info() const;                       // a copy of the last one read
    int hardReset();  // the reset that fits the reader type
    int softReset();  // the RF controller's reset
    // Tries serial settings on a serial device until a reader answers
    // (listener, when not null, hears of each setting before its try), then
    // reads the minimum reader information. The connection found becomes
    // the current connector.
    int detectSerial(const DetectorSerial& detector, IComDetListener* listener);
    // Listener mode: the host listens and readers connect to it. The
    // listener (may be null) hears of each connect and disconnect on a
    // thread of the reader's own; it stays registered when the start fails.
    // A listener that replaces another is registered before the start is
    // tried: it gets the connects and disconnects pending for the old one,
    // and the call returns once no call of the old one runs (unless made
    // from inside that call): the old one is not called again.
    int startListenerThread(const ListenerParam& param, IConnectListener* listener);
    // Stops listening; removes the connect listener only when that worked,
    // and returns once no call of it runs (unless called from inside one).
    // A connect listener may delete the module: a stop or start on another
    // thread meanwhile returns (with the communication library's error when
    // the reader is already gone). Starts and stops on several threads at
    // once take effect one after the other, each whole: listener mode ends
    // on (listener thread, callbacks and the last start's listener) or off.
    int stopListenerThread();
    // For language wrappers; the module keeps ownership.
    Internal::IReaderPrivate* privateInterface();

    // The last result and its texts.
    int lastError() const;      // the last result when negative, else 0
    int lastStatus() const;     // the last result when 0 or above, else 0
    int lastIsoError() const;   // the ISO error byte after status 0x95 or 0x96, else 0
    std::string lastErrorText() const;
    std::string lastStatusText() const;
    std::string lastErrorStatusText() const;

private:
    // Owned; stays set while its destructor waits for other threads' calls.
    Internal::ReaderBase* base = nullptr;

public:
    Async async;
    Brm brm;
    TagEvent tagEvent;
    Hm hm;
    Config config;
    Clock clock;
    Rf rf;
    IO io;
    Log log;
    Diagnostic diagnostic;
    SmartCard smartCard;
    KeyManagement keyManagement;
};

}  // namespace KELM

#endif

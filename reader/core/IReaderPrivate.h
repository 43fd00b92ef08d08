// What language wrappers reach of a reader through
// ReaderModule::privateInterface: its handle, its log, and handlers for
// command bytes of reader-initiated requests the core does not handle.
#ifndef KELM_IREADER_PRIVATE_H
#define KELM_IREADER_PRIVATE_H

#include <cstdint>
#include <map>
#include <mutex>
#include <string>

#include "kelmExport.h"
#include "zkProtocol.h"

namespace KELM {
namespace Internal {

// Notice of one reader-initiated request: type (1 identification,
// 2 diagnostic, 3 tag event, 4 buffered-read data, 20 input; -1 while a
// wrapper's handler builds it, 0 to drop it), state (0, the reader status
// or a negative error) and command byte.
struct KELM_API EventInfo {
    int type = 0;
    int state = 0;
    unsigned char command = 0;

    // "Type=4 Command=0x22 RdrState=0x93: Data table overflow".
    std::string toLogString() const;
};

class KELM_API IReaderPrivate {
public:
    // Handler of a reader-initiated command byte: fills the notice and the
    // answer, returns the event's state.
    struct cbEvent_t {
        int (*handler)(void* user, EventInfo& info, ZkPayl& request, ZkPayl& response) = nullptr;
        void* user = nullptr;
    };

    virtual ~IReaderPrivate();
    virtual int readerHandle() const;
    // Writes one line a wrapper supplies into the reader's log.
    virtual void writeExternalLogMessage(const std::string& component, const std::string& time,
                                         const std::string& header, const std::string& message);

    std::mutex handlerMutex;                         // guards requestHandlers
    std::map<unsigned char, cbEvent_t> requestHandlers;
};

}  // namespace Internal
}  // namespace KELM

#endif

// Application-logging group of a reader module: routes the communication
// library's log of this reader (its frames and the texts appended here) to a
// queue the application pops, a file and a UDP destination.
#ifndef KELM_GROUP_LOG_H
#define KELM_GROUP_LOG_H

#include <cstddef>
#include <memory>
#include <string>

#include "KelmAppLogParam.h"
#include "kelmExport.h"

namespace KELM {

class ReaderModule;
namespace Internal {
class ReaderBase;
}

class KELM_API Log {
public:
    Log();
    ~Log();
    Log(const Log&) = delete;
    Log& operator=(const Log&) = delete;

    // Sets all three outputs as param asks, switching off those it does not
    // ask for; stops at the first refused step. 0, or the communication
    // library's error (-5002 for a reader the library does not know).
    int startLogging(const AppLoggingParam& param);
    // Switches the queue and the file output off; the UDP output stays as the
    // last startLogging left it, and queued lines stay queued.
    int stopLogging();
    // Writes text as one line into the reader's log (and so, with queue
    // output on, into the queue before returning). Failures are not reported.
    void appendLogMessage(const std::string& text);

    // The log-line queue (maximum 50000 after the reader's creation; a full
    // queue drops its oldest entry, a maximum of 0 keeps none). popItem gives
    // the oldest entry, which the caller then owns, or null when the queue is
    // empty.
    void clearQueue();
    void setQueueMaxItemCount(size_t maxCount);
    size_t queueMaxItemCount() const;
    size_t queueItemCount() const;
    std::unique_ptr<const std::string> popItem();

private:
    friend class ReaderModule;  // only the module sets the reader
    Internal::ReaderBase* reader = nullptr;
};

}  // namespace KELM

#endif

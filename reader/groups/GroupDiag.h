// Diagnostic group of a reader module: the reader's diagnostic status and its
// diagnostic events.
#ifndef KELM_GROUP_DIAG_H
#define KELM_GROUP_DIAG_H

#include <cstddef>
#include <memory>

#include "KelmDiagEventItem.h"
#include "KelmRdrDiag.h"
#include "kelmExport.h"

namespace KELM {

class ReaderModule;
namespace Internal {
class ReaderBase;
}

class KELM_API Diagnostic {
public:
    Diagnostic();
    ~Diagnostic();
    Diagnostic(const Diagnostic&) = delete;
    Diagnostic& operator=(const Diagnostic&) = delete;

    // The reader's diagnostic status (0x6E). readReaderDiagnostic asks for all
    // modes at once; a reader that answers that with a status is asked mode
    // by mode (0x00 to 0x21), and one mode read makes the whole read a
    // success. Only a result of 0 replaces the record that data() copies out;
    // every other result leaves the previous record. Logs its call only.
    int readReaderDiagnostic();
    // Copy of the record of the latest successful readReaderDiagnostic (an
    // empty record before the first); sends and logs nothing.
    ReaderDiag data() const;

    // The reader's diagnostic-event buffer (0x2D). Each returns 0, the
    // reader's status or an error; the result is also the reader's last
    // result.
    // Reads up to count events into the diagnostic-event queue; a count above
    // 65535 gives -120 and sends nothing. The status 0x93 ("Data table
    // overflow") comes back as the result with its events queued.
    int readDiagnosticBuffer(size_t count);
    // Clears the reader's buffer; the host-side queue keeps its events.
    int clearDiagnosticBuffer();

    // The diagnostic-event queue (maximum 100 after the reader's creation; a full
    // queue drops its oldest entry, a maximum of 0 keeps none). The events of
    // a reader's 0x2D request are acknowledged and then never dropped by the
    // queue: a request whose events do not fit beside acknowledged ones is
    // answered [2D 0E] and queues none, and the reader sends it again.
    // popItem gives the oldest entry, which the caller then owns, or null
    // when the queue is empty.
    void clearQueue();
    void setQueueMaxItemCount(size_t maxCount);
    size_t queueMaxItemCount() const;
    size_t queueItemCount() const;
    std::unique_ptr<const DiagEventItem> popItem();

private:
    friend class ReaderModule;  // only the module sets the reader
    Internal::ReaderBase* reader = nullptr;
};

}  // namespace KELM

#endif

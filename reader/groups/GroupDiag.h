// Diagnostic group of a reader module: the reader's diagnostic events.
#ifndef KELM_GROUP_DIAG_H
#define KELM_GROUP_DIAG_H

#include <cstddef>
#include <memory>

#include "KelmDiagEventItem.h"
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

    // The diagnostic-event queue (maximum 100 after the reader's creation; a full
    // queue drops its oldest entry, a maximum of 0 keeps none). popItem gives
    // the oldest entry, which the caller then owns, or null when the queue is
    // empty.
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

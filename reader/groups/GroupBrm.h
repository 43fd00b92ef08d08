// Buffered-read-mode group of a reader module: the reader's data buffer and the
// items read from it.
#ifndef KELM_GROUP_BRM_H
#define KELM_GROUP_BRM_H

#include <cstddef>
#include <memory>

#include "KelmBrmItem.h"
#include "kelmExport.h"

namespace KELM {

class ReaderModule;
namespace Internal {
class ReaderBase;
}

class KELM_API Brm {
public:
    Brm();
    ~Brm();
    Brm(const Brm&) = delete;
    Brm& operator=(const Brm&) = delete;

    // Whether a data-set notification (0x22) the reader sends on its own is
    // answered with the clear-buffer byte 0x32 (off after the reader's
    // creation). Applies to the notifications handled after the call;
    // nothing is sent and nothing logged.
    void setSendAcknowlegdeToBrmEvent_0x22(bool on);

    // The buffered-read queue (maximum 10000 after the reader's creation; a full
    // queue drops its oldest entry, a maximum of 0 keeps none). popItem gives
    // the oldest entry, which the caller then owns, or null when the queue is
    // empty.
    void clearQueue();
    void setQueueMaxItemCount(size_t maxCount);
    size_t queueMaxItemCount() const;
    size_t queueItemCount() const;
    std::unique_ptr<const BrmItem> popItem();

private:
    friend class ReaderModule;  // only the module sets the reader
    Internal::ReaderBase* reader = nullptr;
};

}  // namespace KELM

#endif

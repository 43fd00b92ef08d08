// Buffered-read-mode group of a reader module: the reader's data buffer and the
// items read from it.
#ifndef KELM_GROUP_BRM_H
#define KELM_GROUP_BRM_H

#include <cstddef>
#include <memory>

#include "KelmBrmItem.h"
#include "KelmBufferInfo.h"
#include "ThBase.h"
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

    // The reader's data buffer. Each returns 0, the reader's status or an
    // error; the result is also the reader's last result.
    // Reads up to count data sets (0x22) into the buffered-read queue:
    // 0 or 0x93 with every data set queued; -120 for a count above 65535
    // (nothing sent); a malformed data set ends the reading with its code,
    // those before it staying queued; any other status queues nothing.
    int readReaderBuffer(size_t count);
    // The three 16-bit values of the reader's answer (0x31); info is
    // changed only on 0.
    int readReaderBufferInfo(BufferInfo& info);
    int clearReaderBuffer();       // 0x32
    int initializeReaderBuffer();  // 0x33
    int triggerNotification();     // 0x34 00

    // Whether a data-set notification (0x22) the reader sends on its own is
    // answered with the clear-buffer byte 0x32 (off after the reader's
    // creation). Applies to the notifications handled after the call;
    // nothing is sent and nothing logged. While on, the queue never drops
    // an acknowledged data set: a notification whose data sets do not fit
    // beside those is neither queued nor answered, and the reader sends it
    // again. A notification larger than the queue's maximum is taken whole
    // when no acknowledged data set is queued.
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

    // A handler for the transponder of a queued data set, bound to this
    // reader; it keeps its own copy of the item and must be deleted before
    // the reader module. Never null: an unknown transponder type gives the
    // base handler. Nothing is sent.
    std::unique_ptr<TagHandler::ThBase> createTagHandler(const BrmItem& item) const;

private:
    friend class ReaderModule;  // only the module sets the reader
    Internal::ReaderBase* reader = nullptr;
};

}  // namespace KELM

#endif

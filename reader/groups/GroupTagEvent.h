// Tag-event group of a reader module: the transponder events the reader reports
// and their layout.
#ifndef KELM_GROUP_TAG_EVENT_H
#define KELM_GROUP_TAG_EVENT_H

#include <cstddef>
#include <memory>

#include "KelmBufferInfo.h"
#include "KelmTagEventItem.h"
#include "KelmTagEventLayout.h"
#include "ThBase.h"
#include "kelmExport.h"

namespace KELM {

class ReaderModule;
namespace Internal {
class ReaderBase;
}

class KELM_API TagEvent {
public:
    TagEvent();
    ~TagEvent();
    TagEvent(const TagEvent&) = delete;
    TagEvent& operator=(const TagEvent&) = delete;

    // The reader's data buffer, shared with the buffered-read group. Each
    // returns 0, the reader's status or an error; the result is also the
    // reader's last result.
    // Reads up to count tag events (0x2B) into the tag-event queue: 0 or
    // 0x93 with every record queued; -120 for a count above 65535 (nothing
    // sent); a malformed record ends the reading with its code, those
    // before it staying queued; any other status queues nothing.
    int readReaderBuffer(size_t count);
    int readReaderBufferInfo(BufferInfo& info);  // 0x31; info changed only on 0
    int initializeReaderBuffer();                // 0x33
    int clearReaderBuffer();                     // 0x32

    // Triggered scans (0x34) and the tag-event layout (0x3A). A scan time
    // or scan-engine number above 65535 gives -120 with nothing sent; a
    // negative scan time goes out as 0, a negative engine number as its
    // low 16 bits.
    int triggerStartRfidEvent(int scanTime);
    int triggerStartBarcodeEvent(int scanTime);
    int triggerStopRfidEvent();
    int changeReaderTagEventLayout(const TagEventLayout& layout, int scanEngine);

    // The tag-event queue (maximum 10000 after the reader's creation; a full
    // queue drops its oldest entry, a maximum of 0 keeps none). The events of
    // a reader's request are acknowledged ([2B 00]) and then never dropped
    // by the queue: a request whose events do not fit beside acknowledged
    // ones is answered [2B 0E] and queues none, and the reader sends it
    // again. popItem gives the oldest entry, which the caller then owns, or
    // null when the queue is empty.
    void clearQueue();
    void setQueueMaxItemCount(size_t maxCount);
    size_t queueMaxItemCount() const;
    size_t queueItemCount() const;
    std::unique_ptr<const TagEventItem> popItem();

    // A handler for the transponder of a queued tag event, bound to this
    // reader; it keeps its own copy of the item and must be deleted before
    // the reader module. Never null: an unknown transponder type gives the
    // base handler. Nothing is sent.
    std::unique_ptr<TagHandler::ThBase> createTagHandler(const TagEventItem& item) const;

private:
    friend class ReaderModule;  // only the module sets the reader
    Internal::ReaderBase* reader = nullptr;
};

}  // namespace KELM

#endif

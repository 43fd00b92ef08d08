// Tag-event group of a reader module: the transponder events the reader reports
// and their layout.
#ifndef KELM_GROUP_TAG_EVENT_H
#define KELM_GROUP_TAG_EVENT_H

#include <cstddef>
#include <memory>

#include "KelmTagEventItem.h"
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

    // The tag-event queue (maximum 10000 after the reader's creation; a full
    // queue drops its oldest entry, a maximum of 0 keeps none). popItem gives
    // the oldest entry, which the caller then owns, or null when the queue is
    // empty.
    void clearQueue();
    void setQueueMaxItemCount(size_t maxCount);
    size_t queueMaxItemCount() const;
    size_t queueItemCount() const;
    std::unique_ptr<const TagEventItem> popItem();

private:
    friend class ReaderModule;  // only the module sets the reader
    Internal::ReaderBase* reader = nullptr;
};

}  // namespace KELM

#endif

// Digital input and output group of a reader module: outputs, inputs and input
// events.
#ifndef KELM_GROUP_IO_H
#define KELM_GROUP_IO_H

#include <cstddef>
#include <memory>

#include "KelmInputEventItem.h"
#include "kelmExport.h"

namespace KELM {

class ReaderModule;
namespace Internal {
class ReaderBase;
}

class KELM_API IO {
public:
    IO();
    ~IO();
    IO(const IO&) = delete;
    IO& operator=(const IO&) = delete;

    // The input-event queue (maximum 100 after the reader's creation; a full
    // queue drops its oldest entry, a maximum of 0 keeps none). popInItem gives
    // the oldest entry, which the caller then owns, or null when the queue is
    // empty.
    void clearInQueue();
    void setInQueueMaxItemCount(size_t maxCount);
    size_t inQueueMaxItemCount() const;
    size_t inQueueItemCount() const;
    std::unique_ptr<const InputEventItem> popInItem();

private:
    friend class ReaderModule;  // only the module sets the reader
    Internal::ReaderBase* reader = nullptr;
};

}  // namespace KELM

#endif

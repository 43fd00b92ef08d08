// Digital input and output group of a reader module: outputs, inputs and input
// events.
#ifndef KELM_GROUP_IO_H
#define KELM_GROUP_IO_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "KelmInputEventItem.h"
#include "KelmOutSett.h"
#include "KelmOutSett04.h"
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

    // Each returns 0, the reader's status or an error; the result is also the
    // reader's last result.
    // Reads the digital inputs (0x74): input holds the reader's input byte on
    // success and 0 after any failure, whatever it held before.
    int getInput(uint32_t& input);
    // Sets outputs with mode 0x04 (0x72 0x04), one 16-byte entry per setting
    // of any kind. At most 255 settings (else -120), an empty list is sent as
    // such; a setting the entry cannot carry (kind not 1 to 5, a value beyond
    // its width) gives -103. Nothing is sent when the list is refused.
    int setOutput(const std::vector<OutputSetting_04>& settings);
    // Sets outputs with the given mode byte (0x72 mode), one 4-byte entry per
    // setting; 1 to 255 settings, else -120 with nothing sent.
    int setOutput(uint8_t mode, const std::vector<OutputSetting>& settings);

    // The input-event queue (maximum 100 after the reader's creation; a full
    // queue drops its oldest entry, a maximum of 0 keeps none). The events of
    // a reader's 0x2C request are acknowledged and then never dropped by the
    // queue: a request whose events do not fit beside acknowledged ones is
    // answered [2C 0E] and queues none, and the reader sends it again.
    // popInItem gives the oldest entry, which the caller then owns, or null
    // when the queue is empty.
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

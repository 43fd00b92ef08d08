// Notification group of a reader module: starts and stops the reader's
// notifications and hands out the notices of what the reader sent on its own.
//
// While notification is on, every request the reader sends by itself is
// parsed into the queue of the group that serves it, and one notice per
// request is queued here. The application takes the notices with popEvent
// (for instance from its listener's onNewRequest) and, by their type, the
// items from the group the type names.
#ifndef KELM_GROUP_ASYNC_H
#define KELM_GROUP_ASYNC_H

#include <cstddef>
#include <cstdint>

#include "KelmListeners.h"
#include "kelmExport.h"

namespace KELM {

class ReaderModule;
namespace Internal {
class ReaderBase;
}

// What a notice reports, and where its data is taken from.
enum EventType : int {
    EventNone = -1,           // no notice: the queue was empty (never queued)
    EventIdentification = 1,  // 0x2A: ReaderModule::identification
    EventDiagnostic = 2,      // 0x2D, 0x6E: Diagnostic::popItem
    EventTagEvent = 3,        // 0x2B: TagEvent::popItem
    EventBrm = 4,             // 0x22: Brm::popItem
    EventInput = 20,          // 0x2C, 0x74: IO::popInItem
};

class KELM_API Async {
public:
    Async();
    ~Async();
    Async(const Async&) = delete;
    Async& operator=(const Async&) = delete;

    // Registers for the reader's requests; listener may be null (notices are
    // then only queued). 0, or the communication library's error (-5002 for
    // a reader the library does not know). A failed start keeps the
    // listener but registers nothing. A listener that replaces another gets
    // the calls pending for the old one, and the call returns once no call
    // of the old one runs (unless made from inside that call): the old one
    // is not called again.
    int startNotification(IReaderListener* listener);
    // Removes the registration and the listener; queued notices and items
    // stay. Returns once no call of the listener runs (unless made from
    // inside one). A listener may delete the module: a stop or start on
    // another thread meanwhile returns (with the communication library's
    // error when the reader is already gone). Starts and stops on several
    // threads at once take effect one after the other, each whole:
    // notification ends on (the registration and the last start's
    // listener) or off.
    int stopNotification();
    // Takes the oldest notice: its type, and through the pointers that are
    // not null its state (the result of handling the request) and command
    // byte. An empty queue gives EventNone, state 0 and command 0.
    EventType popEvent(int* state, uint8_t* command);

    // The notice queue (maximum 1000 after the reader's creation; a full
    // queue drops its oldest notice, a maximum of 0 keeps none).
    void clearEvent();
    void setMaxEventCount(size_t maxCount);
    size_t maxEventCount() const;
    size_t eventCount() const;

private:
    friend class ReaderModule;  // only the module sets the reader
    Internal::ReaderBase* reader = nullptr;
};

}  // namespace KELM

#endif

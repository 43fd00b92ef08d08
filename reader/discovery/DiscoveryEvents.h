// Process-wide state of one discovery class: the queue of event texts and
// the emitter that calls the application's listener once per queued event.
// The communication library's callback only builds the text, queues it and
// wakes the emitter; it never waits for the application.
#ifndef KELM_DISCOVERY_EVENTS_H
#define KELM_DISCOVERY_EVENTS_H

#include <cstdint>
#include <string>

#include "EventQueue.h"
#include "KelmSignal.h"
#include "quirn.h"

namespace KELM {
namespace Internal {

class DiscoveryEvents {
public:
    static constexpr uint32_t kDiscoveryMaximum = 1000;

    // Listener calls go through call(listener); a null listener queues
    // events without calls.
    void start(void* listener, SignalWorker::SignalCall call) {
        emitter.setSignalListener(listener, call);
        queue.clear();
        queue.setMaxItemCount(kDiscoveryMaximum);
    }
    // Returns once no call of the listener runs (unless made from inside
    // one); nothing is called afterwards. The maximum stays.
    void stop() {
        emitter.setSignalListener(nullptr, nullptr);
        queue.clear();
    }
    // On the device library's thread: never throws into it.
    void event(const char* prefix, const char* text) noexcept {
        try {
            std::string entry(prefix);
            if (text != nullptr) entry += text;
            queue.push(entry);
            emitter.postSignal();
        } catch (...) {
            // Out of memory: the event is lost, the library's thread goes on.
        }
    }
    // The communication library's event callback: states 1 (new) and 2
    // (gone), and 3 (changed) where the transport reports it, are queued
    // with their "State=" entry in front; any other state is dropped.
    void report(int32_t state, const char* text, bool changes) noexcept {
        if (state == 1) event("State=new:", text);
        else if (state == 2) event("State=gone:", text);
        else if (state == 3 && changes) event("State=changed:", text);
    }
    bool pop(std::string& text) { return queue.pop(text); }
    int count() const { return static_cast<int>(queue.itemCount()); }

    // For tests: calls pending on the emitter.
    uint64_t pendingCalls() const { return emitter.pendingCalls(); }

private:
    EventQueue<std::string> queue;
    SignalWorker emitter;
};

// The last error text of a discovery manager of the communication library
// (pseudo-handles -1 to -4); empty when it gives none.
inline std::string discoveryErrorText(int32_t manager) {
    const char* text = QUIRN_GetLastErrorText(manager);
    return text != nullptr ? std::string(text) : std::string();
}

}  // namespace Internal
}  // namespace KELM

#endif

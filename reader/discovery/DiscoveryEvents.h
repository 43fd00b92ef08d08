// Process-wide state of one discovery class: the queue of event texts, the
// application's listener and the emitter thread that calls it once per
// queued event, and the order of its starts and stops. The communication
// library's callback only builds the text, queues it and wakes the emitter;
// it never waits for the application.
#ifndef KELM_DISCOVERY_EVENTS_H
#define KELM_DISCOVERY_EVENTS_H

#include <cstdint>
#include <mutex>
#include <string>

#include "EventQueue.h"
#include "KelmSignal.h"
#include "quirn.h"

namespace KELM {
namespace Internal {

class DiscoveryEvents {
public:
    static constexpr uint32_t kDiscoveryMaximum = 1000;

    DiscoveryEvents() = default;
    DiscoveryEvents(const DiscoveryEvents&) = delete;
    DiscoveryEvents& operator=(const DiscoveryEvents&) = delete;

    // Start and stop of one discovery class run one at a time, each with its
    // calls into the communication library, so that two threads starting
    // and stopping at once leave the state of the one that ran last: running
    // with its listener, or stopped. Neither waits for a listener call while
    // it holds that order, so a listener may start or stop the discovery too.
    //
    // start: listener (null: events are queued without calls, called as
    // call(listener)) set, queue emptied, its maximum 1000, then
    // startDiscovery(), whose result it returns. Once it has returned, a
    // replaced listener is not running on another thread and not called again.
    template <typename StartDiscovery>
    int32_t start(void* listener, SignalWorker::SignalCall call, StartDiscovery&& startDiscovery) {
        SignalWorker::Handover later;
        int32_t result = 0;
        {
            std::lock_guard<std::mutex> order(m_order);
            emitter.setSignalListener(listener, call, &later);
            queue.clear();
            queue.setMaxItemCount(kDiscoveryMaximum);
            result = startDiscovery();
        }
        emitter.awaitHandover(later);
        return result;
    }
    // stop: listener cleared (no call begins any more), then stopDiscovery(),
    // which takes the communication library's callback back and returns once
    // no report of it runs, and only then the queue emptied: nothing is queued
    // or called after it has returned. Returns that result. The maximum stays.
    // A listener call still running on another thread is waited for (not one
    // that this stop is made from).
    template <typename StopDiscovery>
    int32_t stop(StopDiscovery&& stopDiscovery) {
        SignalWorker::Handover later;
        int32_t result = 0;
        {
            std::lock_guard<std::mutex> order(m_order);
            emitter.setSignalListener(nullptr, nullptr, &later);
            result = stopDiscovery();
            queue.clear();
        }
        emitter.awaitHandover(later);
        return result;
    }
    // The same without a communication library (the events fed directly).
    void start(void* listener, SignalWorker::SignalCall call) {
        start(listener, call, [] { return 0; });
    }
    void stop() {
        stop([] { return 0; });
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
    std::mutex m_order;  // one start or stop at a time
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

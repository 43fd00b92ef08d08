// Listener calls of one reader (or of one discovery class), made on threads of their own so that the
// communication library's thread never waits for the application.
//
// A SignalWorker is one thread that makes the calls of its listeners (a
// reader's notification and connect listeners share one), one at a time,
// in the order they were posted. The thread starts when a listener
// is set and lives as long as its worker; it sleeps on a condition variable
// while there is nothing to call. Posting only counts or queues the call
// and wakes the thread: it never starts a thread and never blocks on the
// application.
//
// Stopping (a null listener) drops what is pending for that listener and
// returns once no call of it runs, unless it is made on the worker's own
// thread, inside a call; the calls of the other listeners stay. Replacing a
// listener by another hands the calls pending at the replacement to the new
// one and returns once no call of the old one runs (with the same exception):
// the old one is not called again. The worker can be
// destroyed inside one of its own calls (the application deleting the reader
// from its listener): the thread is then let go and, after the call, touches
// only the state it shares with nobody else.
// The owner's deletion begins with drop(); made inside a call, it also ends
// every wait of other threads for that call, since the call now waits for
// them (the deletion waits until no other call is inside the reader).
#ifndef KELM_SIGNAL_H
#define KELM_SIGNAL_H

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "KelmListeners.h"
#include "kelmExport.h"

namespace KELM {

namespace Logger {
class KelmLogger;
}

namespace Internal {

class KELM_API SignalWorker {
public:
    // Pending connects and disconnects kept at most; older ones are dropped.
    static constexpr size_t kMaxPendingConnections = 100;

    SignalWorker();
    ~SignalWorker();
    SignalWorker(const SignalWorker&) = delete;
    SignalWorker& operator=(const SignalWorker&) = delete;

    void setLogger(Logger::KelmLogger* logger);

    // What a setter still waits for after the listener was set: the end of
    // the running call (after a stop) or of a running call of the replaced
    // listener. A setter that holds a lock of its own, which a listener may
    // take inside its call, is given one, lets go of that lock and then
    // waits with awaitHandover.
    struct Handover {
        enum class Kind {
            None,
            AnyReaderCall,
            AnyConnectCall,
            AnySignalCall,
            ReaderListener,
            ConnectListener,
            SignalListener
        } kind = Kind::None;
        const void* old = nullptr;
    };

    // Set a listener (and start the thread if it does not run yet), or clear
    // it with null (see stop semantics above). Replacing a listener by
    // another waits for the old one as a stop does, but its pending calls go
    // to the new one. -123 when the thread cannot
    // be started: a reader listener is then stored all the same, a connect
    // listener is not. With later, the wait is left to awaitHandover(*later).
    int setReaderListener(IReaderListener* listener, Handover* later = nullptr);
    int setConnectListener(IConnectListener* listener, Handover* later = nullptr);
    // The wait a set left: as the set itself would have waited.
    void awaitHandover(const Handover& handover);
    bool hasConnectListener() const;
    // The listeners set now (for tests and logs).
    IReaderListener* readerListener() const;
    IConnectListener* connectListener() const;
    // Clears every listener and drops what is pending, without waiting for
    // a running call. The owner calls it first when it is deleted; made
    // inside a call, the waits of other threads for that call end at once.
    void drop();

    // A listener of one operation without arguments (the discovery
    // listeners), called as call(listener); set, replaced and cleared as a
    // reader listener. When the thread cannot be started the listener is
    // stored all the same (-123) and each post tries to start it again.
    // With later, the wait is left to awaitHandover(*later).
    using SignalCall = void (*)(void* listener);
    int setSignalListener(void* listener, SignalCall call, Handover* later = nullptr);
    // One call of the signal listener; nothing without one. Pending calls
    // are only counted.
    void postSignal();

    // One onNewRequest call; nothing without a reader listener.
    void postNewRequest();
    // One onConnect (with the peer text) or onDisconnect call; nothing
    // without a connect listener.
    void postConnect(const std::string& peer);
    void postDisconnect();

    // Pending calls (for tests and logs).
    uint64_t pendingCalls() const;

private:
    // Pending calls of the reader and connect listeners, in the order they
    // were posted; onNewRequest calls in a row are one entry with a count.
    struct Call {
        enum class Kind { NewRequests, Connect, Disconnect } kind = Kind::NewRequests;
        uint64_t count = 1;  // NewRequests only
        std::string peer;    // Connect only
    };
    // What the thread shares with its owner: kept alive by the thread, so
    // that it outlives an owner destroyed inside a call.
    struct Shared {
        std::mutex mutex;
        std::condition_variable wake;  // a call was posted, or quit
        std::condition_variable idle;  // a call ended
        bool quit = false;
        bool calling = false;
        // The running call deletes the owner: nobody waits for it any more.
        bool ownerDeletedInCall = false;
        std::thread::id threadId;
        Logger::KelmLogger* logger = nullptr;
        IReaderListener* readerListener = nullptr;
        IReaderListener* callingReader = nullptr;  // the reader listener being called
        IConnectListener* connectListener = nullptr;
        IConnectListener* callingConnect = nullptr;  // the connect listener being called
        void* signalListener = nullptr;
        SignalCall signalCall = nullptr;
        void* callingSignal = nullptr;  // the signal listener being called
        uint64_t signals = 0;
        std::deque<Call> calls;
        size_t connectionCalls = 0;  // connects and disconnects in calls

        bool nothingPending() const { return calls.empty() && signals == 0; }
        // Removes the pending calls of one listener; runs of onNewRequest
        // calls that come together are joined.
        void dropNewRequests();
        void dropConnections();
        // Drops the oldest pending connect or disconnect.
        void dropOldestConnection();
        void dropAll();
    };

    static void run(std::shared_ptr<Shared> shared);
    // Starts the thread once; false when it cannot be started. Caller holds the mutex.
    bool ensureThread();
    // Waits for the handover, or leaves it to later. Caller holds the mutex.
    void handOver(std::unique_lock<std::mutex>& lock, const Handover& handover, Handover* later);
    // Waits until calling(shared) is false, unless on the thread itself or
    // the running call deletes the owner. Caller holds the mutex.
    template <class Calling>
    void waitUnlessInside(std::unique_lock<std::mutex>& lock, Calling calling);

    std::shared_ptr<Shared> shared;
    std::thread thread;  // guarded by shared->mutex
};

// The notification signal of a reader: one onNewRequest per queued notice,
// made by the reader's one listener worker.
class SignalNotification {
public:
    using Handover = SignalWorker::Handover;
    explicit SignalNotification(SignalWorker& w) : worker(w) {}
    void setLogger(Logger::KelmLogger* logger) { worker.setLogger(logger); }
    int setListener(IReaderListener* listener, Handover* later = nullptr) {
        return worker.setReaderListener(listener, later);
    }
    void awaitHandover(const Handover& handover) { worker.awaitHandover(handover); }
    IReaderListener* listener() const { return worker.readerListener(); }
    void emitSignal() { worker.postNewRequest(); }
    void drop() { worker.drop(); }

private:
    SignalWorker& worker;
};

// The connection signal of a reader in listener mode, made by the reader's
// one listener worker.
class SignalConnection {
public:
    using Handover = SignalWorker::Handover;
    explicit SignalConnection(SignalWorker& w) : worker(w) {}
    void setLogger(Logger::KelmLogger* logger) { worker.setLogger(logger); }
    int setListener(IConnectListener* listener, Handover* later = nullptr) {
        return worker.setConnectListener(listener, later);
    }
    void awaitHandover(const Handover& handover) { worker.awaitHandover(handover); }
    bool hasListener() const { return worker.hasConnectListener(); }
    IConnectListener* listener() const { return worker.connectListener(); }
    void emitSignalConnect(const std::string& peer) { worker.postConnect(peer); }
    void emitSignalDisconnect() { worker.postDisconnect(); }
    void drop() { worker.drop(); }

private:
    SignalWorker& worker;
};

}  // namespace Internal
}  // namespace KELM

#endif

#include "KelmSignal.h"

#include <system_error>
#include <utility>

#include "KelmLogger.h"
#include "KelmPeerInfo.h"

namespace KELM {
namespace Internal {

namespace {
constexpr int kErrThreadStart = -123;
}

void SignalWorker::Shared::dropNewRequests() {
    for (auto it = calls.begin(); it != calls.end();)
        it = it->kind == Call::Kind::NewRequests ? calls.erase(it) : it + 1;
}

void SignalWorker::Shared::dropConnections() {
    std::deque<Call> kept;
    for (Call& c : calls) {
        if (c.kind != Call::Kind::NewRequests) continue;
        if (!kept.empty()) {
            kept.back().count += c.count;
        } else {
            kept.push_back(std::move(c));
        }
    }
    calls.swap(kept);
    connectionCalls = 0;
}

void SignalWorker::Shared::dropOldestConnection() {
    for (auto it = calls.begin(); it != calls.end(); ++it) {
        if (it->kind == Call::Kind::NewRequests) continue;
        it = calls.erase(it);
        --connectionCalls;
        // The onNewRequest runs on both sides of it become one.
        if (it != calls.begin() && it != calls.end() && it->kind == Call::Kind::NewRequests &&
            (it - 1)->kind == Call::Kind::NewRequests) {
            (it - 1)->count += it->count;
            calls.erase(it);
        }
        return;
    }
}

void SignalWorker::Shared::dropAll() {
    signals = 0;
    calls.clear();
    connectionCalls = 0;
}

SignalWorker::SignalWorker() : shared(std::make_shared<Shared>()) {}

SignalWorker::~SignalWorker() {
    std::unique_lock<std::mutex> lock(shared->mutex);
    shared->quit = true;
    shared->readerListener = nullptr;
    shared->connectListener = nullptr;
    shared->signalListener = nullptr;
    shared->dropAll();
    shared->logger = nullptr;
    shared->wake.notify_all();
    if (!thread.joinable()) return;
    if (std::this_thread::get_id() == shared->threadId) {
        // Destroyed inside one of our own calls: the thread ends by itself
        // after the call, holding its own reference to the shared state.
        thread.detach();
        return;
    }
    lock.unlock();
    thread.join();
}

void SignalWorker::setLogger(Logger::KelmLogger* logger) {
    std::lock_guard<std::mutex> lock(shared->mutex);
    shared->logger = logger;
}

bool SignalWorker::ensureThread() {
    if (thread.joinable()) return true;
    try {
        thread = std::thread(&SignalWorker::run, shared);
    } catch (const std::system_error&) {
        return false;
    }
    shared->threadId = thread.get_id();
    return true;
}

template <class Calling>
void SignalWorker::waitUnlessInside(std::unique_lock<std::mutex>& lock, Calling calling) {
    if (std::this_thread::get_id() == shared->threadId) return;
    Shared& s = *shared;
    s.idle.wait(lock, [&s, &calling] { return s.ownerDeletedInCall || !calling(s); });
}

void SignalWorker::handOver(std::unique_lock<std::mutex>& lock, const Handover& handover, Handover* later) {
    if (handover.kind == Handover::Kind::None) return;
    if (later != nullptr) {
        *later = handover;
        return;
    }
    const void* const old = handover.old;
    switch (handover.kind) {
    case Handover::Kind::AnyReaderCall:
        waitUnlessInside(lock, [](const Shared& s) { return s.callingReader != nullptr; });
        break;
    case Handover::Kind::AnyConnectCall:
        waitUnlessInside(lock, [](const Shared& s) { return s.callingConnect != nullptr; });
        break;
    case Handover::Kind::AnySignalCall:
        waitUnlessInside(lock, [](const Shared& s) { return s.callingSignal != nullptr; });
        break;
    case Handover::Kind::ReaderListener:
        waitUnlessInside(lock, [old](const Shared& s) { return s.callingReader == old; });
        break;
    case Handover::Kind::ConnectListener:
        waitUnlessInside(lock, [old](const Shared& s) { return s.callingConnect == old; });
        break;
    case Handover::Kind::SignalListener:
        waitUnlessInside(lock, [old](const Shared& s) { return s.callingSignal == old; });
        break;
    case Handover::Kind::None: break;
    }
}

void SignalWorker::awaitHandover(const Handover& handover) {
    std::unique_lock<std::mutex> lock(shared->mutex);
    handOver(lock, handover, nullptr);
}

int SignalWorker::setReaderListener(IReaderListener* listener, Handover* later) {
    std::unique_lock<std::mutex> lock(shared->mutex);
    if (listener == nullptr) {
        shared->readerListener = nullptr;
        shared->dropNewRequests();
        handOver(lock, Handover{Handover::Kind::AnyReaderCall, nullptr}, later);
        return 0;
    }
    const bool started = ensureThread();
    IReaderListener* const old = shared->readerListener;
    shared->readerListener = listener;
    if (!started) return kErrThreadStart;
    if (old != nullptr && old != listener) {
        // A replaced listener is not called again: the calls pending at the
        // replacement go to the new one (each call reads the listener when it
        // is made), and a call of the old one still running is waited for,
        // unless it is this very call.
        handOver(lock, Handover{Handover::Kind::ReaderListener, old}, later);
    }
    return 0;
}

int SignalWorker::setConnectListener(IConnectListener* listener, Handover* later) {
    std::unique_lock<std::mutex> lock(shared->mutex);
    if (listener == nullptr) {
        shared->connectListener = nullptr;
        shared->dropConnections();
        handOver(lock, Handover{Handover::Kind::AnyConnectCall, nullptr}, later);
        return 0;
    }
    if (!ensureThread()) return kErrThreadStart;
    IConnectListener* const old = shared->connectListener;
    shared->connectListener = listener;
    if (old != nullptr && old != listener) {
        // As for a replaced reader listener: the connects and disconnects
        // pending go to the new one, and a running call of the old one is
        // waited for, unless it is this very call.
        handOver(lock, Handover{Handover::Kind::ConnectListener, old}, later);
    }
    return 0;
}

int SignalWorker::setSignalListener(void* listener, SignalCall call, Handover* later) {
    std::unique_lock<std::mutex> lock(shared->mutex);
    if (listener == nullptr || call == nullptr) {
        shared->signalListener = nullptr;
        shared->signals = 0;
        handOver(lock, Handover{Handover::Kind::AnySignalCall, nullptr}, later);
        return 0;
    }
    const bool started = ensureThread();
    void* const old = shared->signalListener;
    shared->signalListener = listener;
    shared->signalCall = call;
    if (old != nullptr && old != listener) {
        // As for a replaced reader listener: the pending calls go to the new
        // one and a running call of the old one is waited for, unless it is
        // this one.
        handOver(lock, Handover{Handover::Kind::SignalListener, old}, later);
    }
    return started ? 0 : kErrThreadStart;
}

void SignalWorker::postSignal() {
    std::lock_guard<std::mutex> lock(shared->mutex);
    if (shared->signalListener == nullptr || !ensureThread()) {
        // Without a thread the count still grows, so that a later post that
        // starts it makes every call.
        if (shared->signalListener != nullptr) ++shared->signals;
        return;
    }
    const bool idle = shared->nothingPending();
    ++shared->signals;
    if (idle) shared->wake.notify_one();
}

bool SignalWorker::hasConnectListener() const {
    std::lock_guard<std::mutex> lock(shared->mutex);
    return shared->connectListener != nullptr;
}

IReaderListener* SignalWorker::readerListener() const {
    std::lock_guard<std::mutex> lock(shared->mutex);
    return shared->readerListener;
}

IConnectListener* SignalWorker::connectListener() const {
    std::lock_guard<std::mutex> lock(shared->mutex);
    return shared->connectListener;
}

void SignalWorker::drop() {
    std::lock_guard<std::mutex> lock(shared->mutex);
    if (shared->calling && std::this_thread::get_id() == shared->threadId) {
        // The owner is deleted inside the running call, and its deletion
        // waits for every other call inside it: a stop or a replacement that
        // waits for this call must return instead.
        shared->ownerDeletedInCall = true;
        shared->idle.notify_all();
    }
    shared->readerListener = nullptr;
    shared->connectListener = nullptr;
    shared->signalListener = nullptr;
    shared->dropAll();
}

// The thread takes every pending call before it sleeps again, so only a
// call posted while nothing is pending needs to wake it.
void SignalWorker::postNewRequest() {
    std::lock_guard<std::mutex> lock(shared->mutex);
    Shared& s = *shared;
    if (s.readerListener == nullptr) return;
    const bool idle = s.nothingPending();
    if (!s.calls.empty() && s.calls.back().kind == Call::Kind::NewRequests)
        ++s.calls.back().count;
    else
        s.calls.push_back(Call{});
    if (idle) s.wake.notify_one();
}

void SignalWorker::postConnect(const std::string& peer) {
    std::lock_guard<std::mutex> lock(shared->mutex);
    Shared& s = *shared;
    if (s.connectListener == nullptr) return;
    const bool idle = s.nothingPending();
    if (s.connectionCalls >= kMaxPendingConnections) s.dropOldestConnection();
    s.calls.push_back(Call{Call::Kind::Connect, 1, peer});
    ++s.connectionCalls;
    if (idle) s.wake.notify_one();
}

void SignalWorker::postDisconnect() {
    std::lock_guard<std::mutex> lock(shared->mutex);
    Shared& s = *shared;
    if (s.connectListener == nullptr) return;
    const bool idle = s.nothingPending();
    if (s.connectionCalls >= kMaxPendingConnections) s.dropOldestConnection();
    s.calls.push_back(Call{Call::Kind::Disconnect, 1, std::string()});
    ++s.connectionCalls;
    if (idle) s.wake.notify_one();
}

uint64_t SignalWorker::pendingCalls() const {
    std::lock_guard<std::mutex> lock(shared->mutex);
    uint64_t pending = shared->signals;
    for (const Call& c : shared->calls) pending += c.count;
    return pending;
}

// The thread: takes one pending call under the mutex, makes it without the
// mutex, and goes back to sleep when nothing is pending. The logger and the
// listener are used only while calling is set, which keeps a destructor on
// another thread waiting; a destructor inside the call comes after both.
void SignalWorker::run(std::shared_ptr<Shared> s) {
    std::unique_lock<std::mutex> lock(s->mutex);
    for (;;) {
        s->wake.wait(lock, [&s] { return s->quit || !s->nothingPending(); });
        if (s->quit) return;
        Logger::KelmLogger* logger = s->logger;
        s->calling = true;
        if (!s->calls.empty()) {
            Call& front = s->calls.front();
            if (front.kind == Call::Kind::NewRequests) {
                if (--front.count == 0) s->calls.pop_front();
                IReaderListener* listener = s->readerListener;
                s->callingReader = listener;
                lock.unlock();
                if (logger != nullptr) ZK_LOG(logger, Logger::KelmLogger::kLogCallback, "", "SIGNAL notification");
                listener->onNewRequest();
            } else {
                const Call call = std::move(front);
                s->calls.pop_front();
                --s->connectionCalls;
                IConnectListener* listener = s->connectListener;
                s->callingConnect = listener;
                lock.unlock();
                if (call.kind == Call::Kind::Connect) {
                    PeerInfo peer;
                    peer.fromString(call.peer);
                    if (logger != nullptr)
                        ZK_LOG(logger, Logger::KelmLogger::kLogCallback, "",
                               "SIGNAL connection to " << peer.address << ":" << peer.port);
                    listener->onConnect(peer);
                } else {
                    if (logger != nullptr)
                        ZK_LOG(logger, Logger::KelmLogger::kLogCallback, "", "SIGNAL disconnection");
                    listener->onDisconnect();
                }
            }
        } else {
            --s->signals;
            void* listener = s->signalListener;
            const SignalCall call = s->signalCall;
            s->callingSignal = listener;
            lock.unlock();
            call(listener);
        }
        lock.lock();
        s->calling = false;
        s->callingReader = nullptr;
        s->callingConnect = nullptr;
        s->callingSignal = nullptr;
        s->idle.notify_all();
    }
}

}  // namespace Internal
}  // namespace KELM

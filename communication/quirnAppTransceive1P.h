// One-port: serves the application's command on the calling thread and waits
// for the response that the receiver thread hands over.
#ifndef QUIRN_APP_TRANSCEIVE_1P_H
#define QUIRN_APP_TRANSCEIVE_1P_H

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>

#include "quirnFramePool.h"
#include "quirnLineStep.h"
#include "zkProtocol.h"

class QuirnReceiver1P;
class QuirnStack;

// The receive role: one thread at a time reads the connection. The receiver
// thread holds it while no command waits. A command that waits for its
// answer takes it over (the receiver thread is interrupted and lets go) and
// reads the connection itself, so that its answer reaches it without a hand-
// over through another thread; every frame it reads meanwhile is sorted as
// the receiver thread sorts it (reader requests to the callback thread, other
// responses to the queue). When the command ends, the role goes back to the
// receiver thread. A plug-in that cannot bound its waits to the command's
// deadline leaves all reading to the receiver thread, as does a command on
// which its own reading failed.
class QuirnAppTransceive1P {
public:
    // Responses kept, in arrival order, for the receives without a request
    // that follow (the parts of a multi-part answer written back to back).
    // None is dropped for want of room: while the queue is full, further
    // frames stay in the connection until a command takes one.
    static constexpr size_t kMaxQueued = 16;

    QuirnAppTransceive1P(QuirnStack* stack, QuirnFramePool* pool) : m_stack(stack), m_pool(pool) {}

    // With a request: keeps the line in step (see QuirnLineStep): drops
    // every response already received or readable from the connection,
    // puts the barrier before the request when the line is out of step,
    // sends the request and waits for the first response that echoes its
    // command byte; responses to other commands are dropped and the wait
    // goes on. Without one (length 0): sends and drops nothing and returns
    // the next response, whatever its command byte, also one that arrived
    // before the call (the later parts of a multi-part answer).
    int32_t transceive(const unsigned char* request, uint32_t length, unsigned char* answer,
                       uint32_t* answerLength);
    // Drains and sends the probe: 0 when its answer was the first frame and
    // the line was in step, QUIRN_ERR_OUT_OF_STEP when it was not, or the
    // code that ended the wait.
    int32_t checkLine();
    // Clears the terminate state and forgets responses of an earlier
    // connection; called when a connection starts.
    void reset();
    // Ends a waiting transceive with code, and every later one until reset().
    void terminate(int32_t code);
    // Queues a response; the caller has made sure of the room (responseRoom).
    void putRdrResponse(QuirnFramePool::Frame frame);
    // All of them at once, in order (emptied): a waiting command sees them
    // together. Given stop (the receiver thread), waits while they would
    // overfill the queue, unless a command wants to read or stop is set.
    void putRdrResponses(std::vector<QuirnFramePool::Frame>& frames, const std::atomic<bool>* stop = nullptr);
    // Responses the queue has room for now.
    size_t responseRoom();
    // A corrupt or cut frame, or one of no known kind, was read: the line is
    // out of step.
    void noteSpoilt();
    // The line's settings changed: it starts in step.
    void lineChanged();

    // For the receiver thread, set once by it.
    void attach(QuirnReceiver1P* receiver) { m_receiver = receiver; }
    enum class Turn { kTaken, kStop, kPeerClosed };
    // Waits until no command reads or wants to, then holds the role; kStop
    // when stop becomes true first (wakeThread() makes it look), kPeerClosed
    // when a command found the connection closed by the reader.
    Turn takeRole(const std::atomic<bool>& stop);
    // After each receive: false (and the role let go) when a command wants it.
    bool keepRole();
    // The receiver thread, holding the role, has nothing to read and is about
    // to sleep in its idle wait on the plug-in's idle descriptor fd. While it
    // sleeps, a command may take the role without waking it: the wait is
    // disarmed while a command reads and armed again when it is done, so the
    // thread wakes only for frames that come while no command reads (or to
    // take over after a command could not finish reading). False when there
    // is no such wait: the thread keeps the role.
    bool idleRole(int fd);
    // Back from that sleep: holds the role again, after a command that took
    // it meanwhile has given it back; results as takeRole.
    Turn resumeRole(const std::atomic<bool>& stop);
    // The receiver thread ends: it holds the role no more.
    void threadLeaves();
    void wakeThread();
    // The connection ends: no command reads any more once this returns, so
    // that the plug-in may go.
    void closeReceive();

    // Calls f for the request and probe frames and the queued responses.
    void forEachFrame(const std::function<void(const ZkProt&)>& f) {
        std::lock_guard<std::mutex> lock(m_mutex);
        f(m_request);
        f(m_probe);
        for (const QuirnFramePool::Frame& frame : m_responses) f(*frame);
    }

    QuirnStack* m_stack;
    std::atomic<int32_t> m_receiveTimeout{5000};  // milliseconds

private:
    struct CommandTurn;
    // Drops what is queued: answers nobody waited for; their count. m_mutex held.
    size_t dropQueued();
    void popFront();  // m_mutex held
    // Before a request: drops every response already received or readable
    // without waiting, with no count bound. m_mutex held.
    void drain(std::unique_lock<std::mutex>& lock, CommandTurn& turn);
    // Sends a probe, then drops every response until a probe's answer: 0,
    // -5015 when none comes within the receive timeout (the barrier stays
    // up), or the code that ended the wait. m_mutex held.
    int32_t barrier(std::unique_lock<std::mutex>& lock, CommandTurn& turn);
    // The next response in arrival order, before the deadline: 0 or an error
    // code. m_mutex held.
    int32_t nextResponse(std::unique_lock<std::mutex>& lock, std::chrono::steady_clock::time_point deadline,
                         QuirnFramePool::Frame& frame, CommandTurn& turn);

    // kThread: the receiver thread, maybe waiting inside the plug-in; kIdle:
    // the receiver thread, asleep in its armed idle wait; kCommand: a command.
    enum class Role { kNone, kThread, kIdle, kCommand };
    // What one command has of the role.
    struct CommandTurn {
        bool wants = false;  // counted in m_wantRole
        bool holds = false;
    };
    // A command joins those that want the role (asking the receiver thread
    // to let go when it is inside the plug-in) or leaves them, giving the
    // role back if it holds it. m_mutex held.
    void wantRole(CommandTurn& turn);
    void leaveRole(CommandTurn& turn);
    // Takes the role when neither a command nor the receiver thread inside
    // the plug-in holds it. m_mutex held.
    void takeRoleNow(CommandTurn& turn);
    // The command holds the role: sorts the whole frames that the plug-in
    // has already received, as the receiver thread would, without the mutex.
    void sortArrived(std::unique_lock<std::mutex>& lock, bool leftover = false);
    // The command holds the role: reads one frame and sorts it, without the
    // mutex; false when it must leave reading to the receiver thread.
    bool receiveTurn(std::unique_lock<std::mutex>& lock, std::chrono::steady_clock::time_point deadline);
    // Waits, at most the receive timeout, until the receiver thread has let
    // go of the role and the command holds it. m_mutex held.
    void awaitRole(std::unique_lock<std::mutex>& lock, CommandTurn& turn);
    // Builds and sends the request; 0 or the command's error code.
    int32_t sendRequest(std::unique_lock<std::mutex>& lock, const unsigned char* request, uint32_t length,
                        CommandTurn& turn);
    // The response to the command (its byte, or -1 for any) or an error code.
    int32_t awaitResponse(std::unique_lock<std::mutex>& lock, int command, QuirnFramePool::Frame& response,
                          CommandTurn& turn);

    // Takes the receive timeout of the command that starts. m_mutex held.
    void commandStarts();

    QuirnFramePool* m_pool;
    QuirnReceiver1P* m_receiver = nullptr;
    int32_t m_commandTimeout = 5000;  // of the command under way; m_mutex
    // The receive role and who waits for it; all m_mutex.
    Role m_role = Role::kNone;
    int m_wantRole = 0;            // commands that want to read themselves
    bool m_threadAsleep = false;   // the receiver thread is in its idle wait (armed or disarmed)
    bool m_threadWaiting = false;  // the receiver thread waits on m_roleCondition
    bool m_receiveClosed = false;
    bool m_cannotReceive = false;  // the plug-in cannot bound its waits
    bool m_peerClosed = false;
    bool m_threadWaitsForRoom = false;  // the receiver thread waits on m_roleCondition for queue room
    std::condition_variable m_roleCondition;  // the receiver thread (role, room) and closeReceive() wait here
    ZkProt m_request;
    ZkProt m_probe;
    std::deque<QuirnFramePool::Frame> m_responses;
    int32_t m_terminateCode = 0;  // 0 while not terminated
    QuirnLineStep m_line;         // m_mutex
    std::mutex m_mutex;
    std::condition_variable m_responseCondition;
};

#endif

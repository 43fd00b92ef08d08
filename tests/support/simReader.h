// Simulated reader: a test-side peer that speaks the reader protocol over
// loopback sockets (TCP on IPv4 or IPv6, or a unix socket path).
//
// It plays the reader in both channel models:
//  - one-port: a single connection carries enhanced frames both ways; frames
//    with direction bit 0 set are host commands (answered with direction 2),
//    other enhanced frames are the host's answers to the reader's requests;
//  - two-port: advanced frames; the connection the host opened to the
//    simulated reader (accepted on a listener) carries host commands and their
//    answers, the connection the simulated reader opened to the host's
//    listener carries reader requests and the host's answers.
// Frames of another generation on a command connection are still answered,
// in the generation they came in.
//
// It is made of parts with one job each, all in this folder:
//  - transport (simTransport.h): listeners, outgoing connections, adopted
//    descriptors, the thread per connection, the wake/stop mechanism, raw writes;
//  - framing (testFrames.h): frames of the three generations and the splitting
//    of a byte stream into frames. It comes from the frame definition only,
//    never from the SDK, so that a framing fault in the SDK cannot be masked
//    by the same fault here;
//  - faults (simFaults.h): the fault knobs applied to outgoing answers;
//  - dispatch (simDispatch.h): command or answer, the records, the handler of
//    a command and the default answer;
//  - command families (simCommands.h, simCmd*.cpp), sharing one ReaderState
//    (simReaderState.h).
// This class puts them together.
#ifndef KELM_SIM_READER_H
#define KELM_SIM_READER_H

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "simAlter.h"
#include "simCommands.h"
#include "simDispatch.h"
#include "simFaults.h"
#include "simReaderState.h"
#include "simTransport.h"
#include "simTypes.h"

namespace sim {

class SimReader {
public:
    using Handler = Dispatch::Handler;

    // The reader state starts with this mode and bus address; the built-in
    // command families are registered.
    explicit SimReader(Mode mode, uint8_t busAddress = 0xFF);
    ~SimReader();
    SimReader(const SimReader&) = delete;
    SimReader& operator=(const SimReader&) = delete;

    // Server role. Each listener serves one connection at a time on its own
    // thread and accepts the next one after it closes. Both throw
    // std::system_error when the socket cannot be set up.
    int listenTcp(const std::string& address = "127.0.0.1");  // returns the ephemeral port
    void listenUnix(const std::string& path);                 // replaces a stale file at path

    // Client role: connect to the host's listener; false when that fails.
    bool connectTcp(const std::string& address, int port);
    bool connectUnix(const std::string& path);

    // Serves a connection that already exists, e.g. one end of a
    // socketpair(AF_UNIX, SOCK_STREAM), on a thread of its own, like any other
    // connection. role Accepted: the host opened it to us (a command
    // connection); Outgoing: we opened it to the host's listener (a
    // reader-request connection). Takes ownership of fd in every case: false,
    // with fd closed, when fd is not a connected stream socket, role is
    // Side::Latest, or the simulated reader has stopped. A non-blocking fd is
    // made blocking.
    bool adopt(int fd, Side role);

    // Serial line: the simulated reader on the master side of a new
    // pseudo-terminal, as a reader configured for line; returns the path of
    // the slave side, the host's serial device. On it the reader answers only
    // frames that came at its line settings (as far as a pseudo-terminal
    // keeps them: LineSettings::sameOnPty, read with tcgetattr when the frame
    // arrives) and to its own bus address; any other frame is ignored, as a
    // reader on a real line would not understand it. Throws std::system_error
    // when no pseudo-terminal can be had.
    std::string openPty(const LineSettings& line = LineSettings());
    // The settings the reader answers at on its pseudo-terminals from now on.
    void setLine(const LineSettings& line);
    // What the host set on the latest pseudo-terminal; nullopt when none is open.
    std::optional<LineSettings> lineSeen() const;
    // Frames ignored on a pseudo-terminal for their line settings or bus address.
    size_t ignoredFrames() const { return ignored_.load(); }

    // Closes every open connection and returns once they are closed (except a
    // connection whose own thread makes the call). Listeners stay open.
    void closeConnections();
    // Closes everything and joins every thread. Final; must not be called
    // from a handler. Returns at once during a reboot's down time too.
    void stop();

    // ---- reboot: the reader restarts and is gone for a while
    // Every open socket connection is dropped (this one returns once they
    // are closed, except a handler's own) and for downMs milliseconds the
    // reader is gone: TCP listeners refuse connections (their socket is
    // closed) and unix-socket listeners (the USB and Bluetooth LE device
    // sockets) have no socket file. Pseudo-terminals stay open but silent:
    // every frame on any connection is ignored, unanswered and unrecorded.
    // When the time is over a timer thread of this object listens again on
    // the same addresses, ports and paths and the reader answers again.
    // Connections the simulated reader opened itself are not opened again.
    // A reboot during a down time starts the down time anew.
    //
    // The reader state's `reboot` field makes commands reboot the reader
    // after their answer went out (see RebootSettings); the reader counts as
    // down already when that answer leaves, so a host holding the answer
    // finds it down. A test may also call reboot itself, but not from a
    // handler (list the command instead). No-op after stop().
    void reboot(int downMs);
    bool isDown() const { return down_.load(); }
    // Ends the down time now, for a test that brings the reader back on an
    // event of its own rather than on the timer: the reader listens again as
    // soon as the reboot has taken it down. No-op when it is up.
    void endDownTime();
    // Until the reader is back from its reboots: true at once when it is
    // up, false after timeoutMs or when stopped down.
    bool waitBack(int timeoutMs) const;
    unsigned reboots() const;  // since construction

    // Answer payload for a command byte; std::nullopt or an empty payload
    // sends nothing; an empty Handler removes the command's handler again.
    // Unregistered commands get a command family's answer or else
    // [command][0x80]; a handler registered here always wins over a family's.
    // Handlers run on the connection's thread without any lock of this object
    // held, so they may call sendRequest, setFaults, updateState or
    // closeConnections, but not stop; a handler that never returns keeps stop
    // from returning.
    void onCommand(uint8_t command, Handler handler);
    // Registers a command family (see simCommands.h) over the handlers of
    // earlier families for the same commands.
    void addCommands(const Family& family);
    void setFaults(const Faults& faults);
    // Alters the amount of the next answer to the command the alteration
    // names (see simAlter.h), once; alterationApplied() tells whether it did.
    void alterNextAnswer(const Alteration& alteration) { alterations_.set(alteration); }
    bool alterationApplied() const { return alterations_.applied(); }

    // The reader state the command families share: a copy of it, and a change
    // made under its lock (change must not call back into this object).
    ReaderState state() const;
    void updateState(const std::function<void(ReaderState&)>& change);

    std::vector<Request> commands() const;  // host commands, in arrival order
    // The host commands without the host's own line probes [52 00] (after a
    // fault, and the regular check every few commands in step): what the
    // application's calls sent.
    std::vector<Request> applicationCommands() const;
    std::vector<Request> answers() const;   // host answers to our requests
    bool waitCommands(size_t n, int timeoutMs) const;
    bool waitAnswers(size_t n, int timeoutMs) const;
    // Frames dropped for a wrong CRC or an impossible length, plus one per
    // run of bytes skipped to resynchronise on a frame header.
    size_t invalidFrames() const;

    size_t openConnections() const;
    bool waitOpenConnections(size_t n, int timeoutMs) const;  // until exactly n are open

    // Reader-initiated request: one-port, an enhanced frame with direction 1
    // on the latest connection; two-port, an advanced frame on the outgoing
    // connection. False when there is no such connection or the write fails.
    bool sendRequest(const Bytes& payload);
    bool sendRequests(const std::vector<Bytes>& payloads);  // all frames in one write
    bool sendRaw(const Bytes& bytes, Side side = Side::Latest);
    // Bytes the host has sent on the connection that the reader has not read
    // yet; 0 when there is no such connection.
    size_t unreadInput(Side side = Side::Latest) const;

    static Bytes ok(uint8_t command, const Bytes& data = {});

private:
    Transport::Receiver receiverFor(const std::shared_ptr<Connection>& conn);
    void handleFrame(Connection& conn, const Request& request);

    // A frame on a pseudo-terminal that this reader would not understand.
    bool ignoredOnLine(Connection& conn, const Request& request);
    // Sends an answer payload with the fault knobs applied.
    void answer(Connection& conn, const Request& request, Bytes payload);
    // The down time of the reboot that answer makes, -1 for none.
    int rebootAfter(const Request& request, const Bytes& answer);
    // A reboot in two steps: the reader is down from the first (false after
    // stop); the second drops the connections and the listeners. wait: for
    // the dropped connections to be closed (not from a handler, where two
    // connections' handlers would wait for one another).
    bool beginReboot(int downMs);
    void takeDown(bool wait);
    void upTimer();  // body of the timer thread: ends down times

    // Reboots: the down state, the time it ends and the timer thread.
    mutable std::mutex rebootMutex_;
    mutable std::condition_variable rebootCv_;
    std::atomic<bool> down_{false};  // set and cleared under rebootMutex_, read without it
    std::chrono::steady_clock::time_point upAt_;  // rebootMutex_
    unsigned reboots_ = 0;                        // rebootMutex_
    int takingDown_ = 0;   // rebootMutex_: reboots still taking the reader down
    bool stopped_ = false; // rebootMutex_
    std::thread timer_;    // started by the first reboot, joined by stop()

    mutable std::mutex lineMutex_;
    LineSettings line_;  // lineMutex_
    std::atomic<size_t> ignored_{0};
    StateStore state_;
    FaultKnobs faults_;
    AnswerAlterations alterations_;
    Dispatch dispatch_;
    Transport transport_;  // last: its threads use the parts above, and end first
};

}  // namespace sim

#endif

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
// The framing comes from testFrames.h only, never from the SDK, so that a
// framing fault in the SDK cannot be masked by the same fault here.
#ifndef KELM_SIM_READER_H
#define KELM_SIM_READER_H

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace sim {

using Bytes = std::vector<uint8_t>;

enum class Mode { OnePort, TwoPort };

// Which connection a raw write goes to.
enum class Side {
    Latest,    // the most recently opened connection that is still open
    Accepted,  // the connection the host opened to one of our listeners
    Outgoing,  // the connection we opened to the host's listener
};

// One frame received from the host.
struct Request {
    uint8_t generation = 0;  // 0 standard, 2 advanced, 3 enhanced
    uint8_t direction = 0;   // enhanced frames only, else 0
    uint8_t bus = 0;
    Bytes payload;           // [command][data] or, for answers, [command][status][data]

    uint8_t command() const { return payload.empty() ? 0 : payload[0]; }
};

// Faults applied to answers to host commands (not to sendRequest/sendRaw),
// from the moment they are set until they are changed.
struct Faults {
    bool noAnswer = false;        // record the command, send nothing
    int delayMs = 0;              // wait this long before answering
    bool badCrc = false;          // invert the low CRC byte of the answer
    bool wrongEcho = false;       // answer with command byte + 1
    std::vector<size_t> splitAt;  // write the answer in pieces cut at these offsets...
    int splitPauseMs = 0;         // ...pausing this long between pieces
    bool mergeWithNext = false;   // hold the answer back and write it together with the next frame
    int closeAfterBytes = -1;     // >= 0: write only the first N bytes of the next answer, then
                                  // close; fires once and then resets itself to -1
};

class SimReader {
public:
    using Handler = std::function<std::optional<Bytes>(const Request&)>;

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

    // Closes every open connection and returns once they are closed (except a
    // connection whose own thread makes the call). Listeners stay open.
    void closeConnections();
    // Closes everything and joins every thread. Final; must not be called
    // from a handler.
    void stop();

    // Answer payload for a command byte; std::nullopt or an empty payload
    // sends nothing; an empty Handler removes the command's handler again.
    // Unregistered commands get [command][0x80]. Handlers run on the
    // connection's thread without any lock of this object held, so they may
    // call sendRequest, setFaults or closeConnections, but not stop; a
    // handler that never returns keeps stop from returning.
    void onCommand(uint8_t command, Handler handler);
    void setFaults(const Faults& faults);

    std::vector<Request> commands() const;  // host commands, in arrival order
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

    static Bytes ok(uint8_t command, const Bytes& data = {});

private:
    struct Conn;
    struct Listener;

    void acceptLoop(Listener* listener);
    void serve(const std::shared_ptr<Conn>& conn);
    void consume(const std::shared_ptr<Conn>& conn, Bytes& stream, bool& skipping);
    void handleFrame(const std::shared_ptr<Conn>& conn, Request request);
    void answer(const std::shared_ptr<Conn>& conn, const Request& request);
    void writeAnswer(const std::shared_ptr<Conn>& conn, const Bytes& frame, const Faults& faults);
    bool writeFrames(const std::shared_ptr<Conn>& conn, const Bytes& bytes);
    void closeConn(const std::shared_ptr<Conn>& conn);
    std::shared_ptr<Conn> pick(Side side) const;
    bool startOutgoing(int fd);
    void addListener(int fd, const std::string& unixPath);
    bool pause(const std::shared_ptr<Conn>& conn, int ms);
    Bytes frameFor(uint8_t generation, uint8_t direction, const Bytes& payload) const;

    const Mode mode_;
    const uint8_t bus_;
    int wakeRead_ = -1;  // readable once stop() has begun; polled by every thread
    int wakeWrite_ = -1;

    mutable std::mutex mutex_;  // everything below
    mutable std::condition_variable cv_;
    bool stopping_ = false;
    std::map<uint8_t, Handler> handlers_;
    Faults faults_;
    std::vector<Request> commands_;
    std::vector<Request> answers_;
    size_t invalid_ = 0;
    std::vector<std::shared_ptr<Conn>> open_;  // in the order they were opened
    std::vector<std::unique_ptr<Listener>> listeners_;
    std::vector<std::shared_ptr<Conn>> outgoing_;  // every outgoing connection, for joining
};

}  // namespace sim

#endif

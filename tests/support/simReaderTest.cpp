// Tests of the simulated reader, driven through plain POSIX sockets and the
// independent framing of testFrames.h.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <optional>
#include <random>
#include <thread>

#include "joiningThread.h"
#include "simReader.h"
#include "testFrames.h"

namespace {

using sim::Mode;
using sim::SimReader;
using testframes::Bytes;
using Clock = std::chrono::steady_clock;

// Upper bound for the poll-based waits. poll returns as soon as something arrives, so a passing
// read costs only the time the sim really takes, and the full three seconds are spent only when an
// expected event does not come.
constexpr int kWait = 3000;  // generous upper bound for things that should happen at once
// Unlike kWait, a passing quiet() spends this whole time, so it is kept short. Some tests pass 50
// or 0 instead, where an earlier step has already given a stray frame the chance to arrive.
constexpr int kQuiet = 150;  // how long "nothing arrives" is watched

// Uses the steady clock, so a change of the wall clock cannot distort a measured time. The cast
// drops fractions: 199.9 ms reads as 199, which means a check for at least 200 cannot pass early.
long msSince(Clock::time_point t0) {
    return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t0).count());
}

// Takes its first operand by value and appends to that copy, so the caller's bytes stay as they
// were and calls can be nested to join three or more parts.
Bytes cat(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The host's end of one connection.
class Peer {
public:
    // Takes ownership of the descriptor and closes it in the destructor. The value -1 stands for
    // no connection; failed connects and timed-out accepts return such a Peer, so tests check
    // valid() instead of a separate error.
    explicit Peer(int fd = -1) : fd_(fd) {}
    // The source must give up its descriptor. Otherwise both destructors would close the same
    // number, and by the second close that number could already belong to a different socket.
    Peer(Peer&& o) noexcept : fd_(o.fd_), pending_(std::move(o.pending_)) { o.fd_ = -1; }
    // Swapping hands the old descriptor to the right-hand side, whose destructor closes it. With a
    // temporary on the right, as in Served, that happens at the end of the statement. The leftover
    // bytes travel with their descriptor, so frames of two connections cannot mix.
    Peer& operator=(Peer&& o) noexcept {
        std::swap(fd_, o.fd_);
        std::swap(pending_, o.pending_);
        return *this;
    }
    ~Peer() { close(); }

    bool valid() const { return fd_ >= 0; }
    // Resetting to -1 makes a second call do nothing, so the destructor can run after an explicit
    // close.
    void close() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }
    // Succeeds only when one send took the whole buffer. MSG_NOSIGNAL matters when the sim has
    // already closed its end: the call then returns an error instead of raising SIGPIPE, which
    // would by default end the whole test program.
    bool send(const Bytes& b) const { return ::send(fd_, b.data(), b.size(), MSG_NOSIGNAL) == ssize_t(b.size()); }

    // What one recv delivers: empty on timeout, nothing at end of stream.
    std::optional<Bytes> chunk(int timeoutMs) {
        pollfd p = {fd_, POLLIN, 0};
        // A timeout leaves here as an empty value. A closed connection does not: poll reports end
        // of stream as readable, so that case goes on to recv and is told apart there.
        if (::poll(&p, 1, timeoutMs) <= 0) return Bytes{};
        uint8_t buf[65536];
        const ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
        // An orderly close (0) and an error such as a connection reset (-1) both count as the end
        // of the stream.
        if (n <= 0) return std::nullopt;
        // The bytes go straight to the caller and bypass pending_. A test that uses frame() first
        // and chunk() afterwards therefore does not see what frame() read beyond its frame;
        // quiet() checks for such a rest itself.
        return Bytes(buf, buf + n);
    }

    // The next whole frame, reassembled from its length field.
    std::optional<Bytes> frame(int timeoutMs = kWait) {
        // The deadline is fixed once, so a frame that trickles in piece by piece cannot extend the
        // wait by restarting the timeout with every piece.
        const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
        for (;;) {
            // Buffered bytes are examined before the socket is read. When one recv delivered two
            // frames, the second call returns the second frame at once. A length of 0 is taken as
            // not known yet, and the loop reads on.
            const size_t len = testframes::frameLength(pending_);
            if (len > 0 && pending_.size() >= len) {
                Bytes f(pending_.begin(), pending_.begin() + static_cast<long>(len));
                // Only the returned frame is removed; bytes behind it stay in pending_ for the
                // next call.
                pending_.erase(pending_.begin(), pending_.begin() + static_cast<long>(len));
                return f;
            }
            // The cast rounds down, so less than one millisecond left counts as expired. An empty
            // chunk after a timeout adds nothing and brings the loop back to this check, which
            // then ends it.
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
            if (left <= 0) return std::nullopt;
            auto c = chunk(static_cast<int>(left));
            if (!c) return std::nullopt;
            pending_.insert(pending_.end(), c->begin(), c->end());
        }
    }

    // Nothing at all arrives for a while.
    bool quiet(int ms = kQuiet) {
        // Passes only if the connection is still open, no byte came and no unread rest of an
        // earlier read is waiting. A closed connection thus fails the check. Bytes that do arrive
        // are consumed and not kept, so a failed quiet() cannot be followed by reading that frame.
        auto c = chunk(ms);
        return c && c->empty() && pending_.empty();
    }

    // The sim closed its end: reads until end of stream, returning what came before it.
    std::optional<Bytes> untilClosed(int timeoutMs = kWait) {
        Bytes all;
        const auto t0 = Clock::now();
        while (msSince(t0) < timeoutMs) {
            auto c = chunk(timeoutMs);
            // End of stream is the success case here. An empty result means the sim closed without
            // sending anything more, while no result means the stream was still open at the
            // timeout. Comparing with Bytes{} therefore checks both the close and the silence
            // before it.
            if (!c) return all;
            all.insert(all.end(), c->begin(), c->end());
        }
        return std::nullopt;
    }

private:
    int fd_;
    // Bytes received behind the last frame that frame() returned, or the start of a frame that is
    // not complete yet.
    Bytes pending_;
};

// Connects over loopback, where the kernel completes the connection through the listener's queue.
// Success therefore does not show that the sim has picked the connection up, which is why tests
// call waitOpenConnections() before they let the sim send on its own.
Peer connectTcp(int port, bool v6 = false) {
    const int fd = ::socket(v6 ? AF_INET6 : AF_INET, SOCK_STREAM, 0);
    int r;
    if (v6) {
        sockaddr_in6 sa{};
        sa.sin6_family = AF_INET6;
        sa.sin6_port = htons(static_cast<uint16_t>(port));
        sa.sin6_addr = in6addr_loopback;
        r = ::connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
    } else {
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_port = htons(static_cast<uint16_t>(port));
        sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        r = ::connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
    }
    // No Peer owns the descriptor yet, so the failure path has to close it before returning an
    // empty one.
    if (r != 0) {
        ::close(fd);
        return Peer();
    }
    return Peer(fd);
}

// The structure starts zeroed and at most one byte less than the path field is copied, so the path
// stays terminated. A path longer than that would be cut, hence the short names of tempPath().
sockaddr_un unixAddr(const std::string& path) {
    sockaddr_un sa{};
    sa.sun_family = AF_UNIX;
    std::strncpy(sa.sun_path, path.c_str(), sizeof sa.sun_path - 1);
    return sa;
}

Peer connectUnix(const std::string& path) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    const sockaddr_un sa = unixAddr(path);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&sa), sizeof sa) != 0) {
        ::close(fd);
        return Peer();
    }
    return Peer(fd);
}

// The host's listener, which the sim connects to as the reader.
class HostListener {
public:
    // Binds to port 0 so that the kernel chooses a free port, which getsockname then reads back.
    // Test programs running side by side therefore cannot collide on a fixed number. If bind or
    // listen fails, ok() stays false and port() stays 0.
    explicit HostListener(bool v6 = false) {
        fd_ = ::socket(v6 ? AF_INET6 : AF_INET, SOCK_STREAM, 0);
        // Large enough and suitably aligned for the address of either family, so bind and
        // getsockname can share one buffer; len carries the size of the address really used.
        sockaddr_storage ss{};
        socklen_t len;
        if (v6) {
            auto* sa = reinterpret_cast<sockaddr_in6*>(&ss);
            sa->sin6_family = AF_INET6;
            sa->sin6_addr = in6addr_loopback;
            len = sizeof *sa;
        } else {
            auto* sa = reinterpret_cast<sockaddr_in*>(&ss);
            sa->sin_family = AF_INET;
            sa->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            len = sizeof *sa;
        }
        // The queue of four lets a connection complete before anybody accepts it. A test can thus
        // call the sim's connect and then accept() on the same thread without the two waiting for
        // each other.
        if (::bind(fd_, reinterpret_cast<sockaddr*>(&ss), len) != 0 || ::listen(fd_, 4) != 0) return;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&ss), &len);
        ok_ = true;
        port_ = ntohs(v6 ? reinterpret_cast<sockaddr_in6*>(&ss)->sin6_port : reinterpret_cast<sockaddr_in*>(&ss)->sin_port);
    }
    // A socket file left at the path would make bind fail, so it is removed first. The path is
    // kept because closing a Unix socket does not delete its file; the destructor does that. For
    // TCP listeners path_ stays empty and nothing is unlinked.
    explicit HostListener(const std::string& path) : path_(path) {
        ::unlink(path.c_str());
        fd_ = ::socket(AF_UNIX, SOCK_STREAM, 0);
        const sockaddr_un sa = unixAddr(path);
        ok_ = ::bind(fd_, reinterpret_cast<const sockaddr*>(&sa), sizeof sa) == 0 && ::listen(fd_, 4) == 0;
    }
    ~HostListener() {
        ::close(fd_);
        if (!path_.empty()) ::unlink(path_.c_str());
    }
    bool ok() const { return ok_; }
    int port() const { return port_; }
    // Polling first turns a sim that never connects into an invalid Peer after the timeout, where
    // a bare accept would block the test for good. A failing accept returns -1, which gives an
    // invalid Peer as well.
    Peer accept(int timeoutMs = kWait) {
        pollfd p = {fd_, POLLIN, 0};
        if (::poll(&p, 1, timeoutMs) <= 0) return Peer();
        return Peer(::accept(fd_, nullptr, nullptr));
    }

private:
    int fd_ = -1;
    int port_ = 0;
    bool ok_ = false;
    std::string path_;
};

// The process id keeps parallel test programs apart, and the tag separates the sockets within one
// test.
std::string tempPath(const char* tag) {
    return "/tmp/simreader-" + std::to_string(::getpid()) + "-" + tag + ".sock";
}

// A one-port connection carries requests in both directions, so the frame has to say which way it
// goes: 0x01 marks a request and the sim's answers come back with 0x02. In two-port mode the
// connection itself tells the direction, so the frame needs no such mark.
Bytes hostCommand(Mode mode, const Bytes& payload) {
    return mode == Mode::OnePort ? testframes::enhanced(payload, 0x01) : testframes::advanced(payload);
}

// A sim in server role with one host connection to it.
struct Served {
    // Inside the constructor the parameter mode hides the member of the same name; both hold the
    // same value. The checks are EXPECT because googletest's ASSERT macros return from the
    // function and cannot be used in a constructor. The final wait lets tests send requests from
    // the sim right away.
    explicit Served(Mode mode, uint8_t bus = 0xFF) : sim(mode, bus), mode(mode) {
        host = connectTcp(sim.listenTcp());
        EXPECT_TRUE(host.valid());
        EXPECT_TRUE(sim.waitOpenConnections(1, kWait));
    }
    // Sends a command and returns its answer payload (nothing when none came or it was not a valid frame).
    std::optional<Bytes> transact(const Bytes& payload, int timeoutMs = kWait) {
        if (!host.send(hostCommand(mode, payload))) return std::nullopt;
        auto f = host.frame(timeoutMs);
        if (!f) return std::nullopt;
        // Parsing checks the frame with the tests' own framing code, so a damaged answer becomes
        // no answer. Only the payload is handed back; tests that care about bus address or
        // direction read host.frame() and compare the whole frame.
        auto p = testframes::parse(*f);
        if (!p) return std::nullopt;
        return p->payload;
    }
    // Declared ahead of host, so it exists before the constructor body connects to it. Members are
    // destroyed in reverse order, which means the host's end closes first and the sim goes last.
    SimReader sim;
    Mode mode;
    Peer host;
};

// ---- answers ---------------------------------------------------------------

struct ShapeCase {
    const char* name;
    Mode mode;
    uint8_t simBus;
    bool registerOk;  // a handler answering ok(0x65), else the unknown-command default
    // A complete frame rather than a payload, so that a row can choose the frame generation and
    // direction for itself.
    Bytes request;
    Bytes expected;
};

// Each row gets a fresh sim and compares the answer byte for byte, framing and checksum included.
// In the handwritten row the answer's first byte is 6: length, bus address, command, status and
// two checksum bytes.
TEST(SimReaderAnswers, AnswerTakesTheRequestsGenerationAndTheSimsBusAddress) {
    const ShapeCase cases[] = {
        {"one-port unknown command", Mode::OnePort, 0xFF, false, testframes::enhanced({0x65}, 0x01),
         testframes::enhanced({0x65, 0x80}, 0x02)},
        {"one-port direction 3 is a request", Mode::OnePort, 0xFF, true, testframes::enhanced({0x65}, 0x03),
         testframes::enhanced({0x65, 0x00}, 0x02)},
        {"one-port own bus address", Mode::OnePort, 0x07, true, testframes::enhanced({0x65}, 0x01),
         testframes::enhanced({0x65, 0x00}, 0x02, 0x07)},
        {"two-port advanced", Mode::TwoPort, 0xFF, true, testframes::advanced({0x65}),
         testframes::advanced({0x65, 0x00})},
        {"two-port unknown command", Mode::TwoPort, 0xFF, false, testframes::advanced({0x65, 0x01, 0x02}),
         testframes::advanced({0x65, 0x80})},
        // Standard answer written out by hand from the frame layout.
        {"standard request", Mode::TwoPort, 0xFF, true, {0x05, 0xFF, 0x65, 0xE5, 0xCB},
         {0x06, 0xFF, 0x65, 0x00, 0xA5, 0x95}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Served s(c.mode, c.simBus);
        // Without a handler the sim answers with status 0x80, so registerOk decides between 0x00
        // and 0x80 in the expected frame.
        if (c.registerOk) s.sim.onCommand(0x65, [](const sim::Request&) { return SimReader::ok(0x65); });
        ASSERT_TRUE(s.host.send(c.request));
        EXPECT_EQ(s.host.frame(), c.expected);
        const auto got = s.sim.commands();
        ASSERT_EQ(got.size(), 1u);
        // The recorded request is compared with what the independent parser makes of the same
        // bytes, so a field the sim misreads cannot confirm itself.
        const auto want = testframes::parse(c.request);
        EXPECT_EQ(got[0].generation, want->generation);
        EXPECT_EQ(got[0].direction, want->direction);
        EXPECT_EQ(got[0].bus, want->bus);
        EXPECT_EQ(got[0].payload, want->payload);
        // A request must not be filed as a host answer. This matters most for the row with
        // direction 3, which is neither the usual 0x01 nor the answer's 0x02.
        EXPECT_TRUE(s.sim.answers().empty());
    }
}

TEST(SimReaderAnswers, HandlersSeeTheRequestAndNulloptSendsNothing) {
    Served s(Mode::OnePort);
    // Sends no answer, yet the command still appears in commands(), as the count of two below
    // shows.
    s.sim.onCommand(0x10, [](const sim::Request&) { return std::nullopt; });
    s.sim.onCommand(0x11, [](const sim::Request& r) {
        // Returns the request's data in reverse order. Stopping one short of rend() leaves out the
        // command byte: 11 01 02 03 becomes the data 03 02 01. The answer thus proves that the
        // handler saw the actual payload.
        return SimReader::ok(r.command(), Bytes(r.payload.rbegin(), r.payload.rend() - 1));
    });
    // Both in one write: only the second one is answered.
    ASSERT_TRUE(s.host.send(cat(hostCommand(Mode::OnePort, {0x10}), hostCommand(Mode::OnePort, {0x11, 1, 2, 3}))));
    const auto f = s.host.frame();
    ASSERT_TRUE(f);
    EXPECT_EQ(testframes::parse(*f)->payload, (Bytes{0x11, 0x00, 3, 2, 1}));
    EXPECT_TRUE(s.host.quiet());
    const auto cmds = s.sim.commands();
    ASSERT_EQ(cmds.size(), 2u);
    EXPECT_EQ(cmds[0].command(), 0x10);
    EXPECT_EQ(cmds[1].command(), 0x11);

    // A handler can be replaced, and an empty one restores the default.
    s.sim.onCommand(0x11, [](const sim::Request&) { return SimReader::ok(0x11, {0xAA}); });
    EXPECT_EQ(s.transact({0x11}), (Bytes{0x11, 0x00, 0xAA}));
    s.sim.onCommand(0x11, nullptr);
    EXPECT_EQ(s.transact({0x11}), (Bytes{0x11, 0x80}));
}

TEST(SimReaderAnswers, HandlerMaySendARequestAndChangeFaults) {
    // Handlers run without the sim's locks: calling back into it must not deadlock.
    Served s(Mode::OnePort);
    // The request is sent while the command is still being handled, so it reaches the host ahead
    // of the command's own answer. The two reads at the end check exactly that order.
    s.sim.onCommand(0x12, [&](const sim::Request&) {
        EXPECT_TRUE(s.sim.sendRequest({0x22}));
        s.sim.setFaults(sim::Faults{});
        return SimReader::ok(0x12);
    });
    ASSERT_TRUE(s.host.send(hostCommand(Mode::OnePort, {0x12})));
    EXPECT_EQ(s.host.frame(), testframes::enhanced({0x22}, 0x01));
    EXPECT_EQ(s.host.frame(), testframes::enhanced({0x12, 0x00}, 0x02));
}

// ---- what the sim makes of its input ------------------------------------------

struct StreamCase {
    const char* name;
    Bytes before;  // sent ahead of a valid command 0x65
    // Includes the valid command that follows the bytes in before. It is therefore 1 for plain
    // garbage and 2 when before is a valid frame itself.
    size_t commands;
    // Counts rejected frames and runs of skipped bytes, not single bytes: four stray bytes in a
    // row count once.
    size_t invalid;
};

TEST(SimReaderInput, ReassemblesResynchronisesAndCountsInvalidFrames) {
    const Bytes probe = testframes::enhanced({0x65}, 0x01);
    Bytes badCrc = probe;
    // Flips one bit in the last checksum byte; length and content stay right, so the checksum is
    // the only reason to reject the frame.
    badCrc.back() ^= 0x01;
    // Claims 8 bytes in its 16-bit length and has exactly that many once the two checksum bytes
    // are appended. Since length and checksum agree, the frame can only be rejected for being too
    // short for its header.
    Bytes tooShortForEnhanced = {0x03, 0x00, 0x08, 0x00, 0x01, 0xFF};
    testframes::appendCrc(tooShortForEnhanced);
    // 03 80 01 claims 32769 bytes and loses its first byte; 0x80 then reads as a
    // 128-byte standard frame, which fails its CRC.
    Bytes overLong = {0x03, 0x80, 0x01};
    // After the leading 0x03 is dropped, 128 bytes remain: 0x80, 0x01 and 126 zeros. That is just
    // what a standard frame of length 0x80 needs, so the sim tests its checksum at once and does
    // not wait for more. The row expects two invalid counts: the dropped byte and the failed
    // frame.
    overLong.resize(3 + 126, 0x00);
    // Guards the test data: if these 128 bytes happened to form a valid frame, the row would check
    // something else.
    ASSERT_FALSE(testframes::parse(Bytes(overLong.begin() + 1, overLong.end())));

    const StreamCase cases[] = {
        {"nothing in front", {}, 1, 0},
        {"bytes 0, 1 and 4 are skipped as one run", {0x00, 0x01, 0x04, 0x00}, 1, 1},
        {"16-bit length below 7", {0x02, 0x00, 0x04, 0x00}, 1, 1},
        {"16-bit length above 32768", overLong, 1, 2},
        {"wrong CRC", badCrc, 1, 1},
        {"enhanced frame shorter than its header", tooShortForEnhanced, 1, 1},
        {"two frames in one write", probe, 2, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Served s(Mode::OnePort);
        ASSERT_TRUE(s.host.send(cat(c.before, probe)));
        for (size_t i = 0; i < c.commands; ++i) EXPECT_EQ(s.host.frame(), testframes::enhanced({0x65, 0x80}, 0x02));
        // Waiting for silence after the expected answers shows that the garbage produced none of
        // its own, and gives late processing time to show up before the counters are read.
        EXPECT_TRUE(s.host.quiet(50));
        EXPECT_EQ(s.sim.commands().size(), c.commands);
        EXPECT_EQ(s.sim.invalidFrames(), c.invalid);
    }
}

TEST(SimReaderInput, FrameArrivingInPiecesIsAnsweredOnce) {
    Served s(Mode::TwoPort);
    const Bytes f = testframes::advanced({0x65, 1, 2, 3, 4});
    for (size_t i = 0; i < f.size(); ++i) {  // one byte at a time, the header included
        ASSERT_TRUE(s.host.send({f[i]}));
        // Without the pause the kernel could merge the single bytes into one read on the sim's
        // side, and reassembly would hardly be exercised.
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(s.host.frame(), testframes::advanced({0x65, 0x80}));
    EXPECT_TRUE(s.host.quiet(50));
    ASSERT_EQ(s.sim.commands().size(), 1u);
    EXPECT_EQ(s.sim.commands()[0].payload, (Bytes{0x65, 1, 2, 3, 4}));
}

// ---- fault knobs ------------------------------------------------------------------

TEST(SimReaderFaults, NoAnswerRecordsTheCommandAndSendsNothing) {
    Served s(Mode::OnePort);
    sim::Faults f;
    f.noAnswer = true;
    s.sim.setFaults(f);
    ASSERT_TRUE(s.host.send(hostCommand(Mode::OnePort, {0x65})));
    // The silence is measured only after the command was recorded. Otherwise quiet() could pass
    // simply because the sim had not got to the command yet.
    ASSERT_TRUE(s.sim.waitCommands(1, kWait));
    EXPECT_TRUE(s.host.quiet());
    s.sim.setFaults({});
    EXPECT_EQ(s.transact({0x65}), (Bytes{0x65, 0x80}));  // and no late answer to the first 0x65 in front of it
}

TEST(SimReaderFaults, DelayHoldsTheAnswerBack) {
    Served s(Mode::OnePort);
    sim::Faults f;
    f.delayMs = 200;
    s.sim.setFaults(f);
    // Taken before the command is sent, so the measured time covers the whole delay and can only
    // be longer than it.
    const auto t0 = Clock::now();
    EXPECT_EQ(s.transact({0x65}), (Bytes{0x65, 0x80}));
    EXPECT_GE(msSince(t0), 200);
}

TEST(SimReaderFaults, BadCrcAndWrongEchoChangeOnlyAnswers) {
    Served s(Mode::OnePort);
    sim::Faults f;
    f.badCrc = true;
    s.sim.setFaults(f);
    ASSERT_TRUE(s.host.send(hostCommand(Mode::OnePort, {0x65})));
    auto got = s.host.frame();
    const Bytes good = testframes::enhanced({0x65, 0x80}, 0x02);
    ASSERT_TRUE(got);
    ASSERT_EQ(got->size(), good.size());
    EXPECT_FALSE(testframes::parse(*got));
    // Together with the failed parse this shows that the damage is confined to the last two bytes,
    // the checksum; the rest equals the good answer.
    EXPECT_EQ(Bytes(got->begin(), got->end() - 2), Bytes(good.begin(), good.end() - 2));
    // The sim's own requests are not touched.
    ASSERT_TRUE(s.sim.sendRequest({0x22}));
    EXPECT_EQ(s.host.frame(), testframes::enhanced({0x22}, 0x01));

    // Starts again from default faults. With badCrc still set, transact() would reject the answer
    // and the changed echo could not be seen.
    f = {};
    f.wrongEcho = true;
    s.sim.setFaults(f);
    s.sim.onCommand(0x65, [](const sim::Request&) { return SimReader::ok(0x65, {0x01}); });
    // The answer's command byte goes from 0x65 to 0x66 while status and data stay. transact()
    // returns a payload only for a frame that parses, so the checksum fits the changed byte.
    EXPECT_EQ(s.transact({0x65}), (Bytes{0x66, 0x00, 0x01}));
}

TEST(SimReaderFaults, SplitWritesPiecesCutAtSortedOffsetsInsideTheFrame) {
    Served s(Mode::TwoPort);
    sim::Faults f;
    f.splitAt = {4, 1, 99, 0};  // out of order; 0 and past the end are ignored
    f.splitPauseMs = 100;
    s.sim.setFaults(f);
    const Bytes whole = testframes::advanced({0x65, 0x80});
    const auto t0 = Clock::now();
    ASSERT_TRUE(s.host.send(hostCommand(Mode::TwoPort, {0x65})));
    std::vector<size_t> sizes;
    Bytes joined;
    while (joined.size() < whole.size()) {
        // Read with chunk() instead of frame(), because the sizes of the separate pieces matter
        // here. The 100 ms pause between writes lets each piece be collected before the next one
        // is sent.
        auto c = s.host.chunk(kWait);
        ASSERT_TRUE(c && !c->empty());
        sizes.push_back(c->size());
        joined = cat(joined, *c);
    }
    EXPECT_EQ(joined, whole);
    // Sorted, the usable offsets are 1 and 4: the first piece is byte 0, the second is bytes 1 to
    // 3, and the last is everything from byte 4 on.
    EXPECT_EQ(sizes, (std::vector<size_t>{1, 3, whole.size() - 4}));
    // Three pieces have two pauses between them, so at least 2 * 100 ms must pass.
    EXPECT_GE(msSince(t0), 200);
}

TEST(SimReaderFaults, MergeHoldsAnAnswerUntilTheNextFrame) {
    Served s(Mode::OnePort);
    sim::Faults f;
    f.mergeWithNext = true;
    s.sim.setFaults(f);
    const Bytes a = testframes::enhanced({0x61, 0x80}, 0x02);
    const Bytes b = testframes::enhanced({0x62, 0x80}, 0x02);
    ASSERT_TRUE(s.host.send(hostCommand(Mode::OnePort, {0x61})));
    EXPECT_TRUE(s.host.quiet());
    ASSERT_TRUE(s.host.send(hostCommand(Mode::OnePort, {0x62})));
    EXPECT_EQ(s.host.chunk(kWait), cat(a, b));  // one write carries both

    // A held answer also goes out in front of the sim's own request.
    ASSERT_TRUE(s.host.send(hostCommand(Mode::OnePort, {0x61})));
    // The count runs from the start of the sim: 0x61, 0x62 and 0x61 again make three. Waiting for
    // it ensures that the second 0x61 has reached the sim before the silence is checked.
    ASSERT_TRUE(s.sim.waitCommands(3, kWait));
    EXPECT_TRUE(s.host.quiet());
    ASSERT_TRUE(s.sim.sendRequest({0x22}));
    EXPECT_EQ(s.host.chunk(kWait), cat(a, testframes::enhanced({0x22}, 0x01)));
}

TEST(SimReaderFaults, CloseAfterBytesCutsOneAnswerAndTheNextConnectionIsServed) {
    SimReader sim(Mode::OnePort);
    const int port = sim.listenTcp();
    sim::Faults f;
    // Counts bytes of the answer: its first three go out, then the connection is closed.
    f.closeAfterBytes = 3;
    sim.setFaults(f);
    {
        Peer host = connectTcp(port);
        ASSERT_TRUE(host.send(hostCommand(Mode::OnePort, {0x65})));
        const Bytes full = testframes::enhanced({0x65, 0x80}, 0x02);
        EXPECT_EQ(host.untilClosed(), Bytes(full.begin(), full.begin() + 3));
    }
    // The knob fired once: the next connection gets whole answers.
    Peer host = connectTcp(port);
    ASSERT_TRUE(host.send(hostCommand(Mode::OnePort, {0x65})));
    EXPECT_EQ(host.frame(), testframes::enhanced({0x65, 0x80}, 0x02));
}

// ---- reader-initiated requests ---------------------------------------------------------

TEST(SimReaderRequests, OnePortRequestGoesOnTheConnectionAndItsAnswerIsRecorded) {
    SimReader sim(Mode::OnePort);
    EXPECT_FALSE(sim.sendRequest({0x22}));  // nowhere to send it yet
    Peer host = connectTcp(sim.listenTcp());
    // connectTcp() can return while the connection is still in the listener's queue. Without this
    // wait sendRequest() could find no connection, as in the check two lines above.
    ASSERT_TRUE(sim.waitOpenConnections(1, kWait));
    ASSERT_TRUE(sim.sendRequest({0x22, 0x01}));
    EXPECT_EQ(host.frame(), testframes::enhanced({0x22, 0x01}, 0x01));
    // Direction 0x02 marks the frame as an answer. On this single connection that byte decides
    // whether it lands in answers() or is handled as a command.
    ASSERT_TRUE(host.send(testframes::enhanced({0x22, 0x00}, 0x02)));
    ASSERT_TRUE(sim.waitAnswers(1, kWait));
    EXPECT_EQ(sim.answers()[0].payload, (Bytes{0x22, 0x00}));
    EXPECT_EQ(sim.answers()[0].direction, 0x02);
    EXPECT_TRUE(sim.commands().empty());
    EXPECT_TRUE(host.quiet());  // a host answer is never answered
}

TEST(SimReaderRequests, TwoPortKeepsTheChannelsApart) {
    SimReader sim(Mode::TwoPort, 0x05);
    Peer app = connectTcp(sim.listenTcp());
    HostListener listener;
    ASSERT_TRUE(sim.connectTcp("127.0.0.1", listener.port()));
    Peer rdr = listener.accept();
    ASSERT_TRUE(rdr.valid());
    // One connection accepted by the sim and one it opened itself. Both must be counted, or the
    // checks below could run before the accepted one is served.
    ASSERT_TRUE(sim.waitOpenConnections(2, kWait));

    ASSERT_TRUE(sim.sendRequest({0x22}));
    EXPECT_EQ(rdr.frame(), testframes::advanced({0x22}, 0x05));
    // Whatever comes in on the reader channel is an answer, even the same bytes as a command.
    ASSERT_TRUE(rdr.send(testframes::advanced({0x65})));
    ASSERT_TRUE(sim.waitAnswers(1, kWait));
    EXPECT_TRUE(rdr.quiet());

    ASSERT_TRUE(app.send(testframes::advanced({0x65})));
    EXPECT_EQ(app.frame(), testframes::advanced({0x65, 0x80}, 0x05));
    EXPECT_EQ(sim.commands().size(), 1u);
    // With a timeout of 0 this looks once and does not wait. It catches bytes that have already
    // arrived, such as a second answer.
    EXPECT_TRUE(app.quiet(0));

    ASSERT_TRUE(sim.sendRaw({0xA1}, sim::Side::Accepted));
    ASSERT_TRUE(sim.sendRaw({0xB2}, sim::Side::Outgoing));
    // Raw bytes carry no framing, so they are read as a chunk. Different values on the two sides
    // show that each went to the side named.
    EXPECT_EQ(app.chunk(kWait), Bytes{0xA1});
    EXPECT_EQ(rdr.chunk(kWait), Bytes{0xB2});
}

TEST(SimReaderRequests, BurstGoesOutInOneWrite) {
    SimReader sim(Mode::TwoPort);
    HostListener listener;
    ASSERT_TRUE(sim.connectTcp("127.0.0.1", listener.port()));
    Peer rdr = listener.accept();
    const Bytes a = testframes::advanced({0x22, 1}), b = testframes::advanced({0x23}), c = testframes::advanced({0x24, 9, 9});
    ASSERT_TRUE(sim.sendRequests({{0x22, 1}, {0x23}, {0x24, 9, 9}}));
    // One chunk has to hold the three frames back to back. Sent as separate writes, the first read
    // could return only the first of them.
    EXPECT_EQ(rdr.chunk(kWait), cat(cat(a, b), c));
    // An empty list and an empty request are both refused, even though a connection is open.
    EXPECT_FALSE(sim.sendRequests({}));
    EXPECT_FALSE(sim.sendRequest({}));
}

TEST(SimReaderRequests, ConcurrentRequestsAndAnswersNeverInterleave) {
    Served s(Mode::OnePort);
    // Stays below 256, so the loop counter fits the one data byte without wrapping.
    constexpr int n = 200;
    testsupport::JoiningThread requester([&] {
        for (int i = 0; i < n; ++i) s.sim.sendRequest({0x22, static_cast<uint8_t>(i)});
    });
    // This thread only sends on the host's socket while the main thread reads from it. That works
    // without a lock because send() uses just the descriptor, and pending_ is touched by the
    // reading thread alone.
    testsupport::JoiningThread commander([&] {
        for (int i = 0; i < n; ++i) s.host.send(hostCommand(Mode::OnePort, {0x65, static_cast<uint8_t>(i)}));
    });
    int requests = 0, responses = 0;
    // Frames may arrive in any mixture of requests and answers, but each must parse. Bytes of one
    // frame landing inside another would break a length or a checksum. The final counts then show
    // that nothing was lost.
    for (int i = 0; i < 2 * n; ++i) {
        const auto f = s.host.frame();
        ASSERT_TRUE(f);
        const auto p = testframes::parse(*f);
        ASSERT_TRUE(p);
        (p->direction == 0x01 ? requests : responses)++;
    }
    requester.join();
    commander.join();
    EXPECT_EQ(requests, n);
    EXPECT_EQ(responses, n);
}

// ---- connections ---------------------------------------------------------------------

TEST(SimReaderConnections, HostClosingMidFrameLeavesNothingBehind) {
    SimReader sim(Mode::OnePort);
    const int port = sim.listenTcp();
    const Bytes f = hostCommand(Mode::OnePort, {0x65, 1, 2});
    {
        Peer host = connectTcp(port);
        // Five bytes reach past the length field but not to the end, so the sim knows how long the
        // frame should be and is still waiting for the rest when the host leaves.
        ASSERT_TRUE(host.send(Bytes(f.begin(), f.begin() + 5)));
        // The connection must be seen open before the block ends and closes it. Otherwise the wait
        // for 0 below could succeed before the sim had noticed the connection at all.
        ASSERT_TRUE(sim.waitOpenConnections(1, kWait));
    }
    ASSERT_TRUE(sim.waitOpenConnections(0, kWait));
    Peer host = connectTcp(port);
    ASSERT_TRUE(host.send(f));
    EXPECT_EQ(host.frame(), testframes::enhanced({0x65, 0x80}, 0x02));
    EXPECT_EQ(sim.commands().size(), 1u);
    // A frame cut off by the end of the connection is dropped without being counted as invalid.
    // The count of one command shows that the complete frame on the new connection was not joined
    // to the old five bytes.
    EXPECT_EQ(sim.invalidFrames(), 0u);
}

TEST(SimReaderConnections, GarbageThenCloseIsSurvived) {
    SimReader sim(Mode::OnePort);
    const int port = sim.listenTcp();
    {
        Peer host = connectTcp(port);
        // A fixed seed gives the same bytes in every run, so a failure can be repeated. What the
        // sim makes of them is left open; only the service on the next connection is checked.
        std::mt19937 rng(7);
        Bytes junk(8192);
        for (auto& b : junk) b = static_cast<uint8_t>(rng());
        ASSERT_TRUE(host.send(junk));
        ASSERT_TRUE(sim.waitOpenConnections(1, kWait));
    }
    ASSERT_TRUE(sim.waitOpenConnections(0, kWait));
    Peer host = connectTcp(port);
    ASSERT_TRUE(host.send(hostCommand(Mode::OnePort, {0x65})));
    EXPECT_EQ(host.frame(), testframes::enhanced({0x65, 0x80}, 0x02));
}

TEST(SimReaderConnections, CloseConnectionsDisconnectsBothSidesAndKeepsListening) {
    SimReader sim(Mode::TwoPort);
    const int port = sim.listenTcp();
    Peer app = connectTcp(port);
    HostListener listener;
    ASSERT_TRUE(sim.connectTcp("127.0.0.1", listener.port()));
    Peer rdr = listener.accept();
    ASSERT_TRUE(sim.waitOpenConnections(2, kWait));

    sim.closeConnections();
    // Checked without a wait: when closeConnections() returns, the count must already be zero.
    EXPECT_EQ(sim.openConnections(), 0u);
    EXPECT_EQ(app.untilClosed(), Bytes{});
    EXPECT_EQ(rdr.untilClosed(), Bytes{});
    EXPECT_FALSE(sim.sendRequest({0x22}));

    // Uses the port from before, which shows that only the connections were ended and the listener
    // is still there.
    Peer again = connectTcp(port);
    ASSERT_TRUE(again.send(testframes::advanced({0x65})));
    EXPECT_EQ(again.frame(), testframes::advanced({0x65, 0x80}));
}

TEST(SimReaderConnections, UnixPathsInBothRoles) {
    const std::string simPath = tempPath("sim"), hostPath = tempPath("host");
    {
        // A socket file left behind by an earlier run is replaced.
        const int stale = ::socket(AF_UNIX, SOCK_STREAM, 0);
        const sockaddr_un sa = unixAddr(simPath);
        ::unlink(simPath.c_str());
        // bind creates the socket file and closing the socket does not remove it. The path is
        // therefore taken, and the sim can listen on it only after clearing the file away.
        ASSERT_EQ(0, ::bind(stale, reinterpret_cast<const sockaddr*>(&sa), sizeof sa));
        ::close(stale);
    }
    {
        SimReader sim(Mode::OnePort);
        sim.listenUnix(simPath);
        Peer app = connectUnix(simPath);
        ASSERT_TRUE(app.valid());
        ASSERT_TRUE(app.send(hostCommand(Mode::OnePort, {0x65})));
        EXPECT_EQ(app.frame(), testframes::enhanced({0x65, 0x80}, 0x02));

        HostListener listener(hostPath);
        ASSERT_TRUE(listener.ok());
        ASSERT_TRUE(sim.connectUnix(hostPath));
        Peer rdr = listener.accept();
        ASSERT_TRUE(rdr.valid());
        ASSERT_TRUE(sim.sendRequest({0x22}));  // the latest connection
        EXPECT_EQ(rdr.frame(), testframes::enhanced({0x22}, 0x01));
        EXPECT_FALSE(sim.connectUnix(hostPath + ".missing"));
    }
    EXPECT_NE(0, ::access(simPath.c_str(), F_OK));  // stop removed the listener's file
}

TEST(SimReaderConnections, Ipv6InBothRoles) {
    const int probe = ::socket(AF_INET6, SOCK_STREAM, 0);
    sockaddr_in6 sa{};
    sa.sin6_family = AF_INET6;
    sa.sin6_addr = in6addr_loopback;
    // Creating the socket is not enough of a test, since a kernel can support IPv6 without a
    // loopback address being set up. Binding to ::1 settles it, and port 0 avoids a clash with a
    // port in use.
    const bool haveV6 = probe >= 0 && ::bind(probe, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0;
    if (probe >= 0) ::close(probe);
    if (!haveV6) GTEST_SKIP() << "no IPv6 loopback";

    SimReader sim(Mode::TwoPort);
    Peer app = connectTcp(sim.listenTcp("::1"), true);
    ASSERT_TRUE(app.valid());
    ASSERT_TRUE(app.send(testframes::advanced({0x65})));
    EXPECT_EQ(app.frame(), testframes::advanced({0x65, 0x80}));

    HostListener listener(true);
    ASSERT_TRUE(sim.connectTcp("::1", listener.port()));
    Peer rdr = listener.accept();
    ASSERT_TRUE(sim.sendRequest({0x22}));
    EXPECT_EQ(rdr.frame(), testframes::advanced({0x22}));
}

TEST(SimReaderConnections, StopEndsDelaysPausesAndBlockedWrites) {
    // Each case leaves the sim busy in a different place; stop must still be quick.
    auto busyDelay = [](SimReader& sim, Peer& host) {
        sim::Faults f;
        f.delayMs = 20000;
        sim.setFaults(f);
        host.send(hostCommand(Mode::OnePort, {0x65}));
        return testsupport::JoiningThread();
    };
    auto busySplit = [](SimReader& sim, Peer& host) {
        sim::Faults f;
        // The answer's first two bytes go out, then the sim sits in the 20 s pause with the rest
        // still unsent.
        f.splitAt = {2};
        f.splitPauseMs = 20000;
        sim.setFaults(f);
        host.send(hostCommand(Mode::OnePort, {0x65}));
        return testsupport::JoiningThread();
    };
    // Here sendRaw() holds up its caller, so it needs a thread of its own. The 32 MiB do not fit
    // into the socket buffers; stop has to break the write off, and the call must then report
    // failure.
    auto busyWrite = [](SimReader& sim, Peer&) {
        // The host never reads: this write blocks once the socket buffers are full.
        return testsupport::JoiningThread([&sim] { EXPECT_FALSE(sim.sendRaw(Bytes(32 << 20, 0x00))); });
    };
    using Busy = std::function<testsupport::JoiningThread(SimReader&, Peer&)>;
    const std::pair<const char*, Busy> cases[] = {{"delay", busyDelay}, {"split pause", busySplit}, {"blocked write", busyWrite}};
    for (const auto& [name, busy] : cases) {
        SCOPED_TRACE(name);
        SimReader sim(Mode::OnePort);
        Peer host = connectTcp(sim.listenTcp());
        ASSERT_TRUE(sim.waitOpenConnections(1, kWait));
        testsupport::JoiningThread t = busy(sim, host);
        // Gives the sim time to get into the delay, the pause or the full buffers. A stop that
        // came earlier would pass without testing any of them.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        const auto t0 = Clock::now();
        sim.stop();
        // The delays are 20 s, so finishing within 2 s is possible only if stop cuts them short
        // instead of waiting them out.
        EXPECT_LT(msSince(t0), 2000);
        // Only the blocked-write case brings a running thread. It is joined before the sim and the
        // host it uses go out of scope.
        if (t.joinable()) t.join();
        EXPECT_FALSE(sim.sendRequest({0x22}));
    }
}

// ---- adopted connections -----------------------------------------------------------

// A connected socket pair: the first end goes to the sim, the second is the host's.
std::pair<int, Peer> socketPair(int extraFlags = 0) {
    int fds[2];
    // The flags apply to both ends, so with SOCK_NONBLOCK the host's end does not block either.
    // Peer copes with that because chunk() polls before it reads.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | extraFlags, 0, fds) != 0) return {-1, Peer()};
    // The sim's end is returned as a bare descriptor since adopt() takes it over, including the
    // duty to close it. Wrapping it in a Peer as well would close it twice.
    return {fds[0], Peer(fds[1])};
}

TEST(SimReaderAdopt, AcceptedEndIsACommandConnectionInBothModes) {
    for (const Mode mode : {Mode::OnePort, Mode::TwoPort}) {
        SCOPED_TRACE(mode == Mode::OnePort ? "one-port" : "two-port");
        SimReader sim(mode, 0x07);
        auto [fd, host] = socketPair();
        ASSERT_TRUE(host.valid());
        ASSERT_TRUE(sim.adopt(fd, sim::Side::Accepted));
        ASSERT_TRUE(sim.waitOpenConnections(1, kWait));
        sim.onCommand(0x65, [](const sim::Request&) { return SimReader::ok(0x65, {0x01}); });

        ASSERT_TRUE(host.send(hostCommand(mode, {0x65})));
        EXPECT_EQ(host.frame(), mode == Mode::OnePort ? testframes::enhanced({0x65, 0x00, 0x01}, 0x02, 0x07)
                                                      : testframes::advanced({0x65, 0x00, 0x01}, 0x07));
        ASSERT_EQ(sim.commands().size(), 1u);
        EXPECT_EQ(sim.commands()[0].payload, Bytes{0x65});

        ASSERT_TRUE(sim.sendRaw({0xA1}, sim::Side::Accepted));
        EXPECT_EQ(host.chunk(kWait), Bytes{0xA1});
        if (mode == Mode::OnePort) {
            // One connection carries both ways: the sim's request and the host's answer to it.
            ASSERT_TRUE(sim.sendRequest({0x22}));
            // The third argument of the expected frame is the bus address 0x07 given to the sim;
            // its own requests carry it just as its answers do.
            EXPECT_EQ(host.frame(), testframes::enhanced({0x22}, 0x01, 0x07));
            ASSERT_TRUE(host.send(testframes::enhanced({0x22, 0x00}, 0x02)));
            ASSERT_TRUE(sim.waitAnswers(1, kWait));
        } else {
            EXPECT_FALSE(sim.sendRequest({0x22}));  // requests go on an outgoing connection only
        }

        // The fault knobs apply as on any connection.
        sim::Faults f;
        f.closeAfterBytes = 3;
        sim.setFaults(f);
        ASSERT_TRUE(host.send(hostCommand(mode, {0x65})));
        const Bytes full = mode == Mode::OnePort ? testframes::enhanced({0x65, 0x00, 0x01}, 0x02, 0x07)
                                                 : testframes::advanced({0x65, 0x00, 0x01}, 0x07);
        EXPECT_EQ(host.untilClosed(), Bytes(full.begin(), full.begin() + 3));
        // Shows the close from the sim's side: the connection cut by the fault knob is also
        // removed from the count.
        EXPECT_TRUE(sim.waitOpenConnections(0, kWait));
    }
}

TEST(SimReaderAdopt, OutgoingEndCarriesReaderRequestsBesideAnAdoptedCommandConnection) {
    SimReader sim(Mode::TwoPort, 0x05);
    auto [appFd, app] = socketPair();
    auto [rdrFd, rdr] = socketPair();
    ASSERT_TRUE(app.valid() && rdr.valid());
    ASSERT_TRUE(sim.adopt(appFd, sim::Side::Accepted));
    ASSERT_TRUE(sim.adopt(rdrFd, sim::Side::Outgoing));
    ASSERT_TRUE(sim.waitOpenConnections(2, kWait));

    ASSERT_TRUE(sim.sendRequest({0x22}));
    EXPECT_EQ(rdr.frame(), testframes::advanced({0x22}, 0x05));
    // Whatever comes in on the reader channel is an answer, even the same bytes as a command.
    ASSERT_TRUE(rdr.send(testframes::advanced({0x65})));
    ASSERT_TRUE(sim.waitAnswers(1, kWait));
    EXPECT_EQ(sim.answers()[0].payload, Bytes{0x65});
    EXPECT_TRUE(rdr.quiet());
    EXPECT_TRUE(sim.commands().empty());

    ASSERT_TRUE(app.send(testframes::advanced({0x65})));
    EXPECT_EQ(app.frame(), testframes::advanced({0x65, 0x80}, 0x05));
    EXPECT_EQ(sim.commands().size(), 1u);
    // The command's answer has already been read from app, so an answer sent to the wrong
    // connection would most likely be here by now and one look is enough.
    EXPECT_TRUE(rdr.quiet(0));

    ASSERT_TRUE(sim.sendRaw({0xB2}, sim::Side::Outgoing));
    EXPECT_EQ(rdr.chunk(kWait), Bytes{0xB2});
    EXPECT_TRUE(app.quiet(0));
}

TEST(SimReaderAdopt, ClosedByEitherSideAndEndedByStop) {
    SimReader sim(Mode::TwoPort);
    {
        // The host closing its end closes the sim's.
        auto [fd, host] = socketPair();
        // The descriptor now belongs to the sim, while host is closed at the end of this block.
        // The wait for 0 that follows shows that the sim notices this without any call from the
        // test.
        ASSERT_TRUE(sim.adopt(fd, sim::Side::Accepted));
        ASSERT_TRUE(sim.waitOpenConnections(1, kWait));
    }
    ASSERT_TRUE(sim.waitOpenConnections(0, kWait));

    auto [appFd, app] = socketPair();
    auto [rdrFd, rdr] = socketPair();
    ASSERT_TRUE(sim.adopt(appFd, sim::Side::Accepted));
    ASSERT_TRUE(sim.adopt(rdrFd, sim::Side::Outgoing));
    sim.closeConnections();
    EXPECT_EQ(sim.openConnections(), 0u);
    EXPECT_EQ(app.untilClosed(), Bytes{});
    EXPECT_EQ(rdr.untilClosed(), Bytes{});
    EXPECT_FALSE(sim.sendRequest({0x22}));

    // Adopting goes on after closeConnections; stop ends what is open.
    auto [againFd, again] = socketPair();
    // No wait is needed before sending: the bytes stay in the socket pair until the sim reads
    // them.
    ASSERT_TRUE(sim.adopt(againFd, sim::Side::Accepted));
    ASSERT_TRUE(again.send(testframes::advanced({0x65})));
    EXPECT_EQ(again.frame(), testframes::advanced({0x65, 0x80}));
    const auto t0 = Clock::now();
    sim.stop();
    EXPECT_LT(msSince(t0), 2000);
    // The host sees the end of the stream with no bytes before it, so stop closed the descriptor
    // without sending anything more.
    EXPECT_EQ(again.untilClosed(), Bytes{});
    EXPECT_EQ(sim.openConnections(), 0u);

    // After stop, a descriptor handed over is closed at once.
    auto [lateFd, late] = socketPair();
    EXPECT_FALSE(sim.adopt(lateFd, sim::Side::Accepted));
    EXPECT_EQ(late.untilClosed(), Bytes{});
}

TEST(SimReaderAdopt, RefusesWhatItCannotServeAndClosesIt) {
    SimReader sim(Mode::OnePort);
    EXPECT_FALSE(sim.adopt(-1, sim::Side::Accepted));
    {
        auto [fd, host] = socketPair();
        EXPECT_FALSE(sim.adopt(fd, sim::Side::Latest));  // not a role
        // The sim's end was the only other descriptor of the pair. End of stream here therefore
        // proves that the refusing adopt() closed it and did not leave it to the caller.
        EXPECT_EQ(host.untilClosed(), Bytes{});
    }
    {
        int p[2];
        ASSERT_EQ(0, ::pipe2(p, O_CLOEXEC));
        EXPECT_FALSE(sim.adopt(p[0], sim::Side::Accepted));  // not a socket
        // A pipe has no peer to read from, so the close is checked from its write end: once the
        // last read descriptor is gone, poll reports an error condition there.
        pollfd w = {p[1], POLLOUT, 0};
        EXPECT_EQ(1, ::poll(&w, 1, kWait));
        EXPECT_TRUE(w.revents & POLLERR);  // its read end is gone
        ::close(p[1]);
    }
    {
        const int unconnected = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        ASSERT_GE(unconnected, 0);
        EXPECT_FALSE(sim.adopt(unconnected, sim::Side::Accepted));
    }
    EXPECT_EQ(sim.openConnections(), 0u);
}

TEST(SimReaderAdopt, NonBlockingDescriptorIsServedWithWholeWrites) {
    SimReader sim(Mode::OnePort);
    auto [fd, host] = socketPair(SOCK_NONBLOCK);
    ASSERT_TRUE(sim.adopt(fd, sim::Side::Accepted));
    ASSERT_TRUE(sim.waitOpenConnections(1, kWait));
    // Far more than the socket buffers hold: the write must wait for the reader, not fail.
    const Bytes big(4 << 20, 0x5A);
    std::atomic<bool> sent{false};
    // The write needs its own thread because it cannot finish until somebody drains the other end,
    // which the main thread does below.
    testsupport::JoiningThread writer([&] { sent = sim.sendRaw(big); });
    size_t got = 0;
    bool allBig = true;
    while (got < big.size()) {
        auto c = host.chunk(kWait);
        // A timeout or an early end leaves the loop, so a stalled write shows up as too few bytes
        // in got and the test does not loop for ever.
        if (!c || c->empty()) break;
        for (uint8_t b : *c) allBig = allBig && b == 0x5A;
        got += c->size();
    }
    writer.join();
    EXPECT_TRUE(sent);
    EXPECT_EQ(got, big.size());
    EXPECT_TRUE(allBig);
    // After the 4 MiB of raw bytes a normal exchange must still work on the same connection, so
    // the big write left nothing behind that would shift the next frame.
    ASSERT_TRUE(host.send(hostCommand(Mode::OnePort, {0x65})));
    EXPECT_EQ(host.frame(), testframes::enhanced({0x65, 0x80}, 0x02));
}

// ---- command families --------------------------------------------------------------

// Two test-only families over the one reader state: one sets the bus address,
// the other reports it.
void addSetBusCommands(sim::CommandTable& table) {
    table.add(0x70, [](sim::ReaderState& state, const sim::Request& r) -> std::optional<Bytes> {
        // The length is checked before payload[1] is read. A request of any other size gets 0x81
        // and leaves the bus address alone.
        if (r.payload.size() != 2) return Bytes{0x70, 0x81};
        state.busAddress = r.payload[1];
        return SimReader::ok(0x70);
    });
}

void addGetBusCommands(sim::CommandTable& table) {
    table.add(0x71, [](sim::ReaderState& state, const sim::Request&) -> std::optional<Bytes> {
        return SimReader::ok(0x71, {state.busAddress});
    });
}

TEST(SimReaderFamilies, FamiliesShareOneReaderState) {
    Served s(Mode::OnePort);
    s.sim.addCommands(addSetBusCommands);
    s.sim.addCommands(addGetBusCommands);
    EXPECT_EQ(s.transact({0x71}), (Bytes{0x71, 0x00, 0xFF}));

    EXPECT_EQ(s.transact({0x70, 0x07}), (Bytes{0x70, 0x00}));
    EXPECT_EQ(s.sim.state().busAddress, 0x07);
    ASSERT_TRUE(s.host.send(hostCommand(Mode::OnePort, {0x71})));
    EXPECT_EQ(s.host.frame(), testframes::enhanced({0x71, 0x00, 0x07}, 0x02, 0x07));  // the frame carries it too

    // A test changes the same state; the families and the sim's own requests see it.
    s.sim.updateState([](sim::ReaderState& st) { st.busAddress = 0x09; });
    // The new address shows up in the next answer because the handler reads the state on every
    // call instead of keeping a copy from its registration.
    EXPECT_EQ(s.transact({0x71}), (Bytes{0x71, 0x00, 0x09}));
    ASSERT_TRUE(s.sim.sendRequest({0x22}));
    EXPECT_EQ(s.host.frame(), testframes::enhanced({0x22}, 0x01, 0x09));

    EXPECT_EQ(s.transact({0x70}), (Bytes{0x70, 0x81}));
    EXPECT_EQ(s.transact({0x65}), (Bytes{0x65, 0x80}));  // no family handles it
    // Six commands came from the host: three 0x71, two 0x70 and one 0x65. The sim's own 0x22
    // request is not among them, but the refused and the unknown command are.
    EXPECT_EQ(s.sim.commands().size(), 6u);
}

TEST(SimReaderFamilies, ExplicitHandlerAlwaysWinsOverAFamily) {
    Served s(Mode::OnePort);
    // Builds a handler for a command family; fixed() below builds an explicit one. Families answer
    // with data 0xF0 and up, explicit handlers with 0xE0 and up, so the data byte alone tells
    // which of them answered.
    auto answer = [](uint8_t command, uint8_t data) {
        return [=](sim::ReaderState&, const sim::Request&) -> std::optional<Bytes> {
            return SimReader::ok(command, {data});
        };
    };
    auto fixed = [](uint8_t command, uint8_t data) {
        return [=](const sim::Request&) -> std::optional<Bytes> { return SimReader::ok(command, {data}); };
    };
    s.sim.onCommand(0x65, fixed(0x65, 0xE0));  // registered before the family
    s.sim.addCommands([&](sim::CommandTable& t) {
        t.add(0x65, answer(0x65, 0xF0));
        t.add(0x66, answer(0x66, 0xF1));
    });
    s.sim.onCommand(0x66, fixed(0x66, 0xE1));  // and after it
    EXPECT_EQ(s.transact({0x65}), (Bytes{0x65, 0x00, 0xE0}));
    EXPECT_EQ(s.transact({0x66}), (Bytes{0x66, 0x00, 0xE1}));

    // Removing the explicit handler brings the family's answer back.
    s.sim.onCommand(0x65, nullptr);
    // The family's entry was kept while the explicit handler covered it, so it answers again
    // without being registered a second time.
    EXPECT_EQ(s.transact({0x65}), (Bytes{0x65, 0x00, 0xF0}));
    // A later family takes over a command from an earlier one; the explicit handler still wins.
    s.sim.addCommands([&](sim::CommandTable& t) {
        t.add(0x65, answer(0x65, 0xF2));
        t.add(0x66, answer(0x66, 0xF3));
    });
    EXPECT_EQ(s.transact({0x65}), (Bytes{0x65, 0x00, 0xF2}));
    EXPECT_EQ(s.transact({0x66}), (Bytes{0x66, 0x00, 0xE1}));

    // An explicit handler that answers nothing also wins: the family's answer is not sent.
    s.sim.onCommand(0x66, [](const sim::Request&) { return std::nullopt; });
    ASSERT_TRUE(s.host.send(hostCommand(Mode::OnePort, {0x66})));
    // Five commands were answered above and this one is the sixth. Waiting for it ensures that the
    // silence checked next really follows its handling.
    ASSERT_TRUE(s.sim.waitCommands(6, kWait));
    EXPECT_TRUE(s.host.quiet());

    // Family answers go through the fault knobs like any other.
    sim::Faults f;
    f.wrongEcho = true;
    s.sim.setFaults(f);
    EXPECT_EQ(s.transact({0x65}), (Bytes{0x66, 0x00, 0xF2}));
}

}  // namespace

// Reader information and diagnostics answer from the reader state: one mode
// with its data as stored, all modes as a count and 31-byte blocks.
TEST(SimReaderCommands, ReaderInfoAndDiagnosticModes) {
    Served s(Mode::OnePort);
    s.sim.updateState([](sim::ReaderState& st) {
        // Drops the modes a default reader comes with, so that the answer for all modes below
        // contains exactly the two set here.
        st.infoModes.clear();
        st.infoModes[0x00] = {1, 2, 3};
        st.infoModes[0x80] = Bytes(32, 0xAB);
        st.diagModes[0x10] = {0x0F, 0xA0};
    });
    EXPECT_EQ(s.transact({0x66, 0x00}), (Bytes{0x66, 0x00, 1, 2, 3}));
    EXPECT_EQ(s.transact({0x66, 0x01}), (Bytes{0x66, 0x82}));
    EXPECT_EQ(s.transact({0x66}), (Bytes{0x66, 0x81}));
    Bytes all{0x66, 0x00, 2, 0x00, 1, 2, 3};
    // Each block is one mode byte and 30 data bytes. The three bytes of mode 0x00 are filled up
    // with 27 zeros, to 3 + 31 = 34 bytes so far.
    all.resize(3 + 31, 0);
    all.push_back(0x80);
    // Mode 0x80 holds 32 bytes but a block has room for 30, so the last two are cut off. With two
    // blocks the answer is 3 + 62 = 65 bytes long, whereas a read of the single mode gives the
    // data as stored.
    all.resize(3 + 62, 0xAB);
    EXPECT_EQ(s.transact({0x66, 0xFF}), all);
    EXPECT_EQ(s.transact({0x6E, 0x10}), (Bytes{0x6E, 0x00, 0x0F, 0xA0}));
    EXPECT_EQ(s.transact({0x6E, 0x01}), (Bytes{0x6E, 0x82}));
}

// ---- reader model: identification, information, control, pages ----------------------

namespace {

Bytes repeat(size_t n, uint8_t b) { return Bytes(n, b); }

// Default page bytes as the reader model documents them.
Bytes defaultPage(uint16_t page, size_t size, bool eeprom) {
    Bytes out(size);
    // For example, page 3 starts with 0x03 in RAM and with 0x03 ^ 0xA5 = 0xA6 in EEPROM. The sum
    // wraps at 256 before the XOR, so byte 1 of page 255 in RAM is 0.
    for (size_t i = 0; i < size; ++i) out[i] = static_cast<uint8_t>(((page + i) & 0xFF) ^ (eeprom ? 0xA5 : 0x00));
    return out;
}

// Gives the fields mostly unlike bytes, so that a swapped byte order or two exchanged fields
// change the expected answers. Tests pass it directly to updateState().
void setIdentity(sim::ReaderState& st) {
    st.swMajor = 1;
    st.swMinor = 2;
    st.swDev = 3;
    st.hwRevision = 4;
    st.readerTypeLow = 0x5F;
    st.readerAssembly = 3;
    st.trTypes = 0x0102;
    st.rxBufferSize = 0x0400;
    st.txBufferSize = 0x0200;
    st.uhfTrTypes = 0x0304;
    st.readerRevision = 5;
    st.extension = 6;
    st.configId = 0x0A0B0C0D;
    st.deviceId = 0xDEADBEEF;
    st.customerId = 0x11223344;
    st.deviceFirmwareVersion = 0x0203;
    st.transponderDriver = 0x0405;
    st.firmwareFunctions = 0x0607;
    st.scannerId = "AB";
    st.text2.reset();
    // An empty text is not the same as none. It is still announced and sent as a single length
    // byte of 0, whereas text2 after reset() is left out altogether.
    st.text3 = "";
    st.text4 = "Z";
    // The last value is 59 s * 1000 + 999 ms = 59999, which is 0xEA5F in an answer.
    st.clock = {2024, 12, 31, 23, 59, 59999};
    // The information modes are stored as finished bytes, so they follow the changed fields only
    // after this call. It has to come after the last assignment.
    st.syncInfoModes();
}

// The firmware fields in the order of the identification block and of
// information mode 0x00, for setIdentity.
const Bytes kFirmware = {0x01, 0x02, 0x03, 0x04, 0x5F, 0x01, 0x02, 0x04, 0x00, 0x02,
                         0x00, 0x03, 0x04, 0x05, 0x03, 0x06, 0x0A, 0x0B, 0x0C, 0x0D};

}  // namespace

TEST(SimReaderCommands, IdentificationCarriesTheIdentityFieldsAndTheBlocksItsFlagsAnnounce) {
    Served s(Mode::OnePort);
    s.sim.updateState(setIdentity);
    // 34 bytes: the 20 firmware bytes, 10 zeros and the 4 bytes of the device id.
    const Bytes block = cat(cat(kFirmware, repeat(10, 0x00)), {0xDE, 0xAD, 0xBE, 0xEF});
    // Flags: ident block (25), scanner id (27), text3 (29), text4 (30); text2 has no value.
    EXPECT_EQ(s.transact({0x2A, 0x00}),
              cat(cat(Bytes{0x2A, 0x00, 0x00, 0x00, 0x6A, 0x00, 0x00, 0x00}, block), {0x02, 'A', 'B', 0x00, 0x01, 'Z'}));

    // With the clock's date and time in front, and no texts at all.
    s.sim.updateState([](sim::ReaderState& st) {
        st.identificationDateTime = true;
        st.scannerId.reset();
        st.text3.reset();
        st.text4.reset();
    });
    // The flags now read 0x02000003: bit 25 for the block, and the two low bits for date and time,
    // which come before it. The date is 0x14 0x18 for 20 and 24, then month 12, day 31 and a zero;
    // the time is 23, 59 and 0xEA5F. No syncInfoModes() was needed, as the identification is built
    // from the fields.
    EXPECT_EQ(s.transact({0x2A, 0x00}),
              cat(Bytes{0x2A, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x03, 0x14, 0x18, 0x0C, 0x1F, 0x00, 0x17, 0x3B, 0xEA, 0x5F},
                  block));
    // The data a reader-initiated 0x2A request carries are the same.
    EXPECT_EQ(cat({0x2A, 0x00}, sim::identificationData(s.sim.state())), s.transact({0x2A, 0x00}));

    EXPECT_EQ(s.transact({0x2A}), (Bytes{0x2A, 0x81}));
    EXPECT_EQ(s.transact({0x2A, 0x00, 0x00}), (Bytes{0x2A, 0x81}));
    EXPECT_EQ(s.transact({0x2A, 0x01}), (Bytes{0x2A, 0x86}));
}

TEST(SimReaderCommands, InformationModesFollowTheIdentityFields) {
    Served s(Mode::OnePort);
    // The default reader answers its identity in both commands, consistently.
    const sim::ReaderState fresh = s.sim.state();
    EXPECT_EQ(fresh.readerType(), 100);
    const auto id = s.transact({0x2A, 0x00});
    const auto fw = s.transact({0x66, 0x00});
    ASSERT_TRUE(id && fw);
    ASSERT_EQ(fw->size(), 22u);
    // Without date and time the block starts at byte 8 of the identification, and its first 20
    // bytes must equal the whole data of information mode 0x00.
    EXPECT_EQ(Bytes(id->begin() + 8, id->begin() + 28), Bytes(fw->begin() + 2, fw->end()));

    s.sim.updateState([](sim::ReaderState& st) {
        setIdentity(st);
        st.notReadablePages = {0, 9};
        st.notWritablePages = {63};
        // setIdentity() synchronised before the page sets were filled, so modes 0x40 and 0x41 have
        // to be rebuilt once more.
        st.syncInfoModes();
    });
    EXPECT_EQ(s.transact({0x66, 0x00}), cat({0x66, 0x00}, kFirmware));
    EXPECT_EQ(s.transact({0x66, 0x80}), (Bytes{0x66, 0x00, 0xDE, 0xAD, 0xBE, 0xEF, 0x11, 0x22, 0x33, 0x44, 0x02, 0x03,
                                              0x04, 0x05, 0x06, 0x07}));
    EXPECT_EQ(s.transact({0x66, 0x81}), (Bytes{0x66, 0x00, 'A', 'B', 0x00}));
    // Two bytes give the page count, 0x0040 = 64, followed by one bit per page with the highest
    // bit first. Page 0 clears the top bit of the first byte (0x7F), and page 9 the second bit of
    // the next (0xBF).
    EXPECT_EQ(s.transact({0x66, 0x40}), cat({0x66, 0x00, 0x00, 0x40, 0x7F, 0xBF}, repeat(6, 0xFF)));
    // Page 63 is the lowest bit of the eighth map byte, hence 0xFE at the end.
    EXPECT_EQ(s.transact({0x66, 0x41}), cat(cat({0x66, 0x00, 0x00, 0x40}, repeat(7, 0xFF)), {0xFE}));

    // Reader type 62 sends the two UHF words in mode 0x80; no scanner id, no mode 0x81.
    s.sim.updateState([](sim::ReaderState& st) {
        st.useReaderType(62);
        st.uhfTransponderDriver = 0x0809;
        st.uhfFirmwareFunctions = 0x0A0B;
        st.scannerId.reset();
        // useReaderType() synchronises too, but the UHF words and the scanner id change only after
        // it, so the modes must be rebuilt again. This is also what removes mode 0x81.
        st.syncInfoModes();
    });
    const auto dev = s.transact({0x66, 0x80});
    ASSERT_TRUE(dev);
    EXPECT_EQ(Bytes(dev->end() - 4, dev->end()), (Bytes{0x08, 0x09, 0x0A, 0x0B}));
    // Two bytes of command and status, the 14 bytes other types send, and two UHF words of 2 bytes
    // each.
    EXPECT_EQ(dev->size(), 2u + 18u);
    EXPECT_EQ(s.transact({0x66, 0x81}), (Bytes{0x66, 0x82}));
}

struct GeometryCase {
    uint16_t type;
    uint16_t ramPages;
    uint8_t ramSize;
    uint16_t eepromPages;
    uint8_t eepromSize;
};

TEST(SimReaderCommands, ReaderTypeSetsTypeBytesAndPageGeometry) {
    const GeometryCase cases[] = {
        {84, 64, 14, 64, 14}, {33, 8, 14, 8, 14},     {94, 88, 30, 88, 30}, {303, 145, 62, 145, 62},
        {140, 0, 0, 144, 62}, {141, 0, 0, 0, 0},      {1000, 0, 0, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        sim::ReaderState st;
        // Leaves contents in one memory and a protection in the other, so the checks below can
        // show that changing the type clears both kinds of setting.
        st.ram.pages[1] = repeat(14, 0xEE);
        st.eeprom.readStatus[2] = 0x15;
        st.useReaderType(c.type);
        EXPECT_EQ(st.readerType(), c.type);
        // Byte 4 holds the low part of the type and byte 14 the high part. Type 303 is 0x012F and
        // gives 0x2F and 0x01.
        EXPECT_EQ(st.infoModes.at(0x00)[4], static_cast<uint8_t>(c.type));
        EXPECT_EQ(st.infoModes.at(0x00)[14], static_cast<uint8_t>(c.type >> 8));
        EXPECT_EQ(st.ram.pageCount, c.ramPages);
        EXPECT_EQ(st.ram.pageSize, c.ramSize);
        EXPECT_EQ(st.eeprom.pageCount, c.eepromPages);
        EXPECT_EQ(st.eeprom.pageSize, c.eepromSize);
        EXPECT_TRUE(st.ram.pages.empty());
        EXPECT_TRUE(st.eeprom.readStatus.empty());
        const uint16_t pages = std::max(c.ramPages, c.eepromPages);
        // The page maps cover the larger of the two memories. Type 140 has only EEPROM and still
        // gets them; types 141 and 1000 have no pages at all and so no mode 0x40.
        EXPECT_EQ(st.infoModes.count(0x40), pages ? 1u : 0u);
        if (pages) {
            // Two bytes of page count and one bit per page, rounded up to whole bytes: 145 pages
            // need 19 bytes, so the size is 21.
            EXPECT_EQ(st.infoModes.at(0x41).size(), 2u + (pages + 7u) / 8u);
        }
    }
}

struct ControlCase {
    const char* name;
    Bytes request;
    Bytes answer;
    // Left null for commands that only read, where the answer alone shows the result.
    std::function<void(const sim::ReaderState&)> check;
};

TEST(SimReaderCommands, ControlCommandsAnswerFromAndRecordIntoTheState) {
    using St = const sim::ReaderState&;
    const ControlCase cases[] = {
        {"RF-controller reset", {0x63}, {0x63, 0x00}, [](St st) { EXPECT_EQ(st.rfControllerResets, 1u); }},
        {"system reset", {0x64, 0x01}, {0x64, 0x00},
         [](St st) {
             EXPECT_EQ(st.systemResets, 1u);
             EXPECT_EQ(st.lastSystemResetMode, 0x01);
         }},
        {"RF reset", {0x69}, {0x69, 0x00}, [](St st) { EXPECT_EQ(st.rfResets, 1u); }},
        {"RF on", {0x6A, 0x82}, {0x6A, 0x00}, [](St st) { EXPECT_EQ(st.rfOutput, 0x82); }},
        {"noise level", {0x6D}, {0x6D, 0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06}, nullptr},
        {"outputs", {0x72, 0x07, 0x02, 0x01, 0x02, 0x12, 0x34, 0x03, 0x04, 0x00, 0x05}, {0x72, 0x00},
         [](St st) {
             EXPECT_EQ(st.outputMode, 0x07);
             // The entry size depends on the mode byte. With mode 0x07 the entries have 4 bytes,
             // so the eight bytes behind the count of 2 split into two entries; the next row uses
             // mode 0x04, whose entries have 16.
             EXPECT_EQ(st.outputs, (std::vector<Bytes>{{0x01, 0x02, 0x12, 0x34}, {0x03, 0x04, 0x00, 0x05}}));
         }},
        {"outputs of 16 bytes", cat({0x72, 0x04, 0x01}, repeat(16, 0x09)), {0x72, 0x00},
         [](St st) { EXPECT_EQ(st.outputs, std::vector<Bytes>{repeat(16, 0x09)}); }},
        {"no outputs", {0x72, 0x04, 0x00}, {0x72, 0x00}, [](St st) { EXPECT_TRUE(st.outputs.empty()); }},
        {"input", {0x74}, {0x74, 0x00, 0x5A}, nullptr},
        {"get time", {0x86}, {0x86, 0x00, 0x09, 0x05, 0x07, 0xF8}, nullptr},
        {"get date and time", {0x88}, {0x88, 0x00, 0x14, 0x18, 0x03, 0x07, 0x00, 0x09, 0x05, 0x07, 0xF8}, nullptr},
        {"set time", {0x85, 0x17, 0x3B, 0xEA, 0x5F}, {0x85, 0x00},
         [](St st) {
             EXPECT_EQ(st.clock.year, 2024);  // date part unchanged
             EXPECT_EQ(st.clock.hour, 23);
             EXPECT_EQ(st.clock.minute, 59);
             EXPECT_EQ(st.clock.msOfMinute, 59999);
         }},
        {"set date and time", {0x87, 0x14, 0x19, 0x0C, 0x1F, 0x00, 0x01, 0x02, 0x00, 0x03}, {0x87, 0x00},
         [](St st) {
             // The year is sent as two bytes, century and year in the century: 0x14 and 0x19 are
             // 20 and 25, giving 20 * 100 + 25.
             EXPECT_EQ(st.clock.year, 2025);
             EXPECT_EQ(st.clock.month, 12);
             EXPECT_EQ(st.clock.day, 31);
             EXPECT_EQ(st.clock.hour, 1);
             EXPECT_EQ(st.clock.minute, 2);
             EXPECT_EQ(st.clock.msOfMinute, 3);
         }},
        {"time zone", {0x89, 0x01, 0x03, 'C', 'E', 'T'}, {0x89, 0x00}, [](St st) { EXPECT_EQ(st.timezone, "CET"); }},
        {"login by reader id", {0xA0, 0x12, 0x34, 0x56, 0x78}, {0xA0, 0x00},
         [](St st) {
             ASSERT_TRUE(st.lastLogin);
             EXPECT_EQ(st.lastLogin->command, 0xA0);
             // The four id bytes are taken with the most significant one first.
             EXPECT_EQ(st.lastLogin->readerId, 0x12345678u);
         }},
        {"login by user", {0xA1, 0x00, 'u', 0x00, 'p', 'w', 0x00}, {0xA1, 0x00},
         [](St st) {
             ASSERT_TRUE(st.lastLogin);
             EXPECT_EQ(st.lastLogin->command, 0xA1);
             EXPECT_EQ(st.lastLogin->user, "u");
             EXPECT_EQ(st.lastLogin->password, "pw");
         }},
        {"empty user and password", {0xA1, 0x00, 0x00, 0x00}, {0xA1, 0x00},
         [](St st) { EXPECT_EQ(st.lastLogin->user, ""); }},
        {"MIFARE key", {0xA2, 0x01, 0x07, 1, 2, 3, 4, 5, 6}, {0xA2, 0x00},
         [](St st) {
             ASSERT_EQ(st.keys.size(), 1u);
             EXPECT_EQ(st.keys[0].command, 0xA2);
             EXPECT_EQ(st.keys[0].header, (Bytes{0x01, 0x07}));
             EXPECT_EQ(st.keys[0].key, (Bytes{1, 2, 3, 4, 5, 6}));
         }},
        {"ISO 14443 key", cat({0xA3, 0x01, 0x02, 0x04, 0x18}, repeat(24, 0x33)), {0xA3, 0x00},
         [](St st) {
             ASSERT_EQ(st.keys.size(), 1u);
             // The header's last byte, 0x18, is the key length; the request carries just that many
             // key bytes, 24. The EPC row works the same way with a length of 4.
             EXPECT_EQ(st.keys[0].header, (Bytes{0x01, 0x02, 0x04, 0x18}));
             EXPECT_EQ(st.keys[0].key, repeat(24, 0x33));
         }},
        {"EPC key", {0xAD, 0x01, 0x03, 0x04, 9, 8, 7, 6}, {0xAD, 0x00},
         [](St st) {
             ASSERT_EQ(st.keys.size(), 1u);
             EXPECT_EQ(st.keys[0].header, (Bytes{0x01, 0x03, 0x04}));
             EXPECT_EQ(st.keys[0].key, (Bytes{9, 8, 7, 6}));
         }},
        {"reader password", {0xA4, 0x01, 0x05, 'a', 0x00, 'b', 0x00}, {0xA4, 0x00},
         [](St st) {
             ASSERT_EQ(st.passwords.size(), 1u);
             EXPECT_EQ(st.passwords[0].operation, 0x01);
             EXPECT_EQ(st.passwords[0].privLevel, 0x05);
             EXPECT_EQ(st.passwords[0].user, "a");
             EXPECT_EQ(st.passwords[0].password, "b");
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh sim for each row lets the checks expect counters of exactly 1 and lists with a
        // single entry.
        Served s(Mode::TwoPort);
        // Replaces the default noise values and inputs, so the read rows prove that the answer
        // comes from the state. The six noise bytes count up from 1 to 6 and would reveal a wrong
        // order.
        s.sim.updateState([](sim::ReaderState& st) {
            st.noiseMin = 0x0102;
            st.noiseAvg = 0x0304;
            st.noiseMax = 0x0506;
            st.inputs = 0x5A;
        });
        EXPECT_EQ(s.transact(c.request), c.answer);
        if (c.check) c.check(s.sim.state());
    }
}

TEST(SimReaderCommands, ControlRequestsThatDoNotFitTheirLayoutChangeNothing) {
    const std::pair<Bytes, uint8_t> cases[] = {
        {{0x63, 0x00}, 0x81},
        {{0x64}, 0x81},
        {{0x6A}, 0x81},
        {{0x6A, 0x01, 0x02}, 0x81},
        {{0x72, 0x01}, 0x81},
        {{0x72, 0x01, 0x02, 0x01, 0x02, 0x12, 0x34}, 0x81},  // two entries announced, one sent
        {cat({0x72, 0x04, 0x01}, repeat(4, 0x00)), 0x81},    // mode 04 entries are 16 bytes
        {{0x85, 0x01, 0x02, 0x03}, 0x81},
        {{0x87, 0x14, 0x18, 0x03, 0x07, 0x00, 0x09, 0x05, 0x07}, 0x81},
        {{0x89, 0x01, 0x04, 'C', 'E', 'T'}, 0x81},
        {{0x89, 0x02, 0x01, 'X'}, 0x86},
        {{0xA0, 0x01, 0x02, 0x03}, 0x81},
        {{0xA1, 0x00, 'u', 0x00, 'p'}, 0x81},           // password without its 0x00
        {{0xA1, 0x00, 'u', 0x00, 'p', 0x00, 0x00}, 0x81},  // a byte behind the password
        {cat(cat({0xA1, 0x00}, repeat(17, 'u')), {0x00, 0x00}), 0x11},
        {{0xA2, 0x01, 0x07, 1, 2, 3, 4, 5}, 0x81},
        {cat({0xA3, 0x01, 0x02, 0x04, 0x18}, repeat(23, 0x33)), 0x81},
        {{0xA3, 0x01, 0x02, 0x04}, 0x81},
        {{0xAD, 0x01, 0x03, 0x04, 9, 8, 7}, 0x81},
        {{0xA4, 0x01, 0x05, 'a', 0x00}, 0x81},
    };
    // One sim takes the whole table, so the comparison with a fresh state at the end covers the
    // combined effect of the refused requests.
    Served s(Mode::OnePort);
    for (const auto& [request, status] : cases) {
        SCOPED_TRACE(testing::PrintToString(request));
        // Three kinds of refusal appear: 0x81 when the length does not fit the layout, 0x86 for a
        // value the command does not know, and 0x11 for a user name of 17 characters whose layout
        // is otherwise correct.
        EXPECT_EQ(s.transact(request), (Bytes{request[0], status}));
    }
    const sim::ReaderState st = s.sim.state();
    const sim::ReaderState fresh;
    EXPECT_EQ(st.rfOutput, fresh.rfOutput);
    EXPECT_FALSE(st.outputMode);
    EXPECT_EQ(st.clock.msOfMinute, fresh.clock.msOfMinute);
    EXPECT_EQ(st.clock.year, fresh.clock.year);
    EXPECT_FALSE(st.timezone);
    EXPECT_FALSE(st.lastLogin);
    EXPECT_TRUE(st.keys.empty());
    EXPECT_TRUE(st.passwords.empty());
    // Both counters are unsigned, so a sum of zero means that neither reset was carried out.
    EXPECT_EQ(st.systemResets + st.rfControllerResets, 0u);
}

TEST(SimReaderCommands, ScriptedStatusAnswersAloneAndChangesNothing) {
    Served s(Mode::OnePort);
    s.sim.updateState([](sim::ReaderState& st) {
        st.commandStatus[0x6A] = 0x84;
        st.commandStatus[0x66] = 0x0F;
        st.commandStatus[0x80] = 0x13;
    });
    EXPECT_EQ(s.transact({0x6A, 0x81}), (Bytes{0x6A, 0x84}));
    EXPECT_EQ(s.transact({0x6A}), (Bytes{0x6A, 0x84}));  // even before the length check
    EXPECT_EQ(s.transact({0x66, 0x00}), (Bytes{0x66, 0x0F}));
    EXPECT_EQ(s.transact({0x80, 0x01}), (Bytes{0x80, 0x13}));
    // The scripted request asked for 0x81, yet the flag byte still has its default, so the
    // scripted status replaced the action and not merely the answer.
    EXPECT_EQ(s.sim.state().rfOutput, 0x00);
    EXPECT_EQ(s.transact({0x65}), (Bytes{0x65, 0x80}));  // a command no family has keeps the default

    s.sim.updateState([](sim::ReaderState& st) { st.commandStatus.erase(0x6A); });
    EXPECT_EQ(s.transact({0x6A, 0x81}), (Bytes{0x6A, 0x00}));
    EXPECT_EQ(s.sim.state().rfOutput, 0x81);
}

// ---- configuration pages ----------------------------------------------------------

TEST(SimReaderPages, ShortFormReadsWritesAndResetsPagesOfEachMemory) {
    Served s(Mode::OnePort);  // default reader: 64 pages of 14 bytes in RAM and in EEPROM
    EXPECT_EQ(s.transact({0x80, 0x03}), cat({0x80, 0x00}, defaultPage(3, 14, false)));
    // The top bit of the page byte selects the EEPROM and the low bits hold the page number: 0x83
    // is EEPROM page 3, while 0x03 is the same page in RAM.
    EXPECT_EQ(s.transact({0x80, 0x83}), cat({0x80, 0x00}, defaultPage(3, 14, true)));
    // Guards the test itself. If both memories had the same default bytes, the reads above could
    // not tell which one was used.
    EXPECT_NE(defaultPage(3, 14, false), defaultPage(3, 14, true));

    const Bytes data = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14};
    EXPECT_EQ(s.transact(cat({0x81, 0xBF}, data)), (Bytes{0x81, 0x00}));  // EEPROM page 63
    EXPECT_EQ(s.transact({0x80, 0xBF}), cat({0x80, 0x00}, data));
    EXPECT_EQ(s.transact({0x80, 0x3F}), cat({0x80, 0x00}, defaultPage(63, 14, false)));  // RAM untouched
    EXPECT_EQ(s.sim.state().eeprom.pages.at(63), data);

    EXPECT_EQ(s.transact(cat({0x81, 0x05}, data)), (Bytes{0x81, 0x00}));
    EXPECT_EQ(s.transact({0x83, 0x05}), (Bytes{0x83, 0x00}));
    // A reset forgets the written bytes, so the page reads as its default again.
    EXPECT_EQ(s.transact({0x80, 0x05}), cat({0x80, 0x00}, defaultPage(5, 14, false)));
    EXPECT_EQ(s.sim.state().eeprom.pages.count(63), 1u);
    // Bit 0x40 means the whole memory instead of one page, and 0x80 again chooses the EEPROM,
    // which gives 0xC0.
    EXPECT_EQ(s.transact({0x83, 0xC0}), (Bytes{0x83, 0x00}));  // the whole EEPROM
    EXPECT_TRUE(s.sim.state().eeprom.pages.empty());

    // Faults of the request.
    EXPECT_EQ(s.transact({0x80}), (Bytes{0x80, 0x81}));
    // Thirteen bytes and, below, fifteen are both refused: a write must bring exactly the 14 bytes
    // of a page and is neither padded nor cut.
    EXPECT_EQ(s.transact(cat({0x81, 0x01}, Bytes(13, 0))), (Bytes{0x81, 0x81}));
    EXPECT_EQ(s.transact(cat({0x81, 0x01}, Bytes(15, 0))), (Bytes{0x81, 0x81}));
    EXPECT_EQ(s.transact({0x83}), (Bytes{0x83, 0x81}));
    // The default 64 pages cover each page number up to 0x3F, so the memory is made smaller to get
    // a number beyond its end. With 16 pages, 0x10 is the first one that does not exist.
    s.sim.updateState([](sim::ReaderState& st) { st.ram.pageCount = 16; });
    EXPECT_EQ(s.transact({0x80, 0x10}), (Bytes{0x80, 0x11}));  // behind the page count
    EXPECT_EQ(s.transact(cat({0x81, 0x10}, data)), (Bytes{0x81, 0x11}));
    EXPECT_TRUE(s.sim.state().ram.pages.empty());
}

TEST(SimReaderPages, ExtendedFormReadsWritesAndResetsPagesOfEachMemory) {
    Served s(Mode::OnePort);
    s.sim.updateState([](sim::ReaderState& st) { st.useReaderType(303); });  // 145 pages of 62 bytes
    // The fourth request byte chooses the memory, 0x01 for EEPROM and 0x00 for RAM, and the page
    // number takes two bytes. Page 0x90 is 144, the last of 145, so the next request with 0x91
    // must fail with 0x11.
    EXPECT_EQ(s.transact({0x8A, 0x02, 0x01, 0x01, 0x00, 0x90, 0x01}),
              cat({0x8A, 0x00, 0x01, 62, 0x00, 0x90}, defaultPage(0x90, 62, true)));
    EXPECT_EQ(s.transact({0x8A, 0x02, 0x01, 0x01, 0x00, 0x91, 0x01}), (Bytes{0x8A, 0x11}));

    const Bytes data = repeat(62, 0x3C);
    // Start and commit flags with the EEPROM bit.
    EXPECT_EQ(s.transact(cat({0x8B, 0x02, 0x01, 0x19, 0x01, 62, 0x00, 0x40}, data)), (Bytes{0x8B, 0x00}));
    EXPECT_EQ(s.transact({0x8A, 0x02, 0x01, 0x01, 0x00, 0x40, 0x01}), cat({0x8A, 0x00, 0x01, 62, 0x00, 0x40}, data));
    EXPECT_EQ(s.transact({0x8A, 0x02, 0x01, 0x00, 0x00, 0x40, 0x01}),
              cat({0x8A, 0x00, 0x01, 62, 0x00, 0x40}, defaultPage(0x40, 62, false)));
    EXPECT_EQ(s.transact(cat({0x8B, 0x02, 0x01, 0x00, 0x01, 62, 0x00, 0x41}, data)), (Bytes{0x8B, 0x00}));  // RAM

    EXPECT_EQ(s.transact({0x8C, 0x02, 0x01, 0x01, 0x00, 0x40, 0x01}), (Bytes{0x8C, 0x00}));
    EXPECT_TRUE(s.sim.state().eeprom.pages.empty());
    // The reset concerned EEPROM page 0x40 only, so the page written to RAM has to be still there.
    EXPECT_EQ(s.sim.state().ram.pages.count(0x41), 1u);
    // Mode bit 0x40 resets the whole memory. Bit 0x01 is not set, so this is the RAM, and the page
    // number is 0 here.
    EXPECT_EQ(s.transact({0x8C, 0x02, 0x01, 0x40, 0x00, 0x00, 0x00}), (Bytes{0x8C, 0x00}));  // the whole RAM
    EXPECT_TRUE(s.sim.state().ram.pages.empty());

    // The short form does not reach pages of 62 bytes.
    EXPECT_EQ(s.transact({0x80, 0x81}), (Bytes{0x80, 0x82}));
    EXPECT_EQ(s.transact(cat({0x81, 0x81}, repeat(14, 0))), (Bytes{0x81, 0x82}));

    // Faults of the request.
    const std::pair<Bytes, uint8_t> faults[] = {
        {{0x8A, 0x02, 0x01, 0x01, 0x00, 0x40}, 0x81},
        {{0x8A, 0x02, 0x01, 0x02, 0x00, 0x40, 0x01}, 0x86},
        {{0x8A, 0x03, 0x01, 0x01, 0x00, 0x40, 0x01}, 0x86},
        {cat({0x8B, 0x02, 0x01, 0x01, 0x01, 62, 0x00, 0x40}, repeat(61, 0)), 0x81},  // n larger than the data
        {{0x8B, 0x02, 0x01, 0x01, 0x01, 0x00, 0x00, 0x40}, 0x81},                     // an empty page
        {cat({0x8B, 0x02, 0x01, 0x21, 0x01, 62, 0x00, 0x40}, data), 0x86},            // unknown mode bit
        {{0x8B, 0x02, 0x01, 0x01}, 0x81},
        {{0x8C, 0x02, 0x01, 0x01, 0x00, 0x40}, 0x81},
        {{0x8C, 0x02, 0x01, 0x05, 0x00, 0x40, 0x01}, 0x86},
    };
    for (const auto& [request, status] : faults) {
        SCOPED_TRACE(testing::PrintToString(request));
        // Requests of the wrong length get 0x81, and unknown mode values or selector bytes get
        // 0x86. A block that announces 62 bytes but brings 61 belongs to the first kind, as does
        // one that announces none.
        EXPECT_EQ(s.transact(request), (Bytes{request[0], status}));
    }
    // The EEPROM was emptied by the reset above, so any page found here would come from a write
    // that should have been refused.
    EXPECT_TRUE(s.sim.state().eeprom.pages.empty());
}

TEST(SimReaderPages, ProtectedPagesAndMissingMemoriesRefuse) {
    Served s(Mode::OnePort);
    s.sim.updateState([](sim::ReaderState& st) {
        st.useReaderType(140);  // EEPROM only, 144 pages of 62 bytes
        st.eeprom.readStatus[5] = 0x15;
        st.eeprom.writeStatus[5] = 0x16;
        st.eeprom.readStatus[6] = 0x13;
        st.eeprom.writeStatus[6] = 0x13;
        // Contents different from the default and from the zeros written below, so a write that
        // got through despite its status would be noticed.
        st.eeprom.pages[5] = repeat(62, 0x55);
    });
    EXPECT_EQ(s.transact({0x8A, 0x02, 0x01, 0x01, 0x00, 0x05, 0x01}), (Bytes{0x8A, 0x15}));
    EXPECT_EQ(s.transact({0x8A, 0x02, 0x01, 0x01, 0x00, 0x06, 0x01}), (Bytes{0x8A, 0x13}));
    EXPECT_EQ(s.transact(cat({0x8B, 0x02, 0x01, 0x01, 0x01, 62, 0x00, 0x05}, repeat(62, 0))), (Bytes{0x8B, 0x16}));
    // A reset changes the page and is therefore governed by writeStatus, like a write.
    EXPECT_EQ(s.transact({0x8C, 0x02, 0x01, 0x01, 0x00, 0x06, 0x01}), (Bytes{0x8C, 0x13}));
    EXPECT_EQ(s.sim.state().eeprom.pages.at(5), repeat(62, 0x55));
    // A page without a scripted status still reads normally: 6 bytes in front and 62 of data. With
    // value_or a missing answer becomes size 0 and a plain test failure.
    EXPECT_EQ(s.transact({0x8A, 0x02, 0x01, 0x01, 0x00, 0x07, 0x01}).value_or(Bytes{}).size(), 6u + 62u);

    // No RAM: every page command on it is not available.
    const Bytes ram[] = {
        {0x8A, 0x02, 0x01, 0x00, 0x00, 0x00, 0x01},
        cat({0x8B, 0x02, 0x01, 0x00, 0x01, 62, 0x00, 0x00}, repeat(62, 0)),
        {0x8C, 0x02, 0x01, 0x00, 0x00, 0x00, 0x01},
        {0x8C, 0x02, 0x01, 0x40, 0x00, 0x00, 0x00},
        {0x80, 0x00},
        {0x83, 0x40},
    };
    for (const Bytes& request : ram) {
        SCOPED_TRACE(testing::PrintToString(request));
        // The status is 0x82, not the 0x11 for a page beyond the end: with no pages at all the
        // memory counts as absent, even for page 0.
        EXPECT_EQ(s.transact(request), (Bytes{request[0], 0x82}));
    }
}

// Test rigs for the channel models: a plug-in over one end of a socket pair,
// and a scripted reader peer on the other end.
#ifndef KELM_SOCKET_PAIR_RIG_H
#define KELM_SOCKET_PAIR_RIG_H

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "quirnCore.h"
#include "testFrames.h"

// Host-side transport over a stream socket: reassembles frames with the
// library's queue and waits at most 50 ms per receive call.
class SocketPairPlugin : public QuirnPlugin {
public:
    // Takes over the descriptor, which must already be connected; the destructor closes it.
    SocketPairPlugin(QuirnStack* stack, int fd) : QuirnPlugin(stack), m_fd(fd) { m_type = 99; }
    ~SocketPairPlugin() override {
        if (m_fd >= 0) ::close(m_fd);
    }

    // There is nothing to open, so the handle is a fixed number that the other calls ignore.
    int32_t pliConnect(const char*) override { return 7; }
    int32_t pliDisconnect(int32_t) override {
        // Shutdown ends the stream for both sides and wakes a blocked receive, but keeps the
        // descriptor number reserved until the destructor, so another thread still using it cannot
        // hit a reused one.
        if (m_fd >= 0) ::shutdown(m_fd, SHUT_RDWR);
        disconnects.fetch_add(1);
        return 0;
    }
    int32_t pliTransmit(int32_t, const unsigned char* bytes, uint32_t length) override {
        size_t done = 0;
        while (done < length) {
            // send() may accept only part: if 6 of 10 bytes go out, the next round sends the last
            // 4 from offset 6. MSG_NOSIGNAL turns a closed peer into an error instead of a SIGPIPE
            // that would end the test process.
            const ssize_t n = ::send(m_fd, bytes + done, length - done, MSG_NOSIGNAL);
            if (n <= 0) return fail(QUIRN_ERR_DISCONNECTED_BY_PEER);
            done += static_cast<size_t>(n);
        }
        return static_cast<int32_t>(length);
    }
    int32_t pliReceive(int32_t, unsigned char* buffer, uint32_t size) override {
        receiveCalls.fetch_add(1);
        // The queue is asked before the socket because one recv() can bring two frames; the second
        // would otherwise wait until more bytes made poll() return.
        uint32_t n = m_queue.popProtocol(buffer, size);
        if (n > 0) return static_cast<int32_t>(n);
        pollfd p{m_fd, POLLIN, 0};
        // A timeout and a poll() error both count as no data. A hang-up makes poll() return at
        // once, and recv() then reports it as a disconnect.
        if (::poll(&p, 1, 50) <= 0) return QUIRN_NO_DATA;
        unsigned char* room = m_queue.next(4096);
        const ssize_t got = ::recv(m_fd, room, 4096, 0);
        if (got <= 0) return fail(QUIRN_ERR_DISCONNECTED_BY_PEER);
        // recv() wrote straight into the queue's room; only the bytes that really came, not the
        // 4096 asked for, are counted in.
        m_queue.addSize(static_cast<uint32_t>(got));
        n = m_queue.popProtocol(buffer, size);
        // Part of a frame stays queued and gives QUIRN_NO_DATA; a later call completes it. There
        // is one recv() per call, so the wait stays bounded.
        return n > 0 ? static_cast<int32_t>(n) : QUIRN_NO_DATA;
    }
    const char* pliErrorText(int32_t code) override {
        // Kept in a member so that the returned pointer stays valid until the next call.
        m_text = "pair error " + std::to_string(code);
        return m_text.c_str();
    }

    std::atomic<int> receiveCalls{0};
    std::atomic<int> disconnects{0};

private:
    int32_t fail(int32_t code) {
        m_lastError = code;
        return code;
    }
    int m_fd;
    QuirnProtQueue m_queue;
    std::string m_text;
};

// The reader's end: receives the host's frames on its own thread, records
// them, and answers through a handler. Reader requests can be sent at any time.
class ReaderPeer {
public:
    using Handler = std::function<std::vector<testframes::Bytes>(const testframes::Parsed&)>;

    explicit ReaderPeer(int fd) : m_fd(fd), m_thread([this] { run(); }) {}
    ~ReaderPeer() { close(); }

    void setHandler(Handler h) {
        // Takes effect from the next frame; a handler already copied out by run() finishes its
        // frame.
        std::lock_guard<std::mutex> lock(m_mutex);
        m_handler = std::move(h);
    }
    void send(const testframes::Bytes& bytes) {
        // Tests and the peer's thread may both send; the lock keeps one call's bytes together even
        // when they take several send() calls. It is separate from m_mutex, so a blocked send does
        // not stop readers of the records.
        std::lock_guard<std::mutex> lock(m_sendMutex);
        size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t n = ::send(m_fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
            if (n <= 0) return;
            done += static_cast<size_t>(n);
        }
    }
    // Waits until at least n frames arrived from the host; false after the timeout.
    bool waitFrames(size_t n, int timeoutMs = 5000) {
        std::unique_lock<std::mutex> lock(m_mutex);
        // n is the total since the start, not the number of new frames, and frames that failed to
        // parse are not in it.
        return m_arrived.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return m_received.size() >= n; });
    }
    std::vector<testframes::Parsed> received() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_received;
    }
    size_t invalidFrames() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_invalid;
    }
    // Closes the reader's end (the host sees a disconnect) and ends the thread.
    void close() {
        if (m_fd >= 0) {
            ::shutdown(m_fd, SHUT_RDWR);
        }
        // The shutdown above ends the thread's recv(), and the descriptor is closed only after the
        // join because the thread uses it until then. A handler must not call close(), since the
        // thread would join itself. A second call, as from the destructor, does nothing.
        if (m_thread.joinable()) m_thread.join();
        if (m_fd >= 0) {
            ::close(m_fd);
            m_fd = -1;
        }
    }

private:
    void run() {
        testframes::Bytes stream;
        uint8_t chunk[4096];
        while (true) {
            const ssize_t n = ::recv(m_fd, chunk, sizeof(chunk), 0);
            if (n <= 0) return;
            stream.insert(stream.end(), chunk, chunk + n);
            while (true) {
                const size_t len = testframes::frameLength(stream);
                // With 20 bytes of a 30-byte frame the bytes stay in stream until the next recv();
                // with two frames in one chunk the loop takes both.
                if (len == 0 || stream.size() < len) break;
                testframes::Bytes frame(stream.begin(), stream.begin() + static_cast<long>(len));
                stream.erase(stream.begin(), stream.begin() + static_cast<long>(len));
                const auto parsed = testframes::parse(frame);
                Handler handler;
                {
                    std::lock_guard<std::mutex> lock(m_mutex);
                    if (!parsed) {
                        ++m_invalid;
                        // A frame that does not parse is only counted: it wakes no waiter and
                        // reaches no handler.
                        continue;
                    }
                    m_received.push_back(*parsed);
                    // Copied under the lock and called outside it, so a handler may itself call
                    // received() or setHandler().
                    handler = m_handler;
                }
                // Waiters wake before the handler has run, so waitFrames() returning does not mean
                // the answer was sent.
                m_arrived.notify_all();
                if (handler)
                    for (const auto& out : handler(*parsed)) send(out);
            }
        }
    }

    int m_fd;
    std::mutex m_mutex;
    std::mutex m_sendMutex;
    std::condition_variable m_arrived;
    std::vector<testframes::Parsed> m_received;
    size_t m_invalid = 0;
    Handler m_handler;
    // Declared last because members are initialized in this order: the thread starts in run() at
    // once and needs the mutexes, the records and the handler to exist.
    std::thread m_thread;
};

#endif

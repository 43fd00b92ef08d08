// A reader object connected through the test transport "pair" to the
// simulated reader, and a recorder of what reaches the application.
#ifndef KELM_READER_RIG_H
#define KELM_READER_RIG_H

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "pairTransport.h"
#include "quirnReader.h"
#include "simReader.h"
#include "testFrames.h"

using testframes::Bytes;

// Fault settings of the simulated reader.
inline sim::Faults noAnswer() {
    sim::Faults f;
    f.noAnswer = true;
    return f;
}
inline sim::Faults answerAfter(int ms) {
    sim::Faults f;
    f.delayMs = ms;
    return f;
}

// Tests prepare sim with handlers or faults, open a connection with connect() or listen(), and
// then exchange data through transceive().
struct ReaderRig {
    sim::SimReader sim;
    std::unique_ptr<QuirnReader> reader;

    // One flag picks the channel model for both ends, so they cannot disagree: true gives
    // Mode::OnePort with kOnePortMode, false gives Mode::TwoPort with 1.
    explicit ReaderRig(bool onePort) : sim(onePort ? sim::Mode::OnePort : sim::Mode::TwoPort) {
        PairTransport::install(&sim);
        reader.reset(new QuirnReader(onePort ? QuirnReader::kOnePortMode : 1));
    }
    ~ReaderRig() {
        // The reader goes first, while the transport and simulator it may still use exist. The
        // transport then drops its pointer to sim before sim is stopped and destroyed.
        reader.reset();
        PairTransport::install(nullptr);
        sim.stop();
    }

    int32_t connect() { return reader->connectByHost("PAIR:Peer=sim"); }
    int32_t listen() { return reader->startListener("PAIR:Listen=1"); }
    // The simulated reader connects to the host's listener.
    int32_t readerConnects() { return PairTransport::readerConnects(); }
    // Every command is answered with [command][status 0][data...].
    void answerWith(const Bytes& data) {
        // The counter is an int because a uint8_t would wrap from 255 to 0 and the loop would not
        // end. The handlers outlive this call, so each keeps its own copy of data.
        for (int c = 0; c < 256; ++c)
            sim.onCommand(static_cast<uint8_t>(c), [data](const sim::Request& r) { return sim::SimReader::ok(r.command(), data); });
    }
    int32_t transceive(const Bytes& request, Bytes& answer, uint32_t room = 32760) {
        answer.assign(room, 0);
        // length goes in as the room available and comes back as the answer's size: a 5-byte
        // answer turns 32760 into 5, and the buffer is cut to that.
        uint32_t length = room;
        const int32_t r = reader->transceive(request.empty() ? nullptr : request.data(),
                                             static_cast<uint32_t>(request.size()), answer.data(), &length);
        // After an error the answer is left empty, so bytes of a failed exchange cannot pass for a
        // result.
        answer.resize(r == 0 ? length : 0);
        return r;
    }
    QuirnStack* host() { return reader->hostStack(); }
    QuirnStack* listened() { return reader->listenStack(); }
    // Waits until the host stack's connection has ended (lock free again).
    bool waitHostEnded(int timeoutMs = 5000) { return waitEnded(host(), timeoutMs); }
    static bool waitEnded(QuirnStack* stack, int timeoutMs) {
        // The lock is taken only to see that it is free and is given back at once, so a later
        // connection can take it again.
        if (!stack->m_connectionLock.takeFor(timeoutMs)) return false;
        stack->m_connectionLock.release();
        return true;
    }
};

// Records the reader requests that reach the application and answers each
// with [command][status 0][sequence number].
struct RequestRecorder {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<Bytes> requests;
    int connected = 0;
    int disconnected = 0;
    std::string peer;
    int delayMs = 0;
    bool answer = true;
    // A member, not a local, because the caller reads the bytes through *out after onRequest has
    // returned. The next answered request overwrites them.
    unsigned char answerBytes[3] = {0, 0, 0};

    static int32_t onRequest(int32_t, void* ctx, const unsigned char* req, uint32_t len, const unsigned char** out,
                             uint32_t* outLen) {
        auto* self = static_cast<RequestRecorder*>(ctx);
        // Sleeps before taking the mutex, so waitFor() and the connection callbacks are not held
        // up. delayMs is read without the lock, so set it before requests can arrive.
        if (self->delayMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(self->delayMs));
        std::lock_guard<std::mutex> lock(self->mutex);
        self->requests.emplace_back(req, req + len);
        self->changed.notify_all();
        // The request is already recorded here, so tests can count unanswered ones too; out and
        // outLen stay untouched.
        if (!self->answer) return 1;
        self->answerBytes[0] = req[0];
        self->answerBytes[1] = 0x00;
        // Counted after the request was added, so the first answer carries 1; the byte wraps to 0
        // at the 256th request.
        self->answerBytes[2] = static_cast<unsigned char>(self->requests.size());
        *out = self->answerBytes;
        *outLen = 3;
        return 0;
    }
    static void onConnected(int32_t, void* ctx, const char* peer) {
        auto* self = static_cast<RequestRecorder*>(ctx);
        std::lock_guard<std::mutex> lock(self->mutex);
        ++self->connected;
        self->peer = peer;
        self->changed.notify_all();
    }
    static void onDisconnected(int32_t, void* ctx) {
        auto* self = static_cast<RequestRecorder*>(ctx);
        std::lock_guard<std::mutex> lock(self->mutex);
        ++self->disconnected;
        self->changed.notify_all();
    }
    void install(QuirnReader& reader) {
        // The reader keeps this recorder's address as the callback context, so the recorder must
        // not move or be destroyed while callbacks can still come.
        reader.setReaderRequestCallback(this, &RequestRecorder::onRequest);
        reader.setReaderConnectedCallbacks(this, &RequestRecorder::onConnected, &RequestRecorder::onDisconnected);
    }
    template <typename Pred>
    bool waitFor(Pred pred, int timeoutMs = 5000) {
        std::unique_lock<std::mutex> lock(mutex);
        // The predicate runs with the mutex held: it can read the fields directly but must not
        // lock the mutex again. It is checked before waiting, so an event already past counts.
        return changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return pred(); });
    }
};

#endif

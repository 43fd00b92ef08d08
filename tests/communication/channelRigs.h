// One-port and two-port channel rigs over socket pairs.
#ifndef KELM_CHANNEL_RIGS_H
#define KELM_CHANNEL_RIGS_H

#include <gtest/gtest.h>

#include <memory>

#include "quirnReader.h"
#include "socketPairRig.h"

// A connected transport: the host end as a plug-in on a stack, the reader end as a peer.
struct Link {
    // Not owned: the stack holds the plug-in, so this pointer is good only until the stack drops
    // or replaces it.
    SocketPairPlugin* plugin = nullptr;
    std::unique_ptr<ReaderPeer> peer;

    // Gives fds[0] to the plug-in and fds[1] to the peer. A failed socketpair() returns from here
    // alone, leaving both members as they were, and the calling rig carries on.
    void attach(QuirnStack& stack) {
        int fds[2];
        ASSERT_EQ(0, ::socketpair(AF_UNIX, SOCK_STREAM, 0, fds));
        auto p = std::make_unique<SocketPairPlugin>(&stack, fds[0]);
        // Taken before the move below, which leaves p empty.
        plugin = p.get();
        stack.m_plugin = std::move(p);
        stack.m_portHandle = plugin->pliConnect("pair");
        peer = std::make_unique<ReaderPeer>(fds[1]);
    }
};

// The stack gets bare addresses, so reader, tx and rx must live as long as it uses them. Both rigs
// hold them as members beside the stack.
inline void wireStack(QuirnStack& stack, QuirnReader& reader, QuirnTransmit& tx, QuirnReceive& rx,
                      const char* name, unsigned char generation) {
    stack.m_readerHandle = 1;
    stack.m_channelName = name;
    stack.m_generation = generation;
    stack.m_reader = &reader;
    stack.m_transmitter = &tx;
    stack.m_receiver = &rx;
}

// Member order matters: the stack is built before the parts that take its address and destroyed
// after them, and receiver follows trx and callback for the same reason. link comes last, so its
// peer goes first.
struct OnePortRig {
    QuirnReader reader;
    QuirnStack stack;
    QuirnTransmit tx{&stack};
    QuirnReceive rx{&stack};
    QuirnAppTransceive1P trx{&stack};
    QuirnAppCallback1P callback{&stack};
    QuirnReceiver1P receiver{&stack, &trx, &callback};
    Link link;

    OnePortRig() { wireStack(stack, reader, tx, rx, "SingleCh", ZkProt::kGenEnhanced); }
    // Runs before any member is destroyed, so the receiver is stopped while link, trx and stack
    // still exist.
    ~OnePortRig() { receiver.stop(); }

    // What a host connect does: take the lock, create the plug-in, start the threads.
    void connect(bool byReader = false) {
        // The rig never releases this lock itself, so a second connect() fails here unless the
        // code under test has given it back.
        ASSERT_TRUE(stack.m_connectionLock.tryTake());
        link.attach(stack);
        // Timeout and reset come before start(), from which point the receiver may be using trx.
        trx.m_receiveTimeout = 5000;
        trx.reset();
        ASSERT_TRUE(receiver.start(byReader));
    }
    // The reader answers every command with [command][status 0][data...].
    void answerWith(const testframes::Bytes& data) {
        // data is captured by value because the handler is used after this call has returned. For
        // command 0x65 and data {0x10} the payload is 0x65, 0x00, 0x10.
        link.peer->setHandler([data](const testframes::Parsed& req) {
            // An empty list sends nothing back, so frames of the other direction stay unanswered.
            if (req.direction != 0x01) return std::vector<testframes::Bytes>{};
            testframes::Bytes payload = {req.payload[0], 0x00};
            payload.insert(payload.end(), data.begin(), data.end());
            return std::vector<testframes::Bytes>{testframes::enhanced(payload, 0x02)};
        });
    }
    // length goes in as the room and comes back as the answer's size. With room 32760 and a 3-byte
    // answer, the vector ends up with 3 bytes; any non-zero result leaves it empty.
    int32_t transceive(const testframes::Bytes& request, testframes::Bytes& answer, uint32_t room = 32760) {
        answer.assign(room, 0);
        uint32_t length = room;
        const int32_t r = trx.transceive(request.data(), static_cast<uint32_t>(request.size()), answer.data(), &length);
        answer.resize(r == 0 ? length : 0);
        return r;
    }
};

// Two stacks with a link each share one reader: commands go out on app, while rdr takes the
// connection accepted for the reader.
struct TwoPortRig {
    QuirnReader reader;
    QuirnStack app;
    QuirnTransmit appTx{&app};
    QuirnReceive appRx{&app};
    QuirnAppChannel2P appChannel{&app};
    QuirnStack rdr;
    QuirnTransmit rdrTx{&rdr};
    QuirnReceive rdrRx{&rdr};
    QuirnRdrChannel2P rdrChannel{&rdr};
    Link appLink;
    Link rdrLink;

    TwoPortRig() {
        wireStack(app, reader, appTx, appRx, "AppCh", ZkProt::kGenAdvanced);
        wireStack(rdr, reader, rdrTx, rdrRx, "RdrCh", ZkProt::kGenAdvanced);
    }
    // appChannel needs no stop, as the rig never starts it.
    ~TwoPortRig() { rdrChannel.stop(); }

    void connectApp() {
        ASSERT_TRUE(app.m_connectionLock.tryTake());
        appLink.attach(app);
        // A terminate() stays in force until reset(), so one left from an earlier connection would
        // end the next receive.
        appRx.reset();
        appRx.m_receiveTimeout = 5000;
    }
    // What a listener hand-over does on the reader channel.
    void acceptReader() {
        ASSERT_TRUE(rdr.m_connectionLock.takeFor(100));
        // Peer text and plug-in type are stored before start(), so the channel can read them from
        // its first moment on.
        rdr.m_acceptedPeer = "TCP:PeerAddress=127.0.0.1:PeerPort=4000";
        rdr.m_acceptedPluginType = 3;
        rdrLink.attach(rdr);
        ASSERT_TRUE(rdrChannel.start());
    }
    void answerWith(const testframes::Bytes& data) {
        // Unlike the handler in OnePortRig, this one answers whatever arrives without looking at
        // the direction.
        appLink.peer->setHandler([data](const testframes::Parsed& req) {
            testframes::Bytes payload = {req.payload[0], 0x00};
            payload.insert(payload.end(), data.begin(), data.end());
            return std::vector<testframes::Bytes>{testframes::advanced(payload)};
        });
    }
    int32_t transceive(const testframes::Bytes& request, testframes::Bytes& answer, uint32_t room = 32760) {
        answer.assign(room, 0);
        uint32_t length = room;
        // data() of an empty vector need not be null, so null is passed explicitly.
        const int32_t r = appChannel.transceive(request.empty() ? nullptr : request.data(),
                                                static_cast<uint32_t>(request.size()), answer.data(), &length);
        answer.resize(r == 0 ? length : 0);
        return r;
    }
};

// Records the reader requests that reach the application and answers each
// with [command][status 0][sequence number].
struct RequestRecorder {
    // Guards the request list, the counters and peer, which callbacks write while a test waits.
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<testframes::Bytes> requests;
    int connected = 0;
    int disconnected = 0;
    std::string peer;
    // Read before the lock is taken, so set it before requests arrive.
    int delayMs = 0;
    // When false, a request is still recorded but the callback returns 1, which readerRequest()
    // takes as no answer.
    bool answer = true;
    // A member, because onRequest hands out its address and the bytes must outlast the callback.
    // The next answered request overwrites them.
    unsigned char answerBytes[3] = {0, 0, 0};

    static int32_t onRequest(int32_t, void* ctx, const unsigned char* req, uint32_t len, const unsigned char** out,
                             uint32_t* outLen) {
        auto* self = static_cast<RequestRecorder*>(ctx);
        // Sleeping before locking keeps waitFor() and the other callbacks free to run meanwhile.
        if (self->delayMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(self->delayMs));
        std::lock_guard<std::mutex> lock(self->mutex);
        self->requests.emplace_back(req, req + len);
        self->changed.notify_all();
        if (!self->answer) return 1;
        self->answerBytes[0] = req[0];
        self->answerBytes[1] = 0x00;
        // The count includes this request and is cut to one byte: the third answer carries 3, the
        // 256th carries 0.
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
    // The reader is given this object's address, so the recorder must outlive the callbacks.
    void install(QuirnReader& reader) {
        reader.setReaderRequestCallback(this, &RequestRecorder::onRequest);
        reader.setReaderConnectedCallbacks(this, &RequestRecorder::onConnected, &RequestRecorder::onDisconnected);
    }
    // pred runs with the mutex held, so it may read the fields directly but must not lock the
    // mutex again. The result is false if pred still fails at the timeout.
    template <typename Pred>
    bool waitFor(Pred pred, int timeoutMs = 5000) {
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return pred(); });
    }
};

#endif

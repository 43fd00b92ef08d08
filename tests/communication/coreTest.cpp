/*
 * Tests the parts below a reader channel one at a time: the receive loop, the queue that cuts a
 * byte stream into frames, the transport table, error texts, the connection lock and answers to
 * reader requests. For the receive loop, a ScriptedPlugin sits on a stack and each poll uses up
 * one scripted step, so the test decides when data, errors or silence arrive. Queue tests write
 * raw bytes through next() and addSize() and take frames out with popProtocol(). The transport
 * table is shared by the whole process, so a test that adds a row has to remove it again.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <thread>

#include "quirnCore.h"
#include "devices/quirnDeviceTransports.h"
#include "joiningThread.h"
#include "quirnReader.h"
#include "quirnTransports.h"
#include "testFrames.h"

using testframes::Bytes;

namespace {

// A plug-in whose receive answers from a script: a frame, an error code, or
// "no data" after a given wait.
class ScriptedPlugin : public QuirnPlugin {
public:
    // One answer of pliReceive. The wait applies to all three kinds of result, so a frame or an
    // error can be delayed as well.
    struct Step {
        int32_t result;  // QUIRN_NO_DATA, a negative code, or 0 for "deliver frame"
        Bytes frame;
        int waitMs;
    };
    explicit ScriptedPlugin(QuirnStack* stack) : QuirnPlugin(stack) {}
    int32_t pliConnect(const char*) override { return 0; }
    int32_t pliDisconnect(int32_t) override { return 0; }
    int32_t pliTransmit(int32_t, const unsigned char* bytes, uint32_t length) override {
        sent.emplace_back(bytes, bytes + length);
        return static_cast<int32_t>(length);
    }
    // Uses up one step per call. Once the script is empty it behaves like an idle line and reports
    // no data after idleWaitMs.
    int32_t pliReceive(int32_t, unsigned char* buffer, uint32_t) override {
        ++calls;
        // Copied, because pop_front() on the next line destroys the original.
        Step step = script.empty() ? Step{QUIRN_NO_DATA, {}, idleWaitMs} : script.front();
        if (!script.empty()) script.pop_front();
        if (step.waitMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(step.waitMs));
        // In the script 0 means "deliver", but the caller gets the number of bytes, so a 9-byte
        // frame returns 9.
        if (step.result == 0) {
            std::copy(step.frame.begin(), step.frame.end(), buffer);
            return static_cast<int32_t>(step.frame.size());
        }
        return step.result;
    }
    const char* pliErrorText(int32_t code) override {
        // Kept in a member so that the returned pointer stays valid after the call, until the next
        // one.
        text = "scripted " + std::to_string(code);
        return text.c_str();
    }
    std::deque<Step> script;
    std::vector<Bytes> sent;
    // Paces the polls once the script is empty; 0 makes a plug-in that returns at once.
    int idleWaitMs = 30;
    std::atomic<int> calls{0};
    std::string text;
};

// A stack with just the parts a receive needs. The plug-in belongs to the stack, and the bare
// pointer lets tests reach the script.
struct ReceiveRig {
    QuirnStack stack;
    QuirnTransmit tx{&stack};
    QuirnReceive rx{&stack};
    ScriptedPlugin* plugin;
    ZkProt frame;
    ReceiveRig() {
        stack.m_transmitter = &tx;
        stack.m_receiver = &rx;
        auto p = std::make_unique<ScriptedPlugin>(&stack);
        plugin = p.get();
        stack.m_plugin = std::move(p);
        // A fresh stack holds -1. This is the handle pliConnect would return, set without calling
        // it.
        stack.m_portHandle = 0;
    }
};

Bytes bytesOf(const ZkProt& f) { return Bytes(f.m_protocol, f.m_protocol + f.m_length); }

}  // namespace

TEST(Receive, NoDataThenAFrame) {
    ReceiveRig rig;
    const Bytes good = testframes::enhanced({0x65}, 1);
    // Three empty polls come first: QUIRN_NO_DATA must keep the loop going and not end the
    // receive.
    for (int i = 0; i < 3; ++i) rig.plugin->script.push_back({QUIRN_NO_DATA, {}, 1});
    rig.plugin->script.push_back({0, good, 0});
    EXPECT_EQ(0, rig.rx.receiveProtocol(&rig.frame));
    EXPECT_EQ(good, bytesOf(rig.frame));

    Bytes bad = good;
    // The payload of an enhanced frame starts at byte 6, so with one payload byte this flips a bit
    // in the first of the two check bytes. The length stays right and the frame arrives complete,
    // but it is refused.
    bad[7] ^= 1;
    rig.plugin->script.push_back({0, bad, 0});
    EXPECT_EQ(QUIRN_ERR_INVALID_FRAME, rig.rx.receiveProtocol(&rig.frame));
    // A refused frame is still handed over with its bytes, so the caller can look at what arrived.
    EXPECT_EQ(bad, bytesOf(rig.frame));

    rig.plugin->script.push_back({-1521, {}, 0});
    // The plug-in's own code passes through unchanged, and the length drops to 0 so that the
    // previous frame is not taken for a new one.
    EXPECT_EQ(-1521, rig.rx.receiveProtocol(&rig.frame));
    EXPECT_EQ(0u, rig.frame.m_length);
}

TEST(Receive, TimeoutAndTerminate) {
    ReceiveRig rig;
    // The idle plug-in holds each poll for 30 ms, so the end may come somewhat after 100 ms. The
    // upper bound below is wide for that reason and for slow machines.
    rig.rx.m_receiveTimeout = 100;
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(QUIRN_ERR_RECEIVE_TIMEOUT, rig.rx.receiveProtocol(&rig.frame));
    const auto took = std::chrono::steady_clock::now() - t0;
    EXPECT_GE(took, std::chrono::milliseconds(100));
    EXPECT_LT(took, std::chrono::milliseconds(1000));

    // A terminate given before the receive starts is not lost; reset clears it.
    rig.rx.m_receiveTimeout = -1;
    rig.rx.terminate();
    EXPECT_EQ(QUIRN_ERR_TERMINATED, rig.rx.receiveProtocol(&rig.frame));
    rig.rx.reset();
    rig.plugin->script.push_back({0, testframes::advanced({0x65}), 0});
    EXPECT_EQ(0, rig.rx.receiveProtocol(&rig.frame));

    // Terminate from another thread ends a receive without limit.
    testsupport::JoiningThread other([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(80));
        rig.rx.terminate();
    });
    EXPECT_EQ(QUIRN_ERR_TERMINATED, rig.rx.receiveProtocol(&rig.frame));
    other.join();

    // A frame that is already there is delivered even though terminate is set.
    rig.plugin->script.push_back({0, testframes::advanced({0x66}), 0});
    // There is no reset() after the terminated receive, so the flag from the other thread is still
    // set here.
    EXPECT_EQ(0, rig.rx.receiveProtocol(&rig.frame));
}

TEST(Receive, APluginThatDoesNotWaitCannotMakeTheLoopSpin) {
    ReceiveRig rig;
    // Every poll now returns at once. Fewer than 100 calls in 200 ms then means that the loop
    // itself waits more than 2 ms per round on average.
    rig.plugin->idleWaitMs = 0;
    rig.rx.m_receiveTimeout = 200;
    EXPECT_EQ(QUIRN_ERR_RECEIVE_TIMEOUT, rig.rx.receiveProtocol(&rig.frame));
    // Without a pause of its own the loop would call the plug-in millions of times.
    EXPECT_LT(rig.plugin->calls.load(), 100);
}

TEST(Receive, WithoutPlugin) {
    QuirnStack stack;
    QuirnTransmit tx{&stack};
    QuirnReceive rx{&stack};
    stack.m_transmitter = &tx;
    ZkProt frame;
    // A filled frame, so that the transmit below fails for want of a plug-in and not because there
    // is nothing to send.
    frame.setPayload(reinterpret_cast<const unsigned char*>("e"), 1, 2, 0, 0xFF);
    EXPECT_EQ(QUIRN_ERR_NOT_CONNECTED, rx.receiveProtocol(&frame));
    EXPECT_EQ(QUIRN_ERR_NOT_CONNECTED, tx.transmitProtocol(&frame));
}

TEST(ProtQueue, ReassemblesFramesFromPieces) {
    QuirnProtQueue q;
    unsigned char out[32768];
    // Bytes 1 and 2 hold the frame length, high byte first: 0x00 0x09 announces 9 bytes. With 4 of
    // them present, popProtocol() returns 0 and keeps what it has.
    const Bytes part1 = {0x03, 0x00, 0x09, 0x00};
    // next() hands out room for up to the given number of bytes, and addSize() tells how many were
    // really written: 4 of 10 here.
    std::copy(part1.begin(), part1.end(), q.next(10));
    q.addSize(4);
    EXPECT_EQ(0u, q.popProtocol(out, sizeof(out)));
    const Bytes part2 = {0x01, 0xFF, 0x65, 0x32, 0x1B};
    std::copy(part2.begin(), part2.end(), q.next(5));
    q.addSize(5);
    ASSERT_EQ(9u, q.popProtocol(out, sizeof(out)));
    EXPECT_EQ(Bytes({0x03, 0x00, 0x09, 0x00, 0x01, 0xFF, 0x65, 0x32, 0x1B}), Bytes(out, out + 9));
    EXPECT_EQ(0u, q.filled());

    // Two frames in one piece: both come out, in order.
    const Bytes a = testframes::advanced({0x01}), b = testframes::advanced({0x02, 0x03});
    Bytes both = a;
    both.insert(both.end(), b.begin(), b.end());
    std::copy(both.begin(), both.end(), q.next(static_cast<uint32_t>(both.size())));
    q.addSize(static_cast<uint32_t>(both.size()));
    // Each call takes out one frame and leaves the rest queued, so a reader of the queue has to
    // call until it gets 0.
    ASSERT_EQ(a.size(), q.popProtocol(out, sizeof(out)));
    ASSERT_EQ(b.size(), q.popProtocol(out, sizeof(out)));
    EXPECT_EQ(b, Bytes(out, out + b.size()));

    // addSize never exceeds what was handed out.
    q.clear();
    q.next(3);
    // Only 3 bytes were handed out, so 100 is cut to 3. Otherwise the queue would count bytes that
    // nobody wrote.
    q.addSize(100);
    EXPECT_EQ(3u, q.filled());
}

TEST(ProtQueue, CorruptLengthFieldsResynchronise) {
    QuirnProtQueue q;
    unsigned char out[32768];
    const Bytes good = testframes::advanced({0x65, 0x00});
    // Garbage whose length fields are 0 and below the smallest frame, and
    // bytes that start no frame at all.
    Bytes stream = {0x02, 0x00, 0x00, 0x03, 0x00, 0x04, 0x00, 0x01, 0x04};
    stream.insert(stream.end(), good.begin(), good.end());
    std::copy(stream.begin(), stream.end(), q.next(static_cast<uint32_t>(stream.size())));
    q.addSize(static_cast<uint32_t>(stream.size()));
    // A single call has to get past the nine garbage bytes and deliver the good frame behind them.
    ASSERT_EQ(good.size(), q.popProtocol(out, sizeof(out)));
    EXPECT_EQ(good, Bytes(out, out + good.size()));
    EXPECT_EQ(0u, q.filled());

    // Endless garbage never makes the queue grow beyond one header's worth.
    for (int i = 0; i < 1000; ++i) {
        unsigned char* p = q.next(64);
        for (int j = 0; j < 64; ++j) p[j] = static_cast<unsigned char>(j % 2 ? 0x04 : 0x01);
        q.addSize(64);
        EXPECT_EQ(0u, q.popProtocol(out, sizeof(out)));
    }
    // 64,000 bytes have gone through by now. Up to two may stay, since a start byte and half a
    // length field could still become a frame.
    EXPECT_LT(q.filled(), 3u);
}

TEST(Core, PluginTypeFromConnector) {
    // The name ends at ':' or '=' or at the end of the text, and case and blanks do not count. It
    // has to match as a whole, so "tcpx" gives 0, and so does ":tcp", whose name is empty.
    const struct {
        const char* text;
        int32_t type;
    } cases[] = {
        {"COM:Device=/dev/ttyS0", 1}, {"com", 1},   {"usb:x=1", 2},   {"TCP:IpAddress=10.0.0.1:Port=10001", 3},
        {"tcp", 3},                  {"Tcp=", 3},  {"bthle:x", 4},   {"BTHSPP", 4},
        {"cust:libname=x", 10},      {"gadget", 20}, {"tcpx", 0},    {"tcp1", 0},
        {"", 0},                     {"udp", 0},   {":tcp", 0},      {" t c p :x", 3},
    };
    QuirnDeviceTransports::registerAll();
    for (const auto& c : cases) EXPECT_EQ(c.type, Quirn::pluginTypeFromConnector(c.text)) << c.text;
    // Null is treated like an unknown name, without a crash.
    EXPECT_EQ(0, Quirn::pluginTypeFromConnector(nullptr));
}

TEST(Core, TransportTableRowsCanBeAddedReplacedAndRemoved) {
    QuirnTransport row;
    EXPECT_FALSE(QuirnTransports::find("loop", row));
    QuirnTransports::add({"LOOP", 77, nullptr, nullptr});
    ASSERT_TRUE(QuirnTransports::find("loop", row));
    EXPECT_EQ(77, row.type);
    EXPECT_EQ(77, Quirn::pluginTypeFromConnector("Loop:Device=1"));
    // The same name in another case replaces the row instead of adding a second one, so the type
    // changes from 77 to 78.
    QuirnTransports::add({"loop", 78, nullptr, nullptr});
    EXPECT_EQ(78, Quirn::pluginTypeFromConnector("loop"));
    // A reader cannot connect or listen through a row without factories.
    QuirnReader reader;
    EXPECT_EQ(QUIRN_ERR_INVALID_PLUGIN_TYPE, reader.connectByHost("loop"));
    EXPECT_EQ(QUIRN_ERR_INVALID_LISTENER_TYPE, reader.startListener("loop"));
    // Removing ignores case too. It also keeps the row from leaking into later tests of the same
    // process.
    QuirnTransports::remove("Loop");
    EXPECT_FALSE(QuirnTransports::find("loop", row));
    // An unknown name gives the same code as the row without factories above.
    EXPECT_EQ(QUIRN_ERR_INVALID_PLUGIN_TYPE, reader.connectByHost("loop"));
}

TEST(Core, ErrorTextsOfEveryCode) {
    // Codes without a text of their own, 0 and -1 among them, still give a full message with "---"
    // in place of the text.
    const struct {
        int32_t code;
        const char* text;
    } cases[] = {
        {-5001, "Cannot create a reader module"}, {-5002, "Invalid reader handle"},
        {-5003, "Connection parameter error"},    {-5004, "Reader module connect failed"},
        {-5005, "Detection parameter error"},     {-5006, "Detection failed"},
        {-5007, "Reader module disconnect failed"}, {-5008, "Listener already running"},
        {-5009, "Listener parameter error"},      {-5010, "Invalid null pointer parameter"},
        {-5011, "Communication is terminated"},   {-5012, "Disconnected by peer"},
        {-5013, "---"}, {-5014, "---"},           {-5015, "Receive timeout"},
        {-5016, "---"},                           {-5017, "Payload too large"},
        {-5018, "Not connected"},                 {-5019, "---"},
        {-5020, "Invalid plugin type"},           {-5021, "Cannot load plugin"},
        {-5022, "Plugin version mismatch"},       {-5023, "---"},
        {-5024, "Plugin function is not implemented"}, {-5025, "---"}, {-5029, "---"},
        {-5030, "Invalid listener type"},         {-5031, "---"},
        {-5032, "The operation is already started"}, {-5033, "The operation is not yet started"},
        {-5040, "---"}, {0, "---"}, {-1, "---"}, {-5999, "---"},
    };
    for (const auto& c : cases)
        EXPECT_EQ("QUIRN error " + std::to_string(c.code) + ": " + c.text, Quirn::errorText(c.code));
    EXPECT_EQ("01.00.02", Quirn::versionText());
    // Only ASCII letters change; the byte 0x80 and the hyphen pass through. The letter after \x80
    // must not be a hex digit, or the compiler would read it as part of the escape.
    EXPECT_EQ("abc\x80z-", Quirn::toLowerString("AbC\x80Z-"));
    EXPECT_EQ("ABC\x80Z-", Quirn::toUpperString("abc\x80z-"));
    EXPECT_EQ("", Quirn::toLowerString(""));
    long seconds = 0;
    const int64_t usec = Quirn::currentTime_usec(&seconds);
    // Both values must come from one clock reading; two readings could fall on either side of a
    // full second.
    EXPECT_EQ(seconds, usec / 1000000);
}

TEST(Core, StackErrorTextRouting) {
    QuirnStack stack;
    EXPECT_EQ(-1, stack.m_readerHandle.load());
    EXPECT_EQ(-1, stack.m_portHandle.load());
    EXPECT_EQ(2, stack.m_generation);
    EXPECT_EQ(0xFF, stack.m_busAddress);
    EXPECT_FALSE(stack.m_connectionLock.isHeld());

    EXPECT_EQ("Ok, no error", stack.errorText(0));
    // Without a plug-in, even a code from the QUIRN range is reported as a bare plug-in error
    // number.
    EXPECT_EQ("Plugin error -5022", stack.errorText(-5022));
    stack.removePlugin();  // nothing to remove
    EXPECT_EQ("Plugin error -1510", stack.errorText(-1510));

    auto plugin = std::make_unique<ScriptedPlugin>(&stack);
    // Set by hand as if an operation had failed. removePlugin() further down keeps the text of
    // just this code.
    plugin->m_lastError = -1510;
    stack.m_plugin = std::move(plugin);
    stack.m_portHandle = 5;
    EXPECT_EQ("Ok, no error", stack.errorText(0));
    // With a plug-in present the code decides: -5015 gets the QUIRN text, while -1510 and also
    // -5022 are put to the plug-in.
    EXPECT_EQ("QUIRN error -5015: Receive timeout", stack.errorText(-5015));
    EXPECT_EQ("scripted -1510", stack.errorText(-1510));
    EXPECT_EQ("scripted -5022", stack.errorText(-5022));

    stack.removePlugin();
    EXPECT_EQ(nullptr, stack.m_plugin.get());
    EXPECT_EQ(5, stack.m_portHandle.load());  // left to the caller
    // The plug-in is gone, but its last error and text were saved on removal. A different code,
    // -1511, falls back to the bare number, and so does -1510 after clearPluginError().
    EXPECT_EQ("scripted -1510", stack.errorText(-1510));
    EXPECT_EQ("Plugin error -1511", stack.errorText(-1511));
    stack.clearPluginError();
    EXPECT_EQ("Plugin error -1510", stack.errorText(-1510));

    // A plug-in that never failed leaves 0 and an empty text behind.
    class Quiet : public QuirnPlugin {
    public:
        using QuirnPlugin::QuirnPlugin;
        int32_t pliConnect(const char*) override { return 0; }
        int32_t pliDisconnect(int32_t) override { return 0; }
        int32_t pliTransmit(int32_t, const unsigned char*, uint32_t) override { return 0; }
        int32_t pliReceive(int32_t, unsigned char*, uint32_t) override { return QUIRN_NO_DATA; }
    };
    stack.m_plugin = std::make_unique<Quiet>(&stack);
    EXPECT_EQ("", stack.errorText(-1));
    stack.removePlugin();
    EXPECT_EQ("Plugin error -1", stack.errorText(-1));
}

// The lock is taken on one thread and released on another, which a std::mutex does not allow; it
// marks a connection rather than a section of code.
TEST(Core, ConnectionLockReleasedByAnotherThread) {
    QuirnConnectionLock lock;
    ASSERT_TRUE(lock.tryTake());
    EXPECT_FALSE(lock.tryTake());
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_FALSE(lock.takeFor(100));
    // 95 instead of 100 leaves a little slack for timer rounding.
    EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(95));
    testsupport::JoiningThread other([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        lock.release();
    });
    // Has to wake up when the other thread releases after about 30 ms. The 2000 ms are just the
    // limit for a failing run.
    EXPECT_TRUE(lock.takeFor(2000));
    other.join();
    lock.release();
    EXPECT_FALSE(lock.isHeld());
}

TEST(ReaderRequest, AnswerFramesAndLimits) {
    QuirnReader reader;
    QuirnStack stack;
    stack.m_readerHandle = 4;
    stack.m_busAddress = 0x12;
    // Static, so the callback can use it without a capture. Its size is one byte over the largest
    // advanced answer, so the too-long case still points at real memory.
    static unsigned char answerBytes[32763];
    struct Ctx {
        uint32_t length = 5;
        int32_t result = 0;
        bool nullAnswer = false;
        std::vector<uint32_t> roomsSeen;
        int32_t handle = 0;
    } ctx;
    // Has no captures and so converts to a plain function pointer; its state travels through the
    // context pointer.
    auto cb = [](int32_t handle, void* c, const unsigned char*, uint32_t, const unsigned char** out,
                 uint32_t* len) -> int32_t {
        auto* x = static_cast<Ctx*>(c);
        x->handle = handle;
        // On entry *len tells the callback how much room there is, checked at the end of the test.
        x->roomsSeen.push_back(*len);
        for (uint32_t i = 0; i < x->length && i < sizeof(answerBytes); ++i) answerBytes[i] = static_cast<unsigned char>(i + 1);
        *out = x->nullAnswer ? nullptr : answerBytes;
        *len = x->length;
        return x->result;
    };
    ZkProt request, answer;
    const Bytes enh = testframes::enhanced({0x22, 0x00}, 1);
    std::copy(enh.begin(), enh.end(), request.m_protocol);
    request.m_length = static_cast<uint32_t>(enh.size());

    EXPECT_EQ(-1, reader.readerRequest(&stack, &request, &answer));  // no callback
    reader.setReaderRequestCallback(&ctx, cb);
    ASSERT_EQ(0, reader.readerRequest(&stack, &request, &answer));
    EXPECT_EQ(4, ctx.handle);
    // Length 0x000D is 13: six header bytes, five of payload and two check bytes. 0x12 is the bus
    // address set on the stack. The comparison stops before the check bytes, which
    // isValidProtocol() covers below.
    EXPECT_EQ(Bytes({0x03, 0x00, 0x0D, 0x00, 0x02, 0x12, 1, 2, 3, 4, 5}), Bytes(answer.m_protocol, answer.m_protocol + 11));
    EXPECT_EQ(13u, answer.m_length);
    EXPECT_TRUE(answer.isValidProtocol());

    // Standard and advanced requests are answered in advanced frames.
    for (const Bytes& req : {testframes::standard({0x22, 0x00}), testframes::advanced({0x22, 0x00})}) {
        std::copy(req.begin(), req.end(), request.m_protocol);
        request.m_length = static_cast<uint32_t>(req.size());
        ASSERT_EQ(0, reader.readerRequest(&stack, &request, &answer));
        EXPECT_EQ(2, answer.generation());
    }
    // Length limits by generation: advanced takes 32762, enhanced 32760.
    const struct {
        Bytes req;
        uint32_t length;
        int32_t result;
    } limits[] = {
        {testframes::advanced({0x22}), 32761, 0}, {testframes::advanced({0x22}), 32762, 0},
        {testframes::advanced({0x22}), 32763, -1}, {testframes::enhanced({0x22}, 1), 32760, 0},
        {testframes::enhanced({0x22}, 1), 32761, -1},
    };
    for (const auto& l : limits) {
        std::copy(l.req.begin(), l.req.end(), request.m_protocol);
        request.m_length = static_cast<uint32_t>(l.req.size());
        ctx.length = l.length;
        EXPECT_EQ(l.result, reader.readerRequest(&stack, &request, &answer)) << l.length;
    }
    // No answer: a non-zero result, a null pointer, a zero length.
    ctx.length = 3;
    // Positive and negative results both count as "no answer", although the answer pointer and
    // length are valid here.
    ctx.result = 1;
    EXPECT_EQ(-1, reader.readerRequest(&stack, &request, &answer));
    ctx.result = -1;
    EXPECT_EQ(-1, reader.readerRequest(&stack, &request, &answer));
    ctx.result = 0;
    ctx.nullAnswer = true;
    EXPECT_EQ(-1, reader.readerRequest(&stack, &request, &answer));
    ctx.nullAnswer = false;
    ctx.length = 0;
    EXPECT_EQ(-1, reader.readerRequest(&stack, &request, &answer));
    // The room offered is 32760 for every request, advanced ones included, even though an advanced
    // answer of up to 32762 bytes is accepted.
    for (uint32_t room : ctx.roomsSeen) EXPECT_EQ(32760u, room);
}

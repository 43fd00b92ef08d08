// The update engine's command layer over a reader module connected to the
// simulated reader over TCP: the requests on the wire, the checks of the
// answers, the log lines, the retries and the 0x9F wrapping for peripherals.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "KelmAppLogParam.h"
#include "PaylFwUpdate.h"
#include "ReaderModule.h"
#include "simReader.h"
#include "testFrames.h"

namespace {

using Bytes = std::vector<unsigned char>;
using KELM::Payload::PlActivateParam;
using KELM::Payload::PlFwUpd;

// Negative results come from the library and positive ones are the reader's status byte. In these
// tests -408 is an argument out of range, -407 an answer that cannot be parsed, and -405 an answer
// too short to hold command and status.
constexpr int kParameterError = -408;
constexpr int kParserError = -407;
constexpr int kLengthError = -405;

// Fixture for the command tests. A test prepares the simulator through updateState or answer(),
// calls a command on pl, which goes through module over TCP to sim, and then checks the result,
// sent() for the requests and lines() for the log. sent() grows over the whole test, while lines()
// empties the queue at each call.
class FwCommands : public ::testing::Test {
protected:
    void SetUp() override {
        sim.addCommands(sim::addFirmwareCommands);
        KELM::Connector c = KELM::Connector::createTcpConnector("127.0.0.1", sim.listenTcp());
        // ArgumentsOutOfRangeSendNothing expects an empty command list and the wrapping tests read
        // sent().at(0), so connecting must leave no command of its own in that list.
        c.readerInfoMode = 0;
        c.postConnectDelay = 0;
        c.receiveTimeout = 3000;
        ASSERT_EQ(0, module.connect(c));
        // The queue logger keeps the lines in memory, where lines() pops them. It starts after the
        // connect, so the tests begin with no lines from connecting.
        ASSERT_EQ(0, module.log.startLogging(KELM::AppLoggingParam::createQueueLogger()));
        pl = std::make_unique<PlFwUpd>(&module);
        pl->setLogging(true);
    }
    void TearDown() override {
        // pl was built with a pointer to module, so it goes before the module disconnects, and the
        // simulator stops last, when no client is left on it.
        pl.reset();
        module.disconnect();
        sim.stop();
    }

    // The reader answers command with exactly these bytes (nothing for none).
    void answer(unsigned char command, const Bytes& payload) {
        // The payload is captured by value because the handler outlives this call. It stays in
        // force for later requests with this command byte until another answer() replaces it or
        // onCommand(command, nullptr) gives the command back to the simulator's own handling.
        sim.onCommand(command, [payload](const sim::Request&) -> std::optional<sim::Bytes> { return payload; });
    }
    // The commands the reader received; the probe [52 00] that the line
    // sends after an exchange without its answer is left out.
    std::vector<Bytes> sent() const {
        // The list covers the whole test, so callers compare with an earlier size or index into
        // it. Repeated requests appear once per attempt, which is how the retry tests count them.
        std::vector<Bytes> out;
        for (const sim::Request& r : sim.commands())
            if (r.payload != Bytes({0x52, 0x00})) out.push_back(r.payload);
        return out;
    }
    // The lines the command layer wrote since the last call (the reader
    // module's frame lines left out).
    std::vector<std::string> lines() {
        std::vector<std::string> out;
        // Popping removes the lines, so a bare lines() call whose result is dropped serves to
        // clear the queue before the next check.
        while (std::unique_ptr<const std::string> line = module.log.popItem())
            if (line->find("  >>  ") == std::string::npos && line->find("  <<  ") == std::string::npos)
                out.push_back(*line);
        return out;
    }
    // The one line written, ending with text.
    void expectLine(const std::string& text) {
        const std::vector<std::string> got = lines();
        ASSERT_EQ(1u, got.size()) << (got.empty() ? "no line" : got.back());
        EXPECT_GE(got[0].size(), text.size());
        // EXPECT_GE does not stop the function, so std::min keeps the start index from wrapping
        // below zero, where substr would throw. For a line shorter than text the whole line is
        // compared and the test fails with a readable message. What stands before text in the line
        // is not checked.
        EXPECT_EQ(text, got[0].substr(got[0].size() - std::min(text.size(), got[0].size()))) << got[0];
    }
    // Returns a copy, so the value shows the destination as it was at the call; commands sent
    // later need a new call.
    sim::FirmwareDestination destination(uint8_t d) { return sim.state().firmware.reader.destinations[d]; }

    // The order of these three members matters: they are destroyed in reverse, so pl goes before
    // the module it points to, and the module before the simulator it is connected to.
    sim::SimReader sim{sim::Mode::OnePort};
    KELM::ReaderModule module{KELM::BiDirectional};
    std::unique_ptr<PlFwUpd> pl;
};

// A field of -1 is left out of the request, while 0 is a real value that is sent: params(0, -1,
// 0xFF) gives the value bytes 00 00 and the assembly byte FF.
PlActivateParam params(int value, int revision, int assembly) {
    PlActivateParam p;
    p.requestValue = value;
    p.readerRevision = revision;
    p.readerAssembly = assembly;
    return p;
}

// Every command against a reader that takes it: the request bytes and a
// clean result.
TEST_F(FwCommands, RequestsOnTheWire) {
    const Bytes data{0xA1, 0xA2, 0xA3};
    struct Case {
        const char* what;
        std::function<int(PlFwUpd&)> op;
        Bytes request;
    };
    // Byte 3 of the request says what follows: 0x02 for the value, 0x01 for revision or assembly,
    // 0x03 for both kinds. Two value bytes come next, zero if there is no value, then a mask (1
    // revision, 2 assembly) and the bytes it names. So value 0x0102, revision 0, assembly 2 gives
    // 03, 01 02, 03, 00 02.
    const auto act = [](int v, int r, int a) {
        // The inputs are captured by value because the returned lambda runs long after act has
        // returned. param is a local variable since the command writes the reader's packet size
        // and timeout back into it.
        return [=](PlFwUpd& p) {
            PlActivateParam param = params(v, r, a);
            return p.activate_0F(0x03, param);
        };
    };
    // The ndc form differs in one point: with a revision or assembly but no value, the two zero
    // bytes are dropped. Revision 5 alone is 01, 01 05 here, against 01, 00 00, 01 05 in the plain
    // form. With no inputs at all both send 00 00 00.
    const auto ndc = [](int v, int r, int a) {
        return [=](PlFwUpd& p) {
            PlActivateParam param = params(v, r, a);
            return p.activate_0F_ndc(0x04, param);
        };
    };
    // The rows run in order against one simulated reader, so its state carries over from row to
    // row. In the packet rows byte 3 is 0x80 while more packets follow and 0x00 on the last one,
    // and the packet number follows with its high byte first.
    const Case cases[] = {
        {"flash loader", [](PlFwUpd& p) { return p.startFlashLoader_55(); }, {0x55}},
        {"activate, nothing", act(-1, -1, -1), {0x0F, 0x03, 0x01, 0x00, 0x00, 0x00}},
        {"activate, value", act(0x1234, -1, -1), {0x0F, 0x03, 0x01, 0x02, 0x12, 0x34}},
        {"activate, revision", act(-1, 0x05, -1), {0x0F, 0x03, 0x01, 0x01, 0x00, 0x00, 0x01, 0x05}},
        {"activate, assembly", act(-1, -1, 0x07), {0x0F, 0x03, 0x01, 0x01, 0x00, 0x00, 0x02, 0x07}},
        {"activate, both", act(-1, 0x05, 0x02), {0x0F, 0x03, 0x01, 0x01, 0x00, 0x00, 0x03, 0x05, 0x02}},
        {"activate, value revision", act(0xFFFF, 0x05, -1), {0x0F, 0x03, 0x01, 0x03, 0xFF, 0xFF, 0x01, 0x05}},
        {"activate, value assembly", act(0, -1, 0xFF), {0x0F, 0x03, 0x01, 0x03, 0x00, 0x00, 0x02, 0xFF}},
        {"activate, all", act(0x0102, 0, 0x02), {0x0F, 0x03, 0x01, 0x03, 0x01, 0x02, 0x03, 0x00, 0x02}},
        {"ndc, nothing", ndc(-1, -1, -1), {0x0F, 0x04, 0x01, 0x00, 0x00, 0x00}},
        {"ndc, value", ndc(0x1234, -1, -1), {0x0F, 0x04, 0x01, 0x02, 0x12, 0x34}},
        {"ndc, revision", ndc(-1, 0x05, -1), {0x0F, 0x04, 0x01, 0x01, 0x01, 0x05}},
        {"ndc, assembly", ndc(-1, -1, 0x07), {0x0F, 0x04, 0x01, 0x01, 0x02, 0x07}},
        {"ndc, both", ndc(-1, 0x05, 0x02), {0x0F, 0x04, 0x01, 0x01, 0x03, 0x05, 0x02}},
        {"ndc, value revision", ndc(0x1234, 0x05, -1), {0x0F, 0x04, 0x01, 0x03, 0x12, 0x34, 0x01, 0x05}},
        {"ndc, value assembly", ndc(0x1234, -1, 0x07), {0x0F, 0x04, 0x01, 0x03, 0x12, 0x34, 0x02, 0x07}},
        {"ndc, all", ndc(0x1234, 0x05, 0x02), {0x0F, 0x04, 0x01, 0x03, 0x12, 0x34, 0x03, 0x05, 0x02}},
        {"activate short ignores the inputs",
         [](PlFwUpd& p) {
             PlActivateParam param = params(0x1234, 0x05, 0x02);
             return p.activate_0F_short(0x03, param);
         },
         {0x0F, 0x03, 0x01, 0x00}},
        {"delete", [](PlFwUpd& p) { return p.deleteFlash_0F(0x03); }, {0x0F, 0x03, 0x02, 0x00, 0x00, 0x00}},
        {"packet, more follow",
         [&](PlFwUpd& p) { return p.writePacket_0F(0x03, 1, data.data(), data.size(), false, 0); },
         {0x0F, 0x03, 0x03, 0x80, 0x00, 0x01, 0xA1, 0xA2, 0xA3}},
        {"packet, last, number 0x1234",
         [&](PlFwUpd& p) { return p.writePacket_0F(0xFF, 0x1234, data.data(), data.size(), true, 0); },
         {0x0F, 0xFF, 0x03, 0x00, 0x12, 0x34, 0xA1, 0xA2, 0xA3}},
        {"packet, no data", [](PlFwUpd& p) { return p.writePacket_0F(0x00, 0, nullptr, 0, true, 0); },
         {0x0F, 0x00, 0x03, 0x00, 0x00, 0x00}},
        {"reset", [](PlFwUpd& p) { return p.resetDestination_0F(0x03); }, {0x0F, 0x03, 0x04, 0x00, 0x00, 0x00}},
        {"read data",
         [](PlFwUpd& p) {
             std::vector<uint8_t> out;
             return p.readData_0F(0x05, out, 0);
         },
         {0x0F, 0x05, 0x05, 0x00, 0x00, 0x00}},
        {"internal update", [](PlFwUpd& p) { return p.startInternalUpdate_0F(0x08); },
         {0x0F, 0x08, 0x06, 0x00, 0x00, 0x00}},
        {"versions",
         [](PlFwUpd& p) {
             std::map<unsigned, ZkLibVersion> v;
             return p.readDestinationVersions(v);
         },
         {0x0F, 0x00, 0x0A, 0x00, 0x00, 0x00}},
        {"configuration reset, flag", [](PlFwUpd& p) { return p.resetCompleteConfig_8C(0x0B, 0x01, true); },
         {0x8C, 0x0B, 0x01, 0x41, 0x00, 0x00, 0x00}},
        {"configuration reset, no flag", [](PlFwUpd& p) { return p.resetCompleteConfig_8C(0x0B, 0x01, false); },
         {0x8C, 0x0B, 0x01, 0x40, 0x00, 0x00, 0x00}},
        {"people counter",
         [](PlFwUpd& p) {
             unsigned a = 0, b = 0, c = 0, d = 0;
             return p.getPeopleCounterValue(a, b, c, d);
         },
         {0x77, 0x00}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Comparing with the count before the call shows that each operation sends exactly one
        // request, with no hidden extra command or repeat.
        const size_t before = sent().size();
        EXPECT_EQ(0, c.op(*pl));
        const std::vector<Bytes> got = sent();
        ASSERT_EQ(before + 1, got.size());
        EXPECT_EQ(c.request, got.back());
        EXPECT_TRUE(lines().empty());
    }
    // The result 0 and the request bytes do not show what the reader made of them, so its state is
    // read too. The recorded configuration reset is the request without its 0x8C, and entry 0
    // belongs to the row with the flag, whose third byte is 0x41 instead of 0x40.
    const sim::ReaderState s = sim.state();
    EXPECT_EQ(1u, s.firmware.reader.flashLoaderStarts);
    EXPECT_EQ(Bytes({0x0B, 0x01, 0x41, 0x00, 0x00, 0x00}), s.firmware.reader.configResets.at(0));
}

// Arguments out of range: -408, nothing sent, one line.
TEST_F(FwCommands, ArgumentsOutOfRangeSendNothing) {
    // One byte more than a direct packet may carry. The other rows also sit one step past their
    // limit: 0x100 for a one-byte field and 0x10000 for a two-byte field.
    const Bytes big(PlFwUpd::kMaxPacketData + 1, 0x5A);
    struct Case {
        const char* what;
        std::function<int(PlFwUpd&)> op;
    };
    const auto act = [](unsigned d, int v, int r, int a) {
        return [=](PlFwUpd& p) {
            PlActivateParam param = params(v, r, a);
            // Both activation forms must refuse the same inputs. If their results differ the
            // lambda returns 0, which fails the comparison with -408 below. The packet size must
            // still be 0, as nothing was received to fill it.
            const int first = p.activate_0F(d, param);
            const int second = p.activate_0F_ndc(d, param);
            EXPECT_EQ(0u, param.maxPacketSize);
            return first == second ? first : 0;
        };
    };
    const Case cases[] = {
        {"destination", act(0x100, -1, -1, -1)},
        {"value", act(3, 0x10000, -1, -1)},
        {"revision", act(3, -1, 0x100, -1)},
        {"assembly", act(3, -1, -1, 0x100)},
        {"short activation destination",
         [](PlFwUpd& p) {
             PlActivateParam param;
             return p.activate_0F_short(0x100, param);
         }},
        {"delete", [](PlFwUpd& p) { return p.deleteFlash_0F(0x100); }},
        {"reset", [](PlFwUpd& p) { return p.resetDestination_0F(0x100); }},
        {"internal update", [](PlFwUpd& p) { return p.startInternalUpdate_0F(0x100); }},
        {"read data",
         [](PlFwUpd& p) {
             // A refused argument leaves the caller's buffer as it was. This differs from an
             // answer with an error status, which empties the buffer, as the ReadData test shows.
             std::vector<uint8_t> out{1, 2};
             const int r = p.readData_0F(0x100, out, 0);
             EXPECT_EQ(Bytes({1, 2}), out);
             return r;
         }},
        {"packet destination", [](PlFwUpd& p) { return p.writePacket_0F(0x100, 1, nullptr, 0, true, 0); }},
        {"packet number", [](PlFwUpd& p) { return p.writePacket_0F(3, 0x10000, nullptr, 0, true, 0); }},
        {"packet data", [&](PlFwUpd& p) { return p.writePacket_0F(3, 1, big.data(), big.size(), true, 2); }},
        {"packet data wrapped",
         [&](PlFwUpd& p) {
             // The wrapped limit is lower than the direct one, so this size would pass without
             // wrapping and is refused only because wrapping is on. Wrapping is switched off again
             // since pl is shared by all rows.
             p.setPiggypackOn(0x00, 0x0E, 0x02, 0x05);
             const int r = p.writePacket_0F(3, 1, big.data(), PlFwUpd::kMaxPiggybackPacketData + 1, true, 2);
             p.setPiggypackOff();
             return r;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(kParameterError, c.op(*pl));
        EXPECT_TRUE(sent().empty());
        const std::vector<std::string> got = lines();
        ASSERT_FALSE(got.empty());
        // The activation rows call two commands and can leave two lines, so every line is checked
        // instead of expecting just one.
        for (const std::string& line : got) EXPECT_NE(std::string::npos, line.find("LibError=-408")) << line;
    }
}

// The largest packets that fit go out whole, direct and wrapped.
TEST_F(FwCommands, LargestPacketsFit) {
    // The simulated destinations get the largest packet size, for the reader and for the
    // peripheral on bus address 5, so that only the command layer's own limit is under test.
    sim.updateState([](sim::ReaderState& s) {
        s.firmware.reader.destinations[3].packetSize = 0xFFFF;
        s.firmware.peripherals[0x05].destinations[3].packetSize = 0xFFFF;
    });
    Bytes data(PlFwUpd::kMaxPacketData);
    // The pattern repeats only after 256 bytes, so lost, doubled or shifted bytes in the stored
    // image would show.
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<unsigned char>(i * 7);
    // Both limits lead to a request of 32760 bytes. Direct: 6 header bytes + 32754 data. Wrapped:
    // 32744 data + 6 header bytes, + 6 for the inner frame (start, two length bytes, address, two
    // CRC bytes), + 4 for 9F and the three head bytes.
    EXPECT_EQ(32754u, data.size());
    ASSERT_EQ(0, pl->writePacket_0F(3, 1, data.data(), data.size(), true, 0));
    EXPECT_EQ(data, destination(3).flashed());

    pl->setPiggypackOn(0x00, 0x0E, 0x02, 0x05);
    EXPECT_EQ(32744u, PlFwUpd::kMaxPiggybackPacketData);
    ASSERT_EQ(0, pl->writePacket_0F(3, 1, data.data(), PlFwUpd::kMaxPiggybackPacketData, true, 0));
    EXPECT_EQ(Bytes(data.begin(), data.begin() + 32744), sim.state().firmware.peripherals[0x05].destinations[3].flashed());
    EXPECT_EQ(32760u, sent().back().size());
}

TEST_F(FwCommands, ActivationAnswer) {
    sim.updateState([](sim::ReaderState& s) {
        s.firmware.reader.destinations[3].packetSize = 0x0400;
        s.firmware.reader.destinations[3].receiveTimeout = 0x1388;
    });
    PlActivateParam param;
    ASSERT_EQ(0, pl->activate_0F(3, param));
    EXPECT_EQ(0x0400u, param.maxPacketSize);
    EXPECT_EQ(5000, param.receiveTimeout);

    // After command and status the answer holds the packet size and the timeout, two bytes each,
    // high byte first: 00 80 27 10 gives 0x80 and 10000. Bytes after these four are ignored, fewer
    // than four are a parser error, and with a status other than 0 the values are not taken even
    // if they are present.
    struct Case {
        Bytes answer;
        int result;
        size_t packetSize;
        int timeout;
    };
    const Case cases[] = {
        {{0x0F, 0x00, 0x01, 0x00, 0x00, 0x64}, 0, 0x0100, 100},
        {{0x0F, 0x00, 0x00, 0x80, 0x27, 0x10, 0xEE, 0xEE}, 0, 0x80, 10000},
        {{0x0F, 0x00, 0x01, 0x00, 0x00}, kParserError, 0, 0},
        {{0x0F, 0x00}, kParserError, 0, 0},
        {{0x0F, 0x11, 0x01, 0x00, 0x00, 0x64}, 0x11, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.answer));
        answer(0x0F, c.answer);
        lines();
        // The three activation commands share one answer format, so each answer is run through all
        // of them, every time with a fresh parameter object.
        for (int variant = 0; variant < 3; ++variant) {
            PlActivateParam p;
            const int r = variant == 0   ? pl->activate_0F(3, p)
                          : variant == 1 ? pl->activate_0F_ndc(3, p)
                                         : pl->activate_0F_short(3, p);
            EXPECT_EQ(c.result, r);
            EXPECT_EQ(c.packetSize, p.maxPacketSize);
            EXPECT_EQ(c.timeout, p.receiveTimeout);
            if (c.result != 0) expectLine(PlFwUpd::stateToLogString(c.result));
        }
    }
}

// Answers the layer must not take: the result and the line.
TEST_F(FwCommands, AnswerChecks) {
    // Two bytes, command and status, are the least an answer may have. A shorter one gives -405
    // and writes no line in this layer, while a status other than 0 is returned as the result and
    // logged.
    struct Case {
        const char* what;
        Bytes answer;
        int result;
        const char* line;  // null: none
    };
    const Case cases[] = {
        {"one byte", {0x55}, kLengthError, nullptr},
        {"status", {0x55, 0x84}, 0x84, "RdrState=0x84: RF warning"},
        {"status without text", {0x55, 0x42, 0x01}, 0x42, "RdrState=0x42: Reader status 0x42"},
        {"status, data ignored", {0x55, 0x00, 0x01, 0x02}, 0, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        answer(0x55, c.answer);
        EXPECT_EQ(c.result, pl->startFlashLoader_55());
        if (c.line != nullptr)
            expectLine(c.line);
        else
            EXPECT_TRUE(lines().empty());
    }
    // Logging off: the same failure writes nothing.
    pl->setLogging(false);
    answer(0x55, {0x55, 0x84});
    EXPECT_EQ(0x84, pl->startFlashLoader_55());
    EXPECT_TRUE(lines().empty());
}

// The short timeout keeps the test quick, since it has to run out. Silence must be told apart from
// a short answer, hence the check against -405, and the line must carry the module's own error
// text.
TEST_F(FwCommands, NoAnswerIsTheModulesErrorWithItsText) {
    module.setReceiveTimeout(200);
    answer(0x55, {});
    const int r = pl->startFlashLoader_55();
    ASSERT_LT(r, 0);
    EXPECT_NE(kLengthError, r);
    expectLine("Transceive returned " + std::to_string(r) + ": " + module.lastErrorText());
}

TEST_F(FwCommands, Versions) {
    using V = std::map<unsigned, ZkLibVersion>;
    // The map starts with an entry for destination 9 that no answer contains. Its absence after a
    // success shows that the map is replaced and not merged, and its presence after a failure
    // shows that the caller's map is left alone.
    const V old{{9, ZkLibVersion(9, 9, 9, "")}};
    struct Case {
        const char* what;
        Bytes data;
        int result;
        V expected;
    };
    // The data is a count and then four bytes per record: destination and three version numbers.
    // Two records need 1 + 2 * 4 = 9 bytes; the short row has 8 and fails as a whole, although its
    // first record is complete.
    const Case cases[] = {
        {"two", {0x02, 0x03, 0x01, 0x02, 0x03, 0x04, 0x02, 0x00, 0x05},
         0, {{3, ZkLibVersion(1, 2, 3, "")}, {4, ZkLibVersion(2, 0, 5, "")}}},
        {"more bytes than records", {0x01, 0x03, 0x01, 0x02, 0x03, 0xEE}, 0, {{3, ZkLibVersion(1, 2, 3, "")}}},
        {"repeated destination keeps the first", {0x02, 0x03, 0x01, 0x02, 0x03, 0x03, 0x07, 0x07, 0x07},
         0, {{3, ZkLibVersion(1, 2, 3, "")}}},
        {"none", {0x00}, 0, {}},
        {"short record", {0x02, 0x03, 0x01, 0x02, 0x03, 0x04, 0x02, 0x00}, kParserError, old},
        {"no count", {}, kParserError, old},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes a{0x0F, 0x00};
        a.insert(a.end(), c.data.begin(), c.data.end());
        answer(0x0F, a);
        V got = old;
        EXPECT_EQ(c.result, pl->readDestinationVersions(got));
        EXPECT_EQ(c.expected, got);
        for (const auto& entry : got) EXPECT_TRUE(entry.second.m_revision.empty()) << "a release version";
        if (c.result != 0) expectLine("LibError=-407");
    }
    // The simulated reader's own list, through its family.
    sim.onCommand(0x0F, nullptr);
    sim.updateState([](sim::ReaderState& s) { s.firmware.reader.versions = {{3, 10, 1, 0}, {4, 2, 3, 4}}; });
    V got;
    ASSERT_EQ(0, pl->readDestinationVersions(got));
    EXPECT_EQ("10.01.00", got.at(3).toString(2));
    EXPECT_EQ("02.03.04", got.at(4).toString(2));
}

TEST_F(FwCommands, PeopleCounter) {
    sim.updateState([](sim::ReaderState& s) { s.firmware.reader.peopleCounter = {{1, 0x01020304, 0xFFFFFFFF, 0}}; });
    // The starting value 7 occurs in none of the expected counters, so even the 0 in the last one
    // proves that it was written.
    unsigned a = 7, b = 7, c = 7, d = 7;
    ASSERT_EQ(0, pl->getPeopleCounterValue(a, b, c, d));
    EXPECT_EQ(1u, a);
    EXPECT_EQ(0x01020304u, b);
    EXPECT_EQ(0xFFFFFFFFu, c);
    EXPECT_EQ(0u, d);

    Bytes fifteen{0x77, 0x00};
    // Four counters of four bytes need 16 bytes of data. With 15 the first three would be
    // complete, yet none of the outputs may change.
    fifteen.resize(2 + 15, 0x01);
    answer(0x77, fifteen);
    a = b = c = d = 7;
    EXPECT_EQ(kParserError, pl->getPeopleCounterValue(a, b, c, d));
    EXPECT_EQ((std::vector<unsigned>{7, 7, 7, 7}), (std::vector<unsigned>{a, b, c, d}));
    expectLine("LibError=-407");
}

TEST_F(FwCommands, ReadData) {
    // The buffer starts with old bytes to show that a busy answer empties it. A result other than
    // 0 does not always mean no data: with 0x94 the bytes are delivered along with the status, so
    // a caller must look at both.
    std::vector<uint8_t> out{9, 9, 9};
    answer(0x0F, {0x0F, 0x0F});
    EXPECT_EQ(0x0F, pl->readData_0F(3, out, 0));
    EXPECT_TRUE(out.empty());
    expectLine("RdrState=0x0f: Reader is busy");

    answer(0x0F, {0x0F, 0x94, 0x01, 0x02});
    EXPECT_EQ(0x94, pl->readData_0F(3, out, 0));
    EXPECT_EQ(Bytes({0x01, 0x02}), out);
    expectLine("RdrState=0x94: More data");

    // The simulated reader busy for two polls, then its data.
    sim.onCommand(0x0F, nullptr);
    sim.updateState([](sim::ReaderState& s) {
        s.firmware.reader.destinations[3].readBusyPolls = 2;
        s.firmware.reader.destinations[3].readData = {0xAB, 0xCD};
    });
    // The command does not wait on a busy reader itself. Each call is one poll, and repeating it
    // until the result is no longer 0x0F is left to the caller.
    std::vector<int> results;
    for (int i = 0; i < 3; ++i) results.push_back(pl->readData_0F(3, out, 0));
    EXPECT_EQ(std::vector<int>({0x0F, 0x0F, 0}), results);
    EXPECT_EQ(Bytes({0xAB, 0xCD}), out);
}

// A busy reset is returned as 0xFF and not repeated by the layer. The simulator counts all three
// requests as resets, and only the two busy answers write a line.
TEST_F(FwCommands, ResetBusyAnswersAreReturned) {
    sim.updateState([](sim::ReaderState& s) { s.firmware.reader.destinations[3].resetBusyPolls = 2; });
    std::vector<int> results;
    for (int i = 0; i < 3; ++i) results.push_back(pl->resetDestination_0F(3));
    EXPECT_EQ(std::vector<int>({0xFF, 0xFF, 0}), results);
    EXPECT_EQ(3u, destination(3).resets);
    const std::vector<std::string> got = lines();
    ASSERT_EQ(2u, got.size());
    EXPECT_NE(std::string::npos, got[0].find("RdrState=0xff: Reader status 0xff"));
}

// Only failed exchanges are repeated, at once, retries times at most.
TEST_F(FwCommands, RetriesRepeatFailedExchangesOnly) {
    module.setReceiveTimeout(200);
    const Bytes data{1, 2, 3};
    // The silence lasts beyond the first packet write: all four attempts before the fault is
    // changed below go unanswered.
    sim.updateState([](sim::ReaderState& s) {
        s.firmware.packetFault.kind = sim::PacketFault::Kind::Silence;
        s.firmware.packetFault.at = 1;
    });
    const int r = pl->writePacket_0F(3, 1, data.data(), data.size(), false, 2);
    EXPECT_LT(r, 0);
    // Two retries mean three sends. That gives five lines: a failure line for each send and a
    // retry line before the second and the third.
    EXPECT_EQ(3u, sent().size());
    std::vector<std::string> got = lines();
    ASSERT_EQ(5u, got.size());
    EXPECT_NE(std::string::npos, got[0].find("Transceive returned " + std::to_string(r) + ": "));
    EXPECT_NE(std::string::npos, got[1].find("Transceive retry 1"));
    EXPECT_NE(std::string::npos, got[2].find("Transceive returned "));
    EXPECT_NE(std::string::npos, got[3].find("Transceive retry 2"));
    EXPECT_NE(std::string::npos, got[4].find("Transceive returned "));

    EXPECT_EQ(r, pl->writePacket_0F(3, 1, data.data(), data.size(), false, 0));
    EXPECT_EQ(4u, sent().size());
    // Drops the line of the single attempt above, so that expectLine at the end finds only the
    // line of the status.
    lines();

    // A status is the reader's answer: not repeated.
    sim.updateState([](sim::ReaderState& s) {
        s.firmware.packetFault.kind = sim::PacketFault::Kind::Status;
        s.firmware.packetFault.status = 0x84;
        // The fault position counts packet writes since the start, repeats included, so it is set
        // to the one after those already made.
        s.firmware.packetFault.at = s.firmware.packetWrites + 1;
    });
    EXPECT_EQ(132, pl->writePacket_0F(3, 1, data.data(), data.size(), false, 2));
    EXPECT_EQ(5u, sent().size());
    expectLine("RdrState=0x84: RF warning");
}

// A packet whose answer was lost goes again and replaces itself: the image
// is whole.
TEST_F(FwCommands, LostAnswerRepeatedPacketKeepsTheImageWhole) {
    module.setReceiveTimeout(1000);
    sim.updateState([](sim::ReaderState& s) {
        // The simulator takes packet 2 but its answer is lost, so the layer sees a failed exchange
        // and, with one retry allowed, sends the same number and data again.
        s.firmware.packetFault.kind = sim::PacketFault::Kind::LoseAnswer;
        s.firmware.packetFault.at = 2;
    });
    PlActivateParam param;
    ASSERT_EQ(0, pl->activate_0F(3, param));
    const Bytes image{1, 2, 3, 4, 5, 6, 7};
    for (size_t k = 0; k < 3; ++k) {
        // The 7 bytes go out as 3, 3 and 1; for k = 2 the rest is 7 - 6 = 1. Packet numbers start
        // at 1, hence k + 1 in the call.
        const size_t n = std::min<size_t>(3, image.size() - 3 * k);
        ASSERT_EQ(0, pl->writePacket_0F(3, k + 1, image.data() + 3 * k, n, k == 2, 1)) << k;
    }
    const sim::FirmwareDestination d = destination(3);
    // Four writes for three packets: 1, 2, 2 again and 3. If the simulator appended the repeat
    // instead of replacing by number, the image would be 10 bytes long, with 4 5 6 in it twice.
    EXPECT_EQ(4u, sim.state().firmware.packetWrites);
    EXPECT_TRUE(d.complete);
    EXPECT_FALSE(d.broken);
    EXPECT_EQ(image, d.flashed());
    EXPECT_EQ(std::vector<uint8_t>({0x80, 0x80, 0x80, 0x00}), d.flags);
}

TEST_F(FwCommands, ClosedConnectionIsAnErrorNotASuccess) {
    sim.updateState([](sim::ReaderState& s) {
        s.firmware.packetFault.kind = sim::PacketFault::Kind::Close;
        s.firmware.packetFault.at = 1;
    });
    const Bytes data{1};
    // Even for the last packet of an upload a lost connection must give a negative result, since 0
    // would tell the caller that the image is complete. The simulator has stored nothing in this
    // case.
    EXPECT_LT(pl->writePacket_0F(3, 1, data.data(), data.size(), true, 0), 0);
    EXPECT_TRUE(destination(3).packets.empty());
}

// ---- 0x9F wrapping -------------------------------------------------------------------

class FwPiggyback : public FwCommands {
protected:
    void SetUp() override {
        // The base SetUp has to run first, as it connects the module and creates the pl used
        // below.
        FwCommands::SetUp();
        // Naming the entry is enough to create the peripheral on bus address 5. Without it the
        // reader answers wrapped requests with status 0x20, as the last wrapping test shows for
        // address 6.
        sim.updateState([](sim::ReaderState& s) { s.firmware.peripherals[0x05]; });
        // The first three values follow 9F in each wrapped request, and the last is the bus
        // address inside the inner frame.
        pl->setPiggypackOn(0x00, 0x0E, 0x02, 0x05);
    }
    // [9F][status] and an inner frame around payload, its CRC spoilt on demand.
    static Bytes wrapped(const Bytes& payload, bool badCrc = false) {
        Bytes out{0x9F, 0x00};
        Bytes f = testframes::advanced(payload, 0x05);
        // Only the last CRC byte is changed, so length and content stay right and the CRC check
        // alone can refuse the frame.
        if (badCrc) f.back() ^= 0x01;
        out.insert(out.end(), f.begin(), f.end());
        return out;
    }
};

TEST_F(FwPiggyback, FlashLoaderRequestIsWrapped) {
    ASSERT_EQ(0, pl->startFlashLoader_55());
    // The inner CRC 95 D1 is CRC-16/MCRF4XX over 02 00 07 05 55, as
    // python3-crcmod computes it (mkCrcFun(0x11021, 0xFFFF, rev=True, 0)).
    EXPECT_EQ(Bytes({0x9F, 0x00, 0x0E, 0x02, 0x02, 0x00, 0x07, 0x05, 0x55, 0x95, 0xD1}), sent().at(0));
    // The command must act on the peripheral and not on the reader that passes it on, so both
    // counters are checked.
    const sim::ReaderState s = sim.state();
    EXPECT_EQ(1u, s.firmware.peripherals.at(0x05).flashLoaderStarts);
    EXPECT_EQ(0u, s.firmware.reader.flashLoaderStarts);
    EXPECT_TRUE(lines().empty());

    pl->setPiggypackOff();
    ASSERT_EQ(0, pl->startFlashLoader_55());
    EXPECT_EQ(Bytes({0x55}), sent().at(1));
}

TEST_F(FwPiggyback, UploadReachesThePeripheral) {
    // A packet size of 4 makes the 6-byte image need two packets, of 4 and 2 bytes.
    sim.updateState([](sim::ReaderState& s) { s.firmware.peripherals[0x05].destinations[9].packetSize = 4; });
    PlActivateParam param;
    ASSERT_EQ(0, pl->activate_0F(9, param));
    EXPECT_EQ(4u, param.maxPacketSize);
    ASSERT_EQ(0, pl->deleteFlash_0F(9));
    const Bytes image{10, 11, 12, 13, 14, 15};
    ASSERT_EQ(0, pl->writePacket_0F(9, 1, image.data(), 4, false, 0));
    ASSERT_EQ(0, pl->writePacket_0F(9, 2, image.data() + 4, 2, true, 0));
    ASSERT_EQ(0, pl->resetDestination_0F(9));
    // The counters start at 1 so that a sum of 0 shows they were written from the peripheral's
    // answer.
    unsigned a = 1, b = 1, c = 1, d = 1;
    ASSERT_EQ(0, pl->getPeopleCounterValue(a, b, c, d));
    EXPECT_EQ(0u, a + b + c + d);
    const sim::ReaderState s = sim.state();
    const sim::FirmwareDestination& dest = s.firmware.peripherals.at(0x05).destinations.at(9);
    EXPECT_EQ(image, dest.flashed());
    EXPECT_TRUE(dest.complete);
    EXPECT_EQ(1u, dest.resets);
    // The reader's own destination table is still empty, so no step of the upload was sent
    // unwrapped or handled by the reader itself.
    EXPECT_TRUE(s.firmware.reader.destinations.empty());
    for (const auto& head : s.firmware.piggybackHeads) EXPECT_EQ((std::array<uint8_t, 3>{{0x00, 0x0E, 0x02}}), head);
}

TEST_F(FwPiggyback, AnswerChecks) {
    struct Case {
        const char* what;
        Bytes answer;
        int result;
        const char* line;  // null: none
    };
    // The rows fix the order of the checks: length of the wrapping answer, its status, the inner
    // frame, the inner length and command, and last the inner status. So 9F 84 gives 0x84 whatever
    // follows, and an inner answer to command 56 with status 0x11 gives -407 and not 0x11.
    const Case cases[] = {
        {"peripheral status", wrapped({0x55, 0x11}), 0x11, "RdrState=0x11: Parameter range error"},
        {"reader status", {0x9F, 0x84}, 132, "RdrState=0x84: RF warning"},
        {"reader status, frame ignored", {0x9F, 0x84, 0x02, 0x00}, 132, "RdrState=0x84: RF warning"},
        {"bad inner CRC", wrapped({0x55, 0x00}, true), kParserError, "Invalid piggypack response protocol"},
        {"no inner frame", {0x9F, 0x00}, kParserError, "Invalid piggypack response protocol"},
        {"inner frame cut", [] {
             // Dropping the last byte leaves a frame shorter than its length field says, which
             // must be refused like a wrong CRC.
             Bytes a = wrapped({0x55, 0x00});
             a.pop_back();
             return a;
         }(), kParserError, "Invalid piggypack response protocol"},
        {"inner answer of another command", wrapped({0x56, 0x00}), kParserError, nullptr},
        {"inner answer of another command with a status", wrapped({0x56, 0x11}), kParserError, nullptr},
        {"inner answer of one byte", wrapped({0x55}), kLengthError, nullptr},
        {"wrapping answer of one byte", {0x9F}, kLengthError, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        answer(0x9F, c.answer);
        EXPECT_EQ(c.result, pl->startFlashLoader_55());
        if (c.line != nullptr)
            expectLine(c.line);
        else
            EXPECT_TRUE(lines().empty());
    }
}

// The simulated reader's own answer frame with a spoilt CRC; and a read
// whose wrapping answer carries a status has no data.
TEST_F(FwPiggyback, SpoiltFrameAndStatusFromTheSimulatedReader) {
    sim.updateState([](sim::ReaderState& s) { s.firmware.badAnswerCrc = true; });
    std::vector<uint8_t> out{1};
    EXPECT_EQ(kParserError, pl->readData_0F(3, out, 0));
    // An answer that cannot be parsed leaves the buffer alone, whereas the status further down
    // empties it.
    EXPECT_EQ(Bytes({1}), out);
    expectLine("Invalid piggypack response protocol");

    // A bus address without a peripheral.
    pl->setPiggypackOn(0x00, 0x0D, 0x01, 0x06);
    EXPECT_EQ(0x20, pl->readData_0F(3, out, 0));
    EXPECT_TRUE(out.empty());
    expectLine("RdrState=0x20: External device communication error");
}

// Codes above 0 are written as a reader status with two lowercase hex digits and a text, or with
// "Reader status" and the number where no text is known. Zero and negative codes are written as
// LibError in decimal.
TEST(FwCommandTexts, StateToLogString) {
    const std::pair<int, const char*> cases[] = {
        {1, "RdrState=0x01: No transponder in reader field"},
        {0x42, "RdrState=0x42: Reader status 0x42"},
        {0x0F, "RdrState=0x0f: Reader is busy"},
        {0xF8, "RdrState=0xf8: Internal process cancelled"},
        {0x97, "RdrState=0x97: Crypto processing error in RF communication"},
        {0x12, "RdrState=0x12: Reader status 0x12"},
        {0, "LibError=0"},
        {-407, "LibError=-407"},
    };
    for (const auto& [code, text] : cases) EXPECT_EQ(text, PlFwUpd::stateToLogString(code));
}

}  // namespace

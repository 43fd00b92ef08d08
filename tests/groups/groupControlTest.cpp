// The reader control groups through the reader module against the
// simulated reader: the RF field and its noise level, the reader clock and
// time zone by reader type, and the key and password store; every case is
// the bytes the reader received and the result, which the module's
// last-result queries then report.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "KelmDateTime.h"
#include "KelmKeys.h"
#include "KelmNoiseLevel.h"
#include "ReaderModule.h"
#include "simReader.h"

namespace {

using Bytes = std::vector<unsigned char>;
using KELM::ReaderModule;

// Fixture that owns a simulated reader and a module connected to it. A test takes mark() before a
// call and passes it to since() afterwards to get just the requests that this call sent.
class GroupControl : public ::testing::Test {
protected:
    // Connects to a simulated reader of the type (its information read, so
    // the reader type is known), its state changed first.
    void connect(uint16_t type, const std::function<void(sim::ReaderState&)>& change = nullptr, int infoMode = 1) {
        // A test may connect more than once, so the old module goes first, while the simulated
        // reader it is connected to still exists.
        module.reset();
        sim = std::make_unique<sim::SimReader>(sim::Mode::OnePort);
        // The order matters: the type is applied first, so that the test's change can override
        // what it set, and syncInfoModes runs after both. All this happens before the module
        // connects and may read the information.
        sim->updateState([&](sim::ReaderState& s) {
            s.useReaderType(type);
            if (change) change(s);
            s.syncInfoModes();
        });
        module = std::make_unique<ReaderModule>(KELM::BiDirectional);
        KELM::Connector c = KELM::Connector::createTcpConnector("127.0.0.1", sim->listenTcp());
        c.readerInfoMode = infoMode;
        c.postConnectDelay = 0;
        ASSERT_EQ(0, module->connect(c));
    }
    // Same order as in connect: the module goes before the reader it talks to. The reader is null
    // if the test never connected.
    void TearDown() override {
        module.reset();
        if (sim) sim->stop();
    }
    // Connecting may already have sent commands, for instance to read the reader information, so a
    // test counts from here and not from 0.
    size_t mark() const { return sim->commands().size(); }
    std::vector<Bytes> since(size_t from) const {
        std::vector<Bytes> out;
        const std::vector<sim::Request> all = sim->commands();
        for (size_t i = from; i < all.size(); ++i) out.emplace_back(all[i].payload.begin(), all[i].payload.end());
        return out;
    }
    // The module reports the result as its last one.
    void expectLastResult(int result) const {
        // The sign decides where a result is reported: negative ones as the last error, positive
        // ones as the last status, and the other query must then give 0. So -120 means error -120
        // and status 0, while 0x84 means error 0 and status 0x84.
        EXPECT_EQ(result < 0 ? result : 0, module->lastError());
        EXPECT_EQ(result > 0 ? result : 0, module->lastStatus());
    }
    // Makes the simulated reader give this fixed answer to the command. The bytes are captured by
    // value because the handler is called long after this function has returned.
    void answer(uint8_t command, const Bytes& bytes) {
        sim->onCommand(command, [bytes](const sim::Request&) { return std::optional<Bytes>(bytes); });
    }

    // Declared before the module, so that the module, destroyed in reverse order, goes first here
    // too.
    std::unique_ptr<sim::SimReader> sim;
    std::unique_ptr<ReaderModule> module;
};

TEST_F(GroupControl, RfOperationsByReaderType) {
    struct Case {
        const char* what;
        uint32_t type;
        std::function<int(KELM::Rf&)> call;
        int result;
        std::optional<Bytes> sent;
    };
    // The byte after 0x6A is the antenna number plus 0x80 for host mode and 0x10 for DC on:
    // antenna 2 with both gives 0x92. Antenna 0 without flags would give 6A 00, the very bytes
    // that off sends, and on refuses it. The cases with a bad antenna and DC on at once expect
    // -120 and not -121, so the antenna is checked before the reader type.
    const Case cases[] = {
        {"on 2, host mode, DC on (type 43)", 43, [](KELM::Rf& r) { return r.on(2, true, true); }, 0, Bytes{0x6A, 0x92}},
        {"on 3, DC on (type 44)", 44, [](KELM::Rf& r) { return r.on(3, false, true); }, 0, Bytes{0x6A, 0x13}},
        {"on 4, host mode", 100, [](KELM::Rf& r) { return r.on(4, true, false); }, 0, Bytes{0x6A, 0x84}},
        {"on 1", 100, [](KELM::Rf& r) { return r.on(1, false, false); }, 0, Bytes{0x6A, 0x01}},
        {"off", 100, [](KELM::Rf& r) { return r.off(); }, 0, Bytes{0x6A, 0x00}},
        {"reset", 100, [](KELM::Rf& r) { return r.reset(); }, 0, Bytes{0x69}},
        {"antenna 0", 43, [](KELM::Rf& r) { return r.on(0, false, false); }, -120, std::nullopt},
        {"antenna 5", 43, [](KELM::Rf& r) { return r.on(5, true, true); }, -120, std::nullopt},
        {"antenna 0 with DC on, type unknown", 0, [](KELM::Rf& r) { return r.on(0, false, true); }, -120, std::nullopt},
        {"antenna 5 with DC on, type 45", 45, [](KELM::Rf& r) { return r.on(5, false, true); }, -120, std::nullopt},
        {"DC on, type unknown", 0, [](KELM::Rf& r) { return r.on(1, false, true); }, -121, std::nullopt},
        {"DC on, type 45", 45, [](KELM::Rf& r) { return r.on(1, false, true); }, -121, std::nullopt},
    };
    connect(100);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Changes the type in the module alone; the simulated reader stays a type 100. What is
        // refused is therefore the module's decision.
        module->setReaderType(c.type);
        const size_t at = mark();
        EXPECT_EQ(c.result, c.call(module->rf));
        expectLastResult(c.result);
        if (c.sent) {
            // Comparing the whole list also proves that exactly one request was sent.
            EXPECT_EQ(std::vector<Bytes>{*c.sent}, since(at));
        } else {
            EXPECT_TRUE(since(at).empty());
        }
    }
}

TEST_F(GroupControl, NoiseLevelIsZeroAfterEveryFailure) {
    struct Case {
        const char* what;
        Bytes answer;
        int result;
        uint32_t min, avg, max;
    };
    // An answer is the command, a status and three values of two bytes, high byte first: 00 10 is
    // 16, 01 00 is 256 and FF FF is 65535. One byte too few gives -102, and values that come with
    // a status other than 0 are not handed on.
    const Case cases[] = {
        {"values", {0x6D, 0x00, 0x00, 0x10, 0x01, 0x00, 0xFF, 0xFF}, 0, 16, 256, 65535},
        {"five value bytes", {0x6D, 0x00, 0x00, 0x10, 0x01, 0x00, 0xFF}, -102, 0, 0, 0},
        {"a status with values", {0x6D, 0x84, 0x00, 0x10, 0x01, 0x00, 0xFF, 0xFF}, 0x84, 0, 0, 0},
        {"one byte", {0x6D}, -102, 0, 0, 0},
        // Dropped by the communication library: the command times out.
        {"another command", {0x6E, 0x00, 0x00, 0x10, 0x01, 0x00, 0xFF, 0xFF}, -5015, 0, 0, 0},
    };
    connect(100);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        answer(0x6D, c.answer);
        KELM::NoiseLevel level;
        // Starts from a value that is neither 0 nor in an answer, so the zeros expected after a
        // failure show that the call cleared the record and did not just leave it alone.
        level.minimum = level.average = level.maximum = 7;
        EXPECT_EQ(c.result, module->rf.getNoiseLevel(level));
        expectLastResult(c.result);
        EXPECT_EQ(c.min, level.minimum);
        EXPECT_EQ(c.avg, level.average);
        EXPECT_EQ(c.max, level.maximum);
    }
}

// Which command carries the clock follows the reader type; a reader
// without a clock gets none, but its time zone all the same.
TEST_F(GroupControl, ClockCommandsByReaderType) {
    const KELM::DateTime leapSecond(2024, 2, 29, 23, 59, 59, 999);
    // Year 2024 travels as 20 and 24 (14 18), then month 2 and day 29 (02 1D). After a 00 come
    // hour 23 and minute 59 (17 3B), and seconds and milliseconds as one number, high byte first:
    // 59 * 1000 + 999 = 59999, or EA 5F.
    const Bytes dateTime{0x87, 0x14, 0x18, 0x02, 0x1D, 0x00, 0x17, 0x3B, 0xEA, 0x5F};
    const Bytes timeOnly{0x85, 0x17, 0x3B, 0xEA, 0x5F};
    struct Case {
        const char* what;
        uint16_t type;
        // Matters for type 91, where bit 7 decides between the two clock commands. The module
        // learns it from the reader information, so without that read it uses the time-only
        // command even if the bit is set.
        uint8_t hwRevision;
        int infoMode;  // 0: no information read, the type set by hand
        std::optional<Bytes> sent;
        bool dated;
    };
    const Case cases[] = {
        {"type 43", 43, 0x03, 1, dateTime, true},
        {"type 45", 45, 0x03, 1, timeOnly, false},
        {"type 91, revision bit 7 set", 91, 0x83, 1, dateTime, true},
        {"type 91, revision bit 7 clear", 91, 0x03, 1, timeOnly, false},
        {"type 91 before any information read", 91, 0x83, 0, timeOnly, false},
        {"type 84", 84, 0x03, 1, std::nullopt, false},
        {"type unknown", 0, 0x03, 0, std::nullopt, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Type 0 stands for unknown and is no type to simulate, so the reader is a type 100 and
        // the module is told 0 afterwards.
        connect(c.type == 0 ? 100 : c.type, [&](sim::ReaderState& s) { s.hwRevision = c.hwRevision; }, c.infoMode);
        if (c.infoMode == 0) module->setReaderType(c.type);
        size_t at = mark();
        const int set = module->clock.setSystemClock(leapSecond);
        // Checked before the clock is read, because the next operation replaces the last result.
        expectLastResult(set);
        KELM::DateTime back;
        const int got = module->clock.getSystemClock(back);
        if (!c.sent) {
            // Both directions are refused with -122 before anything is sent.
            EXPECT_EQ(-122, set);
            EXPECT_EQ(-122, got);
            EXPECT_TRUE(since(at).empty());
            EXPECT_EQ(KELM::DateTime(), back) << "record left alone";
        } else {
            EXPECT_EQ(0, set);
            EXPECT_EQ(0, got);
            const std::vector<Bytes> sent = since(at);
            // One request for setting and one for reading; the size check also protects the access
            // to sent[0].
            ASSERT_EQ(2u, sent.size());
            EXPECT_EQ(*c.sent, sent[0]);
            // The time comes back as it was set; a reader with a time-only clock returns it with
            // the date fields unset.
            EXPECT_EQ(c.dated ? leapSecond : KELM::DateTime(23, 59, 59, 999), back);
        }
        at = mark();
        EXPECT_EQ(0, module->clock.setSystemTimezone("CET-1CEST,M3.5.0,M10.5.0/3"));
        EXPECT_EQ(1u, since(at).size()) << "the time zone goes to every reader type";
    }
}

TEST_F(GroupControl, ClockValuesAndAnswers) {
    connect(43);
    struct SetCase {
        const char* what;
        KELM::DateTime value;
        int result;
        std::optional<Bytes> sent;
    };
    KELM::DateTime noDate;
    // Sets the time fields only. A reader of type 43 accepts this, as the table below shows,
    // whereas a record with nothing set is refused.
    noDate.hour = 1;
    noDate.minute = 2;
    noDate.second = 3;
    noDate.millisecond = 4;
    // 1999 splits into 19 and 99 (13 63). An unset date goes out as 00 FF FF FF, and 3 seconds
    // with 4 milliseconds as 3004, or 0B BC.
    const SetCase sets[] = {
        {"year 1999", KELM::DateTime(1999, 12, 31, 0, 0, 0, 0), 0,
         Bytes{0x87, 0x13, 0x63, 0x0C, 0x1F, 0x00, 0x00, 0x00, 0x00, 0x00}},
        {"unset date", noDate, 0, Bytes{0x87, 0x00, 0xFF, 0xFF, 0xFF, 0x00, 0x01, 0x02, 0x0B, 0xBC}},
        {"nothing set", KELM::DateTime(), -120, std::nullopt},
    };
    for (const SetCase& c : sets) {
        SCOPED_TRACE(c.what);
        const size_t at = mark();
        EXPECT_EQ(c.result, module->clock.setSystemClock(c.value));
        expectLastResult(c.result);
        if (c.sent) {
            EXPECT_EQ(std::vector<Bytes>{*c.sent}, since(at));
        } else {
            EXPECT_TRUE(since(at).empty());
        }
    }

    // A short answer leaves the caller's record as it was.
    answer(0x88, {0x88, 0x00, 0x14, 0x18, 0x02});
    // Filled with values that differ from an empty record, so both clearing it and writing part of
    // the answer would be noticed. This is unlike getNoiseLevel, which sets its record to 0 on
    // failure.
    KELM::DateTime kept(2001, 1, 1, 1, 1, 1, 1);
    EXPECT_EQ(-102, module->clock.getSystemClock(kept));
    EXPECT_EQ(KELM::DateTime(2001, 1, 1, 1, 1, 1, 1), kept);

    // Time zones of 1 to 255 bytes go out byte for byte.
    const std::string longest(255, 'Z');
    size_t at = mark();
    EXPECT_EQ(0, module->clock.setSystemTimezone(longest));
    ASSERT_EQ(1u, since(at).size());
    // The last of these bytes is the length, FF for 255. It is a single byte, so 256 characters
    // could not be expressed.
    Bytes expected{0x89, 0x01, 0xFF};
    expected.insert(expected.end(), longest.begin(), longest.end());
    EXPECT_EQ(expected, since(at)[0]);
    EXPECT_EQ(longest, sim->state().timezone.value_or(""));
    for (const std::string& refused : {std::string(256, 'Z'), std::string()}) {
        at = mark();
        EXPECT_EQ(-120, module->clock.setSystemTimezone(refused));
        EXPECT_TRUE(since(at).empty());
    }

    // A time-only reader refuses a value without milliseconds.
    connect(45);
    // Taken after connecting again, since the new simulated reader starts its own list of
    // commands.
    const size_t before = mark();
    // Here -1 marks the milliseconds as unset. The date is complete, but this reader's command
    // carries only the time, so the time has to be complete.
    EXPECT_EQ(-120, module->clock.setSystemClock(KELM::DateTime(2024, 1, 1, 1, 1, 1, -1)));
    EXPECT_EQ(-120, module->clock.setSystemClock(KELM::DateTime()));
    EXPECT_TRUE(since(before).empty());
}

TEST_F(GroupControl, KeysAndPasswordsReachTheReaderOnlyWhenInRange) {
    connect(100);
    // Builds a key of count bytes, C0, C1 and so on. The mode is cast from a plain number, so a
    // case can pair any mode with any key length.
    auto desfire = [](int32_t mode, unsigned count) {
        KELM::KeyMifareDesfire k;
        k.authMode = static_cast<KELM::KeyMifareDesfire::AuthenticationMode>(mode);
        std::vector<uint8_t> bytes(count);
        for (unsigned i = 0; i < count; ++i) bytes[i] = static_cast<uint8_t>(0xC0 + i);
        k.setKey(bytes.data(), count);
        return k;
    };
    auto aes = [](int32_t type) {
        KELM::KeyAes k;
        k.aesType = type;
        std::vector<uint8_t> bytes(16, 0xAE);
        k.setKey(bytes.data(), 16);
        return k;
    };
    KELM::KeyMifareClassic mifare;
    mifare.keyType = 0x60;
    mifare.setKey({0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6});
    KELM::KeyEpc epc;
    epc.setKey({0xE1, 0xE2, 0xE3, 0xE4});
    auto password = [](int32_t operation, uint32_t level) {
        KELM::SetPasswordParam p;
        p.operation = operation;
        p.privLevel = level;
        return p;
    };
    const std::string sixteen(16, 'u');
    using K = KELM::KeyManagement;
    // One operation with either the request it has to send or, without a length, its refusal. The
    // head may be shorter than the request, so the total length is checked separately.
    struct Case {
        const char* what;
        std::function<int(K&)> call;
        std::optional<size_t> length;  // of the request sent; none: refused
        Bytes head;                    // the request's first bytes
    };
    // Most limits are tested on both sides: address 7 and 8, index 3 and 4, texts of 16 and 17,
    // level 255 and 256. A 0xA3 request has five bytes before the key, the last being the key
    // length, so 24 bytes make 29. A password request has three bytes and then each text with one
    // byte more: 3 + 17 + 17 = 37, or 5 with both texts empty. Operation 2 is not refused but goes
    // out as 0.
    const Case cases[] = {
        {"MIFARE address 7", [&](K& k) { return k.writeTagAuthentKeyMifare(mifare, 7); }, 9,
         {0xA2, 0x60, 0x07, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6}},
        {"MIFARE address 8", [&](K& k) { return k.writeTagAuthentKeyMifare(mifare, 8); }, {}, {}},
        {"ISO 14443 index 3", [&](K& k) { return k.writeTagAuthentKeyIso14443(desfire(0, 16), 3, true); }, 21,
         {0xA3, 0x01, 0x03, 0x00, 0x10, 0xC0}},
        {"ISO 14443 index 4", [&](K& k) { return k.writeTagAuthentKeyIso14443(desfire(0, 16), 4, true); }, {}, {}},
        {"mode 4 with 24 bytes", [&](K& k) { return k.writeTagAuthentKeyIso14443(desfire(4, 24), 0, false); }, 29,
         {0xA3, 0x00, 0x00, 0x04, 0x18}},
        {"mode 4 with 16 bytes", [&](K& k) { return k.writeTagAuthentKeyIso14443(desfire(4, 16), 0, false); }, {}, {}},
        {"a key of 30 bytes", [&](K& k) { return k.writeTagAuthentKeyIso14443(desfire(4, 30), 0, false); }, {}, {}},
        {"mode 7 with no key", [&](K& k) { return k.writeTagAuthentKeyIso14443(desfire(7, 0), 1, false); }, 5,
         {0xA3, 0x00, 0x01, 0x07, 0x00}},
        {"UCODE DNA index 1", [&](K& k) { return k.writeTagAuthentKeyUcodeDna(aes(0), 1, true); }, 21,
         {0xA3, 0x01, 0x01, 0x05, 0x10, 0xAE}},
        {"UCODE DNA index 2", [&](K& k) { return k.writeTagAuthentKeyUcodeDna(aes(0), 2, true); }, {}, {}},
        {"UCODE DNA of AES type 1", [&](K& k) { return k.writeTagAuthentKeyUcodeDna(aes(1), 0, true); }, {}, {}},
        {"EPC key", [&](K& k) { return k.writeTagAuthentKeyEpc(epc, true); }, 8,
         {0xAD, 0x01, 0x03, 0x04, 0xE1, 0xE2, 0xE3, 0xE4}},
        {"texts of 16", [&](K& k) { return k.setupReaderPassword(sixteen, sixteen, password(1, 255)); }, 37,
         {0xA4, 0x01, 0xFF, 'u'}},
        {"user of 17", [&](K& k) { return k.setupReaderPassword(sixteen + "u", "p", password(1, 1)); }, {}, {}},
        {"password of 17", [&](K& k) { return k.setupReaderPassword("u", sixteen + "p", password(1, 1)); }, {}, {}},
        {"two empty texts, operation 0", [&](K& k) { return k.setupReaderPassword("", "", password(0, 7)); }, 5,
         {0xA4, 0x00, 0x07, 0x00, 0x00}},
        {"operation 2", [&](K& k) { return k.setupReaderPassword("", "", password(2, 7)); }, 5, {0xA4, 0x00}},
        {"level 256", [&](K& k) { return k.setupReaderPassword("", "", password(1, 256)); }, {}, {}},
        {"level -1", [&](K& k) { return k.setupReaderPassword("", "", password(1, static_cast<uint32_t>(-1))); }, {},
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const size_t at = mark();
        const int result = c.call(module->keyManagement);
        expectLastResult(result);
        const std::vector<Bytes> sent = since(at);
        if (!c.length) {
            EXPECT_EQ(-120, result);
            EXPECT_TRUE(sent.empty());
            // A refused case has no request, so the checks on sent[0] must not be reached.
            continue;
        }
        EXPECT_EQ(0, result);
        ASSERT_EQ(1u, sent.size());
        EXPECT_EQ(*c.length, sent[0].size());
        // Safe to cut only because no head in the table is longer than the length checked just
        // above.
        EXPECT_EQ(c.head, Bytes(sent[0].begin(), sent[0].begin() + static_cast<long>(c.head.size())));
    }
    // The keys reached the reader's store.
    const sim::ReaderState s = sim->state();
    ASSERT_FALSE(s.keys.empty());
    EXPECT_EQ(0xA2, s.keys.front().command);
    EXPECT_EQ((Bytes{0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6}), s.keys.front().key);
    ASSERT_FALSE(s.passwords.empty());
    EXPECT_EQ(sixteen, s.passwords.front().password);
}

// A group no reader module attached touches nothing.
TEST(GroupControlDetached, OperationsOfADetachedGroupFindNoReader) {
    // These groups are created on their own and not by a ReaderModule. The antenna number and the
    // time zone are valid ones, so -114 comes from the absent reader and not from a range check.
    KELM::Rf rf;
    KELM::Clock clock;
    KELM::KeyManagement keys;
    KELM::NoiseLevel level;
    KELM::DateTime when;
    EXPECT_EQ(-114, rf.reset());
    EXPECT_EQ(-114, rf.on(1, false, false));
    EXPECT_EQ(-114, rf.getNoiseLevel(level));
    EXPECT_EQ(-114, clock.getSystemClock(when));
    EXPECT_EQ(-114, clock.setSystemTimezone("UTC"));
    EXPECT_EQ(-114, keys.writeTagAuthentKeyEpc(KELM::KeyEpc(), false));
    EXPECT_EQ(-114, keys.setupReaderPassword("", "", KELM::SetPasswordParam()));
}

}  // namespace

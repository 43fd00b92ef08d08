// The lines the RF, clock and key groups write under each logger condition,
// and the keys and passwords they carry, which reach the reader in clear
// and no log output at all. The logger reads its configuration once per
// process; ctest runs each test in a process of its own.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "IntRdrBase.h"
#include "KelmDateTime.h"
#include "KelmKeys.h"
#include "KelmNoiseLevel.h"
#include "ReaderModule.h"
#include "kelmLogFile.h"
#include "requestRig.h"

namespace {

using Bytes = std::vector<unsigned char>;
using KELM::ReaderModule;
using requesttest::ModeCase;
using requesttest::RequestRig;

bool has(const std::string& line, const std::string& part) { return line.find(part) != std::string::npos; }

// Keeps the lines of the three groups under test, so that lines written by other code, such as the
// module's own calls, stay out of the counts in checkLines.
std::vector<std::string> groupLines(const std::vector<std::string>& lines) {
    std::vector<std::string> out;
    for (const std::string& l : lines)
        if (has(l, "KELM::Rf::") || has(l, "KELM::Clock::") || has(l, "KELM::KeyManagement::")) out.push_back(l);
    return out;
}

// Runs operations that succeed and operations that fail on every group.
void runOperations(ReaderModule& m) {
    // Nine group calls follow, of which seven succeed and two are refused with -120. checkLines
    // expects exactly these numbers, so a call added or removed here changes the totals there.
    // Setting the reader type is not among the nine.
    ASSERT_EQ(0, m.setReaderType(43));
    EXPECT_EQ(0, m.rf.on(2, true, false));
    EXPECT_EQ(-120, m.rf.on(0, false, false));
    KELM::NoiseLevel level;
    EXPECT_EQ(0, m.rf.getNoiseLevel(level));
    // Both getSystemClock calls below read this value back: the first, as type 43, with its date,
    // the second, as type 45, without it. The two forms are looked for in the log.
    EXPECT_EQ(0, m.clock.setSystemClock(KELM::DateTime(2024, 2, 29, 23, 59, 59, 999)));
    KELM::KeyMifareClassic key;
    // Address 200 is refused, but the call line with its arguments is written all the same:
    // checkLines looks for Addr=200.
    EXPECT_EQ(-120, m.keyManagement.writeTagAuthentKeyMifare(key, 200));
    KELM::SetPasswordParam param;
    param.operation = 1;
    param.privLevel = 7;
    EXPECT_EQ(0, m.keyManagement.setupReaderPassword("u", "p", param));
    KELM::DateTime now;
    EXPECT_EQ(0, m.clock.getSystemClock(now));
    EXPECT_EQ(0, m.clock.setSystemTimezone("CET-1CEST"));
    // A reader whose clock keeps the time of day alone.
    ASSERT_EQ(0, m.setReaderType(45));
    EXPECT_EQ(0, m.clock.getSystemClock(now));
}

// One logger configuration and the kinds of group line it has to bring out.
struct LineCase {
    const char* conditions;
    bool calls;   // call and OK lines
    bool errors;  // error lines
};

void checkLines(const LineCase& c) {
    // Has to exist before the rig: the configuration is read once, so it must be in place before
    // the first call that logs.
    const logtest::LogFile log(c.conditions);
    {
        // The rig lives in a block of its own, so the module is gone before the log lines are
        // read.
        RequestRig rig(requesttest::kModes[0]);
        ASSERT_TRUE(rig.connected);
        runOperations(*rig.module);
    }
    const std::vector<std::string> lines = groupLines(log.lines());
    size_t calls = 0, oks = 0, errors = 0;
    for (const std::string& l : lines) {
        const bool call = has(l, " TID=");
        const bool error = has(l, "  ERROR :: ");
        if (call) ++calls;
        if (error) ++errors;
        // A line with neither mark has to be an OK line, so a group line of an unexpected form
        // fails here instead of going uncounted.
        if (!call && !error) {
            ++oks;
            EXPECT_TRUE(has(l, " :: OK")) << l;
            EXPECT_TRUE(has(l, "  :: OK")) << "one more blank before the separator: " << l;
        }
        EXPECT_FALSE(call && error) << l;
    }
    // Nine calls end in seven OK lines and two error lines. With logapi alone all three kinds
    // appear, with logerror alone just the two errors.
    EXPECT_EQ(c.calls ? 9u : 0u, calls);
    EXPECT_EQ(c.calls ? 7u : 0u, oks);
    EXPECT_EQ(c.errors ? 2u : 0u, errors);
    if (c.calls) {
        auto any = [&](const std::string& part) {
            for (const std::string& l : lines)
                if (has(l, part)) return true;
            return false;
        };
        EXPECT_TRUE(any("KELM::Rf::on:"));
        EXPECT_TRUE(any(":: AntNo=2 MaintainHostMode=1 DCon=0"));
        EXPECT_TRUE(any(":: OK: Min="));
        EXPECT_TRUE(any(":: New clock: 2024-02-29T23:59:59.999"));
        EXPECT_TRUE(any(":: OK, current clock: 2024-02-29T23:59:59.999"));
        EXPECT_TRUE(any(":: New timezone: CET-1CEST"));
        EXPECT_TRUE(any(":: OK, current clock: 23:59:59.999"));
        EXPECT_TRUE(any(":: Addr=200"));
        EXPECT_TRUE(any(":: operation=1 privLevel=7"));
    }
    if (c.errors) {
        // The two refusals are antenna 0 and key address 200, both reported with the same code and
        // text.
        size_t refused = 0;
        for (const std::string& l : lines)
            if (has(l, "  ERROR :: LibError=-120: Command parameter error")) ++refused;
        EXPECT_EQ(2u, refused);
    }
}

TEST(GroupControlLines, LogapiAlone) { checkLines({"logapi=on", true, true}); }
TEST(GroupControlLines, LogerrorAlone) { checkLines({"logerror=on", false, true}); }
// With neither condition on, all three counts must be 0. As each group line adds to at least one
// of them, this means no group line at all.
TEST(GroupControlLines, Neither) { checkLines({"logpayload=off", false, false}); }

// Distinctive keys and passwords of all five operations, accepted, refused
// and answered with a status, with every log of both libraries on.
class GroupControlSecrets : public ::testing::TestWithParam<ModeCase> {};

// Sends the same secrets three ways, accepted, answered with a status and refused, then checks two
// things: that the simulated reader got them in clear and that the log text holds none of them.
// The first gives the second its meaning, since a key that was never sent could not show up in a
// log either.
TEST_P(GroupControlSecrets, KeysAndPasswordsReachNoLog) {
    const logtest::LogFile log("logapi=on\nlogpayload=on\nlogreaderbase=on\nlogerror=on",
                               "[QUIRN]\nlogprotocol=on\nlogpayload=on\nlogerror=on");
    const uint8_t mifare[6] = {0x5A, 0x17, 0xC3, 0x9E, 0x42, 0xB8};
    const uint8_t epc[4] = {0xD7, 0x3C, 0x81, 0xF6};
    std::vector<uint8_t> desfire(16), aes(16);
    for (int i = 0; i < 16; ++i) {
        // Gives sixteen different bytes, beginning 9D 8C BF, so a run of three found in the log is
        // hardly there by chance. The cast keeps the low byte, which matters for the AES key,
        // where i * 29 reaches 435.
        desfire[i] = static_cast<uint8_t>(0x9D ^ (i * 17));
        aes[i] = static_cast<uint8_t>(0x6B ^ (i * 29));
    }
    const std::string user = "operatorZq";
    const std::string password = "Qx7secretPW";
    // Declared outside the block because the commands are examined after the rig and its simulated
    // reader are gone.
    std::vector<sim::Request> received;
    {
        RequestRig rig(GetParam());
        ASSERT_TRUE(rig.connected);
        KELM::KeyManagement& keys = rig.module->keyManagement;
        KELM::KeyMifareClassic mifareKey;
        mifareKey.setKey(mifare);
        KELM::KeyEpc epcKey;
        epcKey.setKey(epc);
        KELM::KeyMifareDesfire desfireKey;
        desfireKey.setKey(desfire.data(), 16);
        KELM::KeyAes aesKey;
        aesKey.setKey(aes.data(), 16);
        KELM::SetPasswordParam param;
        param.privLevel = 3;
        // After each exchange, whatever its result, the request holds none
        // of its secret bytes any more.
        KELM::Payload::PlBuf& buffer =
            static_cast<KELM::Internal::ReaderBase*>(rig.module->privateInterface())->getPlBuf();
        // Slides a window of n bytes over the request and fails on the first full match. Writing
        // the bound as at + n <= length keeps it right for a request shorter than the secret: with
        // length 5 and n 6 the loop never runs, where length - n would wrap around.
        auto wiped = [&](const uint8_t* bytes, size_t n) {
            const unsigned char* data = buffer.request.m_data;
            const size_t length = buffer.request.m_length;
            for (size_t at = 0; at + n <= length; ++at)
                if (std::equal(bytes, bytes + n, data + at)) return false;
            return true;
        };
        // Each secret is looked for directly after its own call, before the next operation can put
        // another request in its place.
        auto all = [&](int expected) {
            EXPECT_EQ(expected, keys.writeTagAuthentKeyMifare(mifareKey, 1));
            EXPECT_TRUE(wiped(mifare, 6));
            EXPECT_EQ(expected, keys.writeTagAuthentKeyEpc(epcKey, true));
            EXPECT_TRUE(wiped(epc, 4));
            EXPECT_EQ(expected, keys.writeTagAuthentKeyIso14443(desfireKey, 2, false));
            EXPECT_TRUE(wiped(desfire.data(), 16));
            EXPECT_EQ(expected, keys.writeTagAuthentKeyUcodeDna(aesKey, 1, false));
            EXPECT_TRUE(wiped(aes.data(), 16));
            EXPECT_EQ(expected, keys.setupReaderPassword(user, password, param));
            EXPECT_TRUE(wiped(reinterpret_cast<const uint8_t*>(password.data()), password.size()));
        };
        all(0);
        // Four command codes cover the five operations, because the ISO 14443 and UCODE DNA keys
        // both travel under 0xA3.
        rig.sim.updateState([](sim::ReaderState& s) {
            for (uint8_t c : {0xA2, 0xA3, 0xA4, 0xAD}) s.commandStatus[c] = 0x84;
        });
        all(0x84);
        // Refused before anything is sent.
        EXPECT_EQ(-120, keys.writeTagAuthentKeyMifare(mifareKey, 9));
        EXPECT_EQ(-120, keys.writeTagAuthentKeyIso14443(desfireKey, 4, false));
        EXPECT_EQ(-120, keys.writeTagAuthentKeyUcodeDna(aesKey, 2, false));
        // The level has to fit in one byte, so 300 is out of range.
        param.privLevel = 300;
        EXPECT_EQ(-120, keys.setupReaderPassword(user, password, param));
        // Copied while the simulated reader still exists.
        received = rig.sim.commands();
    }

    // The reader received them in clear.
    auto sentInClear = [&](const uint8_t* bytes, size_t n) {
        for (const sim::Request& r : received) {
            const Bytes p(r.payload.begin(), r.payload.end());
            for (size_t at = 0; at + n <= p.size(); ++at)
                if (std::equal(bytes, bytes + n, p.begin() + static_cast<long>(at))) return true;
        }
        return false;
    };
    EXPECT_TRUE(sentInClear(mifare, 6));
    EXPECT_TRUE(sentInClear(epc, 4));
    EXPECT_TRUE(sentInClear(desfire.data(), 16));
    EXPECT_TRUE(sentInClear(aes.data(), 16));
    EXPECT_TRUE(sentInClear(reinterpret_cast<const uint8_t*>(password.data()), password.size()));

    const std::string text = log.allText();
    // Guards the search below: with an empty or unwritten log, no secret would be found and the
    // test would pass without proving anything.
    ASSERT_TRUE(has(text, "##")) << "the logs were written, the secrets masked";
    // Writes bytes as a log dump might show them: 17 C3 9E gives "17 C3 9E" with a blank as
    // separator and "17C39E" with none.
    auto hex = [](const uint8_t* b, size_t n, const char* separator) {
        std::string out;
        char buf[4];
        for (size_t i = 0; i < n; ++i) {
            std::snprintf(buf, sizeof buf, "%02X", b[i]);
            if (i != 0) out += separator;
            out += buf;
        }
        return out;
    };
    std::vector<std::string> secrets = {user, password};
    // Three bytes from inside each key are enough to give it away, so a log that masks only the
    // first byte or breaks the key across lines can still be caught. For the MIFARE key these are
    // 17 C3 9E.
    const std::vector<std::pair<const uint8_t*, size_t>> keyBytes = {
        {mifare + 1, 3}, {epc + 1, 3}, {desfire.data() + 2, 3}, {aes.data() + 2, 3}};
    for (const auto& k : keyBytes)
        for (const char* separator : {" ", ""}) secrets.push_back(hex(k.first, k.second, separator));
    // The password could also appear in a payload dump, where its text would not be found; its
    // second to fourth characters, x7s, would read 78 37 73.
    secrets.push_back(hex(reinterpret_cast<const uint8_t*>(password.data()) + 1, 3, " "));
    for (const std::string& s : secrets) EXPECT_FALSE(has(text, s)) << s;
}

INSTANTIATE_TEST_SUITE_P(BothRequestModes, GroupControlSecrets, ::testing::ValuesIn(requesttest::kModes),
                         [](const ::testing::TestParamInfo<ModeCase>& info) { return std::string(info.param.name); });

}  // namespace

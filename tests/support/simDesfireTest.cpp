// Tests of the simulated DESFire card and the reader's DESFire commands:
// raw requests over a loopback socket, answers read with the independent
// framing of testFrames.h.
#include <gtest/gtest.h>

#include <chrono>
#include <vector>

#include "simRawHost.h"
#include "simReader.h"

namespace {

using sim::Bytes;
using sim::DesfireApplication;
using sim::DesfireCard;
using sim::DesfireFile;
using sim::ReaderState;

// The first operand is taken by value and returned extended, so constants such as kAid stay
// unchanged and nested calls build a request from left to right.
Bytes cat(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

const Bytes kAid{0x56, 0x34, 0x12};  // application 0x123456 on the wire
// SetUp() puts this value into key 1 of the card application and, spelled out byte by byte, into
// reader key 5. The two must stay equal, or C1 requests with reader key 5 and card key 1 fail
// authentication.
const Bytes kKey{0x10, 0x21, 0x32, 0x43, 0x54, 0x65, 0x76, 0x87, 0x98, 0xA9, 0xBA, 0xCB, 0xDC, 0xED, 0xFE, 0x0F};
// What precedes the card's own bytes in a good block answer; native() compares these five bytes
// and cuts them off.
const Bytes kTclAnswer{0xB2, 0x00, 0x02, 0x00, 0x00};

// Gives a test its own simulated reader and card, since gtest builds a new fixture object per
// test. Three routes lead to the same card state: native() for bare card frames, c1() for requests
// that name application and keys themselves, and host.ask() with 0xC3 for commands on the selected
// application.
class DesfireSim : public ::testing::Test {
protected:
    void SetUp() override {
        sim::attachIso14443_4Card(host.sim());
        host.state([](ReaderState& s) {
            s.field.iso14443_4 = sim::Iso14443_4Card{};
            DesfireCard card;
            // Application 0x123456: AES, 3 keys, key 1 = kKey; file 1 standard
            // data (1024 bytes, RW key 1), file 2 backup (16 bytes, RW key 1).
            DesfireApplication app = DesfireApplication::make(0x0F, 0x83);
            // Keys 0 and 2 keep the value make() gave them, 16 zero bytes, which the tests with a
            // zero reader key depend on.
            app.keys[1].value = kKey;
            // Both rights bytes are 0x11, so each four-bit right names card key 1, and a session
            // authenticated with card key 0 is refused with 0xAE.
            app.files[1] = DesfireFile::standard(1024, 0x00, 0x11, 0x11);
            app.files[2] = DesfireFile::backup(16, 0x00, 0x11, 0x11);
            card.applications[0x123456] = app;
            s.field.desfire = card;
        });
        // A fatal failure in SetUp() makes gtest skip the test body, so no test runs without
        // reader key 5.
        ASSERT_EQ(host.ask({0xA3, 0x00, 0x05, 0x00, 0x10, 0x10, 0x21, 0x32, 0x43, 0x54, 0x65, 0x76, 0x87, 0x98, 0xA9,
                            0xBA, 0xCB, 0xDC, 0xED, 0xFE, 0x0F}),
                  (Bytes{0xA3, 0x00}));  // reader key 5 = kKey
    }

    // A native frame in one T=CL block; the card's answer behind the block answer.
    Bytes native(const Bytes& frame) {
        const Bytes a = host.ask(cat({0xB2, 0xBE, 0x81}, frame));
        // The size test must come first, as std::equal would read past the end of a short answer.
        // Any other start gives an empty result, which equals none of the expected card answers.
        if (a.size() < kTclAnswer.size() || !std::equal(kTclAnswer.begin(), kTclAnswer.end(), a.begin())) return {};
        // The 5 is the length of kTclAnswer and has to follow it. What remains begins with the
        // card's status byte.
        return Bytes(a.begin() + 5, a.end());
    }
    // Puts the application identifier and the reader key in front of the command's own fields,
    // which begin with the card key number. c1(0xFA, 5, {0x01}) sends C1 FA 00 56 34 12 05 01.
    Bytes c1(uint8_t code, uint8_t readerKey, const Bytes& fields) {
        return host.ask(cat(cat({0xC1, code, 0x00}, kAid), cat({readerKey}, fields)));
    }
    // Returns a copy, so later requests do not alter a card taken earlier. The field must hold a
    // DESFire card, because the optional is dereferenced unchecked.
    DesfireCard card() { return *host.field().desfire; }

    simtest::RawHost host;
};

TEST_F(DesfireSim, GetVersionAnswersThreeFramesAndThenRefusesAF) {
    const DesfireCard c = card();
    EXPECT_EQ(native({0x60}), cat({0xAF}, c.hardwareVersion));
    EXPECT_EQ(native({0xAF}), cat({0xAF}, c.softwareVersion));
    // Status 0x00 in place of 0xAF marks the last frame. Nothing is pending after it, so the next
    // 0xAF gets 0x1C.
    EXPECT_EQ(native({0xAF}), cat(cat(cat({0x00}, c.uid), c.batch), {c.productionWeek, c.productionYear}));
    EXPECT_EQ(native({0xAF}), (Bytes{0x1C}));
    // The log also holds the refused fourth frame, not only those answered with data.
    EXPECT_EQ(card().nativeFrames, (std::vector<Bytes>{{0x60}, {0xAF}, {0xAF}, {0xAF}}));
    // Another command in between drops the rest of the answer.
    EXPECT_EQ(native({0x60}).size(), 8u);
    // 0x6E completes in a single frame of status and three bytes. Two version frames were still
    // outstanding, yet the 0xAF that follows gets 0x1C.
    EXPECT_EQ(native({0x6E}).size(), 4u);
    EXPECT_EQ(native({0xAF}), (Bytes{0x1C}));
}

TEST_F(DesfireSim, TwentyApplicationIdsTakeTwoFramesNativelyAndOneAnswerInC3) {
    host.state([](ReaderState& s) {
        // Nineteen identifiers, 0x010001 to 0x010013, join 0x123456 from SetUp() to make twenty.
        for (uint32_t i = 1; i < 20; ++i) s.field.desfire->applications[0x010000 + i] = DesfireApplication::make();
    });
    Bytes ids;
    // Least significant byte first: 0x010001 goes out as 01 00 01.
    for (uint32_t i = 1; i < 20; ++i) ids.insert(ids.end(), {static_cast<uint8_t>(i), 0x00, 0x01});
    ids.insert(ids.end(), kAid.begin(), kAid.end());  // ascending: 0x123456 last

    const Bytes first = native({0x6A});
    // Twenty identifiers are 60 bytes. The first frame takes 19 of them, 57 bytes behind the
    // status, and the last moves to a second frame of 4 bytes. ASSERT_EQ stops the test before
    // first[0] is read from an empty answer.
    ASSERT_EQ(first.size(), 1u + 19 * 3);
    EXPECT_EQ(first[0], 0xAF);
    const Bytes second = native({0xAF});
    EXPECT_EQ(cat(Bytes(first.begin() + 1, first.end()), Bytes(second.begin() + 1, second.end())), ids);
    EXPECT_EQ(second, cat({0x00}, kAid));

    // For 0xC3 the reader joins both frames itself, so the 60 bytes follow one status with no 0xAF
    // between.
    EXPECT_EQ(host.ask({0xC3, 0x6A, 0x00, 0x00}), cat({0xC3, 0x00}, ids));
}

TEST_F(DesfireSim, C1AuthenticateChecksReaderKeyAgainstCardKey) {
    // Reader key 6 is written straight into the state, with the same header form that SetUp()
    // sends for key 5.
    host.state([](ReaderState& s) { s.keys.push_back({0xA3, {0x00, 0x06, 0x00, 0x10}, Bytes(16, 0x00)}); });
    struct Case {
        const char* what;
        Bytes aid;
        uint8_t readerKey;
        uint8_t cardKey;
        Bytes answer;
    };
    // Refusals by the card come back as 0x97 0x01 0x91 and the card's status, while a key missing
    // in the reader gives 0x97 0x02 0x00 0x01. The application has keys 0 to 2, so card key 3 is
    // the first number refused with 0x40.
    const std::vector<Case> cases = {
        {"equal keys", kAid, 5, 1, {0xC1, 0x00}},
        {"zero reader key, default card key 0", kAid, 6, 0, {0xC1, 0x00}},
        {"different bytes", kAid, 6, 1, {0xC1, 0x97, 0x01, 0x91, 0xAE}},
        {"no such reader key", kAid, 9, 1, {0xC1, 0x97, 0x02, 0x00, 0x01}},
        {"no such card key", kAid, 5, 3, {0xC1, 0x97, 0x01, 0x91, 0x40}},
        {"no such application", {0x01, 0x02, 0x03}, 5, 1, {0xC1, 0x97, 0x01, 0x91, 0xA0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(host.ask(cat(cat({0xC1, 0xFA, 0x00}, c.aid), {c.readerKey, c.cardKey})), c.answer);
    }
    // Two of the six cases succeed, and refused attempts do not count.
    EXPECT_EQ(card().authentications, 2u);
    EXPECT_EQ(host.ask(cat(cat({0xC1, 0xFA, 0x00}, kAid), {0x05, 0x01, 0x00})), (Bytes{0xC1, 0x81}));
    // An empty field is reported as 0x01. From here on card() must not be called, because it
    // dereferences the optional just reset.
    host.state([](ReaderState& s) { s.field.desfire.reset(); });
    EXPECT_EQ(c1(0xFA, 5, {0x01}), (Bytes{0xC1, 0x01}));
}

TEST_F(DesfireSim, C1Writes1024BytesAndReadsThemBackUnderTheFileRights) {
    Bytes data(1024);
    // The pattern repeats only after 256 bytes, so a chunk stored a few bytes off shows up in the
    // comparison.
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 7 + 3);
    // The fields are card key 1, file 1, comm settings 0, a three-byte offset and a three-byte
    // length, low byte first: 00 04 00 is 0x000400, or 1024.
    EXPECT_EQ(c1(0x3D, 5, cat({0x01, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x04, 0x00}, data)), (Bytes{0xC1, 0x00}));
    // Length 0 reads from the offset to the end of the file, here the full 1024 bytes.
    EXPECT_EQ(c1(0xBD, 5, {0x01, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}), cat({0xC1, 0x00}, data));
    // Offset FE 03 00 is 1022, so two bytes end exactly at the end of the file.
    EXPECT_EQ(c1(0xBD, 5, {0x01, 0x01, 0x00, 0xFE, 0x03, 0x00, 0x02, 0x00, 0x00}),
              (Bytes{0xC1, 0x00, data[1022], data[1023]}));
    EXPECT_EQ(card().applications.at(0x123456).files.at(1).contents.data, data);

    // Beyond the end, other comm settings, a card key without the right.
    EXPECT_EQ(c1(0xBD, 5, {0x01, 0x01, 0x00, 0xFF, 0x03, 0x00, 0x02, 0x00, 0x00}),
              (Bytes{0xC1, 0x97, 0x01, 0x91, 0xBE}));
    EXPECT_EQ(c1(0xBD, 5, {0x01, 0x01, 0x03, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00}),
              (Bytes{0xC1, 0x97, 0x01, 0x91, 0x1E}));
    // Reader key 6 equals card key 0, so authentication passes and the 0xAE comes from the file
    // rights alone. Without it the answer would be the reader's own missing-key error.
    host.state([](ReaderState& s) { s.keys.push_back({0xA3, {0x00, 0x06, 0x00, 0x10}, Bytes(16, 0x00)}); });
    EXPECT_EQ(c1(0xBD, 6, {0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00}),
              (Bytes{0xC1, 0x97, 0x01, 0x91, 0xAE}));
}

TEST_F(DesfireSim, BackupFileChangesWaitForCommitAndAbortDropsThem) {
    const Bytes write = {0x01, 0x02, 0x00, 0x04, 0x00, 0x00, 0x02, 0x00, 0x00, 0xAA, 0xBB};
    const Bytes read = {0x01, 0x02, 0x00, 0x04, 0x00, 0x00, 0x02, 0x00, 0x00};
    // The write stays pending through the read that follows, since the commit after that read
    // still brings AA BB into view.
    EXPECT_EQ(c1(0x3D, 5, write), (Bytes{0xC1, 0x00}));
    EXPECT_EQ(c1(0xBD, 5, read), (Bytes{0xC1, 0x00, 0x00, 0x00}));  // pending, not visible
    EXPECT_EQ(native({0xC7}), (Bytes{0x00}));
    EXPECT_EQ(c1(0xBD, 5, read), (Bytes{0xC1, 0x00, 0xAA, 0xBB}));
    EXPECT_EQ(native({0xC7}), (Bytes{0x0C}));  // nothing left to commit

    EXPECT_EQ(c1(0x3D, 5, {0x01, 0x02, 0x00, 0x04, 0x00, 0x00, 0x01, 0x00, 0x00, 0x77}), (Bytes{0xC1, 0x00}));
    // The abort goes through 0xC3 although the write came through 0xC1: pending changes belong to
    // the card, not to the command that made them. The commit at the end then finds nothing.
    EXPECT_EQ(host.ask({0xC3, 0xA7, 0x00, 0x00}), (Bytes{0xC3, 0x00}));
    EXPECT_EQ(c1(0xBD, 5, read), (Bytes{0xC1, 0x00, 0xAA, 0xBB}));
    EXPECT_EQ(native({0xC7}), (Bytes{0x0C}));
}

TEST_F(DesfireSim, C1ValueAndRecordChangesTakeEffectAtCommit) {
    host.state([](ReaderState& s) {
        auto& files = s.field.desfire->applications.at(0x123456).files;
        // Limits 0 and 1000, start value 100, limited credit allowed.
        files[3] = DesfireFile::valueFile(0, 1000, 100, 0x01, 0x00, 0x11, 0x11);
        // A cyclic file with records of 4 bytes, three of them readable.
        files[4] = DesfireFile::records(true, 4, 3, 0x00, 0x11, 0x11);
    });
    // Only the low 16 bits of the amount are sent and the upper two bytes stay 0, so amounts must
    // lie between 0 and 65535.
    auto value = [&](uint8_t code, int32_t amount) {
        const uint32_t a = static_cast<uint32_t>(amount);
        return c1(code, 5, {0x01, 0x03, 0x00, static_cast<uint8_t>(a), static_cast<uint8_t>(a >> 8), 0x00, 0x00});
    };
    const Bytes getValue = {0x01, 0x03, 0x00};
    EXPECT_EQ(value(0x0C, 50), (Bytes{0xC1, 0x00}));
    EXPECT_EQ(c1(0x6C, 5, getValue), (Bytes{0xC1, 0x00, 100, 0, 0, 0}));
    EXPECT_EQ(native({0xC7}), (Bytes{0x00}));
    EXPECT_EQ(c1(0x6C, 5, getValue), (Bytes{0xC1, 0x00, 150, 0, 0, 0}));
    // The committed value is 150, and 150 - 151 falls under the limit of 0. The refusal leaves the
    // value alone, and a debit of 30 is then accepted.
    EXPECT_EQ(value(0xDC, 151), (Bytes{0xC1, 0x97, 0x01, 0x91, 0xBE}));  // below the lower limit
    EXPECT_EQ(value(0xDC, 30), (Bytes{0xC1, 0x00}));
    // This commit brings the value to 120 and makes the 30 debited the ceiling for the limited
    // credits (0x1C) below. The refused 31 uses up nothing, so 30 still fits and restores 150.
    EXPECT_EQ(native({0xC7}), (Bytes{0x00}));
    EXPECT_EQ(value(0x1C, 31), (Bytes{0xC1, 0x97, 0x01, 0x91, 0xBE}));  // more than was debited
    EXPECT_EQ(value(0x1C, 30), (Bytes{0xC1, 0x00}));
    EXPECT_EQ(native({0xC7}), (Bytes{0x00}));
    EXPECT_EQ(c1(0x6C, 5, getValue), (Bytes{0xC1, 0x00, 150, 0, 0, 0}));

    // Four records into a cyclic file of three: the oldest goes.
    for (uint8_t r = 1; r <= 4; ++r) {
        EXPECT_EQ(c1(0x3B, 5, {0x01, 0x04, 0x00, 0x00, 0x00, 0x00, 0x04, 0x00, 0x00, r, r, r, r}), (Bytes{0xC1, 0x00}));
        EXPECT_EQ(native({0xC7}), (Bytes{0x00}));
    }
    // First record 0 and count 0 ask for the whole file, which comes back oldest first. The last
    // three bytes give the record size, 4, and must match the file.
    const Bytes all = {0x01, 0x04, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x04, 0x00, 0x00};
    EXPECT_EQ(c1(0xBB, 5, all), (Bytes{0xC1, 0x00, 2, 2, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4}));
    EXPECT_EQ(c1(0xBB, 5, {0x01, 0x04, 0x00, 0x01, 0x00, 0x00, 0x01, 0x00, 0x00, 0x04, 0x00, 0x00}),
              (Bytes{0xC1, 0x00, 3, 3, 3, 3}));  // one back from the newest
    EXPECT_EQ(c1(0xBB, 5, {0x01, 0x04, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x05, 0x00, 0x00}),
              (Bytes{0xC1, 0x97, 0x01, 0x91, 0x9E}));  // another record size
}

TEST_F(DesfireSim, C1ChangeKeyNeedsTheOldKeyAndSetsKeyAndVersion) {
    host.state([](ReaderState& s) { s.keys.push_back({0xA3, {0x00, 0x06, 0x00, 0x10}, Bytes(16, 0x00)}); });
    auto changeKey = [&](uint8_t keyNo, const Bytes& oldKey, const Bytes& newKey, uint8_t version) {
        // The leading 0x00 is the card key to authenticate with, which reader key 6 matches. The
        // size byte tells how much of the padded new key counts.
        Bytes fields = {0x00, keyNo, static_cast<uint8_t>(newKey.size())};
        Bytes o = oldKey, n = newKey;
        // Both keys always occupy 24 bytes on the wire, whatever their real length.
        o.resize(24);
        n.resize(24);
        return c1(0xC4, 6, cat(cat(cat(fields, o), n), {version}));
    };
    EXPECT_EQ(changeKey(2, kKey, kKey, 7), (Bytes{0xC1, 0x97, 0x01, 0x91, 0xAE}));  // old key wrong
    EXPECT_EQ(changeKey(2, Bytes(16, 0x00), kKey, 7), (Bytes{0xC1, 0x00}));
    // Reads the version of key 2 in the application that the C1 request before it left selected.
    EXPECT_EQ(native({0x64, 0x02}), (Bytes{0x00, 0x07}));
    EXPECT_EQ(card().applications.at(0x123456).keys[2].value, kKey);
    EXPECT_EQ(changeKey(1, kKey, Bytes(8, 0x01), 1), (Bytes{0xC1, 0x97, 0x01, 0x91, 0x7E}));  // AES takes 16
}

TEST_F(DesfireSim, NativeCreateApplicationTakesIsoFileIdByKeySettings2) {
    struct Case {
        const char* what;
        Bytes frame;
        Bytes answer;
    };
    // The cases run in order on one card. The refused first frame must create nothing, or the
    // second could not create application 1; the third relies on that second one. Bit 0x20 of the
    // last settings byte announces ISO file ids: 0xA2 has it, 0x02 and 0x42 do not.
    const std::vector<Case> cases = {
        {"ISO flag without ISO file id", {0xCA, 0x01, 0x00, 0x00, 0x0F, 0xA2}, {0x7E}},
        {"ISO file id and name", {0xCA, 0x01, 0x00, 0x00, 0x0F, 0xA2, 0x34, 0x12, 0x41, 0x42}, {0x00}},
        {"same AID again", {0xCA, 0x01, 0x00, 0x00, 0x0F, 0x02}, {0xDE}},
        {"no ISO file ids", {0xCA, 0x02, 0x00, 0x00, 0x0F, 0x42}, {0x00}},
        {"DF names", {0x6D}, {0x00, 0x01, 0x00, 0x00, 0x34, 0x12, 0x41, 0x42}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(native(c.frame), c.answer);
    }
    // From settings byte 0x42: the low digit gives two keys, the high one the 24-byte key type.
    const DesfireApplication app = card().applications.at(0x000002);
    EXPECT_EQ(app.keys.size(), 2u);
    EXPECT_EQ(app.keys[0].value.size(), 24u);  // 3K3DES
}

TEST_F(DesfireSim, C3FlexibleAuthenticationLastsUntilTheNextSelect) {
    const Bytes select = cat({0xC3, 0x5A, 0x00, 0x00}, kAid);
    const Bytes uid = {0xC3, 0x51, 0x00, 0x00};
    EXPECT_EQ(host.ask(select), (Bytes{0xC3, 0x00}));
    EXPECT_EQ(host.ask(uid), (Bytes{0xC3, 0x97, 0x01, 0x91, 0xAE}));
    // Reader key 5 against card key 1; the request carries no application and works on the one
    // selected before.
    EXPECT_EQ(host.ask({0xC3, 0xFA, 0x00, 0x05, 0x01}), (Bytes{0xC3, 0x00}));
    EXPECT_EQ(host.ask(uid), cat({0xC3, 0x00}, card().uid));
    EXPECT_EQ(host.ask(select), (Bytes{0xC3, 0x00}));
    EXPECT_EQ(host.ask(uid), (Bytes{0xC3, 0x97, 0x01, 0x91, 0xAE}));
}

// Byte orders of the C3 layouts: ISO file ids big-endian in the request,
// little-endian on the card; names behind a length byte.
TEST_F(DesfireSim, C3ManagesApplicationsFilesAndKeysOnOneSession) {
    // Reader key 6 and SAM key 0x01 version 0x00 hold the zeros of a new application's keys; SAM
    // key 0x02 version 0x05 holds the replacement for key 1.
    host.state([](ReaderState& s) {
        s.keys.push_back({0xA3, {0x00, 0x06, 0x00, 0x10}, Bytes(16, 0x00)});
        s.sams[1].keys[{0x01, 0x00}] = Bytes(16, 0x00);
        s.sams[1].keys[{0x02, 0x05}] = kKey;
    });
    Bytes defaultKey(24, 0x5D);
    struct Step {
        const char* what;
        Bytes request;
        Bytes answer;
    };
    // The steps share one card session and build on each other, so their order matters.
    // Application 1 must exist before the select, and the select decides where the file and key
    // commands act. Setting the default key leaves the existing key 0 at zeros, which the
    // authentication after it shows. The SAM change gives key 1 the SAM key's version, 0x05;
    // sending it again fails because the old key no longer matches.
    const std::vector<Step> steps = {
        {"create with ISO id and name", {0xC3, 0xCA, 0x00, 0x03, 0x01, 0x00, 0x00, 0x0F, 0x82, 0x12, 0x34, 0x02, 0x41, 0x42},
         {0xC3, 0x00}},
        {"DF names", {0xC3, 0x6D, 0x00, 0x00}, {0xC3, 0x00, 0x01, 0x00, 0x00, 0x34, 0x12, 0x41, 0x42}},
        {"select", {0xC3, 0x5A, 0x00, 0x00, 0x01, 0x00, 0x00}, {0xC3, 0x00}},
        {"file with ISO id", {0xC3, 0xCD, 0x00, 0x01, 0x05, 0x01, 0xE1, 0x00, 0xEE, 0xEE, 0x20, 0x00, 0x00}, {0xC3, 0x00}},
        {"ISO file ids", {0xC3, 0x61, 0x00, 0x00}, {0xC3, 0x00, 0xE1, 0x01}},
        {"file settings", {0xC3, 0xF5, 0x00, 0x00, 0x05}, {0xC3, 0x00, 0x00, 0x00, 0xEE, 0xEE, 0x20, 0x00, 0x00}},
        {"value file", {0xC3, 0xCC, 0x00, 0x00, 0x06, 0x00, 0xEE, 0xEE, 0, 0, 0, 0, 0xE8, 0x03, 0, 0, 0x0A, 0, 0, 0, 0x01},
         {0xC3, 0x00}},
        {"get value", {0xC3, 0x6C, 0x00, 0x00, 0x06, 0x00}, {0xC3, 0x00, 0x0A, 0x00, 0x00, 0x00}},
        {"delete file", {0xC3, 0xDF, 0x00, 0x00, 0x05}, {0xC3, 0x00}},
        {"file ids", {0xC3, 0x6F, 0x00, 0x00}, {0xC3, 0x00, 0x06}},
        {"default key", cat(cat({0xC3, 0x5C, 0x00, 0x00, 0x01}, defaultKey), {0x09}), {0xC3, 0x00}},
        {"authenticate key 0", {0xC3, 0xFA, 0x00, 0x06, 0x00}, {0xC3, 0x00}},
        {"SAM change of key 1", {0xC3, 0xC4, 0x01, 0x01, 0x28, 0x00, 0x01, 0x01, 0x00, 0x02, 0x05, 0x00}, {0xC3, 0x00}},
        {"key version", {0xC3, 0x64, 0x00, 0x01}, {0xC3, 0x00, 0x05}},
        {"SAM change with the old key gone", {0xC3, 0xC4, 0x01, 0x01, 0x28, 0x00, 0x01, 0x01, 0x00, 0x02, 0x05, 0x00},
         {0xC3, 0x97, 0x01, 0x91, 0xAE}},
        {"wrong length", {0xC3, 0x6F, 0x00}, {0xC3, 0x81}},
    };
    for (const Step& st : steps) {
        SCOPED_TRACE(st.what);
        EXPECT_EQ(host.ask(st.request), st.answer);
    }
    const DesfireCard c = card();
    EXPECT_EQ(c.applications.at(1).keys[1].value, kKey);
    ASSERT_TRUE(c.defaultKey.has_value());
    EXPECT_EQ(c.defaultKey->value, defaultKey);
    EXPECT_EQ(c.defaultKey->version, 0x09);
}

TEST_F(DesfireSim, C3SamAuthenticationTakesTheSlotsKeyAndHoldsTheAnswer) {
    host.state([](ReaderState& s) {
        // Selected directly on the card, because 0xC3 authentication names no application.
        s.field.desfire->select(0x123456);
        s.sams[1].keys[{0x20, 0x03}] = kKey;
        s.sams[1].answerDelayMs = 150;
    });
    const Bytes div = {1, 2, 3, 4, 5, 6, 7, 8};
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(host.ask(cat({0xC3, 0xFA, 0x01, 0x01, 0x28, 0x00, 0x01, 0x00, 0x20, 0x03, 0x08}, div)),
              (Bytes{0xC3, 0x00}));
    // Only a lower bound is checked, as the upper one would depend on the load of the machine.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(150));
    // value_or turns a missing authentication into 0xFF, which fails the comparison without
    // reading an empty optional.
    EXPECT_EQ(card().authenticatedKey.value_or(0xFF), 1);
    const sim::SamSlot slot = host.sim().state().sams.at(1);
    EXPECT_EQ(slot.lastTimeout.value_or(0), 0x28);
    EXPECT_EQ(slot.diversificationInputs, std::vector<Bytes>{div});

    // The delay has been measured; the refusals below need not wait for it.
    host.state([](ReaderState& s) { s.sams[1].answerDelayMs = 0; });
    EXPECT_EQ(host.ask({0xC3, 0xFA, 0x01, 0x01, 0x28, 0x00, 0x01, 0x00, 0x20, 0x04, 0x00}),
              (Bytes{0xC3, 0x97, 0x03, 0x6A, 0x88}));  // no key of that version
    EXPECT_EQ(host.ask({0xC3, 0xFA, 0x01, 0x02, 0x28, 0x00, 0x01, 0x00, 0x20, 0x03, 0x00}),
              (Bytes{0xC3, 0x31}));  // no SAM in slot 2
    EXPECT_EQ(host.ask({0xC3, 0xFA, 0x01, 0x01, 0x28, 0x00, 0x01, 0x00, 0x20, 0x03, 0x05, 1, 2, 3, 4, 5}),
              (Bytes{0xC3, 0x11}));  // a diversification input of 5 bytes
}

}  // namespace

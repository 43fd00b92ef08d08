// The MIFARE DESFire handler and its soft-crypto front end to end: a reader
// module connected to the simulated reader's DESFire card (native frames in
// T=CL APDUs, reader command 0xC1 with the reader's key store), the handler
// from the reader's factory. Covered: the exact bytes of the reader-crypto
// requests and native frames and the arguments refused before anything is
// sent, the evaluation of the answers and of a crypto status, the
// additional-frame loop and its bounds, the facade's creation on first use
// and the SAM timeout it sets, a whole card scenario, and the keys kept out
// of every log and out of the request buffer.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "secretText.h"
#include "thDesfireRig.h"

namespace {

using namespace desfiretest;
using KELM::TagHandler::ThBase;
namespace tcl = sim::tcl;

// A request that outgrows the request buffer ends with this. In the table below a writeRecord of
// 32744 bytes still fits, being 16 header bytes plus the data, 32760 in all, while one byte more
// gives -103.
constexpr int kBuildError = -103;
// An answer came but its shape is wrong: another amount than asked, a frame without its status
// byte, or a card still asking for more at the loop's bound.
constexpr int kParserError = -104;
// An argument was refused before anything went to the reader, so the tests pair this result with
// an unchanged count of sent commands.
constexpr int kParameterError = -120;
// getValue gives this for status 0 with a value that is not exactly four bytes long.
constexpr int kProcessingError = -125;
// Positive results are status bytes handed through to the caller. This one can bring three more
// bytes, a source and a two-byte code, which the handler keeps for lastErrorSource and
// lastErrorCode.
constexpr int kCrypto = 0x97;
// The ISO error that goes with this status is read separately, through lastIsoError.
constexpr int kIsoError = 0x96;

// Keys with letters in every byte, so that no count or time stamp of a log
// line looks like one of them.
const Bytes kPiccKey{0xA1, 0xB2, 0xC3, 0xD4, 0xE5, 0xF6, 0xA7, 0xB8, 0xC9, 0xDA, 0xEB, 0xFC, 0xAD, 0xBE, 0xCF, 0xDA};
// It has the same 16 bytes of length as kPiccKey, so changeKey from one to the other passes the
// rule that a key keeps its length.
const Bytes kAppKey{0xFA, 0xCE, 0xB0, 0x0C, 0xDE, 0xAF, 0xBA, 0xDC, 0xAB, 0xBA, 0xFE, 0xED, 0xCA, 0xFE, 0xBE, 0xAD};

// Fills a key with zeros behind its bytes, as the fixed 24-byte key fields of the changeKey
// request want it: an 8-byte key is followed by 16 zeros. A key longer than n would be cut, so n
// must be at least the key's length.
Bytes padded(const Bytes& key, size_t n) {
    Bytes out = key;
    out.resize(n, 0x00);
    return out;
}

// The rig in the channel model of the test's parameter.
class DesfireRig : public ::testing::WithParamInterface<ModeCase>, public Rig {
protected:
    // The receive timeout of 2000 replaces the rig's 300. The facade tests build on this number:
    // nine tenths of it would be 1800, which sets a SAM timeout derived from it apart from the
    // 4000 and the other values they expect.
    explicit DesfireRig(const std::string& conditions = "") : Rig(GetParam(), conditions, "", 2000) {}

    // The reader's identification with this receive-buffer size, cached.
    void limit(uint16_t rxBufferSize) {
        // The simulated reader must have the new size before the module asks for the
        // identification, or the module would go on with the size it read earlier.
        sim_.updateState([rxBufferSize](sim::ReaderState& s) { s.rxBufferSize = rxBufferSize; });
        ASSERT_EQ(0, module_.readReaderIdentification());
    }
    // The newest frame as the card itself recorded it, so a test sees what arrived there and not
    // what the handler meant to send. Without a frame the result is empty.
    Bytes lastNative() const {
        const auto frames = cardState().nativeFrames;
        return frames.empty() ? Bytes{} : frames.back();
    }
    Bytes lastCommand() const { return lastRequest(); }
};

// ---------------------------------------------------------------- requests

class DesfireRequests : public DesfireRig {};

// Runs each call of the table and compares the request byte for byte. For the calls that are sent,
// the reader's own verdict is not compared, as many of them name applications or files the fresh
// card does not have; run still checks that the result is also the reader's last result.
TEST_P(DesfireRequests, ReaderCryptoRequestsCarryTheirFieldsAndRefusedOnesSendNothing) {
    // The key patterns have ranges that do not overlap (0x11 to 0x18, 0x21 to 0x30, 0x41 to 0x50,
    // 0x61 to 0x78), so a key written into the wrong field or cut short shows up in the
    // comparison.
    const Bytes old8 = counting(8, 0x11);
    const Bytes new16 = counting(16, 0x21);
    const Bytes old16 = counting(16, 0x41);
    const Bytes new24 = counting(24, 0x61);
    // The largest amount writeStandardData takes. The bytes wrap at 256, so the pattern 0x00 to
    // 0xFF goes round four times.
    const Bytes data1024 = counting(1024);
    Bytes out{0xEE};
    uint32_t value = 0;
    struct Row {
        const char* what;
        std::function<int()> op;
        Bytes expected;  // empty: refused with -120 (or the result below), nothing sent
        int refusal = kParameterError;
    };
    // Numbers go out least significant byte first: application 0x123456 becomes 56 34 12, and the
    // 24-bit length 0x0605 becomes 05 06 00. Access rights take half a byte each, so 1, 2, 3, 4
    // become 12 34 and 16 cannot be sent. In changeKey the tenth byte is the new key's length, and
    // both keys follow in 24-byte fields. At application 0 the key number 0x80 wants a new key of
    // 16 bytes and 0x40 one of 24; other key numbers want the old key's length.
    const Row rows[] = {
        {"authenticate", [&] { return soft().authenticate(0x123456, 2, 1); },
         {0xC1, 0xFA, 0x00, 0x56, 0x34, 0x12, 0x02, 0x01}},
        {"application id of 2^24", [&] { return soft().authenticate((1u << 24) + 1, 2, 1); }, {}},
        {"changeKeySettings", [&] { return soft().changeKeySettings(7, 3, 0x0B); },
         {0xC1, 0x54, 0x00, 0x07, 0x00, 0x00, 0x03, 0x0B}},
        {"PICC master key becomes AES",
         [&] { return soft().changeKey(0, 2, 0, 0x80, 0x07, old8, new16); },
         cat({{0xC1, 0xC4, 0x00, 0x00, 0x00, 0x00, 0x02, 0x00, 0x80, 0x10}, padded(old8, 24), padded(new16, 24),
              {0x07}})},
        {"PICC master key becomes 3K3DES",
         [&] { return soft().changeKey(0, 2, 0, 0x40, 0x01, old16, new24); },
         cat({{0xC1, 0xC4, 0x00, 0x00, 0x00, 0x00, 0x02, 0x00, 0x40, 0x18}, padded(old16, 24), new24, {0x01}})},
        // Only the whole byte names a new kind: key numbers that merely carry
        // the 0x80 or 0x40 bit keep the old key's length.
        {"key 0x81 keeps its length", [&] { return soft().changeKey(0, 2, 0, 0x81, 0x07, old8, new16); }, {}},
        {"key 0x81 with one of its length",
         [&] { return soft().changeKey(0, 2, 0, 0x81, 0x07, old8, counting(8, 0x21)); },
         cat({{0xC1, 0xC4, 0x00, 0x00, 0x00, 0x00, 0x02, 0x00, 0x81, 0x08}, padded(old8, 24),
              padded(counting(8, 0x21), 24), {0x07}})},
        {"key 0xC0 keeps its length", [&] { return soft().changeKey(0, 2, 0, 0xC0, 0, old16, new16); },
         cat({{0xC1, 0xC4, 0x00, 0x00, 0x00, 0x00, 0x02, 0x00, 0xC0, 0x10}, padded(old16, 24), padded(new16, 24),
              {0x00}})},
        {"key 0x41 keeps its length", [&] { return soft().changeKey(0, 2, 0, 0x41, 0, old16, new24); }, {}},
        {"old key of 12 bytes", [&] { return soft().changeKey(0, 2, 0, 0x01, 0, counting(12), counting(12)); }, {}},
        {"AES master key of 24 bytes", [&] { return soft().changeKey(0, 2, 0, 0x80, 0, old8, new24); }, {}},
        {"0x40 outside the PICC level", [&] { return soft().changeKey(1, 2, 0, 0x40, 0, old16, new24); }, {}},
        {"application key of another length", [&] { return soft().changeKey(1, 2, 0, 0x01, 0, old8, new16); }, {}},
        // 0x01000000 would go out as application 0, the PICC level.
        {"AES master key of an application id past 24 bits",
         [&] { return soft().changeKey(0x01000000, 2, 0, 0x80, 0x07, old8, new16); }, {}},
        {"changeFileSettings",
         [&] { return soft().changeFileSettings(0x010203, 4, 5, 10, 0x03, 1, 2, 3, 4); },
         {0xC1, 0x5F, 0x00, 0x03, 0x02, 0x01, 0x04, 0x05, 0x0A, 0x03, 0x12, 0x34}},
        {"access right of 16", [&] { return soft().changeFileSettings(1, 4, 5, 10, 0, 16, 2, 3, 4); }, {}},
        {"readStandardData",
         [&] { return soft().readStandardData(1, 2, 3, 4, 0x01, 0x030201, 0x0605, out); },
         {0xC1, 0xBD, 0x00, 0x01, 0x00, 0x00, 0x02, 0x03, 0x04, 0x01, 0x01, 0x02, 0x03, 0x05, 0x06, 0x00}},
        {"read length of 2^24", [&] { return soft().readStandardData(1, 2, 3, 4, 0, 0, 1u << 24, out); }, {}},
        {"write of 1024 bytes", [&] { return soft().writeStandardData(1, 2, 3, 4, 0, 0x10, data1024); },
         cat({{0xC1, 0x3D, 0x00, 0x01, 0x00, 0x00, 0x02, 0x03, 0x04, 0x00, 0x10, 0x00, 0x00, 0x00, 0x04, 0x00},
              data1024})},
        {"write of nothing", [&] { return soft().writeStandardData(1, 2, 3, 4, 0, 0, {}); }, {}},
        {"write of 1025 bytes", [&] { return soft().writeStandardData(1, 2, 3, 4, 0, 0, counting(1025)); }, {}},
        {"write offset of 2^24", [&] { return soft().writeStandardData(1, 2, 3, 4, 0, 1u << 24, {0x01}); }, {}},
        {"getValue", [&] { return soft().getValue(1, 2, 3, 4, 0, value); },
         {0xC1, 0x6C, 0x00, 0x01, 0x00, 0x00, 0x02, 0x03, 0x04, 0x00}},
        {"credit of 2^32 - 1", [&] { return soft().credit(1, 2, 3, 4, 0, 0xFFFFFFFF); },
         {0xC1, 0x0C, 0x00, 0x01, 0x00, 0x00, 0x02, 0x03, 0x04, 0x00, 0xFF, 0xFF, 0xFF, 0xFF}},
        {"debit", [&] { return soft().debit(1, 2, 3, 4, 0, 0x01020304); },
         {0xC1, 0xDC, 0x00, 0x01, 0x00, 0x00, 0x02, 0x03, 0x04, 0x00, 0x04, 0x03, 0x02, 0x01}},
        {"limitedCredit", [&] { return soft().limitedCredit(1, 2, 3, 4, 0, 5); },
         {0xC1, 0x1C, 0x00, 0x01, 0x00, 0x00, 0x02, 0x03, 0x04, 0x00, 0x05, 0x00, 0x00, 0x00}},
        {"writeRecord of nothing", [&] { return soft().writeRecord(1, 2, 3, 4, 0, 0x20, {}); },
         {0xC1, 0x3B, 0x00, 0x01, 0x00, 0x00, 0x02, 0x03, 0x04, 0x00, 0x20, 0x00, 0x00, 0x00, 0x00, 0x00}},
        {"writeRecord filling the request", [&] { return soft().writeRecord(1, 2, 3, 4, 0, 0, Bytes(32744, 0x5A)); },
         cat({{0xC1, 0x3B, 0x00, 0x01, 0x00, 0x00, 0x02, 0x03, 0x04, 0x00, 0x00, 0x00, 0x00, 0xE8, 0x7F, 0x00},
              Bytes(32744, 0x5A)})},
        {"writeRecord past the request", [&] { return soft().writeRecord(1, 2, 3, 4, 0, 0, Bytes(32745, 0x5A)); }, {},
         kBuildError},
        {"writeRecord offset of 2^24", [&] { return soft().writeRecord(1, 2, 3, 4, 0, 1u << 24, {0x01}); }, {}},
        {"readRecords", [&] { return soft().readRecords(1, 2, 3, 4, 0, 1, 2, 3, out); },
         {0xC1, 0xBB, 0x00, 0x01, 0x00, 0x00, 0x02, 0x03, 0x04, 0x00, 0x01, 0x00, 0x00, 0x02, 0x00, 0x00, 0x03, 0x00,
          0x00}},
        {"readRecords at the 24-bit limits",
         [&] { return soft().readRecords(1, 2, 3, 4, 0, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, out); },
         {0xC1, 0xBB, 0x00, 0x01, 0x00, 0x00, 0x02, 0x03, 0x04, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
          0xFF}},
        {"record offset of 2^24 + 1", [&] { return soft().readRecords(1, 2, 3, 4, 0, (1u << 24) + 1, 1, 2, out); }, {}},
        {"record count of 2^24", [&] { return soft().readRecords(1, 2, 3, 4, 0, 0, 1u << 24, 2, out); }, {}},
        {"record size of 2^24", [&] { return soft().readRecords(1, 2, 3, 4, 0, 0, 1, 1u << 24, out); }, {}},
        {"clearRecordFile", [&] { return soft().clearRecordFile(1, 2, 3, 4, 0); },
         {0xC1, 0xEB, 0x00, 0x01, 0x00, 0x00, 0x02, 0x03, 0x04, 0x00}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // The count is taken anew for each row, since the earlier rows' commands stay in the
        // simulator's list.
        const size_t before = sent();
        const int r = run(row.op);
        // An empty expectation marks a refusal. Here the exact result matters as well as the
        // silence: a call that fails only after sending would leave the count one higher.
        if (row.expected.empty()) {
            EXPECT_EQ(row.refusal, r);
            EXPECT_EQ(before, sent());
        } else {
            // This must stop the test when it fails: without a new command, lastCommand would
            // return the previous row's request and the comparison below would mislead.
            ASSERT_EQ(before + 1, sent());
            EXPECT_EQ(row.expected, lastCommand());
        }
    }
}

// Native commands travel as frames of their own through the T=CL exchange instead of as fields of
// a 0xC1 reader command, so the expected bytes begin with the card's command byte.
TEST_P(DesfireRequests, NativeFramesAreLaidOutLeastSignificantByteFirst) {
    Bytes answer;
    struct Row {
        const char* what;
        std::function<int()> op;
        Bytes expected;  // empty: refused with -120, no frame sent
    };
    // An ISO file id is sent only when asked for: createStdDataFile with false drops 0x1234, with
    // true it goes behind the file number as 34 12. Sizes and record counts take three bytes, so
    // 2^24 is refused. The limits of a value file take four, signed ones in two's complement: -1
    // becomes FF FF FF FF and 1000 becomes E8 03 00 00.
    const Row rows[] = {
        {"selectApplication", [&] { return soft().selectApplication(0x010203, answer); }, {0x5A, 0x03, 0x02, 0x01}},
        {"selectApplication 0", [&] { return soft().selectApplication(0, answer); }, {0x5A, 0x00, 0x00, 0x00}},
        {"deleteApplication", [&] { return soft().deleteApplication(0xA1B2C3, answer); }, {0xDA, 0xC3, 0xB2, 0xA1}},
        {"getKeyVersion", [&] { return soft().getKeyVersion(3, answer); }, {0x64, 0x03}},
        {"getFileSettings", [&] { return soft().getFileSettings(10, answer); }, {0xF5, 0x0A}},
        {"deleteFile", [&] { return soft().deleteFile(7, answer); }, {0xDF, 0x07}},
        // KeySett2 bit 0x20: the application's files carry ISO file ids, and
        // so does its creation frame; 0x40 is a crypto method bit.
        {"application with ISO file ids",
         [&] { return soft().createApplication(0x010203, 0x0F, 0x2E, 0x1234, "AB", answer); },
         {0xCA, 0x03, 0x02, 0x01, 0x0F, 0x2E, 0x34, 0x12, 0x41, 0x42}},
        {"3K3DES application", [&] { return soft().createApplication(0x010203, 0x0F, 0x4E, 0x1234, "AB", answer); },
         {0xCA, 0x03, 0x02, 0x01, 0x0F, 0x4E, 0x41, 0x42}},
        {"plain application", [&] { return soft().createApplication(0x010203, 0x0F, 0x0E, 0x1234, "", answer); },
         {0xCA, 0x03, 0x02, 0x01, 0x0F, 0x0E}},
        {"standard data file", [&] { return soft().createStdDataFile(5, false, 0x1234, 0x03, 1, 2, 3, 4, 32, answer); },
         {0xCD, 0x05, 0x03, 0x12, 0x34, 0x20, 0x00, 0x00}},
        {"standard data file with ISO id",
         [&] { return soft().createStdDataFile(5, true, 0x1234, 0x03, 1, 2, 3, 4, 32, answer); },
         {0xCD, 0x05, 0x34, 0x12, 0x03, 0x12, 0x34, 0x20, 0x00, 0x00}},
        {"backup data file", [&] { return soft().createBackupDataFile(6, false, 0, 0x00, 0, 0, 0xE, 0xF, 0x10203, answer); },
         {0xCB, 0x06, 0x00, 0x00, 0xEF, 0x03, 0x02, 0x01}},
        {"file size of 2^24",
         [&] { return soft().createStdDataFile(5, false, 0, 0, 1, 2, 3, 4, 1u << 24, answer); }, {}},
        {"access right of 16", [&] { return soft().createBackupDataFile(5, false, 0, 0, 1, 2, 16, 4, 32, answer); },
         {}},
        {"value file", [&] { return soft().createValueFile(7, 0x01, 1, 2, 3, 4, -1, 1000, 0x01020304, 1, answer); },
         {0xCC, 0x07, 0x01, 0x12, 0x34, 0xFF, 0xFF, 0xFF, 0xFF, 0xE8, 0x03, 0x00, 0x00, 0x04, 0x03, 0x02, 0x01, 0x01}},
        {"value file right of 16", [&] { return soft().createValueFile(7, 0, 16, 0, 0, 0, 0, 0, 0, 0, answer); }, {}},
        {"linear record file",
         [&] { return soft().createLinearRecordFile(8, true, 0xA1B2, 0x00, 0, 1, 2, 3, 16, 0x0A0B0C, answer); },
         {0xC1, 0x08, 0xB2, 0xA1, 0x00, 0x01, 0x23, 0x10, 0x00, 0x00, 0x0C, 0x0B, 0x0A}},
        {"cyclic record file",
         [&] { return soft().createCyclicRecordFile(9, false, 0, 0x00, 0, 1, 2, 3, 16, 5, answer); },
         {0xC0, 0x09, 0x00, 0x01, 0x23, 0x10, 0x00, 0x00, 0x05, 0x00, 0x00}},
        {"record size of 2^24",
         [&] { return soft().createLinearRecordFile(8, false, 0, 0, 0, 0, 0, 0, 1u << 24, 1, answer); }, {}},
        {"record count of 2^24",
         [&] { return soft().createCyclicRecordFile(8, false, 0, 0, 0, 0, 0, 0, 1, 1u << 24, answer); }, {}},
        {"setConfiguration", [&] { return soft().setConfiguration({0xD1, 0xD2, 0xD3}, answer); },
         {0x5C, 0xD1, 0xD2, 0xD3}},
        {"setConfiguration of nothing", [&] { return soft().setConfiguration({}, answer); }, {0x5C}},
        {"setConfiguration with one vector for data and answer",
         [&] {
             // The same vector gives the data and takes the answer. The frame must carry the two
             // bytes as they were at the call; a frame of 0x5C alone would mean that the answer
             // was emptied before the frame was built.
             answer = {0xD4, 0xD5};
             return soft().setConfiguration(answer, answer);
         },
         {0x5C, 0xD4, 0xD5}},
        {"getKeySettings", [&] { return soft().getKeySettings(answer); }, {0x45}},
        {"freeMemory", [&] { return soft().freeMemory(answer); }, {0x6E}},
        {"getCardUid", [&] { return soft().getCardUid(answer); }, {0x51}},
        {"getFileIds", [&] { return soft().getFileIds(answer); }, {0x6F}},
        {"getIsoFileIds", [&] { return soft().getIsoFileIds(answer); }, {0x61}},
        {"abortTransaction", [&] { return soft().abortTransaction(answer); }, {0xA7}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const size_t before = sent();
        // Two counts are kept because they answer different questions: the reader commands show
        // that a refused call sent nothing, the card's frames show that an accepted one arrived
        // exactly once.
        const size_t frames = cardState().nativeFrames.size();
        const int r = run(row.op);
        if (row.expected.empty()) {
            EXPECT_EQ(kParameterError, r);
            EXPECT_EQ(before, sent());
        } else {
            // The card's status is the caller's business: the exchange succeeded.
            EXPECT_EQ(0, r);
            // Exactly one new frame, so no row may set off an additional-frame request. It also
            // makes sure that lastNative belongs to this row.
            ASSERT_EQ(frames + 1, cardState().nativeFrames.size());
            EXPECT_EQ(row.expected, lastNative());
            EXPECT_FALSE(answer.empty());
        }
    }
}

// ---------------------------------------------------------------- answers

class DesfireAnswers : public DesfireRig {};

// The caller's variable is written only when both the status and the length are right. Too few
// bytes, too many bytes and a status other than 0 each leave it as it was.
TEST_P(DesfireAnswers, ValueTakesExactlyFourBytesLeastSignificantFirst) {
    struct Row {
        Bytes answer;  // behind the command byte
        int result;
        uint32_t value;
    };
    // 78 56 34 12 reads as 0x12345678. Three or five value bytes fail with -125 although the
    // status is 0, and status 0x93 is returned as it is even though four good bytes follow it.
    const Row rows[] = {
        {{0x00, 0x78, 0x56, 0x34, 0x12}, 0, 0x12345678},
        {{0x00, 0x78, 0x56, 0x34}, kProcessingError, 0xEEEEEEEE},
        {{0x00, 0x78, 0x56, 0x34, 0x12, 0x00}, kProcessingError, 0xEEEEEEEE},
        {{0x93, 0x78, 0x56, 0x34, 0x12}, 0x93, 0xEEEEEEEE},
    };
    for (const Row& row : rows) {
        // The answers are kept by command and code, so each row replaces the one before it.
        readerAnswer(0xC1, 0x6C, row.answer);
        // A value none of the answers contains, set again for each row, so an untouched variable
        // can be told from one that was written.
        uint32_t value = 0xEEEEEEEE;
        EXPECT_EQ(row.result, run([&] { return soft().getValue(1, 2, 3, 4, 0, value); }));
        EXPECT_EQ(row.value, value);
    }
}

// The two reads treat the caller's vector differently: readRecords adds to what is there, so
// several reads can gather in one vector, while readStandardData replaces it. The calls ask for 1
// record of 2 bytes or for 2 bytes, matching the two data bytes answered, as another amount would
// fail with -104.
TEST_P(DesfireAnswers, ReadsFillTheirOutputOnlyOnSuccess) {
    readerAnswer(0xC1, 0xBB, {0x00, 0x01, 0x02});
    Bytes records{0xEE};
    EXPECT_EQ(0, soft().readRecords(1, 2, 3, 4, 0, 0, 1, 2, records));
    readerAnswer(0xC1, 0xBB, {0x00, 0x03, 0x04});
    EXPECT_EQ(0, soft().readRecords(1, 2, 3, 4, 0, 0, 1, 2, records));
    EXPECT_EQ((Bytes{0xEE, 0x01, 0x02, 0x03, 0x04}), records) << "records are appended";
    // A status other than 0 adds nothing, not even the data byte 0x05 that came with it.
    readerAnswer(0xC1, 0xBB, {0x93, 0x05});
    EXPECT_EQ(0x93, soft().readRecords(1, 2, 3, 4, 0, 0, 1, 2, records));
    EXPECT_EQ((Bytes{0xEE, 0x01, 0x02, 0x03, 0x04}), records);

    Bytes data{0xEE};
    readerAnswer(0xC1, 0xBD, {0x00, 0x0A, 0x0B});
    EXPECT_EQ(0, soft().readStandardData(1, 2, 3, 4, 0, 0, 2, data));
    EXPECT_EQ((Bytes{0x0A, 0x0B}), data);
    // The refused read still empties the vector: 0A 0B from the read before is gone and 0x0C is
    // not handed over.
    readerAnswer(0xC1, 0xBD, {0x93, 0x0C});
    EXPECT_EQ(0x93, soft().readStandardData(1, 2, 3, 4, 0, 0, 2, data));
    EXPECT_TRUE(data.empty()) << "emptied once the checks passed";
}

// A read names the amount it wants; status 0 with another amount fails with
// -104 and hands nothing over: the data vector stays empty, the records
// vector keeps what the caller had in it.
TEST_P(DesfireAnswers, ReadsRefuseAnotherAmountThanAsked) {
    for (const ReadAmountRow& row : kReadAmountRows) {
        SCOPED_TRACE(row.what);
        // Counting from 0 makes the first byte the status 0 and the rest the data: for 16 answered
        // bytes the vector holds 17, from 0x00 to 0x10.
        Bytes answer = counting(row.answered + 1, 0x00);  // status 0, then the data
        readerAnswer(0xC1, row.code, answer);
        const Bytes data(answer.begin() + 1, answer.end());
        Bytes out{0xEE};
        const int r = run([&] {
            // A length or a count of 0 asks for everything there is. The data read then takes any
            // amount, but the records read still wants whole records of 16: 48 bytes are three and
            // pass, 40 are two and a half and fail.
            return row.code == 0xBD ? soft().readStandardData(1, 2, 3, 4, 0, 0, row.length, out)
                                    : soft().readRecords(1, 2, 3, 4, 0, 0, row.records, 16, out);
        });
        EXPECT_EQ(row.result, r);
        EXPECT_EQ(row.result, module_.lastError());
        // What must be left after a failure differs by command: nothing for the data read, which
        // empties its vector, and the caller's 0xEE for the records read, which only appends.
        Bytes expected = row.code == 0xBD ? Bytes{} : Bytes{0xEE};
        if (row.result == 0) expected.insert(expected.end(), data.begin(), data.end());
        EXPECT_EQ(expected, out);
    }
}

// Behind status 0x97 come one source byte and a code with its most significant byte first, so 01
// 91 AE gives source 1 and code 0x91AE. If one of the three is missing, both are reported as 0
// instead of a half-filled pair.
TEST_P(DesfireAnswers, CryptoStatusGivesSourceAndCodeWhenComplete) {
    struct Row {
        Bytes answer;
        int source;
        int code;
    };
    const Row rows[] = {
        {{0x97, 0x01, 0x91, 0xAE}, 1, 0x91AE},
        {{0x97, 0x02, 0x91}, 0, 0},
        {{0x97}, 0, 0},
    };
    // The rows share one handler, so the second and third also show that the source and code left
    // by the first are cleared and not carried over.
    for (const Row& row : rows) {
        readerAnswer(0xC1, 0xFA, row.answer);
        EXPECT_EQ(kCrypto, run([&] { return soft().authenticate(1, 2, 3); }));
        EXPECT_EQ(row.source, handler_->lastErrorSource());
        EXPECT_EQ(row.code, handler_->lastErrorCode());
        EXPECT_EQ(0, module_.lastIsoError()) << "the module reports ISO errors of 0x95 and 0x96 only";
    }
    // The next operation starts with both cleared; a native one sets neither.
    Bytes answer;
    // Puts a source and a code into the handler first, otherwise the zeros checked after
    // getKeySettings would prove nothing.
    readerAnswer(0xC1, 0xFA, {0x97, 0x01, 0x91, 0xAE});
    EXPECT_EQ(kCrypto, soft().authenticate(1, 2, 3));
    EXPECT_EQ(0, soft().getKeySettings(answer));
    EXPECT_EQ(0, handler_->lastErrorSource());
    EXPECT_EQ(0, handler_->lastErrorCode());
}

// ---------------------------------------------------------------- additional frames

class DesfireFrames : public DesfireRig {};

// Status 0xAF means that more follows: the loop sends a frame of 0xAF for each next part and
// appends its data. The finished answer has one status byte in front, the last one, and the data
// of the frames behind it in order.
TEST_P(DesfireFrames, LoopCollectsEveryFrameBehindTheLastStatus) {
    struct Row {
        const char* what;
        std::vector<Bytes> frames;  // the card's answer to each APDU
        int result;
        Bytes answer;
        // Counts the command itself and the requests for further frames: 3 for three frames, 1
        // when the first status already ends the loop.
        size_t exchanges;
    };
    // An additional frame may carry no data; it still counts as an exchange. A frame without even
    // a status ends the loop with -104, and the answer keeps what came before, D1 behind a first
    // byte of 0x00.
    const Row rows[] = {
        {"three frames", {{0xAF, 0xD1}, {0xAF, 0xD2}, {0x00, 0xD3}}, 0, {0x00, 0xD1, 0xD2, 0xD3}, 3},
        {"one frame", {{0x00, 0xD1}}, 0, {0x00, 0xD1}, 1},
        {"a refusal alone", {{0xAE}}, 0, {0xAE}, 1},
        {"an empty additional frame", {{0xAF}, {0x00, 0xD1}}, 0, {0x00, 0xD1}, 2},
        {"a frame without status", {{0xAF, 0xD1}, {}}, kParserError, {0x00, 0xD1}, 2},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // One script answers one APDU, in the order they are pushed, so they must be in place
        // before the command starts the loop.
        for (const Bytes& f : row.frames) tclCard([&](sim::Iso14443_4Card& c) { c.scripts.push_back({tcl::last(f)}); });
        const size_t before = apdus().size();
        // The 0xEE must be gone afterwards: the loop starts its answer afresh and does not append
        // to the caller's bytes.
        Bytes answer{0xEE};
        EXPECT_EQ(row.result, run([&] { return soft().getVersion(answer); }));
        EXPECT_EQ(row.answer, answer);
        const std::vector<Bytes> sentApdus = apdus();
        ASSERT_EQ(before + row.exchanges, sentApdus.size());
        EXPECT_EQ(Bytes{0x60}, sentApdus[before]);
        // Starts at 1 because the APDU at index 0 is the command 0x60, checked above.
        for (size_t i = 1; i < row.exchanges; ++i) EXPECT_EQ(Bytes{0xAF}, sentApdus[before + i]);
    }
}

// The reader repeats the answer to one of the three frames late, in front
// of the next answer: order cannot tell that repeat from the next frame, so
// the loop's line check fails it, never 0; the next loop is in step.
TEST_P(DesfireFrames, ARepeatedFrameNeverEndsTheLoopWith0) {
    const std::vector<Bytes> frames = {{0xAF, 0xD1}, {0xAF, 0xD2}, {0x00, 0xD3}};
    auto script = [&] {
        for (const Bytes& f : frames) tclCard([&](sim::Iso14443_4Card& c) { c.scripts.push_back({tcl::last(f)}); });
    };
    // Takes each position in turn: the first frame, the middle one and the last, whose repeat can
    // only meet a later exchange or the check at the loop's end.
    for (int repeated = 0; repeated < 3; ++repeated) {
        SCOPED_TRACE("frame " + std::to_string(repeated) + " repeated");
        script();
        sim_.updateState([&](sim::ReaderState& s) { s.repeatAnswerIn = repeated; });
        Bytes answer;
        // Which failure it is may depend on the position and the channel model, so the test only
        // rules out success.
        EXPECT_NE(0, run([&] { return soft().getVersion(answer); }));
        // The failed loop may have stopped before using its scripts up. Left in place, they would
        // answer the next loop and shift its frames.
        tclCard([](sim::Iso14443_4Card& c) { c.scripts.clear(); });
        script();
        EXPECT_EQ(0, run([&] { return soft().getVersion(answer); }));
        EXPECT_EQ((Bytes{0x00, 0xD1, 0xD2, 0xD3}), answer);
    }
}

TEST_P(DesfireFrames, FailureEndsTheLoopAndSingleFrameCommandsAskNoMore) {
    tclCard([](sim::Iso14443_4Card& c) {
        // The first exchange succeeds and the second ends in an ISO error, so the loop breaks off
        // with data already collected.
        c.scripts.push_back({tcl::last({0xAF, 0xD1})});
        c.scripts.push_back({tcl::isoError(0x05)});
    });
    Bytes answer;
    EXPECT_EQ(kIsoError, run([&] { return soft().getApplicationIds(answer); }));
    // The data of the good frame is kept behind a first byte of 0x00. That byte is no sign of
    // success here; the result 0x96 is what tells the caller.
    EXPECT_EQ((Bytes{0x00, 0xD1}), answer);
    EXPECT_EQ(0x05, handler_->lastIsoError());

    const size_t before = apdus().size();
    // getFileIds is a single exchange: status 0xAF is handed back in the answer like any other
    // status, with result 0, and no request for another frame follows.
    tclCard([](sim::Iso14443_4Card& c) { c.scripts.push_back({tcl::last({0xAF, 0x01})}); });
    EXPECT_EQ(0, run([&] { return soft().getFileIds(answer); }));
    EXPECT_EQ((Bytes{0xAF, 0x01}), answer) << "the frame as received";
    EXPECT_EQ(before + 1, apdus().size());
}

TEST_P(DesfireFrames, CardThatNeverStopsAskingEndsAfter1024Frames) {
    sim_.updateState([](sim::ReaderState& s) {
        // The DESFire card is taken away and a plain function answers each APDU with 0xAF and one
        // data byte, so no frame ever ends the loop.
        s.field.desfire.reset();
        s.field.iso14443_4->application = [](const sim::Bytes&) { return sim::Bytes{0xAF, 0x42}; };
    });
    Bytes answer;
    EXPECT_EQ(kParserError, run([&] { return soft().getDfNames(answer); }));
    // The bound counts the command's own exchange too. The card is fresh from SetUp, so the total
    // needs no count taken beforehand.
    EXPECT_EQ(1024u, apdus().size());
    // One status byte and 1024 data bytes, one from each frame.
    EXPECT_EQ(1025u, answer.size()) << "what came is kept";
    EXPECT_EQ(0x00, answer[0]);
}

// ---------------------------------------------------------------- facade

class DesfireFacade : public DesfireRig {
protected:
    // The lines counted in the first test are written only with this log switched on.
    DesfireFacade() : DesfireRig("logtaghandler=on") {}
};

// The soft front works through ImplC1, while the flexible and the SAM front share ImplC3. Each is
// built when a front that needs it is first asked for, and is then kept for the life of the
// handler.
TEST_P(DesfireFacade, ImplementationsAreCreatedOnceOnFirstUse) {
    EXPECT_EQ("ISO 14443-4 Type A : MIFARE DESFire", handler_->transponderName());
    EXPECT_EQ(Desfire::kTypeId, handler_->tagHandlerType());
    EXPECT_EQ(0, handler_->lastErrorSource());
    Soft& first = handler_->softCrypto();
    EXPECT_EQ(&first, &handler_->softCrypto());
    // The order matters: the flexible front must come before samCrypto. It creates the shared
    // implementation with a timeout of 4000, and samCrypto then finds it there and leaves the
    // timeout alone. Were samCrypto first, it would set nine tenths of 2000, which is 1800.
    handler_->flexSoftCrypto();
    EXPECT_EQ(4000, handler_->samCrypto().timeout()) << "the flexible front created the shared implementation";
    handler_->flexSoftCrypto();
    const auto lines = log_.lines();
    const auto count = [&](const char* text) {
        return std::count_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.find(text) != l.npos; });
    };
    EXPECT_EQ(1, count("Lazy creating 'ThIso14443_4_NXP_MifareDesfire_ImplC1' object..."));
    EXPECT_EQ(1, count("Lazy creating 'ThIso14443_4_NXP_MifareDesfire_ImplC3' object..."));
    // A handler whose fronts were never asked for goes without touching any.
    EXPECT_NE(nullptr, make());
}

// Covers the other order: here samCrypto is the one that creates the implementation, and it
// derives the SAM timeout from the reader's receive timeout at that moment.
TEST_P(DesfireFacade, SamFrontTakesNineTenthsOfTheReceiveTimeoutWhenItCreates) {
    struct Row {
        int receiveTimeout;
        int samTimeout;
    };
    // Whole-number arithmetic rounds down: 5000 gives 4500 and 3000 gives 2700, but 1 gives 0.
    for (const Row row : {Row{5000, 4500}, Row{3000, 2700}, Row{1, 0}}) {
        ASSERT_EQ(0, base().setReceiveTimeout(row.receiveTimeout));
        // A new handler for each row, as one whose SAM front has been used would keep its first
        // timeout.
        const std::unique_ptr<Desfire> fresh = make();
        EXPECT_EQ(row.samTimeout, fresh->samCrypto().timeout());
        // If the timeout were worked out at each call, the next line would see 1800.
        ASSERT_EQ(0, base().setReceiveTimeout(2000));
        EXPECT_EQ(row.samTimeout, fresh->samCrypto().timeout()) << "set once, at creation";
    }
}

// ---------------------------------------------------------------- card scenario

class DesfireCard : public DesfireRig {};

// One long story on one card, where the steps depend on each other: the key change needs the
// application, the files need the application selected, and the reads and writes need the new key
// in the reader's store. A step moved or removed changes what the later ones find.
TEST_P(DesfireCard, ApplicationsFilesDataValuesAndRecordsThroughTheReadersKeys) {
    constexpr uint32_t kAid = 0x00A1B2;
    // Places in the reader's key store, not key numbers of the card. The calls below pass the
    // place first and the card's key number, here 0, after it.
    constexpr uint8_t kPiccIndex = 1, kZeroIndex = 2, kAppIndex = 3;
    // The card gets its master key directly, so the first authentication can succeed without a key
    // change before it.
    card([](sim::DesfireCard& c) { c.piccKey.value = kPiccKey; });
    storeKey(kPiccIndex, kPiccKey);
    // The new application starts with a key of 16 zeros. The reader needs it in its store to
    // authenticate for the change to kAppKey.
    storeKey(kZeroIndex, Bytes(16, 0x00));
    storeKey(kAppIndex, kAppKey);
    limit(24);  // native frames chained into blocks of a few bytes
    Bytes answer;

    EXPECT_EQ(0, soft().authenticate(0, kPiccIndex, 0));
    // Overwrites the reader's copy only, and the card keeps kPiccKey. From here on this place no
    // longer opens the PICC level, and the rest of the test does not use it again.
    storeKey(kPiccIndex, kAppKey);
    EXPECT_EQ(kCrypto, soft().authenticate(0, kPiccIndex, 0)) << "the reader's key no longer matches";
    EXPECT_EQ(0x01, handler_->lastErrorSource());
    EXPECT_EQ(0x91AE, handler_->lastErrorCode());

    EXPECT_EQ(0, soft().selectApplication(0, answer));
    // 0x21 has the bit 0x20 set, so the ISO file id 0x3F01 goes into the frame. With the
    // 16-character name the frame has 1 + 3 + 2 + 2 + 16 = 24 bytes, enough to need chaining under
    // the limit set above.
    EXPECT_EQ(0, soft().createApplication(kAid, 0x0F, 0x21, 0x3F01, "KELM-APPLICATION", answer));
    EXPECT_EQ(Bytes{0x00}, answer);
    EXPECT_EQ(0, soft().changeKey(kAid, kZeroIndex, 0, 0, 0x01, Bytes(16, 0x00), kAppKey));
    EXPECT_EQ(0, soft().selectApplication(kAid, answer));
    EXPECT_EQ(Bytes{0x00}, answer);
    // Reads back the version 0x01 that changeKey passed along, which shows that the change reached
    // the card.
    EXPECT_EQ(0, soft().getKeyVersion(0, answer));
    EXPECT_EQ((Bytes{0x00, 0x01}), answer);

    // The five kinds, read and write rights on key 0.
    EXPECT_EQ(0, soft().createStdDataFile(1, true, 0x0101, 0x00, 0, 0, 0, 0, 1024, answer));
    EXPECT_EQ(Bytes{0x00}, answer);
    EXPECT_EQ(0, soft().createBackupDataFile(2, true, 0x0102, 0x00, 0, 0, 0, 0, 64, answer));
    // The value starts at 100 between the limits 0 and 1000. It takes no ISO file id, which is why
    // the list of ISO ids below has four entries for five files.
    EXPECT_EQ(0, soft().createValueFile(3, 0x00, 0, 0, 0, 0, 0, 1000, 100, 1, answer));
    EXPECT_EQ(Bytes{0x00}, answer);
    EXPECT_EQ(0, soft().createLinearRecordFile(4, true, 0x0104, 0x00, 0, 0, 0, 0, 16, 5, answer));
    EXPECT_EQ(0, soft().createCyclicRecordFile(5, true, 0x0105, 0x00, 0, 0, 0, 0, 8, 3, answer));
    EXPECT_EQ(Bytes{0x00}, answer);
    EXPECT_EQ(0, soft().getFileIds(answer));
    EXPECT_EQ((Bytes{0x00, 0x01, 0x02, 0x03, 0x04, 0x05}), answer);
    EXPECT_EQ(0, soft().getIsoFileIds(answer));
    // Two bytes for each id, least significant first: 0x0101, 0x0102, 0x0104 and 0x0105. File 3,
    // the value file, is missing.
    EXPECT_EQ((Bytes{0x00, 0x01, 0x01, 0x02, 0x01, 0x04, 0x01, 0x05, 0x01}), answer);

    // As long as file 1 and as the largest single write, so one call fills the whole file.
    const Bytes data = counting(1024, 7);
    Bytes read;
    EXPECT_EQ(0, soft().writeStandardData(kAid, kAppIndex, 0, 1, 0x00, 0, data));
    EXPECT_EQ(0, soft().readStandardData(kAid, kAppIndex, 0, 1, 0x00, 0, 1024, read));
    EXPECT_EQ(data, read);
    // The place with the zero key stopped working for this application when its key was changed.
    // The data of the read before must not remain in the vector.
    EXPECT_EQ(kCrypto, soft().readStandardData(kAid, kZeroIndex, 0, 1, 0x00, 0, 1024, read));
    EXPECT_TRUE(read.empty());

    uint32_t value = 0;
    // The credit waits for commitTransaction: 100 is still read after it and 150 after the commit.
    // The debit of 30 would lead to 120, but the abort drops it and the value stays 150.
    EXPECT_EQ(0, soft().credit(kAid, kAppIndex, 0, 3, 0x00, 50));
    EXPECT_EQ(0, soft().getValue(kAid, kAppIndex, 0, 3, 0x00, value));
    EXPECT_EQ(100u, value) << "not committed yet";
    EXPECT_EQ(0, soft().commitTransaction(answer));
    EXPECT_EQ(Bytes{0x00}, answer);
    EXPECT_EQ(0, soft().getValue(kAid, kAppIndex, 0, 3, 0x00, value));
    EXPECT_EQ(150u, value);
    EXPECT_EQ(0, soft().debit(kAid, kAppIndex, 0, 3, 0x00, 30));
    EXPECT_EQ(0, soft().abortTransaction(answer));
    EXPECT_EQ(0, soft().getValue(kAid, kAppIndex, 0, 3, 0x00, value));
    EXPECT_EQ(150u, value) << "the debit was aborted";

    Bytes records;
    // Each record is committed before the next is written, so the file ends up with two separate
    // records.
    EXPECT_EQ(0, soft().writeRecord(kAid, kAppIndex, 0, 4, 0x00, 0, counting(16, 0x30)));
    EXPECT_EQ(0, soft().commitTransaction(answer));
    EXPECT_EQ(0, soft().writeRecord(kAid, kAppIndex, 0, 4, 0x00, 0, counting(16, 0x40)));
    EXPECT_EQ(0, soft().commitTransaction(answer));
    // A count of 0 asks for all records. The 32 bytes answered are two whole records of 16, and
    // the oldest comes first.
    EXPECT_EQ(0, soft().readRecords(kAid, kAppIndex, 0, 4, 0x00, 0, 0, 16, records));
    EXPECT_EQ(cat({counting(16, 0x30), counting(16, 0x40)}), records);
    EXPECT_EQ(0, soft().clearRecordFile(kAid, kAppIndex, 0, 4, 0x00));
    EXPECT_EQ(0, soft().commitTransaction(answer));

    // Back to the PICC level, since the list of applications further down is asked of the card and
    // not of one application.
    EXPECT_EQ(0, soft().selectApplication(0, answer));
    EXPECT_EQ(0, soft().getVersion(answer));
    const sim::DesfireCard c = cardState();
    // The version comes in several frames; the loop leaves one status in front and joins their
    // data without a gap.
    EXPECT_EQ(cat({{0x00}, c.hardwareVersion, c.softwareVersion, c.uid, c.batch, {c.productionWeek, c.productionYear}}),
              answer);

    // Twenty applications answer in two frames.
    card([](sim::DesfireCard& d) {
        // Nineteen applications beside the one created above make twenty. At three bytes each,
        // with the status, the answer has 61 bytes.
        for (uint32_t aid = 1; aid <= 19; ++aid) d.applications[aid] = sim::DesfireApplication::make();
    });
    const size_t before = cardState().nativeFrames.size();
    EXPECT_EQ(0, soft().getApplicationIds(answer));
    ASSERT_EQ(61u, answer.size());
    EXPECT_EQ(0x00, answer[0]);
    // The application created first is listed last, its id 0x00A1B2 written least significant byte
    // first.
    EXPECT_EQ((Bytes{0xB2, 0xA1, 0x00}), Bytes(answer.end() - 3, answer.end()));
    const auto frames = cardState().nativeFrames;
    // One frame for the command and one 0xAF for the second part, which shows that the list did
    // not fit into a single answer.
    ASSERT_EQ(before + 2, frames.size());
    EXPECT_EQ(Bytes{0xAF}, frames.back());
    // The 24-byte creation frame went in blocks the reader's limit allows.
    EXPECT_LT(apdus().size(), sim_.state().field.iso14443_4->blocks.size());
}

// ---------------------------------------------------------------- log lines and secrets

class DesfireLog : public DesfireRig {
protected:
    // Switches on the payload and protocol logs as well as the call lines, so the search for key
    // bytes covers the places where whole frames are written.
    DesfireLog()
        : DesfireRig("logapi=on\nlogcallback=on\nlogtaghandler=on\nlogpayload=on\nlogreaderbase=on\nlogerror=on\n"
                     "[QUIRN]\nlogprotocol=on\nlogreader=on\nlogerror=on") {}
};

TEST_P(DesfireLog, CallLinesWriteBytesInDecimalAndKeysNowhere) {
    Bytes answer;
    EXPECT_EQ(0, soft().getFileSettings(10, answer));
    // The result does not matter here, as the call line is written whatever the card says. The log
    // shows the id 0x010203 in decimal, 66051.
    soft().authenticate(0x010203, 0, 0);
    soft().setConfiguration({0x00, 0x01, 0x02}, answer);

    // A key change with every outcome: success, a reader status, a failed
    // exchange. The request holds no key byte afterwards.
    const Bytes oldKey = kPiccKey;
    const Bytes newKey = kAppKey;
    // A reference to the reader's live buffer, not a copy, so wiped sees its state after each of
    // the calls below.
    const ZkPayl& request = base().getPlBuf().request;
    const auto wiped = [&] {
        EXPECT_EQ(0u, request.m_length);
        // A changeKey request has 10 bytes of header, two key fields of 24 and the version byte,
        // 59 in all, so the first 64 bytes cover it completely. The length alone would not do: it
        // can be 0 while the key bytes are still there.
        EXPECT_TRUE(std::all_of(request.m_data, request.m_data + 64, [](unsigned char b) { return b == 0; }));
    };
    readerAnswer(0xC1, 0xC4, {0x00});
    EXPECT_EQ(0, soft().changeKey(0, 1, 0, 0x00, 0x01, oldKey, newKey));
    wiped();
    readerAnswer(0xC1, 0xC4, {0x97, 0x01, 0x91, 0xAE});
    EXPECT_EQ(kCrypto, soft().changeKey(0, 1, 0, 0x00, 0x01, oldKey, newKey));
    wiped();
    // Another command's answer is dropped by the communication library: the exchange times out.
    sim_.onCommand(0xC1, [](const sim::Request&) { return std::optional<sim::Bytes>(sim::Bytes{0xC2, 0x00}); });
    // The call waits out the receive timeout before it fails. The wipe must happen on this path
    // too, where no answer is there to be evaluated.
    EXPECT_EQ(-5015, soft().changeKey(0, 1, 0, 0x00, 0x01, oldKey, newKey));
    wiped();

    // Read after the last call, so the lines of the three key changes are included.
    const auto lines = log_.lines();
    EXPECT_TRUE(logtest::hasLine(lines, {"ThIso14443_4_NXP_MifareDesfire_ImplC1::getFileSettings", "fileNo=10"}));
    EXPECT_TRUE(logtest::hasLine(lines, {"ThIso14443_4_NXP_MifareDesfire_ImplC1::authenticate",
                                         "applicationId=66051, readerKeyIndex=0, desFireKeyNo=0"}));
    EXPECT_TRUE(logtest::hasLine(lines, {"ThIso14443_4_NXP_MifareDesfire_ImplC1::setConfiguration",
                                         "requestDataLength=3"}));
    EXPECT_TRUE(logtest::hasLine(lines, {"ThIso14443_4_NXP_MifareDesfire_ImplC1::changeKey",
                                         "keyNoToBeChanged=0, aesNewKeyVersion=1, oldKeyLen=16, newKeyLen=16"}));
    const std::string text = log_.allText();
    // Guards the search below: in a log without the frames, finding no key would prove nothing.
    ASSERT_NE(std::string::npos, text.find("C1 C4")) << "the frames were logged";
    // Both keys are looked for in each written form secretText.h offers, since the logs may print
    // bytes with different separators or letter case.
    for (const Bytes& key : {oldKey, newKey})
        for (const std::string& form : secrettest::hexForms(key)) {
            const size_t at = text.find(form);
            // On a failure the message shows up to 300 characters from the start of the line with
            // the key, so the log channel at fault can be recognised.
            EXPECT_EQ(std::string::npos, at) << form << " in: "
                                             << (at == std::string::npos ? "" : text.substr(text.rfind('\n', at) + 1, 300));
        }
}

// GoogleTest calls this for each parameter and puts the returned name into the test's name, so a
// failure tells which channel model it belongs to.
const auto kModeName = modeName;
// A fixture's tests run once for each entry of kModes, and only through a line like these: a new
// fixture with parameters needs its own.
INSTANTIATE_TEST_SUITE_P(Modes, DesfireRequests, ::testing::ValuesIn(requesttest::kModes), kModeName);
INSTANTIATE_TEST_SUITE_P(Modes, DesfireAnswers, ::testing::ValuesIn(requesttest::kModes), kModeName);
INSTANTIATE_TEST_SUITE_P(Modes, DesfireFrames, ::testing::ValuesIn(requesttest::kModes), kModeName);
INSTANTIATE_TEST_SUITE_P(Modes, DesfireFacade, ::testing::ValuesIn(requesttest::kModes), kModeName);
INSTANTIATE_TEST_SUITE_P(Modes, DesfireCard, ::testing::ValuesIn(requesttest::kModes), kModeName);
INSTANTIATE_TEST_SUITE_P(Modes, DesfireLog, ::testing::ValuesIn(requesttest::kModes), kModeName);

}  // namespace

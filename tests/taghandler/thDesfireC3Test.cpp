// The DESFire handler's flexible soft-crypto and SAM fronts (reader command
// 0xC3) against the simulated reader's DESFire card and SAM slot: the
// requests on the wire, the answers read, the SAM timeout and the host's
// receive timeout around a SAM call, a card driven through both fronts, the
// keys kept out of logs and request buffers, and the entry lines.
//
// The logger reads its configuration once per process; ctest runs every
// test in a process of its own.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "IntRdrBase.h"
#include "KelmCardInfo14443.h"
#include "KelmKeys.h"
#include "ReaderModule.h"
#include "Th14443_4_NXP_MifareDesfire.h"
#include "kelmLogFile.h"
#include "modeCase.h"
#include "quirn.h"
#include "requestRig.h"
#include "simDesfire.h"
#include "simReader.h"
#include "secretText.h"
#include "thDesfireRig.h"

namespace {

using namespace desfiretest;
using KELM::TagHandler::ThBase;

// The timeout byte counts steps of 100 ms, so 4000 gives 40. That 40 is written out again in
// samHeader, in the "timeout=40" bodies of EntryLineBodies and in the lastTimeout check of the
// card test. Changing this value means changing those too.
constexpr int kSamMs = 4000;  // timeout byte 40
// Negative results are made on the host side; the positive ones tested below, such as 0x81, 0x94
// and 0x97, are the reader's status byte passed on as the result.
constexpr int kParameterError = -120;
constexpr int kBuildError = -103;
// The result when a value answer does not carry exactly four data bytes. Reads with a wrong amount
// of data fail with -104 instead.
constexpr int kLengthError = -102;
constexpr int kCrypto = 0x97;

// Tests below count the lines one call writes (one for a plain refusal, two for a refusal with its
// own error line or for a finished call), so switching on a further condition here can break them.
const char* const kLineConditions = "logapi=on\nlogtaghandler=on\nlogerror=on";

Bytes zeros(size_t n) { return Bytes(n, 0x00); }

// The rig with the SAM front's timeout at 4000 ms, its timeout byte 40.
class Rig : public desfiretest::Rig {
protected:
    using desfiretest::Rig::Rig;
    // The base set-up comes first, because the SAM front belongs to the handler of the rig. The
    // explicit timeout replaces the one the front works out from the receive timeout at its first
    // use, so the timeout byte does not depend on the reader's setting.
    void SetUp() override {
        desfiretest::Rig::SetUp();
        sam().setTimeout(kSamMs);
    }
    // The card's answer to a DESFire code of 0xC3: status and data.
    void answer(uint8_t code, const Bytes& statusAndData) { readerAnswer(0xC3, code, statusAndData); }
};

// Rig already brings the gtest Test base, so the parameter comes in through WithParamInterface;
// TestWithParam would add a second Test base.
class C3 : public ::testing::WithParamInterface<ModeCase>, public Rig {
protected:
    // The mode goes to the rig's constructor, so it is fixed before SetUp runs.
    C3() : Rig(GetParam(), kLineConditions) {}
};

// ---------------------------------------------------------------- requests

// Every row on the wire as one request (no continuation), or refused with
// nothing sent: then only the entry line and the line the row names.
TEST_P(C3, RequestsOnTheWire) {
    // An empty wire is itself the mark of a refusal, so a row cannot expect an empty request. The
    // defaults let a row stop after its wire: a refusal then means -120 and no error line.
    struct Row {
        const char* what;
        std::function<int()> call;
        Bytes wire;                 // empty: refused
        int refusal = kParameterError;
        const char* line = nullptr;  // the refusal's own error line
    };
    // Target of the reading rows. Its content is not looked at here;
    // OutputVectorsReplacedOnlyOnSuccess does that.
    Bytes out;
    // counting(n, first) gives n rising bytes, so counting(8, 0x10) is 0x10 to 0x17. Each key
    // starts at a different value, so a key that lands in the wrong field, or is cut or padded
    // wrongly, shows in the comparison.
    const Bytes key8 = counting(8, 0x10), key16 = counting(16, 0x20), key24 = counting(24, 0x40);
    // The SAM calls take a diversification input of 0, 8 or 16 bytes in the rows below and send
    // its length in front of it; 12 and 5 bytes are refused.
    const Bytes div16 = counting(16, 0x60), div8 = counting(8, 0x70);
    const Bytes data4{0xAA, 0xBB, 0xCC, 0xDD};
    // Sixteen characters is the longest name that passes. The row with "Q" appended has 17 and is
    // refused, although its flags of 0x00 would not send a name at all.
    const std::string name16 = "ABCDEFGHIJKLMNOP";
    const Bytes name16Bytes(name16.begin(), name16.end());
    // Flags 1, file 5, ISO file id 258 = 0x0102 with the high byte first, communication setting 3,
    // then the rights packed two to a byte: read-write 3 and change 0 give 0x30, read 1 and write
    // 2 give 0x12. Record size 16 and record count 10 follow as three bytes each, low byte first.
    const Bytes linearData{0x01, 0x05, 0x01, 0x02, 0x03, 0x30, 0x12, 0x10, 0x00, 0x00, 0x0A, 0x00, 0x00};
    // Flags 0, file 1, communication setting 3, offset 0x10 and length 4 as three bytes each with
    // the low byte first, then the data itself.
    const Bytes writeData{0x00, 0x01, 0x03, 0x10, 0x00, 0x00, 0x04, 0x00, 0x00, 0xAA, 0xBB, 0xCC, 0xDD};
    // The third byte tells the fronts apart: 0x00 here, 0x01 for the SAM. What follows the header
    // is the same for both in the operations they share, which is why linearData and writeData
    // serve two rows each.
    auto flexHeader = [](uint8_t code) { return Bytes{0xC3, code, 0x00}; };
    // The SAM header is two bytes longer, for the slot and the timeout byte. The 40 holds only
    // while SetUp sets kSamMs.
    auto samHeader = [](uint8_t code) { return Bytes{0xC3, code, 0x01, kSlot, 40}; };
    // A key change sends flags, new key length, old key and new key each padded with zeros to 24
    // bytes, then the version. Flag byte 0x80 demands a 16-byte new key and 0x40 a 24-byte one;
    // other values demand the old key's length. Three-byte fields take at most 0xFFFFFF.
    // Application ids go low byte first (0x123456 as 56 34 12), signed limits as four bytes (-100
    // as 9C FF FF FF). The too long configuration makes 3 + 1 + 32757 = 32761 bytes, one above the
    // limit of 32760.
    const Row rows[] = {
        // authentication and keys
        {"authenticate flexible", [&] { return flex().authenticate(3, 0); }, {0xC3, 0xFA, 0x00, 0x03, 0x00}},
        {"authenticate SAM, no input", [&] { return sam().authenticate(kSlot, 0, 0, 0, 0, 0, {}); },
         cat({samHeader(0xFA), zeros(6)})},
        {"authenticate SAM, 16-byte input", [&] { return sam().authenticate(kSlot, 1, 2, 3, 4, 5, div16); },
         cat({samHeader(0xFA), {1, 2, 3, 4, 5, 16}, div16})},
        {"authenticate SAM, 12-byte input", [&] { return sam().authenticate(kSlot, 1, 2, 3, 4, 5, zeros(12)); }, {}},
        {"change key 0x80 to AES", [&] { return flex().changeKey(0x80, 7, key16, key16); },
         cat({flexHeader(0xC4), {0x80, 16}, key16, zeros(8), key16, zeros(8), {7}})},
        {"change key 0x80, 24-byte key", [&] { return flex().changeKey(0x80, 7, key16, key24); }, {}},
        {"change key 0x40 to 3K3DES", [&] { return flex().changeKey(0x40, 1, key8, key24); },
         cat({flexHeader(0xC4), {0x40, 24}, key8, zeros(16), key24, {1}})},
        // Only the whole byte names a new kind: 0x81, 0xC0 and 0x41 keep the
        // old key's length.
        {"change key 0x81, 16-byte key for an 8-byte one", [&] { return flex().changeKey(0x81, 7, key8, key16); }, {}},
        {"change key 0x81, two 8-byte keys", [&] { return flex().changeKey(0x81, 7, key8, key8); },
         cat({flexHeader(0xC4), {0x81, 8}, key8, zeros(16), key8, zeros(16), {7}})},
        {"change key 0xC0, two 16-byte keys", [&] { return flex().changeKey(0xC0, 7, key16, key16); },
         cat({flexHeader(0xC4), {0xC0, 16}, key16, zeros(8), key16, zeros(8), {7}})},
        {"change key 0x41, 24-byte key for a 16-byte one", [&] { return flex().changeKey(0x41, 1, key16, key24); }, {}},
        {"change key 0x01, lengths differ", [&] { return flex().changeKey(0x01, 1, key16, key8); }, {}},
        {"change key, empty old key", [&] { return flex().changeKey(0x01, 1, {}, {}); }, {}},
        {"change key, two 8-byte keys", [&] { return flex().changeKey(0x01, 9, key8, counting(8, 0x90)); },
         cat({flexHeader(0xC4), {0x01, 8}, key8, zeros(16), counting(8, 0x90), zeros(16), {9}})},
        {"change key SAM", [&] { return sam().changeKey(kSlot, 1, 2, 3, 4, 5, 6, div8); },
         cat({samHeader(0xC4), {1, 2, 3, 4, 5, 6, 8}, div8})},
        {"change key SAM, 5-byte input", [&] { return sam().changeKey(kSlot, 1, 2, 3, 4, 5, 6, zeros(5)); }, {}},
        {"key version SAM", [&] { return sam().getKeyVersion(kSlot, 9, out); }, cat({samHeader(0x64), {9}})},
        {"key settings", [&] { return flex().getKeySettings(out); }, flexHeader(0x45)},
        {"change key settings SAM", [&] { return sam().changeKeySettings(kSlot, 0x0B); },
         cat({samHeader(0x54), {0x0B}})},
        // card and applications
        {"create application, ISO file id and name",
         [&] { return flex().createApplication(0x03, 0x123456, 0x0F, 0x00, 0x1234, name16); },
         cat({flexHeader(0xCA), {0x03, 0x56, 0x34, 0x12, 0x0F, 0x00, 0x12, 0x34, 16}, name16Bytes})},
        {"create application, keySetting2 0x40",
         [&] { return sam().createApplication(kSlot, 0x00, 0x010203, 0x0F, 0x40, 0xE105, "ignored"); },
         cat({samHeader(0xCA), {0x00, 0x03, 0x02, 0x01, 0x0F, 0x40, 0xE1, 0x05}})},
        {"create application, plain", [&] { return flex().createApplication(0x00, 0x010203, 0x0F, 0x0E, 0x1234, ""); },
         cat({flexHeader(0xCA), {0x00, 0x03, 0x02, 0x01, 0x0F, 0x0E}})},
        {"create application, 17-byte name",
         [&] { return flex().createApplication(0x00, 1, 0x0F, 0x0E, 0, name16 + "Q"); }, {}},
        {"create application, empty name", [&] { return flex().createApplication(0x02, 1, 0x0F, 0x0E, 0, ""); },
         {}, kParameterError, "Parameter 'dfName' cannot have a length of 0"},
        {"select application", [&] { return sam().selectApplication(kSlot, 0x00, 0x563412); },
         cat({samHeader(0x5A), {0x00, 0x12, 0x34, 0x56}})},
        {"delete application", [&] { return flex().deleteApplication(0x00, 0x123456); },
         cat({flexHeader(0xDA), {0x00, 0x56, 0x34, 0x12}})},
        {"format", [&] { return flex().formatPicc(0x00); }, cat({flexHeader(0xFC), {0x00}})},
        {"free memory SAM", [&] { return sam().freeMemory(kSlot, 0x00, out); }, cat({samHeader(0x6E), {0x00}})},
        {"configuration 0", [&] { return flex().setConfiguration(0x00, {0x00, 0x05}); },
         cat({flexHeader(0x5C), {0x00, 0x00, 0x05}})},
        {"configuration 0 without its byte", [&] { return flex().setConfiguration(0x00, {0x00}); }, {}},
        {"configuration 0 with two bytes", [&] { return flex().setConfiguration(0x00, {0x00, 0x05, 0x06}); }, {}},
        {"configuration empty", [&] { return flex().setConfiguration(0x00, {}); }, {}},
        {"configuration 2", [&] { return sam().setConfiguration(kSlot, 0x00, {0x02, 0x75, 0x77}); },
         cat({samHeader(0x5C), {0x00, 0x02, 0x75, 0x77}})},
        // An option the host does not know goes out with its data, as 1 and 2 do.
        {"configuration 3", [&] { return flex().setConfiguration(0x00, {0x03, 0x11, 0x22}); },
         cat({flexHeader(0x5C), {0x00, 0x03, 0x11, 0x22}})},
        // One byte more than the request can take behind header and flags.
        {"configuration too long", [&] { return flex().setConfiguration(0x00, cat({{0x01}, zeros(32756)})); }, {},
         kBuildError},
        // files
        {"linear record file flexible",
         [&] { return flex().createLinearRecordFile(0x01, 5, 258, 0x03, 3, 0, 1, 2, 16, 10); },
         cat({flexHeader(0xC1), linearData})},
        {"linear record file SAM",
         [&] { return sam().createLinearRecordFile(kSlot, 0x01, 5, 258, 0x03, 3, 0, 1, 2, 16, 10); },
         cat({samHeader(0xC1), linearData})},
        {"cyclic record file, no ISO file id",
         [&] { return flex().createCyclicRecordFile(0x00, 5, 258, 0x03, 3, 0, 1, 2, 16, 10); },
         cat({flexHeader(0xC0), {0x00, 0x05, 0x03, 0x30, 0x12, 0x10, 0x00, 0x00, 0x0A, 0x00, 0x00}})},
        {"record size 0x1000000",
         [&] { return flex().createLinearRecordFile(0x00, 5, 0, 0x03, 3, 0, 1, 2, 0x1000000, 10); }, {}},
        {"access right 16", [&] { return flex().changeFileSettings(0x00, 1, 0x03, 14, 0, 16, 2); }, {}},
        {"change file settings", [&] { return flex().changeFileSettings(0x01, 1, 0x03, 14, 0, 1, 2); },
         cat({flexHeader(0x5F), {0x01, 0x01, 0x03, 0xE0, 0x12}})},
        {"value file",
         [&] { return sam().createValueFile(kSlot, 0x01, 3, 0x00, 1, 2, 3, 4, -100, 1000, 0, 0x01); },
         cat({samHeader(0xCC), {0x01, 0x03, 0x00, 0x12, 0x34, 0x9C, 0xFF, 0xFF, 0xFF, 0xE8, 0x03, 0x00, 0x00, 0x00,
                                0x00, 0x00, 0x00, 0x01}})},
        {"standard data file of 0xFFFFFF bytes",
         [&] { return flex().createStdDataFile(0x01, 1, 0x1001, 0x00, 14, 14, 14, 14, 0xFFFFFF); },
         cat({flexHeader(0xCD), {0x01, 0x01, 0x10, 0x01, 0x00, 0xEE, 0xEE, 0xFF, 0xFF, 0xFF}})},
        {"standard data file of 0x1000000 bytes",
         [&] { return flex().createStdDataFile(0x00, 1, 0, 0x00, 14, 14, 14, 14, 0x1000000); }, {}},
        {"backup data file of 0x1000000 bytes",
         [&] { return sam().createBackupDataFile(kSlot, 0x00, 1, 0, 0x00, 14, 14, 14, 14, 0x1000000); }, {}},
        {"file settings SAM", [&] { return sam().getFileSettings(kSlot, 0x00, 7, out); },
         cat({samHeader(0xF5), {0x00, 0x07}})},
        {"delete file keeps the flags", [&] { return flex().deleteFile(0x01, 7); },
         cat({flexHeader(0xDF), {0x01, 0x07}})},
        // data, values, records, transactions
        {"write data flexible", [&] { return flex().writeStandardData(0x00, 1, 0x03, 0x10, data4); },
         cat({flexHeader(0x3D), writeData})},
        {"write data SAM", [&] { return sam().writeStandardData(kSlot, 0x00, 1, 0x03, 0x10, data4); },
         cat({samHeader(0x3D), writeData})},
        {"write data of 1025 bytes", [&] { return flex().writeStandardData(0x00, 1, 0x03, 0, zeros(1025)); }, {},
         kParameterError, "The size of 'fileData' is limited to 1024"},
        {"write record of 1025 bytes", [&] { return sam().writeRecord(kSlot, 0x00, 1, 0x03, 0, zeros(1025)); }, {},
         kParameterError, "The size of 'recordData' is limited to 1024"},
        // The offset is tested first, without a line of its own.
        {"write data beyond 0xFFFFFF, too long",
         [&] { return flex().writeStandardData(0x00, 1, 0x03, 0x1000000, zeros(1025)); }, {}},
        {"write empty record at 0xFFFFFF", [&] { return flex().writeRecord(0x00, 4, 0x00, 0xFFFFFF, {}); },
         cat({flexHeader(0x3B), {0x00, 0x04, 0x00, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x00}})},
        {"read data", [&] { return flex().readStandardData(0x00, 1, 0x03, 0x123456, 0, out); },
         cat({flexHeader(0xBD), {0x00, 0x01, 0x03, 0x56, 0x34, 0x12, 0x00, 0x00, 0x00}})},
        {"read data length 0x1000000", [&] { return flex().readStandardData(0x00, 1, 0x03, 0, 0x1000000, out); }, {}},
        {"read records", [&] { return sam().readRecords(kSlot, 0x00, 4, 0x00, 1, 2, 0x030405, out); },
         cat({samHeader(0xBB), {0x00, 0x04, 0x00, 0x01, 0x00, 0x00, 0x02, 0x00, 0x00, 0x05, 0x04, 0x03}})},
        {"read records from 0x1000000", [&] { return flex().readRecords(0x00, 4, 0x00, 0x1000000, 0, 8, out); }, {}},
        {"get value", [&] {
             // The value is thrown away: this row is about the request, and
             // ValueNeedsExactlyFourBytes checks the decoding.
             uint32_t v = 0;
             return flex().getValue(0x00, 3, 0x01, v);
         },
         cat({flexHeader(0x6C), {0x00, 0x03, 0x01}})},
        {"credit 300", [&] { return flex().credit(0x00, 3, 0x00, 300); },
         cat({flexHeader(0x0C), {0x00, 0x03, 0x00, 0x2C, 0x01, 0x00, 0x00}})},
        {"debit 300", [&] { return sam().debit(kSlot, 0x00, 3, 0x00, 300); },
         cat({samHeader(0xDC), {0x00, 0x03, 0x00, 0x2C, 0x01, 0x00, 0x00}})},
        {"limited credit top bit", [&] { return flex().limitedCredit(0x00, 3, 0x00, 0x80000000u); },
         cat({flexHeader(0x1C), {0x00, 0x03, 0x00, 0x00, 0x00, 0x00, 0x80}})},
        {"clear record file", [&] { return sam().clearRecordFile(kSlot, 0x00, 4, 0x00); },
         cat({samHeader(0xEB), {0x00, 0x04, 0x00}})},
        {"commit", [&] { return flex().commitTransaction(0x00); }, {0xC3, 0xC7, 0x00, 0x00}},
        {"abort SAM", [&] { return sam().abortTransaction(kSlot, 0x00); }, cat({samHeader(0xA7), {0x00}})},
    };
    // All rows run on one handler and one card, so each row is measured against counts taken just
    // before its call, not against absolute numbers.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const size_t before = sent();
        const size_t linesBefore = log_.lines().size();
        const int r = run(row.call);
        // The refusal branch. The host must find the fault before it sends, so the request count
        // stays as it was.
        if (row.wire.empty()) {
            EXPECT_EQ(row.refusal, r);
            EXPECT_EQ(before, sent()) << "nothing is sent";
            // Rows sent earlier may have left a reader error code behind; after a refusal the code
            // must read 0 all the same.
            EXPECT_EQ(0, handler_->lastErrorCode());
            const std::vector<std::string> lines = linesFrom(linesBefore);
            // This has to be an ASSERT: lines[0] and lines[1] are indexed below and would be out
            // of range with fewer lines.
            ASSERT_EQ(row.line ? 2u : 1u, lines.size()) << logtest::joined(lines);
            EXPECT_NE(std::string::npos, lines[0].find("ThAddr=")) << "the entry line first";
            if (row.line) {
                EXPECT_NE(std::string::npos, lines[1].find(" ERROR ::")) << lines[1];
                EXPECT_NE(std::string::npos, lines[1].find(row.line)) << lines[1];
            }
            continue;
        }
        // The result is not compared for rows that go out, since the simulated card may well
        // reject an operation that does not fit its state. Only the request counts here.
        EXPECT_EQ(before + 1, sent()) << "one request, no continuation";
        EXPECT_EQ(row.wire, lastRequest());
    }
}

// The change-key request leaves no key in the buffer, whatever the exchange
// gave: its first 64 bytes are zero and its length stays 54.
TEST_P(C3, ChangeKeyWipesItsRequestOnEveryOutcome) {
    // Two different non-zero keys, so that neither could pass for a wiped buffer.
    const Bytes oldKey = counting(16, 0xA0), newKey = counting(16, 0xB0);
    // arrange fixes how the reader behaves in the next exchange, and check judges the result the
    // call then gives: 0, the reader's positive status, or a negative host error.
    struct Outcome {
        const char* what;
        std::function<void()> arrange;
        std::function<void(int)> check;
    };
    const Outcome outcomes[] = {
        {"success", [&] { answer(0xC4, {0x00}); }, [](int r) { EXPECT_EQ(0, r); }},
        {"reader status", [&] { answer(0xC4, {0x81}); }, [](int r) { EXPECT_EQ(0x81, r); }},
        {"no answer",
         [&] {
             // The fault stays in force until setFaults is called again, and nothing here resets
             // it, so this outcome has to be the last of the table.
             sim::Faults f;
             f.noAnswer = true;
             sim_.setFaults(f);
         },
         [](int r) { EXPECT_LT(r, 0); }},
    };
    for (const Outcome& o : outcomes) {
        SCOPED_TRACE(o.what);
        o.arrange();
        // arrange must run before this call. The buffer is looked at straight afterwards, while it
        // still belongs to this request.
        o.check(run([&] { return flex().changeKey(0x01, 1, oldKey, newKey); }));
        // 3 header bytes + flags + key length + 24 + 24 + version = 54. The length is kept, so
        // wiping clears the content without resetting the request.
        EXPECT_EQ(54u, request().m_length);
        // 64 bytes reach past the 54 in use and include the header, so the whole request is
        // covered and not just the two key fields.
        EXPECT_TRUE(std::all_of(request().m_data, request().m_data + 64, [](unsigned char b) { return b == 0; }));
    }
}

// ---------------------------------------------------------------- answers

TEST_P(C3, ValueNeedsExactlyFourBytes) {
    // value is what the caller's variable must hold afterwards. 12345 is its starting value, so it
    // stands for "left untouched" in the failing rows.
    struct Row {
        Bytes answer;
        int result;
        uint32_t value;
    };
    // The value is read low byte first: 0x2C + 0x01 * 256 = 300. The row with 0x80 in the top byte
    // gives 2147483648, which a signed reading would turn negative. Three and five data bytes are
    // both refused, although the status is 0.
    const Row rows[] = {
        {{0x00, 0x2C, 0x01, 0x00, 0x00}, 0, 300},
        {{0x00, 0x00, 0x00, 0x00, 0x80}, 0, 2147483648u},
        {{0x00, 0x2C, 0x01, 0x00}, kLengthError, 12345},
        {{0x00, 0x2C, 0x01, 0x00, 0x00, 0x00}, kLengthError, 12345},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.answer.size());
        // The answer is set once and serves both calls below, so the two fronts are compared on
        // identical bytes.
        answer(0x6C, row.answer);
        uint32_t flexValue = 12345, samValue = 12345;
        EXPECT_EQ(row.result, run([&] { return flex().getValue(0x00, 3, 0x00, flexValue); }));
        EXPECT_EQ(row.result, run([&] { return sam().getValue(kSlot, 0x00, 3, 0x00, samValue); }));
        EXPECT_EQ(row.value, flexValue);
        EXPECT_EQ(row.value, samValue);
    }
    // Searches the whole log after the loop, so one matching line from either front in any row is
    // enough.
    EXPECT_TRUE(logtest::hasLine(log_.lines(), {"getValue", " ERROR", "LibError=-102"}));
}

// An output vector becomes the answer data on 0 (status alone: empty) and
// keeps what it held on any other status.
TEST_P(C3, OutputVectorsReplacedOnlyOnSuccess) {
    // Differs in length and content from the answers programmed below, so a vector that was
    // replaced or cleared cannot be mistaken for one that was kept.
    const Bytes before{0xEE, 0xEE, 0xEE};
    // call takes the vector as a parameter, so the same vector can go through three calls in a row
    // and carry its content from one to the next.
    struct Row {
        const char* what;
        uint8_t code;
        std::function<int(Bytes&)> call;
    };
    // The two reads ask for length 0 and for 0 records, which names no amount. That lets both the
    // nine data bytes and the bare status pass, where a named amount would be refused with -104.
    const Row rows[] = {
        {"version", 0x60, [&](Bytes& v) { return flex().getVersion(0x00, v); }},
        {"uid SAM", 0x51, [&](Bytes& v) { return sam().getCardUid(kSlot, 0x00, v); }},
        {"application ids", 0x6A, [&](Bytes& v) { return flex().getApplicationIds(0x00, v); }},
        {"DF names SAM", 0x6D, [&](Bytes& v) { return sam().getDfNames(kSlot, 0x00, v); }},
        {"key version", 0x64, [&](Bytes& v) { return flex().getKeyVersion(1, v); }},
        {"key settings SAM", 0x45, [&](Bytes& v) { return sam().getKeySettings(kSlot, v); }},
        {"file ids", 0x6F, [&](Bytes& v) { return flex().getFileIds(0x00, v); }},
        {"ISO file ids SAM", 0x61, [&](Bytes& v) { return sam().getIsoFileIds(kSlot, 0x00, v); }},
        {"read data", 0xBD, [&](Bytes& v) { return flex().readStandardData(0x00, 1, 0x00, 0, 0, v); }},
        {"read records SAM", 0xBB, [&](Bytes& v) { return sam().readRecords(kSlot, 0x00, 4, 0x00, 0, 0, 9, v); }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // One vector goes through all three steps, and their order matters: success fills it with
        // 1 to 9, the failure must leave those nine bytes alone, and the bare status 0 must then
        // empty it.
        Bytes v = before;
        answer(row.code, {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09});
        EXPECT_EQ(0, run([&] { return row.call(v); }));
        EXPECT_EQ(counting(9, 0x01), v);
        // A data byte follows the failing status on purpose: 0x55 must not reach the caller.
        answer(row.code, {0x94, 0x55});
        EXPECT_EQ(0x94, run([&] { return row.call(v); }));
        EXPECT_EQ(counting(9, 0x01), v);
        // With no data behind status 0 the vector is emptied, so a caller never takes the previous
        // call's bytes for this answer.
        answer(row.code, {0x00});
        EXPECT_EQ(0, run([&] { return row.call(v); }));
        EXPECT_TRUE(v.empty());
    }
}

// A read names the amount it wants; status 0 with another amount fails with
// -104, writes the error line and keeps the caller's vector, in both fronts.
TEST_P(C3, ReadsRefuseAnotherAmountThanAsked) {
    const Bytes before{0xEE, 0xEE, 0xEE};
    for (const ReadAmountRow& row : kReadAmountRows) {
        SCOPED_TRACE(row.what);
        // The count starts at 0x00, so the first byte doubles as the status. For four answered
        // bytes this gives 00 01 02 03 04: status 0 and data 1 to 4.
        const Bytes statusAndData = counting(row.answered + 1, 0x00);
        answer(row.code, statusAndData);
        // Derived from the row's result: the data without its status byte on success, the
        // untouched starting vector otherwise.
        const Bytes expected = row.result == 0 ? Bytes(statusAndData.begin() + 1, statusAndData.end()) : before;
        Bytes flexOut = before, samOut = before;
        // The code picks the operation: 0xBD reads data by length, and any other code in the table
        // is taken as a record read with records of 16 bytes. A new row with another code would
        // therefore run readRecords.
        EXPECT_EQ(row.result, run([&] {
                      return row.code == 0xBD ? flex().readStandardData(0x00, 1, 0x00, 0, row.length, flexOut)
                                              : flex().readRecords(0x00, 4, 0x00, 0, row.records, 16, flexOut);
                  }));
        // Checked before the SAM call below, which sets a result of its own.
        EXPECT_EQ(row.result, module_.lastError());
        EXPECT_EQ(row.result, run([&] {
                      return row.code == 0xBD
                                 ? sam().readStandardData(kSlot, 0x00, 1, 0x00, 0, row.length, samOut)
                                 : sam().readRecords(kSlot, 0x00, 4, 0x00, 0, row.records, 16, samOut);
                  }));
        EXPECT_EQ(expected, flexOut);
        EXPECT_EQ(expected, samOut);
    }
    // Both operations must have written the error line at least once somewhere in the loop,
    // whichever front it came from.
    EXPECT_TRUE(logtest::hasLine(log_.lines(), {"readStandardData", " ERROR", "LibError=-104"}));
    EXPECT_TRUE(logtest::hasLine(log_.lines(), {"readRecords", " ERROR", "LibError=-104"}));
}

// Status 0x97 gives its error source and code with three bytes behind it,
// and is still 0x97 with fewer.
TEST_P(C3, CryptoErrorSourceAndCode) {
    // Behind status 0x97 come one byte of source and two of code with the high byte first: 0x02 is
    // the source, and 0x91 0xAE make 0x91AE.
    answer(0xFA, {0x97, 0x02, 0x91, 0xAE});
    EXPECT_EQ(kCrypto, run([&] { return flex().authenticate(3, 0); }));
    EXPECT_EQ(2, handler_->lastErrorSource());
    EXPECT_EQ(0x91AE, handler_->lastErrorCode());
    // One byte short. Nothing is decoded from the part that is there, so the source reads 0 and
    // not 2.
    answer(0xFA, {0x97, 0x02, 0x91});
    EXPECT_EQ(kCrypto, run([&] { return sam().authenticate(kSlot, 0, 0, 0, 0, 0, {}); }));
    // The call before left 2 and 0x91AE, so these zeros also show that old values are cleared
    // rather than kept.
    EXPECT_EQ(0, handler_->lastErrorSource());
    EXPECT_EQ(0, handler_->lastErrorCode());
    EXPECT_TRUE(logtest::hasLine(log_.lines(), {"authenticateSam", " ERROR", "RdrState=0x97"}));
}

// ---------------------------------------------------------------- SAM timing

// The SAM takes 4 s, longer than the reader's 3 s: the front raises the
// receive timeout to 4.5 s for the call, then puts 3 s back.
TEST_P(C3, SlowSamAnswerArrivesWithinTheRaisedTimeout) {
    // 3000 ms is below the 4500 ms the SAM call needs (4000 + 500), so the front has to raise the
    // timeout.
    ASSERT_EQ(0, base().setReceiveTimeout(3000));
    // The delay lies between 3000 and 4500 ms: without the raise the call would time out, and with
    // it 500 ms remain.
    samSlot([](sim::SamSlot& s) { s.answerDelayMs = 4000; });
    Bytes version;
    EXPECT_EQ(0, run([&] { return sam().getVersion(kSlot, 0x00, version); }));
    EXPECT_FALSE(version.empty());
    // Asked of the library by its handle, so this is the timeout really in force and not a value a
    // wrapper might remember.
    EXPECT_EQ(3000, QUIRN_GetReceiveTimeout(base().getPlBuf().readerHandle));
}

// Putting the timeout back does not overwrite the operation's result.
TEST_P(C3, OperationResultStaysTheLastResultAfterRestoring) {
    ASSERT_EQ(0, base().setReceiveTimeout(3000));
    // Refused on the host because of the five-byte input, so this covers the path on which no
    // exchange takes place.
    EXPECT_EQ(kParameterError, sam().authenticate(kSlot, 0, 0, 0, 0, 0, zeros(5)));
    EXPECT_EQ(kParameterError, base().getLastResult());
    // The second path: the exchange happens and the reader reports an error. The timeout is raised
    // to 4500 and put back to 3000 around it, and that successful put-back must not turn the last
    // result into 0.
    answer(0x60, {0x97, 0x01, 0x91, 0xCA});
    Bytes version;
    EXPECT_EQ(kCrypto, sam().getVersion(kSlot, 0x00, version));
    EXPECT_EQ(kCrypto, base().getLastResult());
    // The error code has to survive the put-back as well: 0x91 and 0xCA make 0x91CA.
    EXPECT_EQ(0x91CA, handler_->lastErrorCode());
    EXPECT_EQ(3000, QUIRN_GetReceiveTimeout(base().getPlBuf().readerHandle));
}

// A reader whose receive-timeout calls are recorded, and whose reading can
// be made to fail.
class RecordingReader : public KELM::Internal::ReaderBase {
public:
    RecordingReader() : ReaderBase(KELM::BiDirectional) {}
    // The real reading is always made; failRead only replaces its outcome.
    int receiveTimeout() override {
        const int ms = ReaderBase::receiveTimeout();
        if (!failRead) return ms;
        // The failure shows in the return value and in the last result alike, so it is seen by a
        // caller that looks at either.
        setLastResult(failCode);
        return failCode;
    }
    // Both setters write to the same list, so the expected sequences hold whichever of the two the
    // SAM front uses. The value is noted before the call is passed on, so an attempt that fails is
    // recorded too.
    int setReceiveTimeout(int ms) override {
        sets.push_back(ms);
        return ReaderBase::setReceiveTimeout(ms);
    }
    int setCommandReceiveTimeout(int ms) override {
        sets.push_back(ms);
        return ReaderBase::setCommandReceiveTimeout(ms);
    }
    std::atomic<bool> failRead{false};
    std::atomic<int> failCode{-4};
    // Grows until it is cleared; readerTimeout empties it before each measured call.
    std::vector<int> sets;
};

// Builds its own connection and handler over a RecordingReader, so the tests can compare the exact
// timeouts set around a SAM call, and not just the one left at the end.
class SamTiming : public ::testing::Test {
protected:
    void SetUp() override {
        // Card and SAM slot are in place before the card is attached and the host connects, so the
        // handler finds them from its first exchange.
        sim_.updateState([](sim::ReaderState& s) {
            s.field.iso14443_4 = sim::Iso14443_4Card{};
            s.field.desfire = sim::DesfireCard{};
            s.sams[kSlot] = sim::SamSlot{};
        });
        sim::attachIso14443_4Card(sim_);
        KELM::Connector c = KELM::Connector::createTcpConnector("127.0.0.1", sim_.listenTcp());
        c.readerInfoMode = 0;
        // Short enough that every SAM timeout in these tests needs a raise, unless a test sets a
        // longer receive timeout first.
        c.receiveTimeout = 300;
        // A fatal failure in SetUp makes gtest skip the test body, so no test runs on a missing
        // handler.
        ASSERT_EQ(0, reader_.connect(c));
        KELM::TagItem item;
        item.trType = 0x04;
        item.idd = kUid;
        handler_ = std::make_unique<Desfire>(&reader_, item, KELM::CardInfo14443());
        // The front reads the receive timeout at its first use. Doing that here keeps the reading
        // out of the tests' own steps, which then set the SAM timeout themselves.
        handler_->samCrypto();
    }
    // The order follows the dependencies: the handler was given a pointer to reader_, so it goes
    // first; the reader then disconnects while the simulator is still there to talk to.
    void TearDown() override {
        handler_.reset();
        reader_.disconnect();
        sim_.stop();
    }
    // The reader's own timeout, set without recording.
    void readerTimeout(int ms) {
        // The qualified call bypasses the recording override. The clearing drops what the previous
        // row recorded. A failing ASSERT leaves only this helper, not the test that called it.
        ASSERT_EQ(0, reader_.ReaderBase::setReceiveTimeout(ms));
        reader_.sets.clear();
    }
    int inForce() { return QUIRN_GetReceiveTimeout(reader_.getPlBuf().readerHandle); }
    // Returns a copy, because the list of commands is local to this function. It is empty when the
    // simulator has seen no command yet.
    Bytes lastRequest() const {
        const auto c = sim_.applicationCommands();
        return c.empty() ? Bytes{} : Bytes(c.back().payload.begin(), c.back().payload.end());
    }

    // Members are destroyed in reverse order, so handler, reader, simulator is also the order if
    // TearDown did not run.
    sim::SimReader sim_{sim::Mode::OnePort};
    RecordingReader reader_;
    std::unique_ptr<Desfire> handler_;
};

// The timeout byte is the SAM timeout in 100 ms, capped at 255; the host
// needs 500 ms more, uncapped, and raises the reader's timeout only when it
// is shorter than that.
TEST_F(SamTiming, TimeoutByteAndHostTimeout) {
    // sets is the full sequence of timeouts expected during the call: the raised value and then
    // the old one, or nothing when the reader's timeout is already long enough.
    struct Row {
        int samMs;
        uint8_t timeoutByte;
        int readerMs;
        std::vector<int> sets;
    };
    // 99 / 100 truncates to byte 0, yet the host still allows 99 + 500 = 599 ms. 25499 gives 254
    // and 25500 gives 255. 60000 would give 600 and is capped at 255, while the host's 60500 ms is
    // not capped. With 4000 ms and 5000 in force, 4500 is enough and nothing is set.
    const Row rows[] = {
        {99, 0, 300, {599, 300}},
        {4000, 40, 3000, {4500, 3000}},
        {4000, 40, 5000, {}},
        {4500, 45, 5000, {}},  // 5000 needed, 5000 in force
        {25499, 254, 300, {25999, 300}},
        {25500, 255, 300, {26000, 300}},
        {60000, 255, 300, {60500, 300}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.samMs);
        // Set before the call, because the front compares its need with the timeout in force at
        // that moment. This also empties the record.
        readerTimeout(row.readerMs);
        handler_->samCrypto().setTimeout(row.samMs);
        EXPECT_EQ(0, handler_->samCrypto().selectApplication(kSlot, 0x00, 0));
        // Header, slot and timeout byte, then one byte of flags and three of application id, all
        // zero here, so the timeout byte is the part that changes from row to row.
        EXPECT_EQ((Bytes{0xC3, 0x5A, 0x01, kSlot, row.timeoutByte, 0x00, 0x00, 0x00, 0x00}), lastRequest());
        EXPECT_EQ(row.sets, reader_.sets);
        EXPECT_EQ(row.readerMs, inForce());
    }
}

// A timeout of 0 or less in force counts as 0: the SAM call raises it to
// its need and puts it back.
TEST_F(SamTiming, TimeoutOfZeroOrLessIsRaisedAndPutBack) {
    // Set once for both rounds; the need is 4000 + 500 = 4500 ms each time.
    handler_->samCrypto().setTimeout(kSamMs);
    for (int none : {0, -1}) {
        SCOPED_TRACE(none);
        readerTimeout(none);
        Bytes version;
        EXPECT_EQ(0, handler_->samCrypto().getVersion(kSlot, 0x00, version));
        // Putting back 0 or -1 must not leave an error behind as the last result.
        EXPECT_EQ(0, reader_.getLastResult());
        // The old value returns exactly as it was: -1 comes back as -1 and not as the 0 it was
        // counted as.
        EXPECT_EQ((std::vector<int>{4500, none}), reader_.sets);
        EXPECT_EQ(none, inForce());
    }
}

// The SAM front's first use reads the receive timeout; a failed read, -1
// included (whose nine tenths truncate to 0), leaves the default SAM timeout.
TEST_F(SamTiming, FailedReadingAtCreationKeepsTheDefaultSamTimeout) {
    KELM::TagItem item;
    item.trType = 0x04;
    item.idd = kUid;
    // Switched on only now, after SetUp has connected and read the timeout successfully.
    reader_.failRead = true;
    for (int code : {-1, -4}) {
        SCOPED_TRACE(code);
        reader_.failCode = code;
        // The handler of the fixture has already used its SAM front, so the reading at first use
        // can be seen only on a new handler, one for each code.
        Desfire fresh(&reader_, item, KELM::CardInfo14443());
        // The failure has to be judged on the reading itself. Nine tenths of -1 is -0.9, which
        // truncates to 0 and no longer looks like an error; -4 gives -3.6, which truncates to -3.
        EXPECT_EQ(4000, fresh.samCrypto().timeout());
    }
}

// ---------------------------------------------------------------- a card through both fronts

TEST_P(C3, CardThroughBothFrontsAlternating) {
    constexpr uint32_t kAid = 0x112233;
    constexpr uint8_t kReaderKeyIndex = 3;
    // The application's keys are AES keys of zeros: the reader holds key 1
    // under index 3, the SAM as key 0x10 version 0.
    const Bytes zeroKey = zeros(16);
    // The index in the reader and the key number on the card are separate:
    // authenticate(kReaderKeyIndex, 1) below uses reader key 3 for card key 1.
    storeKey(kReaderKeyIndex, zeroKey, 5);
    // The pair is key number and version, and matches the 0x10 and 0x00 given to the SAM
    // authentication below.
    samSlot([&](sim::SamSlot& s) { s.keys[{0x10, 0x00}] = zeroKey; });
    const Bytes data{0x11, 0x22, 0x33, 0x44}, backup{0x55, 0x66, 0x77, 0x88};
    // Eight bytes each, the record size that files 4 and 5 are created with, so one write fills
    // one record.
    const Bytes record1 = counting(8, 0xA0), record2 = counting(8, 0xB0);
    // Shared by all reads of this test. The last, failing read relies on it still holding the two
    // records from the read before.
    Bytes out;
    uint32_t value = 0;

    // The application and its five files; the value file's read-write right
    // is key 1, every other right free.
    ASSERT_EQ(0, flex().createApplication(0x00, kAid, 0x0F, 0x82, 0, ""));
    // The selection is state of the card and not of a front: the SAM selects here, and the
    // flexible front creates files in that same application straight afterwards.
    ASSERT_EQ(0, sam().selectApplication(kSlot, 0x00, kAid));
    ASSERT_EQ(0, flex().createStdDataFile(0x00, 1, 0, 0x00, 14, 14, 14, 14, 32));
    ASSERT_EQ(0, sam().createBackupDataFile(kSlot, 0x00, 2, 0, 0x00, 14, 14, 14, 14, 32));
    // Limits 0 and 1000 and a starting value of 100, from which the amounts below are worked out.
    ASSERT_EQ(0, flex().createValueFile(0x00, 3, 0x00, 1, 14, 14, 14, 0, 1000, 100, 0x00));
    ASSERT_EQ(0, sam().createLinearRecordFile(kSlot, 0x00, 4, 0, 0x00, 14, 14, 14, 14, 8, 3));
    ASSERT_EQ(0, flex().createCyclicRecordFile(0x00, 5, 0, 0x00, 14, 14, 14, 14, 8, 3));
    ASSERT_EQ(0, sam().getFileIds(kSlot, 0x00, out));
    EXPECT_EQ((Bytes{1, 2, 3, 4, 5}), out);

    // Standard data at once, backup data at the commit.
    EXPECT_EQ(0, sam().writeStandardData(kSlot, 0x00, 1, 0x00, 4, data));
    EXPECT_EQ(0, flex().readStandardData(0x00, 1, 0x00, 4, 4, out));
    EXPECT_EQ(data, out);
    EXPECT_EQ(0, flex().writeStandardData(0x00, 2, 0x00, 0, backup));
    // The backup file still shows its zeros, because the write above waits for a commit.
    EXPECT_EQ(0, sam().readStandardData(kSlot, 0x00, 2, 0x00, 0, 4, out));
    EXPECT_EQ(zeros(4), out);
    // The commit comes from the other front than the write. The open transaction belongs to the
    // card, so either front can close it.
    EXPECT_EQ(0, sam().commitTransaction(kSlot, 0x00));
    EXPECT_EQ(0, flex().readStandardData(0x00, 2, 0x00, 0, 4, out));
    EXPECT_EQ(backup, out);

    // A credit (key 1, through the SAM) committed; a debit aborted.
    EXPECT_EQ(0, sam().authenticate(kSlot, 0x00, 1, 0x00, 0x10, 0x00, {}));
    EXPECT_EQ(0, sam().credit(kSlot, 0x00, 3, 0x00, 50));
    EXPECT_EQ(0, flex().commitTransaction(0x00));
    EXPECT_EQ(0, flex().getValue(0x00, 3, 0x00, value));
    // 100 + 50 = 150, the credit having been committed by the flexible front.
    EXPECT_EQ(150u, value);
    // Before its debit the flexible front authenticates for itself, with the same card key 1,
    // taken from the reader's own store this time.
    EXPECT_EQ(0, flex().authenticate(kReaderKeyIndex, 1));
    EXPECT_EQ(0, flex().debit(0x00, 3, 0x00, 30));
    // The pending debit would have left 150 - 30 = 120. The abort drops it, so the next reading is
    // 150 again.
    EXPECT_EQ(0, sam().abortTransaction(kSlot, 0x00));
    EXPECT_EQ(0, sam().getValue(kSlot, 0x00, 3, 0x00, value));
    EXPECT_EQ(150u, value);

    // Two records, one per transaction, read oldest first.
    EXPECT_EQ(0, flex().writeRecord(0x00, 4, 0x00, 0, record1));
    // Committed before the second write, so that each record gets a transaction of its own.
    EXPECT_EQ(0, sam().commitTransaction(kSlot, 0x00));
    EXPECT_EQ(0, sam().writeRecord(kSlot, 0x00, 4, 0x00, 0, record2));
    EXPECT_EQ(0, flex().commitTransaction(0x00));
    // A record count of 0 asks for all records from the start: two of 8 bytes, 16 in all.
    EXPECT_EQ(0, flex().readRecords(0x00, 4, 0x00, 0, 0, 8, out));
    EXPECT_EQ(cat({record1, record2}), out);
    EXPECT_EQ(0, sam().clearRecordFile(kSlot, 0x00, 4, 0x00));
    // The clearing also waits for a commit before the file counts as empty.
    EXPECT_EQ(0, flex().commitTransaction(0x00));
    // Reading records from an empty file is an error of the card and not an empty success, so out
    // keeps both records.
    EXPECT_EQ(kCrypto, sam().readRecords(kSlot, 0x00, 4, 0x00, 0, 0, 8, out));
    EXPECT_EQ(cat({record1, record2}), out);

    const sim::ReaderState s = sim_.state();
    // value_or(0) turns "no timeout seen" into 0, which fails against 40 instead of throwing.
    EXPECT_EQ(40, s.sams.at(kSlot).lastTimeout.value_or(0));
    // Exactly one entry, and an empty one: the test authenticates through the SAM once and gives
    // it no diversification input.
    EXPECT_EQ(std::vector<Bytes>{Bytes{}}, s.sams.at(kSlot).diversificationInputs);
}

// Runs every C3 test once per mode. The mode's name becomes part of the test name, so it must be
// unique and made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Modes, C3, ::testing::ValuesIn(requesttest::kModes),
                         [](const ::testing::TestParamInfo<ModeCase>& i) { return std::string(i.param.name); });

// ---------------------------------------------------------------- secrets

class C3Secrets : public ::testing::WithParamInterface<const char*>, public Rig {
protected:
    C3Secrets()
        : Rig(requesttest::kModes[0], "logapi=on\nlogtaghandler=on\nlogpayload=on\nlogerror=on",
              std::string("[QUIRN]\n") + GetParam() + "=on\nlogreader=on\nlogerror=on") {}
};

// The keys of a flexible key change and the default key of configuration
// option 1 (both header forms) reach no log, and leave no request holding
// them, also when the exchange fails.
TEST_P(C3Secrets, KeysReachNoLogAndLeaveNoRequest) {
    // The hex digits of oldKey and newKey are all letters, so ordinary numbers in the log, such as
    // times and lengths, cannot be taken for a piece of these keys.
    const Bytes oldKey{0xAB, 0xCD, 0xEF, 0xBA, 0xDC, 0xFE, 0xAD, 0xBE, 0xCF, 0xDA, 0xEB, 0xFC, 0xAE, 0xBF, 0xCA, 0xDB};
    const Bytes newKey{0xFA, 0xCE, 0xFE, 0xED, 0xBE, 0xEF, 0xCA, 0xFE, 0xDE, 0xAF, 0xBA, 0xBE, 0xFA, 0xDE, 0xAC, 0xED};
    // 24 bytes: the 16 of newKey and 8 more.
    const Bytes defaultKey = cat({newKey, {0xE1, 0xE2, 0xE3, 0xE4, 0xE5, 0xE6, 0xE7, 0xE8}});
    // The option byte 0x01, the 24-byte key and one more byte, 26 in all. The key is therefore not
    // at the start of the data, and wiping has to reach it there.
    const Bytes option1 = cat({{0x01}, defaultKey, {0x00}});
    // The run member hides nothing outside the struct: s.run() below is the step's own call and
    // not the rig's run().
    struct Step {
        const char* what;
        std::function<int()> run;
        std::vector<Bytes> secrets;
    };
    const Step steps[] = {
        {"change key", [&] { return flex().changeKey(0x00, 0, oldKey, newKey); }, {oldKey, newKey}},
        {"default key flexible", [&] { return flex().setConfiguration(0x00, option1); }, {defaultKey}},
        {"default key SAM", [&] { return sam().setConfiguration(kSlot, 0x00, option1); }, {defaultKey}},
        {"default key, no answer",
         [&] {
             // Unlike the key change test above, the step removes its fault itself, so the
             // simulator answers again once it returns.
             sim::Faults silent;
             silent.noAnswer = true;
             sim_.setFaults(silent);
             const int r = flex().setConfiguration(0x00, option1);
             sim_.setFaults(sim::Faults{});
             return r;
         },
         {defaultKey}},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        // The result is ignored on purpose, since no key may be left behind whether the step
        // worked or not.
        s.run();
        // Checked after each step, because request() shows the latest request only and the next
        // step would overwrite what this one left.
        for (const Bytes& secret : s.secrets)
            EXPECT_FALSE(secrettest::holds(request(), secret)) << "the request still holds the key";
    }
    // The card took the default key each time (also when its answer was lost).
    EXPECT_EQ(3u, sim_.state().field.desfire->configurations.size());

    std::string text = log_.allText();
    // Without this check an empty log would pass the search below.
    ASSERT_NE(std::string::npos, text.find("C3")) << "the requests were logged";
    for (const Bytes& secret : {oldKey, newKey, defaultKey})
        for (const std::string& form : secrettest::hexForms(secret)) {
            // Each key is looked for in every spelling hexForms gives, so another way of printing
            // bytes in the log has to be added there to be caught.
            const size_t at = text.find(form);
            // On a match the message shows up to 300 characters from the start of its line. For a
            // match in the first line rfind gives npos, and npos + 1 wraps to 0, the start of the
            // text.
            EXPECT_EQ(std::string::npos, at) << form << " in: "
                                             << (at == std::string::npos ? ""
                                                                         : text.substr(text.rfind('\n', at) + 1, 300));
        }
}

// libquirn writes either whole frames or payloads.
INSTANTIATE_TEST_SUITE_P(FramesOrPayloads, C3Secrets, ::testing::Values("logprotocol", "logpayload"),
                         [](const ::testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

// ---------------------------------------------------------------- entry lines

class C3Lines : public Rig {
protected:
    // One mode only, since the test compares the text of the entry lines and not the exchange.
    C3Lines() : Rig(requesttest::kModes[0], kLineConditions) {}
};

// Each operation's entry line: its name, the address mode, and its
// parameters as the body; sizes stand for keys and data.
TEST_F(C3Lines, EntryLineBodies) {
    // operation is the name as logged. Authentication and key change have a name for each front;
    // the other operations share one name and tell the fronts apart with isSam.
    struct Row {
        const char* operation;
        std::function<void()> call;
        const char* body;
    };
    Bytes out;
    uint32_t value = 0;
    const Bytes b4(4, 0x00);
    // Numbers appear in decimal: 0xF23456 as 15873110. The flexible front logs slot and timeout as
    // 0. The file creations take the read right before the write right but log write first, so the
    // arguments 3, 0, 1, 2 appear as read-write 3, change 0, write 2, read 1. Only the sizes of
    // keys and data are given.
    const Row rows[] = {
        {"authenticateFlexSoft", [&] { flex().authenticate(3, 0); }, "readerKeyIndex=3, desFireKeyNo=0"},
        {"authenticateSam", [&] { sam().authenticate(kSlot, 1, 2, 3, 4, 5, zeros(8)); },
         "slot=2, timeout=40, desFireAuthMode=1, desFireKeyNo=2, samAuthMode=3, samKeyNo=4, samKeyVersion=5, "
         "divInputSize=8"},
        {"changeKeyFlexSoft", [&] { flex().changeKey(1, 7, zeros(16), zeros(16)); },
         "keyNoToBeChanged=1, aesNewKeyVersion=7, oldKeySize=16, newKeySize=16"},
        {"changeKeySam", [&] { sam().changeKey(kSlot, 1, 2, 3, 4, 5, 6, {}); },
         "slot=2, timeout=40, samKeyCompMethod=1, samCfg=2, samKeyNoCurrentKey=3, samKeyVersionCurrentKey=4, "
         "samKeyVersionNewKey=6, divInputSize=0"},
        {"getKeyVersion", [&] { sam().getKeyVersion(kSlot, 7, out); }, "desFireKeyNo=7"},
        {"getKeySettings", [&] { sam().getKeySettings(kSlot, out); }, "isSam=1, slot=2, timeout=40"},
        {"changeKeySettings", [&] { flex().changeKeySettings(15); },
         "isSam=0, slot=0, timeout=0, newKeySettings=15"},
        {"createApplication", [&] { flex().createApplication(3, 0xF23456, 15, 64, 4660, "NAME"); },
         "isSam=0, slot=0, timeout=0, piccLevelFlags=3, applicationId=15873110, keySetting1=15, keySetting2=64, "
         "isoFileId=4660, dfName=NAME"},
        {"deleteApplication", [&] { flex().deleteApplication(0, 1193046); },
         "isSam=0, slot=0, timeout=0, piccLevelFlags=0, applicationId=1193046"},
        {"selectApplication", [&] { sam().selectApplication(kSlot, 1, 1193046); },
         "isSam=1, slot=2, timeout=40, piccLevelFlags=1"},
        {"setConfiguration", [&] { flex().setConfiguration(0, {0x00, 0x01}); },
         "isSam=0, slot=0, timeout=0, piccLevelFlags=0, requestDataSize=2"},
        {"getDfNames", [&] { flex().getDfNames(0, out); }, "isSam=0, slot=0, timeout=0, piccLevelFlags=0"},
        {"changeFileSettings", [&] { flex().changeFileSettings(0, 1, 3, 14, 0, 1, 2); },
         "isSam=0, slot=0, timeout=0, applicationLevelFlags=0, fileNo=1, newFileCommSettings=3, "
         "newFileReadWriteAccessRights=14, newFileChangeAccessRights=0, newFileReadAccessRights=1, "
         "newFileWriteAccessRights=2"},
        {"createBackupDataFile", [&] { flex().createBackupDataFile(1, 5, 258, 3, 3, 0, 1, 2, 64); },
         "isSam=0, slot=0, timeout=0, applicationLevelFlags=1, fileNo=5, isoFileId=258, fileCommSettings=3, "
         "fileReadWriteAccessRights=3, fileChangeAccessRights=0, fileWriteAccessRights=2, fileReadAccessRights=1"},
        {"createValueFile", [&] { flex().createValueFile(0, 3, 0, 1, 2, 3, 4, -100, 1000, 0, 1); },
         "isSam=0, slot=0, timeout=0, applicationLevelFlags=0, fileNo=3, fileCommSettings=0, "
         "fileReadWriteAccessRights=1, fileChangeAccessRights=2, fileWriteAccessRights=4, fileReadAccessRights=3, "
         "lowerLimit=-100, upperLimit=1000, value=0, limitedCreditEnabled=1"},
        {"createCyclicRecordFile", [&] { sam().createCyclicRecordFile(kSlot, 0, 5, 258, 3, 3, 0, 1, 2, 16, 10); },
         "isSam=1, slot=2, timeout=40, applicationLevelFlags=0, fileNo=5, isoFileId=258, fileCommSettings=3, "
         "fileReadWriteAccessRights=3, fileChangeAccessRights=0, fileWriteAccessRights=2, fileReadAccessRights=1, "
         "recordSize=16, maxNoOfRecords=10"},
        {"deleteFile", [&] { flex().deleteFile(0, 7); }, "isSam=0, slot=0, timeout=0, applicationLevelFlags=0, fileNo=7"},
        {"getFileSettings", [&] { flex().getFileSettings(0, 7, out); },
         "isSam=0, slot=0, timeout=0, applicationLevelFlags=0"},
        {"writeStandardData", [&] { flex().writeStandardData(0, 1, 3, 16, b4); },
         "isSam=0, slot=0, timeout=0, dataManipulationFlags=0, fileNo=1, fileCommSettings=3, fileOffset=16, "
         "fileLen=4"},
        {"readStandardData", [&] { flex().readStandardData(0, 1, 3, 16, 8, out); },
         "isSam=0, slot=0, timeout=0, dataManipulationFlags=0, fileNo=1, fileCommSettings=3, fileOffset=16, "
         "fileLen=8"},
        {"getValue", [&] { flex().getValue(0, 3, 1, value); },
         "isSam=0, slot=0, timeout=0, dataManipulationFlags=0, fileNo=3, fileCommSettings=1"},
        {"limitedCredit", [&] { flex().limitedCredit(0, 3, 0, 300); },
         "isSam=0, slot=0, timeout=0, dataManipulationFlags=0, fileNo=3, fileCommSettings=0, creditValue=300"},
        {"debit", [&] { flex().debit(0, 3, 0, 300); },
         "isSam=0, slot=0, timeout=0, dataManipulationFlags=0, fileNo=3, fileCommSettings=0, debitValue=300"},
        {"writeRecord", [&] { flex().writeRecord(0, 4, 0, 0, b4); },
         "isSam=0, slot=0, timeout=0, dataManipulationFlags=0, fileNo=4, fileCommSettings=0, fileOffset=0, "
         "recordDataSize=4"},
        {"readRecords", [&] { flex().readRecords(0, 4, 0, 1, 2, 16, out); },
         "isSam=0, slot=0, timeout=0, dataManipulationFlags=0, fileNo=4, fileCommSettings=0, recordOffset=1, "
         "noOfRecords=2, recordSize=16"},
        {"commitTransaction", [&] { sam().commitTransaction(kSlot, 0); },
         "isSam=1, slot=2, timeout=40, dataManipulationFlags=0"},
    };
    // The result of the call is not looked at; each row is judged by the lines written since the
    // count taken just before it.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.operation);
        const size_t before = log_.lines().size();
        row.call();
        const std::vector<std::string> lines = linesFrom(before);
        // An ASSERT, because front() on an empty vector is undefined.
        ASSERT_FALSE(lines.empty());
        const std::string& entry = lines.front();
        EXPECT_NE(std::string::npos,
                  entry.find(std::string("ThIso14443_4_NXP_MifareDesfire_ImplC3::") + row.operation + ":"))
            << entry;
        EXPECT_NE(std::string::npos, entry.find(" ThAddr=04112233445566 :: ")) << entry;
        // The separator in front ties the body to the start of its field and the comparison at the
        // end of the line to its end, so a parameter added before or after it fails the test.
        const std::string tail = std::string(" :: ") + row.body;
        // The size is tested first: with an entry shorter than the tail the unsigned subtraction
        // would wrap and compare would throw.
        EXPECT_TRUE(entry.size() >= tail.size() && entry.compare(entry.size() - tail.size(), tail.size(), tail) == 0)
            << entry;
        // Then one result line, under the operation's name.
        ASSERT_EQ(2u, lines.size()) << logtest::joined(lines);
        EXPECT_NE(std::string::npos, lines[1].find(std::string("ImplC3::") + row.operation + ":")) << lines[1];
    }
}

}  // namespace

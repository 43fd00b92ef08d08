// Values from the application that do not fit their field, through the
// handlers and the host-mode group against the simulated reader: per area a
// table of (call, field, the largest value that fits, the smallest that does
// not). The first goes out as exactly the bytes given; the second is refused
// with -120 (the inventory's response time with the request builder's -103)
// and nothing reaches the reader, nor the state of the chip behind it.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "IntRdrBase.h"
#include "KelmCardInfo14443.h"
#include "KelmRdrId.h"
#include "ReaderModule.h"
#include "Th15693_NXP.h"
#include "Th15693_NXP_IcodeSLIX_S.h"
#include "Th15693_TI_TagItHfiPlus.h"
#include "ThEpcC1G2.h"
#include "connectedBase.h"
#include "quirn.h"
#include "simReader.h"
#include "th15693ChipRig.h"
#include "thDesfireRig.h"

namespace {

constexpr int kParameterError = -120;

// One row of a table: the call with the largest value that fits its field
// and the bytes it sends, and the call with the smallest value that does not.
struct FieldRow {
    const char* call;
    const char* field;
    // The closures capture handlers, buffers and constants of the test body by reference, so a
    // table must be used up inside the test that builds it.
    std::function<int()> fits;
    // The complete request or native frame, command bytes included, so a shifted or missing field
    // shows up as well as a wrong value.
    std::vector<uint8_t> sent;
    std::function<int()> tooLarge;
};

// ---------------------------------------------------------------- ISO 15693 chips

using chiptest::Bytes;
using chiptest::cat;
using chiptest::Mode;
using KELM::TagHandler::ThIso15693_NXP;
using KELM::TagHandler::ThIso15693_NXP_IcodeSLIX_S;
using KELM::TagHandler::ThIso15693_TI_TagItHfiPlus;
using Pwd = ThIso15693_NXP::PasswordIdentifier;
using Protection = ThIso15693_NXP::ProtectionStatus;

const Bytes kSlixSUid{0xE0, 0x04, 0x02, 0x10, 0x00, 0x00, 0x00, 0x05};
const Bytes kPlusUid{0xE0, 0x07, 0x80, 0x00, 0x00, 0x00, 0x00, 0x07};
const Bytes kWritePassword{0x3C, 0x9E, 0x51, 0xA7};
// Has to differ from kWritePassword, otherwise a password write that should have been refused
// could not be seen in the chip's state.
const Bytes kNewPassword{0x4B, 0x65, 0x6C, 0x6D};

class ChipValues : public chiptest::ChipRig {
protected:
    // One ICODE SLIX-S whose write password (identifier 0x02) is
    // kWritePassword, and one Tag-it HF-I Plus.
    void SetUp() override {
        startWith([](sim::ReaderState& s) {
            s.field.iso15693.push_back(sim::Iso15693Tag::make(kSlixSUid));
            // The ICODE part has to exist before the next line reaches through it to store a
            // password.
            s.field.iso15693.back().icode.emplace();
            s.field.iso15693.back().icode->passwords[ThIso15693_NXP::PasswordWrite] = kWritePassword;
            s.field.iso15693.push_back(sim::Iso15693Tag::make(kPlusUid, 16, 4));
            sim::MakerChip chip;
            chip.kind = sim::MakerChip::Kind::TagItPlus;
            // back() now means the second tag. Moving this above the push_back of kPlusUid would
            // give the maker chip to the SLIX-S.
            s.field.iso15693.back().makerChip = chip;
        });
    }
    // Returns a copy, so a test can hold a snapshot of the chip that later requests do not change.
    // The lookup result is dereferenced unchecked, which requires the SLIX-S to be in the
    // simulated field.
    sim::IcodeChip icode() const { return *sim_->state().field.find(kSlixSUid)->icode; }
    // Each row on its own handler; the two calls of a row run on it.
    void expectTable(const std::vector<FieldRow>& rows) {
        for (const FieldRow& row : rows) {
            SCOPED_TRACE(std::string(row.call) + " " + row.field);
            size_t before = sentCount();
            stale();
            const int result = row.fits();
            // No particular result is demanded, since the largest value that fits a field need not
            // be one the chip accepts. The handler only has to report the same result it returned.
            EXPECT_EQ(result, lastResult());
            // An assertion that ends the table, because without exactly one new request lastSent
            // would give the bytes of an earlier call.
            ASSERT_EQ(before + 1, sentCount());
            EXPECT_EQ(row.sent, lastSent());
            // Counted afresh, so that the request of the fitting call is not charged to the
            // refused one.
            before = sentCount();
            stale();
            EXPECT_EQ(kParameterError, row.tooLarge());
            EXPECT_EQ(kParameterError, lastResult());
            // A refusal inside the handler involves no answer from a chip, so there must be no ISO
            // error next to the -120.
            EXPECT_EQ(0, lastIsoError());
            EXPECT_EQ(before, sentCount());
        }
    }
};

TEST_F(ChipValues, ByteFieldsTakeTheirLargestValueAndRefuseTheNext) {
    auto* slix = handler<ThIso15693_NXP_IcodeSLIX_S>(Mode::Addressed, kSlixSUid);
    auto* plus = handler<ThIso15693_TI_TagItHfiPlus>(Mode::Addressed, kPlusUid);
    ASSERT_NE(nullptr, slix);
    ASSERT_NE(nullptr, plus);
    const Bytes four{0x01, 0x02, 0x03, 0x04};
    const Bytes head{0xB1, 0x04};
    // The SLIX-S rows expect the head, the command code, mode byte 0x01, the UID and then the
    // fields; write2Blocks has a head of its own. The casts make enum values that have no
    // enumerator, which is how an application's raw number would arrive. write2Blocks sends size
    // 255 with two blocks of four bytes, so its row is about the width of the size field and not
    // about the size matching the data.
    const std::vector<FieldRow> rows = {
        {"setPassword", "identifier", [&] { return slix->setPassword(Pwd(0xFF), kNewPassword); },
         cat({head, {0xB3, 0x01}, kSlixSUid, {0xFF}, kNewPassword}),
         [&] { return slix->setPassword(Pwd(0x100), kNewPassword); }},
        {"writePassword", "identifier", [&] { return slix->writePassword(Pwd(0xFF), kNewPassword); },
         cat({head, {0xB4, 0x01}, kSlixSUid, {0xFF}, kNewPassword}),
         [&] { return slix->writePassword(Pwd(0x100), kNewPassword); }},
        {"lockPassword", "identifier", [&] { return slix->lockPassword(Pwd(0xFF)); },
         cat({head, {0xB5, 0x01}, kSlixSUid, {0xFF}}), [&] { return slix->lockPassword(Pwd(0x100)); }},
        {"protectPage", "protection status", [&] { return slix->protectPage(3, Protection(0xFF)); },
         cat({head, {0xB6, 0x01}, kSlixSUid, {0x03, 0xFF}}), [&] { return slix->protectPage(3, Protection(0x100)); }},
        // Below the range: a negative status would go out as its low byte.
        {"protectPage", "protection status 0 and -1", [&] { return slix->protectPage(3, Protection(0)); },
         cat({head, {0xB6, 0x01}, kSlixSUid, {0x03, 0x00}}), [&] { return slix->protectPage(3, Protection(-1)); }},
        {"write2Blocks", "block size", [&] { return plus->write2Blocks(6, 255, four, four); },
         cat({{0xB1, 0x07, 0xA2, 0x01}, kPlusUid, {0x06, 0xFF}, four, four}),
         [&] { return plus->write2Blocks(6, 256, four, four); }},
    };
    expectTable(rows);
}

// Cut to their low byte, these values would name the write password (0x02)
// and a read protection (0x11): refused, they leave the chip as it was.
TEST_F(ChipValues, IdentifiersPastTheirByteLeaveTheChipAsItWas) {
    auto* slix = handler<ThIso15693_NXP_IcodeSLIX_S>(Mode::Addressed, kSlixSUid);
    ASSERT_NE(nullptr, slix);
    // The correct password is accepted first, so the refusals below happen on a chip that has
    // already been unlocked with it.
    ASSERT_EQ(0, slix->setPassword(ThIso15693_NXP::PasswordWrite, kWritePassword));
    // Taken after the accepted setPassword, whose request must not count against the four refused
    // calls.
    const size_t before = sentCount();
    EXPECT_EQ(kParameterError, slix->writePassword(Pwd(0x102), kNewPassword));
    EXPECT_EQ(kParameterError, slix->lockPassword(Pwd(0x102)));
    EXPECT_EQ(kParameterError, slix->setPassword(Pwd(0x102), kNewPassword));
    EXPECT_EQ(kParameterError, slix->protectPage(3, Protection(0x111)));
    EXPECT_EQ(before, sentCount());
    // One snapshot after all four refusals: the password is the old one, nothing is locked, and
    // page 3 has no protection entry at all, not merely a harmless value.
    const sim::IcodeChip held = icode();
    EXPECT_EQ(kWritePassword, held.passwords.at(ThIso15693_NXP::PasswordWrite));
    EXPECT_TRUE(held.lockedPasswords.empty());
    EXPECT_EQ(0u, held.pageProtection.count(3));
    EXPECT_FALSE(held.silenced);

    // The same calls with the values that fit change the chip.
    EXPECT_EQ(0, slix->writePassword(ThIso15693_NXP::PasswordWrite, kNewPassword));
    // Counterpart to the refused 0x111. The enumerator is stored as 0x11, the byte that value
    // would have been cut to, so the check above would have noticed a truncated request.
    EXPECT_EQ(0, slix->protectPage(3, ThIso15693_NXP::ProtectionReadProtected));
    EXPECT_EQ(kNewPassword, icode().passwords.at(ThIso15693_NXP::PasswordWrite));
    EXPECT_EQ(0x11, icode().pageProtection.at(3));
}

// ---------------------------------------------------------------- DESFire

using desfiretest::counting;

class DesfireValues : public desfiretest::Rig {
protected:
    DesfireValues() : Rig(readertest::ModeCase{KELM::BiDirectional, sim::Mode::OnePort, "OnePort"}, "", "", 2000) {}

    // frames counts what a row sends (requests or native frames) and
    // lastFrame gives the last one.
    void expectTable(const std::vector<FieldRow>& rows, const std::function<size_t()>& frames,
                     const std::function<Bytes()>& lastFrame) {
        for (const FieldRow& row : rows) {
            SCOPED_TRACE(std::string(row.call) + " " + row.field);
            size_t before = frames();
            // The result is dropped, because a row only claims which bytes go out; the card may
            // answer the fitting call with an error.
            run(row.fits);
            ASSERT_EQ(before + 1, frames());
            EXPECT_EQ(row.sent, lastFrame());
            before = frames();
            // Requests are counted separately from frames. For native rows the frames are those
            // seen by the card, so a request that went to the reader without producing a native
            // frame would otherwise go unnoticed.
            const size_t requests = sent();
            EXPECT_EQ(kParameterError, run(row.tooLarge));
            EXPECT_EQ(before, frames());
            EXPECT_EQ(requests, sent());
        }
    }
};

TEST_F(DesfireValues, ApplicationIdsTakeThreeBytesAndRefuseTheFourth) {
    // 0xFFFFFF fills all 24 bits of the field. The next value, 0x1000000, has three zero bytes at
    // the bottom, so cutting it would silently address application 0 instead.
    constexpr uint32_t kFits = 0xFFFFFF;
    constexpr uint32_t kPast = 0x1000000;
    // With three equal bytes the rows prove the width of the id but say nothing about its byte
    // order.
    const Bytes id{0xFF, 0xFF, 0xFF};
    const Bytes key8 = counting(8, 0x11);
    // Output targets shared by the rows; their content is never checked.
    std::vector<uint8_t> out;
    uint32_t value = 0;
    const Bytes c1{0xC1};
    // Reader crypto: [C1][code][00][application id][key index 2][fields].
    auto rc = [&](uint8_t code, const Bytes& fields) { return cat({c1, {code, 0x00}, id, {0x02}, fields}); };
    // Every call uses key index 2, which rc adds after the id. Offsets, counts and lengths take
    // three bytes, low byte first, so offset 1 and length 2 become 01 00 00 02 00 00; amounts take
    // four, so 5 becomes 05 00 00 00. Writes derive their length from the data, one byte here. The
    // access rights 1, 2, 3, 4 are packed as nibbles into 0x12 and 0x34. changeKey sends key
    // length 8 and pads each key with 16 zeros to 24 bytes.
    const std::vector<FieldRow> readerCrypto = {
        {"authenticate", "applicationId", [&] { return soft().authenticate(kFits, 2, 1); }, rc(0xFA, {0x01}),
         [&] { return soft().authenticate(kPast, 2, 1); }},
        {"changeKeySettings", "applicationId", [&] { return soft().changeKeySettings(kFits, 2, 0x0B); },
         rc(0x54, {0x0B}), [&] { return soft().changeKeySettings(kPast, 2, 0x0B); }},
        // Past 24 bits this id would reach the PICC master key as id 0.
        {"changeKey", "applicationId", [&] { return soft().changeKey(kFits, 2, 0, 0x01, 0x07, key8, key8); },
         rc(0xC4, cat({{0x00, 0x01, 0x08}, key8, Bytes(16, 0), key8, Bytes(16, 0), {0x07}})),
         [&] { return soft().changeKey(kPast, 2, 0, 0x01, 0x07, key8, key8); }},
        {"changeFileSettings", "applicationId",
         [&] { return soft().changeFileSettings(kFits, 2, 5, 10, 0x03, 1, 2, 3, 4); },
         rc(0x5F, {0x05, 0x0A, 0x03, 0x12, 0x34}),
         [&] { return soft().changeFileSettings(kPast, 2, 5, 10, 0x03, 1, 2, 3, 4); }},
        {"readStandardData", "applicationId", [&] { return soft().readStandardData(kFits, 2, 3, 4, 0, 1, 2, out); },
         rc(0xBD, {0x03, 0x04, 0x00, 0x01, 0x00, 0x00, 0x02, 0x00, 0x00}),
         [&] { return soft().readStandardData(kPast, 2, 3, 4, 0, 1, 2, out); }},
        {"writeStandardData", "applicationId", [&] { return soft().writeStandardData(kFits, 2, 3, 4, 0, 1, {0xAB}); },
         rc(0x3D, {0x03, 0x04, 0x00, 0x01, 0x00, 0x00, 0x01, 0x00, 0x00, 0xAB}),
         [&] { return soft().writeStandardData(kPast, 2, 3, 4, 0, 1, {0xAB}); }},
        {"getValue", "applicationId", [&] { return soft().getValue(kFits, 2, 3, 4, 0, value); },
         rc(0x6C, {0x03, 0x04, 0x00}), [&] { return soft().getValue(kPast, 2, 3, 4, 0, value); }},
        {"credit", "applicationId", [&] { return soft().credit(kFits, 2, 3, 4, 0, 5); },
         rc(0x0C, {0x03, 0x04, 0x00, 0x05, 0x00, 0x00, 0x00}), [&] { return soft().credit(kPast, 2, 3, 4, 0, 5); }},
        {"debit", "applicationId", [&] { return soft().debit(kFits, 2, 3, 4, 0, 5); },
         rc(0xDC, {0x03, 0x04, 0x00, 0x05, 0x00, 0x00, 0x00}), [&] { return soft().debit(kPast, 2, 3, 4, 0, 5); }},
        {"limitedCredit", "applicationId", [&] { return soft().limitedCredit(kFits, 2, 3, 4, 0, 5); },
         rc(0x1C, {0x03, 0x04, 0x00, 0x05, 0x00, 0x00, 0x00}),
         [&] { return soft().limitedCredit(kPast, 2, 3, 4, 0, 5); }},
        {"writeRecord", "applicationId", [&] { return soft().writeRecord(kFits, 2, 3, 4, 0, 0, {0xAB}); },
         rc(0x3B, {0x03, 0x04, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0xAB}),
         [&] { return soft().writeRecord(kPast, 2, 3, 4, 0, 0, {0xAB}); }},
        {"readRecords", "applicationId", [&] { return soft().readRecords(kFits, 2, 3, 4, 0, 0, 1, 2, out); },
         rc(0xBB, {0x03, 0x04, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x02, 0x00, 0x00}),
         [&] { return soft().readRecords(kPast, 2, 3, 4, 0, 0, 1, 2, out); }},
        {"clearRecordFile", "applicationId", [&] { return soft().clearRecordFile(kFits, 2, 3, 4, 0); },
         rc(0xEB, {0x03, 0x04, 0x00}), [&] { return soft().clearRecordFile(kPast, 2, 3, 4, 0); }},
        // The C3 forms: [C3][code][00][PICC level flags 0][application id].
        {"flexible createApplication", "applicationId",
         [&] { return flex().createApplication(0x00, kFits, 0x0F, 0x0E, 0, ""); },
         cat({{0xC3, 0xCA, 0x00, 0x00}, id, {0x0F, 0x0E}}),
         [&] { return flex().createApplication(0x00, kPast, 0x0F, 0x0E, 0, ""); }},
        {"flexible deleteApplication", "applicationId", [&] { return flex().deleteApplication(0x00, kFits); },
         cat({{0xC3, 0xDA, 0x00, 0x00}, id}), [&] { return flex().deleteApplication(0x00, kPast); }},
        {"flexible selectApplication", "applicationId", [&] { return flex().selectApplication(0x00, kFits); },
         cat({{0xC3, 0x5A, 0x00, 0x00}, id}), [&] { return flex().selectApplication(0x00, kPast); }},
    };
    // These commands are measured at the reader, so frames and requests are the same counter here
    // and the last frame is the whole request.
    expectTable(readerCrypto, [&] { return sent(); }, [&] { return lastRequest(); });

    // Native frames: [code][application id] inside a T=CL APDU.
    auto natives = [&] { return cardState().nativeFrames.size(); };
    // Works on a copy of the list and gives empty bytes when there is no frame, since back() on an
    // empty vector is undefined.
    auto native = [&] {
        const auto frames = cardState().nativeFrames;
        return frames.empty() ? Bytes{} : frames.back();
    };
    // The same application ids through calls whose frames carry just the native code, the id and,
    // for createApplication, its two settings bytes. There is no key index and no reader header.
    const std::vector<FieldRow> nativeFrames = {
        {"selectApplication", "applicationId", [&] { return soft().selectApplication(kFits, out); },
         cat({{0x5A}, id}), [&] { return soft().selectApplication(kPast, out); }},
        {"deleteApplication", "applicationId", [&] { return soft().deleteApplication(kFits, out); },
         cat({{0xDA}, id}), [&] { return soft().deleteApplication(kPast, out); }},
        {"createApplication", "applicationId",
         [&] { return soft().createApplication(kFits, 0x0F, 0x0E, 0, "", out); }, cat({{0xCA}, id, {0x0F, 0x0E}}),
         [&] { return soft().createApplication(kPast, 0x0F, 0x0E, 0, "", out); }},
    };
    // Counted at the card, behind the reader, while expectTable still checks that a refused call
    // causes no reader request either.
    expectTable(nativeFrames, natives, native);
}

// ---------------------------------------------------------------- EPC Class 1 Gen 2

using KELM::TagHandler::ThEpcClass1Gen2;
using Bank = ThEpcClass1Gen2::Bank;

class EpcValues : public ConnectedBase<2000> {
protected:
    void SetUp() override {
        // The base fixture has to be set up first, because the identification and the handler
        // below are both set up through base_.
        ConnectedBase<2000>::SetUp();
        KELM::ReaderIdentification id;
        id.deviceId = 0x01020304;
        id.readerTypeLow = 100;
        id.rxBufferSize = 1024;
        base_->setReaderId(id);
        // A non-addressed handler: the requests carry no UID.
        th_.reset(dynamic_cast<ThEpcClass1Gen2*>(
            base_->createTagHandler(ThEpcClass1Gen2::kTypeId, KELM::TagItem(), KELM::CardInfo14443())));
        // The cast yields null when the factory returns a handler of another class. A fatal
        // failure in SetUp keeps the test body from running, so th_ is never dereferenced as null
        // there.
        ASSERT_NE(nullptr, th_);
        // Both commands get a fixed reply of command byte and status 0x00, without any data. That
        // is enough for a fitting call to be answered, but not for a read to deliver blocks, so
        // the test does not look at those results.
        sim_.onCommand(0xB3, [](const sim::Request&) { return std::optional<sim::Bytes>(sim::Bytes{0xB3, 0x00}); });
        sim_.onCommand(0xB0, [](const sim::Request&) { return std::optional<sim::Bytes>(sim::Bytes{0xB0, 0x00}); });
    }
    void TearDown() override {
        // The handler was created through base_ and is released before the base fixture is torn
        // down. Left to the destructor of the member, it would outlive that step.
        th_.reset();
        ConnectedBase<2000>::TearDown();
    }
    std::unique_ptr<ThEpcClass1Gen2> th_;
};

// The bank number shares its byte with the password flag 0x80.
TEST_F(EpcValues, BankNumbersStopBelowThePasswordFlag) {
    Bytes data;
    // The limit is a bit and not the byte: 0x80 would still fit into eight bits, but would go out
    // as bank 0 with the password flag set. 0x7F is the largest number that leaves the flag clear.
    const Bank fits = static_cast<Bank>(0x7F);
    const Bank past = static_cast<Bank>(0x80);
    // The bank follows the third byte, 0x20. Block addresses take two bytes, high byte first, so
    // address 16 in readPermalockStatus becomes 00 10.
    const std::vector<FieldRow> rows = {
        {"readMultipleBlocks", "bank", [&] { return th_->readMultipleBlocks(fits, 0, 1, data); },
         {0xB0, 0x23, 0x20, 0x7F, 0x00, 0x00, 0x01}, [&] { return th_->readMultipleBlocks(past, 0, 1, data); }},
        {"writeMultipleBlocks", "bank", [&] { return th_->writeMultipleBlocks(fits, 0, 1, Bytes{1, 2}); },
         {0xB0, 0x24, 0x20, 0x7F, 0x00, 0x00, 0x01, 0x02, 1, 2},
         [&] { return th_->writeMultipleBlocks(past, 0, 1, Bytes{1, 2}); }},
        {"blockPermalock", "bank", [&] { return th_->blockPermalock(fits, 0, 1, Bytes{0xFF, 0x00}); },
         {0xB3, 0x25, 0x20, 0x7F, 0x00, 0x00, 0x01, 0xFF, 0x00},
         [&] { return th_->blockPermalock(past, 0, 1, Bytes{0xFF, 0x00}); }},
        {"readPermalockStatus", "bank", [&] { return th_->readPermalockStatus(fits, 16, 2, data); },
         {0xB3, 0x26, 0x20, 0x7F, 0x00, 0x10, 0x02}, [&] { return th_->readPermalockStatus(past, 16, 2, data); }},
    };
    for (const FieldRow& row : rows) {
        SCOPED_TRACE(std::string(row.call) + " " + row.field);
        size_t before = sent().size();
        // The result is ignored; the row is judged by the one request it sends.
        row.fits();
        ASSERT_EQ(before + 1, sent().size());
        EXPECT_EQ(row.sent, sent().back());
        before = sent().size();
        // A value no call here returns is planted first, so the -120 read back afterwards must
        // have been stored by this refusal and cannot be left over from the row before.
        base_->setLastResult(77);
        EXPECT_EQ(kParameterError, row.tooLarge());
        EXPECT_EQ(kParameterError, base_->getLastResult());
        EXPECT_EQ(before, sent().size());
    }
}

// ---------------------------------------------------------------- inventory

constexpr int kReceiveTimeoutMs = 700;
constexpr int kBuildError = -103;

class InventoryValues : public ::testing::Test {
protected:
    void SetUp() override {
        // listenTcp supplies the port for the connector, so the simulator is already listening
        // when connect is called.
        KELM::Connector c = KELM::Connector::createTcpConnector("127.0.0.1", sim_.listenTcp());
        c.receiveTimeout = kReceiveTimeoutMs;
        ASSERT_EQ(0, module_.connect(c));
        // The native handle is needed to ask the transport layer for its timeout from inside the
        // reply callback.
        const int handle = static_cast<KELM::Internal::ReaderBase*>(module_.privateInterface())->readerHandle();
        // The callback runs while the inventory waits for its answer, the one moment at which the
        // raised timeout can be observed; the test finds the old value again once the call has
        // returned. The reply has status 0x01, which inventory hands back as its result.
        sim_.onCommand(0xB0, [this, handle](const sim::Request&) -> std::optional<sim::Bytes> {
            seenTimeout_ = QUIRN_GetReceiveTimeout(handle);
            return sim::Bytes{0xB0, 0x01};
        });
    }
    void TearDown() override {
        module_.disconnect();
        sim_.stop();
    }
    // Counts inventory commands alone, so other traffic between module and simulator cannot
    // disturb the comparison. The check for an empty payload has to come before the access to its
    // first byte.
    size_t inventories() const {
        size_t n = 0;
        for (const auto& c : sim_.commands())
            if (!c.payload.empty() && c.payload[0] == 0xB0) ++n;
        return n;
    }

    // Declared before module_, so it is destroyed after it: members go in reverse order, and the
    // module never outlives the reader it talks to.
    sim::SimReader sim_{sim::Mode::OnePort};
    KELM::ReaderModule module_{KELM::BiDirectional};
    // Stays 0 until an inventory reaches the simulator, which no real timeout in this test equals.
    int seenTimeout_ = 0;
};

// The response time goes out in units of 100 ms in one byte and raises the
// receive timeout by a margin for the inventory; a time whose sum with the
// margin would wrap the int is refused like any time past the byte, with
// the receive timeout left as it was.
TEST_F(InventoryValues, ResponseTimeTakesItsLargestByteAndRefusesTheRest) {
    KELM::InventoryParam fits;
    // 25500 ms divided by 100 is 255, the 0xFF at the end of the expected request.
    fits.setResponseTime(25500);
    EXPECT_EQ(0x01, module_.hm.inventory(true, fits));
    ASSERT_EQ(1u, inventories());
    const auto sent = sim_.commands();
    EXPECT_EQ(Bytes({0xB0, 0x01, 0x40, 0xFF}), Bytes(sent.back().payload.begin(), sent.back().payload.end()));
    // The response time plus a margin of 1000 ms: 25500 + 1000 = 26500.
    EXPECT_EQ(26500, seenTimeout_);
    EXPECT_EQ(kReceiveTimeoutMs, module_.receiveTimeout());

    // 25501 is one millisecond too long, yet an integer division by 100 would still give 255, so
    // the limit has to be applied to the milliseconds. The maximum minus 999 is the smallest time
    // whose sum with the 1000 ms margin exceeds the int range, and the maximum itself is the far
    // end.
    for (const int ms : {25501, std::numeric_limits<int>::max() - 999, std::numeric_limits<int>::max()}) {
        SCOPED_TRACE(ms);
        KELM::InventoryParam past;
        past.setResponseTime(ms);
        EXPECT_EQ(kBuildError, module_.hm.inventory(true, past));
        EXPECT_EQ(kBuildError, module_.lastError());
        // Still the single inventory of the fitting call above; a refused time must not add
        // another.
        EXPECT_EQ(1u, inventories());
        EXPECT_EQ(kReceiveTimeoutMs, module_.receiveTimeout());
    }
}

}  // namespace

// The ISO 15693 handlers of EM Microelectronic, Fujitsu, Infineon and Texas
// Instruments end to end: a reader module connected to the simulated
// reader's transponders of these makers, the handlers from the host-mode
// group (inventory, select, non-addressed). Covers the factory's classes
// and names, the exact requests per address mode, the refusals that send
// nothing, the answers with and without a failing block's address, the
// chips' own behaviour, the log lines per condition, and that no password
// reaches a log or stays in the request buffer.
//
// The logger reads its configuration once per process; ctest runs every
// test in a process of its own.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "IntRdrBase.h"
#include "KelmLogger.h"
#include "ReaderModule.h"
#include "Th15693_EM.h"
#include "Th15693_EM_EM4034.h"
#include "Th15693_Fujitsu.h"
#include "Th15693_Fujitsu_MB89R1xx.h"
#include "Th15693_Infineon.h"
#include "Th15693_Infineon_Myd.h"
#include "Th15693_TI.h"
#include "Th15693_TI_TagItHfiPlus.h"
#include "Th15693_TI_TagItHfiPro.h"
#include "kelmLogFile.h"
#include "secretText.h"
#include "simReader.h"
#include "th15693ChipRig.h"

namespace {

using namespace chiptest;
using KELM::TagHandler::ThIso15693;
using KELM::TagHandler::ThIso15693_EM;
using KELM::TagHandler::ThIso15693_EM_EM4034;
using KELM::TagHandler::ThIso15693_Fujitsu;
using KELM::TagHandler::ThIso15693_Fujitsu_MB89R1xx;
using KELM::TagHandler::ThIso15693_Infineon;
using KELM::TagHandler::ThIso15693_Infineon_Myd;
using KELM::TagHandler::ThIso15693_TI;
using KELM::TagHandler::ThIso15693_TI_TagItHfiPlus;
using KELM::TagHandler::ThIso15693_TI_TagItHfiPro;
using Kind = sim::MakerChip::Kind;

// The negative results come from the host library: -120 and -105 before a request goes out, for a
// bad argument or an address mode the command does not take, and -102 and -104 for an answer that
// is empty or too short. The positive ones are the first byte of the answer, handed through as the
// result.
constexpr int kLengthError = -102;
constexpr int kParserError = -104;
constexpr int kAddressModeError = -105;
constexpr int kParameterError = -120;
constexpr int kWriteFailed = 0x03;
constexpr int kMoreData = 0x94;
constexpr int kIsoError = 0x95;
constexpr int kNoTransponder = 0x01;

// The second byte is the maker and comes back as the second byte of that maker's requests: 0x16
// here, and 0xB1 0x16 in the EM4034 requests. The bytes behind it decide which handler class the
// factory picks. The last byte counts from 1 to 9, so that no two transponders in the field share
// a UID.
const Bytes kEmUid{0xE0, 0x16, 0x04, 0x00, 0x00, 0x00, 0x00, 0x01};
const Bytes kEmBaseUid{0xE0, 0x16, 0x10, 0x00, 0x00, 0x00, 0x00, 0x02};
const Bytes kMbUid{0xE0, 0x08, 0x01, 0x00, 0x00, 0x00, 0x00, 0x03};
const Bytes kFujitsuBaseUid{0xE0, 0x08, 0x05, 0x00, 0x00, 0x00, 0x00, 0x04};
const Bytes kMydUid{0xE0, 0x05, 0x02, 0x00, 0x00, 0x00, 0x00, 0x05};    // my-d: the Infineon handler
const Bytes kLightUid{0xE0, 0x05, 0x00, 0x00, 0x00, 0x00, 0x00, 0x06};  // my-d light
const Bytes kPlusUid{0xE0, 0x07, 0x80, 0x00, 0x00, 0x00, 0x00, 0x07};
const Bytes kProUid{0xE0, 0x07, 0xC4, 0x00, 0x00, 0x00, 0x00, 0x08};
const Bytes kTiBaseUid{0xE0, 0x07, 0x10, 0x00, 0x00, 0x00, 0x00, 0x09};
// The first four bytes of kEmUid. The request in Mode::Addressed4 is expected to carry these
// behind the length byte 0x04, although the case hands over the full kEmUid.
const Bytes kUid4{0xE0, 0x16, 0x04, 0x00};

// Distinctive (letters in every hex digit pair): found nowhere else in the logs.
const Bytes kEmPassword{0xEA, 0x4C, 0xBD, 0x5F};
const Bytes kProPassword{0xC9, 0xAE, 0xF1, 0xDB};

// A reader module on the simulated reader with one transponder of each
// chip (the makers' base handlers' transponders without chip state); a log
// file first when logConditions are given.
class Makers : public ChipRig {
protected:
    Makers() : ChipRig(kUid4) {}

    // Every test calls this first, since the field, the module and the log do not exist before it.
    // It is no SetUp because the two log tests need their own configuration in place before the
    // logger reads it.
    void start(const std::string& logConditions = "", const std::string& extraSections = "") {
        startWith(
            [&](sim::ReaderState& s) {
                // A transponder with std::nullopt gets no chip state. It serves the factory test
                // alone: script(), unscript() and the makerChip checks dereference that state and
                // must not be used with such a UID.
                const std::pair<Bytes, std::optional<Kind>> tags[] = {
                    {kEmUid, Kind::Em4034},     {kEmBaseUid, std::nullopt},    {kMbUid, Kind::Mb89r1xx},
                    {kFujitsuBaseUid, std::nullopt}, {kMydUid, Kind::Myd},     {kLightUid, Kind::MydLight},
                    {kPlusUid, Kind::TagItPlus}, {kProUid, Kind::TagItPro},    {kTiBaseUid, std::nullopt},
                };
                for (const auto& t : tags) {
                    // 16 blocks of 4 bytes, numbered 0 to 15. The range tests depend on this:
                    // writeByte(15, 2) and write2Blocks(15, ...) have to fail at block 16, and a
                    // my-d read has to report a block size of 4.
                    s.field.iso15693.push_back(sim::Iso15693Tag::make(t.first, 16, 4));
                    if (!t.second) continue;
                    sim::MakerChip chip;
                    chip.kind = *t.second;
                    // Just the two chips whose commands carry a password get one. Tests that must
                    // be refused send 01 02 03 04, which differs from both.
                    if (chip.kind == Kind::Em4034) chip.password = kEmPassword;
                    if (chip.kind == Kind::TagItPro) chip.password = kProPassword;
                    s.field.iso15693.back().makerChip = chip;
                }
            },
            logConditions, extraSections);
    }
    // Returns a copy of the transponder at this moment, so a check after an operation has to call
    // it again; a copy kept from before does not change.
    sim::Iso15693Tag tag(const Bytes& uid) const {
        const sim::ReaderState s = sim_->state();
        for (const auto& t : s.field.iso15693)
            if (t.uid == uid) return t;
        // An unknown UID gives a default transponder instead of a failure. It has no chip state to
        // look at, so the UID must be one that start() has put into the field.
        return {};
    }
    // The chip's answer [0xB1][answer] to the code until erased.
    void script(const Bytes& uid, uint8_t code, const Bytes& answer) {
        // The code is the third byte of the request, for example 0x10 for the my-d read B1 05 10.
        // A second script for the same code replaces the first, which lets the table tests set a
        // new answer per row without erasing the old one. The UID must be in the field and have
        // chip state, as neither is checked.
        sim_->updateState([&](sim::ReaderState& s) { s.field.find(uid)->makerChip->scripted[code] = answer; });
    }
    // Afterwards the chip answers the code from its own state again. A test that mixes scripted
    // and real answers to one command needs this between them.
    void unscript(const Bytes& uid, uint8_t code) {
        sim_->updateState([&](sim::ReaderState& s) { s.field.find(uid)->makerChip->scripted.erase(code); });
    }
};

using Op = std::function<int(ThBase&)>;
// Wraps an operation on a concrete handler class as one on ThBase, so that tables can mix chips.
// The cast is to a reference: a row that pairs an operation with another chip's handler throws
// std::bad_cast instead of calling into the wrong class.
template <typename T>
Op on(std::function<int(T&)> op) {
    return [op](ThBase& t) { return op(dynamic_cast<T&>(t)); };
}
// These wrappers give the generic lambdas of the tables their type: a lambda taking auto& says
// nothing about the class, and the std::function parameter here fixes it. The op passed on is
// copied into the closure, but what the lambda captured by reference must outlive the table.
Op em(std::function<int(ThIso15693_EM_EM4034&)> op) { return on<ThIso15693_EM_EM4034>(op); }
Op mb(std::function<int(ThIso15693_Fujitsu_MB89R1xx&)> op) { return on<ThIso15693_Fujitsu_MB89R1xx>(op); }
// The class names mislead here: my-d runs on ThIso15693_Infineon, while ThIso15693_Infineon_Myd is
// the handler of my-d light.
Op myd(std::function<int(ThIso15693_Infineon&)> op) { return on<ThIso15693_Infineon>(op); }
Op light(std::function<int(ThIso15693_Infineon_Myd&)> op) { return on<ThIso15693_Infineon_Myd>(op); }
Op plus(std::function<int(ThIso15693_TI_TagItHfiPlus&)> op) { return on<ThIso15693_TI_TagItHfiPlus>(op); }
Op pro(std::function<int(ThIso15693_TI_TagItHfiPro&)> op) { return on<ThIso15693_TI_TagItHfiPro>(op); }

// The chip a case runs on: its handler class id and its transponder.
struct Chip {
    uint32_t id;
    // Points to one of the UID constants above, which live as long as the program, so a Chip can
    // be copied into table rows freely.
    const Bytes* uid;
};
const Chip kEm{ThIso15693_EM_EM4034::kTypeId, &kEmUid};
const Chip kMb{ThIso15693_Fujitsu_MB89R1xx::kTypeId, &kMbUid};
const Chip kMyd{ThIso15693_Infineon::kTypeId, &kMydUid};
const Chip kLight{ThIso15693_Infineon_Myd::kTypeId, &kLightUid};
const Chip kPlus{ThIso15693_TI_TagItHfiPlus::kTypeId, &kPlusUid};
const Chip kPro{ThIso15693_TI_TagItHfiPro::kTypeId, &kProUid};

// ---------------------------------------------------------------- factory and names

TEST_F(Makers, FactoryClassesIdsAndNames) {
    start();
    struct Case {
        Bytes uid;
        uint32_t id;
        // Tells whether a handler is of the expected class. A null handler gives false, so the
        // ASSERT on it also guards the calls that follow.
        std::function<bool(ThBase*)> isClass;
        std::string transponderName;
        std::string manufacturerName;  // of the inventoried transponder
        std::string emptyName;         // of the handler without record
    };
    // The null pointer passed in carries nothing but its type, which decltype turns into the
    // target of the cast. A derived class passes as well: a Tag-it HF-I Plus handler also counts
    // as ThIso15693_TI. The type id compared next to it is what tells base and derived apart.
    auto is = [](auto* tag) { return [](ThBase* t) { return dynamic_cast<decltype(tag)>(t) != nullptr; }; };
    // The class id is not simply cut out of the UID. kEmUid has 04 as its third byte and the id
    // ends in 0004, but kProUid has C4 there and the id ends in E000, and kLightUid has 00 and
    // ends in FFFF. A new chip needs its id looked up, not derived.
    const Case cases[] = {
        {kEmUid, 0xE0160004, is(static_cast<ThIso15693_EM_EM4034*>(nullptr)),
         "ISO 15693 : EM Microelectronic-Marin SA 4034", "EM Microelectronic-Marin SA 4034", " 4034"},
        {kEmBaseUid, 0xE0160000, is(static_cast<ThIso15693_EM*>(nullptr)), "ISO 15693 : EM Microelectronic-Marin SA",
         "EM Microelectronic-Marin SA", ""},
        {kMbUid, 0xE0080001, is(static_cast<ThIso15693_Fujitsu_MB89R1xx*>(nullptr)),
         "ISO 15693 : Fujitsu Limited MB89R1xx", "Fujitsu Limited MB89R1xx", " MB89R1xx"},
        {kFujitsuBaseUid, 0xE0080000, is(static_cast<ThIso15693_Fujitsu*>(nullptr)), "ISO 15693 : Fujitsu Limited",
         "Fujitsu Limited", ""},
        {kMydUid, 0xE0050000, is(static_cast<ThIso15693_Infineon*>(nullptr)), "ISO 15693 : Infineon Technologies AG",
         "Infineon Technologies AG", ""},
        {kLightUid, 0xE005FFFF, is(static_cast<ThIso15693_Infineon_Myd*>(nullptr)),
         "ISO 15693 : Infineon Technologies AG my-d Light", "Infineon Technologies AG my-d Light", " my-d Light"},
        {kPlusUid, 0xE0078000, is(static_cast<ThIso15693_TI_TagItHfiPlus*>(nullptr)),
         "ISO 15693 : Texas Instruments Tag-it HF-I Plus", "Texas Instruments Tag-it HF-I Plus", " Tag-it HF-I Plus"},
        {kProUid, 0xE007E000, is(static_cast<ThIso15693_TI_TagItHfiPro*>(nullptr)),
         "ISO 15693 : Texas Instruments Tag-it HF-I Pro / Standard", "Texas Instruments Tag-it HF-I Pro / Standard",
         " Tag-it HF-I Pro / Standard"},
        {kTiBaseUid, 0xE0070000, is(static_cast<ThIso15693_TI*>(nullptr)), "ISO 15693 : Texas Instruments",
         "Texas Instruments", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.transponderName);
        const KELM::TagItem* found = item(c.uid);
        ASSERT_NE(nullptr, found);
        // First the handler made from the inventoried transponder, then below one made from the
        // class id alone. Both must be of the same class and give the same transponder name.
        std::unique_ptr<ThBase> th = module_->hm.createTagHandler(*found);
        ASSERT_TRUE(c.isClass(th.get()));
        EXPECT_EQ(c.id, th->tagHandlerType());
        EXPECT_EQ(c.transponderName, th->transponderName());
        EXPECT_EQ(c.manufacturerName, dynamic_cast<ThIso15693*>(th.get())->manufacturerName());
        // Without an inventory record manufacturerName() has no maker to put in front and returns
        // the chip's own part, leading blank included: " 4034" instead of "EM
        // Microelectronic-Marin SA 4034". For the base handlers that part is empty.
        // transponderName() does not depend on the record.
        std::unique_ptr<ThBase> none = module_->hm.createNonAddressedTagHandler(c.id);
        ASSERT_TRUE(c.isClass(none.get()));
        EXPECT_EQ(c.id, none->tagHandlerType());
        EXPECT_EQ(c.transponderName, none->transponderName());
        EXPECT_EQ(c.emptyName, dynamic_cast<ThIso15693*>(none.get())->manufacturerName());
    }
    // "ISO 15693 : " has 12 characters and "Infineon Technologies AG" 24, which makes 36; " my-d
    // Light" adds 11 for the 47 below. The handler is a temporary that lives until the end of the
    // statement, long enough for its name to be measured.
    EXPECT_EQ(36u, module_->hm.createNonAddressedTagHandler(0xE0050000)->transponderName().size());
    EXPECT_EQ(47u, module_->hm.createNonAddressedTagHandler(0xE005FFFF)->transponderName().size());
    // Both Tag-it handlers are TI handlers.
    EXPECT_NE(nullptr, dynamic_cast<ThIso15693_TI*>(module_->hm.createNonAddressedTagHandler(0xE0078000).get()));
    EXPECT_NE(nullptr, dynamic_cast<ThIso15693_TI*>(module_->hm.createNonAddressedTagHandler(0xE007E000).get()));
}

// ---------------------------------------------------------------- requests

struct RequestCase {
    const char* name;
    Chip chip;
    Mode mode;
    Op op;
    // The whole payload expected: 0xB1, the maker, the command code, the mode byte, the UID if the
    // mode has one, then the parameters. The mode byte is 0x00 non-addressed, 0x01 with the 8-byte
    // UID, 0x02 selected, and 0x11 followed by a length and a shorter UID.
    Bytes request;
};

TEST_F(Makers, RequestsPerOperationAndAddressMode) {
    start();
    // The outputs of the read cases, captured by reference. This test compares requests and does
    // not look at what ends up in them.
    size_t blockSize = 0;
    Bytes status, data;
    const Bytes eight{0x11, 0x12, 0x13, 0x14, 0x21, 0x22, 0x23, 0x24};
    // Two bytes more than 2 blocks of 4 need. The write cases show that the surplus is accepted
    // and left out of the request, and that with 0 blocks none of the data is sent.
    const Bytes ten = cat({eight, {0x31, 0x32}});
    const Bytes even{0x01, 0x02, 0x03, 0x04}, odd{0x05, 0x06, 0x07, 0x08};
    const Bytes block{0x41, 0x42, 0x43, 0x44};
    // The rows run in order against one field, so a row that changes a transponder affects those
    // behind it. The Pro kill can stand before writeSingleBlockPwd because its password 01 02 03
    // 04 is not the chip's and the simulated chip stays alive. The largest accepted values stand
    // here, such as block 255 with 16 blocks; the next higher ones are in the refusal test.
    const RequestCase cases[] = {
        // EM4034: the password last, in the caller's order.
        {"login non-addressed", kEm, Mode::NonAddressed, em([](auto& t) { return t.login(kEmPassword); }),
         cat({{0xB1, 0x16, 0xE4, 0x00}, kEmPassword})},
        {"login selected", kEm, Mode::Selected, em([](auto& t) { return t.login(kEmPassword); }),
         cat({{0xB1, 0x16, 0xE4, 0x02}, kEmPassword})},
        {"login addressed", kEm, Mode::Addressed, em([](auto& t) { return t.login(kEmPassword); }),
         cat({{0xB1, 0x16, 0xE4, 0x01}, kEmUid, kEmPassword})},
        {"login 4-byte UID", kEm, Mode::Addressed4, em([](auto& t) { return t.login(kEmPassword); }),
         cat({{0xB1, 0x16, 0xE4, 0x11, 0x04}, kUid4, kEmPassword})},
        {"toggleEas", kEm, Mode::NonAddressed, em([](auto& t) { return t.toggleEas(kEmPassword); }),
         cat({{0xB1, 0x16, 0xA0, 0x00}, kEmPassword})},
        // MB89R1xx.
        {"eas non-addressed", kMb, Mode::NonAddressed, mb([](auto& t) { return t.eas(); }), {0xB1, 0x08, 0xA0, 0x00}},
        {"eas selected", kMb, Mode::Selected, mb([](auto& t) { return t.eas(); }), {0xB1, 0x08, 0xA0, 0x02}},
        {"refresh selected", kMb, Mode::Selected, mb([](auto& t) { return t.refresh(); }), {0xB1, 0x08, 0xA2, 0x02}},
        {"refresh addressed", kMb, Mode::Addressed, mb([](auto& t) { return t.refresh(); }),
         cat({{0xB1, 0x08, 0xA2, 0x01}, kMbUid})},
        {"writeEas true", kMb, Mode::Selected, mb([](auto& t) { return t.writeEas(true); }),
         {0xB1, 0x08, 0xA1, 0x02, 0x01}},
        {"writeEas false", kMb, Mode::NonAddressed, mb([](auto& t) { return t.writeEas(false); }),
         {0xB1, 0x08, 0xA1, 0x00, 0x00}},
        // Last of the MB89R1xx cases: the chip answers nothing more.
        {"kill addressed", kMb, Mode::Addressed, mb([](auto& t) { return t.kill(); }),
         cat({{0xB1, 0x08, 0xA6, 0x01}, kMbUid})},
        // my-d: blocks unsplit and unreversed, numbers as their low byte.
        {"read", kMyd, Mode::NonAddressed, myd([&](auto& t) { return t.read(0, 1, blockSize, status, data); }),
         {0xB1, 0x05, 0x10, 0x00, 0x00, 0x01}},
        {"read addressed 255 16", kMyd, Mode::Addressed,
         myd([&](auto& t) { return t.read(255, 16, blockSize, status, data); }),
         cat({{0xB1, 0x05, 0x10, 0x01}, kMydUid, {0xFF, 0x10}})},
        {"writeByte 255 16", kMyd, Mode::NonAddressed, myd([](auto& t) { return t.writeByte(255, 16); }),
         {0xB1, 0x05, 0x90, 0x00, 0xFF, 0x10}},
        {"write addressed", kMyd, Mode::Addressed, myd([&](auto& t) { return t.write(2, 2, 4, eight); }),
         cat({{0xB1, 0x05, 0x30, 0x01}, kMydUid, {0x02, 0x02, 0x04}, eight})},
        {"write sends 8 of 10 bytes", kMyd, Mode::Selected, myd([&](auto& t) { return t.write(2, 2, 4, ten); }),
         cat({{0xB1, 0x05, 0x30, 0x02, 0x02, 0x02, 0x04}, eight})},
        {"write 0 blocks", kMyd, Mode::Selected, myd([&](auto& t) { return t.write(1, 0, 4, ten); }),
         {0xB1, 0x05, 0x30, 0x02, 0x01, 0x00, 0x04}},
        {"write 16 blocks of 255", kMyd, Mode::Selected,
         myd([&](auto& t) { return t.write(255, 16, 255, Bytes(16 * 255, 0x5A)); }),
         cat({{0xB1, 0x05, 0x30, 0x02, 0xFF, 0x10, 0xFF}, Bytes(16 * 255, 0x5A)})},
        {"quiet bit on", kLight, Mode::Selected, light([](auto& t) { return t.setAdvancedQuietBit(true); }),
         {0xB1, 0x05, 0xAB, 0x02, 0x01}},
        {"quiet bit off", kLight, Mode::Addressed, light([](auto& t) { return t.setAdvancedQuietBit(false); }),
         cat({{0xB1, 0x05, 0xAB, 0x01}, kLightUid, {0x00}})},
        // Tag-it HF-I Plus: evenDb first, then oddDb.
        {"write2Blocks", kPlus, Mode::NonAddressed, plus([&](auto& t) { return t.write2Blocks(6, 4, even, odd); }),
         {0xB1, 0x07, 0xA2, 0x00, 0x06, 0x04, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08}},
        {"write2Blocks 254 size 255", kPlus, Mode::Addressed,
         plus([&](auto& t) { return t.write2Blocks(254, 255, even, odd); }),
         cat({{0xB1, 0x07, 0xA2, 0x01}, kPlusUid, {0xFE, 0xFF}, even, odd})},
        {"lock2Blocks selected", kPlus, Mode::Selected, plus([](auto& t) { return t.lock2Blocks(6); }),
         {0xB1, 0x07, 0xA3, 0x02, 0x06}},
        {"lock2Blocks addressed", kPlus, Mode::Addressed, plus([](auto& t) { return t.lock2Blocks(254); }),
         cat({{0xB1, 0x07, 0xA3, 0x01}, kPlusUid, {0xFE}})},
        // Tag-it HF-I Pro: 16 and 21 bytes; password, block, data.
        {"Pro kill", kPro, Mode::Addressed, pro([](auto& t) { return t.kill({0x01, 0x02, 0x03, 0x04}); }),
         cat({{0xB1, 0x07, 0xA4, 0x01}, kProUid, {0x01, 0x02, 0x03, 0x04}})},
        {"writeSingleBlockPwd 11", kPro, Mode::Addressed,
         pro([&](auto& t) { return t.writeSingleBlockPwd({0x01, 0x02, 0x03, 0x04}, 11, block); }),
         cat({{0xB1, 0x07, 0xA5, 0x01}, kProUid, {0x01, 0x02, 0x03, 0x04, 0x0B}, block})},
    };
    for (const RequestCase& c : cases) {
        SCOPED_TRACE(c.name);
        expectOneRequest(make(c.chip.id, c.mode, *c.chip.uid), c.op, c.request);
    }
}

// ---------------------------------------------------------------- refusals

struct RefusalCase {
    const char* name;
    Chip chip;
    Mode mode;
    Op op;
    // The expected negative result: kParameterError for a bad length, range or missing IDD,
    // kAddressModeError for a mode the command does not take.
    int result;
};

TEST_F(Makers, RefusalsSendNothing) {
    start();
    // A value no my-d read here would report, so the check at the end notices if a refused read
    // has touched its output.
    size_t blockSize = 7;
    Bytes status, data;
    // Lengths on both sides of the four bytes a password or block takes. seven is built with
    // parentheses on purpose: seven bytes of 0x11, one short of 2 blocks of 4, where braces would
    // give the two bytes 07 and 11.
    const Bytes none, three{1, 2, 3}, four{1, 2, 3, 4}, five{1, 2, 3, 4, 5}, seven(7, 0x11);
    // A row breaks one rule at a time, except where the order of two checks is the point. The
    // 17-block write passes 17 bytes at block size 1, so its data length fits and the count alone
    // can refuse it; block size 256 comes with 256 bytes for the same reason. The pair commands
    // stop at 254, as a pair starting at 255 would need block 256. A 3-byte password in a wrong
    // mode gives kParameterError, which pins the length check as the first.
    const RefusalCase cases[] = {
        {"login empty", kEm, Mode::Addressed, em([&](auto& t) { return t.login(none); }), kParameterError},
        {"login 3 bytes", kEm, Mode::Selected, em([&](auto& t) { return t.login(three); }), kParameterError},
        {"login 5 bytes", kEm, Mode::NonAddressed, em([&](auto& t) { return t.login(five); }), kParameterError},
        {"toggleEas addressed", kEm, Mode::Addressed, em([&](auto& t) { return t.toggleEas(four); }),
         kAddressModeError},
        {"toggleEas selected", kEm, Mode::Selected, em([&](auto& t) { return t.toggleEas(four); }), kAddressModeError},
        // The length before the address mode.
        {"toggleEas 3 bytes addressed", kEm, Mode::Addressed, em([&](auto& t) { return t.toggleEas(three); }),
         kParameterError},
        {"login record without IDD", kEm, Mode::NoIdd, em([&](auto& t) { return t.login(four); }), kParameterError},
        {"eas addressed", kMb, Mode::Addressed, mb([](auto& t) { return t.eas(); }), kAddressModeError},
        {"kill non-addressed", kMb, Mode::NonAddressed, mb([](auto& t) { return t.kill(); }), kAddressModeError},
        {"kill selected", kMb, Mode::Selected, mb([](auto& t) { return t.kill(); }), kAddressModeError},
        {"read block 256", kMyd, Mode::Addressed, myd([&](auto& t) { return t.read(256, 1, blockSize, status, data); }),
         kParameterError},
        {"read 17 blocks", kMyd, Mode::Addressed, myd([&](auto& t) { return t.read(0, 17, blockSize, status, data); }),
         kParameterError},
        {"writeByte block 256", kMyd, Mode::Addressed, myd([](auto& t) { return t.writeByte(256, 1); }),
         kParameterError},
        {"writeByte 17 blocks", kMyd, Mode::Addressed, myd([](auto& t) { return t.writeByte(0, 17); }),
         kParameterError},
        {"write block 256", kMyd, Mode::Addressed, myd([&](auto& t) { return t.write(256, 1, 4, four); }),
         kParameterError},
        {"write 17 blocks", kMyd, Mode::Addressed, myd([&](auto& t) { return t.write(0, 17, 1, Bytes(17, 0)); }),
         kParameterError},
        {"write block size 256", kMyd, Mode::Addressed, myd([&](auto& t) { return t.write(0, 1, 256, Bytes(256, 0)); }),
         kParameterError},
        {"write 7 bytes for 2 x 4", kMyd, Mode::Addressed, myd([&](auto& t) { return t.write(0, 2, 4, seven); }),
         kParameterError},
        {"write2Blocks 255", kPlus, Mode::Addressed, plus([&](auto& t) { return t.write2Blocks(255, 4, four, four); }),
         kParameterError},
        {"write2Blocks odd 3 bytes", kPlus, Mode::Addressed,
         plus([&](auto& t) { return t.write2Blocks(0, 4, four, three); }), kParameterError},
        {"write2Blocks even 3 bytes", kPlus, Mode::Addressed,
         plus([&](auto& t) { return t.write2Blocks(0, 4, three, four); }), kParameterError},
        {"lock2Blocks 255", kPlus, Mode::Selected, plus([](auto& t) { return t.lock2Blocks(255); }), kParameterError},
        {"Pro kill 3 bytes", kPro, Mode::Addressed, pro([&](auto& t) { return t.kill(three); }), kParameterError},
        {"Pro kill 5 bytes", kPro, Mode::Addressed, pro([&](auto& t) { return t.kill(five); }), kParameterError},
        {"Pro kill non-addressed", kPro, Mode::NonAddressed, pro([&](auto& t) { return t.kill(four); }),
         kAddressModeError},
        {"Pro kill selected", kPro, Mode::Selected, pro([&](auto& t) { return t.kill(four); }), kAddressModeError},
        {"writeSingleBlockPwd block 12", kPro, Mode::Addressed,
         pro([&](auto& t) { return t.writeSingleBlockPwd(four, 12, four); }), kParameterError},
        {"writeSingleBlockPwd data 5 bytes", kPro, Mode::Addressed,
         pro([&](auto& t) { return t.writeSingleBlockPwd(four, 0, five); }), kParameterError},
        {"writeSingleBlockPwd password 3 bytes non-addressed", kPro, Mode::NonAddressed,
         pro([&](auto& t) { return t.writeSingleBlockPwd(three, 0, four); }), kParameterError},
        {"writeSingleBlockPwd selected", kPro, Mode::Selected,
         pro([&](auto& t) { return t.writeSingleBlockPwd(four, 0, four); }), kAddressModeError},
    };
    for (const RefusalCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The operation runs on a handler made afresh for the row, and besides the result the
        // helper is there to see that the reader gets no request.
        expectRefused(make(c.chip.id, c.mode, *c.chip.uid), c.op, c.result);
    }
    // A refusal leaves the outputs alone.
    EXPECT_EQ(7u, blockSize);
}

// ---------------------------------------------------------------- answers

// The my-d read answer: [count][block size], then per block its status and
// its bytes, unreversed; blockSize set before a failed parse.
TEST_F(Makers, MydReadAnswers) {
    start();
    auto* t = handler<ThIso15693_Infineon>(Mode::Addressed, kMydUid);
    ASSERT_NE(nullptr, t);
    // Start values that occur in no answer below, so an output written by a failed read shows up
    // as a difference.
    const Bytes keptStatus{0xEE}, keptData{0xDD, 0xDD};
    struct Case {
        const char* name;
        // The scripted payload behind 0xB1. For a good answer to two blocks of four it is 00, the
        // count 02, the size 04 and then 2 x (1 + 4) = 10 bytes.
        Bytes answer;  // status and data behind 0xB1
        int result;
        size_t blockSize;  // 99: untouched
        Bytes status, data;
    };
    // The rows pin the order of the parse. A count other than the 2 asked for stops it before the
    // size is taken, so blockSize stays 99. With the right count the size is stored next, then the
    // rest must be exactly count x (size + 1) bytes: size 2 needs 6, so 7 fail with blockSize
    // already 2. Status and data change on success alone.
    const Case cases[] = {
        {"two blocks",
         {0x00, 0x02, 0x04, 0x00, 0xA0, 0xA1, 0xA2, 0xA3, 0x01, 0xB0, 0xB1, 0xB2, 0xB3},
         0, 4, {0x00, 0x01}, {0xA0, 0xA1, 0xA2, 0xA3, 0xB0, 0xB1, 0xB2, 0xB3}},
        // A byte behind the last block is another amount: the block size
        // is taken, the blocks are not.
        {"a byte behind the last block",
         {0x00, 0x02, 0x02, 0x05, 0xC0, 0xC1, 0x06, 0xC2, 0xC3, 0x77},
         kParserError, 2, keptStatus, keptData},
        // Another amount than the two blocks asked: no output changes.
        {"no blocks", {0x00, 0x00, 0x04}, kParserError, 99, keptStatus, keptData},
        {"one block", {0x00, 0x01, 0x02, 0x05, 0xC0, 0xC1}, kParserError, 99, keptStatus, keptData},
        {"three blocks",
         {0x00, 0x03, 0x01, 0x00, 0xA0, 0x00, 0xA1, 0x00, 0xA2},
         kParserError, 99, keptStatus, keptData},
        {"five bytes of ten", {0x00, 0x02, 0x04, 0x00, 0xA0, 0xA1, 0xA2, 0xA3}, kParserError, 4, keptStatus, keptData},
        // More than count x size, less than count x (size + 1).
        {"nine bytes of ten", {0x00, 0x02, 0x04, 0x00, 0xA0, 0xA1, 0xA2, 0xA3, 0x01, 0xB0, 0xB1, 0xB2}, kParserError, 4,
         keptStatus, keptData},
        {"count alone", {0x00, 0x02}, kParserError, 99, keptStatus, keptData},
        {"no transponder", {0x01, 0x02, 0x04}, kNoTransponder, 99, keptStatus, keptData},
        {"more data not repeated", {0x94, 0x01, 0x04, 0x00, 1, 2, 3, 4}, kMoreData, 99, keptStatus, keptData},
        {"ISO error", {0x95, 0x0F}, kIsoError, 99, keptStatus, keptData},
        {"ISO error without its byte", {0x95}, kParserError, 99, keptStatus, keptData},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Replaces the answer of the row before. The handler is the same for all rows, so a result
        // or ISO error left over from one row would show in the next.
        script(kMydUid, 0x10, c.answer);
        size_t blockSize = 99;
        Bytes status = keptStatus, data = keptData;
        const size_t before = sentCount();
        stale();
        EXPECT_EQ(c.result, t->read(0, 2, blockSize, status, data));
        EXPECT_EQ(c.result, lastResult());
        // The ISO error is set when 0x95 brings its byte. The row with 0x95 alone ends as a parser
        // error and must leave 0, not a value from an earlier call.
        EXPECT_EQ(c.result == kIsoError ? 0x0F : 0, lastIsoError());
        // One request per call, also for 0x94: the read hands the status to the caller and does
        // not fetch the rest itself.
        EXPECT_EQ(before + 1, sentCount());
        EXPECT_EQ(c.blockSize, blockSize);
        EXPECT_EQ(c.status, status);
        EXPECT_EQ(c.data, data);
    }
}

// The error answers that name the failing block: one table for my-d's
// write-type commands and the Tag-it HF-I Plus two-block commands; my-d's
// write takes its 0x95 block address as one byte and may go without it.
// The Tag-it commands read the block address as the block form does, but
// keep the chip's error code of a 0x95 that comes without one.
TEST_F(Makers, BlockAddressErrorAnswers) {
    start();
    const Bytes four{1, 2, 3, 4};
    // How the block address behind a 0x95 and its error byte is read. For 95 0F 01 02, Block and
    // TagIt take two bytes and give 0x0102, Write takes one and gives 0x01. For 95 0F with no
    // address, Block is a parser error, while Write and TagIt keep the error 0x0F and report block
    // 0.
    enum class Form { Block, Write, TagIt };
    struct Operation {
        const char* name;
        Chip chip;
        // The command code the answer is scripted for; it has to match the code that op sends, or
        // the chip's own answer is tested instead.
        uint8_t code;
        Form form;
        Op op;
    };
    const Operation operations[] = {
        {"my-d write", kMyd, 0x30, Form::Write, myd([&](auto& t) { return t.write(1, 1, 4, four); })},
        {"my-d writeByte", kMyd, 0x90, Form::Block, myd([](auto& t) { return t.writeByte(1, 1); })},
        {"my-d light quiet bit", kLight, 0xAB, Form::Block,
         light([](auto& t) { return t.setAdvancedQuietBit(true); })},
        {"write2Blocks", kPlus, 0xA2, Form::TagIt, plus([&](auto& t) { return t.write2Blocks(2, 4, four, four); })},
        {"lock2Blocks", kPlus, 0xA3, Form::TagIt, plus([](auto& t) { return t.lock2Blocks(2); })},
    };
    struct Outcome {
        int result;
        int isoError;
        // What errorBlockAddress() returns after the call, 0 when the answer names no block.
        uint32_t block;
    };
    struct Answer {
        const char* name;
        Bytes answer;
        Outcome blockForm, writeForm;
        // Empty means the block form holds for the Tag-it commands too. The default initializer
        // lets the other rows leave it out.
        std::optional<Outcome> tagItForm = std::nullopt;  // when it differs from the block form
    };
    // Behind 0x03 a single byte is the address, so 07 is block 7. With two or more bytes the first
    // two count, high byte first: 01 02 is block 0x0102, and 00 07 09 is block 7 with the 09
    // ignored. After a success the bytes 07 08 are no address and the block stays 0.
    const Answer answers[] = {
        {"03 one byte", {0x03, 0x07}, {kWriteFailed, 0, 7}, {kWriteFailed, 0, 7}},
        {"03 two bytes", {0x03, 0x01, 0x02}, {kWriteFailed, 0, 0x0102}, {kWriteFailed, 0, 0x0102}},
        // The block address of the call before is cleared.
        {"03 alone", {0x03}, {kParserError, 0, 0}, {kParserError, 0, 0}},
        {"95 three bytes", {0x95, 0x0F, 0x01, 0x02}, {kIsoError, 0x0F, 0x0102}, {kIsoError, 0x0F, 0x01}},
        {"95 alone", {0x95}, {kParserError, 0, 0}, {kParserError, 0, 0}},
        {"95 two bytes", {0x95, 0x0F, 0x05}, {kIsoError, 0x0F, 5}, {kIsoError, 0x0F, 5}},
        {"95 one byte", {0x95, 0x0F}, {kParserError, 0, 0}, {kIsoError, 0x0F, 0}, Outcome{kIsoError, 0x0F, 0}},
        {"other status", {0x01, 0x07}, {kNoTransponder, 0, 0}, {kNoTransponder, 0, 0}},
        {"03 three bytes", {0x03, 0x00, 0x07, 0x09}, {kWriteFailed, 0, 7}, {kWriteFailed, 0, 7}},
        {"success with data", {0x00, 0x07, 0x08}, {0, 0, 0}, {0, 0, 0}},
        {"answer without status", {}, {kLengthError, 0, 0}, {kLengthError, 0, 0}},
    };
    for (const Operation& o : operations) {
        // One handler takes all answers of an operation in turn. The error block address belongs
        // to the handler, so a call that did not clear it would report the block of the row
        // before.
        ThBase* th = make(o.chip.id, Mode::Addressed, *o.chip.uid);
        ASSERT_NE(nullptr, th);
        for (const Answer& a : answers) {
            SCOPED_TRACE(std::string(o.name) + ", " + a.name);
            script(*o.chip.uid, o.code, a.answer);
            // Takes the Tag-it outcome if the row has one and falls back to the block form
            // otherwise. For write2Blocks, 95 0F uses the Tag-it outcome with ISO error 0x0F, and
            // 95 0F 01 02 uses the block form with address 0x0102.
            const Outcome& expected = o.form == Form::Write                  ? a.writeForm
                                      : o.form == Form::TagIt && a.tagItForm ? *a.tagItForm
                                                                             : a.blockForm;
            stale();
            EXPECT_EQ(expected.result, o.op(*th));
            EXPECT_EQ(expected.result, lastResult());
            EXPECT_EQ(expected.isoError, lastIsoError());
            EXPECT_EQ(expected.block, th->errorBlockAddress());
        }
    }
}

// The commands whose answer is the status alone: 0x95 takes its ISO error
// byte (-104 without it), 0x96 leaves the byte behind it, and no block
// address is read.
TEST_F(Makers, StatusAnswers) {
    start();
    size_t blockSize = 0;
    Bytes status, data;
    struct Operation {
        const char* name;
        Chip chip;
        // The mode has to be one the command accepts: eas is refused when addressed, toggleEas in
        // any mode but non-addressed, and both kills in any mode but addressed. A refused call
        // sends nothing and would never see the scripted answer.
        Mode mode;
        uint8_t code;
        Op op;
    };
    const Operation operations[] = {
        {"login", kEm, Mode::Addressed, 0xE4, em([](auto& t) { return t.login(kEmPassword); })},
        {"toggleEas", kEm, Mode::NonAddressed, 0xA0, em([](auto& t) { return t.toggleEas(kEmPassword); })},
        {"eas", kMb, Mode::Selected, 0xA0, mb([](auto& t) { return t.eas(); })},
        {"writeEas", kMb, Mode::Addressed, 0xA1, mb([](auto& t) { return t.writeEas(true); })},
        {"refresh", kMb, Mode::Addressed, 0xA2, mb([](auto& t) { return t.refresh(); })},
        {"kill", kMb, Mode::Addressed, 0xA6, mb([](auto& t) { return t.kill(); })},
        {"Pro kill", kPro, Mode::Addressed, 0xA4, pro([](auto& t) { return t.kill(kProPassword); })},
        {"writeSingleBlockPwd", kPro, Mode::Addressed, 0xA5,
         pro([](auto& t) { return t.writeSingleBlockPwd(kProPassword, 1, {1, 2, 3, 4}); })},
        {"my-d read", kMyd, Mode::Addressed, 0x10, myd([&](auto& t) { return t.read(0, 1, blockSize, status, data); })},
    };
    struct Answer {
        const char* name;
        Bytes answer;
        int result;
        int isoError;
    };
    // Bytes behind the status are there to be ignored: the 05 in 95 0F 05 and the 07 in 03 07
    // would be block addresses for the write-type commands, but here errorBlockAddress() must stay
    // 0. my-d's read belongs in this group although its chip's write commands report blocks.
    const Answer answers[] = {
        {"ISO error", {0x95, 0x0F, 0x05}, kIsoError, 0x0F},
        {"ISO error without its byte", {0x95}, kParserError, 0},
        {"0x96", {0x96, 0x0F}, 0x96, 0},
        {"write error with a block", {0x03, 0x07}, kWriteFailed, 0},
        {"no transponder", {0x01}, kNoTransponder, 0},
        {"answer without status", {}, kLengthError, 0},
    };
    for (const Operation& o : operations) {
        ThBase* th = make(o.chip.id, o.mode, *o.chip.uid);
        ASSERT_NE(nullptr, th);
        for (const Answer& a : answers) {
            SCOPED_TRACE(std::string(o.name) + ", " + a.name);
            script(*o.chip.uid, o.code, a.answer);
            stale();
            EXPECT_EQ(a.result, o.op(*th));
            EXPECT_EQ(a.result, lastResult());
            EXPECT_EQ(a.isoError, lastIsoError());
            EXPECT_EQ(0u, th->errorBlockAddress());
        }
        // Ends the scripted answers for this command before the next operation, so that no more
        // than one command of the field is scripted at a time.
        unscript(*o.chip.uid, o.code);
    }
}

// ---------------------------------------------------------------- the chips

TEST_F(Makers, Em4034LoginThenToggleEas) {
    start();
    // Two handlers for one chip, since toggleEas is refused when addressed. The login is state of
    // the chip and not of the handler: a login through addressed opens toggleEas for any.
    auto* addressed = handler<ThIso15693_EM_EM4034>(Mode::Addressed, kEmUid);
    auto* any = handler<ThIso15693_EM_EM4034>(Mode::NonAddressed, {});
    ASSERT_NE(nullptr, addressed);
    ASSERT_NE(nullptr, any);
    // No toggle before a login, nor with a wrong password.
    EXPECT_EQ(kIsoError, any->toggleEas(kEmPassword));
    EXPECT_EQ(0x0F, lastIsoError());
    EXPECT_EQ(kIsoError, addressed->login({0x01, 0x02, 0x03, 0x04}));
    EXPECT_FALSE(tag(kEmUid).makerChip->loggedIn);
    EXPECT_EQ(0, addressed->login(kEmPassword));
    EXPECT_EQ(0, lastIsoError());
    // The password is checked on toggleEas too, even after a login. The refusal leaves both the
    // EAS bit and the login as they were, which the successful toggle after it shows.
    EXPECT_EQ(kIsoError, any->toggleEas({0x01, 0x02, 0x03, 0x04}));
    EXPECT_FALSE(tag(kEmUid).makerChip->eas);
    EXPECT_EQ(0, any->toggleEas(kEmPassword));
    EXPECT_TRUE(tag(kEmUid).makerChip->eas);
    // The same call a second time turns the bit off again, so it is a toggle and not a set.
    EXPECT_EQ(0, any->toggleEas(kEmPassword));
    EXPECT_FALSE(tag(kEmUid).makerChip->eas);
    EXPECT_EQ(0, lastResult());
}

TEST_F(Makers, Mb89r1xxEasRefreshAndKill) {
    start();
    // The chip's commands need both modes: kill is accepted addressed only, and eas is refused
    // there.
    auto* addressed = handler<ThIso15693_Fujitsu_MB89R1xx>(Mode::Addressed, kMbUid);
    auto* selected = handler<ThIso15693_Fujitsu_MB89R1xx>(Mode::Selected, kMbUid);
    ASSERT_NE(nullptr, addressed);
    ASSERT_NE(nullptr, selected);
    // The chip answers eas only while its EAS bit is set. kNoTransponder therefore means here that
    // the bit is off, not that the transponder has left the field, as the writeEas calls between
    // the checks show.
    EXPECT_EQ(kNoTransponder, selected->eas());
    EXPECT_EQ(0, addressed->writeEas(true));
    EXPECT_EQ(0, selected->eas());
    EXPECT_EQ(0, selected->writeEas(false));
    EXPECT_EQ(kNoTransponder, selected->eas());
    EXPECT_EQ(0, addressed->refresh());
    EXPECT_EQ(1u, tag(kMbUid).makerChip->refreshes);
    // Checked before the kill, so that its absence afterwards is the effect of the kill and not of
    // a transponder that was never found.
    ASSERT_TRUE(inInventory(kMbUid));
    EXPECT_EQ(0, addressed->kill());
    EXPECT_TRUE(tag(kMbUid).killed);
    EXPECT_FALSE(inInventory(kMbUid));
    EXPECT_TRUE(inInventory(kEmUid));
    // A killed chip is silent to its other commands as well, so the addressed request runs into
    // kNoTransponder.
    EXPECT_EQ(kNoTransponder, addressed->refresh());
}

TEST_F(Makers, MydBlocksByteWritesAndQuietBit) {
    start();
    auto* t = handler<ThIso15693_Infineon>(Mode::Addressed, kMydUid);
    auto* l = handler<ThIso15693_Infineon_Myd>(Mode::Selected, kLightUid);
    ASSERT_NE(nullptr, t);
    ASSERT_NE(nullptr, l);
    // The lock is set in the simulated chip before any write. The tests below are built around
    // block 4: a read must show it as locked, and a write or writeByte whose range includes it
    // must fail.
    sim_->updateState([](sim::ReaderState& s) { s.field.find(kMydUid)->blocks[4].locked = true; });
    const Bytes written{0x10, 0x11, 0x12, 0x13, 0x20, 0x21, 0x22, 0x23};
    EXPECT_EQ(0, t->write(2, 2, 4, written));
    EXPECT_EQ(Bytes(written.begin(), written.begin() + 4), tag(kMydUid).blocks[2].data);
    size_t blockSize = 0;
    Bytes status, data;
    EXPECT_EQ(0, t->read(2, 3, blockSize, status, data));
    EXPECT_EQ(4u, blockSize);
    // Blocks 2, 3 and 4 were read, and the status 01 is that of the locked block 4. Reading a
    // locked block is no error, and its data is delivered like that of the others.
    EXPECT_EQ(Bytes({0x00, 0x00, 0x01}), status);
    EXPECT_EQ(cat({written, tag(kMydUid).blocks[4].data}), data);
    // The locked block is named by each write-type command.
    EXPECT_EQ(kWriteFailed, t->write(3, 2, 4, written));
    EXPECT_EQ(4u, t->errorBlockAddress());
    // Nothing of the refused write is stored.
    EXPECT_EQ(Bytes(written.begin() + 4, written.end()), tag(kMydUid).blocks[3].data);
    // Blocks 0 to 7 include the locked block 4. The chip names the block that fails and not the
    // first of the range.
    EXPECT_EQ(kWriteFailed, t->writeByte(0, 8));
    EXPECT_EQ(4u, t->errorBlockAddress());
    EXPECT_EQ(0, t->writeByte(5, 3));
    // A success clears the address 4 that the refused call left in the handler.
    EXPECT_EQ(0u, t->errorBlockAddress());
    // The simulated chip records accepted byte writes, so the refused range 0 to 7 is missing and
    // the entry for first block 5 and 3 blocks stands alone.
    ASSERT_EQ(1u, tag(kMydUid).makerChip->byteWrites.size());
    EXPECT_EQ(std::make_pair(uint8_t{5}, uint8_t{3}), tag(kMydUid).makerChip->byteWrites[0]);
    // Block 15 is the last one, so a range of two runs to block 16. Out of range is an ISO error
    // with 0x10, where a locked block is the status 0x03.
    EXPECT_EQ(kIsoError, t->writeByte(15, 2));
    EXPECT_EQ(0x10, lastIsoError());
    EXPECT_EQ(16u, t->errorBlockAddress());
    EXPECT_EQ(0, l->setAdvancedQuietBit(true));
    EXPECT_TRUE(tag(kLightUid).makerChip->advancedQuiet);
    EXPECT_EQ(0, l->setAdvancedQuietBit(false));
    EXPECT_FALSE(tag(kLightUid).makerChip->advancedQuiet);
}

TEST_F(Makers, TagItPlusPairsWrittenAndLocked) {
    start();
    auto* t = handler<ThIso15693_TI_TagItHfiPlus>(Mode::Addressed, kPlusUid);
    ASSERT_NE(nullptr, t);
    const Bytes even{0x01, 0x02, 0x03, 0x04}, odd{0x05, 0x06, 0x07, 0x08};
    // The first block gets even and the one after it odd, so 6 and 7 are written here.
    EXPECT_EQ(0, t->write2Blocks(6, 4, even, odd));
    EXPECT_EQ(even, tag(kPlusUid).blocks[6].data);
    EXPECT_EQ(odd, tag(kPlusUid).blocks[7].data);
    EXPECT_EQ(0, t->lock2Blocks(6));
    // The command names block 6, so block 7 being locked shows that the lock covers the pair.
    EXPECT_TRUE(tag(kPlusUid).blocks[7].locked);
    // A pair may start at an odd block. Block 7 is the first of it and locked, so it is the one
    // named.
    EXPECT_EQ(kWriteFailed, t->write2Blocks(7, 4, odd, even));
    EXPECT_EQ(7u, t->errorBlockAddress());
    // The pair 5 and 6 meets block 6, which is locked already. Locking again is an ISO error with
    // 0x11, unlike the write to a locked block above, which gives status 0x03.
    EXPECT_EQ(kIsoError, t->lock2Blocks(5));
    EXPECT_EQ(0x11, lastIsoError());
    EXPECT_EQ(6u, t->errorBlockAddress());
    EXPECT_EQ(kIsoError, t->write2Blocks(15, 4, even, odd));
    EXPECT_EQ(0x10, lastIsoError());
    EXPECT_EQ(16u, t->errorBlockAddress());
    EXPECT_EQ(0, t->write2Blocks(8, 4, even, odd));
    EXPECT_EQ(0u, t->errorBlockAddress());
}

TEST_F(Makers, TagItProWritesUnderItsPasswordAndKill) {
    start();
    auto* t = handler<ThIso15693_TI_TagItHfiPro>(Mode::Addressed, kProUid);
    ASSERT_NE(nullptr, t);
    const Bytes block{0x41, 0x42, 0x43, 0x44};
    const Bytes wrong{0x01, 0x02, 0x03, 0x04};
    EXPECT_EQ(kIsoError, t->writeSingleBlockPwd(wrong, 3, block));
    EXPECT_EQ(0x0F, lastIsoError());
    // The new data must not be in the block after the refusal. The write with the right password
    // then stores the same bytes, so the password is the sole difference between the two calls.
    EXPECT_NE(block, tag(kProUid).blocks[3].data);
    EXPECT_EQ(0, t->writeSingleBlockPwd(kProPassword, 3, block));
    EXPECT_EQ(block, tag(kProUid).blocks[3].data);
    // A wrong password must not kill. The inventory check behind it would fail if the chip were
    // gone, and the right password then removes it.
    EXPECT_EQ(kIsoError, t->kill(wrong));
    EXPECT_TRUE(inInventory(kProUid));
    EXPECT_EQ(0, t->kill(kProPassword));
    EXPECT_FALSE(inInventory(kProUid));
    EXPECT_TRUE(inInventory(kPlusUid));
    EXPECT_EQ(kNoTransponder, t->writeSingleBlockPwd(kProPassword, 3, block));
}

// ---------------------------------------------------------------- log lines

// The handler lines of one script under each log condition alone: entry
// lines (logapi, logtaghandler), OK and error lines (logtaghandler), error
// lines (logerror), short-answer lines (logpayload, logerror).
TEST_F(Makers, LogLinesPerCondition) {
    start("logapi=on\nlogtaghandler=on\nlogpayload=on\nlogerror=on");
    // If another test of the same process has used the logger first, the configuration above had
    // no effect and the log lines could not be judged. The test is then skipped, not failed.
    if (base_->getLogger()->logFlags() != 0x10105u) GTEST_SKIP() << "the logger configuration was read before";
    // The handlers are chosen to show the three forms of ThAddr in the entry lines: the UID in hex
    // when addressed, "non" when non-addressed and "sel" when selected.
    auto* e = handler<ThIso15693_EM_EM4034>(Mode::Addressed, kEmUid);
    auto* m = handler<ThIso15693_Infineon>(Mode::Addressed, kMydUid);
    auto* p = handler<ThIso15693_TI_TagItHfiPlus>(Mode::NonAddressed, {});
    auto* f = handler<ThIso15693_Fujitsu_MB89R1xx>(Mode::Selected, kMbUid);
    auto* r = handler<ThIso15693_TI_TagItHfiPro>(Mode::Addressed, kProUid);
    ASSERT_TRUE(e && m && p && f && r);
    // Holds for the whole test, as lock2Blocks is called for its error line alone. The two my-d
    // scripts are set inside the loop instead.
    script(kPlusUid, 0xA3, {0x01});

    // Bits of this test's own, not the logger's flags. A line lists the conditions under which it
    // is written, and one of them being on is enough.
    enum : unsigned { kApi = 1, kTh = 2, kPayload = 4, kError = 8 };
    const unsigned kEntry = kApi | kTh;
    const std::string th = "KELM::TagHandler::";
    const std::string emLogin = th + "ThIso15693_EM_EM4034::login:[0-9]+";
    const std::string mydWrite = th + "ThIso15693_Infineon::write:[0-9]+";
    const std::string mydRead = th + "ThIso15693_Infineon::read:[0-9]+";
    const std::string write2 = th + "ThIso15693_TI_TagItHfiPlus::write2Blocks:[0-9]+";
    const std::string lock2 = th + "ThIso15693_TI_TagItHfiPlus::lock2Blocks:[0-9]+";
    const std::string name = th + "ThIso15693_TI_TagItHfiPlus::manufacturerName:[0-9]+";
    const std::string writeEas = th + "ThIso15693_Fujitsu_MB89R1xx::writeEas:[0-9]+";
    const std::string wsbp = th + "ThIso15693_TI_TagItHfiPro::writeSingleBlockPwd:[0-9]+";
    struct Line {
        unsigned conditions;
        std::string pattern;
    };
    // In the order of the calls in the loop below; a new call there needs its lines at the same
    // place here. The refused login with an empty password has an entry line and no error line.
    // For the short read the OK line comes from status 0, before the parse makes the result -104.
    // The write of nine bytes logs all nine although two blocks of four take eight.
    const std::vector<Line> expected = {
        {kEntry, emLogin + " ThAddr=E016040000000001 :: password=## ## ## ##"},
        {kTh, emLogin + " :: OK"},
        {kEntry, emLogin + " ThAddr=E016040000000001 :: password="},
        {kEntry, mydWrite + " ThAddr=E005020000000005 :: firstDataBlock=1 noOfDataBlocks=2 blockSize=4 data=01 02 03 04 05 06 07 08 09"},
        {kTh, mydWrite + " :: OK"},
        {kEntry, mydWrite + " ThAddr=E005020000000005 :: firstDataBlock=0 noOfDataBlocks=0 blockSize=4 data="},
        {kPayload | kError, mydWrite + " :: RdrState=0x3: .+"},
        {kTh | kError, mydWrite + " ERROR :: LibError=-104: Payload parser error"},
        {kEntry, mydRead + " ThAddr=E005020000000005 :: firstDataBlock=3 noOfDataBlocks=2"},
        {kTh, mydRead + " :: OK"},
        {kPayload | kError, mydRead + " :: LibError=0"},
        {kEntry, write2 + " ThAddr=non :: dbAddr=6 dbSize=4 evenDb=01 02 03 04 oddDb=05 06 07 08"},
        {kTh | kError, lock2 + " ERROR :: RdrState=0x01: .+"},
        {kEntry, name + " ThAddr=non :: "},
        {kEntry, writeEas + " ThAddr=sel :: setEasBit=1"},
        {kTh, writeEas + " :: OK"},
        {kEntry, wsbp + " ThAddr=E007C40000000008 :: password=## ## ## ## dbAddr=3 db=41 42 43 44"},
        {kTh, wsbp + " :: OK"},
    };
    struct Condition {
        const char* keyword;
        unsigned bit;
    };
    // "none": every condition off, no line at all.
    const Condition conditions[] = {
        {"logapi", kApi}, {"logtaghandler", kTh}, {"logpayload", kPayload}, {"logerror", kError}, {"none", 0}};
    for (const Condition& c : conditions) {
        SCOPED_TRACE(c.keyword);
        // The settings are applied from left to right: the four switch everything off and the last
        // one turns a single condition back on, so nothing carries over from the round before.
        const std::string text =
            std::string("logapi=off,logtaghandler=off,logpayload=off,logerror=off,") + c.keyword + "=on";
        base_->getLogger()->setLogConditions(text.c_str(), ',');
        // The log grows over all rounds; this mark limits the comparison to the lines of the calls
        // that follow.
        const size_t before = log_->lines().size();
        size_t blockSize = 0;
        Bytes status, data;
        EXPECT_EQ(0, e->login(kEmPassword));
        EXPECT_EQ(kParameterError, e->login({}));
        EXPECT_EQ(0, m->write(1, 2, 4, {1, 2, 3, 4, 5, 6, 7, 8, 9}));
        // A write error without its block address, for one call. It must be removed before the
        // next round, whose first write expects the chip's real answer 0.
        script(kMydUid, 0x30, {0x03});
        EXPECT_EQ(kParserError, m->write(0, 0, 4, {}));
        unscript(kMydUid, 0x30);
        // The count 2 and the size 4 promise 10 bytes, and 2 come. It may stay in place, since
        // read is called nowhere else and the next round sets the same answer again.
        script(kMydUid, 0x10, {0x00, 0x02, 0x04, 0x00, 0xA0});
        EXPECT_EQ(kParserError, m->read(3, 2, blockSize, status, data));
        EXPECT_EQ(0, p->write2Blocks(6, 4, {1, 2, 3, 4}, {5, 6, 7, 8}));
        EXPECT_EQ(kNoTransponder, p->lock2Blocks(6));
        EXPECT_EQ(" Tag-it HF-I Plus", p->manufacturerName());
        EXPECT_EQ(0, f->writeEas(true));
        EXPECT_EQ(0, r->writeSingleBlockPwd(kProPassword, 3, {0x41, 0x42, 0x43, 0x44}));
        std::vector<std::string> want;
        // Keeps the order of the table. Of its 18 lines, logapi leaves 9, logtaghandler 16,
        // logpayload 2 and logerror 4; "none" has no bit and leaves none.
        for (const Line& l : expected)
            if ((l.conditions & c.bit) != 0) want.push_back(l.pattern);
        const std::vector<std::string> lines = handlerLines(before);
        // Stops the test on a different count, as the loop below indexes both lists together. It
        // also catches a line that should not have been written, which comparing patterns alone
        // would miss.
        ASSERT_EQ(want.size(), lines.size()) << logtest::joined(lines);
        // The pattern may start anywhere, because the log puts its own text in front of the
        // handler's, but must reach the end of the line. Anything logged behind the expected text
        // fails.
        for (size_t i = 0; i < lines.size(); ++i)
            EXPECT_TRUE(std::regex_search(lines[i], std::regex(want[i] + "$"))) << lines[i] << "\n" << want[i];
    }
}

// ---------------------------------------------------------------- secrets

// With every log on, frames and payloads included, the EM4034 and Tag-it
// HF-I Pro passwords appear in no line, and the request buffer no longer
// holds them after a call, whatever its result.
TEST_F(Makers, PasswordsReachNoLogAndLeaveNoTrace) {
    // The second section turns on the logs of frames and payloads below the handlers, the places
    // where a request would show its password byte for byte.
    start("logapi=on\nlogtaghandler=on\nlogpayload=on\nlogerror=on",
          "[QUIRN]\nlogprotocol=on\nlogpayload=on\nlogerror=on");
    if (base_->getLogger()->logFlags() != 0x10105u) GTEST_SKIP() << "the logger configuration was read before";
    auto* addressed = handler<ThIso15693_EM_EM4034>(Mode::Addressed, kEmUid);
    auto* selected = handler<ThIso15693_EM_EM4034>(Mode::Selected, kEmUid);
    auto* any = handler<ThIso15693_EM_EM4034>(Mode::NonAddressed, {});
    auto* t = handler<ThIso15693_TI_TagItHfiPro>(Mode::Addressed, kProUid);
    ASSERT_TRUE(addressed && selected && any && t);
    // A reference to the live buffer and not a copy, so each check below sees it as the call just
    // made has left it.
    const ZkPayl& request = base_->getPlBuf().request;
    struct Call {
        const char* name;
        std::function<int()> call;
        int result;
        const Bytes* password;
    };
    // The order matters: the toggle must fail before a login exists, and the last kill needs the
    // one before it to have succeeded. The calls thus end with success, with an error answer of
    // the chip and with no transponder, and the buffer has to be cleared after all three.
    const Call calls[] = {
        {"toggle before login", [&] { return any->toggleEas(kEmPassword); }, kIsoError, &kEmPassword},
        {"login addressed", [&] { return addressed->login(kEmPassword); }, 0, &kEmPassword},
        {"login selected", [&] { return selected->login(kEmPassword); }, 0, &kEmPassword},
        {"toggleEas", [&] { return any->toggleEas(kEmPassword); }, 0, &kEmPassword},
        {"writeSingleBlockPwd", [&] { return t->writeSingleBlockPwd(kProPassword, 2, {0x41, 0x42, 0x43, 0x44}); }, 0,
         &kProPassword},
        {"kill", [&] { return t->kill(kProPassword); }, 0, &kProPassword},
        {"kill, no transponder left", [&] { return t->kill(kProPassword); }, kNoTransponder, &kProPassword},
    };
    for (const Call& c : calls) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.result, c.call());
        // Checked right after the call, since the next request overwrites the buffer and would
        // hide a password left behind.
        EXPECT_FALSE(secrettest::holds(request, *c.password));
    }
    // Of the two toggles one was refused and one accepted, so the bit is on. This and the kill
    // show that the chips received the real passwords and that the masking did not reach the
    // request.
    EXPECT_TRUE(tag(kEmUid).makerChip->eas);
    EXPECT_TRUE(tag(kProUid).killed);
    // The log is read after the disconnect, so lines written while closing are searched as well.
    module_->disconnect();
    const std::string text = log_->allText();
    // The payload log and frame log show the requests, masked.
    EXPECT_NE(std::string::npos, text.find(":: QUIRN "));
    EXPECT_NE(std::string::npos, text.find(">>   B1 16 E4 02 ## ## ## ##"));
    EXPECT_NE(std::string::npos, text.find(">>   B1 16 A0 00 ## ## ## ##"));
    // 13 masked bytes follow the command code: the mode byte, 8 of the UID and 4 of the password.
    // For the EM4034 above, the mode byte stays readable and just the 4 password bytes are masked.
    EXPECT_NE(std::string::npos, text.find(">>   B1 07 A4 ## ## ## ## ## ## ## ## ## ## ## ## ##"));
    // The masked lines found above prove that the requests were logged at all; without them,
    // finding no password would say nothing.
    for (const Bytes* secret : {&kEmPassword, &kProPassword})
        for (const std::string& shown : secrettest::hexForms(*secret))
            EXPECT_EQ(std::string::npos, text.find(shown)) << shown;
}

}  // namespace

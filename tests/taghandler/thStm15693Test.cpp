// The STMicroelectronics ISO 15693 handlers end to end: a reader module on
// the simulated reader's ST transponders, the handlers from the host-mode
// group (inventory, select, non-addressed). Covers the factory's classes and
// names, the exact requests per address mode and route, the refusals and
// the route dispatch by reader type, the chip's answers on both routes, the
// mailbox, the log lines, and that no kill code or password reaches a log or
// stays in a buffer.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "IntRdrBase.h"
#include "KelmLogger.h"
#include "ReaderModule.h"
#include "Th15693_STM.h"
#include "Th15693_STM_LRI2K.h"
#include "Th15693_STM_LRIS2K.h"
#include "Th15693_STM_LRIS64K.h"
#include "Th15693_STM_M24LR64R.h"
#include "Th15693_STM_M24LRxxER.h"
#include "Th15693_STM_ST25DVxxK.h"
#include "kelmLogFile.h"
#include "secretText.h"
#include "simReader.h"
#include "th15693ChipRig.h"

namespace {

using namespace chiptest;
using KELM::TagHandler::ThIso15693;
using KELM::TagHandler::ThIso15693_STM;
using KELM::TagHandler::ThIso15693_STM_LRI2K;
using KELM::TagHandler::ThIso15693_STM_LRIS2K;
using KELM::TagHandler::ThIso15693_STM_LRIS64K;
using KELM::TagHandler::ThIso15693_STM_M24LR64R;
using KELM::TagHandler::ThIso15693_STM_M24LRxxER;
using KELM::TagHandler::ThIso15693_STM_ST25DVxxK;
using Pn = ThIso15693_STM::PasswordNumber;
using Dv = ThIso15693_STM_ST25DVxxK;

constexpr int kLengthError = -102;
constexpr int kParserError = -104;
constexpr int kAddressModeError = -105;
constexpr int kParameterError = -120;
constexpr int kNotSupported = -122;
constexpr int kIsoError = 0x95;
constexpr int kNoTransponder = 0x01;

// Reader types: 45 custom route, 43 raw route for everything, 60 raw route
// without mailbox, 63 raw route for passwords alone.
constexpr uint32_t kCustom = 45;
constexpr uint32_t kRaw = 43;

const Bytes kStmUid{0xE0, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01};
const Bytes kLri2kUid{0xE0, 0x02, 0x21, 0x00, 0x00, 0x00, 0x00, 0x02};
const Bytes kLri1kUid{0xE0, 0x02, 0x43, 0x00, 0x00, 0x00, 0x00, 0x03};
const Bytes kLris2kUid{0xE0, 0x02, 0x28, 0x00, 0x00, 0x00, 0x00, 0x04};
const Bytes kM24Uid{0xE0, 0x02, 0x2C, 0x00, 0x00, 0x00, 0x00, 0x05};
const Bytes kLris64kUid{0xE0, 0x02, 0x44, 0x00, 0x00, 0x00, 0x00, 0x06};
const Bytes kErUid{0xE0, 0x02, 0x4D, 0x00, 0x00, 0x00, 0x00, 0x07};
const Bytes kDvUid{0xE0, 0x02, 0x24, 0x11, 0x22, 0x33, 0x44, 0x55};
const Bytes kDvUidReversed{0x55, 0x44, 0x33, 0x22, 0x11, 0x24, 0x02, 0xE0};

// Distinctive secrets: letters only, found nowhere else in the logs.
const Bytes kKillCode{0xCA, 0xFE, 0xBA, 0xBE};
const Bytes kPassword4{0x5E, 0xC7, 0xE7, 0x2A};
const Bytes kPassword8{0xD1, 0xCE, 0xFA, 0xCE, 0xB0, 0xBA, 0xF0, 0x0D};
const Bytes kPassword8Reversed{0x0D, 0xF0, 0xBA, 0xB0, 0xCE, 0xFA, 0xCE, 0xD1};

Bytes pattern(size_t n) {
    Bytes b(n);
    for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(i * 7 + 1);
    return b;
}

class Stm : public ChipRig {
protected:
    void start(const std::string& logConditions = "", const std::string& extraSections = "") {
        startWith(
            [&](sim::ReaderState& s) {
                for (const Bytes& uid :
                     {kStmUid, kLri2kUid, kLri1kUid, kLris2kUid, kM24Uid, kLris64kUid, kErUid, kDvUid}) {
                    s.field.iso15693.push_back(sim::Iso15693Tag::make(uid));
                    s.field.iso15693.back().stm.emplace();
                    s.field.iso15693.back().stm->st25dv = uid == kDvUid;
                }
            },
            logConditions, extraSections);
    }

    // The reader type as the reader's information reports it.
    void useReaderType(uint32_t type) {
        if (base_->getReaderType() == type) return;
        sim_->updateState([&](sim::ReaderState& s) {
            s.useReaderType(static_cast<uint16_t>(type));
            s.syncInfoModes();
        });
        ASSERT_EQ(0, base_->readReaderInfo(true));
        ASSERT_EQ(type, base_->getReaderType());
    }

    // A handler of the id for a record of its own (any IDD).
    ThBase* madeFor(uint32_t id, const Bytes& idd) {
        KELM::TagItem made;
        made.trType = 0x03;
        made.idd = idd;
        handlers_.emplace_back(base_->createTagHandler(id, made, KELM::CardInfo14443()));
        return handlers_.back().get();
    }

    sim::StmChip chip(const Bytes& uid) const {
        sim::ReaderState s = sim_->state();
        for (const auto& t : s.field.iso15693)
            if (t.uid == uid) return *t.stm;
        return {};
    }
    bool killed(const Bytes& uid) const {
        sim::ReaderState s = sim_->state();
        for (const auto& t : s.field.iso15693)
            if (t.uid == uid) return t.killed;
        return false;
    }
    void updateChip(const Bytes& uid, const std::function<void(sim::StmChip&)>& f) {
        sim_->updateState([&](sim::ReaderState& s) {
            for (auto& t : s.field.iso15693)
                if (t.uid == uid) f(*t.stm);
        });
    }
    // The answer of every raw frame: [status][raw answer]; none: the chip's.
    void rawAnswer(std::optional<Bytes> answer) {
        sim_->updateState([&](sim::ReaderState& s) { s.field.transparentAnswer = answer; });
    }
};

using Op = std::function<int(ThBase&)>;
template <typename T>
Op on(std::function<int(T&)> op) {
    return [op](ThBase& t) { return op(dynamic_cast<T&>(t)); };
}
Op stm(std::function<int(ThIso15693_STM&)> op) { return on<ThIso15693_STM>(op); }
Op lri2k(std::function<int(ThIso15693_STM_LRI2K&)> op) { return on<ThIso15693_STM_LRI2K>(op); }
Op lris2k(std::function<int(ThIso15693_STM_LRIS2K&)> op) { return on<ThIso15693_STM_LRIS2K>(op); }
Op m24(std::function<int(ThIso15693_STM_M24LR64R&)> op) { return on<ThIso15693_STM_M24LR64R>(op); }
Op er(std::function<int(ThIso15693_STM_M24LRxxER&)> op) { return on<ThIso15693_STM_M24LRxxER>(op); }
Op dv(std::function<int(Dv&)> op) { return on<Dv>(op); }

enum class Chip { Stm, Lri2k, Lris2k, M24, Lris64k, Er, Dv };
const Bytes& uidOf(Chip c) {
    switch (c) {
    case Chip::Stm: return kStmUid;
    case Chip::Lri2k: return kLri2kUid;
    case Chip::Lris2k: return kLris2kUid;
    case Chip::M24: return kM24Uid;
    case Chip::Lris64k: return kLris64kUid;
    case Chip::Er: return kErUid;
    case Chip::Dv: return kDvUid;
    }
    return kStmUid;
}
uint32_t idOf(Chip c) {
    switch (c) {
    case Chip::Stm: return ThIso15693_STM::kTypeId;
    case Chip::Lri2k: return ThIso15693_STM_LRI2K::kTypeId;
    case Chip::Lris2k: return ThIso15693_STM_LRIS2K::kTypeId;
    case Chip::M24: return ThIso15693_STM_M24LR64R::kTypeId;
    case Chip::Lris64k: return ThIso15693_STM_LRIS64K::kTypeId;
    case Chip::Er: return ThIso15693_STM_M24LRxxER::kTypeId;
    case Chip::Dv: return Dv::kTypeId;
    }
    return 0;
}

// ---------------------------------------------------------------- factory and names

TEST_F(Stm, FactoryClassesIdsAndNames) {
    start();
    const std::string st = "STMicroelectronics SA";
    struct Case {
        Bytes uid;
        uint32_t id;
        std::string name;    // behind "ISO 15693 : STMicroelectronics SA"
        std::string suffix;  // behind the record's maker name
        std::string noRecordName;
        std::function<bool(ThBase*)> isClass;
    };
    auto is = [](auto* tag) { return [](ThBase* t) { return dynamic_cast<decltype(tag)>(t) != nullptr; }; };
    const Case cases[] = {
        {kStmUid, 0xE0020000, "", "", "", is(static_cast<ThIso15693_STM*>(nullptr))},
        {kLri2kUid, 0xE0022000, " LRI2K", " LRI2K", "", is(static_cast<ThIso15693_STM_LRI2K*>(nullptr))},
        {kLri1kUid, 0xE0022000, " LRI1K", " LRI1K", "", is(static_cast<ThIso15693_STM_LRI2K*>(nullptr))},
        {kLris2kUid, 0xE0020280, " LRIS2K", " LRIS2K", " LRIS2K", is(static_cast<ThIso15693_STM_LRIS2K*>(nullptr))},
        {kM24Uid, 0xE00202C0, " M24LR64-R", " M24LR64-R", " M24LR64-R",
         is(static_cast<ThIso15693_STM_M24LR64R*>(nullptr))},
        {kLris64kUid, 0xE0020440, " LRIS64K", " LRIS64K", " LRIS64K",
         is(static_cast<ThIso15693_STM_LRIS64K*>(nullptr))},
        {kErUid, 0xE00205C0, " M24LR16E-R", " M24LR16E-R", "", is(static_cast<ThIso15693_STM_M24LRxxER*>(nullptr))},
        {kDvUid, 0xE0022400, " ST25DV04K-IE", " ST25DV04K-IE", "", is(static_cast<Dv*>(nullptr))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const KELM::TagItem* found = item(c.uid);
        ASSERT_NE(nullptr, found);
        std::unique_ptr<ThBase> th = module_->hm.createTagHandler(*found);
        ASSERT_TRUE(c.isClass(th.get()));
        EXPECT_EQ(c.id, th->tagHandlerType());
        EXPECT_EQ("ISO 15693 : " + st + c.name, th->transponderName());
        EXPECT_EQ(st + c.suffix, dynamic_cast<ThIso15693*>(th.get())->manufacturerName());
        // Without a record: fixed names stay, the IDD-named ones fall back.
        std::unique_ptr<ThBase> none = module_->hm.createNonAddressedTagHandler(c.id);
        ASSERT_TRUE(c.isClass(none.get()));
        EXPECT_EQ(c.id, none->tagHandlerType());
        EXPECT_EQ("ISO 15693 : " + st + c.noRecordName, none->transponderName());
        EXPECT_TRUE(none->isNonAddressed());
    }
    // The M24LRxxE-R as a subclass of the M24LR64-R, the LRIS64K likewise.
    EXPECT_NE(nullptr,
              dynamic_cast<ThIso15693_STM_M24LR64R*>(module_->hm.createNonAddressedTagHandler(0xE00205C0).get()));
    EXPECT_NE(nullptr,
              dynamic_cast<ThIso15693_STM_M24LR64R*>(module_->hm.createNonAddressedTagHandler(0xE0020440).get()));
}

// The chip texts chosen from IDD byte 2, for handlers of each naming class.
TEST_F(Stm, ChipTextsByIddByte) {
    start();
    const std::string prefix = "ISO 15693 : STMicroelectronics SA";
    const std::string maker = "STMicroelectronics SA";
    struct Case {
        uint32_t id;
        uint8_t chipByte;
        const char* name;  // behind the prefix
        const char* suffix;
    };
    const Case cases[] = {
        {0xE0022000, 0x20, " LRI2K", " LRI2K"},
        {0xE0022000, 0x23, " LRI2K", " LRI2K"},
        {0xE0022000, 0x40, " LRI1K", " LRI1K"},
        {0xE0022000, 0x43, " LRI1K", " LRI1K"},
        {0xE0022000, 0x28, "", " Unknown"},
        {0xE00205C0, 0x58, " M24LR04E-R", " M24LR04E-R"},
        {0xE00205C0, 0x5E, " M24LR64E-R", " M24LR64E-R"},
        {0xE00205C0, 0x4C, " M24LR16E-R", " M24LR16E-R"},
        {0xE00205C0, 0x2C, " M24LRxxE-R", " M24LRxxE-R"},
        {0xE0022400, 0x25, " ST25DV04K-JF", " ST25DV04K-JF"},
        {0xE0022400, 0x26, " ST25DV16/64K-IE", " ST25DV16/64K-IE"},
        {0xE0022400, 0x27, " ST25DV16/64K-JF", " ST25DV16/64K-JF"},
        {0xE0022400, 0x50, " ST25DV04KC-IE", " Unknown"},
        {0xE0022400, 0x51, " ST25DV16/64KC-IE", " Unknown"},
        {0xE0022400, 0x52, " ST25DV04KC-JF", " Unknown"},
        {0xE0022400, 0x53, " ST25DV16/64KC-JF", " Unknown"},
        {0xE0022400, 0x60, " Unknown", " Unknown"},
        {0xE0020280, 0x00, " LRIS2K", " LRIS2K"},
        {0xE0020440, 0x00, " LRIS64K", " LRIS64K"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.chipByte) + c.name);
        ThBase* th = madeFor(c.id, {0xE0, 0x02, c.chipByte, 0x00, 0x00, 0x00, 0x00, 0x09});
        ASSERT_NE(nullptr, th);
        EXPECT_EQ(prefix + c.name, th->transponderName());
        EXPECT_EQ(maker + c.suffix, dynamic_cast<ThIso15693*>(th)->manufacturerName());
    }
    // Two IDD bytes name no chip.
    EXPECT_EQ(" Unknown", dynamic_cast<ThIso15693*>(madeFor(0xE0022000, {}))->manufacturerName());
    EXPECT_EQ(" M24LRxxE-R", dynamic_cast<ThIso15693*>(madeFor(0xE00205C0, {}))->manufacturerName());
    for (uint32_t id : {0xE0022000u, 0xE00205C0u, 0xE0022400u}) {
        ThBase* th = madeFor(id, {0xE0, 0x02});
        EXPECT_EQ(prefix, th->transponderName());
        EXPECT_EQ(maker + (id == 0xE00205C0u ? " M24LRxxE-R" : " Unknown"),
                  dynamic_cast<ThIso15693*>(th)->manufacturerName());
    }
}

// The names' error lines: a short IDD, and an LRI2K IDD naming neither chip.
TEST_F(Stm, NameErrorLines) {
    start("logerror=on");
    if (base_->getLogger()->logFlags() != 0x10000u) GTEST_SKIP() << "the logger configuration was read before";
    const int before = 77;
    base_->setLastResult(before);
    madeFor(0xE0022000, {0xE0, 0x02})->transponderName();
    madeFor(0xE00205C0, {})->transponderName();
    madeFor(0xE0022400, {0xE0, 0x02})->transponderName();
    madeFor(0xE0022000, {0xE0, 0x02, 0x29, 0x01})->transponderName();
    EXPECT_EQ(before, lastResult());
    const std::string expected[] = {
        "ThIso15693_STM_LRI2K::transponderName:[0-9]+ ERROR :: Cannot extract chipId from IDD 'E002' "
        "\\(insufficient vector length\\)",
        "ThIso15693_STM_M24LRxxER::transponderName:[0-9]+ ERROR :: Cannot extract chipId from IDD '' "
        "\\(insufficient vector length\\)",
        "ThIso15693_STM_ST25DVxxK::transponderName:[0-9]+ ERROR :: Cannot extract chipId from IDD 'E002' "
        "\\(insufficient vector length\\)",
        "ThIso15693_STM_LRI2K::transponderName:[0-9]+ ERROR :: Unexpected chipId '0x28' of "
        "'ThIso15693_STM_LRI2K' transponder with IDD 'E0022901'",
    };
    const auto lines = handlerLines();
    ASSERT_EQ(std::size(expected), lines.size()) << logtest::joined(lines);
    for (size_t i = 0; i < lines.size(); ++i)
        EXPECT_TRUE(std::regex_search(lines[i], std::regex(expected[i] + "$"))) << lines[i];
}

// ---------------------------------------------------------------- requests

struct RequestCase {
    const char* name;
    Chip chip;
    Mode mode;
    uint32_t readerType;  // ST25DV: the route; the others ignore it
    Op op;
    Bytes request;
};

TEST_F(Stm, RequestsPerOperationModeAndRoute) {
    start();
    uint8_t value = 0;
    size_t length = 0;
    Bytes data;
    const Bytes uidDv = kDvUid, rev = kDvUidReversed;
    const RequestCase
        cases[] =
            {
                // Kill codes and passwords, sent in vector order.
                {"kill addressed: 16 bytes", Chip::Lri2k, Mode::Addressed, kCustom,
                 lri2k([](auto& t) { return t.kill(kKillCode); }),
                 cat({{0xB1, 0x02, 0xA6, 0x01}, kLri2kUid, kKillCode})},
                {"writeKill", Chip::Lris2k, Mode::NonAddressed, kCustom,
                 lris2k([](auto& t) { return t.writeKill(kKillCode); }),
                 cat({{0xB1, 0x02, 0xB1, 0x00, 0x00}, kKillCode})},
                {"writePassword 0 as writeKill", Chip::Stm, Mode::NonAddressed, kCustom,
                 stm([](auto& t) { return t.writePassword(ThIso15693_STM::PasswordKill, kKillCode); }),
                 cat({{0xB1, 0x02, 0xB1, 0x00, 0x00}, kKillCode})},
                {"writePassword 8 bytes selected", Chip::M24, Mode::Selected, kCustom,
                 m24([](auto& t) { return t.writePassword(ThIso15693_STM::Password2, kPassword8); }),
                 cat({{0xB1, 0x02, 0xB1, 0x02, 0x02}, kPassword8})},
                {"presentPassword LRIS2K addressed", Chip::Lris2k, Mode::Addressed, kCustom,
                 lris2k([](auto& t) { return t.presentPassword(ThIso15693_STM::Password1, kPassword4); }),
                 cat({{0xB1, 0x02, 0xB3, 0x01}, kLris2kUid, {0x01}, kPassword4})},
                // Locks: the selector, the number, the status.
                {"lockKill: 7 bytes, status 0",
                 Chip::Lri2k,
                 Mode::NonAddressed,
                 kCustom,
                 lri2k([](auto& t) { return t.lockKill(); }),
                 {0xB1, 0x02, 0xB2, 0x00, 0x80, 0x00, 0x00}},
                {"lockKill status unchanged",
                 Chip::Lris2k,
                 Mode::Selected,
                 kCustom,
                 lris2k([](auto& t) { return t.lockKill(0xFF); }),
                 {0xB1, 0x02, 0xB2, 0x02, 0x80, 0x00, 0xFF}},
                {"lockMemoryArea(63, 15)",
                 Chip::Lris2k,
                 Mode::NonAddressed,
                 kCustom,
                 lris2k([](auto& t) { return t.lockMemoryArea(63, 15); }),
                 {0xB1, 0x02, 0xB2, 0x00, 0x01, 0x3F, 0x0F}},
                {"lockPassword any number", Chip::Lris2k, Mode::Addressed, kCustom,
                 lris2k([](auto& t) { return t.lockPassword(static_cast<Pn>(0x40), 15); }),
                 cat({{0xB1, 0x02, 0xB2, 0x01}, kLris2kUid, {0x81, 0x40, 0x0F}})},
                {"lockSectorPassword non-addressed",
                 Chip::M24,
                 Mode::NonAddressed,
                 kCustom,
                 m24([](auto& t) { return t.lockSectorPassword(63, 15); }),
                 {0xB1, 0x02, 0xB2, 0x00, 0x02, 0x3F, 0x0F}},
                // Password 3 in bits 4-3, the lock bit set.
                {"lockSectorPassword under password 3", Chip::M24, Mode::NonAddressed, kCustom,
                 m24([](auto& t) { return t.lockSectorPassword(5, 0x19); }),
                 {0xB1, 0x02, 0xB2, 0x00, 0x02, 0x05, 0x19}},
                {"lockSectorPassword status 0x1F", Chip::M24, Mode::NonAddressed, kCustom,
                 m24([](auto& t) { return t.lockSectorPassword(63, 0x1F); }),
                 {0xB1, 0x02, 0xB2, 0x00, 0x02, 0x3F, 0x1F}},
                {"lockSectorPassword addressed (LRIS64K)", Chip::Lris64k, Mode::Addressed, kCustom,
                 m24([](auto& t) { return t.lockSectorPassword(0, 3); }),
                 cat({{0xB1, 0x02, 0xB2, 0x01}, kLris64kUid, {0x02, 0x00, 0x03}})},
                {"lockSectorPassword selected (M24LRxxE-R)",
                 Chip::Er,
                 Mode::Selected,
                 kCustom,
                 m24([](auto& t) { return t.lockSectorPassword(7, 0); }),
                 {0xB1, 0x02, 0xB2, 0x02, 0x02, 0x07, 0x00}},
                {"presentSectorPassword", Chip::Lris64k, Mode::NonAddressed, kCustom,
                 m24([](auto& t) { return t.presentSectorPassword(ThIso15693_STM::Password3, kPassword4); }),
                 cat({{0xB1, 0x02, 0xB3, 0x00, 0x03}, kPassword4})},
                {"writeSectorPassword", Chip::M24, Mode::Selected, kCustom,
                 m24([](auto& t) { return t.writeSectorPassword(ThIso15693_STM::Password1, kPassword4); }),
                 cat({{0xB1, 0x02, 0xB1, 0x02, 0x01}, kPassword4})},
                // Energy harvesting.
                {"readCfg non-addressed",
                 Chip::Er,
                 Mode::NonAddressed,
                 kCustom,
                 er([&](auto& t) { return t.readCfg(value); }),
                 {0xB1, 0x02, 0xA0, 0x00}},
                {"writeEHCfg(7) addressed", Chip::Er, Mode::Addressed, kCustom,
                 er([](auto& t) { return t.writeEHCfg(7); }), cat({{0xB1, 0x02, 0xA1, 0x01}, kErUid, {0x07}})},
                {"setRstEHEn(true)",
                 Chip::Er,
                 Mode::Selected,
                 kCustom,
                 er([](auto& t) { return t.setRstEHEn(true); }),
                 {0xB1, 0x02, 0xA2, 0x02, 0x01}},
                {"setRstEHEn(false)",
                 Chip::Er,
                 Mode::Selected,
                 kCustom,
                 er([](auto& t) { return t.setRstEHEn(false); }),
                 {0xB1, 0x02, 0xA2, 0x02, 0x00}},
                {"checkEHEn",
                 Chip::Er,
                 Mode::Selected,
                 kCustom,
                 er([&](auto& t) { return t.checkEHEn(value); }),
                 {0xB1, 0x02, 0xA3, 0x02}},
                {"writeDOCfg(true)",
                 Chip::Er,
                 Mode::NonAddressed,
                 kCustom,
                 er([](auto& t) { return t.writeDOCfg(true); }),
                 {0xB1, 0x02, 0xA4, 0x00, 0x08}},
                {"writeDOCfg(false)",
                 Chip::Er,
                 Mode::NonAddressed,
                 kCustom,
                 er([](auto& t) { return t.writeDOCfg(false); }),
                 {0xB1, 0x02, 0xA4, 0x00, 0x00}},
                // ST25DV registers: the UID in IDD order behind the mode byte, or
                // reversed behind the maker code of a raw frame.
                {"readCfg(5) custom addressed", Chip::Dv, Mode::Addressed, kCustom,
                 dv([&](auto& t) { return t.readCfg(static_cast<Dv::Pointer>(5), value); }),
                 cat({{0xB1, 0x02, 0xA0, 0x01}, uidDv, {0x05}})},
                {"readCfg(5) raw addressed", Chip::Dv, Mode::Addressed, kRaw,
                 dv([&](auto& t) { return t.readCfg(static_cast<Dv::Pointer>(5), value); }),
                 cat({{0xBF, 0x01, 0x00, 0x20, 0x00, 0x00, 0x22, 0xA0, 0x02}, rev, {0x05}})},
                {"readCfg(15) raw selected",
                 Chip::Dv,
                 Mode::Selected,
                 kRaw,
                 dv([&](auto& t) { return t.readCfg(Dv::PointerLockCfg, value); }),
                 {0xBF, 0x01, 0x00, 0x20, 0x00, 0x00, 0x12, 0xA0, 0x02, 0x0F}},
                {"writeCfg delay 300",
                 Chip::Dv,
                 Mode::Selected,
                 kRaw,
                 dv(
                     [](auto& t) {
                         t.setCommandResponseDelay(300);
                         const int r = t.writeCfg(Dv::PointerMbMode, 0x7A);
                         t.setCommandResponseDelay(0);
                         return r;
                     }),
                 {0xBF, 0x02, 0x00, 0x18, 0x01, 0x2C, 0x12, 0xA1, 0x02, 0x0D, 0x7A}},
                {"writeCfg custom, delay not sent",
                 Chip::Dv,
                 Mode::Selected,
                 kCustom,
                 dv(
                     [](auto& t) {
                         t.setCommandResponseDelay(70000);
                         const int r = t.writeCfg(Dv::PointerMbMode, 0x7A);
                         t.setCommandResponseDelay(0);
                         return r;
                     }),
                 {0xB1, 0x02, 0xA1, 0x02, 0x0D, 0x7A}},
                {"manageGpo custom",
                 Chip::Dv,
                 Mode::NonAddressed,
                 kCustom,
                 dv([](auto& t) { return t.manageGpo(0xFF); }),
                 {0xB1, 0x02, 0xA9, 0x00, 0xFF}},
                {"manageGpo raw",
                 Chip::Dv,
                 Mode::NonAddressed,
                 60,
                 dv([](auto& t) { return t.manageGpo(0xFF); }),
                 {0xBF, 0x02, 0x00, 0x18, 0x00, 0x00, 0x02, 0xA9, 0x02, 0xFF}},
                {"readDynCfg raw address 0",
                 Chip::Dv,
                 Mode::NonAddressed,
                 kRaw,
                 dv([&](auto& t) { return t.readDynCfg(Dv::AddressGpoCtrl, value); }),
                 {0xBF, 0x01, 0x00, 0x20, 0x00, 0x00, 0x02, 0xAD, 0x02, 0x00}},
                {"writeDynCfg custom 13", Chip::Dv, Mode::Addressed, kCustom,
                 dv([](auto& t) { return t.writeDynCfg(Dv::AddressMbCtrl, 0x01); }),
                 cat({{0xB1, 0x02, 0xAE, 0x01}, uidDv, {0x0D, 0x01}})},
                {"writeDynCfg raw 3",
                 Chip::Dv,
                 Mode::NonAddressed,
                 86,
                 dv([](auto& t) { return t.writeDynCfg(Dv::AddressRfMngt, 0x02); }),
                 {0xBF, 0x02, 0x00, 0x18, 0x00, 0x00, 0x02, 0xAE, 0x02, 0x03, 0x02}},
                // Mailbox: the counts less one, the expected bits 8 n + 24.
                {"writeMBMsg 1 byte custom",
                 Chip::Dv,
                 Mode::NonAddressed,
                 kCustom,
                 dv([](auto& t) { return t.writeMBMsg({0x42}); }),
                 {0xB1, 0x02, 0xAA, 0x00, 0x00, 0x42}},
                {"writeMBMsg 256 bytes raw addressed", Chip::Dv, Mode::Addressed, kRaw,
                 dv([](auto& t) { return t.writeMBMsg(pattern(256)); }),
                 cat({{0xBF, 0x02, 0x00, 0x18, 0x00, 0x00, 0x22, 0xAA, 0x02}, rev, {0xFF}, pattern(256)})},
                {"readMBMsgLength custom",
                 Chip::Dv,
                 Mode::Selected,
                 kCustom,
                 dv([&](auto& t) { return t.readMBMsgLength(length); }),
                 {0xB1, 0x02, 0xAB, 0x02}},
                {"readMBMsgLength raw",
                 Chip::Dv,
                 Mode::NonAddressed,
                 kRaw,
                 dv([&](auto& t) { return t.readMBMsgLength(length); }),
                 {0xBF, 0x02, 0x00, 0x20, 0x00, 0x00, 0x02, 0xAB, 0x02}},
                {"readMBMsg 256 custom",
                 Chip::Dv,
                 Mode::NonAddressed,
                 kCustom,
                 dv([&](auto& t) { return t.readMBMsg(0, 256, data); }),
                 {0xB1, 0x02, 0xAC, 0x00, 0x00, 0xFF}},
                {"readMBMsg 256 raw: 2072 bits",
                 Chip::Dv,
                 Mode::NonAddressed,
                 kRaw,
                 dv([&](auto& t) { return t.readMBMsg(0, 256, data); }),
                 {0xBF, 0x01, 0x08, 0x18, 0x00, 0x00, 0x02, 0xAC, 0x02, 0x00, 0xFF}},
                {"readMBMsg 1 raw: 32 bits",
                 Chip::Dv,
                 Mode::Selected,
                 kRaw,
                 dv([&](auto& t) { return t.readMBMsg(7, 1, data); }),
                 {0xBF, 0x01, 0x00, 0x20, 0x00, 0x00, 0x12, 0xAC, 0x02, 0x07, 0x00}},
                // Passwords: in vector order, or last byte first in a raw frame.
                {"presentPassword custom addressed", Chip::Dv, Mode::Addressed, kCustom,
                 dv([](auto& t) { return t.presentPassword(ThIso15693_STM::Password0, kPassword8); }),
                 cat({{0xB1, 0x02, 0xB3, 0x01}, uidDv, {0x00}, kPassword8})},
                {"presentPassword raw addressed", Chip::Dv, Mode::Addressed, 63,
                 dv([](auto& t) { return t.presentPassword(ThIso15693_STM::Password2, kPassword8); }),
                 cat({{0xBF, 0x01, 0x00, 0x18, 0x00, 0x00, 0x22, 0xB3, 0x02}, rev, {0x02}, kPassword8Reversed})},
                {"writePassword raw number 0", Chip::Dv, Mode::Selected, kRaw,
                 dv([](auto& t) { return t.writePassword(ThIso15693_STM::Password0, kPassword8); }),
                 cat({{0xBF, 0x02, 0x00, 0x18, 0x00, 0x00, 0x12, 0xB1, 0x02, 0x00}, kPassword8Reversed})},
                {"writePassword custom", Chip::Dv, Mode::NonAddressed, kCustom,
                 dv([](auto& t) { return t.writePassword(ThIso15693_STM::Password3, kPassword8); }),
                 cat({{0xB1, 0x02, 0xB1, 0x00, 0x03}, kPassword8})},
            };
    for (const RequestCase& c : cases) {
        SCOPED_TRACE(c.name);
        useReaderType(c.readerType);
        expectOneRequest(make(idOf(c.chip), c.mode, uidOf(c.chip)), c.op, c.request);
    }
}

// ---------------------------------------------------------------- refusals and dispatch

struct RefusalCase {
    const char* name;
    Chip chip;
    Mode mode;
    uint32_t readerType;
    Op op;
    int result;
};

TEST_F(Stm, RefusalsSendNothing) {
    start();
    uint8_t value = 0;
    Bytes data;
    const Bytes three{1, 2, 3}, five{1, 2, 3, 4, 5}, seven(7, 0x11), nine(9, 0x11), twelve(12, 0x11);
    const RefusalCase cases[] = {
        {"kill 3 bytes", Chip::Lri2k, Mode::Addressed, kCustom, lri2k([&](auto& t) { return t.kill(three); }),
         kParameterError},
        {"kill 5 bytes non-addressed: size first", Chip::Lri2k, Mode::NonAddressed, kCustom,
         lri2k([&](auto& t) { return t.kill(five); }), kParameterError},
        {"kill non-addressed", Chip::Lri2k, Mode::NonAddressed, kCustom,
         lri2k([](auto& t) { return t.kill(kKillCode); }), kAddressModeError},
        {"kill selected", Chip::Stm, Mode::Selected, kCustom, stm([](auto& t) { return t.kill(kKillCode); }),
         kAddressModeError},
        {"writeKill 8 bytes", Chip::Lris2k, Mode::Addressed, kCustom,
         lris2k([](auto& t) { return t.writeKill(kPassword8); }), kParameterError},
        {"writePassword empty", Chip::Stm, Mode::Addressed, kCustom,
         stm([](auto& t) { return t.writePassword(ThIso15693_STM::Password1, {}); }), kParameterError},
        {"presentPassword 5 bytes", Chip::Stm, Mode::Addressed, kCustom,
         stm([&](auto& t) { return t.presentPassword(ThIso15693_STM::Password1, five); }), kParameterError},
        {"presentPassword 12 bytes", Chip::Stm, Mode::Addressed, kCustom,
         stm([&](auto& t) { return t.presentPassword(ThIso15693_STM::Password1, twelve); }), kParameterError},
        {"LRIS2K writePassword 8 bytes", Chip::Lris2k, Mode::Addressed, kCustom,
         lris2k([](auto& t) { return t.writePassword(ThIso15693_STM::Password1, kPassword8); }), kParameterError},
        {"LRIS2K presentPassword 8 bytes", Chip::Lris2k, Mode::Addressed, kCustom,
         lris2k([](auto& t) { return t.presentPassword(ThIso15693_STM::Password1, kPassword8); }), kParameterError},
        {"lockMemoryArea(64, 0)", Chip::Lris2k, Mode::Addressed, kCustom,
         lris2k([](auto& t) { return t.lockMemoryArea(64, 0); }), kParameterError},
        {"lockMemoryArea(256, 0) not cut to its low byte", Chip::Lris2k, Mode::Addressed, kCustom,
         lris2k([](auto& t) { return t.lockMemoryArea(256, 0); }), kParameterError},
        {"lockMemoryArea(0, 16)", Chip::Lris2k, Mode::Addressed, kCustom,
         lris2k([](auto& t) { return t.lockMemoryArea(0, 16); }), kParameterError},
        {"lockPassword status 16", Chip::Lris2k, Mode::Addressed, kCustom,
         lris2k([](auto& t) { return t.lockPassword(ThIso15693_STM::Password1, 16); }), kParameterError},
        {"presentSectorPassword 8 bytes", Chip::M24, Mode::Addressed, kCustom,
         m24([](auto& t) { return t.presentSectorPassword(ThIso15693_STM::Password1, kPassword8); }), kParameterError},
        {"writeSectorPassword 3 bytes", Chip::Lris64k, Mode::Addressed, kCustom,
         m24([&](auto& t) { return t.writeSectorPassword(ThIso15693_STM::Password1, three); }), kParameterError},
        {"lockSectorPassword sector 64", Chip::M24, Mode::Addressed, kCustom,
         m24([](auto& t) { return t.lockSectorPassword(64, 0); }), kParameterError},
        // Bits 7-5 of the sector security status are reserved.
        {"lockSectorPassword status 32", Chip::Er, Mode::Addressed, kCustom,
         m24([](auto& t) { return t.lockSectorPassword(0, 32); }), kParameterError},
        {"writeEHCfg(8)", Chip::Er, Mode::Addressed, kCustom, er([](auto& t) { return t.writeEHCfg(8); }),
         kParameterError},
        {"writeEHCfg(255)", Chip::Er, Mode::NonAddressed, kCustom, er([](auto& t) { return t.writeEHCfg(255); }),
         kParameterError},
        // ST25DV: the register, number and length rules of each route.
        {"readCfg(16) custom", Chip::Dv, Mode::Addressed, kCustom,
         dv([&](auto& t) { return t.readCfg(static_cast<Dv::Pointer>(16), value); }), kParameterError},
        {"readCfg(16) raw", Chip::Dv, Mode::Addressed, kRaw,
         dv([&](auto& t) { return t.readCfg(static_cast<Dv::Pointer>(16), value); }), kParameterError},
        {"readDynCfg(0) custom", Chip::Dv, Mode::Addressed, kCustom,
         dv([&](auto& t) { return t.readDynCfg(Dv::AddressGpoCtrl, value); }), kParameterError},
        {"writeDynCfg(3) custom", Chip::Dv, Mode::Addressed, kCustom,
         dv([](auto& t) { return t.writeDynCfg(Dv::AddressRfMngt, 0); }), kParameterError},
        {"writeDynCfg(16) raw", Chip::Dv, Mode::Addressed, kRaw,
         dv([](auto& t) { return t.writeDynCfg(static_cast<Dv::PointerAddress>(16), 0); }), kParameterError},
        {"writeMBMsg empty", Chip::Dv, Mode::Addressed, kRaw, dv([](auto& t) { return t.writeMBMsg({}); }),
         kParameterError},
        {"writeMBMsg 257 bytes", Chip::Dv, Mode::Addressed, kCustom,
         dv([](auto& t) { return t.writeMBMsg(pattern(257)); }), kParameterError},
        {"readMBMsg count 257", Chip::Dv, Mode::Addressed, kRaw, dv([&](auto& t) { return t.readMBMsg(0, 257, data); }),
         kParameterError},
        {"presentPassword number 4 custom", Chip::Dv, Mode::Addressed, kCustom,
         dv([](auto& t) { return t.presentPassword(static_cast<Pn>(4), kPassword8); }), kParameterError},
        {"writePassword number 4 raw", Chip::Dv, Mode::Addressed, kRaw,
         dv([](auto& t) { return t.writePassword(static_cast<Pn>(4), kPassword8); }), kParameterError},
        {"writePassword number 0 custom", Chip::Dv, Mode::Addressed, kCustom,
         dv([](auto& t) { return t.writePassword(ThIso15693_STM::Password0, kPassword8); }), kParameterError},
        {"presentPassword 4 bytes custom", Chip::Dv, Mode::Addressed, kCustom,
         dv([](auto& t) { return t.presentPassword(ThIso15693_STM::Password1, kPassword4); }), kParameterError},
        {"writePassword 7 bytes raw", Chip::Dv, Mode::Addressed, kRaw,
         dv([&](auto& t) { return t.writePassword(ThIso15693_STM::Password1, seven); }), kParameterError},
        {"presentPassword 9 bytes raw", Chip::Dv, Mode::Addressed, 60,
         dv([&](auto& t) { return t.presentPassword(ThIso15693_STM::Password1, nine); }), kParameterError},
        // A delay beyond the raw header's 16 bits fails every raw operation.
        {"delay 65536: readCfg", Chip::Dv, Mode::Addressed, kRaw, dv([&](auto& t) {
             t.setCommandResponseDelay(65536);
             return t.readCfg(Dv::PointerGpo, value);
         }),
         kParameterError},
        {"delay 65536: presentPassword", Chip::Dv, Mode::Addressed, 63, dv([](auto& t) {
             t.setCommandResponseDelay(65536);
             return t.presentPassword(ThIso15693_STM::Password1, kPassword8);
         }),
         kParameterError},
        {"delay 65536: readMBMsg", Chip::Dv, Mode::Addressed, kRaw, dv([&](auto& t) {
             t.setCommandResponseDelay(65536);
             return t.readMBMsg(0, 4, data);
         }),
         kParameterError},
    };
    for (const RefusalCase& c : cases) {
        SCOPED_TRACE(c.name);
        useReaderType(c.readerType);
        expectRefused(make(idOf(c.chip), c.mode, uidOf(c.chip)), c.op, c.result);
    }
}

// The route by reader type and operation group: 'C' custom, 'T' raw, '-'
// refused with -122 before any parameter is looked at (register 16).
TEST_F(Stm, DispatchByReaderTypeAndGroup) {
    start();
    auto* t = handler<Dv>(Mode::Addressed, kDvUid);
    ASSERT_NE(nullptr, t);
    uint8_t value = 0;
    const std::function<int()> registers = [&] { return t->readCfg(static_cast<Dv::Pointer>(16), value); };
    const std::function<int()> passwords = [&] { return t->presentPassword(static_cast<Pn>(9), kPassword8); };
    const std::function<int()> mailbox = [&] { return t->writeMBMsg({}); };
    const std::function<int()> valid[] = {
        [&] { return t->readCfg(Dv::PointerGpo, value); },
        [&] { return t->presentPassword(ThIso15693_STM::Password1, kPassword8); },
        [&] { return t->writeMBMsg({0x01}); },
    };
    const std::function<int()> invalid[] = {registers, passwords, mailbox};
    struct Case {
        uint32_t type;
        const char* routes;  // registers, passwords, mailbox
    };
    const Case cases[] = {{0, "---"},  {43, "TTT"}, {44, "TTT"},  {45, "CCC"},  {60, "TT-"},
                          {61, "TT-"}, {63, "-T-"}, {64, "-T-"},  {76, "TT-"},  {77, "TT-"},
                          {78, "TT-"}, {86, "TT-"}, {114, "TT-"}, {100, "---"}, {62, "---"}};
    for (const Case& c : cases) {
        useReaderType(c.type);
        for (size_t g = 0; g < 3; ++g) {
            SCOPED_TRACE(std::to_string(c.type) + " group " + std::to_string(g));
            const char route = c.routes[g];
            size_t before = sentCount();
            stale();
            const int refused = invalid[g]();
            EXPECT_EQ(route == '-' ? kNotSupported : kParameterError, refused);
            EXPECT_EQ(refused, lastResult());
            EXPECT_EQ(0, lastIsoError()) << "a refusal leaves no earlier ISO error";
            EXPECT_EQ(before, sentCount());
            stale();
            const int r = valid[g]();
            EXPECT_EQ(r, lastResult());
            if (route == '-') {
                EXPECT_EQ(kNotSupported, r);
                EXPECT_EQ(0, lastIsoError());
                EXPECT_EQ(before, sentCount());
            } else {
                ASSERT_EQ(before + 1, sentCount());
                EXPECT_EQ(route == 'C' ? 0xB1 : 0xBF, lastSent().at(0));
            }
        }
    }
}

// ---------------------------------------------------------------- the chips' state

TEST_F(Stm, KillCodesPasswordsAndLocksOnTheChip) {
    start();
    auto* lri = handler<ThIso15693_STM_LRI2K>(Mode::Addressed, kLri2kUid);
    auto* lris = handler<ThIso15693_STM_LRIS2K>(Mode::Selected, kLris2kUid);
    auto* sector = handler<ThIso15693_STM_LRIS64K>(Mode::Addressed, kLris64kUid);
    ASSERT_NE(nullptr, lri);
    ASSERT_NE(nullptr, lris);
    ASSERT_NE(nullptr, sector);

    EXPECT_EQ(0, lris->writePassword(ThIso15693_STM::Password1, kPassword4));
    EXPECT_EQ(kPassword4, chip(kLris2kUid).passwords.at(1));
    EXPECT_EQ(kIsoError, lris->presentPassword(ThIso15693_STM::Password1, {1, 2, 3, 4}));
    EXPECT_EQ(0x0F, lastIsoError());
    EXPECT_EQ(0, lris->presentPassword(ThIso15693_STM::Password1, kPassword4));
    EXPECT_EQ(0, lastIsoError());
    EXPECT_EQ(1u, chip(kLris2kUid).presented.count(1));
    EXPECT_EQ(0, lris->lockMemoryArea(12, 5));
    EXPECT_EQ(0, lris->lockPassword(ThIso15693_STM::Password1, 3));
    EXPECT_EQ(kIsoError, lris->writePassword(ThIso15693_STM::Password1, {1, 2, 3, 4}));
    EXPECT_EQ(0x12, lastIsoError());
    EXPECT_EQ(0, lris->lockKill(9));
    const auto locks = chip(kLris2kUid).locks;
    EXPECT_EQ(5, locks.at({0x01, 12}));
    EXPECT_EQ(3, locks.at({0x81, 1}));
    EXPECT_EQ(9, locks.at({0x80, 0}));
    EXPECT_EQ(kIsoError, lris->writeKill(kKillCode));

    EXPECT_EQ(0, sector->writeSectorPassword(ThIso15693_STM::Password2, kPassword4));
    EXPECT_EQ(0, sector->presentSectorPassword(ThIso15693_STM::Password2, kPassword4));
    EXPECT_EQ(0, sector->lockSectorPassword(40, 0x0A));
    EXPECT_EQ(0x0A, chip(kLris64kUid).locks.at({0x02, 40}));

    // A kill silences the chip: no answer, no inventory.
    EXPECT_EQ(0, lri->writeKill(kKillCode));
    EXPECT_EQ(kKillCode, chip(kLri2kUid).killCode);
    EXPECT_EQ(kIsoError, lri->kill({1, 2, 3, 4}));
    EXPECT_FALSE(killed(kLri2kUid));
    EXPECT_EQ(0, lri->lockKill());
    EXPECT_EQ(0, lri->kill(kKillCode));
    EXPECT_TRUE(killed(kLri2kUid));
    EXPECT_EQ(kNoTransponder, lri->writeKill(kKillCode));
    EXPECT_EQ(kNoTransponder, lastResult());
    EXPECT_EQ(nullptr, item(kLri2kUid));
}

TEST_F(Stm, EnergyHarvestingOnTheChip) {
    start();
    auto* t = handler<ThIso15693_STM_M24LRxxER>(Mode::Addressed, kErUid);
    ASSERT_NE(nullptr, t);
    updateChip(kErUid, [](sim::StmChip& c) { c.cfg = 0x5A; });
    uint8_t value = 0;
    EXPECT_EQ(0, t->readCfg(value));
    EXPECT_EQ(0x5A, value);
    EXPECT_EQ(0, t->writeEHCfg(6));
    EXPECT_EQ(6, chip(kErUid).ehCfg);
    EXPECT_EQ(0, t->setRstEHEn(true));
    EXPECT_EQ(0, t->checkEHEn(value));
    EXPECT_EQ(1, value);
    EXPECT_EQ(0, t->setRstEHEn(false));
    EXPECT_EQ(0, t->checkEHEn(value));
    EXPECT_EQ(0, value);
    EXPECT_EQ(0, t->writeDOCfg(true));
    EXPECT_EQ(0x08, chip(kErUid).doCfg);
    // The inherited sector operations reach the chip as well.
    EXPECT_EQ(0, t->lockSectorPassword(1, 1));
    EXPECT_EQ(1, chip(kErUid).locks.at({0x02, 1}));
}

// The ST25DV registers, GPO and passwords on both routes.
TEST_F(Stm, St25dvRegistersAndPasswordsOnBothRoutes) {
    start();
    for (const uint32_t type : {kCustom, kRaw}) {
        SCOPED_TRACE(type);
        useReaderType(type);
        auto* t = handler<Dv>(Mode::Addressed, kDvUid);
        ASSERT_NE(nullptr, t);
        const uint8_t mark = static_cast<uint8_t>(type);
        uint8_t value = 0;
        EXPECT_EQ(0, t->writeCfg(Dv::PointerEhMode, mark));
        EXPECT_EQ(mark, chip(kDvUid).registers[2]);
        EXPECT_EQ(0, t->readCfg(Dv::PointerEhMode, value));
        EXPECT_EQ(mark, value);
        EXPECT_EQ(0, t->writeDynCfg(Dv::AddressMbCtrl, mark ^ 0xFF));
        EXPECT_EQ(0, t->readDynCfg(Dv::AddressMbCtrl, value));
        EXPECT_EQ(mark ^ 0xFF, value);
        EXPECT_EQ(0, t->manageGpo(mark));
        EXPECT_EQ(mark, chip(kDvUid).gpo);
        // The chip keeps the password in the caller's order on both routes.
        EXPECT_EQ(0, t->writePassword(ThIso15693_STM::Password1, kPassword8));
        EXPECT_EQ(kPassword8, chip(kDvUid).passwords.at(1));
        EXPECT_EQ(0, t->presentPassword(ThIso15693_STM::Password1, kPassword8));
        EXPECT_EQ(kIsoError, t->presentPassword(ThIso15693_STM::Password1, kPassword8Reversed));
        EXPECT_EQ(0x0F, lastIsoError());
        updateChip(kDvUid, [](sim::StmChip& c) { c.passwords.clear(); });
    }
}

// ---------------------------------------------------------------- answers

struct AnswerCase {
    const char* name;
    uint32_t readerType;
    uint8_t code;
    Bytes data;  // what the chip sends behind the status or the raw flags, one byte short
    std::function<int(Dv&, ThIso15693_STM_M24LRxxER&)> op;
};

// Reads one byte short, 0x95 with and without its byte, and raw answers
// with the error flag: each result is the reader's last result, and the
// output keeps what it held.
TEST_F(Stm, ShortAndRefusedAnswers) {
    start();
    auto* er = handler<ThIso15693_STM_M24LRxxER>(Mode::Addressed, kErUid);
    auto* d = handler<Dv>(Mode::Addressed, kDvUid);
    ASSERT_NE(nullptr, er);
    ASSERT_NE(nullptr, d);
    uint8_t value = 0xEE;
    size_t length = 999;
    const Bytes kept{0xAA};
    Bytes data = kept;
    auto outputsKept = [&] { return value == 0xEE && length == 999 && data == kept; };
    const AnswerCase cases[] = {
        {"M24LRxxE-R readCfg", kCustom, 0xA0, {}, [&](Dv&, auto& t) { return t.readCfg(value); }},
        {"M24LRxxE-R checkEHEn", kCustom, 0xA3, {}, [&](Dv&, auto& t) { return t.checkEHEn(value); }},
        {"readCfg custom", kCustom, 0xA0, {}, [&](Dv& t, auto&) { return t.readCfg(Dv::PointerGpo, value); }},
        {"readDynCfg custom", kCustom, 0xAD, {}, [&](Dv& t, auto&) { return t.readDynCfg(Dv::AddressEhCtrl, value); }},
        {"readMBMsgLength custom", kCustom, 0xAB, {}, [&](Dv& t, auto&) { return t.readMBMsgLength(length); }},
        {"readMBMsg custom: count byte alone",
         kCustom,
         0xAC,
         {0x03},
         [&](Dv& t, auto&) { return t.readMBMsg(0, 4, data); }},
        {"readMBMsg custom: 2 of 4 announced",
         kCustom,
         0xAC,
         {0x03, 0x01, 0x02},
         [&](Dv& t, auto&) { return t.readMBMsg(0, 4, data); }},
        {"readMBMsg custom: 3 of 4 announced",
         kCustom,
         0xAC,
         {0x03, 0x01, 0x02, 0x03},
         [&](Dv& t, auto&) { return t.readMBMsg(0, 4, data); }},
        {"readCfg raw", kRaw, 0xA0, {0x7E, 0x12}, [&](Dv& t, auto&) { return t.readCfg(Dv::PointerGpo, value); }},
        {"readDynCfg raw",
         kRaw,
         0xAD,
         {0x7E, 0x12},
         [&](Dv& t, auto&) { return t.readDynCfg(Dv::AddressGpoCtrl, value); }},
        {"readMBMsgLength raw", kRaw, 0xAB, {0x07, 0x12}, [&](Dv& t, auto&) { return t.readMBMsgLength(length); }},
        {"readMBMsg raw", kRaw, 0xAC, {0x01, 0x02, 0x03}, [&](Dv& t, auto&) { return t.readMBMsg(0, 4, data); }},
    };
    for (const AnswerCase& c : cases) {
        SCOPED_TRACE(c.name);
        useReaderType(c.readerType);
        const bool raw = c.readerType == kRaw;
        const Bytes& uid = c.name[0] == 'M' ? kErUid : kDvUid;
        auto run = [&](const Bytes& answer) {
            if (raw)
                rawAnswer(answer);
            else
                updateChip(uid, [&](sim::StmChip& chip) { chip.scripted[c.code] = answer; });
            stale();
            const int r = c.op(*d, *er);
            EXPECT_EQ(r, lastResult());
            EXPECT_TRUE(outputsKept());
            return r;
        };
        // Custom: [status][data]; raw: [status][flags][data].
        EXPECT_EQ(raw ? kLengthError : kParserError, run(raw ? cat({{0x00, 0x00}, c.data}) : cat({{0x00}, c.data})));
        EXPECT_EQ(0, lastIsoError());
        EXPECT_EQ(kIsoError, run({0x95, 0x0F}));
        EXPECT_EQ(0x0F, lastIsoError());
        EXPECT_EQ(kParserError, run({0x95}));
        EXPECT_EQ(kNoTransponder, run({0x01}));
        if (raw) {
            EXPECT_EQ(kIsoError, run({0x00, 0x01, 0x10, 0x12, 0x34}));
            EXPECT_EQ(0x10, lastIsoError());
            EXPECT_EQ(kParserError, run({0x00, 0x01}));
        }
        updateChip(uid, [&](sim::StmChip& chip) { chip.scripted.clear(); });
        rawAnswer(std::nullopt);
    }
    // Complete answers: the value behind the status or the raw flags.
    useReaderType(kCustom);
    updateChip(kErUid, [](sim::StmChip& c) { c.scripted[0xA3] = {0x00, 0x2A, 0x17}; });
    EXPECT_EQ(0, er->checkEHEn(value));
    EXPECT_EQ(0x2A, value);
    updateChip(kDvUid, [](sim::StmChip& c) { c.scripted[0xAC] = {0x00, 0x03, 1, 2, 3, 4}; });
    EXPECT_EQ(0, d->readMBMsg(0, 4, data));
    EXPECT_EQ(Bytes({1, 2, 3, 4}), data);
    // A byte behind the bytes asked is another amount: data kept.
    updateChip(kDvUid, [](sim::StmChip& c) { c.scripted[0xAC] = {0x00, 0x03, 5, 6, 7, 8, 9}; });
    EXPECT_EQ(kParserError, d->readMBMsg(0, 4, data));
    EXPECT_EQ(Bytes({1, 2, 3, 4}), data);
    // Another amount than asked, announced and carried whole: data kept.
    for (size_t asked : {1, 5}) {
        SCOPED_TRACE(asked);
        data = kept;
        EXPECT_EQ(kParserError, d->readMBMsg(0, asked, data));
        EXPECT_EQ(kept, data);
    }
    useReaderType(kRaw);
    rawAnswer(Bytes{0x00, 0x00, 0x7E, 0x12, 0x34});
    EXPECT_EQ(0, d->readCfg(Dv::PointerGpo, value));
    EXPECT_EQ(0x7E, value);
    // A refused raw write is the chip's ISO error, no longer a success.
    rawAnswer(Bytes{0x00, 0x01, 0x12, 0x12, 0x34});
    for (const std::function<int()>& write : std::vector<std::function<int()>>{
             [&] { return d->writeCfg(Dv::PointerGpo, 1); },
             [&] { return d->writeDynCfg(Dv::AddressGpoCtrl, 1); },
             [&] { return d->manageGpo(1); },
             [&] { return d->writeMBMsg({1}); },
             [&] { return d->writePassword(ThIso15693_STM::Password1, kPassword8); },
             [&] { return d->presentPassword(ThIso15693_STM::Password1, kPassword8); },
         }) {
        stale();
        EXPECT_EQ(kIsoError, write());
        EXPECT_EQ(kIsoError, lastResult());
        EXPECT_EQ(0x12, lastIsoError());
    }
}

// ---------------------------------------------------------------- mailbox

TEST_F(Stm, MailboxWrittenAndReadBackOnBothRoutes) {
    start();
    for (const uint32_t type : {kCustom, kRaw}) {
        SCOPED_TRACE(type);
        useReaderType(type);
        auto* t = handler<Dv>(Mode::Selected, kDvUid);
        ASSERT_NE(nullptr, t);
        const Bytes message = pattern(256);
        ASSERT_EQ(0, t->writeMBMsg(message));
        EXPECT_EQ(message, chip(kDvUid).mailbox);
        size_t length = 0;
        EXPECT_EQ(0, t->readMBMsgLength(length));
        EXPECT_EQ(256u, length);
        // In pieces.
        Bytes back, piece;
        for (size_t at = 0; at < 256; at += 100) {
            ASSERT_EQ(0, t->readMBMsg(static_cast<uint8_t>(at), std::min<size_t>(100, 256 - at), piece));
            back.insert(back.end(), piece.begin(), piece.end());
        }
        EXPECT_EQ(message, back);
        // Count 0: the length read, then the rest from the pointer.
        size_t before = sentCount();
        ASSERT_EQ(0, t->readMBMsg(0, 0, piece));
        EXPECT_EQ(message, piece);
        EXPECT_EQ(before + 2, sentCount());
        EXPECT_EQ(0xFF, lastSent().back());
        before = sentCount();
        ASSERT_EQ(0, t->readMBMsg(250, 0, piece));
        EXPECT_EQ(Bytes(message.end() - 6, message.end()), piece);
        EXPECT_EQ(0x05, lastSent().back());
        // A short message: a pointer at or beyond its end sends no read.
        const Bytes shorter = pattern(10);
        ASSERT_EQ(0, t->writeMBMsg(shorter));
        before = sentCount();
        piece = {0xAA};
        EXPECT_EQ(kParameterError, t->readMBMsg(10, 0, piece));
        EXPECT_EQ(kParameterError, lastResult());
        EXPECT_EQ(before + 1, sentCount());
        EXPECT_EQ(Bytes{0xAA}, piece);
        ASSERT_EQ(0, t->readMBMsg(4, 0, piece));
        EXPECT_EQ(Bytes(shorter.begin() + 4, shorter.end()), piece);
        // A length read that fails ends the read with its result.
        updateChip(kDvUid, [](sim::StmChip& c) { c.mailbox.clear(); });
        before = sentCount();
        piece = {0xAA};
        EXPECT_EQ(kIsoError, t->readMBMsg(0, 0, piece));
        EXPECT_EQ(0x10, lastIsoError());
        EXPECT_EQ(before + 1, sentCount());
        EXPECT_EQ(Bytes{0xAA}, piece);
    }
}

// ---------------------------------------------------------------- log lines

// Entry lines with their parameters, passwords masked; the wrappers' own
// entry line before the base operation's.
TEST_F(Stm, EntryLines) {
    start("logapi=on");
    if (base_->getLogger()->logFlags() != 0x1u) GTEST_SKIP() << "the logger configuration was read before";
    auto* lris = handler<ThIso15693_STM_LRIS2K>(Mode::Selected, kLris2kUid);
    auto* m = handler<ThIso15693_STM_M24LRxxER>(Mode::NonAddressed, {});
    auto* d = handler<Dv>(Mode::Selected, kDvUid);
    ASSERT_NE(nullptr, lris);
    ASSERT_NE(nullptr, m);
    ASSERT_NE(nullptr, d);
    const size_t from = log_->lines().size();
    uint8_t value = 0;
    Bytes data;
    lris->writePassword(ThIso15693_STM::Password2, kPassword4);
    lris->lockMemoryArea(12, 10);
    lris->kill(kKillCode);
    m->lockSectorPassword(5, 11);
    m->writeEHCfg(7);
    m->setRstEHEn(true);
    useReaderType(kCustom);
    d->presentPassword(ThIso15693_STM::Password2, kPassword8);
    d->writeCfg(Dv::PointerMbMode, 200);
    d->readMBMsg(0x1F, 3, data);
    useReaderType(kRaw);
    d->writeDynCfg(Dv::AddressMbCtrl, 1);
    d->manageGpo(0xA5);
    d->readMBMsg(0x1F, 3, data);
    d->readDynCfg(Dv::AddressMbCtrl, value);
    const std::string ns = "KELM::TagHandler::";
    const std::string pw4 = " password=## ## ## ##";
    const std::string expected[] = {
        ns + "ThIso15693_STM_LRIS2K::writePassword:[0-9]+ ThAddr=sel :: passwordNumber=0x2" + pw4,
        ns + "ThIso15693_STM::writePassword:[0-9]+ ThAddr=sel :: passwordNumber=0x2" + pw4,
        ns + "ThIso15693_STM_LRIS2K::lockMemoryArea:[0-9]+ ThAddr=sel :: blockNumber=12 protectStatus=0xa",
        ns + "ThIso15693_STM::kill:[0-9]+ ThAddr=sel :: killCode=## ## ## ##",
        ns + "ThIso15693_STM_M24LR64R::lockSectorPassword:[0-9]+ ThAddr=non :: sectorNumber=5 "
             "sectorSecurityStatus=0xb",
        ns + "ThIso15693_STM_M24LRxxER::writeEHCfg:[0-9]+ ThAddr=non :: data=0x7",
        ns + "ThIso15693_STM_M24LRxxER::setRstEHEn:[0-9]+ ThAddr=non :: enabled=1",
        ns + "ThIso15693_STM_ST25DVxxK::presentPasswordCust:[0-9]+ ThAddr=sel :: passwordNumber=0x2 "
             "password=## ## ## ## ## ## ## ##",
        ns + "ThIso15693_STM::presentPassword:[0-9]+ ThAddr=sel :: passwordNumber=0x2 "
             "password=## ## ## ## ## ## ## ##",
        ns + "ThIso15693_STM_ST25DVxxK::writeCfgCust:[0-9]+ ThAddr=sel :: pointer=0xd regVal=200",
        ns + "ThIso15693_STM_ST25DVxxK::readMBMsgCust:[0-9]+ ThAddr=sel :: mBPointer=0x1f reqLen=3",
        ns + "ThIso15693_STM_ST25DVxxK::writeDynCfgTransp:[0-9]+ ThAddr=sel :: pointer=0xd",
        ns + "ThIso15693_STM_ST25DVxxK::manageGpoTransp:[0-9]+ ThAddr=sel :: gpoVal=0xa5",
        ns + "ThIso15693_STM_ST25DVxxK::readMBMsgTransp:[0-9]+ ThAddr=sel :: mBPtrrAdr=0x1f reqLen=3",
        ns + "ThIso15693_STM_ST25DVxxK::readDynCfgTransp:[0-9]+ ThAddr=sel :: pointer=0xd",
    };
    const auto lines = handlerLines(from);
    ASSERT_EQ(std::size(expected), lines.size()) << logtest::joined(lines);
    for (size_t i = 0; i < lines.size(); ++i)
        EXPECT_TRUE(std::regex_search(lines[i], std::regex(expected[i] + "$"))) << lines[i];
}

// The result lines of the raw route: OK, the reader's error text, a short
// answer after no OK line.
TEST_F(Stm, RawRouteResultLines) {
    start("logtaghandler=on");
    if (base_->getLogger()->logFlags() != 0x4u) GTEST_SKIP() << "the logger configuration was read before";
    useReaderType(kRaw);
    auto* d = handler<Dv>(Mode::Selected, kDvUid);
    ASSERT_NE(nullptr, d);
    uint8_t value = 0;
    const size_t from = log_->lines().size();
    EXPECT_EQ(0, d->readCfg(Dv::PointerGpo, value));
    rawAnswer(Bytes{0x00, 0x01, 0x10, 0x12, 0x34});
    EXPECT_EQ(kIsoError, d->manageGpo(1));
    rawAnswer(Bytes{0x00, 0x00, 0x7E, 0x12});
    EXPECT_EQ(kLengthError, d->readCfg(Dv::PointerGpo, value));
    const std::string dv = "KELM::TagHandler::ThIso15693_STM_ST25DVxxK::";
    const std::string expected[] = {
        dv + "readCfgTransp:[0-9]+ ThAddr=sel :: pointer=0x0",  dv + "readCfgTransp:[0-9]+ :: OK",
        dv + "manageGpoTransp:[0-9]+ ThAddr=sel :: gpoVal=0x1", dv + "manageGpoTransp:[0-9]+ ERROR :: IsoErr=0x10",
        dv + "readCfgTransp:[0-9]+ ThAddr=sel :: pointer=0x0",  dv + "readCfgTransp:[0-9]+ ERROR :: LibError=-102.*",
    };
    std::vector<std::string> lines;
    for (const std::string& l : handlerLines(from))
        if (l.find("ThIso15693_STM_ST25DVxxK::") != std::string::npos) lines.push_back(l);
    ASSERT_EQ(std::size(expected), lines.size()) << logtest::joined(lines);
    for (size_t i = 0; i < lines.size(); ++i)
        EXPECT_TRUE(std::regex_search(lines[i], std::regex(expected[i] + "$"))) << lines[i];
}

// The custom route's mailbox reads whose answer lacks its data: the payload
// line reports the exchange's state 0, the result is -104.
TEST_F(Stm, MailboxMissingDataLines) {
    start("logpayload=on");
    if (base_->getLogger()->logFlags() != 0x100u) GTEST_SKIP() << "the logger configuration was read before";
    useReaderType(kCustom);
    auto* d = handler<Dv>(Mode::Selected, kDvUid);
    ASSERT_NE(nullptr, d);
    size_t length = 0;
    Bytes data;
    const size_t from = log_->lines().size();
    updateChip(kDvUid, [](sim::StmChip& c) { c.scripted[0xAB] = {0x00}; });
    EXPECT_EQ(kParserError, d->readMBMsgLength(length));
    updateChip(kDvUid, [](sim::StmChip& c) { c.scripted[0xAC] = {0x00, 0x03, 0x01}; });
    EXPECT_EQ(kParserError, d->readMBMsg(0, 4, data));
    const std::string dv = "KELM::TagHandler::ThIso15693_STM_ST25DVxxK::";
    const std::string expected[] = {
        dv + "readMBMsgLengthCust:[0-9]+ :: LibError=0",
        dv + "readMBMsgCust:[0-9]+ :: LibError=0",
    };
    std::vector<std::string> lines;
    for (const std::string& l : handlerLines(from))
        if (l.find("ThIso15693_STM_ST25DVxxK::") != std::string::npos) lines.push_back(l);
    ASSERT_EQ(std::size(expected), lines.size()) << logtest::joined(lines);
    for (size_t i = 0; i < lines.size(); ++i)
        EXPECT_TRUE(std::regex_search(lines[i], std::regex(expected[i] + "$"))) << lines[i];
}

// ---------------------------------------------------------------- secrets

// With frame, payload and handler logging on, kill codes and passwords on
// both routes appear in no output, and no request buffer still holds them.
TEST_F(Stm, SecretsReachNoLogAndLeaveNoTrace) {
    start("logapi=on\nlogtaghandler=on\nlogpayload=on\nlogerror=on",
          "[QUIRN]\nlogprotocol=on\nlogpayload=on\nlogerror=on");
    if (base_->getLogger()->logFlags() != 0x10105u) GTEST_SKIP() << "the logger configuration was read before";
    auto* lri = handler<ThIso15693_STM_LRI2K>(Mode::Addressed, kLri2kUid);
    auto* m = handler<ThIso15693_STM_M24LR64R>(Mode::Selected, kM24Uid);
    auto* d = handler<Dv>(Mode::Addressed, kDvUid);
    ASSERT_NE(nullptr, lri);
    ASSERT_NE(nullptr, m);
    ASSERT_NE(nullptr, d);
    const ZkPayl& request = base_->getPlBuf().request;
    auto clean = [&](const Bytes& secret) { return !secrettest::holds(request, secret); };
    EXPECT_EQ(0, lri->writeKill(kKillCode));
    EXPECT_TRUE(clean(kKillCode));
    EXPECT_EQ(kIsoError, lri->kill({0xCA, 0xFE, 0xBA, 0xBF}));
    EXPECT_TRUE(clean({0xCA, 0xFE, 0xBA}));
    EXPECT_EQ(0, m->writeSectorPassword(ThIso15693_STM::Password1, kPassword4));
    EXPECT_TRUE(clean(kPassword4));
    EXPECT_EQ(0, m->writePassword(ThIso15693_STM::Password2, kPassword8));
    EXPECT_TRUE(clean(kPassword8));
    EXPECT_EQ(0, m->presentPassword(ThIso15693_STM::Password2, kPassword8));
    EXPECT_TRUE(clean(kPassword8));
    for (const uint32_t type : {kCustom, kRaw}) {
        useReaderType(type);
        EXPECT_EQ(0, d->writePassword(ThIso15693_STM::Password1, kPassword8));
        EXPECT_TRUE(clean(kPassword8));
        EXPECT_TRUE(clean(kPassword8Reversed));
        EXPECT_EQ(0, d->presentPassword(ThIso15693_STM::Password1, kPassword8));
        EXPECT_TRUE(clean(kPassword8));
        EXPECT_TRUE(clean(kPassword8Reversed));
        // A refused exchange wipes them as well.
        rawAnswer(Bytes{0x00, 0x01, 0x0F, 0x12, 0x34});
        d->presentPassword(ThIso15693_STM::Password1, kPassword8);
        EXPECT_TRUE(clean(kPassword8Reversed));
        rawAnswer(std::nullopt);
    }
    EXPECT_EQ(kPassword8, chip(kDvUid).passwords.at(1));
    EXPECT_TRUE(killed(kLri2kUid) == false);
    module_->disconnect();
    const std::string text = log_->allText();
    // The logs show the requests, masked from behind the command.
    EXPECT_NE(std::string::npos, text.find(":: QUIRN "));
    EXPECT_NE(std::string::npos, text.find(">>   B1 02 B1 ## ##"));
    EXPECT_NE(std::string::npos, text.find(">>   BF 02 00 18 00 00 22 B1 02 ## ##"));
    for (const Bytes& secret : {kKillCode, kPassword4, kPassword8, kPassword8Reversed})
        for (const std::string& form : secrettest::hexForms(secret))
            EXPECT_EQ(std::string::npos, text.find(form)) << form;
}

}  // namespace

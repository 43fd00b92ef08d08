// The NXP ICODE handlers end to end: a reader module connected to the
// simulated reader's ICODE transponders, the handlers from the host-mode
// group (inventory, select, non-addressed). Covers the factory's classes
// and names, the exact requests per address mode, the refusals that send
// nothing, the chip's answers and the parsing of short and refused ones,
// the interface each class offers, the log lines per condition, and that
// no password reaches a log or stays in the request buffer.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <algorithm>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "IntRdrBase.h"
#include "KelmLogger.h"
#include "Payload.h"
#include "ReaderModule.h"
#include "Th15693_NXP.h"
#include "Th15693_NXP_IcodeDNA.h"
#include "Th15693_NXP_IcodeSLI.h"
#include "Th15693_NXP_IcodeSLIX.h"
#include "Th15693_NXP_IcodeSLIX2.h"
#include "Th15693_NXP_IcodeSLIX_L.h"
#include "Th15693_NXP_IcodeSLIX_S.h"
#include "Th15693_NXP_IcodeSLI_L.h"
#include "Th15693_NXP_IcodeSLI_S.h"
#include "kelmLogFile.h"
#include "simReader.h"
#include "th15693ChipRig.h"

namespace {

using namespace chiptest;
using KELM::TagHandler::ThIso15693_NXP;
using KELM::TagHandler::ThIso15693_NXP_IcodeDNA;
using KELM::TagHandler::ThIso15693_NXP_IcodeSLI;
using KELM::TagHandler::ThIso15693_NXP_IcodeSLI_L;
using KELM::TagHandler::ThIso15693_NXP_IcodeSLI_S;
using KELM::TagHandler::ThIso15693_NXP_IcodeSLIX;
using KELM::TagHandler::ThIso15693_NXP_IcodeSLIX2;
using KELM::TagHandler::ThIso15693_NXP_IcodeSLIX_L;
using KELM::TagHandler::ThIso15693_NXP_IcodeSLIX_S;
using Pwd = ThIso15693_NXP::PasswordIdentifier;
using SystemInfo = ThIso15693_NXP::SystemInfo;

// The negative codes come from the library itself, either before anything is sent or while it
// parses an answer. The positive ones are the reader's status bytes, handed through as the result.
constexpr int kParserError = -104;
constexpr int kAddressModeError = -105;
constexpr int kParameterError = -120;
// An answer with this status must carry the ISO error code in a second byte. 95 0F gives this
// result with 0x0F as the last ISO error, while a lone 95 is too short and gives kParserError.
constexpr int kIsoError = 0x95;
constexpr int kMoreData = 0x94;
// Also what a test sees whenever the chip stays silent: after a wrong password, in privacy mode,
// once destroyed, or for an EAS alarm while EAS is reset.
constexpr int kNoTransponder = 0x01;

// UIDs are written most significant byte first. The factory derives the type id from the leading
// four bytes, so E0 04 02 10 gives 0xE0040210. The tail bytes only keep the transponders apart
// when several are in the field.
const Bytes kSliUid{0xE0, 0x04, 0x01, 0x00, 0x12, 0x34, 0x56, 0x78};
const Bytes kSlixUid{0xE0, 0x04, 0x01, 0x10, 0x00, 0x00, 0x00, 0x02};
const Bytes kSlix2Uid{0xE0, 0x04, 0x01, 0x08, 0x00, 0x00, 0x00, 0x03};
const Bytes kDnaUid{0xE0, 0x04, 0x01, 0x18, 0x00, 0x00, 0x00, 0x07};
const Bytes kSliSUid{0xE0, 0x04, 0x02, 0x00, 0x00, 0x00, 0x00, 0x04};
const Bytes kSlixSUid{0xE0, 0x04, 0x02, 0x10, 0x00, 0x00, 0x00, 0x05};
const Bytes kSliLUid{0xE0, 0x04, 0x03, 0x00, 0x00, 0x00, 0x00, 0x06};
const Bytes kSlixLUid{0xE0, 0x04, 0x03, 0x10, 0x00, 0x00, 0x00, 0x08};
// E0 04 05 00 matches none of the ICODE types, so the factory falls back to the plain NXP handler
// with type id 0xE0040000 and no name suffix.
const Bytes kNxpUid{0xE0, 0x04, 0x05, 0x00, 0x00, 0x00, 0x00, 0x09};
const Bytes kUid4{0xE0, 0x04, 0x01, 0x00};

// The secrecy tests search logs and request buffers for these bytes, so the value must not occur
// by chance in a UID, a command or another test value.
const Bytes kPassword{0x5E, 0xC7, 0xE7, 0x2A};  // distinctive: found nowhere else in the logs

// Searches for the needle as one contiguous run. An empty needle counts as found in a non-empty
// haystack, so a check that something is absent means something only with a non-empty needle.
bool holds(const Bytes& haystack, const Bytes& needle) {
    return std::search(haystack.begin(), haystack.end(), needle.begin(), needle.end()) != haystack.end();
}

// A reader module on the simulated reader with one ICODE transponder per
// UID given; a log file first when logConditions are given.
class Icode : public chiptest::ChipRig {
protected:
    Icode() : ChipRig(kUid4) {}

    // Each UID becomes an ISO 15693 tag whose ICODE part is created explicitly, since chip() and
    // script() dereference that part. Call this once at the start of a test, before a handler is
    // made or chip() is used.
    void start(const std::vector<Bytes>& uids, const std::string& logConditions = "",
               const std::string& extraSections = "") {
        startWith(
            [&](sim::ReaderState& s) {
                for (const Bytes& uid : uids) {
                    s.field.iso15693.push_back(sim::Iso15693Tag::make(uid));
                    s.field.iso15693.back().icode.emplace();
                    // Key 0x01 is the byte that PasswordRead puts into a request. Only this
                    // password is set here; the others keep what the simulated chip starts with.
                    s.field.iso15693.back().icode->passwords[0x01] = kPassword;
                }
            },
            logConditions, extraSections);
    }
    // Returns a copy of the chip as it is now, so a value kept by the caller does not follow later
    // commands and has to be fetched again. The UID must be one that was given to start(), because
    // the lookup result is dereferenced unchecked.
    sim::IcodeChip chip(const Bytes& uid) const {
        sim::ReaderState s = sim_->state();
        return *s.field.find(uid)->icode;
    }
    // Replaces the simulated chip's own answer to one command code. The answer begins with the
    // status byte, followed by data. It stays in force for later commands with that code until
    // another script overwrites it.
    void script(const Bytes& uid, uint8_t code, const Bytes& answer) {
        sim_->updateState([&](sim::ReaderState& s) { s.field.find(uid)->icode->scripted[code] = answer; });
    }
};

// ---------------------------------------------------------------- factory and names

TEST_F(Icode, FactoryClassesIdsAndNames) {
    start({kSliUid, kSlixUid, kSlix2Uid, kDnaUid, kSliSUid, kSlixSUid, kSliLUid, kSlixLUid, kNxpUid});
    struct Case {
        Bytes uid;
        uint32_t id;
        const char* suffix;
        std::function<bool(ThBase*)> isClass;
    };
    // Builds a class check from a null pointer that serves only to carry the type. dynamic_cast
    // also accepts derived classes, so an SLIX-S handler would pass as SLI-L. That is why the loop
    // compares the type id and the name as well.
    auto is = [](auto* tag) { return [](ThBase* t) { return dynamic_cast<decltype(tag)>(t) != nullptr; }; };
    const Case cases[] = {
        {kSliUid, 0xE0040100, " I-Code SLI", is(static_cast<ThIso15693_NXP_IcodeSLI*>(nullptr))},
        {kSlixUid, 0xE0040110, " I-Code SLIX", is(static_cast<ThIso15693_NXP_IcodeSLIX*>(nullptr))},
        {kSlix2Uid, 0xE0040108, " I-Code SLIX2", is(static_cast<ThIso15693_NXP_IcodeSLIX2*>(nullptr))},
        {kDnaUid, 0xE0040118, " I-Code DNA", is(static_cast<ThIso15693_NXP_IcodeDNA*>(nullptr))},
        {kSliSUid, 0xE0040200, " I-Code SLI-S", is(static_cast<ThIso15693_NXP_IcodeSLI_S*>(nullptr))},
        {kSlixSUid, 0xE0040210, " I-Code SLIX-S", is(static_cast<ThIso15693_NXP_IcodeSLIX_S*>(nullptr))},
        {kSliLUid, 0xE0040300, " I-Code SLI-L", is(static_cast<ThIso15693_NXP_IcodeSLI_L*>(nullptr))},
        {kSlixLUid, 0xE0040310, " I-Code SLIX-L", is(static_cast<ThIso15693_NXP_IcodeSLIX_L*>(nullptr))},
        {kNxpUid, 0xE0040000, "", is(static_cast<ThIso15693_NXP*>(nullptr))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.suffix);
        const KELM::TagItem* found = item(c.uid);
        // The item is dereferenced on the next step, so a transponder missing from the reader's
        // list has to end the test here.
        ASSERT_NE(nullptr, found);
        std::unique_ptr<ThBase> th = module_->hm.createTagHandler(*found);
        ASSERT_TRUE(c.isClass(th.get()));
        EXPECT_EQ(c.id, th->tagHandlerType());
        const std::string name = std::string("ISO 15693 : NXP Semiconductors") + c.suffix;
        EXPECT_EQ(name, th->transponderName());
        auto* iso = dynamic_cast<KELM::TagHandler::ThIso15693*>(th.get());
        EXPECT_EQ(std::string("NXP Semiconductors") + c.suffix, iso->manufacturerName());
        // Without a record: the same type name, the suffix alone as maker name.
        std::unique_ptr<ThBase> none = module_->hm.createNonAddressedTagHandler(c.id);
        ASSERT_TRUE(c.isClass(none.get()));
        EXPECT_EQ(c.id, none->tagHandlerType());
        EXPECT_EQ(name, none->transponderName());
        EXPECT_EQ(c.suffix, dynamic_cast<KELM::TagHandler::ThIso15693*>(none.get())->manufacturerName());
        EXPECT_TRUE(none->isNonAddressed());
    }
    // SLI-S and SLIX-S are SLI-L handlers as well; SLIX2 is an SLIX-L one.
    EXPECT_NE(nullptr, dynamic_cast<ThIso15693_NXP_IcodeSLI_L*>(module_->hm.createNonAddressedTagHandler(0xE0040210).get()));
    // The temporary handler lives until the end of the statement, which is long enough for the
    // cast and the comparison. The cast pointer must not be kept beyond it.
    EXPECT_NE(nullptr, dynamic_cast<ThIso15693_NXP_IcodeSLIX_L*>(module_->hm.createNonAddressedTagHandler(0xE0040108).get()));
}

// ---------------------------------------------------------------- requests

// An operation on one of three handlers: SLIX-S (every SLI command but the
// SLIX2 forms), SLIX2 and DNA.
enum class Chip { SlixS, Slix2, Dna };
using Op = std::function<int(ThBase&)>;

// Wraps an operation on a concrete handler class as one on ThBase, so that a single table can mix
// classes. The reference cast throws std::bad_cast when the factory made another class, so a wrong
// handler ends the test instead of being called through the wrong type.
template <typename T>
Op on(std::function<int(T&)> op) {
    return [op](ThBase& t) { return op(dynamic_cast<T&>(t)); };
}
// These three name the handler class outright so that the tables can pass lambdas taking auto&. A
// lambda converts to a std::function of known type, but the template could not deduce T from it.
Op slixS(std::function<int(ThIso15693_NXP_IcodeSLIX_S&)> op) { return on<ThIso15693_NXP_IcodeSLIX_S>(op); }
Op slix2(std::function<int(ThIso15693_NXP_IcodeSLIX2&)> op) { return on<ThIso15693_NXP_IcodeSLIX2>(op); }
Op dna(std::function<int(ThIso15693_NXP_IcodeDNA&)> op) { return on<ThIso15693_NXP_IcodeDNA>(op); }

// One call and the exact bytes it must send. An addressed setEas reads B1 04, command A2, mode 01,
// then the eight UID bytes. Mode 00 means non-addressed and 02 selected. There is no field for a
// result, because these cases are about the request alone.
struct RequestCase {
    const char* name;
    Chip chip;
    Mode mode;
    Op op;
    Bytes request;
};

// Must choose the same chip as idOf for each value: the one gives the transponder and the other
// the handler class built for it. Any value not named falls through to the DNA.
const Bytes& uidOf(Chip c) { return c == Chip::SlixS ? kSlixSUid : c == Chip::Slix2 ? kSlix2Uid : kDnaUid; }
uint32_t idOf(Chip c) {
    return c == Chip::SlixS ? ThIso15693_NXP_IcodeSLIX_S::kTypeId
                            : c == Chip::Slix2 ? ThIso15693_NXP_IcodeSLIX2::kTypeId : ThIso15693_NXP_IcodeDNA::kTypeId;
}

// The UID of the DNA as a raw frame carries it: least significant byte first.
const Bytes kDnaUidReversed{0x07, 0x00, 0x00, 0x00, 0x18, 0x01, 0x04, 0xE0};

TEST_F(Icode, RequestsPerOperationAndAddressMode) {
    start({kSlixSUid, kSlix2Uid, kDnaUid});
    // The output arguments are captured by reference in the table's operations, so they have to be
    // declared before it and live through the loop.
    size_t number = 0;
    Bytes bytes;
    SystemInfo info;
    // Cast from a bare number to show that the status goes out as its byte: protectPage(3, status)
    // ends in 03 34.
    const auto status = static_cast<ThIso15693_NXP::ProtectionStatus>(0x34);
    const Bytes block{0x11, 0x22, 0x33, 0x44};
    // Block counts go out less one: readConfig(0, 2) ends in 00 01 and readConfig(255, 256) in FF
    // FF. The two bytes after BF 01 equal eight times the answer's length of one flag byte, four
    // bytes per block and two CRC bytes: 2 blocks give 11 bytes or 88, which is 0x0058, and 256
    // blocks give 1027 bytes or 8216, which is 0x2018. Without blocks it is 3 bytes or 24, 0x0018.
    const RequestCase cases[] = {
        // The mode byte and UID of every custom command.
        {"setEas non-addressed", Chip::SlixS, Mode::NonAddressed, slixS([](auto& t) { return t.setEas(); }),
         {0xB1, 0x04, 0xA2, 0x00}},
        {"setEas addressed", Chip::SlixS, Mode::Addressed, slixS([](auto& t) { return t.setEas(); }),
         cat({{0xB1, 0x04, 0xA2, 0x01}, kSlixSUid})},
        {"setEas 4-byte UID", Chip::SlixS, Mode::Addressed4, slixS([](auto& t) { return t.setEas(); }),
         cat({{0xB1, 0x04, 0xA2, 0x11, 0x04}, kUid4})},
        {"setEas selected", Chip::SlixS, Mode::Selected, slixS([](auto& t) { return t.setEas(); }),
         {0xB1, 0x04, 0xA2, 0x02}},
        {"resetEas", Chip::SlixS, Mode::Selected, slixS([](auto& t) { return t.resetEas(); }), {0xB1, 0x04, 0xA3, 0x02}},
        {"lockEas", Chip::SlixS, Mode::Selected, slixS([](auto& t) { return t.lockEas(); }), {0xB1, 0x04, 0xA4, 0x02}},
        {"easAlarm", Chip::SlixS, Mode::Selected, slixS([](auto& t) { return t.easAlarm(); }), {0xB1, 0x04, 0xA5, 0x02}},
        // The AFI choice: mode bit 0x10, the UID without a length byte.
        {"protect AFI non-addressed", Chip::SlixS, Mode::NonAddressed,
         slixS([](auto& t) { return t.passwordProtectAfi(); }), {0xB1, 0x04, 0xA6, 0x10}},
        {"protect AFI selected", Chip::SlixS, Mode::Selected, slixS([](auto& t) { return t.passwordProtectAfi(); }),
         {0xB1, 0x04, 0xA6, 0x12}},
        {"protect AFI addressed", Chip::SlixS, Mode::Addressed,
         slixS([](auto& t) { return t.passwordProtectAfi(); }), cat({{0xB1, 0x04, 0xA6, 0x11}, kSlixSUid})},
        {"protect EAS non-addressed", Chip::SlixS, Mode::NonAddressed,
         slixS([](auto& t) { return t.passwordProtectEas(); }), {0xB1, 0x04, 0xA6, 0x00}},
        {"protect EAS selected", Chip::SlixS, Mode::Selected, slixS([](auto& t) { return t.passwordProtectEas(); }),
         {0xB1, 0x04, 0xA6, 0x02}},
        {"protect EAS addressed", Chip::SlixS, Mode::Addressed,
         slixS([](auto& t) { return t.passwordProtectEas(); }), cat({{0xB1, 0x04, 0xA6, 0x01}, kSlixSUid})},
        // Passwords: the identifier as its byte, the bytes as given.
        {"setPassword", Chip::SlixS, Mode::NonAddressed,
         slixS([](auto& t) { return t.setPassword(ThIso15693_NXP::PasswordRead, kPassword); }),
         cat({{0xB1, 0x04, 0xB3, 0x00, 0x01}, kPassword})},
        {"setPassword identifier 255", Chip::SlixS, Mode::NonAddressed,
         slixS([](auto& t) { return t.setPassword(static_cast<Pwd>(0xFF), kPassword); }),
         cat({{0xB1, 0x04, 0xB3, 0x00, 0xFF}, kPassword})},
        {"writePassword selected", Chip::SlixS, Mode::Selected,
         slixS([](auto& t) { return t.writePassword(ThIso15693_NXP::PasswordWrite, kPassword); }),
         cat({{0xB1, 0x04, 0xB4, 0x02, 0x02}, kPassword})},
        {"lockPassword", Chip::SlixS, Mode::Addressed,
         slixS([](auto& t) { return t.lockPassword(ThIso15693_NXP::PasswordEasAfi); }),
         cat({{0xB1, 0x04, 0xB5, 0x01}, kSlixSUid, {0x10}})},
        {"getRandomNumber", Chip::SlixS, Mode::NonAddressed,
         slixS([&](auto& t) { return t.getRandomNumber(number); }), {0xB1, 0x04, 0xB2, 0x00}},
        {"passwordProtection on", Chip::SlixS, Mode::NonAddressed,
         slixS([](auto& t) { return t.passwordProtection(true); }), {0xB1, 0x04, 0xBB, 0x00, 0x01}},
        {"passwordProtection off", Chip::SlixS, Mode::NonAddressed,
         slixS([](auto& t) { return t.passwordProtection(false); }), {0xB1, 0x04, 0xBB, 0x00, 0x00}},
        {"enablePrivacy", Chip::SlixS, Mode::Selected, slixS([](auto& t) { return t.enablePrivacy(); }),
         {0xB1, 0x04, 0xBA, 0x02}},
        {"destroy", Chip::SlixS, Mode::Selected, slixS([](auto& t) { return t.destroy(); }), {0xB1, 0x04, 0xB9, 0x02}},
        {"destroySLI_S", Chip::SlixS, Mode::Selected, slixS([](auto& t) { return t.destroySLI_S(); }),
         {0xB1, 0x04, 0xB9, 0x02}},
        // EAS id, pages and information.
        {"writeEasId one byte", Chip::SlixS, Mode::NonAddressed,
         slixS([](auto& t) { return t.writeEasId({0x5A}); }), {0xB1, 0x04, 0xA7, 0x00, 0x00, 0x5A}},
        {"writeEasId two bytes", Chip::SlixS, Mode::NonAddressed,
         slixS([](auto& t) { return t.writeEasId({0x12, 0x34}); }), {0xB1, 0x04, 0xA7, 0x00, 0x12, 0x34}},
        {"readEpc", Chip::SlixS, Mode::NonAddressed, slixS([&](auto& t) { return t.readEpc(bytes); }),
         {0xB1, 0x04, 0xA8, 0x00}},
        {"protectPage addressed", Chip::SlixS, Mode::Addressed,
         slixS([&](auto& t) { return t.protectPage(3, status); }), cat({{0xB1, 0x04, 0xB6, 0x01}, kSlixSUid, {0x03, 0x34}})},
        {"protectPage 255", Chip::SlixS, Mode::NonAddressed,
         slixS([](auto& t) { return t.protectPage(255, ThIso15693_NXP::ProtectionPublic); }),
         {0xB1, 0x04, 0xB6, 0x00, 0xFF, 0x00}},
        {"lockPageProtectionCondition 0", Chip::SlixS, Mode::NonAddressed,
         slixS([](auto& t) { return t.lockPageProtectionCondition(0); }), {0xB1, 0x04, 0xB7, 0x00, 0x00}},
        {"block protection count sent unchanged", Chip::SlixS, Mode::NonAddressed,
         slixS([&](auto& t) { return t.getMultipleBlockProtectionStatus(10, 0, bytes); }),
         {0xB1, 0x04, 0xB8, 0x00, 0x0A, 0x00}},
        {"SLIX2 protectPage is the two-byte form", Chip::Slix2, Mode::NonAddressed,
         slix2([](auto& t) { return t.protectPage(0xFF, 0xFF); }), {0xB1, 0x04, 0xB6, 0x00, 0xFF, 0xFF}},
        {"SLIX2 getSystemInformation", Chip::Slix2, Mode::Selected,
         slix2([&](auto& t) { return t.getSystemInformation(info); }), {0xB1, 0x04, 0xAB, 0x02}},
        {"SLIX2 readSignature", Chip::Slix2, Mode::Addressed,
         slix2([&](auto& t) { return t.readSignature(bytes); }), cat({{0xB1, 0x04, 0xBD, 0x01}, kSlix2Uid})},
        {"DNA protectPage", Chip::Dna, Mode::NonAddressed, dna([](auto& t) { return t.protectPage(0x05, 0x01); }),
         {0xB1, 0x04, 0xB6, 0x00, 0x05, 0x01}},
        // DNA raw frames: flags 0x22 with the UID reversed, 0x12, 0x02.
        {"pickRandomId addressed", Chip::Dna, Mode::Addressed, dna([](auto& t) { return t.pickRandomId(); }),
         cat({{0xBF, 0x01, 0x00, 0x18, 0x02, 0x1F, 0x22, 0xC3, 0x04}, kDnaUidReversed})},
        {"pickRandomId selected", Chip::Dna, Mode::Selected, dna([](auto& t) { return t.pickRandomId(); }),
         {0xBF, 0x01, 0x00, 0x18, 0x02, 0x1F, 0x12, 0xC3, 0x04}},
        {"pickRandomId non-addressed", Chip::Dna, Mode::NonAddressed, dna([](auto& t) { return t.pickRandomId(); }),
         {0xBF, 0x01, 0x00, 0x18, 0x02, 0x1F, 0x02, 0xC3, 0x04}},
        {"readConfig addressed", Chip::Dna, Mode::Addressed, dna([&](auto& t) { return t.readConfig(0, 2, bytes); }),
         cat({{0xBF, 0x01, 0x00, 0x58, 0x02, 0x1F, 0x22, 0xC0, 0x04}, kDnaUidReversed, {0x00, 0x01}})},
        {"readConfig selected", Chip::Dna, Mode::Selected, dna([&](auto& t) { return t.readConfig(0, 2, bytes); }),
         {0xBF, 0x01, 0x00, 0x58, 0x02, 0x1F, 0x12, 0xC0, 0x04, 0x00, 0x01}},
        {"readConfig 255 and 256", Chip::Dna, Mode::NonAddressed,
         dna([&](auto& t) { return t.readConfig(255, 256, bytes); }),
         {0xBF, 0x01, 0x20, 0x18, 0x02, 0x1F, 0x02, 0xC0, 0x04, 0xFF, 0xFF}},
        {"writeConfig addressed", Chip::Dna, Mode::Addressed, dna([&](auto& t) { return t.writeConfig(0x3F, block); }),
         cat({{0xBF, 0x02, 0x00, 0x18, 0x02, 0x1F, 0x22, 0xC1, 0x04}, kDnaUidReversed, {0x3F}, block})},
        {"writeConfig selected", Chip::Dna, Mode::Selected, dna([&](auto& t) { return t.writeConfig(0x3F, block); }),
         cat({{0xBF, 0x02, 0x00, 0x18, 0x02, 0x1F, 0x12, 0xC1, 0x04, 0x3F}, block})},
        {"writeConfig non-addressed", Chip::Dna, Mode::NonAddressed,
         dna([&](auto& t) { return t.writeConfig(0x3F, block); }),
         cat({{0xBF, 0x02, 0x00, 0x18, 0x02, 0x1F, 0x02, 0xC1, 0x04, 0x3F}, block})},
    };
    for (const RequestCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A chip that took a wrong password answers nothing until the field is reset.
        ASSERT_EQ(0, module_->rf.reset());
        // Every case gets a handler of its own, made from type id, address mode and UID, so no
        // addressing carries over from the case before.
        expectOneRequest(make(idOf(c.chip), c.mode, uidOf(c.chip)), c.op, c.request);
    }
}

// ---------------------------------------------------------------- refusals

struct RefusalCase {
    const char* name;
    Chip chip;
    Mode mode;
    Op op;
    // One of the library's negative codes. It has to come from the handler's own checks, since no
    // frame leaves for the reader.
    int result;
};

TEST_F(Icode, RefusalsSendNothing) {
    start({kSlixSUid, kDnaUid});
    Bytes bytes;
    // Passwords and configuration blocks must be exactly four bytes, so these lengths sit just
    // below and just above. Three bytes is also one more than writeEasId takes, which accepts one
    // or two.
    const Bytes three{1, 2, 3}, five{1, 2, 3, 4, 5};
    // The numeric limits sit one step beyond what a request byte can hold. Page 255 is sent and
    // 256 refused. A block protection count of 255 still fits, while readConfig takes 1 to 256
    // blocks because it sends the count less one; 0 and 257 are therefore refused.
    const RefusalCase cases[] = {
        {"setPassword 3 bytes", Chip::SlixS, Mode::Addressed,
         slixS([&](auto& t) { return t.setPassword(ThIso15693_NXP::PasswordRead, three); }), kParameterError},
        {"setPassword 5 bytes", Chip::SlixS, Mode::Addressed,
         slixS([&](auto& t) { return t.setPassword(ThIso15693_NXP::PasswordRead, five); }), kParameterError},
        // The length check comes before the address mode.
        {"writePassword 5 bytes non-addressed", Chip::SlixS, Mode::NonAddressed,
         slixS([&](auto& t) { return t.writePassword(ThIso15693_NXP::PasswordRead, five); }), kParameterError},
        {"writePassword non-addressed", Chip::SlixS, Mode::NonAddressed,
         slixS([](auto& t) { return t.writePassword(ThIso15693_NXP::PasswordRead, kPassword); }), kAddressModeError},
        {"lockPassword non-addressed", Chip::SlixS, Mode::NonAddressed,
         slixS([](auto& t) { return t.lockPassword(ThIso15693_NXP::PasswordRead); }), kAddressModeError},
        {"enablePrivacy non-addressed", Chip::SlixS, Mode::NonAddressed,
         slixS([](auto& t) { return t.enablePrivacy(); }), kAddressModeError},
        {"destroy non-addressed", Chip::SlixS, Mode::NonAddressed, slixS([](auto& t) { return t.destroy(); }),
         kAddressModeError},
        // Its mode bit 0x10 chooses the AFI and so cannot announce a UID
        // length byte.
        {"protect AFI 4-byte UID", Chip::SlixS, Mode::Addressed4,
         slixS([](auto& t) { return t.passwordProtectAfi(); }), kAddressModeError},
        {"SLI-L destroy non-addressed", Chip::SlixS, Mode::NonAddressed,
         [](ThBase& t) { return dynamic_cast<ThIso15693_NXP_IcodeSLI_L&>(t).destroy(); }, kAddressModeError},
        {"writeEasId empty", Chip::SlixS, Mode::Addressed, slixS([](auto& t) { return t.writeEasId({}); }),
         kParameterError},
        {"writeEasId 3 bytes", Chip::SlixS, Mode::Addressed, slixS([&](auto& t) { return t.writeEasId(three); }),
         kParameterError},
        {"protectPage 256", Chip::SlixS, Mode::Addressed,
         slixS([](auto& t) { return t.protectPage(256, ThIso15693_NXP::ProtectionPublic); }), kParameterError},
        {"lockPageProtectionCondition 256", Chip::SlixS, Mode::Addressed,
         slixS([](auto& t) { return t.lockPageProtectionCondition(256); }), kParameterError},
        {"block protection count 256", Chip::SlixS, Mode::Addressed,
         slixS([&](auto& t) { return t.getMultipleBlockProtectionStatus(0, 256, bytes); }), kParameterError},
        {"block protection first 256", Chip::SlixS, Mode::Addressed,
         slixS([&](auto& t) { return t.getMultipleBlockProtectionStatus(256, 1, bytes); }), kParameterError},
        // A record of type 0 without IDD cannot be addressed.
        {"record without IDD", Chip::SlixS, Mode::NoIdd, slixS([](auto& t) { return t.setEas(); }), kParameterError},
        {"readConfig 0 blocks", Chip::Dna, Mode::Addressed, dna([&](auto& t) { return t.readConfig(0, 0, bytes); }),
         kParameterError},
        {"readConfig 257 blocks", Chip::Dna, Mode::Addressed,
         dna([&](auto& t) { return t.readConfig(0, 257, bytes); }), kParameterError},
        {"readConfig block 256", Chip::Dna, Mode::Addressed,
         dna([&](auto& t) { return t.readConfig(256, 1, bytes); }), kParameterError},
        {"writeConfig block 256", Chip::Dna, Mode::Addressed,
         dna([](auto& t) { return t.writeConfig(256, kPassword); }), kParameterError},
        {"writeConfig 3 bytes", Chip::Dna, Mode::Addressed, dna([&](auto& t) { return t.writeConfig(0, three); }),
         kParameterError},
        {"writeConfig 5 bytes", Chip::Dna, Mode::Addressed, dna([&](auto& t) { return t.writeConfig(0, five); }),
         kParameterError},
        {"DNA record without IDD", Chip::Dna, Mode::NoIdd, dna([](auto& t) { return t.pickRandomId(); }),
         kParameterError},
    };
    for (const RefusalCase& c : cases) {
        SCOPED_TRACE(c.name);
        expectRefused(make(idOf(c.chip), c.mode, uidOf(c.chip)), c.op, c.result);
    }
}

// ---------------------------------------------------------------- the chip's answers

// The ICODE commands change and read the simulated chip's state.
TEST_F(Icode, PasswordsEasPrivacyAndDestroyOnTheChip) {
    // One handler walks a single chip through its life, so each step builds on the state the
    // previous ones left. Locks cannot be undone here and destroy ends the chip, which is why they
    // follow the steps that need it open.
    start({kSlixSUid});
    auto* t = handler<ThIso15693_NXP_IcodeSLIX_S>(Mode::Addressed, kSlixSUid);
    ASSERT_NE(nullptr, t);
    const Bytes other{0x01, 0x02, 0x03, 0x04};
    const Bytes zeros{0, 0, 0, 0};

    // Writing a password needs it presented first.
    EXPECT_EQ(kIsoError, t->writePassword(ThIso15693_NXP::PasswordRead, other));
    // The simulated chip gives 0x0F when a needed password was not presented and 0x12 when the
    // target is locked. Checking the code tells the two refusals apart, since both return
    // kIsoError.
    EXPECT_EQ(0x0F, lastIsoError());
    EXPECT_EQ(0, t->setPassword(ThIso15693_NXP::PasswordRead, kPassword));
    // A successful exchange has to clear the ISO error left by the refusal before it, or a caller
    // would read an old code beside a good result.
    EXPECT_EQ(0, lastIsoError());
    // The exchange wiped the password from the request buffer.
    const ZkPayl& request = base_->getPlBuf().request;
    EXPECT_FALSE(holds(Bytes(request.m_data, request.m_data + request.m_length), kPassword));
    // The very call that was refused above now succeeds, so presenting the password is what made
    // the difference. From here on the chip's read password is the new value.
    EXPECT_EQ(0, t->writePassword(ThIso15693_NXP::PasswordRead, other));
    EXPECT_EQ(other, chip(kSlixSUid).passwords.at(0x01));
    EXPECT_EQ(0, t->lockPassword(ThIso15693_NXP::PasswordRead));
    EXPECT_EQ(kIsoError, t->writePassword(ThIso15693_NXP::PasswordRead, kPassword));
    // 0x12 rather than 0x0F shows that the lock stopped the write and not a missing password.
    EXPECT_EQ(0x12, lastIsoError());
    EXPECT_EQ(kIsoError, lastResult());

    // EAS: set, alarm, reset, no alarm, lock.
    EXPECT_EQ(0, t->setEas());
    EXPECT_EQ(0, t->easAlarm());
    EXPECT_EQ(0, t->resetEas());
    // A chip whose EAS is reset does not answer the alarm at all, so no alarm reaches the caller
    // as no transponder and not as an ISO error.
    EXPECT_EQ(kNoTransponder, t->easAlarm());
    EXPECT_EQ(0, t->writeEasId({0x12, 0x34}));
    // The first byte given is the high one: 12 34 is stored as 0x1234. A single byte such as 5A is
    // sent as 00 5A.
    EXPECT_EQ(0x1234, chip(kSlixSUid).easId);
    EXPECT_EQ(0, t->lockEas());
    EXPECT_TRUE(chip(kSlixSUid).easLocked);
    // The same call succeeded before the lock. Any step that needs EAS to be writable has to come
    // earlier.
    EXPECT_EQ(kIsoError, t->setEas());

    // Pages.
    EXPECT_EQ(0, t->protectPage(2, ThIso15693_NXP::ProtectionWriteProtected));
    EXPECT_EQ(0x22, chip(kSlixSUid).pageProtection.at(2));
    EXPECT_EQ(0, t->lockPageProtectionCondition(2));
    // The lock holds even against lowering the protection to public, so the page keeps the 0x22
    // stored above.
    EXPECT_EQ(kIsoError, t->protectPage(2, ThIso15693_NXP::ProtectionPublic));
    EXPECT_EQ(0, t->passwordProtection(true));
    EXPECT_TRUE(chip(kSlixSUid).passwordProtection);

    // Privacy with the privacy password; destroy with the destroy password
    // ends the chip.
    EXPECT_EQ(kIsoError, t->enablePrivacy());
    // Presenting the privacy password does two jobs. Outside privacy mode it unlocks
    // enablePrivacy, which was refused a moment ago; inside the mode it brings the chip back, as
    // the second call below shows.
    EXPECT_EQ(0, t->setPassword(ThIso15693_NXP::PasswordPrivacy, zeros));
    EXPECT_EQ(0, t->enablePrivacy());
    EXPECT_TRUE(chip(kSlixSUid).privacy);
    EXPECT_EQ(0, t->setPassword(ThIso15693_NXP::PasswordPrivacy, zeros));
    EXPECT_FALSE(chip(kSlixSUid).privacy);
    // Refused because only the privacy password has been presented by now. Each password opens its
    // own operations, so destroy needs the destroy password.
    EXPECT_EQ(kIsoError, t->destroySLI_S());
    EXPECT_EQ(0, t->setPassword(ThIso15693_NXP::PasswordDestroy, zeros));
    EXPECT_EQ(0, t->destroySLI_S());
    EXPECT_TRUE(chip(kSlixSUid).destroyed);
    // resetEas went through earlier in the test, so the silence now comes from the destroyed chip.
    // It is gone from the inventory too.
    EXPECT_EQ(kNoTransponder, t->resetEas());
    EXPECT_FALSE(inInventory(kSlixSUid));
}

// After a wrong password the chip answers nothing, not even the right
// password, until its field is reset; the reset also forgets the passwords
// presented before. Other chips in the field go on answering.
TEST_F(Icode, WrongPasswordSilencesTheChipUntilTheFieldIsReset) {
    start({kSlixSUid, kSlix2Uid});
    auto* t = handler<ThIso15693_NXP_IcodeSLIX_S>(Mode::Addressed, kSlixSUid);
    // A second chip in the same field, to show that the silence belongs to the one that took the
    // wrong password and not to the reader or the field.
    auto* neighbour = handler<ThIso15693_NXP_IcodeSLIX2>(Mode::Addressed, kSlix2Uid);
    ASSERT_NE(nullptr, t);
    ASSERT_NE(nullptr, neighbour);
    const Bytes wrong{0xA9, 0x1C, 0x6E, 0xF3};
    // The ways to take the field away, each run through the same sequence. Both must wake the
    // silenced chip and forget its presented passwords.
    struct Reset {
        const char* name;
        std::function<int()> run;
    };
    const Reset resets[] = {
        {"RF reset", [&] { return module_->rf.reset(); }},
        {"RF off", [&] { return module_->rf.off(); }},
    };
    for (const Reset& reset : resets) {
        SCOPED_TRACE(reset.name);
        // Presented before the mistake on purpose. Without it, the refused write at the end of the
        // pass could not show that the reset forgot a password that had been accepted.
        ASSERT_EQ(0, t->setPassword(ThIso15693_NXP::PasswordRead, kPassword));
        EXPECT_EQ(kNoTransponder, t->setPassword(ThIso15693_NXP::PasswordWrite, wrong));
        // No answer means no ISO code, so the last ISO error must read 0 and not some earlier
        // refusal.
        EXPECT_EQ(0, lastIsoError());
        const ZkPayl& request = base_->getPlBuf().request;
        EXPECT_FALSE(holds(Bytes(request.m_data, request.m_data + request.m_length), wrong)) << "wiped unanswered too";
        size_t number = 0, blockSize = 0;
        Bytes data;
        // This password was accepted at the top of the pass. It now goes unanswered, so the chip
        // cannot be brought back by correcting the mistake.
        EXPECT_EQ(kNoTransponder, t->setPassword(ThIso15693_NXP::PasswordRead, kPassword));
        EXPECT_EQ(kNoTransponder, t->getRandomNumber(number));
        EXPECT_EQ(kNoTransponder, t->readMultipleBlocks(0, 1, blockSize, data));
        EXPECT_FALSE(inInventory(kSlixSUid));
        // The neighbour answers between two failed calls to the silent chip, so the exchange with
        // the reader itself still works.
        EXPECT_EQ(0, neighbour->getRandomNumber(number));
        // An inventory is no field reset.
        EXPECT_EQ(kNoTransponder, t->getRandomNumber(number));

        ASSERT_EQ(0, reset.run());
        EXPECT_TRUE(inInventory(kSlixSUid));
        EXPECT_EQ(0, t->getRandomNumber(number));
        EXPECT_EQ(0, t->readMultipleBlocks(0, 1, blockSize, data));
        // The chip answers again but refuses the write with 0x0F. It has to be an ISO refusal:
        // silence would mean that the chip was still blocked. The pass ends with the chip awake,
        // so the next kind of reset starts from the same state.
        EXPECT_EQ(kIsoError, t->writePassword(ThIso15693_NXP::PasswordRead, kPassword)) << "presented before the reset";
        EXPECT_EQ(0x0F, lastIsoError());
    }
}

// PASSWORD PROTECT EAS/AFI takes effect only after the EAS/AFI password
// was presented; from then on the protected commands need that password
// in every field, and the others stay free.
TEST_F(Icode, PasswordProtectEasAfiNeedsThePassword) {
    start({kSlixSUid});
    auto* t = handler<ThIso15693_NXP_IcodeSLIX_S>(Mode::Addressed, kSlixSUid);
    ASSERT_NE(nullptr, t);
    const Bytes easAfi{0, 0, 0, 0};
    struct Case {
        // protect turns the protection on and isProtected looks it up in the simulated chip.
        // guarded lists the operations that then need the password, and free is one that must keep
        // working without it.
        const char* name;
        std::function<int()> protect;
        std::function<bool(const sim::IcodeChip&)> isProtected;
        std::vector<std::function<int()>> guarded;
        std::function<int()> free;
    };
    // The order matters, because the EAS protection stays on while the AFI case runs. writeAFI can
    // serve as the free command only in the first case. The second uses getRandomNumber, and its
    // check looks at the AFI flag alone.
    const Case cases[] = {
        {"EAS", [&] { return t->passwordProtectEas(); },
         [](const sim::IcodeChip& c) { return c.easPasswordProtected && !c.afiPasswordProtected; },
         {[&] { return t->setEas(); }, [&] { return t->resetEas(); }, [&] { return t->writeEasId({0x12, 0x34}); }},
         [&] { return t->writeAFI(0x33); }},
        {"AFI", [&] { return t->passwordProtectAfi(); },
         [](const sim::IcodeChip& c) { return c.afiPasswordProtected; },
         {[&] { return t->writeAFI(0x44); }},
         [&] { size_t n = 0; return t->getRandomNumber(n); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Forgets the password presented at the end of the previous case. Otherwise the protect
        // call below would be accepted and the refusal could not be seen.
        ASSERT_EQ(0, module_->rf.reset());
        EXPECT_EQ(kIsoError, c.protect());
        EXPECT_EQ(0x0F, lastIsoError());
        EXPECT_FALSE(c.isProtected(chip(kSlixSUid)));
        // The refused protect call must have left the operations open. Running them here also
        // proves that they work at all, so that their later refusal can only come from the
        // protection.
        for (const auto& op : c.guarded) EXPECT_EQ(0, op()) << "not protected yet";

        ASSERT_EQ(0, t->setPassword(ThIso15693_NXP::PasswordEasAfi, easAfi));
        EXPECT_EQ(0, c.protect());
        EXPECT_TRUE(c.isProtected(chip(kSlixSUid)));
        // The password was presented in this field, which would let the guarded operations
        // through. Resetting the field drops that but must leave the protection itself in place.
        ASSERT_EQ(0, module_->rf.reset());
        for (const auto& op : c.guarded) {
            EXPECT_EQ(kIsoError, op());
            EXPECT_EQ(0x0F, lastIsoError());
        }
        EXPECT_EQ(0, c.free());
        // Once the password is presented again in the new field, the same operations succeed, so
        // the protection demands the password and does not lock for good.
        ASSERT_EQ(0, t->setPassword(ThIso15693_NXP::PasswordEasAfi, easAfi));
        for (const auto& op : c.guarded) EXPECT_EQ(0, op());
    }
    EXPECT_EQ(0x1234, chip(kSlixSUid).easId);
    // The free writeAFI of the EAS case stored 0x33 and the guarded one of the AFI case 0x44.
    // Reading 0x44 shows that the guarded write really reached the chip.
    EXPECT_EQ(0x44, sim_->state().field.find(kSlixSUid)->afi);
}

// In privacy mode the chip leaves the inventory and answers only GET
// RANDOM NUMBER and SET PASSWORD, addressed or not; the privacy password
// ends the mode.
TEST_F(Icode, PrivacyModeKeepsRandomNumberAndSetPassword) {
    start({kSlixLUid});
    auto* t = handler<ThIso15693_NXP_IcodeSLIX_L>(Mode::Addressed, kSlixLUid);
    // A handler without a UID, so its requests go to whatever is in the field. With one chip
    // present that is the private one, which lets the test check both ways of addressing it.
    auto* any = dynamic_cast<ThIso15693_NXP_IcodeSLIX_L*>(make(ThIso15693_NXP_IcodeSLIX_L::kTypeId, Mode::NonAddressed, {}));
    ASSERT_NE(nullptr, t);
    ASSERT_NE(nullptr, any);
    const Bytes zeros{0, 0, 0, 0};
    ASSERT_EQ(0, t->setPassword(ThIso15693_NXP::PasswordPrivacy, zeros));
    ASSERT_EQ(0, t->enablePrivacy());
    EXPECT_FALSE(inInventory(kSlixLUid));

    size_t number = 0, blockSize = 0;
    Bytes data;
    struct Case {
        const char* name;
        std::function<int()> op;
        int result;
    };
    // The zero results are the commands privacy mode leaves open. setPassword is tried here with
    // the read password, to show that accepting a password is not enough to leave the mode.
    const Case cases[] = {
        {"get random number", [&] { return t->getRandomNumber(number); }, 0},
        {"get random number, non-addressed", [&] { return any->getRandomNumber(number); }, 0},
        {"set password", [&] { return t->setPassword(ThIso15693_NXP::PasswordRead, kPassword); }, 0},
        {"set EAS", [&] { return t->setEas(); }, kNoTransponder},
        {"write password", [&] { return t->writePassword(ThIso15693_NXP::PasswordRead, kPassword); }, kNoTransponder},
        {"write EAS id", [&] { return t->writeEasId({0x01, 0x02}); }, kNoTransponder},
        {"read blocks", [&] { return t->readMultipleBlocks(0, 1, blockSize, data); }, kNoTransponder},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.result, c.op());
        // Checked after every case, because an operation that ended the mode would make the cases
        // behind it meaningless.
        EXPECT_TRUE(chip(kSlixLUid).privacy);
    }
    // Cleared so that the comparison below cannot pass on the number an earlier case has already
    // stored.
    number = 0;
    EXPECT_EQ(0, any->getRandomNumber(number));
    EXPECT_EQ(chip(kSlixLUid).randomNumber, number);

    EXPECT_EQ(0, any->setPassword(ThIso15693_NXP::PasswordPrivacy, zeros));
    EXPECT_FALSE(chip(kSlixLUid).privacy);
    EXPECT_TRUE(inInventory(kSlixLUid));
    // This call went unanswered while the mode was on, so its success shows the chip fully back
    // and not merely visible in the inventory.
    EXPECT_EQ(0, t->setEas());
}

TEST_F(Icode, InformationReads) {
    start({kSlixSUid, kSlix2Uid});
    auto* s = handler<ThIso15693_NXP_IcodeSLIX_S>(Mode::Addressed, kSlixSUid);
    // Selected mode puts 02 into the mode byte, which is why the last request checked below ends
    // in that byte.
    auto* x2 = handler<ThIso15693_NXP_IcodeSLIX2>(Mode::Selected, kSlix2Uid);
    ASSERT_NE(nullptr, s);
    ASSERT_NE(nullptr, x2);
    const sim::IcodeChip c = chip(kSlixSUid);

    size_t number = 0;
    EXPECT_EQ(0, s->getRandomNumber(number));
    EXPECT_EQ(c.randomNumber, number);
    // The output vectors start with filler of another length than the answer. The handler must
    // replace the content, since appending or overwriting only part of it would leave EE bytes
    // behind.
    Bytes epc(3, 0xEE);
    EXPECT_EQ(0, s->readEpc(epc));
    EXPECT_EQ(c.epc, epc);
    Bytes status(9, 0xEE);
    sim_->updateState([](sim::ReaderState& st) { st.field.find(kSlixSUid)->blocks[3].locked = true; });
    EXPECT_EQ(0, s->getMultipleBlockProtectionStatus(2, 2, status));
    // Asking for a count of 2 from block 2 covers blocks 2, 3 and 4. Only block 3 was locked,
    // hence the single 01 in the middle.
    EXPECT_EQ(Bytes({0x00, 0x01, 0x00}), status);  // the chip counts blocks less one

    SystemInfo info;
    // Six entries on purpose: the four flags of the answer must replace the list and not be added
    // to it.
    info.featureFlags = {9, 9, 9, 9, 9, 9};
    EXPECT_EQ(0, x2->getSystemInformation(info));
    EXPECT_EQ(0x10u, info.protectionPointer);
    EXPECT_EQ(0x01, info.protectionCondition);
    EXPECT_EQ(0x02, info.lockBits);
    EXPECT_EQ(std::vector<uint32_t>({0x0F, 0x1E, 0x2D, 0x3C}), info.featureFlags);
    Bytes signature;
    EXPECT_EQ(0, x2->readSignature(signature));
    EXPECT_EQ(c.signature, signature);
    // The ISO Get System Information stays callable by its name.
    KELM::TagHandler::ThIso15693::SystemInfo iso;
    // The ISO type and the extra bool select the inherited overload, which sends command 2B under
    // B0 instead of the custom AB under B1.
    EXPECT_EQ(0, x2->getSystemInformation(iso, false));
    EXPECT_EQ(Bytes({0xB0, 0x2B, 0x02}), lastSent());
}

struct AnswerCase {
    const char* name;
    uint8_t code;
    Bytes data;  // the chip's answer data, one byte too short
    bool shortLine;
    // Takes both handlers so that one table can hold commands of either class; each case uses the
    // one that offers its command.
    std::function<int(ThIso15693_NXP_IcodeSLIX_S&, ThIso15693_NXP_IcodeSLIX2&)> op;
    // Tells whether the case's output still has its starting value. An answer that fails must
    // leave the caller's variable alone.
    std::function<bool()> outputKept;
};

TEST_F(Icode, ShortAndRefusedAnswers) {
    start({kSlixSUid, kSlix2Uid});
    auto* s = handler<ThIso15693_NXP_IcodeSLIX_S>(Mode::Addressed, kSlixSUid);
    auto* x2 = handler<ThIso15693_NXP_IcodeSLIX2>(Mode::Addressed, kSlix2Uid);
    ASSERT_NE(nullptr, s);
    ASSERT_NE(nullptr, x2);
    // Recognisable starting values for the outputs. The operations and checks in the table refer
    // to them by reference, so a changed value shows up in whichever case caused it.
    size_t number = 7;
    Bytes kept{0xAA};
    Bytes out = kept;
    SystemInfo info;
    info.protectionPointer = 9;
    const AnswerCase cases[] = {
        {"getRandomNumber", 0xB2, {0xAB}, true,
         [&](auto& t, auto&) { return t.getRandomNumber(number); }, [&] { return number == 7; }},
        {"readEpc", 0xA8, Bytes(11, 0x11), false, [&](auto& t, auto&) { return t.readEpc(out); },
         [&] { return out == kept; }},
        {"block protection count beyond the data", 0xB8, {0x03, 0x00, 0x00}, true,
         [&](auto& t, auto&) { return t.getMultipleBlockProtectionStatus(0, 2, out); }, [&] { return out == kept; }},
        {"block protection count alone", 0xB8, {0x05}, true,
         [&](auto& t, auto&) { return t.getMultipleBlockProtectionStatus(0, 2, out); }, [&] { return out == kept; }},
        // Two bytes at the least, even for a count of 0.
        {"block protection count 0 alone", 0xB8, {0x00}, true,
         [&](auto& t, auto&) { return t.getMultipleBlockProtectionStatus(0, 2, out); }, [&] { return out == kept; }},
        {"getSystemInformation", 0xAB, Bytes(6, 0x11), true,
         [&](auto&, auto& t) { return t.getSystemInformation(info); },
         [&] { return info.protectionPointer == 9 && info.featureFlags.empty(); }},
        {"readSignature", 0xBD, Bytes(31, 0x11), true, [&](auto&, auto& t) { return t.readSignature(out); },
         [&] { return out == kept; }},
    };
    for (const AnswerCase& c : cases) {
        SCOPED_TRACE(c.name);
        // AB and BD are commands of the SLIX2 handler, and the script has to sit on the chip that
        // will be asked.
        const Bytes& uid = c.code == 0xAB || c.code == 0xBD ? kSlix2Uid : kSlixSUid;
        // Runs one operation against one scripted answer. Whatever the answer, the returned value
        // must match the stored last result and the output must be untouched.
        auto run = [&](const Bytes& answer) {
            script(uid, c.code, answer);
            stale();
            const int r = c.op(*s, *x2);
            EXPECT_EQ(r, lastResult());
            EXPECT_TRUE(c.outputKept());
            return r;
        };
        // Status 0 with one data byte too few: the reader reports success, so only the length
        // check can turn it into an error. There was no refusal by the chip, so the ISO error
        // stays 0.
        EXPECT_EQ(kParserError, run(cat({{0x00}, c.data})));
        EXPECT_EQ(0, lastIsoError());
        EXPECT_EQ(kIsoError, run({0x95, 0x0F}));
        EXPECT_EQ(0x0F, lastIsoError());
        EXPECT_EQ(kParserError, run({0x95}));
        // Two extra bytes make the data long enough to parse, yet the result must still be the
        // reader's status with the output unchanged. Length alone does not make an answer valid.
        EXPECT_EQ(kMoreData, run(cat({{0x94}, c.data, {0x00, 0x00}})));
    }
    // The chip counts blocks less one: a count of 2 asks for 3 status bytes,
    // and any other count is another amount than asked.
    const struct {
        const char* name;
        Bytes answer;
        int result;
        Bytes out;
    } counts[] = {
        {"three, a byte behind", {0x00, 0x03, 0xA1, 0xB2, 0xC3, 0x77}, 0, {0xA1, 0xB2, 0xC3}},
        {"none", {0x00, 0x00, 0x77}, kParserError, kept},
        {"two", {0x00, 0x02, 0xA1, 0xB2, 0xC3}, kParserError, kept},
        {"four", {0x00, 0x04, 0xA1, 0xB2, 0xC3, 0xD4}, kParserError, kept},
    };
    // A call for a count of 2 expects a count byte of 3. With 00 03 A1 B2 C3 77 the three status
    // bytes are taken and the trailing 77 is ignored. Counts of 0, 2 and 4 fail although enough
    // bytes follow, so the count byte is compared with the request and not just with the length.
    for (const auto& c : counts) {
        SCOPED_TRACE(c.name);
        script(kSlixSUid, 0xB8, c.answer);
        // Refilled each time, since the first row succeeds and leaves its three status bytes in
        // the output.
        out = kept;
        EXPECT_EQ(c.result, s->getMultipleBlockProtectionStatus(0, 2, out));
        EXPECT_EQ(c.out, out);
    }
    // 256 blocks: the count byte wraps to 0.
    script(kSlixSUid, 0xB8, cat({{0x00, 0x00}, Bytes(256, 0x01)}));
    // A count of 255 asks for 256 status bytes, and 256 in one byte is 0. A count byte of 0 is
    // therefore right for this request alone, while the same byte was refused above for a count of
    // 2.
    EXPECT_EQ(0, s->getMultipleBlockProtectionStatus(0, 255, out));
    EXPECT_EQ(Bytes(256, 0x01), out);
    // The alarm's data never counts.
    script(kSlixSUid, 0xA5, {0x00, 0x12});
    // The scripted answer carries a byte behind status 0. The alarm reports only through its
    // result, so extra data must not turn success into an error.
    EXPECT_EQ(0, s->easAlarm());
}

// ---------------------------------------------------------------- ICODE DNA raw frames

TEST_F(Icode, DnaConfigurationAndRandomIdOnTheChip) {
    start({kDnaUid});
    auto* t = handler<ThIso15693_NXP_IcodeDNA>(Mode::Addressed, kDnaUid);
    ASSERT_NE(nullptr, t);
    Bytes data(10, 0xEE);
    EXPECT_EQ(0, t->readConfig(2, 2, data));
    // Two blocks of four bytes make eight, which replace the ten filler bytes.
    EXPECT_EQ(cat({chip(kDnaUid).config[2], chip(kDnaUid).config[3]}), data);
    EXPECT_EQ(0, t->writeConfig(5, kPassword));
    EXPECT_EQ(kPassword, chip(kDnaUid).config[5]);
    EXPECT_EQ(0, t->pickRandomId());
    // The command returns no data to the caller, so the simulated chip's counter is the only proof
    // that it was carried out.
    EXPECT_EQ(1u, chip(kDnaUid).randomIdsPicked);

    // The transponder's refusals inside a raw answer of reader status 0:
    // 0x95 with its ISO/IEC 15693-3 code, the output untouched.
    sim_->updateState([](sim::ReaderState& s) { s.field.find(kDnaUid)->icode->lockedConfig.insert(6); });
    const Bytes kept = data;
    stale();
    // Blocks 62 to 65 run past the end of the configuration, whose last block is 63. The start and
    // count are within the handler's own limits, so the request is sent and the chip refuses it
    // with 0x10.
    EXPECT_EQ(kIsoError, t->readConfig(62, 4, data));
    EXPECT_EQ(0x10, lastIsoError());
    EXPECT_EQ(kIsoError, lastResult());
    EXPECT_EQ(kept, data);
    // Block 6 exists but is locked, which gives 0x12. Block 64 below does not exist and gives
    // 0x10, although the handler would accept numbers up to 255.
    EXPECT_EQ(kIsoError, t->writeConfig(6, kPassword));
    EXPECT_EQ(0x12, lastIsoError());
    EXPECT_EQ(kIsoError, t->writeConfig(64, kPassword));
    EXPECT_EQ(0x10, lastIsoError());
}

TEST_F(Icode, DnaRawAnswers) {
    start({kDnaUid});
    auto* t = handler<ThIso15693_NXP_IcodeDNA>(Mode::Addressed, kDnaUid);
    ASSERT_NE(nullptr, t);
    // Sets the reply to every raw frame from now on: first the reader's status, then what the
    // transponder sent, namely a flag byte, the data and two CRC bytes. It stays until it is set
    // again, so several reads can be tried against one answer.
    auto answer = [&](const Bytes& statusAndRaw) {
        sim_->updateState([&](sim::ReaderState& s) { s.field.transparentAnswer = statusAndRaw; });
    };
    const Bytes kept(10, 0xEE);
    Bytes data = kept;
    auto read = [&](size_t blocks) {
        stale();
        const int r = t->readConfig(0, blocks, data);
        EXPECT_EQ(r, lastResult());
        return r;
    };
    answer({0x00, 0x00, 0xA1, 0xB2, 0xC3, 0xD4, 0x5E, 0x6F});
    // Of 00 00 A1 B2 C3 D4 5E 6F the first byte is the reader's status and the second the flags,
    // and the last two are the CRC. That leaves the four bytes of one block. The same CRC bytes
    // follow different data further down, so the handler drops them without comparing.
    EXPECT_EQ(0, read(1));
    EXPECT_EQ(Bytes({0xA1, 0xB2, 0xC3, 0xD4}), data);
    // Another amount than the blocks asked: 1 block for 2, none for 1, and
    // 2 for 1; data keeps what it held.
    data = kept;
    EXPECT_EQ(kParserError, read(2));
    EXPECT_EQ(kept, data);
    answer({0x00, 0x00, 0x5E, 0x6F});
    EXPECT_EQ(kParserError, read(1));
    EXPECT_EQ(kept, data);
    answer({0x00, 0x00, 0xA1, 0xB2, 0xC3, 0xD4, 0xA5, 0xB6, 0xC7, 0xD8, 0x5E, 0x6F});
    EXPECT_EQ(kParserError, read(1));
    EXPECT_EQ(kept, data);
    // The same answer that was refused for one block is right for two, so the amount is measured
    // against the request.
    EXPECT_EQ(0, read(2));
    EXPECT_EQ(Bytes({0xA1, 0xB2, 0xC3, 0xD4, 0xA5, 0xB6, 0xC7, 0xD8}), data);
    // No room for flags and CRC.
    data = kept;
    answer({0x00, 0x00, 0x5E});
    // The reader's status is followed by two bytes, one short of the flag byte and CRC. The
    // handler must notice before it takes the CRC off the end, as the length would otherwise fall
    // below zero.
    EXPECT_EQ(kParserError, read(1));
    EXPECT_EQ(kept, data);
    answer({0x00});
    EXPECT_EQ(kParserError, read(1));
    // The error flag without a code behind it.
    answer({0x00, 0x01});
    EXPECT_EQ(kParserError, read(1));
    // pickRandomId expects no data, but it has to check the error code's presence in the same way
    // as readConfig.
    EXPECT_EQ(kParserError, t->pickRandomId());
    answer({0x00, 0x03, 0x12, 0x5E, 0x6F});
    // Flags 03 have the error bit set, so the byte behind them is the chip's code, 0x12. The
    // reader's status was 0, so the handler itself has to turn this into kIsoError.
    EXPECT_EQ(kIsoError, t->pickRandomId());
    EXPECT_EQ(0x12, lastIsoError());
    // The reader's own statuses.
    answer({0x01});
    // A status other than 0 is dealt with before the raw part is looked at. Here no flag byte
    // follows at all, and the result is still the status and not a parser error.
    EXPECT_EQ(kNoTransponder, read(1));
    EXPECT_EQ(kept, data);
    answer({0x95, 0x0F});
    // Here 95 is the reader's own status, with the code right behind it and no flag byte between.
    // It must end in the same result and ISO error as a refusal found inside the raw answer.
    EXPECT_EQ(kIsoError, read(1));
    EXPECT_EQ(0x0F, lastIsoError());
    answer({0x95});
    EXPECT_EQ(kParserError, read(1));
    EXPECT_EQ(kept, data);
}

// ---------------------------------------------------------------- interface

// Whether a public member of this name takes exactly these arguments:
// Exact<U> converts to U alone, so that the two protectPage forms differ.
template <typename U>
struct Exact {
    // Enabled only when the wanted type is exactly U. A plain value would not do, because integers
    // convert into one another and a call with one form's arguments could match the other form.
    // There is no body since it is used only in unevaluated expressions.
    template <typename V, std::enable_if_t<std::is_same<V, U>::value, int> = 0>
    operator V() const;
};
// Defines a trait that is true when the call compiles from outside the class. If the member is
// absent, not public or takes other arguments, substitution fails and the false primary template
// stays. The tuple keeps the argument types together as one parameter, so the defaulted void can
// follow it; with no arguments given it is simply an empty tuple.
#define KELM_OFFERS(Trait, member, ...)                                                                   \
    template <typename T, typename Args, typename = void>                                                \
    struct Trait##Of : std::false_type {};                                                               \
    template <typename T, typename... A>                                                                 \
    struct Trait##Of<T, std::tuple<A...>, std::void_t<decltype(std::declval<T&>().member(std::declval<A>()...))>> \
        : std::true_type {};                                                                             \
    template <typename T>                                                                                \
    using Trait = Trait##Of<T, std::tuple<__VA_ARGS__>>;

using ByteVector = std::vector<unsigned char>;
using IsoInfo = KELM::TagHandler::ThIso15693::SystemInfo;
// The argument types decide which overload is looked for. The two getSystemInformation traits
// differ only in them, and so do the two for protectPage. A signature changed in a handler makes
// its trait false, which then shows in the table below.
KELM_OFFERS(OffersSetEas, setEas)
KELM_OFFERS(OffersResetEas, resetEas)
KELM_OFFERS(OffersLockEas, lockEas)
KELM_OFFERS(OffersEasAlarm, easAlarm)
KELM_OFFERS(OffersProtectEas, passwordProtectEas)
KELM_OFFERS(OffersProtectAfi, passwordProtectAfi)
KELM_OFFERS(OffersWriteEasId, writeEasId, const ByteVector&)
KELM_OFFERS(OffersRandomNumber, getRandomNumber, size_t&)
KELM_OFFERS(OffersSetPassword, setPassword, Pwd, const ByteVector&)
KELM_OFFERS(OffersWritePassword, writePassword, Pwd, const ByteVector&)
KELM_OFFERS(OffersLockPassword, lockPassword, Pwd)
KELM_OFFERS(OffersDestroy, destroy)
KELM_OFFERS(OffersDestroySliS, destroySLI_S)
KELM_OFFERS(OffersPrivacy, enablePrivacy)
KELM_OFFERS(OffersProtectPage, protectPage, Exact<size_t>, Exact<ThIso15693_NXP::ProtectionStatus>)
KELM_OFFERS(OffersProtectPageBytes, protectPage, Exact<uint8_t>, Exact<uint8_t>)
KELM_OFFERS(OffersProtectPageExt, protectPageExt, uint8_t, uint8_t)
KELM_OFFERS(OffersLockPage, lockPageProtectionCondition, size_t)
KELM_OFFERS(OffersPasswordProtection, passwordProtection, bool)
KELM_OFFERS(OffersReadEpc, readEpc, ByteVector&)
KELM_OFFERS(OffersBlockProtection, getMultipleBlockProtectionStatus, size_t, size_t, ByteVector&)
KELM_OFFERS(OffersNxpSystemInfo, getSystemInformation, SystemInfo&)
KELM_OFFERS(OffersIsoSystemInfo, getSystemInformation, IsoInfo&, bool)
KELM_OFFERS(OffersSignature, readSignature, ByteVector&)
KELM_OFFERS(OffersPickRandomId, pickRandomId)
KELM_OFFERS(OffersReadConfig, readConfig, size_t, size_t, ByteVector&)
KELM_OFFERS(OffersWriteConfig, writeConfig, size_t, const ByteVector&)

// One bit per row of the interface table.
enum : unsigned {
    kEas = 1u << 0,  // setEas, resetEas, lockEas, easAlarm
    kProtectEas = 1u << 1,
    kProtectAfi = 1u << 2,
    kEasId = 1u << 3,
    kRandom = 1u << 4,
    kPasswords = 1u << 5,  // setPassword, writePassword, lockPassword
    kDestroy = 1u << 6,
    kDestroySliS = 1u << 7,
    kPrivacy = 1u << 8,
    kPage = 1u << 9,       // protectPage(page number, ProtectionStatus)
    kPageBytes = 1u << 10,  // protectPage(two bytes), the two-byte form
    kLockPage = 1u << 11,
    kPasswordProtection = 1u << 12,
    kEpc = 1u << 13,
    kBlockProtection = 1u << 14,
    kNxpInfo = 1u << 15,
    kSignature = 1u << 16,
    kRawFrames = 1u << 17,  // pickRandomId, readConfig, writeConfig
    kOther = 1u << 18,      // a half-offered row, or protectPageExt under its own name
};

// The bit of a row of several operations; kOther when only some are offered.
constexpr unsigned row(std::initializer_list<bool> offers, unsigned bit) {
    // With three offers, none gives 0, all three give the row's bit and one or two give kOther. No
    // expected column contains kOther, so a class that publishes only part of a group cannot
    // match.
    unsigned count = 0;
    for (bool o : offers) count += o ? 1u : 0u;
    return count == 0 ? 0u : count == offers.size() ? bit : kOther;
}

template <typename T>
constexpr unsigned offered() {
    // Joins the rows into one mask per class. protectPageExt passes kOther as its own bit, so a
    // class that makes that name public fails its comparison even though it offers the operation
    // completely.
    return row({OffersSetEas<T>::value, OffersResetEas<T>::value, OffersLockEas<T>::value, OffersEasAlarm<T>::value},
               kEas) |
           row({OffersProtectEas<T>::value}, kProtectEas) | row({OffersProtectAfi<T>::value}, kProtectAfi) |
           row({OffersWriteEasId<T>::value}, kEasId) | row({OffersRandomNumber<T>::value}, kRandom) |
           row({OffersSetPassword<T>::value, OffersWritePassword<T>::value, OffersLockPassword<T>::value}, kPasswords) |
           row({OffersDestroy<T>::value}, kDestroy) | row({OffersDestroySliS<T>::value}, kDestroySliS) |
           row({OffersPrivacy<T>::value}, kPrivacy) | row({OffersProtectPage<T>::value}, kPage) |
           row({OffersProtectPageBytes<T>::value}, kPageBytes) | row({OffersProtectPageExt<T>::value}, kOther) |
           row({OffersLockPage<T>::value}, kLockPage) | row({OffersPasswordProtection<T>::value}, kPasswordProtection) |
           row({OffersReadEpc<T>::value}, kEpc) | row({OffersBlockProtection<T>::value}, kBlockProtection) |
           row({OffersNxpSystemInfo<T>::value}, kNxpInfo) | row({OffersSignature<T>::value}, kSignature) |
           row({OffersPickRandomId<T>::value, OffersReadConfig<T>::value, OffersWriteConfig<T>::value}, kRawFrames);
}

// The expected masks. Some build on another class's mask, as SLI-S does on SLI-L, so a bit added
// to one column reaches the columns made from it. Change the derived ones together with it.
constexpr unsigned kSliColumn = kEas;
constexpr unsigned kSlixColumn = kEas | kProtectEas | kProtectAfi | kRandom | kPasswords;
constexpr unsigned kSliLColumn = kEas | kProtectEas | kEasId | kRandom | kPasswords | kDestroy | kPrivacy;
constexpr unsigned kSliSColumn =
    kSliLColumn | kDestroySliS | kPage | kLockPage | kPasswordProtection | kEpc | kBlockProtection;
constexpr unsigned kSlixLColumn = kSliLColumn | kProtectAfi;
constexpr unsigned kSlixSColumn = kSliSColumn | kProtectAfi;
// Carries the two-byte protectPage but not the page form with ProtectionStatus. The comparison is
// exact, so the page form turning up here through inheritance would stop the build.
constexpr unsigned kSlix2Column =
    kSlixLColumn | kEpc | kNxpInfo | kPageBytes | kLockPage | kPasswordProtection | kSignature;
// Written out in full because it lacks the password, destroy and privacy groups that the SLI-L
// column would bring along.
constexpr unsigned kDnaColumn =
    kEas | kProtectEas | kProtectAfi | kEasId | kRandom | kNxpInfo | kPageBytes | kLockPage | kSignature | kRawFrames;

// The masks are compared for equality at compile time. A method that became public by accident
// breaks the build just as a missing one does.
static_assert(offered<ThIso15693_NXP_IcodeSLI>() == kSliColumn, "SLI");
static_assert(offered<ThIso15693_NXP_IcodeSLIX>() == kSlixColumn, "SLIX");
static_assert(offered<ThIso15693_NXP_IcodeSLI_L>() == kSliLColumn, "SLI-L");
static_assert(offered<ThIso15693_NXP_IcodeSLI_S>() == kSliSColumn, "SLI-S");
static_assert(offered<ThIso15693_NXP_IcodeSLIX_L>() == kSlixLColumn, "SLIX-L");
static_assert(offered<ThIso15693_NXP_IcodeSLIX_S>() == kSlixSColumn, "SLIX-S");
static_assert(offered<ThIso15693_NXP_IcodeSLIX2>() == kSlix2Column, "SLIX2");
static_assert(offered<ThIso15693_NXP_IcodeDNA>() == kDnaColumn, "DNA");
static_assert(offered<ThIso15693_NXP>() == 0u, "NXP base");
// The ISO form of Get System Information stays callable by its name.
static_assert(OffersIsoSystemInfo<ThIso15693_NXP_IcodeSLI>::value && OffersIsoSystemInfo<ThIso15693_NXP_IcodeSLIX>::value &&
                  OffersIsoSystemInfo<ThIso15693_NXP_IcodeSLIX2>::value &&
                  OffersIsoSystemInfo<ThIso15693_NXP_IcodeSLIX_S>::value &&
                  OffersIsoSystemInfo<ThIso15693_NXP_IcodeDNA>::value,
              "ISO getSystemInformation");
// The detection itself: a public member is found, a protected one is not.
static_assert(OffersSetEas<ThIso15693_NXP_IcodeSLI>::value && !OffersDestroy<ThIso15693_NXP_IcodeSLI>::value,
              "detection");

// ---------------------------------------------------------------- log lines

// The handler lines of one script under each log condition alone: entry
// lines (logapi, logtaghandler), OK and error lines (logtaghandler), error
// lines (logerror), short-answer lines (logpayload, logerror).
TEST_F(Icode, LogLinesPerCondition) {
    start({kSlixSUid}, "logapi=on\nlogtaghandler=on\nlogpayload=on\nlogerror=on");
    // 0x10105 is the mask with the four conditions of start() on. If the logger took its
    // configuration earlier in the process, these settings have no effect, so the test is skipped
    // instead of failing on lines that were never written.
    if (base_->getLogger()->logFlags() != 0x10105u) GTEST_SKIP() << "the logger configuration was read before";
    auto* t = handler<ThIso15693_NXP_IcodeSLIX_S>(Mode::Addressed, kSlixSUid);
    auto* none = handler<ThIso15693_NXP_IcodeSLIX_S>(Mode::NonAddressed, {});
    ASSERT_NE(nullptr, t);
    ASSERT_NE(nullptr, none);
    // A count byte with nothing behind it, so the exchange succeeds but the parsing fails.
    // Together with the status 01 scripted below for setEas, this provokes both kinds of error
    // line in every pass.
    script(kSlixSUid, 0xB8, {0x00, 0x05});
    script(kSlixSUid, 0xA2, {0x01});
    // The lines name the SLI class although the handlers are SLIX-S, because the operations are
    // logged by the class that implements them.
    const std::string sli = "KELM::TagHandler::ThIso15693_NXP_IcodeSLI::";
    const std::string addr = " ThAddr=E004021000000005 :: ";
    const std::string entrySet = sli + "setPassword:[0-9]+" + addr + "passwordIdentifier=0x1 password=## ## ## ##";
    const std::string entrySig = sli + "getMultipleBlockProtectionStatus:[0-9]+" + addr + "firstDataBlock=0 noOfDataBlocks=1";
    const std::string entryLock = sli + "lockPassword:[0-9]+ ThAddr=non :: passwordIdentifier=0x10";
    const std::string entryEas = sli + "setEas:[0-9]+" + addr;
    const std::string okSet = sli + "setPassword:[0-9]+ :: OK";
    // The short answer still gets its OK line, because that line reports the exchange. The parsing
    // failure is a separate line under other conditions.
    const std::string okSig = sli + "getMultipleBlockProtectionStatus:[0-9]+ :: OK";
    const std::string shortSig = sli + "getMultipleBlockProtectionStatus:[0-9]+ :: LibError=-104";
    const std::string errorEas = sli + "setEas:[0-9]+ ERROR :: RdrState=0x01: .+";
    struct Case {
        const char* condition;
        std::vector<std::string> lines;
    };
    // The refused lockPassword leaves only its entry line: it appears under neither logerror nor
    // logpayload, and it gets no OK or ERROR line.
    const Case cases[] = {
        {"logapi", {entrySet, entrySig, entryLock, entryEas}},
        {"logtaghandler", {entrySet, okSet, entrySig, okSig, entryLock, entryEas, errorEas}},
        {"logpayload", {shortSig}},
        {"logerror", {shortSig, errorEas}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.condition);
        // The chosen condition stands in the list twice, first off and then on, and the later
        // entry has to win. Switching everything off first removes what the previous pass had left
        // on.
        const std::string conditions =
            std::string("logapi=off,logtaghandler=off,logpayload=off,logerror=off,") + c.condition + "=on";
        base_->getLogger()->setLogConditions(conditions.c_str(), ',');
        // The log keeps growing through the passes, so only lines from this index on belong to the
        // current one.
        const size_t before = log_->lines().size();
        Bytes signature;
        // The expected lists follow the order of these four calls, because the lines are compared
        // one by one. Their results are the same in every pass, so the log conditions do not
        // affect what the operations return.
        EXPECT_EQ(0, t->setPassword(ThIso15693_NXP::PasswordRead, kPassword));
        EXPECT_EQ(kParserError, t->getMultipleBlockProtectionStatus(0, 1, signature));
        EXPECT_EQ(kAddressModeError, none->lockPassword(ThIso15693_NXP::PasswordEasAfi));
        EXPECT_EQ(kNoTransponder, t->setEas());
        std::vector<std::string> lines;
        const auto all = log_->lines();
        for (size_t i = before; i < all.size(); ++i)
            if (all[i].find("KELM::TagHandler::") != std::string::npos) lines.push_back(all[i]);
        // A different number of lines has to stop the test, since the loop indexes both lists with
        // the same counter. The patterns are anchored only at the end, so a line may start with
        // anything.
        ASSERT_EQ(c.lines.size(), lines.size()) << logtest::joined(lines);
        for (size_t i = 0; i < lines.size(); ++i)
            EXPECT_TRUE(std::regex_search(lines[i], std::regex(c.lines[i] + "$"))) << lines[i] << "\n" << c.lines[i];
    }
}

// ---------------------------------------------------------------- secrets

// With every log on, frames and payloads included, the password appears in
// no line, and the request buffer no longer holds it after the exchange.
TEST_F(Icode, PasswordsReachNoLogAndLeaveNoTrace) {
    start({kSlixSUid}, "logapi=on\nlogtaghandler=on\nlogpayload=on\nlogerror=on",
          "[QUIRN]\nlogprotocol=on\nlogpayload=on\nlogerror=on");
    if (base_->getLogger()->logFlags() != 0x10105u) GTEST_SKIP() << "the logger configuration was read before";
    // The password sits behind the eight UID bytes in an addressed request and right behind the
    // identifier in a selected one, so wiping and masking are tried at both positions.
    // Non-addressed is left out because writePassword refuses it.
    ThIso15693_NXP_IcodeSLIX_S* handlers[] = {handler<ThIso15693_NXP_IcodeSLIX_S>(Mode::Addressed, kSlixSUid),
                                              handler<ThIso15693_NXP_IcodeSLIX_S>(Mode::Selected, kSlixSUid)};
    for (auto* t : handlers) {
        ASSERT_NE(nullptr, t);
        EXPECT_EQ(0, t->setPassword(ThIso15693_NXP::PasswordRead, kPassword));
        Bytes request(base_->getPlBuf().request.m_data,
                      base_->getPlBuf().request.m_data + base_->getPlBuf().request.m_length);
        EXPECT_FALSE(holds(request, kPassword));
        // Writes the password the chip already holds, so the second handler can still present it
        // and the check after the loop finds it unchanged.
        EXPECT_EQ(0, t->writePassword(ThIso15693_NXP::PasswordRead, kPassword));
        request.assign(base_->getPlBuf().request.m_data,
                       base_->getPlBuf().request.m_data + base_->getPlBuf().request.m_length);
        EXPECT_FALSE(holds(request, kPassword));
    }
    // Proves that the real bytes reached the chip. Without this, a handler that sent only masked
    // or blank bytes would pass the checks on the log.
    EXPECT_EQ(kPassword, chip(kSlixSUid).passwords.at(0x01));
    module_->disconnect();
    // Read after the disconnect, so that lines written while the connection closes are searched as
    // well.
    const std::string text = log_->allText();
    // Payload log and frame log show the requests, masked from the mode byte.
    EXPECT_NE(std::string::npos, text.find("KELM RH=1 KELM::Payload::PlBase::transceive"));
    EXPECT_NE(std::string::npos, text.find(":: QUIRN "));
    // A selected setPassword has nine bytes: B1 04 B3 in clear, then mode, identifier and four
    // password bytes as six masks. An addressed request is longer, and the same pattern matches
    // its beginning.
    EXPECT_NE(std::string::npos, text.find(">>   B1 04 B3 ## ## ## ## ## ##"));
    EXPECT_NE(std::string::npos, text.find(">>   B1 04 B4 ## ## ## ## ## ##"));
    // Covers spaced and joined hex in both cases. The two middle bytes alone are searched too, so
    // that a dump showing only part of the password would also be noticed.
    for (const char* shown : {"5E C7 E7 2A", "5EC7E72A", "5e c7 e7 2a", "5ec7e72a", "C7 E7", "C7E7"})
        EXPECT_EQ(std::string::npos, text.find(shown)) << shown;
}

// The DNA's forwards write the ICODE SLI operations' lines; its own
// operations name their block parameters.
TEST_F(Icode, DnaLogLines) {
    start({kDnaUid}, "logapi=on");
    if (base_->getLogger()->logFlags() != 0x1u) GTEST_SKIP() << "the logger configuration was read before";
    auto* t = handler<ThIso15693_NXP_IcodeDNA>(Mode::Selected, kDnaUid);
    ASSERT_NE(nullptr, t);
    Bytes data;
    // The DNA has protectPage under this name, yet the line expected for it says protectPageExt of
    // the SLI class, with both bytes as hexadecimal parameters.
    EXPECT_EQ(0, t->protectPage(0x05, 0x01));
    EXPECT_EQ(0, t->readConfig(3, 2, data));
    EXPECT_EQ(0, t->writeConfig(3, kPassword));
    EXPECT_EQ(0, t->pickRandomId());
    std::vector<std::string> lines;
    for (const std::string& line : log_->lines())
        if (line.find("KELM::TagHandler::") != std::string::npos) lines.push_back(line);
    const std::string dna = "KELM::TagHandler::ThIso15693_NXP_IcodeDNA::";
    // The writeConfig line names only the block address. The pattern runs to the end of the line,
    // so a line that also printed the block's data would not match.
    const std::string expected[] = {
        "KELM::TagHandler::ThIso15693_NXP_IcodeSLI::protectPageExt:[0-9]+ ThAddr=sel :: ppa=0x5 extProtectionStatus=0x1",
        dna + "readConfig:[0-9]+ ThAddr=sel :: blockAddr=3 numOfBlocks=2",
        dna + "writeConfig:[0-9]+ ThAddr=sel :: blockAddr=3",
        dna + "pickRandomId:[0-9]+ ThAddr=sel :: ",
    };
    ASSERT_EQ(std::size(expected), lines.size()) << logtest::joined(lines);
    for (size_t i = 0; i < lines.size(); ++i)
        EXPECT_TRUE(std::regex_search(lines[i], std::regex(expected[i] + "$"))) << lines[i];
}

// A refusal inside the raw answer is logged as the reader's 0x95 is.
TEST_F(Icode, DnaRawRefusalLoggedAsIsoError) {
    start({kDnaUid}, "logerror=on");
    if (base_->getLogger()->logFlags() != 0x10000u) GTEST_SKIP() << "the logger configuration was read before";
    auto* t = handler<ThIso15693_NXP_IcodeDNA>(Mode::Addressed, kDnaUid);
    ASSERT_NE(nullptr, t);
    Bytes data;
    // Block 200 passes the handler's limit of 255, so the frame is sent and the chip refuses it
    // with 0x10 inside a raw answer of reader status 0.
    EXPECT_EQ(kIsoError, t->readConfig(200, 1, data));
    std::vector<std::string> lines;
    for (const std::string& line : log_->lines())
        if (line.find("KELM::TagHandler::") != std::string::npos) lines.push_back(line);
    // With logerror alone there is no entry line, so the refusal must produce exactly one line:
    // not missing because the reader reported success, and not doubled by the raw parsing.
    ASSERT_EQ(1u, lines.size()) << logtest::joined(lines);
    EXPECT_TRUE(std::regex_search(
        lines[0], std::regex("KELM::TagHandler::ThIso15693_NXP_IcodeDNA::readConfig:[0-9]+ ERROR :: IsoErr=0x10$")))
        << lines[0];
}

}  // namespace

// The ISO 14443 handlers below the T=CL level, end to end: a reader module
// connected to the simulated reader's ISO 14443 field (an A card with a
// MIFARE Classic key set, Ultralight version bytes and a my-d move chip, a
// B card and an ASK CTx card), handlers from the reader's factory for the
// items of its inventory. Covered: names and codes of every class, the
// exact requests per operation and addressing mode, the answers of each
// exchange kind, every failure of the my-d move answer evaluation, CRC_A
// against the standard's values and an independent implementation, keys
// from the reader's store, and the secrets kept out of logs and requests.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "IntRdrBase.h"
#include "KelmCardInfo14443.h"
#include "KelmKeys.h"
#include "ReaderModule.h"
#include "Th14443.h"
#include "Th14443Crc.h"
#include "Th14443_2.h"
#include "Th14443_3.h"
#include "Th14443_3_ASK_CTx.h"
#include "Th14443_3_Infineon_Myd.h"
#include "Th14443_3_Infineon_MydMove.h"
#include "Th14443_3_NXP_MifareClassic.h"
#include "Th14443_3_NXP_MifareUltralight.h"
#include "kelmLogFile.h"
#include "simReader.h"
#include "zkProtocol.h"

namespace {

using Bytes = std::vector<uint8_t>;
using KELM::TagHandler::ThBase;
using KELM::TagHandler::ThIso14443;
using KELM::TagHandler::ThIso14443_3;
using KELM::TagHandler::ThIso14443_3_ASK_CTx;
using KELM::TagHandler::ThIso14443_3_Infineon_Myd;
using KELM::TagHandler::ThIso14443_3_Infineon_MydMove;
using KELM::TagHandler::ThIso14443_3_NXP_MifareClassic;
using KELM::TagHandler::ThIso14443_3_NXP_MifareUltralight;
using MydMove = ThIso14443_3_Infineon_MydMove;
using Classic = ThIso14443_3_NXP_MifareClassic;
using Ultralight = ThIso14443_3_NXP_MifareUltralight;

// These negative codes are the ones the handler sets itself, while a refusal by the reader comes
// back as its positive status byte, such as 0x01 or 0x95. kTagFailed is the lowest of the six, so
// the tests with a silent reader use it as a bound: a communication code such as -5015 lies below
// it.
constexpr int kLengthError = -102;
constexpr int kParserError = -104;
constexpr int kAddressModeError = -105;
constexpr int kParameterError = -120;
constexpr int kResponseError = -125;
constexpr int kTagFailed = -126;

// Left in the reader before each operation, which must overwrite both.
constexpr int kStaleResult = 77;
// The value differs from 0 and from the 0x0A that the answer tests expect, so an operation that
// never writes the ISO error is noticed. getProtocolInfo is the exception: there the stale value
// has to survive.
constexpr uint32_t kStaleIsoError = 0x55;

// The seven bytes are kIddA without its leading 0x00. Mode::Addressed7 puts them into the item in
// place of the eight-byte IDD, which makes the handler send a length byte ahead of the UID.
const Bytes kUid7{0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x04};  // the simulated A card's UID
const Bytes kIddA{0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x04};
// The key is kept twice: as an array because authenticate and setKey take it in that form, and as
// kKeyBytes for building expected requests and for comparing with what the simulated card
// recorded.
const uint8_t kKey[6] = {0xC3, 0x5A, 0x19, 0xE7, 0x2D, 0x84};
const Bytes kKeyBytes(kKey, kKey + 6);
// access and setPassword refuse a vector of fewer than eight bytes, yet only the first four travel
// to the chip. The secrets test therefore searches for those four and not for the whole vector.
const Bytes kPassword{0x9E, 0x3B, 0x71, 0xD4, 0x00, 0x00, 0x00, 0x00};
const Bytes kEv1Version{0x00, 0x04, 0x03, 0x01, 0x01, 0x00, 0x0B, 0x03};

// Joins the parts in order, so an expected request can be written as command bytes, mode bytes and
// parameters side by side. An empty part adds nothing.
Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// Data followed by its CRC_A, least significant byte first.
Bytes withCrc(const Bytes& data) {
    // The checksum comes from the function under test, so a frame built here only shows that
    // handler and helper agree. The CrcA test and the literal F1 FC in MydMoveReadsAndDecrement
    // tie it to outside values. For 00 00 the CRC is 0x1EA0 and the result is 00 00 A0 1E.
    const uint16_t crc = KELM::TagHandler::crcA(data.data(), data.size());
    return cat({data, {static_cast<uint8_t>(crc), static_cast<uint8_t>(crc >> 8)}});
}

// makeAny turns a mode into a handler and modeBytes into the bytes expected in its request, so a
// new mode needs an entry in both. LongUid serves only the refusal test, because its command never
// leaves the handler.
enum class Mode { NonAddressed, Addressed, Addressed7, Selected, LongUid };

// The switch has no default, which lets a compiler warn when an enumerator is added without a
// name. The last return is reached only by a value outside the enumeration.
const char* modeName(Mode m) {
    switch (m) {
    case Mode::NonAddressed: return "non-addressed";
    case Mode::Addressed: return "addressed, 8-byte UID";
    case Mode::Addressed7: return "addressed, 7-byte UID";
    case Mode::Selected: return "selected";
    case Mode::LongUid: return "addressed, 256-byte UID";
    }
    return "?";
}

// The address-mode bytes a request carries behind its command bytes.
Bytes modeBytes(Mode m, uint8_t base = 0x00) {
    // The base value is ORed into the mode byte, because the key-given MIFARE Classic request
    // marks itself there with 0x08. With that base, Addressed gives 09 and the eight IDD bytes,
    // Addressed7 gives 19 07 and the seven UID bytes, and Selected gives 0A alone. LongUid yields
    // nothing, as no request is expected for it.
    switch (m) {
    case Mode::NonAddressed: return {base};
    case Mode::Addressed: return cat({{static_cast<uint8_t>(base | 0x01)}, kIddA});
    case Mode::Addressed7: return cat({{static_cast<uint8_t>(base | 0x11), 0x07}, kUid7});
    case Mode::Selected: return {static_cast<uint8_t>(base | 0x02)};
    case Mode::LongUid: return {};
    }
    return {};
}

// Fixture with a simulated reader and a module connected to it over TCP. SetUp fills the field,
// connects and takes an inventory; the tests then build handlers from the items found, run
// operations through run(), and compare the requests the simulator recorded and the state its
// cards are left in.
class Iso14443 : public ::testing::Test {
protected:
    // The reader's log goes to a file with these conditions; the logger
    // reads its configuration once per process, so a test that checks log
    // lines runs in a process of its own (as ctest runs each).
    explicit Iso14443(const std::string& conditions = "", const std::string& extraSections = "")
        : log_(conditions, extraSections) {}

    // False (and the test skipped) when an earlier module of this process
    // read another logger configuration.
    bool logConfigured(uint32_t flags) { return base().getLogger()->logFlags() == flags; }
    std::vector<std::string> linesSince(size_t before) const {
        const auto all = log_.lines();
        return std::vector<std::string>(all.begin() + static_cast<long>(before < all.size() ? before : all.size()),
                                        all.end());
    }

    void SetUp() override {
        // The cards have to be in the field before the inventory further down, which is where the
        // items come from. Index 0x00 of classicKeys is the key type the tests pass to
        // authenticate, so kKey opens the card only under that type.
        sim_.updateState([](sim::ReaderState& s) {
            sim::Iso14443ACard a;
            a.classicKeys[0x00] = kKeyBytes;
            a.version = kEv1Version;
            a.mydMove = sim::MydMoveChip{};
            s.field.iso14443a = a;
            s.field.iso14443b = sim::Iso14443BCard{};
            s.field.askCtx = sim::AskCtxCard{};
        });
        // listenTcp starts the listener and gives the port in the same expression, so the
        // simulator is ready before connect is called. The short receive timeout limits how long
        // the tests with a silent or wrongly echoed answer wait, since those run until it ends.
        KELM::Connector c = KELM::Connector::createTcpConnector("127.0.0.1", sim_.listenTcp());
        c.receiveTimeout = 300;
        ASSERT_EQ(0, module_.connect(c));
        ASSERT_EQ(0, module_.readReaderIdentification());
        ASSERT_EQ(0, module_.hm.inventory(true, KELM::InventoryParam()));
        // Items are told apart by transponder type and not by position, so the tests do not depend
        // on the order in which the inventory reports the cards.
        for (unsigned i = 0; i < module_.hm.itemCount(); ++i) {
            const KELM::TagItem& item = module_.hm.tagItem(i);
            if (item.trType == 0x04) itemA_ = item;
            if (item.trType == 0x05) itemB_ = item;
            if (item.trType == 0x11) itemAsk_ = item;
        }
        // A fatal failure in SetUp keeps the test body from running. Without this check a missing
        // A card would leave itemA_ default constructed, and the addressed tests would fail later
        // with misleading request differences.
        ASSERT_EQ(kIddA, itemA_.idd);
    }
    // The module disconnects while the simulator still listens. In the opposite order the module
    // would be closing a line whose other end had already gone.
    void TearDown() override {
        module_.disconnect();
        sim_.stop();
    }

    // Gives the tests the reader's inner object: last result and ISO error, the handler factory,
    // the logger and the payload buffers. The static_cast does no check at run time, so it relies
    // on privateInterface returning exactly this type.
    KELM::Internal::ReaderBase& base() { return *static_cast<KELM::Internal::ReaderBase*>(module_.privateInterface()); }

    // A handler of the factory for the A card's item in the given mode.
    std::unique_ptr<ThBase> makeAny(uint32_t type, const KELM::TagItem& item, Mode mode = Mode::Addressed) {
        // NonAddressed uses a default item, not the A item with its IDD removed. The two behave
        // differently: the default item sends mode byte 00, while a transponder item without IDD
        // is refused, as RefusalsSendNothing shows. The 256-byte IDD is one more than a length
        // byte can express.
        KELM::TagItem copy = mode == Mode::NonAddressed ? KELM::TagItem() : item;
        if (mode == Mode::Addressed7) copy.idd = kUid7;
        if (mode == Mode::LongUid) copy.idd.assign(256, 0x5A);
        std::unique_ptr<ThBase> th(base().createTagHandler(type, copy, KELM::CardInfo14443()));
        // Selecting has two sides: the handler must send the selected mode and the simulated card
        // must believe it is selected. A card has to be in the ISO 14443-A slot here. EXPECT is
        // used because Google Test allows fatal assertions only in functions that return void.
        if (mode == Mode::Selected) {
            EXPECT_TRUE(th->setTagSelected());
            sim_.updateState([](sim::ReaderState& s) { s.field.iso14443a->selected = true; });
        }
        return th;
    }
    template <typename T>
    std::unique_ptr<T> make(Mode mode = Mode::Addressed) {
        // Ownership passes from the base pointer to the typed one. The cast comes first and the
        // release after it; without the release both smart pointers would delete the same handler.
        std::unique_ptr<ThBase> th = makeAny(T::kTypeId, itemA_, mode);
        T* const typed = dynamic_cast<T*>(th.get());
        EXPECT_NE(nullptr, typed);
        th.release();
        return std::unique_ptr<T>(typed);
    }

    // Runs op after leaving stale values in the reader; the result must be
    // the reader's last result.
    int run(const std::function<int()>& op) {
        // The comparison after the call catches an operation that returns a code without storing
        // it, because 77 would still be there. The ISO error is only made stale here; what it must
        // be afterwards differs by exchange kind and is left to the caller.
        base().setLastResult(kStaleResult);
        base().setLastIsoError(kStaleIsoError);
        const int r = op();
        EXPECT_EQ(r, base().getLastResult());
        return r;
    }
    // Counts everything the simulator received, including line probes, so an unchanged count shows
    // that an operation put nothing on the line. lastRequest and the step counts use the narrower
    // list of application commands instead.
    size_t sentCount() const { return sim_.commands().size(); }
    // The handler's last request (the line check's probe is the line's).
    Bytes lastRequest() const {
        // The empty check comes first because back() on an empty list is undefined. A test that
        // expected a request then sees an empty vector and fails with a readable difference.
        const auto c = sim_.applicationCommands();
        return c.empty() ? Bytes{} : Bytes(c.back().payload.begin(), c.back().payload.end());
    }
    // Every answer to the command is this payload.
    void reply(uint8_t command, const Bytes& payload) {
        // The payload includes the echoed command byte, so callers write it themselves. It is
        // captured by copy because the reply stays installed after this function returns, until
        // another onCommand for the same command replaces it.
        sim_.onCommand(command, [payload](const sim::Request&) { return std::optional<sim::Bytes>(payload); });
    }
    // The my-d move chip's answer behind [BD][00]: respBits and bytes.
    void chipAnswer(const Bytes& raw) {
        // The first two bytes are the bit count, high byte first, and the rest is what the chip
        // sent. So 00 04 05 is a four-bit answer of 5, and 00 90 announces 144 bits, that is 18
        // bytes. The bytes need not match the count, which is how the failure tests build broken
        // answers.
        sim_.updateState([raw](sim::ReaderState& s) { s.field.iso14443a->mydMove->rawAnswer = raw; });
    }
    // Returns a snapshot, so a test has to call it again after an operation to see the change. A
    // reference into the returned temporary lasts only to the end of the full expression.
    sim::MydMoveChip chip() const { return *sim_.state().field.iso14443a->mydMove; }

    // Members are built in this order and destroyed in reverse. The log comes first so that its
    // configuration is given before the module exists, and so that it outlives the module; the
    // simulator likewise outlives the module connected to it.
    logtest::LogFile log_;
    sim::SimReader sim_{sim::Mode::OnePort};
    KELM::ReaderModule module_{KELM::BiDirectional};
    KELM::TagItem itemA_, itemB_, itemAsk_;
};

// Only the handler condition is on, which is enough for the error lines of the my-d move
// evaluation. The test compares the logger's flags before it looks at any line.
class Iso14443TagHandlerLog : public Iso14443 {
protected:
    Iso14443TagHandlerLog() : Iso14443("logtaghandler=on") {}
};
class Iso14443ErrorLog : public Iso14443 {
protected:
    Iso14443ErrorLog() : Iso14443("logerror=on") {}
};
// The four conditions must match kAll in LogLinesPerCondition, otherwise that test skips itself.
// The test later switches them at run time, but the logger has to start with this configuration.
class Iso14443AllLogs : public Iso14443 {
protected:
    Iso14443AllLogs() : Iso14443("logapi=on\nlogtaghandler=on\nlogpayload=on\nlogerror=on") {}
};
// Payload and reader logging are on in two configuration sections, because the search for secrets
// proves something only about lines that were really written. Switching a condition off here would
// make the secrets test weaker without making it fail.
class Iso14443SecretLogs : public Iso14443 {
protected:
    Iso14443SecretLogs()
        : Iso14443("logapi=on\nlogtaghandler=on\nlogpayload=on\nlogreaderbase=on\nlogerror=on",
                   "[QUIRN]\nlogprotocol=on\nlogpayload=on\nlogreader=on\nlogerror=on") {}
};

// ---------------------------------------------------------------- classes

TEST_F(Iso14443, ClassesFromTheFactory) {
    const KELM::TagItem none;
    struct Row {
        uint32_t type;
        const KELM::TagItem* item;
        const char* name;
    };
    // Types 30 and 40 take their name from the item: A, B, or unknown for a default item. The
    // derived types have a fixed name whatever the item says, which is why 31 is given the B card
    // and still reads Type A, and 33 is given the A card and reads Type B.
    const Row rows[] = {
        {20, &itemA_, "ISO 14443-A"},
        {30, &itemA_, "ISO 14443-2 Type A"},
        {30, &itemB_, "ISO 14443-2 Type B"},
        {30, &none, "Unknown transponder type (-1)"},
        {31, &itemB_, "ISO 14443-2 Type A : Innovision Jewel"},
        {32, &none, "ISO 14443-2 Type B : STM SR176"},
        {33, &itemA_, "ISO 14443-2 Type B : STM SRIxxx"},
        {40, &itemA_, "ISO 14443-3 Type A"},
        {40, &itemB_, "ISO 14443-3 Type B"},
        {40, &none, "Unknown transponder type (-1)"},
        {41, &none, "ISO 14443-3 Type A : Infineon my-d"},
        {42, &itemB_, "ISO 14443-3 Type A : Infineon my-d move"},
        {43, &itemA_, "ISO 14443-3 Type A : MIFARE Classic"},
        {44, &none, "ISO 14443-3 Type A : MIFARE Ultralight"},
        {47, &itemA_, "ISO 14443-3 ASK CTx"},
    };
    const size_t before = sentCount();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.type);
        const std::unique_ptr<ThBase> th = makeAny(row.type, *row.item);
        ASSERT_NE(nullptr, th);
        // The most derived constructor's id stands: 41, not 40, 30 or 20.
        EXPECT_EQ(row.type, th->tagHandlerType());
        EXPECT_EQ(row.name, th->transponderName());
        ASSERT_NE(nullptr, dynamic_cast<ThIso14443*>(th.get()));
        if (row.type >= 40) {
            EXPECT_NE(nullptr, dynamic_cast<ThIso14443_3*>(th.get()));
        }
    }
    EXPECT_EQ(before, sentCount()) << "naming sends nothing";
}

TEST_F(Iso14443, ManufacturerCardInfoAndCodes) {
    const std::unique_ptr<ThBase> a = makeAny(20, itemA_);
    // The A card's name is that of code 0x04, the same code that the addressed version request
    // carries in RequestsPerOperationAndMode.
    EXPECT_EQ(KELM::Iec7816_MfrCode::toString(0x04), dynamic_cast<ThIso14443&>(*a).manufacturerName());
    // Neither the B card's item nor a default item yields a maker code here, so both give the text
    // for -1.
    for (const KELM::TagItem& item : {itemB_, KELM::TagItem()}) {
        const std::unique_ptr<ThBase> th = makeAny(30, item);
        EXPECT_EQ("Unknown Manufacturer Code (-1)", dynamic_cast<ThIso14443&>(*th).manufacturerName());
    }

    // The card information is the handler's own copy.
    std::unique_ptr<ThBase> kept;
    {
        auto info = std::make_unique<KELM::CardInfo14443>();
        info->format = 3;
        info->data = {0x00, 0x44, 0x08};
        kept.reset(base().createTagHandler(43, itemA_, *info));
        // The source is altered and then destroyed before the handler is asked. A handler that had
        // kept a reference would show five EE bytes and format 9, or read freed memory.
        info->data.assign(5, 0xEE);
        info->format = 9;
    }
    const KELM::CardInfo14443& held = dynamic_cast<ThIso14443&>(*kept).cardInfo();
    EXPECT_EQ(3, held.format);
    EXPECT_EQ(Bytes({0x00, 0x44, 0x08}), held.data);

    // ASK CTx: the four codes ahead of the IDD, -1 for another record.
    const std::unique_ptr<ThBase> ask = makeAny(47, itemAsk_);
    const auto& ctx = dynamic_cast<ThIso14443_3_ASK_CTx&>(*ask);
    // The four codes are all different, so two accessors that were swapped would be noticed. For
    // an item of another type the answer is -1, which lies outside the range of a byte and so
    // cannot be confused with a real code. The casts are to references and throw if the factory
    // built another class.
    EXPECT_EQ(0x12, ctx.productCode());
    EXPECT_EQ(0x34, ctx.fabCode());
    EXPECT_EQ(0x56, ctx.appCode());
    EXPECT_EQ(0x78, ctx.embedderCode());
    const std::unique_ptr<ThBase> other = makeAny(47, itemA_);
    const auto& none = dynamic_cast<ThIso14443_3_ASK_CTx&>(*other);
    EXPECT_EQ(-1, none.productCode());
    EXPECT_EQ(-1, none.fabCode());
    EXPECT_EQ(-1, none.appCode());
    EXPECT_EQ(-1, none.embedderCode());
}

TEST_F(Iso14443, ProtocolInfo) {
    const size_t before = sentCount();
    struct Row {
        const KELM::TagItem* item;
        uint8_t first, second;
    } const rows[] = {{&itemB_, 8, 1}, {&itemA_, 15, 15}};
    for (const Row& row : rows) {
        const std::unique_ptr<ThBase> th = makeAny(40, *row.item);
        uint8_t first = 0, second = 0;
        // The stale values are set by hand here because this call works only on data the handler
        // already holds. It stores the result 0 but leaves the ISO error alone, unlike the command
        // operations, which reset it to 0 even when they refuse their arguments.
        base().setLastResult(kStaleResult);
        base().setLastIsoError(kStaleIsoError);
        EXPECT_EQ(0, dynamic_cast<ThIso14443_3&>(*th).getProtocolInfo(first, second));
        EXPECT_EQ(row.first, first);
        EXPECT_EQ(row.second, second);
        EXPECT_EQ(0, base().getLastResult());
        EXPECT_EQ(kStaleIsoError, base().getLastIsoError()) << "the ISO error stays";
    }
    EXPECT_EQ(before, sentCount());
}

// ---------------------------------------------------------------- requests

TEST_F(Iso14443, RequestsPerOperationAndMode) {
    const Bytes kAuthenticate{0xB2, 0xB0};
    // Handlers are built anew for each mode, since the addressing is fixed by the item they are
    // created with. LongUid is left out because it produces no request to compare.
    for (Mode mode : {Mode::NonAddressed, Mode::Addressed, Mode::Addressed7, Mode::Selected}) {
        SCOPED_TRACE(modeName(mode));
        auto halt3 = make<ThIso14443_3>(mode);
        auto myd = make<ThIso14443_3_Infineon_Myd>(mode);
        auto classic = make<Classic>(mode);
        auto ul = make<Ultralight>(mode);
        struct Case {
            const char* name;
            std::function<int()> op;
            Bytes request;
        };
        // A request is two command bytes, the mode bytes and the parameters. The my-d arguments
        // are not sent in call order: 31, 255, true, 28 become 1F 1C FF 01, with the fourth
        // argument in second place. The value operand goes high byte first, so 258 is 00 00 01 02.
        // The size_t cast selects the overload that takes a key address instead of a pointer to a
        // key.
        const Case cases[] = {
            {"halt", [&] { return halt3->halt(); }, cat({{0xB0, 0xC0}, modeBytes(mode)})},
            {"my-d authentication low", [&] { return myd->authentication(4, 0, false, 0); },
             cat({{0xB2, 0xB1}, modeBytes(mode), {0x04, 0x00, 0x00, 0x00}})},
            {"my-d authentication high", [&] { return myd->authentication(31, 255, true, 28); },
             cat({{0xB2, 0xB1}, modeBytes(mode), {0x1F, 0x1C, 0xFF, 0x01}})},
            {"key given", [&] { return classic->authenticate(4, 0x00, kKey); },
             cat({kAuthenticate, modeBytes(mode, 0x08), {0x04, 0x00}, kKeyBytes})},
            {"reader key", [&] { return classic->authenticate(255, 0x0A, size_t(255)); },
             cat({kAuthenticate, modeBytes(mode), {0xFF, 0x0A, 0xFF}})},
            {"value", [&] { return classic->valueCommand(0xC1, 5, 258, 6); },
             cat({{0xB2, 0x30}, modeBytes(mode), {0xC1, 0x05, 0x00, 0x00, 0x01, 0x02, 0x06}})},
            {"ultralight authenticate", [&] { return ul->authenticate(255); },
             cat({{0xB2, 0xB2}, modeBytes(mode), {0xFF}})},
            {"get version", [&] {
                 Bytes v;
                 return ul->getVersion(v);
             },
             // No address mode; the maker code of the record (-1 for none).
             // (a 7-byte IDD carries none).
             {0xB5, static_cast<uint8_t>(mode == Mode::NonAddressed || mode == Mode::Addressed7 ? 0xFF : 0x04),
              0x60}},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            // The returned code is not compared with anything, because some of these requests are
            // not expected to succeed on the simulated card. Only the bytes that left the handler
            // matter here.
            run(c.op);
            EXPECT_EQ(c.request, lastRequest());
        }
    }
}

TEST_F(Iso14443, ClassicRequestExamples) {
    // 11 bytes for the key-given request of block 4, 14 for the reader-key
    // request addressed with a 7-byte UID.
    auto non = make<Classic>(Mode::NonAddressed);
    // The 11 bytes are B2 B0, mode byte 08, block, key type and six key bytes. The 14 bytes below
    // are B2 B0, 11 07, seven UID bytes, block, key type and key address. Storing a key at address
    // 3 is not needed, since only the request of the second call is checked.
    EXPECT_EQ(0, run([&] { return non->authenticate(4, 0x00, kKey); }));
    EXPECT_EQ(11u, lastRequest().size());
    auto seven = make<Classic>(Mode::Addressed7);
    run([&] { return seven->authenticate(4, 0x00, size_t(3)); });
    EXPECT_EQ(cat({{0xB2, 0xB0, 0x11, 0x07}, kUid7, {0x04, 0x00, 0x03}}), lastRequest());
    EXPECT_EQ(14u, lastRequest().size());
}

TEST_F(Iso14443, RefusalsSendNothing) {
    auto myd = make<ThIso14443_3_Infineon_Myd>();
    auto classic = make<Classic>();
    auto longUid = make<ThIso14443_3>(Mode::LongUid);
    auto longClassic = make<Classic>(Mode::LongUid);
    // A transponder item without IDD: its handler is unaddressable, and a
    // non-addressed command would reach any card in the field.
    KELM::TagItem noIdd = itemA_;
    // The item keeps its transponder type and loses only its IDD. That is what separates it from
    // the default item of Mode::NonAddressed, whose halt is sent.
    noIdd.idd.clear();
    std::unique_ptr<ThBase> unaddressable(base().createTagHandler(ThIso14443_3::kTypeId, noIdd, KELM::CardInfo14443()));
    auto* unaddressable3 = dynamic_cast<ThIso14443_3*>(unaddressable.get());
    ASSERT_NE(nullptr, unaddressable3);
    struct Case {
        const char* name;
        std::function<int()> op;
        int result;
    };
    // Most rows lie one step outside an accepted range: the first my-d argument runs from 4 to 31,
    // the second to 255, the fourth to 28, and blocks and key addresses to 255. The accepted ends
    // are used in RequestsPerOperationAndMode, so moving a limit means changing both tables.
    const Case cases[] = {
        {"first 3", [&] { return myd->authentication(3, 0, false, 0); }, kParameterError},
        {"first 32", [&] { return myd->authentication(32, 0, false, 0); }, kParameterError},
        {"second 256", [&] { return myd->authentication(4, 256, false, 0); }, kParameterError},
        {"fourth 29", [&] { return myd->authentication(4, 0, false, 29); }, kParameterError},
        {"all at once", [&] { return myd->authentication(0, 999, true, 99); }, kParameterError},
        {"block 256, key given", [&] { return classic->authenticate(256, 0, kKey); }, kParameterError},
        {"block 256, reader key", [&] { return classic->authenticate(256, 0, size_t(0)); }, kParameterError},
        {"key address 256", [&] { return classic->authenticate(4, 0, size_t(256)); }, kParameterError},
        {"source 256", [&] { return classic->valueCommand(0xC1, 256, 0, 0); }, kParameterError},
        {"destination 256", [&] { return classic->valueCommand(0xC1, 0, 0, 256); }, kParameterError},
        {"halt, UID too long", [&] { return longUid->halt(); }, kAddressModeError},
        {"authenticate, UID too long", [&] { return longClassic->authenticate(4, 0, kKey); }, kAddressModeError},
        {"halt, item without IDD", [&] { return unaddressable3->halt(); }, kParameterError},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const size_t before = sentCount();
        EXPECT_EQ(c.result, run(c.op));
        // A refusal clears the ISO error as well, so a caller that reads it afterwards does not
        // find the one of an earlier command.
        EXPECT_EQ(0u, base().getLastIsoError());
        EXPECT_EQ(before, sentCount());
    }
}

// ---------------------------------------------------------------- answers

// Each exchange kind against the reader's answers: with the ISO error byte
// read (halt, Ultralight) or not (my-d, MIFARE Classic).
TEST_F(Iso14443, AnswersPerExchangeKind) {
    auto halt3 = make<ThIso14443_3>();
    auto myd = make<ThIso14443_3_Infineon_Myd>();
    auto classic = make<Classic>();
    auto ul = make<Ultralight>();
    Bytes version;
    struct Op {
        const char* name;
        uint8_t command;
        bool readsIsoError;
        std::function<int()> run;
    };
    // The flag says whether the exchange reads the byte behind status 0x95. Operations sharing
    // command 0xB2 differ in this, since Ultralight reads it while my-d and MIFARE Classic do not,
    // so the behaviour belongs to the handler and not to the command byte.
    const Op ops[] = {
        {"halt", 0xB0, true, [&] { return halt3->halt(); }},
        {"my-d", 0xB2, false, [&] { return myd->authentication(4, 0, false, 0); }},
        {"classic", 0xB2, false, [&] { return classic->authenticate(4, 0, kKey); }},
        {"value", 0xB2, false, [&] { return classic->valueCommand(0xC0, 1, 2, 3); }},
        {"ultralight", 0xB2, true, [&] { return ul->authenticate(1); }},
        {"version", 0xB5, true, [&] {
             version = {0xEE};  // emptied whatever the answer
             return ul->getVersion(version);
         }},
    };
    struct Answer {
        const char* name;
        Bytes payload;  // behind the command byte; empty: no answer
        int plain, iso;
        uint32_t isoError;
        bool wrongEcho;
    };
    // Two results are given per answer, for operations without and with the ISO error byte. For 95
    // 0A both return 0x95, but only the reading kind stores 0A. For 95 alone the plain kind still
    // returns 0x95, while the reading kind misses its byte and returns -104.
    const Answer answers[] = {
        {"status 0", {0x00}, 0, 0, 0, false},
        {"no transponder", {0x01}, 0x01, 0x01, 0, false},
        {"ISO error with byte", {0x95, 0x0A}, 0x95, 0x95, 0x0A, false},
        {"ISO error without byte", {0x95}, 0x95, kParserError, 0, false},
        {"one byte", {}, kLengthError, kLengthError, 0, false},
        // Dropped by the communication library: the command ends with its receive timeout.
        {"wrong echo", {0x00}, -5015, -5015, 0, true},
    };
    for (const Op& op : ops) {
        for (const Answer& a : answers) {
            SCOPED_TRACE(std::string(op.name) + ", " + a.name);
            // Flipping bit 1 gives an echo that never equals the command, for example B2 for B0.
            // The reply is still well formed otherwise, so only the echo can be the reason for the
            // timeout.
            const uint8_t echo = a.wrongEcho ? op.command ^ 0x02 : op.command;
            reply(op.command, cat({{echo}, a.payload}));
            const int r = run(op.run);
            EXPECT_EQ(op.readsIsoError ? a.iso : a.plain, r);
            EXPECT_EQ(op.readsIsoError ? a.isoError : 0u, base().getLastIsoError());
            // The version holds EE before each call, so an empty vector shows that it was cleared
            // in this call. That includes status 0, because the canned answer carries no version
            // bytes behind it.
            if (op.command == 0xB5) {
                EXPECT_TRUE(version.empty());
            }
        }
        // An empty function removes the canned reply, so the simulator answers this command itself
        // again and the reply cannot leak into the next operation.
        sim_.onCommand(op.command, {});
    }

    // No answer within the receive timeout: the communication code.
    sim::Faults silent;
    silent.noAnswer = true;
    sim_.setFaults(silent);
    for (const Op& op : ops) {
        SCOPED_TRACE(std::string(op.name) + ", no answer");
        // Only the range is checked: below -126 no code of the handler itself is left, so the
        // failure must come from the communication layer.
        EXPECT_LT(run(op.run), kTagFailed);
    }
    sim_.setFaults(sim::Faults{});
}

TEST_F(Iso14443, HaltAndVersionOnTheCard) {
    auto halt3 = make<ThIso14443_3>(Mode::Selected);
    // The halt changes the card and not the handler. The handler goes on sending the selected
    // mode, so code that wakes the card again has to bring the two back into step itself.
    EXPECT_EQ(0, run([&] { return halt3->halt(); }));
    EXPECT_TRUE(sim_.state().field.iso14443a->halted);
    EXPECT_FALSE(halt3->isAddressed()) << "the handler's addressing stays";
    EXPECT_TRUE(halt3->isSelected());

    auto ul = make<Ultralight>();
    Bytes version;
    EXPECT_EQ(0, run([&] { return ul->getVersion(version); }));
    EXPECT_EQ(kEv1Version, version);
    // Status 0 with nothing behind it counts as success with an empty version. The result alone
    // therefore does not tell a caller that version bytes are there; the size of the vector does.
    reply(0xB5, {0xB5, 0x00});
    EXPECT_EQ(0, run([&] { return ul->getVersion(version); }));
    EXPECT_TRUE(version.empty());
}

// ---------------------------------------------------------------- keys

TEST_F(Iso14443, ClassicKeysGivenAndStored) {
    KELM::KeyMifareClassic key;
    key.keyType = 0x00;
    key.setKey(kKey);
    // The key goes to address 3 of the reader's store, and the first authentication names only
    // that address. The wrong key differs from the right one in its last byte alone, 85 for 84, so
    // a comparison that stopped early would let it pass.
    ASSERT_EQ(0, module_.keyManagement.writeTagAuthentKeyMifare(key, 3));
    auto classic = make<Classic>();
    EXPECT_EQ(0, run([&] { return classic->authenticate(4, 0x00, size_t(3)); }));
    EXPECT_EQ(0, run([&] { return classic->authenticate(4, 0x00, kKey); }));
    const uint8_t wrong[6] = {0xC3, 0x5A, 0x19, 0xE7, 0x2D, 0x85};
    EXPECT_EQ(sim::Iso14443ACard::kClassicAuthFailed, run([&] { return classic->authenticate(4, 0x00, wrong); }));
    // A key address the reader holds no key at.
    EXPECT_EQ(sim::Iso14443ACard::kClassicAuthFailed, run([&] { return classic->authenticate(4, 0x00, size_t(5)); }));

    // The card keeps one record per attempt, in order and including failures, so the indexes
    // follow the four calls above. The first record holds the full key although its request
    // carried only address 3, which shows that the reader fetched it from its store.
    const auto auths = sim_.state().field.iso14443a->classicAuthentications;
    ASSERT_EQ(4u, auths.size());
    EXPECT_EQ(kKeyBytes, auths[0].key);
    EXPECT_EQ(std::optional<uint8_t>(3), auths[0].keyAddress);
    EXPECT_TRUE(auths[0].passed);
    EXPECT_TRUE(auths[1].passed);
    EXPECT_FALSE(auths[2].passed);
    EXPECT_FALSE(auths[3].passed);
}

// ---------------------------------------------------------------- MIFARE Classic values

constexpr uint8_t kDecrement = 0xC0, kIncrement = 0xC1, kRestore = 0xC2, kTransfer = 0xB0;
// The first three results are the simulator's own constants, so the expectations follow if it
// changes them. kUnsupportedOption is written out and is what the unknown command 0x99 ends with.
constexpr int kAuthentError = sim::Iso14443ACard::kClassicAuthFailed;
constexpr int kNoValue = sim::Iso14443ACard::kClassicNoValue;
constexpr int kAddressError = sim::Iso14443ACard::kClassicAddressError;
constexpr int kUnsupportedOption = 0x86;

// Sector 1 (blocks 4 to 7, 7 its trailer) of the card: the value blocks 4
// (100) and 5 (7) and the data block 6; sector 2 starts at block 8, a value
// block too.
class Iso14443Values : public Iso14443 {
protected:
    void SetUp() override {
        // The base SetUp has to run first: it puts the A card into the field that the lambda
        // dereferences, and it fills itemA_, from which make builds the handler.
        Iso14443::SetUp();
        sim_.updateState([](sim::ReaderState& s) {
            auto& m = s.field.iso14443a->classic;
            // The arguments are block, value and address byte. Each block starts with its own
            // number as address byte, which makes copies traceable: after a decrement from block 4
            // into block 5, block 5 carries address 4.
            m.setValue(4, 100, 4);
            m.setValue(5, 7, 5);
            m.setValue(8, 50, 8);
        });
        classic_ = make<Classic>();
    }
    // Returns a copy of the card memory at this moment, so a copy taken before a command can be
    // compared with one taken after it.
    sim::MifareClassicMemory card() const { return sim_.state().field.iso14443a->classic; }
    Bytes block(size_t b) const { return card().memory.blocks.at(b); }
    static Bytes value(uint32_t v, uint8_t address) { return sim::MifareClassicMemory::valueBlock(v, address); }

    std::unique_ptr<Classic> classic_;
};

// Each value command changes the card as its maker describes, as read back
// through the handler; each refusal leaves every block as it was.
TEST_F(Iso14443Values, ValueCommandsOnTheCard) {
    // One authentication on block 4 serves the whole table, because it holds for the sector and
    // the cases stay within blocks 4 to 6.
    ASSERT_EQ(0, run([&] { return classic_->authenticate(4, 0x00, kKey); }));
    const Bytes data6 = block(6);
    struct Case {
        const char* name;
        uint8_t code;
        size_t source;
        uint32_t operand;
        size_t destination;
        int result;
        Bytes block4, block5, block6;  // sector 1 afterwards
    };
    // The rows build on each other and cannot be reordered. Block 4 goes from 100 to 100 + 258 =
    // 358, and 358 - 58 = 300 lands in block 5 with address byte 4. Restore ignores its operand
    // and copies the 300 to block 6, and transfer ignores its source and writes the buffered 300
    // to block 4. Finally 300 - 301 wraps to FFFFFFFF.
    const Case cases[] = {
        {"transfer before any value command", kTransfer, 4, 0, 5, kNoValue, value(100, 4), value(7, 5), data6},
        {"increment in place", kIncrement, 4, 258, 4, 0, value(358, 4), value(7, 5), data6},
        {"decrement into another block", kDecrement, 4, 58, 5, 0, value(358, 4), value(300, 4), data6},
        {"restore into a data block", kRestore, 5, 0x12345678, 6, 0, value(358, 4), value(300, 4), value(300, 4)},
        {"transfer of the buffer", kTransfer, 0, 0, 4, 0, value(300, 4), value(300, 4), value(300, 4)},
        {"decrement below zero wraps", kDecrement, 5, 301, 5, 0, value(300, 4), value(0xFFFFFFFF, 4), value(300, 4)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.result, run([&] { return classic_->valueCommand(c.code, c.source, c.operand, c.destination); }));
        size_t size = 0;
        Bytes read;
        // The returned size is that of one block, while read holds three blocks, 48 bytes. The
        // read between two rows leaves the card's value buffer alone, otherwise the transfer row
        // would have nothing to write.
        ASSERT_EQ(0, run([&] { return classic_->readMultipleBlocks(4, 3, size, read); }));
        EXPECT_EQ(16u, size);
        EXPECT_EQ(cat({c.block4, c.block5, c.block6}), read);
    }

}

TEST_F(Iso14443Values, RefusedValueCommandsLeaveTheCard) {
    ASSERT_EQ(0, run([&] { return classic_->authenticate(5, 0x00, kKey); }));
    // The copy covers every block of the card and not just sector 1, so a refused command that
    // wrote into block 8 would be seen too.
    const std::vector<Bytes> before = card().memory.blocks;
    struct Case {
        const char* name;
        uint8_t code;
        size_t source, destination;
        int result;
    };
    // The result tells the reasons apart. A source that holds no value, be it data or trailer,
    // gives kNoValue; the trailer as destination gives kAddressError; a block of sector 2 gives
    // the authentication error, because only sector 1 was opened.
    const Case cases[] = {
        {"source a data block", kIncrement, 6, 4, kNoValue},
        {"source the trailer", kRestore, 7, 4, kNoValue},
        {"destination the trailer", kRestore, 4, 7, kAddressError},
        {"source in another sector", kDecrement, 8, 8, kAuthentError},
        {"destination in another sector", kIncrement, 4, 8, kAuthentError},
        {"unknown command", 0x99, 4, 4, kUnsupportedOption},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.result, run([&] { return classic_->valueCommand(c.code, c.source, 1, c.destination); }));
        EXPECT_EQ(0u, base().getLastIsoError());
        EXPECT_TRUE(before == card().memory.blocks);
    }
}

// Without the sector's authentication in force the card refuses value
// commands and reads, and keeps the value.
TEST_F(Iso14443Values, ValueCommandsNeedAnAuthenticatedSector) {
    const uint8_t wrong[6] = {0xC3, 0x5A, 0x19, 0xE7, 0x2D, 0x85};
    struct Case {
        const char* name;
        // The function returns 0 when the step that should end the authentication went as planned.
        // The wrong-key row has to translate for that, since its expected outcome is a failed
        // authentication. A null function marks the row that never authenticates.
        std::function<int()> lose;  // after a passed authentication of sector 1
    };
    const Case cases[] = {
        {"never authenticated", nullptr},
        {"wrong key", [&] { return classic_->authenticate(4, 0x00, wrong) == kAuthentError ? 0 : -1; }},
        {"another sector", [&] { return classic_->authenticate(8, 0x00, kKey); }},
        {"halt", [&] { return classic_->halt(); }},
        {"RF reset", [&] { return module_.rf.reset(); }},
        {"RF off", [&] { return module_.rf.off(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.lose) {
            // Each row first opens the sector again, so the refusal that follows can only come
            // from its own step and not from the row before.
            ASSERT_EQ(0, classic_->authenticate(4, 0x00, kKey));
            ASSERT_EQ(0, c.lose());
        }
        EXPECT_EQ(kAuthentError, run([&] { return classic_->valueCommand(kDecrement, 4, 1, 4); }));
        size_t size = 0;
        Bytes read;
        EXPECT_EQ(kAuthentError, run([&] { return classic_->readMultipleBlocks(4, 1, size, read); }));
        EXPECT_EQ(value(100, 4), block(4));
    }
    // The closing check shows that the refusals above were caused by the missing authentication
    // and not by the command: with the sector open, the same decrement takes 100 to 99. Block 7
    // works for opening it because it belongs to sector 1 as well.
    ASSERT_EQ(0, classic_->authenticate(7, 0x00, kKey));
    EXPECT_EQ(0, run([&] { return classic_->valueCommand(kDecrement, 4, 1, 4); }));
    EXPECT_EQ(value(99, 4), block(4));
}

// ---------------------------------------------------------------- my-d move

TEST_F(Iso14443, MydMoveRequests) {
    auto m = make<MydMove>(Mode::Selected);  // the transparent frame names no transponder
    // These eight bytes open both kinds of my-d move request. A two-byte bit count, high byte
    // first, and the chip's frame follow.
    const Bytes head{0xBD, 0x03, 0x00, 0x90, 0x7F, 0x05, 0x00, 0x00};
    Bytes data;
    // The counter is both input and output: the operation sends it as the amount to subtract and
    // replaces it with the value the chip answers. 4095 is the largest amount accepted.
    size_t counter = 4095;
    struct Case {
        const char* name;
        std::function<int()> op;
        Bytes request;
    };
    const Bytes d16{0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17, 0x18, 0x19, 0x1A, 0x1B, 0x1C, 0x1D, 0x1E, 0x1F};
    // The bit count must match the frame behind it: 0x10 is 16 bits for two bytes, 0x30 is six
    // bytes, 0x50 ten, 0x80 sixteen and 0x18 three. The decrement amount goes low byte first,
    // unlike the bit count, so 4095 = 0x0FFF is sent as FF 0F.
    const Case cases[] = {
        {"read4 0x25", [&] { return m->read4Blocks(0x25, data); }, cat({head, {0x00, 0x10, 0x30, 0x25}})},
        {"read4 0", [&] { return m->read4Blocks(0, data); }, cat({head, {0x00, 0x10, 0x30, 0x00}})},
        {"read2", [&] { return m->read2Blocks(7, data); }, cat({head, {0x00, 0x10, 0x31, 0x07}})},
        {"write1 drops the fifth byte",
         [&] { return m->write1Block(4, {0x11, 0x22, 0x33, 0x44, 0x55}); },
         cat({head, {0x00, 0x30, 0xA2, 0x04, 0x11, 0x22, 0x33, 0x44}})},
        {"write2 0x22", [&] { return m->write2Blocks(0x22, {1, 2, 3, 4, 5, 6, 7, 8}); },
         cat({head, {0x00, 0x50, 0xA1, 0x22, 1, 2, 3, 4, 5, 6, 7, 8}})},
        {"compatibility write, second request", [&] { return m->compatibilityWriteCmd(2, d16); },
         cat({head, {0x00, 0x80}, d16})},
        {"decrement 4095", [&] { return m->decrement(counter); }, cat({head, {0x00, 0x18, 0xD0, 0xFF, 0x0F}})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(0, run(c.op));
        EXPECT_EQ(c.request, lastRequest());
    }
    // The compatibility write's first frame: A0 and the address, 16 bits.
    const auto frames = chip().frames;
    // The position depends on the order of the table. Its last two rows leave three frames: A0 02,
    // the sixteen data bytes and the decrement, so the third from the end is the one wanted. A row
    // added behind them shifts it.
    ASSERT_GE(frames.size(), 3u);
    EXPECT_EQ(Bytes({0xA0, 0x02}), frames[frames.size() - 3]);
    EXPECT_EQ(16, chip().txBits[frames.size() - 3]);
    // The chip took the data: write1 four bytes, write2 eight, compatibility four.
    EXPECT_EQ(Bytes({0x11, 0x22, 0x33, 0x44}), chip().blocks[4]);
    // A two-block write at 0x22 puts bytes 1 to 4 there and 5 to 8 into the next block, 0x23.
    EXPECT_EQ(Bytes({5, 6, 7, 8}), chip().blocks[0x23]);
    EXPECT_EQ(Bytes({0x10, 0x11, 0x12, 0x13}), chip().blocks[2]);
    // The chip starts at 0x1300 = 4864, so 4864 - 4095 leaves 769 both in the chip and in the
    // caller's counter.
    EXPECT_EQ(0x1300 - 4095, chip().counter);
    EXPECT_EQ(static_cast<size_t>(0x1300 - 4095), counter);

    // Reader type 84 puts 07 into the header.
    ZkPayl p;
    // The type is changed only after the requests above have been compared, because the header
    // follows the module's current type. The payload is built directly, without sending anything.
    module_.setReaderType(84);
    KELM::TagHandler::InfineonTransparentCommandPayload::preparePaylaod(p, &base());
    EXPECT_EQ(8u, p.m_length);
    EXPECT_EQ(Bytes({0xBD, 0x03, 0x00, 0x90, 0x7F, 0x07, 0x00, 0x00}), Bytes(p.m_data, p.m_data + p.m_length));
}

TEST_F(Iso14443, MydMoveReadsAndDecrement) {
    auto m = make<MydMove>();
    Bytes data;
    ASSERT_EQ(0, run([&] { return m->read4Blocks(0x24, data); }));
    // Reads wrap around the chip's end: blocks 0x24, 0x25, 0x00, 0x01.
    EXPECT_EQ(cat({chip().blocks[0x24], chip().blocks[0x25], chip().blocks[0], chip().blocks[1]}), data);
    // Two blocks are eight data bytes; the CRC_A that arrives behind them has been checked and
    // removed, so the caller sees block contents only.
    ASSERT_EQ(0, run([&] { return m->read2Blocks(3, data); }));
    EXPECT_EQ(cat({chip().blocks[3], chip().blocks[4]}), data);

    // 34 12 with its CRC F1 FC: the counter 0x1234.
    ASSERT_EQ(Bytes({0x34, 0x12, 0xF1, 0xFC}), withCrc({0x34, 0x12}));
    // The count 00 20 is 32 bits: two counter bytes, low byte first, and two CRC bytes. The
    // literal bytes keep this case independent of withCrc, which the line above only compares.
    chipAnswer(cat({{0x00, 0x20}, {0x34, 0x12, 0xF1, 0xFC}}));
    size_t counter = 1;
    EXPECT_EQ(0, run([&] { return m->decrement(counter); }));
    EXPECT_EQ(0x1234u, counter);
    // One CRC bit flipped: -104, the counter stays.
    chipAnswer(cat({{0x00, 0x20}, {0x34, 0x12, 0xF1, 0xFD}}));
    counter = 1;
    // The counter is written only after the CRC has been accepted. A caller can therefore keep
    // using its own value after a failure, although the chip may already have counted down.
    EXPECT_EQ(kParserError, run([&] { return m->decrement(counter); }));
    EXPECT_EQ(1u, counter);
    EXPECT_EQ(0u, base().getLastIsoError());
}

TEST_F(Iso14443, MydMoveAcknowledges) {
    auto m = make<MydMove>();
    const Bytes d4{1, 2, 3, 4};
    EXPECT_EQ(0, run([&] { return m->write1Block(2, d4); }));
    // Acknowledges are four bits wide and only 0xA means success. The value set in the simulated
    // chip stays until the next update, so both calls in the loop body meet the same refusal.
    for (uint8_t nak : {0x0, 0x1, 0x4, 0x5}) {
        SCOPED_TRACE(static_cast<int>(nak));
        sim_.updateState([nak](sim::ReaderState& s) { s.field.iso14443a->mydMove->nak = nak; });
        EXPECT_EQ(kTagFailed, run([&] { return m->write1Block(2, d4); }));
        EXPECT_EQ(kTagFailed, run([&] { return m->access(kPassword); }));
    }
    // A data command counts the ACK itself as a failure.
    sim_.updateState([](sim::ReaderState& s) { s.field.iso14443a->mydMove->nak = 0x0A; });
    // The decrement expects 32 bits of counter and CRC. A four-bit answer of any value means that
    // no data came, so 0xA gives -126 here although it is success for a write.
    size_t counter = 1;
    EXPECT_EQ(kTagFailed, run([&] { return m->decrement(counter); }));
}

// The chip's own faults, through the simulated chip's knobs.
TEST_F(Iso14443, MydMoveChipFaults) {
    auto m = make<MydMove>();
    struct Case {
        const char* name;
        std::function<void(sim::MydMoveChip&)> knob;
        int read4, write1;
    };
    // A read of four blocks answers with 16 data bytes and 2 CRC bytes, so 18 bytes or 144 bits. A
    // count of 0x80 says 128 bits, and 17 or 19 bytes contradict a correct count; both end in
    // -102. The last column shows which of these faults an acknowledge is open to.
    const Case cases[] = {
        {"bad CRC", [](sim::MydMoveChip& c) { c.badCrc = true; }, kParserError, 0},
        {"bit count of another length", [](sim::MydMoveChip& c) { c.respBits = 0x80; }, kLengthError, kLengthError},
        {"answer one byte short", [](sim::MydMoveChip& c) { c.answerBytes = 17; }, kLengthError, 0},
        {"answer one byte long", [](sim::MydMoveChip& c) { c.answerBytes = 19; }, kLengthError, 0},
        {"NAK", [](sim::MydMoveChip& c) { c.nak = 0x1; }, kTagFailed, kTagFailed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sim_.updateState([&c](sim::ReaderState& s) {
            sim::MydMoveChip& chip = *s.field.iso14443a->mydMove;
            // A fresh chip per row removes the previous fault as well as anything written to its
            // blocks, so exactly one knob is turned at a time.
            chip = sim::MydMoveChip{};
            c.knob(chip);
        });
        Bytes data{0xEE};
        EXPECT_EQ(c.read4, run([&] { return m->read4Blocks(2, data); }));
        EXPECT_TRUE(data.empty());
        // An acknowledge carries no CRC_A, and bytes behind it are not read.
        EXPECT_EQ(c.write1, run([&] { return m->write1Block(2, {1, 2, 3, 4}); }));
    }
}

// Every failure of the answer evaluation, with its code and error line.
TEST_F(Iso14443TagHandlerLog, MydMoveFailureTable) {
    // The lines are checked when this process's logger took this test's
    // configuration (always under ctest); the codes always.
    const bool logged = logConfigured(KELM::Logger::KelmLogger::kLogTagHandler);
    auto& rb = base();
    const logtest::LogFile& log = log_;
    auto th = make<MydMove>();
    auto& m = *th;
    Bytes data{0xEE};
    size_t counter = 7;
    const Bytes d4{1, 2, 3, 4}, d8(8, 1), d16(16, 2);
    const Bytes ok4 = withCrc({0, 0, 0, 0});
    // The operations are named variables because the table stores pointers to them. The loop
    // compares those pointers to find out whether a row was a read or a decrement, which two
    // separate lambdas would not allow.
    std::function<int()> read4 = [&] { return m.read4Blocks(1, data); };
    std::function<int()> read2 = [&] { return m.read2Blocks(1, data); };
    std::function<int()> write1 = [&] { return m.write1Block(2, d4); };
    std::function<int()> write2 = [&] { return m.write2Blocks(4, d8); };
    std::function<int()> dec = [&] { return m.decrement(counter); };
    std::function<int()> acc = [&] { return m.access(kPassword); };
    std::function<int()> setPw = [&] { return m.setPassword(kPassword); };
    struct Case {
        const char* name;
        std::function<int()>* op;
        Bytes answer;  // behind [BD][00]
        int result;
        std::string text;
    };
    // The same broken answer can give different codes by operation, and callers may depend on
    // that. Four bits without a byte is -125 for access, four-block read, decrement and set
    // password, but -102 for the writes and the two-block read. An answer that is too short is
    // -102 for reads and writes and -104 for the decrement.
    const Case cases[] = {
        {"short, read", &read2, {0x00}, kLengthError,
         "Expected at least 2 bytes in response payload, but found only 1 bytes"},
        {"short, decrement", &dec, {0x00}, kParserError,
         "Expected at least 2 bytes in response payload, but found only 1 bytes"},
        {"short, write", &write1, {}, kLengthError,
         "Expected at least 2 bytes in response payload, but found only 0 bytes"},
        {"refused, write", &write2, {0x00, 0x04, 0x05}, kTagFailed, "Error command failed with status 5 (respBits=4)"},
        {"refused, read", &read4, {0x00, 0x04, 0x00}, kTagFailed, "Error command failed with status 0 (respBits=4)"},
        {"4 bits without byte, access", &acc, {0x00, 0x04}, kResponseError, "Unknown error respBits=4"},
        {"4 bits without byte, read4", &read4, {0x00, 0x04}, kResponseError, "Unknown error respBits=4"},
        {"4 bits without byte, decrement", &dec, {0x00, 0x04}, kResponseError, "Unknown error respBits=4"},
        {"4 bits without byte, set password", &setPw, {0x00, 0x04}, kResponseError, "Unknown error respBits=4"},
        {"4 bits without byte, write1", &write1, {0x00, 0x04}, kLengthError, "Unknown error respBits=4"},
        {"4 bits without byte, write2", &write2, {0x00, 0x04}, kLengthError, "Unknown error respBits=4"},
        {"4 bits without byte, read2", &read2, {0x00, 0x04}, kLengthError, "Unknown error respBits=4"},
        {"8 bits for an acknowledge", &write1, {0x00, 0x08, 0x0A}, kLengthError, "Unknown error respBits=8"},
        {"8 bits for an access", &acc, {0x00, 0x08, 0x0A}, kResponseError, "Unknown error respBits=8"},
        {"unexpected length", &read2, cat({{0x00, 0x90}, Bytes(18, 0)}), kLengthError,
         "Unexpected response length: respBits=144"},
        {"wrong data length, read4", &read4, cat({{0x00, 0x90}, Bytes(17, 0)}), kLengthError,
         "Error expected 18 data bytes in response payload (respBits=144, payloadLeft=17)"},
        {"wrong data length, decrement", &dec, {0x00, 0x20, 1, 2, 3}, kParserError,
         "Error expected 4 data bytes in response payload (respBits=32, payloadLeft=3)"},
        {"wrong data length, set password", &setPw, cat({{0x00, 0x30}, ok4, {0}}), kLengthError,
         "Error expected 6 data bytes in response payload (respBits=48, payloadLeft=7)"},
        {"CRC mismatch", &setPw, {0x00, 0x30, 0, 0, 0, 0, 0, 0}, kParserError, "CRC checksum mismatch"},
        {"set password answered", &setPw, cat({{0x00, 0x30}, ok4}), 0, ""},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        chipAnswer(k.answer);
        // The line count is taken after the answer is prepared and before the operation runs, so
        // only lines of this row are searched.
        const size_t before = log.lines().size();
        data = {0xEE};
        rb.setLastIsoError(kStaleIsoError);
        EXPECT_EQ(k.result, (*k.op)());
        EXPECT_EQ(k.result, rb.getLastResult());
        EXPECT_EQ(0u, rb.getLastIsoError());
        if (k.op == &read4 || k.op == &read2) {
            EXPECT_TRUE(data.empty()) << "a read that failed after its checks leaves data empty";
        }
        if (k.op == &dec) {
            EXPECT_EQ(7u, counter);
        }
        const auto lines = log.lines();
        const std::string fresh = logtest::joined(std::vector<std::string>(lines.begin() + before, lines.end()));
        if (!logged) continue;
        if (k.text.empty()) {
            EXPECT_EQ(std::string::npos, fresh.find("ERROR"));
        } else {
            // The newline at the end pins the whole tail of the message, so text added behind it
            // would fail the row. For the row that succeeds, the check is that no error line
            // appears.
            EXPECT_NE(std::string::npos, fresh.find(" ERROR :: " + k.text + "\n")) << fresh;
        }
    }

    // The compatibility write's two steps.
    struct Step {
        const char* name;
        std::vector<Bytes> answers;  // first and (when reached) second answer
        int result;
        size_t requests;
        std::string text;
    };
    // The first step needs three bytes, two of bit count and the acknowledge, where the other
    // operations ask for two. Only a four-bit 0xA leads to the second request, which the expected
    // request count of 1 or 2 verifies. The two steps also word and code their failures
    // differently.
    const Step steps[] = {
        {"first step short", {{0x00, 0x04}}, kLengthError, 1,
         "Expected at least 3 bytes in response payload, but found only 2 bytes"},
        {"first step 8 bits", {{0x00, 0x08, 0x0A}}, kResponseError, 1, "Unknown error respBits=8, status=10"},
        {"first step refused", {{0x00, 0x04, 0x01}}, kTagFailed, 1, "Expected status ACK0 (10) but was 1"},
        {"second step refused", {{0x00, 0x04, 0x0A}, {0x00, 0x04, 0x05}}, kTagFailed, 2,
         "Error command failed with status 5 (respBits=4)"},
        {"second step without byte", {{0x00, 0x04, 0x0A}, {0x00, 0x04}}, kLengthError, 2, "Unknown error respBits=4"},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.name);
        // The answers live behind a shared pointer because the installed function outlives this
        // loop pass and shortens the list as it is called. The last answer is never removed, so a
        // further request gets it again instead of meeting an empty list.
        auto answers = std::make_shared<std::vector<Bytes>>(s.answers);
        sim_.onCommand(0xBD, [answers](const sim::Request&) {
            Bytes a = answers->front();
            if (answers->size() > 1) answers->erase(answers->begin());
            return std::optional<sim::Bytes>(cat({{0xBD, 0x00}, a}));
        });
        // The handler's requests (a refused second step is followed by the
        // line check's probe, which is the line's).
        const size_t sent = sim_.applicationCommands().size();
        const size_t before = log.lines().size();
        EXPECT_EQ(s.result, m.compatibilityWriteCmd(2, d16));
        EXPECT_EQ(s.result, rb.getLastResult());
        EXPECT_EQ(s.requests, sim_.applicationCommands().size() - sent);
        if (!logged) continue;
        const auto lines = log.lines();
        const std::string fresh = logtest::joined(std::vector<std::string>(lines.begin() + before, lines.end()));
        EXPECT_NE(std::string::npos, fresh.find(" ERROR :: " + s.text + "\n")) << fresh;
    }
}

TEST_F(Iso14443ErrorLog, MydMoveArgumentRefusals) {
    // The lines are checked when this process's logger took this test's
    // configuration (always under ctest); the codes always.
    const bool logged = logConfigured(KELM::Logger::KelmLogger::kLogError);
    auto& rb = base();
    const logtest::LogFile& log = log_;
    auto th = make<MydMove>();
    auto& m = *th;
    Bytes data{0xEE};
    // One more than the 4095 the chip command accepts; it must still be 4096 at the end, since a
    // refused decrement does not touch it.
    size_t counter = 4096;
    const Bytes d16(16, 1);
    struct Case {
        std::function<int()> op;
        std::string text;
    };
    // These limits guard the chip's memory, where a two-block write also needs an even address and
    // so ends at 0x22. Vectors that are too short are refused, while longer ones are accepted and
    // cut, as the five-byte write in MydMoveRequests shows.
    const Case cases[] = {
        {[&] { return m.read4Blocks(0x26, data); }, "Address must be > 0 and <= 0x25 but is 0x26"},
        {[&] { return m.read2Blocks(0x3A, data); }, "Address must be > 0 and <= 0x25 but is 0x3a"},
        {[&] { return m.write1Block(1, {1, 2, 3, 4}); }, "Address must be > 0 and <= 0x24 but is 0x1"},
        {[&] { return m.write1Block(2, {1, 2, 3}); }, "Data vector must contain at least 4 bytes (current size: 3)"},
        {[&] { return m.write2Blocks(4, {1, 2, 3, 4}); },
         "Data vector must contain at least 8 bytes (current size: 4)"},
        {[&] { return m.write2Blocks(0x24, Bytes(8, 0)); }, "Address must be > 0x04 and <= 0x22 but is 0x24"},
        {[&] { return m.write2Blocks(5, Bytes(8, 0)); }, "Address must be even but is 5"},
        {[&] { return m.compatibilityWriteCmd(1, d16); }, "Address must be > 0x02 and <= 0x24 but is 0x1"},
        {[&] { return m.compatibilityWriteCmd(2, Bytes(15, 0)); },
         "Data vector must contain at least 16 bytes (current size: 15)"},
        {[&] { return m.decrement(counter); }, "Value of counterValue is 4096 but the maximum allowed value is 4095"},
        {[&] { return m.access(Bytes(7, 0)); }, "Expected at least 8 bytes in password vector, but found only 7 bytes"},
        {[&] { return m.setPassword({}); }, "Expected at least 8 bytes in password vector, but found only 0 bytes"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const size_t sent = sim_.commands().size();
        const size_t before = log.lines().size();
        EXPECT_EQ(kParameterError, c.op());
        EXPECT_EQ(kParameterError, rb.getLastResult());
        EXPECT_EQ(sent, sim_.commands().size());
        if (!logged) continue;
        const auto lines = log.lines();
        // A refusal writes exactly one line. The assertion is fatal because lines.back() below
        // would otherwise belong to another row, or not exist.
        ASSERT_EQ(before + 1, lines.size());
        EXPECT_NE(std::string::npos, lines.back().find(" ERROR :: " + c.text)) << lines.back();
    }
    // A caller can tell the two kinds of read failure apart by this: arguments are checked before
    // the output is cleared, whereas a failed exchange leaves it empty.
    EXPECT_EQ(Bytes({0xEE}), data) << "an argument error leaves data as it was";
    EXPECT_EQ(4096u, counter);
}

// ---------------------------------------------------------------- log lines

// Which lines each family writes, under each condition alone and all
// together: call lines (thread id and address mode), status lines, result
// and error lines (neither with a thread id).
TEST_F(Iso14443AllLogs, LogLinesPerCondition) {
    // The bits stand for logapi, logtaghandler, logpayload and logerror, in the order of the
    // condition table below.
    constexpr uint32_t kAll = 0x1 | 0x4 | 0x100 | 0x10000;
    if (!logConfigured(kAll)) GTEST_SKIP() << "the logger configuration was read before";
    auto& rb = base();
    const logtest::LogFile& log = log_;
    auto makeTh = [&](uint32_t type) { return makeAny(type, itemA_); };
    auto halt3 = makeTh(40);
    auto myd = makeTh(41);
    auto classic = makeTh(43);
    auto ul = makeTh(44);
    auto move = makeTh(42);
    Bytes blocks;
    const std::string addr = "ThAddr=" + std::string("0001020304050604");

    struct Family {
        const char* name;
        const char* function;  // in the heads
        uint8_t command;
        std::function<int()> run;
        bool okLine;        // a success writes "OK" under logtaghandler
        bool statusLine;    // a reader status writes the status line
        bool errorLine;     // a failure writes the error line
        std::string call;   // the call line's message
        Bytes okData;       // behind status 0
    };
    // The two flags for failures are independent: halt writes only a status line, valueCommand
    // only an error line, and Ultralight both. The my-d move row needs real data behind status 0,
    // 16 bytes and their CRC with a count of 0x90 bits, because the read would otherwise fail in
    // its answer evaluation.
    const Family families[] = {
        {"halt", "ThIso14443_3::halt", 0xB0, [&] { return dynamic_cast<ThIso14443_3&>(*halt3).halt(); }, false,
         true, false, "", {}},
        {"my-d", "ThIso14443_3_Infineon_Myd::authentication", 0xB2,
         [&] { return dynamic_cast<ThIso14443_3_Infineon_Myd&>(*myd).authentication(4, 0, false, 0); }, false, true,
         false, "", {}},
        {"classic", "ThIso14443_3_NXP_MifareClassic::valueCommand", 0xB2,
         [&] { return dynamic_cast<Classic&>(*classic).valueCommand(0xC1, 4, 258, 5); }, true, false,
         true, "command=193, sourceAddress=4, value=258, destinationAddress=5", {}},
        {"ultralight", "ThIso14443_3_NXP_MifareUltralight::authenticate", 0xB2,
         [&] { return dynamic_cast<Ultralight&>(*ul).authenticate(255); }, true, true, true,
         "readerKeyIndex=255", {}},
        {"my-d move", "ThIso14443_3_Infineon_MydMove::read4Blocks", 0xBD,
         [&] { return dynamic_cast<MydMove&>(*move).read4Blocks(1, blocks); }, false, true, false, "",
         cat({{0x00, 0x90}, withCrc(Bytes(16, 0x33))})},
    };
    struct Condition {
        const char* name;
        const char* text;
        uint32_t bits;
    };
    const Condition conditions[] = {
        {"logapi", "logapi=on\nlogtaghandler=off\nlogpayload=off\nlogerror=off", 0x1},
        {"logtaghandler", "logapi=off\nlogtaghandler=on\nlogpayload=off\nlogerror=off", 0x4},
        {"logpayload", "logapi=off\nlogtaghandler=off\nlogpayload=on\nlogerror=off", 0x100},
        {"logerror", "logapi=off\nlogtaghandler=off\nlogpayload=off\nlogerror=on", 0x10000},
        {"all", "logapi=on\nlogtaghandler=on\nlogpayload=on\nlogerror=on", kAll},
    };
    for (const Condition& cond : conditions) {
        // The conditions are replaced at run time, so one process can go through all five settings
        // although the configuration itself is read only once.
        rb.getLogger()->setLogConditions(cond.text, '\n');
        for (const Family& f : families) {
            for (uint8_t status : {0x00, 0x01}) {
                SCOPED_TRACE(std::string(cond.name) + ", " + f.name + ", status " + std::to_string(status));
                reply(f.command, cat({{f.command, status}, status == 0 ? f.okData : Bytes{}}));
                const size_t before = log.lines().size();
                EXPECT_EQ(status, f.run());
                const auto all = log.lines();
                std::vector<std::string> mine;
                // Other layers may write lines for the same command. Only those naming the
                // handler's function are kept, so the counts below concern the handler alone.
                for (size_t i = before; i < all.size(); ++i)
                    if (all[i].find(f.function) != std::string::npos) mine.push_back(all[i]);
                // The call line comes first and is written once even when both logapi and
                // logtaghandler are on. A status line needs logpayload or logerror, an error line
                // logtaghandler or logerror. Ultralight with status 1 under all conditions
                // therefore gives three lines, while valueCommand under logpayload alone gives
                // none.
                std::vector<std::string> expected;  // head fragments in order
                if (cond.bits & 0x5) expected.push_back(std::string(" TID="));
                if (status == 0 && f.okLine && (cond.bits & 0x4)) expected.push_back(" :: OK");
                if (status != 0 && f.statusLine && (cond.bits & 0x10100)) expected.push_back(" :: ");
                if (status != 0 && f.errorLine && (cond.bits & 0x10004)) expected.push_back(" ERROR :: RdrState=0x01");
                ASSERT_EQ(expected.size(), mine.size()) << logtest::joined(mine);
                for (size_t i = 0; i < mine.size(); ++i) {
                    EXPECT_NE(std::string::npos, mine[i].find(expected[i])) << mine[i];
                    const bool call = i == 0 && (cond.bits & 0x5);
                    EXPECT_EQ(call, mine[i].find(" TID=") != std::string::npos) << mine[i];
                    if (call) {
                        EXPECT_NE(std::string::npos, mine[i].find(" " + addr + " :: " + f.call)) << mine[i];
                    }
                }
                if (status != 0 && f.statusLine && (cond.bits & 0x10100)) {
                    // The status line directly follows the call line if there is one, so its index
                    // is 1 or 0 depending on the condition. It must not contain ERROR, which is
                    // what separates it from the error line Ultralight writes after it.
                    const std::string& line = mine[(cond.bits & 0x5) ? 1 : 0];
                    EXPECT_EQ(std::string::npos, line.find("ERROR")) << line;
                    EXPECT_NE(std::string::npos, line.find(KELM::Payload::PlBuf::stateToLogString(0x01)))
                        << line;
                }
            }
        }
    }
}

// ---------------------------------------------------------------- CRC_A

// Hex values of CRC_A over each input, from Debian's python3-crcmod
// (reflected polynomial 0x1021, register preset 0x6363, no final inversion).
std::vector<std::string> crcmodValues(const std::vector<std::string>& inputs) {
    // The polynomial is passed as 0x11021 because crcmod wants the leading bit included. The
    // inputs become shell arguments between single quotes, so callers may pass hex digits only. If
    // Python or the module is absent, popen can still succeed and the result is simply empty,
    // which the caller detects by the count.
    std::string command = "/usr/bin/python3 -c 'import sys, crcmod\n"
                          "f = crcmod.mkCrcFun(0x11021, initCrc=0x6363, rev=True, xorOut=0)\n"
                          "for a in sys.argv[1:]: print(\"%04X\" % f(bytes.fromhex(a)))'";
    for (const std::string& in : inputs) command += " '" + in + "'";
    std::vector<std::string> out;
    FILE* p = ::popen(command.c_str(), "r");
    if (p == nullptr) return out;
    // A result line is four hex digits and a newline, and only the first four characters are taken
    // from it.
    char line[64];
    while (std::fgets(line, sizeof(line), p) != nullptr) out.emplace_back(line, 4);
    ::pclose(p);
    return out;
}

std::string hex4(uint16_t v) {
    // Four digits and the terminating null fit into the buffer. Callers with a single byte drop
    // the first two digits: 0x0B becomes 000B and then 0B.
    char b[8];
    std::snprintf(b, sizeof(b), "%04X", v);
    return b;
}

TEST(CrcA, KnownAnswersAndAnIndependentImplementation) {
    using KELM::TagHandler::crcA;
    struct Row {
        Bytes data;
        uint16_t crc;
    };
    const std::string digits = "123456789";
    // The last row is the register preset, which no data has changed. It also requires crcA to
    // accept length 0, where the data pointer of an empty vector may be null. With its CRC
    // appended, that row is the two-byte frame 63 63 and has to pass the check too.
    const Row rows[] = {
        {{0x00, 0x00}, 0x1EA0},  // sent A0 1E
        {{0x12, 0x34}, 0xCF26},  // sent 26 CF
        {Bytes(digits.begin(), digits.end()), 0xBF05},
        {{}, 0x6363},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(r.crc, crcA(r.data.data(), r.data.size()));
        const Bytes framed = withCrc(r.data);
        EXPECT_TRUE(KELM::TagHandler::crcAValid(framed.data(), framed.size()));
    }

    std::vector<Bytes> inputs{{0x00, 0x00}, {0x12, 0x34}, {0x34, 0x12}, Bytes(digits.begin(), digits.end())};
    Bytes longer;
    // The factor is odd, so the 64 bytes are all different modulo 256. The longer input thus
    // reaches many more byte values than the short literals do.
    for (int i = 0; i < 64; ++i) longer.push_back(static_cast<uint8_t>(i * 37 + 11));
    inputs.push_back(longer);
    inputs.push_back({0xFF});
    std::vector<std::string> hexInputs;
    for (const Bytes& in : inputs) {
        std::string h;
        for (uint8_t b : in) h += hex4(b).substr(2);
        hexInputs.push_back(h);
    }
    const std::vector<std::string> expected = crcmodValues(hexInputs);
    // The assertion stops the test if the outside implementation gave fewer lines, which would
    // otherwise make the loop below read past the end of expected.
    ASSERT_EQ(inputs.size(), expected.size()) << "python3-crcmod did not answer";
    for (size_t i = 0; i < inputs.size(); ++i) EXPECT_EQ(expected[i], hex4(crcA(inputs[i].data(), inputs[i].size())));

    // A flipped bit anywhere fails the check.
    Bytes framed = withCrc(longer);
    // The frame has 66 bytes or 528 bits. A step of 13 is odd and so visits every bit position
    // within a byte, from bit 0 to bit 520, which lies in the last CRC byte. The second XOR
    // restores the frame, so a single flipped bit is tested each time.
    for (size_t bit = 0; bit < framed.size() * 8; bit += 13) {
        framed[bit / 8] ^= static_cast<uint8_t>(1u << (bit % 8));
        EXPECT_FALSE(KELM::TagHandler::crcAValid(framed.data(), framed.size())) << bit;
        framed[bit / 8] ^= static_cast<uint8_t>(1u << (bit % 8));
    }
}

// ---------------------------------------------------------------- secrets

bool holds(const ZkPayl& payload, const Bytes& secret) {
    // The whole buffer is searched and not just the current length, because a request that was
    // only shortened could still hold the key behind its end. The secret must not be empty, as an
    // empty one would match at once.
    const Bytes data(payload.m_data, payload.m_data + ZkPayl::kMaxPayload);
    for (size_t i = 0; i + secret.size() <= data.size(); ++i)
        if (std::equal(secret.begin(), secret.end(), data.begin() + static_cast<long>(i))) return true;
    return false;
}

// The ways a byte string can show in a log text.
std::vector<std::string> hexForms(const Bytes& bytes) {
    // For C3 5A the forms are C35A, C3 5A and c35a. The secret is searched in full length, so the
    // forms suit a dump that shows its bytes without a break.
    std::string upper, spaced, lower;
    for (uint8_t b : bytes) {
        const std::string h = hex4(b).substr(2);
        upper += h;
        spaced += (spaced.empty() ? "" : " ") + h;
        lower += std::string{static_cast<char>(std::tolower(h[0])), static_cast<char>(std::tolower(h[1]))};
    }
    return {upper, spaced, lower};
}

TEST_F(Iso14443SecretLogs, SecretsReachTheCardButNoLogAndLeaveNoRequest) {
    if (!logConfigured(0x1 | 0x4 | 0x100 | 0x200 | 0x10000))
        GTEST_SKIP() << "the logger configuration was read before";
    auto& rb = base();
    const logtest::LogFile& log = log_;
    auto classicTh = make<Classic>();
    auto moveTh = make<MydMove>();
    auto& classic = *classicTh;
    auto& m = *moveTh;
    // This refers to the live request buffer, which the next operation overwrites. It therefore
    // has to be searched right after each call; one check at the end would only see the last
    // request.
    const ZkPayl& request = rb.getPlBuf().request;
    const Bytes sent4(kPassword.begin(), kPassword.begin() + 4);

    EXPECT_EQ(0, classic.authenticate(4, 0x00, kKey));
    EXPECT_FALSE(holds(request, kKeyBytes));
    // The password is set before it is used, so that the access which follows meets a chip holding
    // the same four bytes. This order also fixes the frame indexes checked below.
    EXPECT_EQ(0, m.setPassword(kPassword));
    EXPECT_FALSE(holds(request, sent4));
    EXPECT_EQ(0, m.access(kPassword));
    EXPECT_FALSE(holds(request, sent4));
    // Refused by the chip: wiped all the same.
    sim_.updateState([](sim::ReaderState& s) { s.field.iso14443a->mydMove->nak = 0x4; });
    EXPECT_EQ(kTagFailed, m.access(kPassword));
    EXPECT_FALSE(holds(request, sent4));
    // Failed exchange: wiped all the same.
    sim::Faults silent;
    silent.noAnswer = true;
    sim_.setFaults(silent);
    EXPECT_LT(classic.authenticate(4, 0x00, kKey), kTagFailed);
    EXPECT_FALSE(holds(request, kKeyBytes));
    sim_.setFaults(sim::Faults{});

    // The card received both.
    const auto card = *sim_.state().field.iso14443a;
    ASSERT_FALSE(card.classicAuthentications.empty());
    EXPECT_EQ(kKeyBytes, card.classicAuthentications[0].key);
    // These checks guard against a success for the wrong reason: a handler that wiped its secret
    // before sending would leave a clean buffer but give the card wrong bytes. Frame 0 is the
    // set-password frame and frame 1 the first access, B2 and four bytes.
    EXPECT_EQ(sent4, card.mydMove->password);
    ASSERT_GE(card.mydMove->frames.size(), 2u);
    EXPECT_EQ(cat({{0xB2}, sent4}), card.mydMove->frames[1]);

    const std::string text = log.allText();
    // Without these two conditions the search below would also pass on an empty log. BD shows that
    // request frames were written, and the mask characters show that the places where secrets
    // stood were logged as well.
    ASSERT_NE(std::string::npos, text.find("BD")) << "the frames were logged";
    ASSERT_NE(std::string::npos, text.find("##")) << "the secrets were masked";
    for (const Bytes& secret : {kKeyBytes, sent4})
        for (const std::string& form : hexForms(secret)) {
            // On a hit the message prints from the start of the line that holds the secret. If
            // that is the first line, rfind returns npos, and adding 1 wraps it to 0, the start of
            // the text.
            const size_t at = text.find(form);
            EXPECT_EQ(std::string::npos, at)
                << form << " in: " << (at == std::string::npos ? "" : text.substr(text.rfind('\n', at) + 1, 300));
        }
}

}  // namespace

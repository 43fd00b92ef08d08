// The MIFARE Plus handlers end to end: a reader module connected to the
// simulated reader's MIFARE Plus card (reader command 0xC2) beside an ISO
// 14443-A card with a MIFARE Classic key, handlers from the reader's factory
// and its select. Covered: the exact request of every operation and the
// range limits that send nothing (the caller's size_t tested before it is
// narrowed), the evaluation of every kind of answer by both base classes,
// card scenarios at each security level with keys from the reader's store,
// names and handler type ids, and the log lines.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "IntRdrBase.h"
#include "KelmCardInfo14443.h"
#include "KelmKeys.h"
#include "KelmTagDriverForSelect.h"
#include "ReaderModule.h"
#include "Th14443_3_NXP_MifarePlus.h"
#include "Th14443_3_NXP_MifarePlusSL1.h"
#include "Th14443_3_NXP_MifarePlusSL2.h"
#include "Th14443_4_NXP_MifarePlus.h"
#include "Th14443_4_NXP_MifarePlusSL1.h"
#include "Th14443_4_NXP_MifarePlusSL2.h"
#include "Th14443_4_NXP_MifarePlusSL3.h"
#include "kelmLogFile.h"
#include "simReader.h"

namespace {

using Bytes = std::vector<uint8_t>;
using KELM::TagHandler::ThBase;
using Plus3 = KELM::TagHandler::ThIso14443_3_NXP_MifarePlus;
using Plus3Sl1 = KELM::TagHandler::ThIso14443_3_NXP_MifarePlusSL1;
using Plus3Sl2 = KELM::TagHandler::ThIso14443_3_NXP_MifarePlusSL2;
using Plus4 = KELM::TagHandler::ThIso14443_4_NXP_MifarePlus;
using Plus4Sl1 = KELM::TagHandler::ThIso14443_4_NXP_MifarePlusSL1;
using Plus4Sl2 = KELM::TagHandler::ThIso14443_4_NXP_MifarePlusSL2;
using Sl3 = KELM::TagHandler::ThIso14443_4_NXP_MifarePlusSL3;

// Negative results come from the host library, while positive ones are the reader's status byte
// passed through. In these tests an answer of one byte gives -102, an answer whose length does not
// fit the operation gives -104, and an argument out of range gives -120 with nothing sent.
constexpr int kLengthError = -102;
constexpr int kParserError = -104;
constexpr int kParameterError = -120;
constexpr int kCrypto = 0x97;
// Planted by run() before an operation. No operation here is expected to return 77 or leave 0x55,
// so either value showing up afterwards means that the operation did not store its own outcome.
constexpr int kStaleResult = 77;
constexpr uint32_t kStaleIsoError = 0x55;

// The simulated card's refusal codes (simCmdMifarePlus.cpp) and source.
constexpr int kAuthError = 0x0006;
// The code the card gives when a block is not open to the command, for example a read before any
// authentication. kAuthError is its code when the keys do not match or one is absent.
constexpr int kNotSatisfied = 0x000B;
constexpr int kCardSource = 0x01;

// SetUp gives the ISO 14443-A card no identifier, so this has to equal the simulator's default
// one.
const Bytes kIddA{0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x04};
const uint8_t kClassicKey[6] = {0xC3, 0x5A, 0x19, 0xE7, 0x2D, 0x84};
const Bytes kAesKey{0x10, 0x21, 0x32, 0x43, 0x54, 0x65, 0x76, 0x87, 0x98, 0xA9, 0xBA, 0xCB, 0xDC, 0xED, 0xFE, 0x0F};
// As long as an AES key should be, so a refusal is due to the key's value and not to its length.
const Bytes kOtherKey(16, 0x5C);
constexpr uint16_t kSector1KeyA = 0x4002;  // opens blocks 4 to 7

Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}
// Neighbouring bytes differ, so a shifted, swapped or repeated block shows up in a comparison:
// counting(16, 0x40) gives 0x40 to 0x4F. Values wrap to 0x00 after 0xFF.
Bytes counting(size_t n, uint8_t start) {
    Bytes out(n);
    for (size_t i = 0; i < n; ++i) out[i] = static_cast<uint8_t>(start + i);
    return out;
}

// Each test gets a fresh simulator, connection and card. By default the simulated card answers
// 0xC2 itself. A test that calls reply() or onCommand() takes the card out of play for that
// command and checks only what the handler sends and how it reads the answer.
class MifarePlus : public ::testing::Test {
protected:
    explicit MifarePlus(const std::string& conditions = "") : log_(conditions) {}

    // The field is filled before the module connects, because the inventory below has to find the
    // card. A failed assertion here skips the test body, but TearDown still runs.
    void SetUp() override {
        sim_.updateState([](sim::ReaderState& s) {
            sim::Iso14443ACard a;
            a.classicKeys[0x00] = Bytes(kClassicKey, kClassicKey + 6);
            a.classic.setValue(4, 100, 4);  // for the inherited value command
            s.field.iso14443a = a;
            sim::MifarePlusCard card;
            // Key block 0x4004 stays without a key, and the test of refused authentications relies
            // on that.
            card.aesKeys[kSector1KeyA] = kAesKey;
            card.aesKeys[0x9004] = kAesKey;
            s.field.mifarePlus = card;
        });
        // listenTcp() is evaluated first and returns the port, so the simulator is already
        // listening when the module connects.
        KELM::Connector c = KELM::Connector::createTcpConnector("127.0.0.1", sim_.listenTcp());
        // Answers contains a reply that the communication library drops, once per operation. Each
        // of these waits out this timeout before it gives -5015, so a longer value slows that test
        // down directly.
        c.receiveTimeout = 300;
        ASSERT_EQ(0, module_.connect(c));
        ASSERT_EQ(0, module_.hm.inventory(true, KELM::InventoryParam()));
        // If no item of this type is found, item_ keeps its default state and the comparison below
        // stops the test before a handler is made from it.
        for (unsigned i = 0; i < module_.hm.itemCount(); ++i)
            if (module_.hm.tagItem(i).trType == 0x04) item_ = module_.hm.tagItem(i);
        ASSERT_EQ(kIddA, item_.idd);
    }
    // The module disconnects while its peer is still running, and only then does the simulator
    // stop.
    void TearDown() override {
        module_.disconnect();
        sim_.stop();
    }

    // The way to what the public module does not offer: the handler factory and the reader's last
    // result and ISO error. static_cast checks nothing at run time, so the type named here must be
    // the one privateInterface() really hands out.
    KELM::Internal::ReaderBase& base() { return *static_cast<KELM::Internal::ReaderBase*>(module_.privateInterface()); }
    // Builds the handler through the reader's factory from T's type id, as opposed to calling T's
    // constructor, so each use also checks that the id leads to class T. The expectation is not
    // fatal: with a wrong class the caller gets a null pointer.
    template <typename T>
    std::unique_ptr<T> make() {
        std::unique_ptr<ThBase> th(base().createTagHandler(T::kTypeId, item_, KELM::CardInfo14443()));
        T* const typed = dynamic_cast<T*>(th.get());
        EXPECT_NE(nullptr, typed);
        // Ownership passes to the pointer returned below. Without the release, th would delete the
        // handler on leaving the function and the caller would hold a dangling pointer.
        th.release();
        return std::unique_ptr<T>(typed);
    }
    // An AES key of the reader's store (0xA3), by index.
    void readerKey(uint8_t index, const Bytes& key) {
        KELM::KeyMifareDesfire k;
        k.authMode = static_cast<KELM::KeyMifareDesfire::AuthenticationMode>(5);
        k.setKey(key.data(), static_cast<unsigned>(key.size()));
        // A failure here ends only this helper. The test that called it goes on without the key in
        // the store.
        ASSERT_EQ(0, module_.keyManagement.writeTagAuthentKeyIso14443(k, index, false));
    }
    // Changes the card inside the simulator. The optional is dereferenced unchecked, so this must
    // not be called once a test has removed the card from the field.
    void card(const std::function<void(sim::MifarePlusCard&)>& change) {
        sim_.updateState([&](sim::ReaderState& s) { change(*s.field.mifarePlus); });
    }
    // A snapshot by value: later commands do not alter it, and changing it does not reach the
    // simulator. Take a new one after each operation to be checked.
    sim::MifarePlusCard cardState() const { return *sim_.state().field.mifarePlus; }

    // Runs op after leaving stale values in the reader; the result must be
    // the reader's last result.
    int run(const std::function<int()>& op) {
        base().setLastResult(kStaleResult);
        // Only the result is compared in this function. Callers that care about the ISO error read
        // it afterwards, and a 0x55 there means that the operation left the old value standing.
        base().setLastIsoError(kStaleIsoError);
        const int r = op();
        // Catches an operation that returns a value without storing it: one returning 0 with
        // nothing stored would leave 77 in the reader.
        EXPECT_EQ(r, base().getLastResult());
        return r;
    }
    // Tests compare this before and after an operation, not with a fixed number, so that commands
    // sent earlier do not matter.
    size_t sentCount() const { return sim_.applicationCommands().size(); }
    // The payload starts with the command code 0xC2, followed by the operation's own code. With
    // nothing sent yet the result is empty.
    Bytes lastRequest() const {
        const auto c = sim_.applicationCommands();
        return c.empty() ? Bytes{} : Bytes(c.back().payload.begin(), c.back().payload.end());
    }
    // Every answer to 0xC2 is this payload.
    void reply(const Bytes& payload) {
        // The payload is captured by copy because the simulator calls the lambda long after
        // reply() has returned. The answer stays in force until another one is set for 0xC2, so a
        // test that needs different answers calls reply() again before each operation.
        sim_.onCommand(0xC2, [payload](const sim::Request&) { return std::optional<sim::Bytes>(payload); });
    }

    // Declaration order matters: log_ is built before the simulator and the module and destroyed
    // after them, so it covers their whole life. module_ is destroyed before sim_.
    logtest::LogFile log_;
    sim::SimReader sim_{sim::Mode::OnePort};
    KELM::ReaderModule module_{KELM::BiDirectional};
    KELM::TagItem item_;
};

// ---------------------------------------------------------------- requests

// Every operation's request on the wire; a row without bytes must send
// nothing and give -120.
TEST_F(MifarePlus, Requests) {
    // sl1 and sl2 derive from the ISO 14443-3 base class, plus4 and sl3 from the ISO 14443-4 one,
    // so the rows below go through both.
    const auto sl1 = make<Plus3Sl1>();
    const auto sl2 = make<Plus3Sl2>();
    const auto plus4 = make<Plus4Sl1>();
    const auto sl3 = make<Sl3>();
    // Status 0, and for an SL3 read the blocks it asks for.
    const auto answerAsAsked = [this] {
        sim_.onCommand(0xC2, [](const sim::Request& r) {
            Bytes out{0xC2, 0x00};
            const Bytes& p = r.payload;
            // An SL3 read is six bytes: 0xC2, code, 0x00, block low, block high, count.
            // followingAuthent has six bytes too, so the code range is needed as well. For a count
            // of 255 the answer grows to 2 + 16 * 255 = 4082 bytes. A handler refuses a read whose
            // answer has the wrong size, so a bare status would not do for most reads.
            if (p.size() == 6 && p[1] >= 0x30 && p[1] <= 0x37) out.resize(2 + 16 * size_t{p[5]}, 0x5A);
            return std::optional<sim::Bytes>(out);
        });
    };
    answerAsAsked();
    Bytes out;
    const Bytes d16 = counting(16, 0x40), d32 = counting(32, 0x60), d5 = counting(5, 0x20);
    // The number of capability bytes travels in a single byte of the request, so 255 is the
    // longest list and 256 must be refused.
    const Bytes cap255(255, 0xCA), cap256(256, 0xCA);
    // Both kinds of write end at the same request length. Five header bytes with 32755 data bytes
    // for multiBlockWrite and six with 32754 for an SL3 write both make 32760, and one data byte
    // more is refused.
    const Bytes big32755(32755, 0x11), big32756(32756, 0x11), big32754(32754, 0x22);
    struct Row {
        std::string name;
        std::function<int()> op;
        Bytes sent;  // empty: nothing sent, -120
    };
    // SL3 block numbers go out low byte first and the 32-bit operand of the value commands high
    // byte first: 0x1234 is sent as 34 12, but 256 as 00 00 01 00. Data whose length does not
    // match the block count is sent unchanged. The rows run in order and share the simulator's
    // current answer, so moving a row that sets one affects those after it.
    std::vector<Row> rows = {
        {"aesAuthenticate 5", [&] { return sl1->aesAuthenticate(5); }, {0xC2, 0x77, 0x00, 0x05}},
        {"aesAuthenticate 255", [&] { return sl1->aesAuthenticate(255); }, {0xC2, 0x77, 0x00, 0xFF}},
        {"aesAndCrypto1Authenticate", [&] { return sl2->aesAndCrypto1Authenticate(4, 0, 1, 2); },
         {0xC2, 0x75, 0x00, 0x04, 0x00, 0x01, 0x02}},
        {"dbAddr 255", [&] { return sl2->aesAndCrypto1Authenticate(255, 0x61, 7, 9); },
         {0xC2, 0x75, 0x00, 0xFF, 0x61, 0x07, 0x09}},
        {"dbAddr 256", [&] { return sl2->aesAndCrypto1Authenticate(256, 0, 1, 2); }, {}},
        // Each answered with the blocks it asks for.
        {"multiBlockRead",
         [&] {
             // The general answer gives code 0x38 no blocks, so this row brings its own: 3 * 16 =
             // 48 bytes behind the two-byte head.
             reply(cat({{0xC2, 0x00}, Bytes(3 * 16, 0x5A)}));
             return sl2->multiBlockRead(8, 3, out);
         },
         {0xC2, 0x38, 0x00, 0x08, 0x03}},
        {"multiBlockRead 255 255",
         [&] {
             // The largest first block and count that fit their single bytes. The answer carries
             // 255 * 16 = 4080 bytes.
             reply(cat({{0xC2, 0x00}, Bytes(255 * 16, 0x5A)}));
             return sl2->multiBlockRead(255, 255, out);
         },
         {0xC2, 0x38, 0x00, 0xFF, 0xFF}},
        {"multiBlockRead count 0",
         [&] {
             // This also restores the general answer for the rows that follow. The fixed 255
             // blocks of the row before would not fit an SL3 read such as readEncrypted with a
             // count of 1. For a count of 0 the status alone is a complete answer.
             answerAsAsked();
             return sl2->multiBlockRead(0, 0, out);
         },
         {0xC2, 0x38, 0x00, 0x00, 0x00}},
        {"multiBlockRead first 256", [&] { return sl2->multiBlockRead(256, 1, out); }, {}},
        {"multiBlockRead count 256", [&] { return sl2->multiBlockRead(1, 256, out); }, {}},
        {"multiBlockWrite 32 bytes", [&] { return sl2->multiBlockWrite(1, 2, d32); },
         cat({{0xC2, 0xA8, 0x00, 0x01, 0x02}, d32})},
        {"multiBlockWrite empty", [&] { return sl2->multiBlockWrite(1, 2, {}); }, {0xC2, 0xA8, 0x00, 0x01, 0x02}},
        {"multiBlockWrite 5 bytes for 2 blocks", [&] { return sl2->multiBlockWrite(1, 2, d5); },
         cat({{0xC2, 0xA8, 0x00, 0x01, 0x02}, d5})},
        {"multiBlockWrite 32755 bytes", [&] { return sl2->multiBlockWrite(0, 1, big32755); },
         cat({{0xC2, 0xA8, 0x00, 0x00, 0x01}, big32755})},
        {"multiBlockWrite 32756 bytes", [&] { return sl2->multiBlockWrite(0, 1, big32756); }, {}},
        {"multiBlockWrite count 256", [&] { return sl2->multiBlockWrite(0, 256, {}); }, {}},
        {"multiBlockWrite first 256", [&] { return sl2->multiBlockWrite(256, 0, {}); }, {}},
        {"firstAuthent", [&] { return plus4->firstAuthent(0x9000, {}, 0); },
         {0xC2, 0x70, 0x00, 0x00, 0x90, 0x00, 0x00}},
        {"firstAuthent 0xFFFF, 255 capabilities", [&] { return plus4->firstAuthent(0xFFFF, cap255, 7); },
         cat({{0xC2, 0x70, 0x00, 0xFF, 0xFF, 0xFF}, cap255, {0x07}})},
        {"firstAuthent 0x10000", [&] { return plus4->firstAuthent(0x10000, {}, 0); }, {}},
        {"firstAuthent 256 capabilities", [&] { return plus4->firstAuthent(0x4000, cap256, 0); }, {}},
        {"followingAuthent", [&] { return plus4->followingAuthent(0x4000, 3); }, {0xC2, 0x76, 0x00, 0x00, 0x40, 0x03}},
        {"followingAuthent 0x10000", [&] { return plus4->followingAuthent(0x10000, 3); }, {}},
        {"resetAuthentication", [&] { return sl3->resetAuthentication(); }, {0xC2, 0x78, 0x00}},
        {"readEncrypted 0x1234", [&] { return sl3->readEncrypted(0x1234, 1, out); },
         {0xC2, 0x30, 0x00, 0x34, 0x12, 0x01}},
        {"readPlain 0xFFFF 255", [&] { return sl3->readPlain(0xFFFF, 255, out); },
         {0xC2, 0x32, 0x00, 0xFF, 0xFF, 0xFF}},
        {"readPlain 0x10000", [&] { return sl3->readPlain(0x10000, 1, out); }, {}},
        {"readPlain count 256", [&] { return sl3->readPlain(4, 256, out); }, {}},
        // Narrowed to 32 bits first, this would read block 4.
        {"readPlain 0x100000004", [&] { return sl3->readPlain(size_t{0x100000004}, 1, out); }, {}},
        {"readPlain count 0x100000001", [&] { return sl3->readPlain(4, size_t{0x100000001}, out); }, {}},
        {"writePlain 16 bytes", [&] { return sl3->writePlain(4, 1, d16); },
         cat({{0xC2, 0xA2, 0x00, 0x04, 0x00, 0x01}, d16})},
        {"writePlain empty", [&] { return sl3->writePlain(4, 0, {}); }, {0xC2, 0xA2, 0x00, 0x04, 0x00, 0x00}},
        {"writeEncrypted 5 bytes for 2 blocks", [&] { return sl3->writeEncrypted(0xFFFF, 2, d5); },
         cat({{0xC2, 0xA0, 0x00, 0xFF, 0xFF, 0x02}, d5})},
        {"writeEncryptedMaced", [&] { return sl3->writeEncryptedMaced(0x0102, 255, d16); },
         cat({{0xC2, 0xA1, 0x00, 0x02, 0x01, 0xFF}, d16})},
        {"writePlainMaced", [&] { return sl3->writePlainMaced(7, 1, d16); },
         cat({{0xC2, 0xA3, 0x00, 0x07, 0x00, 0x01}, d16})},
        {"writePlain 32754 bytes", [&] { return sl3->writePlain(0, 1, big32754); },
         cat({{0xC2, 0xA2, 0x00, 0x00, 0x00, 0x01}, big32754})},
        {"writePlain 32755 bytes", [&] { return sl3->writePlain(0, 1, big32755); }, {}},
        {"writePlain 0x10000", [&] { return sl3->writePlain(0x10000, 1, d16); }, {}},
        {"writePlain count 256", [&] { return sl3->writePlain(4, 256, d16); }, {}},
        {"writePlain 0x100000004", [&] { return sl3->writePlain(size_t{0x100000004}, 1, d16); }, {}},
        {"incrementEncrypted", [&] { return sl3->incrementEncrypted(5, 0x01020304); },
         {0xC2, 0xB0, 0x00, 0x05, 0x00, 0x01, 0x02, 0x03, 0x04}},
        {"incrementEncryptedMaced all bits", [&] { return sl3->incrementEncryptedMaced(5, 0xFFFFFFFF); },
         {0xC2, 0xB1, 0x00, 0x05, 0x00, 0xFF, 0xFF, 0xFF, 0xFF}},
        {"decrementEncrypted", [&] { return sl3->decrementEncrypted(0x0102, 7); },
         {0xC2, 0xB2, 0x00, 0x02, 0x01, 0x00, 0x00, 0x00, 0x07}},
        {"decrementEncryptedMaced", [&] { return sl3->decrementEncryptedMaced(0x0102, 7); },
         {0xC2, 0xB3, 0x00, 0x02, 0x01, 0x00, 0x00, 0x00, 0x07}},
        {"incrementEncrypted 0x10000", [&] { return sl3->incrementEncrypted(0x10000, 1); }, {}},
        {"transfer", [&] { return sl3->transfer(0x0102); }, {0xC2, 0xB4, 0x00, 0x02, 0x01}},
        {"transferMaced", [&] { return sl3->transferMaced(0x0102); }, {0xC2, 0xB5, 0x00, 0x02, 0x01}},
        {"transfer 0x10000", [&] { return sl3->transfer(0x10000); }, {}},
        {"restore", [&] { return sl3->restore(0x0102); }, {0xC2, 0xC2, 0x00, 0x02, 0x01}},
        {"restoreMaced", [&] { return sl3->restoreMaced(0x0102); }, {0xC2, 0xC3, 0x00, 0x02, 0x01}},
        {"restore 0x10000", [&] { return sl3->restore(0x10000); }, {}},
        {"incrementTransferEncrypted", [&] { return sl3->incrementTransferEncrypted(0x4010, 0x4011, 256); },
         {0xC2, 0xB6, 0x00, 0x10, 0x40, 0x11, 0x40, 0x00, 0x00, 0x01, 0x00}},
        {"incrementTransferEncryptedMaced", [&] { return sl3->incrementTransferEncryptedMaced(1, 2, 3); },
         {0xC2, 0xB7, 0x00, 0x01, 0x00, 0x02, 0x00, 0x00, 0x00, 0x00, 0x03}},
        {"decrementTransferEncrypted", [&] { return sl3->decrementTransferEncrypted(1, 2, 3); },
         {0xC2, 0xB8, 0x00, 0x01, 0x00, 0x02, 0x00, 0x00, 0x00, 0x00, 0x03}},
        {"decrementTransferEncryptedMaced", [&] { return sl3->decrementTransferEncryptedMaced(1, 2, 3); },
         {0xC2, 0xB9, 0x00, 0x01, 0x00, 0x02, 0x00, 0x00, 0x00, 0x00, 0x03}},
        {"decrementTransferEncrypted destination 0x10000",
         [&] { return sl3->decrementTransferEncrypted(1, 0x10000, 3); }, {}},
        {"decrementTransferEncrypted source 0x10000", [&] { return sl3->decrementTransferEncrypted(0x10000, 1, 3); },
         {}},
    };
    // The eight reads differ in their code alone.
    using Read = int (Sl3::*)(size_t, size_t, std::vector<uint8_t>&);
    // The order of this table is what gets tested: entry i must send code 0x30 + i, so the sixth,
    // readEncryptedUnmacedRespondMaced, must send 0x35. Sorting the entries differently would
    // break the check.
    const Read reads[] = {&Sl3::readEncrypted,        &Sl3::readEncryptedMaced,
                          &Sl3::readPlain,            &Sl3::readPlainMaced,
                          &Sl3::readEncryptedUnmaced, &Sl3::readEncryptedUnmacedRespondMaced,
                          &Sl3::readPlainUnmaced,     &Sl3::readPlainUnmacedRespondMaced};
    // i is captured by value because the rows run after this loop has ended; a reference would
    // dangle. The row names show the code in decimal, so code 0x30 appears as "read code 48".
    for (uint8_t i = 0; i < 8; ++i)
        rows.push_back({"read code " + std::to_string(0x30 + i), [&, i] { return (sl3.get()->*reads[i])(4, 2, out); },
                        {0xC2, static_cast<uint8_t>(0x30 + i), 0x00, 0x04, 0x00, 0x02}});

    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Taken anew for each row, since the count grows with each request of the rows before.
        const size_t before = sentCount();
        const int r = run(row.op);
        if (row.sent.empty()) {
            EXPECT_EQ(kParameterError, r);
            EXPECT_EQ(before, sentCount());
        } else {
            EXPECT_EQ(0, r);
            // Fatal, because lastRequest() would otherwise return the request of an earlier row
            // and the comparison below would mislead.
            ASSERT_EQ(before + 1, sentCount());
            EXPECT_EQ(row.sent, lastRequest());
        }
        // run() left 0x55 here, so a zero shows that the ISO error is cleared both after a good
        // answer and when the arguments are refused before sending.
        EXPECT_EQ(0u, base().getLastIsoError());
    }
}

// ---------------------------------------------------------------- answers

// Each answer against an operation of each base class, the reads among
// them. Before each, a 0x97 answer leaves a source and a code that the
// operation must clear.
TEST_F(MifarePlus, Answers) {
    const auto sl1 = make<Plus3Sl1>();
    const auto sl2 = make<Plus3Sl2>();
    const auto plus4 = make<Plus4Sl2>();
    const auto sl3 = make<Sl3>();
    // Longer than the two blocks asked and different in content. A read that only overwrote the
    // front, or appended to the caller's vector, would therefore not pass for one that replaced
    // it.
    const Bytes before(40, 0xEE);
    Bytes data;
    // source is a function of its own because the error source is kept by each handler, not by the
    // reader, so it has to be asked of the handler that ran the operation.
    struct Op {
        const char* name;
        std::function<int()> run;
        std::function<int()> source;
        bool reads;
        // Takes only the two blocks asked (an SL3 read whose answer is
        // MACed also the 8 bytes of the card's MAC behind them).
        bool exactBlocks;
    };
    // The order is used further down: ops[3] must stay readPlainMaced, and ops[1] to ops[3] are
    // paired with the refused calls at the end of the test.
    const Op ops[] = {
        {"aesAuthenticate", [&] { return sl1->aesAuthenticate(1); }, [&] { return sl1->lastErrorSource(); }, false,
         false},
        {"multiBlockRead", [&] { return sl2->multiBlockRead(4, 2, data); }, [&] { return sl2->lastErrorSource(); },
         true, true},
        {"followingAuthent", [&] { return plus4->followingAuthent(0x4000, 1); },
         [&] { return plus4->lastErrorSource(); }, false, false},
        {"readPlainMaced", [&] { return sl3->readPlainMaced(4, 2, data); }, [&] { return sl3->lastErrorSource(); },
         true, true},
        {"incrementTransferEncrypted", [&] { return sl3->incrementTransferEncrypted(4, 5, 1); },
         [&] { return sl3->lastErrorSource(); }, false, false},
    };
    const Bytes blocks = counting(32, 0x90);
    // result is what an operation without output returns; for reads it is adjusted in the loop.
    // The ISO code is two bytes with the high one first, so 0x12 0x34 becomes 0x1234.
    struct Answer {
        const char* name;
        Bytes payload;
        int result;
        int source;
        uint32_t isoError;
        bool twoBlocks;  // status 0 with the two blocks asked
    };
    // The row with 7 bytes more carries 39 data bytes, one less than two blocks with a MAC, so
    // even the MACed read must refuse it. The 40-byte answer is not in the table because the two
    // kinds of read treat it differently; it is tested after the loop. Behind 0x97 an extra byte
    // is ignored, while a missing one gives -104 and leaves source and code at 0.
    const Answer answers[] = {
        {"status 0 with data", cat({{0xC2, 0x00}, blocks}), 0, 0, 0, true},
        // Another amount than the two blocks asked.
        {"status 0 alone", {0xC2, 0x00}, 0, 0, 0, false},
        {"status 0 with a block more", cat({{0xC2, 0x00}, blocks, counting(16, 0x30)}), 0, 0, 0, false},
        {"status 0 with a byte less", cat({{0xC2, 0x00}, counting(31, 0x90)}), 0, 0, 0, false},
        {"status 0 with the blocks and 7 bytes more", cat({{0xC2, 0x00}, blocks, counting(7, 0x30)}), 0, 0, 0, false},
        {"0x97 with source and code", {0xC2, 0x97, 0x02, 0x12, 0x34}, kCrypto, 2, 0x1234, false},
        {"0x97 with a byte more", {0xC2, 0x97, 0x02, 0x12, 0x34, 0x56}, kCrypto, 2, 0x1234, false},
        {"0x97 one byte short", {0xC2, 0x97, 0x02, 0x12}, kParserError, 0, 0, false},
        // No ISO error byte is read behind 0x95.
        {"0x95", {0xC2, 0x95, 0x07}, 0x95, 0, 0, false},
        {"no transponder", {0xC2, 0x01}, 0x01, 0, 0, false},
        // Dropped by the communication library: the command times out.
        {"wrong echo", {0xC3, 0x00}, -5015, 0, 0, false},
        {"one byte", {0xC2}, kLengthError, 0, 0, false},
    };
    for (const Op& op : ops) {
        for (const Answer& a : answers) {
            SCOPED_TRACE(std::string(op.name) + ", " + a.name);
            reply({0xC2, 0x97, 0x09, 0xAB, 0xCD});
            ASSERT_EQ(kCrypto, op.run());
            // Fatal, because a source of 0 after the real operation proves clearing only if 9 was
            // really there before.
            ASSERT_EQ(9, op.source());
            data = before;
            reply(a.payload);
            // Status 0 is not enough for a read. "status 0 alone" gives 0 for aesAuthenticate,
            // which needs no data, but -104 for multiBlockRead, which expects 32 bytes. Nonzero
            // results stay as the table has them.
            const int result = op.exactBlocks && a.result == 0 && !a.twoBlocks ? kParserError : a.result;
            EXPECT_EQ(result, run(op.run));
            EXPECT_EQ(a.source, op.source());
            EXPECT_EQ(a.isoError, base().getLastIsoError());
            // The reader module reports ISO errors of 0x95 and 0x96 only.
            EXPECT_EQ(0, module_.lastIsoError());
            if (op.reads) {
                const bool replaced = result == 0;
                // A successful read replaces the caller's vector with all that follows the
                // two-byte head. After any other result the vector must still hold its earlier
                // content.
                EXPECT_EQ(replaced ? Bytes(a.payload.begin() + 2, a.payload.end()) : before, data);
            }
        }
    }
    // The card's 8-byte MAC may follow the blocks of a read whose answer is
    // MACed (odd read codes), and only there.
    const Bytes maced = cat({blocks, counting(8, 0x30)});
    reply(cat({{0xC2, 0x00}, maced}));
    data = before;
    EXPECT_EQ(0, run([&] { return sl3->readPlainMaced(4, 2, data); }));
    // The MAC is not stripped: the caller gets 40 bytes for two blocks and has to tell the last 8
    // from block data.
    EXPECT_EQ(maced, data);
    data = before;
    EXPECT_EQ(kParserError, run([&] { return sl3->readPlain(4, 2, data); }));
    EXPECT_EQ(before, data);

    // The source can be set from outside the handler too, at both levels;
    // the next operation clears it.
    sl1->setLastErrorSource(7);
    // This handler also runs ops[3] below, which has to turn the 8 into 0.
    sl3->setLastErrorSource(8);
    EXPECT_EQ(7, sl1->lastErrorSource());
    EXPECT_EQ(8, sl3->lastErrorSource());
    reply(cat({{0xC2, 0x00}, blocks}));
    EXPECT_EQ(0, run(ops[3].run));
    EXPECT_EQ(0, sl3->lastErrorSource());
    // A range error, nothing sent, clears the source too.
    const std::pair<const char*, std::function<int()>> refused[] = {
        {"multiBlockRead", [&] { return sl2->multiBlockRead(256, 1, data); }},
        {"followingAuthent", [&] { return plus4->followingAuthent(0x10000, 1); }},
        {"readPlainMaced", [&] { return sl3->readPlainMaced(0x10000, 1, data); }},
    };
    // refused[i] belongs to ops[i + 1], the same operation on the same handler with valid
    // arguments. That one is run first to leave source 9 and code 0xABCD, which the refused call
    // then has to clear although it never reaches the reader.
    for (size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(refused[i].first);
        reply({0xC2, 0x97, 0x09, 0xAB, 0xCD});
        ASSERT_EQ(kCrypto, ops[i + 1].run());
        EXPECT_EQ(kParameterError, run(refused[i].second));
        EXPECT_EQ(0, ops[i + 1].source());
        EXPECT_EQ(0u, base().getLastIsoError());
    }
}

// ---------------------------------------------------------------- the card

TEST_F(MifarePlus, Sl3AuthenticateWriteReadAndReset) {
    readerKey(1, kAesKey);
    const auto sl3 = make<Sl3>();
    Bytes out;
    // Nothing is open before an authentication.
    EXPECT_EQ(kCrypto, run([&] { return sl3->readPlain(4, 1, out); }));
    EXPECT_EQ(kNotSatisfied, sl3->lastIsoError());

    // Fatal, since the blocks used below stay closed without it.
    ASSERT_EQ(0, run([&] { return sl3->firstAuthent(kSector1KeyA, {}, 1); }));
    const Bytes d16 = counting(16, 0x30), e32 = counting(32, 0xA0);
    EXPECT_EQ(0, run([&] { return sl3->writePlain(4, 1, d16); }));
    EXPECT_EQ(0, run([&] { return sl3->writeEncryptedMaced(5, 2, e32); }));
    EXPECT_EQ(0, run([&] { return sl3->readPlain(4, 1, out); }));
    EXPECT_EQ(d16, out);
    // Block 4 was written plain and blocks 5 and 6 encrypted. One encrypted read returns all
    // three, so the way a block was written does not tie the way it can be read.
    EXPECT_EQ(0, run([&] { return sl3->readEncrypted(4, 3, out); }));
    EXPECT_EQ(cat({d16, e32}), out);
    // Looks at the card's memory directly, so errors in writing and reading that cancel each other
    // out would still be found.
    EXPECT_EQ(d16, cardState().blocks[4]);
    EXPECT_EQ(0, run([&] { return sl3->followingAuthent(kSector1KeyA, 1); }));
    // The first and the following authentication both count, which shows that the second one
    // really reached the card.
    EXPECT_EQ(2u, cardState().authentications);
    // Block 8 belongs to another sector.
    EXPECT_EQ(kCrypto, run([&] { return sl3->readPlain(8, 1, out); }));
    // The refused read must leave the 48 bytes of the last good one in place.
    EXPECT_EQ(cat({d16, e32}), out);

    // Block 4 was readable a moment ago, so the refusal that follows can only come from the reset.
    EXPECT_EQ(0, run([&] { return sl3->resetAuthentication(); }));
    EXPECT_EQ(kCrypto, run([&] { return sl3->readEncryptedMaced(4, 1, out); }));
    EXPECT_EQ(kCardSource, sl3->lastErrorSource());
    EXPECT_EQ(kNotSatisfied, sl3->lastIsoError());
    EXPECT_EQ(cat({d16, e32}), out);
    // Following authentication needs a first one.
    EXPECT_EQ(kCrypto, run([&] { return sl3->followingAuthent(kSector1KeyA, 1); }));
}

// Three different causes end in the same source and code, so a caller cannot tell a wrong key from
// one that is absent in the reader or on the card. Index 3 is never written in this test. The
// module's own ISO error stays 0, while its status shows 0x97.
TEST_F(MifarePlus, WrongKeyIsRefusedWithTheCryptoStatus) {
    readerKey(2, kOtherKey);
    const auto sl3 = make<Sl3>();
    struct Row {
        const char* name;
        uint16_t keyBlock;
        uint8_t index;
    };
    const Row rows[] = {
        {"another key at the index", kSector1KeyA, 2},
        {"no key at the index", kSector1KeyA, 3},
        {"no key in the key block", 0x4004, 2},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(kCrypto, run([&] { return sl3->firstAuthent(row.keyBlock, {0x00, 0x01}, row.index); }));
        EXPECT_EQ(kCardSource, sl3->lastErrorSource());
        EXPECT_EQ(kAuthError, sl3->lastIsoError());
        EXPECT_EQ(0, module_.lastIsoError());
        EXPECT_EQ(kCrypto, module_.lastStatus());
    }
    // None of the failed attempts may leave a key open on the card.
    EXPECT_FALSE(cardState().authenticatedKey.has_value());
}

TEST_F(MifarePlus, ValueBlocksAndTheTransferBuffer) {
    readerKey(0, kAesKey);
    // Value blocks have a fixed layout, so block 4 is set directly on the card to 100 with address
    // byte 0x04 before the value commands use it.
    card([](sim::MifarePlusCard& c) { c.blocks[4] = sim::MifarePlusCard::valueBlock(100, 0x04); });
    const auto sl3 = make<Sl3>();
    ASSERT_EQ(0, sl3->firstAuthent(kSector1KeyA, {}, 0));
    Bytes out;
    EXPECT_EQ(0, run([&] { return sl3->incrementTransferEncrypted(4, 5, 256); }));
    EXPECT_EQ(0, run([&] { return sl3->readPlain(5, 1, out); }));
    // 100 + 256 = 356 = 0x164, stored low byte first as 64 01 00 00, then inverted as 9B FE FF FF,
    // then plain again. The last four bytes are the address byte 0x04 and its inverse, twice. The
    // address comes along from block 4 although this is block 5.
    EXPECT_EQ((Bytes{0x64, 0x01, 0x00, 0x00, 0x9B, 0xFE, 0xFF, 0xFF, 0x64, 0x01, 0x00, 0x00, 0x04, 0xFB, 0x04, 0xFB}),
              out);
    // restore and transfer copy the value; decrement goes through the buffer.
    EXPECT_EQ(0, run([&] { return sl3->restore(5); }));
    // restore loads 356 from block 5 into the transfer buffer, and only transfer writes it to a
    // block.
    EXPECT_EQ(0, run([&] { return sl3->transfer(6); }));
    EXPECT_EQ(sim::MifarePlusCard::valueBlock(356, 0x04), cardState().blocks[6]);
    // The result, 356 - 56 = 300, goes to the buffer and reaches block 7 with the transferMaced
    // below.
    EXPECT_EQ(0, run([&] { return sl3->decrementEncryptedMaced(6, 56); }));
    EXPECT_EQ(0, run([&] { return sl3->transferMaced(7); }));
    EXPECT_EQ(sim::MifarePlusCard::valueBlock(300, 0x04), cardState().blocks[7]);
    // A block that is no value block is refused by the card.
    EXPECT_EQ(kCrypto, run([&] { return sl3->incrementEncrypted(0x0102, 1); }));
}

TEST_F(MifarePlus, Sl2AuthenticationAndMultiBlockAccess) {
    readerKey(1, kAesKey);
    card([](sim::MifarePlusCard& c) { c.securityLevel = 2; });
    const auto sl2 = make<Plus3Sl2>();
    // A single marker byte, which the refused read must leave untouched.
    Bytes data{0x01};
    EXPECT_EQ(kCrypto, run([&] { return sl2->multiBlockRead(4, 2, data); }));
    EXPECT_EQ(Bytes{0x01}, data);
    // Index 2 of the reader's store holds no key in this test. The same call with index 1 succeeds
    // below.
    EXPECT_EQ(kCrypto, run([&] { return sl2->aesAndCrypto1Authenticate(4, 0x60, 0, 2); }));
    EXPECT_EQ(kAuthError, sl2->lastIsoError());
    ASSERT_EQ(0, run([&] { return sl2->aesAndCrypto1Authenticate(4, 0x60, 0, 1); }));
    const Bytes d32 = counting(32, 0x70);
    EXPECT_EQ(0, run([&] { return sl2->multiBlockWrite(6, 2, d32); }));
    EXPECT_EQ(0, run([&] { return sl2->multiBlockRead(5, 3, data); }));
    // The read covers blocks 5 to 7, but only 6 and 7 were written. The expected 0x50 to 0x5F is
    // therefore what the simulated card holds in block 5 from the start.
    EXPECT_EQ(cat({counting(16, 0x50), d32}), data);
    // The card refuses data that does not fill the blocks.
    EXPECT_EQ(kCrypto, run([&] { return sl2->multiBlockWrite(4, 2, counting(5, 0)); }));
}

// SL1: the AES authentication, then the inherited MIFARE Classic and ISO
// 14443-3 operations, each starting from a cleared error source.
TEST_F(MifarePlus, Sl1AesAuthenticationAndInheritedOperations) {
    // Index 1 holds the card's key and index 2 a wrong one. The second serves only to provoke
    // refusals.
    readerKey(1, kAesKey);
    readerKey(2, kOtherKey);
    card([](sim::MifarePlusCard& c) { c.securityLevel = 1; });
    const auto sl1 = make<Plus3Sl1>();
    EXPECT_EQ(0, run([&] { return sl1->aesAuthenticate(1); }));
    // The SL3 commands belong to another level.
    const auto refuse = [&] {
        // Leaves a nonzero error source on sl1, so that each inherited operation has something to
        // clear. The assertions end only this lambda, not the test.
        ASSERT_EQ(kCrypto, sl1->aesAuthenticate(2));
        ASSERT_EQ(kCardSource, sl1->lastErrorSource());
    };
    struct Row {
        const char* name;
        std::function<int()> op;
        int result;
    };
    // size_t{256} selects the overload that takes a key address instead of key bytes; being
    // refused before sending must clear the source as well. valueCommand works on block 4, which
    // SetUp gave the value 100. MIFARE Classic needs an authentication before value operations, so
    // the first row comes first.
    const Row rows[] = {
        {"authenticate with a key", [&] { return sl1->authenticate(4, 0x00, kClassicKey); }, 0},
        {"authenticate by key address out of range", [&] { return sl1->authenticate(4, 0x00, size_t{256}); },
         kParameterError},
        {"valueCommand", [&] { return sl1->valueCommand(0xC1, 4, 1, 4); }, 0},
        {"halt", [&] { return sl1->halt(); }, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        refuse();
        EXPECT_EQ(row.result, run(row.op));
        EXPECT_EQ(0, sl1->lastErrorSource());
    }

    // halt reads 0x97's source and code; authenticate and valueCommand do not.
    sim_.updateState([](sim::ReaderState& s) { s.field.scriptStatus(0xC0, 0x97, {0x02, 0x12, 0x34}); });
    EXPECT_EQ(kCrypto, run([&] { return sl1->halt(); }));
    EXPECT_EQ(2, sl1->lastErrorSource());
    EXPECT_EQ(0x1234, sl1->lastIsoError());
    // Both operations below get this answer to 0xB2. It carries the same source and code as the
    // one for halt, yet source and ISO error must stay 0 while the result is still 0x97.
    sim_.onCommand(0xB2, [](const sim::Request&) {
        return std::optional<sim::Bytes>(sim::Bytes{0xB2, 0x97, 0x02, 0x12, 0x34});
    });
    EXPECT_EQ(kCrypto, run([&] { return sl1->authenticate(4, 0x00, kClassicKey); }));
    EXPECT_EQ(0, sl1->lastErrorSource());
    EXPECT_EQ(0, sl1->lastIsoError());
    EXPECT_EQ(kCrypto, run([&] { return sl1->valueCommand(0xC1, 4, 1, 4); }));
    EXPECT_EQ(0, sl1->lastErrorSource());
}

// The card's knobs: any status in place of a command, and short answers.
TEST_F(MifarePlus, CardKnobs) {
    const auto sl3 = make<Sl3>();
    card([](sim::MifarePlusCard& c) {
        // With 0xC2 in front the scripted answer has five bytes. Cut to four it lacks the low byte
        // of the code, so the first call gives -104. Once the cut is cleared the same script
        // yields source 3 and code 0x000C.
        c.scripted[0x78] = {0x97, 0x03, 0x00, 0x0C};
        c.cutAnswers[0x78] = 4;
    });
    EXPECT_EQ(kParserError, run([&] { return sl3->resetAuthentication(); }));
    card([](sim::MifarePlusCard& c) { c.cutAnswers.clear(); });
    EXPECT_EQ(kCrypto, run([&] { return sl3->resetAuthentication(); }));
    EXPECT_EQ(3, sl3->lastErrorSource());
    EXPECT_EQ(0x000C, sl3->lastIsoError());
    // The script goes with the card, so the reader now answers with status 0x01, no transponder.
    // card() can no longer be used after this.
    sim_.updateState([](sim::ReaderState& s) { s.field.mifarePlus.reset(); });
    EXPECT_EQ(0x01, run([&] { return sl3->resetAuthentication(); }));
}

// ---------------------------------------------------------------- classes

TEST_F(MifarePlus, NamesAndHandlerTypeIds) {
    struct Row {
        std::unique_ptr<ThBase> th;
        uint32_t type;
        const char* name;
    };
    // The two base classes are constructed directly, not through make(). Both report type 1, so
    // only the name and the class tell them apart.
    Row rows[] = {
        {std::make_unique<Plus3>(&base(), item_, KELM::CardInfo14443()), 1, "ISO 14443-3 Type A : MIFARE Plus"},
        {std::make_unique<Plus4>(&base(), item_, KELM::CardInfo14443()), 1, "ISO 14443-4 Type A : MIFARE Plus"},
        {make<Plus3Sl1>(), 45, "ISO 14443-3 Type A : MIFARE Plus in Security Level 1"},
        {make<Plus3Sl2>(), 46, "ISO 14443-3 Type A : MIFARE Plus in Security Level 2"},
        {make<Plus4Sl1>(), 52, "ISO 14443-4 Type A : MIFARE Plus in Security Level 1"},
        {make<Plus4Sl2>(), 53, "ISO 14443-4 Type A : MIFARE Plus in Security Level 2"},
        {make<Sl3>(), 54, "ISO 14443-4 Type A : MIFARE Plus in Security Level 3"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(row.type, row.th->tagHandlerType());
        EXPECT_EQ(row.name, row.th->transponderName());
        // level3 means ISO 14443-3, not security level 3. The search text includes "14443-", so
        // "ISO 14443-4 ... Security Level 3" does not match.
        const bool level3 = std::string(row.name).find("14443-3") != std::string::npos;
        // Together with the next line this shows that a handler derives from exactly one of the
        // two base classes.
        EXPECT_EQ(level3, dynamic_cast<Plus3*>(row.th.get()) != nullptr);
        EXPECT_EQ(!level3, dynamic_cast<Plus4*>(row.th.get()) != nullptr);
    }
    // A select with tag drivers 4 to 8 gives the five security-level classes.
    const std::pair<KELM::TagDriverForSelect, uint32_t> drivers[] = {
        {KELM::TagDriverForSelect_Iso14443_3_MifarePlusSL1, 45},
        {KELM::TagDriverForSelect_Iso14443_4_MifarePlusSL1, 52},
        {KELM::TagDriverForSelect_Iso14443_3_MifarePlusSL2, 46},
        {KELM::TagDriverForSelect_Iso14443_4_MifarePlusSL2, 53},
        {KELM::TagDriverForSelect_Iso14443_4_MifarePlusSL3, 54},
    };
    for (const auto& [driver, type] : drivers) {
        SCOPED_TRACE(type);
        const std::unique_ptr<ThBase> th = module_.hm.select(item_, driver);
        ASSERT_NE(nullptr, th);
        EXPECT_EQ(type, th->tagHandlerType());
        // The simulator keeps the driver of the last select. This shows that the choice was sent
        // to the reader and not only used on the host to pick a class.
        EXPECT_EQ(driver, sim_.state().field.iso14443a->lastTagDriver);
    }
}

// ---------------------------------------------------------------- logs

class MifarePlusLog : public MifarePlus {
protected:
    // The conditions go through the constructor because log_ is built before SetUp runs, ahead of
    // the module whose lines it collects.
    MifarePlusLog() : MifarePlus("logtaghandler=on") {}
};

TEST_F(MifarePlusLog, ArgumentsCountsAndNoBlockData) {
    // With other flags the lines expected below may never be written, so the test is skipped
    // instead of failing for a reason outside the handlers.
    if (base().getLogger()->logFlags() != 0x4) GTEST_SKIP() << "another logger configuration is in force";
    const auto sl2 = make<Plus3Sl2>();
    const auto sl3 = make<Sl3>();
    // A pattern that is easy to find and repeats throughout, so even a partial dump of the data
    // would contain it.
    const Bytes secret{0xDE, 0xAD, 0xBE, 0xEF, 0xDE, 0xAD, 0xBE, 0xEF, 0xDE, 0xAD, 0xBE, 0xEF, 0xDE, 0xAD, 0xBE, 0xEF};
    Bytes out;
    // One answer serves all operations up to the next reply(). It holds exactly two blocks, so
    // both reads must ask for two; the other operations ignore the data.
    reply(cat({{0xC2, 0x00}, secret, secret}));
    EXPECT_EQ(0, sl3->firstAuthent(0x9000, {0x01, 0x02, 0x03}, 2));
    EXPECT_EQ(0, sl3->readPlain(0x1A, 2, out));
    EXPECT_EQ(0, sl3->writePlain(0x4, 1, secret));
    EXPECT_EQ(0, sl3->incrementTransferEncrypted(0x4010, 0x4011, 256));
    EXPECT_EQ(0, sl3->restore(0xAB));
    EXPECT_EQ(0, sl2->multiBlockRead(8, 2, out));
    // 16 bytes for two blocks: the log has to show the count as passed and the size as it really
    // is.
    EXPECT_EQ(0, sl2->multiBlockWrite(10, 2, secret));
    EXPECT_EQ(0, sl2->aesAndCrypto1Authenticate(4, 0, 1, 2));
    EXPECT_EQ(kParameterError, sl3->readPlain(0x10000, 1, out));
    const size_t beforeRange = log_.lines().size();
    // The lines are counted around this one call because an earlier error line could not be told
    // from one written here. One line in total leaves no room for an error line beside the one
    // with the arguments.
    EXPECT_EQ(kParameterError, sl2->aesAndCrypto1Authenticate(256, 0, 1, 2));
    const size_t afterRange = log_.lines().size();
    reply({0xC2, 0x97, 0x02, 0x12, 0x34});
    EXPECT_EQ(kCrypto, sl3->followingAuthent(0x4000, 3));

    // Taken after the last operation, since it is a copy. The trace below prints the whole log
    // when an expectation fails.
    const auto lines = log_.lines();
    SCOPED_TRACE(logtest::joined(lines));
    using logtest::hasLine;
    EXPECT_TRUE(hasLine(lines, {"ThAddr=", "aesKeyBlockNumber=0x9000 pcdCap2Size=3 readerKeyIndex=2"}));
    // SL3 operations log block numbers in hexadecimal, SL2 operations in decimal: 0x1a here, but
    // firstBlock=8 further down. Counts and sizes are decimal in both.
    EXPECT_TRUE(hasLine(lines, {"ThAddr=", "firstBlock=0x1a blockCount=2"}));
    EXPECT_TRUE(hasLine(lines, {"readPlain", "responseDataSize=32"}));
    EXPECT_TRUE(hasLine(lines, {"firstBlock=0x4 blockCount=1 requestDataSize=16"}));
    EXPECT_TRUE(hasLine(lines, {"sourceBlock=0x4010 destinationBlock=0x4011 data=0x100"}));
    EXPECT_TRUE(hasLine(lines, {"restore", "sourceBlock=0xab"}));
    EXPECT_TRUE(hasLine(lines, {"firstBlock=8 blockCount=2"}));
    EXPECT_TRUE(hasLine(lines, {"multiBlockRead", "responseDataSize=32"}));
    EXPECT_TRUE(hasLine(lines, {"firstBlock=10 blockCount=2 requestDataSize=16"}));
    EXPECT_TRUE(hasLine(lines, {"dbAddr=4 keyType=0 keyNo=1 readerKeyIndex=2"}));
    // The SL3 reads log their range error; the SL2 operations do not.
    EXPECT_TRUE(hasLine(lines, {"readPlain", " ERROR", "LibError=-120"}));
    EXPECT_EQ(beforeRange + 1, afterRange);
    EXPECT_TRUE(hasLine(lines, {"followingAuthent", " ERROR", "RdrState=0x97"}));
    // The pattern was both written and read, so this covers requests and answers. Three spellings
    // are searched because a dump could be in upper case, in spaced pairs or in lower case.
    for (const std::string& l : lines) {
        EXPECT_EQ(std::string::npos, l.find("DEAD")) << l;
        EXPECT_EQ(std::string::npos, l.find("DE AD")) << l;
        EXPECT_EQ(std::string::npos, l.find("dead")) << l;
    }
}

}  // namespace

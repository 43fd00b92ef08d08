// The EPC Class 1 Gen 2 handler end to end: a reader module connected to
// the simulated reader's Gen2 transponder, the handler from the host-mode
// group's inventory.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "ReaderModule.h"
#include "Th18000_3M3.h"
#include "ThEpcC1G2.h"
#include "simReader.h"

namespace {

using KELM::TagHandler::ThEpcClass1Gen2;
using Bank = ThEpcClass1Gen2::Bank;
using Bytes = std::vector<uint8_t>;

const Bytes kEpc{0x30, 0x08, 0x33, 0xB2, 0xDD, 0xD9, 0x01, 0x40, 0x00, 0x00, 0x00, 0x2A};
const Bytes kTid{0xE2, 0x80, 0x11, 0x05, 0x20, 0x00, 0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC};
// The same password as the 0xA55AC33C set in SetUp, most significant byte first; kKill matches its
// number likewise.
const Bytes kAccess{0xA5, 0x5A, 0xC3, 0x3C};
const Bytes kKill{0x5C, 0xC5, 0xB6, 0x6B};

// Turns count words, starting at index from, into bytes with the high byte first, so bank contents
// compare directly with handler data: 0x1002, 0x1003 become 10 02 10 03. The range from + count
// must lie within w.
Bytes words(const std::vector<uint16_t>& w, size_t from, size_t count) {
    Bytes out;
    for (size_t i = from; i < from + count; ++i) {
        out.push_back(static_cast<uint8_t>(w[i] >> 8));
        out.push_back(static_cast<uint8_t>(w[i]));
    }
    return out;
}

class EpcField : public ::testing::Test {
protected:
    void SetUp() override {
        sim_.updateState([](sim::ReaderState& s) {
            s.field.epc = sim::EpcTag::make(kEpc, kTid, 128);
            s.field.epc->setAccessPassword(0xA55AC33C);
            s.field.epc->setKillPassword(0x5CC5B66B);
        });
        // The simulator starts listening while the argument is evaluated, so the port exists
        // before the connect.
        ASSERT_EQ(0, module_.connect(KELM::Connector::createTcpConnector("127.0.0.1", sim_.listenTcp())));
        ASSERT_EQ(0, module_.readReaderIdentification());
    }
    void TearDown() override {
        // The handler came from the module, so it goes before the connection does.
        handler_.reset();
        module_.disconnect();
        sim_.stop();
    }
    // The transponder's handler from an inventory.
    ThEpcClass1Gen2* inventoried() {
        // Anything but exactly one transponder gives nullptr, so each test checks the pointer
        // before using it.
        if (module_.hm.inventory(true, KELM::InventoryParam()) != 0 || module_.hm.itemCount() != 1) return nullptr;
        handler_ = module_.hm.createTagHandler(module_.hm.tagItem(0));
        // The fixture keeps ownership; the returned pointer holds until the next call replaces
        // handler_ or TearDown resets it.
        return dynamic_cast<ThEpcClass1Gen2*>(handler_.get());
    }
    // Returns a copy of the simulator's current tag, so call it again after an operation to see
    // its effect.
    sim::EpcTag tag() const { return *sim_.state().field.epc; }

    sim::SimReader sim_{sim::Mode::OnePort};
    KELM::ReaderModule module_{KELM::BiDirectional};
    std::unique_ptr<KELM::TagHandler::ThBase> handler_;
};

TEST_F(EpcField, BanksReadAndWrittenByTheTid) {
    ThEpcClass1Gen2* const epc = inventoried();
    ASSERT_NE(nullptr, epc);
    EXPECT_EQ(10u, epc->tagHandlerType());
    EXPECT_TRUE(epc->isEpcAndTid());
    // Class-0xE2 TID: mask designer 0x001, tag model 0x105.
    EXPECT_EQ(0x001, epc->maskDesignerID());
    // After the class byte E2 come 80 11 05. The first twelve bits, 0x801, carry a flag on top and
    // the designer 0x001 below it; the last twelve are the model, 0x105.
    EXPECT_EQ(0x105, epc->tagModelNumber());

    Bytes data;
    // The expected bytes show the simulated user words counting up from 0x1000.
    ASSERT_EQ(0, epc->readMultipleBlocks(Bank::User, 0, 4, data));
    EXPECT_EQ(Bytes({0x10, 0x00, 0x10, 0x01, 0x10, 0x02, 0x10, 0x03}), data);
    ASSERT_EQ(0, epc->readCompleteBank(Bank::Tid, data));
    EXPECT_EQ(kTid, data);

    // Writing needs the access password; the wrong one changes nothing.
    const Bytes written{0xCA, 0xFE, 0xBA, 0xBE};
    EXPECT_EQ(0x08, epc->writeMultipleBlocks(Bank::User, 2, 2, written, {1, 2, 3, 4}));
    EXPECT_EQ(words(tag().bank(sim::EpcBank::User), 2, 2), Bytes({0x10, 0x02, 0x10, 0x03}));
    ASSERT_EQ(0, epc->writeMultipleBlocks(Bank::User, 2, 2, written, kAccess));
    EXPECT_EQ(written, words(tag().bank(sim::EpcBank::User), 2, 2));
}

TEST_F(EpcField, WholeBankInPartsAndLongWritesSplit) {
    sim_.updateState([](sim::ReaderState& s) {
        // At 30 blocks an answer, the 128 words need at least five answers: four of 30 and one of
        // 8.
        s.field.blocksPerAnswer = 30;
        s.rxBufferSize = 136;  // requests of at most 128 bytes
    });
    // SetUp read the identification before the buffer size changed, so it is read again.
    ASSERT_EQ(0, module_.readReaderIdentification());
    ThEpcClass1Gen2* const epc = inventoried();
    ASSERT_NE(nullptr, epc);
    Bytes data;
    ASSERT_EQ(0, epc->readCompleteBank(Bank::User, data));
    EXPECT_EQ(words(tag().bank(sim::EpcBank::User), 0, 128), data);

    Bytes hundred;
    // The cast wraps after 0xFF, at i = 192, yet all 200 bytes stay distinct, so a part written to
    // the wrong place shows up.
    for (int i = 0; i < 200; ++i) hundred.push_back(static_cast<uint8_t>(0x40 + i));
    ASSERT_EQ(0, epc->writeMultipleBlocks(Bank::User, 10, 100, hundred, kAccess));
    // The 200 data bytes alone exceed one 128-byte request, so the write has to be split, and no
    // part may be too long.
    EXPECT_EQ(0u, sim_.state().field.oversizeRequests);
    EXPECT_EQ(hundred, words(tag().bank(sim::EpcBank::User), 10, 100));
}

TEST_F(EpcField, NewEpcLockAndKill) {
    ThEpcClass1Gen2* const epc = inventoried();
    ASSERT_NE(nullptr, epc);
    const Bytes newEpc{0x30, 0x14, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF, 0x00, 0x11, 0x22, 0x33};
    ASSERT_EQ(0, epc->writeEPC(newEpc, kAccess));
    // Word 1 holds the protocol control bits, whose top five give the EPC length in words: 6 << 11
    // is 0x3000. The EPC itself starts at word 2.
    EXPECT_EQ(0x3000, tag().bank(sim::EpcBank::Epc)[1]);
    EXPECT_EQ(newEpc, words(tag().bank(sim::EpcBank::Epc), 2, 6));

    // The user memory locked against writes outside the secured state.
    ASSERT_EQ(0, epc->lock(ThEpcClass1Gen2::LockUnchanged, ThEpcClass1Gen2::LockUnchanged,
                           ThEpcClass1Gen2::LockUnchanged, ThEpcClass1Gen2::LockUnchanged,
                           ThEpcClass1Gen2::LockSecuredWritable, kAccess));
    // Only the last of the five lock actions asks for a change, and it sets the password lock
    // without making it permanent.
    EXPECT_TRUE(tag().locks[sim::kUserArea].pwdLock);
    EXPECT_FALSE(tag().locks[sim::kUserArea].permaLock);

    // Killed, the transponder leaves the field.
    ASSERT_EQ(0, epc->kill(false, false, false, kKill));
    // The simulator keeps the killed tag in its state, so it can still be inspected here although
    // the inventory below no longer finds it.
    EXPECT_TRUE(tag().killed);
    EXPECT_EQ(0x01, module_.hm.inventory(true, KELM::InventoryParam()));
}

TEST_F(EpcField, Iso18000_3M3FromTheFactory) {
    // No inventory is needed, since this handler is not bound to a particular transponder.
    const std::unique_ptr<KELM::TagHandler::ThBase> th = module_.hm.createNonAddressedTagHandler(100);
    EXPECT_EQ(100u, th->tagHandlerType());
    EXPECT_NE(nullptr, dynamic_cast<KELM::TagHandler::ThIso18000_3M3*>(th.get()));
    // The same object must also pass as the general Gen2 handler, so code written for that type
    // accepts it.
    EXPECT_NE(nullptr, dynamic_cast<ThEpcClass1Gen2*>(th.get()));
    EXPECT_TRUE(th->isNonAddressed());
}

}  // namespace

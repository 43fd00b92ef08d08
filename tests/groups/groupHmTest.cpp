// The host-mode group end to end: inventories, selects and the handlers they
// give, through a reader module connected to the simulated reader's
// transponder field.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "IntRdrBase.h"
#include "ReaderModule.h"
#include "Th14443_3_NXP_MifareClassic.h"
#include "Th14443_4.h"
#include "Th14443_4_NXP_MifareDesfire.h"
#include "Th15693.h"
#include "Th15693_NXP_IcodeSLIX.h"
#include "quirn.h"
#include "simReader.h"

namespace {

using KELM::InventoryParam;
using KELM::ReaderModule;
using KELM::TagItem;
using KELM::Internal::ReaderBase;
using KELM::TagHandler::ThBase;
using KELM::TagHandler::ThIso15693;
using Bytes = std::vector<uint8_t>;

constexpr int kMoreData = 0x94;
constexpr int kNoTransponder = 0x01;
constexpr int kIsoError = 0x95;
constexpr int kReceiveTimeoutMs = 700;

// An ISO 15693 UID of NXP (manufacturer code 0x04), ICODE SLIX (chip byte
// 0x01, then 0x10), ending in n.
Bytes slixUid(uint8_t n) { return {0xE0, 0x04, 0x01, 0x10, 0x00, 0x00, 0x00, n}; }

class HostMode : public ::testing::Test {
protected:
    void SetUp() override {
        KELM::Connector c = KELM::Connector::createTcpConnector("127.0.0.1", sim_.listenTcp());
        c.receiveTimeout = kReceiveTimeoutMs;
        ASSERT_EQ(0, module_.connect(c));
    }
    void TearDown() override {
        module_.disconnect();
        sim_.stop();
    }
    void field(const std::function<void(sim::TransponderField&)>& change) {
        sim_.updateState([&](sim::ReaderState& s) { change(s.field); });
    }
    void iso15693Tags(int count, uint8_t pageSize = 255) {
        field([&](sim::TransponderField& f) {
            for (int i = 0; i < count; ++i) f.iso15693.push_back(sim::Iso15693Tag::make(slixUid(uint8_t(i + 1))));
            f.pageSize = pageSize;
        });
    }
    // The mode bytes of the inventory requests received.
    std::vector<uint8_t> inventoryModes() const {
        std::vector<uint8_t> modes;
        for (const sim::Request& r : sim_.commands())
            if (r.payload.size() >= 3 && r.payload[0] == 0xB0 && r.payload[1] == 0x01) modes.push_back(r.payload[2]);
        return modes;
    }
    std::vector<Bytes> listedUids() {
        std::vector<Bytes> uids;
        for (unsigned i = 0; i < module_.hm.itemCount(); ++i) uids.push_back(module_.hm.tagItem(i).idd);
        return uids;
    }
    ReaderBase& base() { return *static_cast<ReaderBase*>(module_.privateInterface()); }

    sim::SimReader sim_{sim::Mode::OnePort};
    ReaderModule module_{KELM::BiDirectional};
};

TEST_F(HostMode, InventoryWithAllDataFetchesEveryPage) {
    iso15693Tags(5, 2);
    EXPECT_EQ(0, module_.hm.inventory(true, InventoryParam()));
    EXPECT_EQ(0, module_.lastStatus());
    const std::vector<uint8_t> modes = inventoryModes();
    ASSERT_EQ(3u, modes.size());
    EXPECT_EQ(0, modes[0] & 0x80);
    EXPECT_EQ(0x80, modes[1] & 0x80);
    EXPECT_EQ(0x80, modes[2] & 0x80);
    const std::vector<Bytes> uids = listedUids();
    ASSERT_EQ(5u, uids.size());
    for (size_t i = 0; i < uids.size(); ++i) EXPECT_EQ(slixUid(uint8_t(i + 1)), uids[i]);
    EXPECT_EQ(3, module_.hm.tagItem(0).trType);

    // A new inventory starts the list anew.
    EXPECT_EQ(0, module_.hm.inventory(true, InventoryParam()));
    EXPECT_EQ(5u, module_.hm.itemCount());
}

// A field of 40 transponders in pages of 4; the reader repeats one page's
// answer late, in front of the next one's. Order cannot tell that repeat
// from the next page: the inventory's line check fails it, never 0 with a
// page twice; the inventory after it lists the 40.
TEST_F(HostMode, ARepeatedPageNeverEndsTheInventoryWith0) {
    iso15693Tags(40, 4);
    for (int repeated : {0, 4, 9}) {
        SCOPED_TRACE("page " + std::to_string(repeated) + " repeated");
        sim_.updateState([&](sim::ReaderState& s) { s.repeatAnswerIn = repeated; });
        const int r = module_.hm.inventory(true, InventoryParam());
        EXPECT_NE(0, r) << module_.hm.itemCount() << " items";
        EXPECT_EQ(0, module_.hm.inventory(true, InventoryParam()));
        EXPECT_EQ(40u, module_.hm.itemCount());
    }
}

TEST_F(HostMode, WithoutAllOnePageAndAContinuationAppends) {
    iso15693Tags(5, 2);
    EXPECT_EQ(kMoreData, module_.hm.inventory(false, InventoryParam()));
    EXPECT_EQ(2u, module_.hm.itemCount());
    EXPECT_EQ(1u, inventoryModes().size());

    // A parameter built with the more-data bit sends it once, whatever all
    // says, and keeps the records already listed.
    EXPECT_EQ(kMoreData, module_.hm.inventory(true, InventoryParam(InventoryParam::kModeMore)));
    EXPECT_EQ(4u, module_.hm.itemCount());
    ASSERT_EQ(2u, inventoryModes().size());
    EXPECT_EQ(0x80, inventoryModes()[1]);
    EXPECT_EQ(0, module_.hm.inventory(false, InventoryParam(InventoryParam::kModeMore)));
    EXPECT_EQ(5u, module_.hm.itemCount());
    EXPECT_EQ(slixUid(5), module_.hm.tagItem(4).idd);
}

TEST_F(HostMode, EndlessMoreDataStopsAfterTheLastContinuation) {
    iso15693Tags(1, 1);
    field([](sim::TransponderField& f) { f.endlessMoreData = true; });
    EXPECT_EQ(kMoreData, module_.hm.inventory(true, InventoryParam()));
    EXPECT_EQ(size_t(ReaderBase::kMaxInventoryContinuations) + 1, inventoryModes().size());
    EXPECT_EQ(size_t(ReaderBase::kMaxInventoryContinuations) + 1, module_.hm.itemCount());
    EXPECT_EQ(kMoreData, module_.lastStatus());
}

// A field far larger than one answer holds: 65,000 transponders come in 255
// answers of up to 255 data sets, and the list keeps every one, in order.
TEST_F(HostMode, LargeInventoryOverManyAnswersKeepsEveryItemInOrder) {
    constexpr uint32_t kTags = 65000;
    auto uid = [](uint32_t n) {
        return Bytes{0xE0, 0x04, 0x01, 0x10, 0x00, uint8_t(n >> 16), uint8_t(n >> 8), uint8_t(n)};
    };
    field([&](sim::TransponderField& f) {
        f.iso15693.reserve(kTags);
        for (uint32_t i = 0; i < kTags; ++i) f.iso15693.push_back(sim::Iso15693Tag::make(uid(i), 0));
    });
    // The simulated reader builds 255 answers from a field of 65,000: on a
    // loaded machine one of them can take longer than the fixture's short
    // receive timeout.
    ASSERT_EQ(0, module_.setReceiveTimeout(20000));
    EXPECT_EQ(0, module_.hm.inventory(true, InventoryParam()));
    EXPECT_EQ((kTags + 254) / 255, inventoryModes().size());
    ASSERT_EQ(kTags, module_.hm.itemCount());
    for (uint32_t i = 0; i < kTags; ++i) {
        const TagItem& item = module_.hm.tagItem(i);
        ASSERT_EQ(uid(i), item.idd) << "item " << i;
        ASSERT_EQ(3, item.trType) << "item " << i;
    }
}

TEST_F(HostMode, ResponseTimeRaisesTheReceiveTimeoutForTheInventoryOnly) {
    const int handle = base().readerHandle();
    int seen = 0;
    sim_.onCommand(0xB0, [&](const sim::Request&) -> std::optional<sim::Bytes> {
        seen = QUIRN_GetReceiveTimeout(handle);
        return sim::Bytes{0xB0, kNoTransponder};
    });
    InventoryParam param;
    param.setResponseTime(500);
    EXPECT_EQ(kNoTransponder, module_.hm.inventory(true, param));
    EXPECT_EQ(kNoTransponder, module_.lastStatus());
    EXPECT_EQ(1500, seen);
    EXPECT_EQ(kReceiveTimeoutMs, module_.receiveTimeout());

    // Without a response time the timeout stays as it is.
    EXPECT_EQ(kNoTransponder, module_.hm.inventory(true, InventoryParam()));
    EXPECT_EQ(kReceiveTimeoutMs, seen);
}

TEST_F(HostMode, QueuePathEmptiesTheListAndKeepsTheNewestRecords) {
    iso15693Tags(5);
    ASSERT_EQ(0, module_.hm.inventory(true, InventoryParam()));
    ASSERT_EQ(5u, module_.hm.itemCount());
    module_.hm.setQueueMaxItemCount(3);
    EXPECT_EQ(0, base().inventory(true, InventoryParam(), true));
    EXPECT_EQ(0u, module_.hm.itemCount());
    ASSERT_EQ(3u, module_.hm.queueItemCount());
    for (uint8_t n = 3; n <= 5; ++n) {
        const std::unique_ptr<const TagItem> item = module_.hm.popItem();
        ASSERT_TRUE(item);
        EXPECT_EQ(slixUid(n), item->idd);
    }
    EXPECT_FALSE(module_.hm.popItem());
}

TEST_F(HostMode, IndexBeyondTheListRaisesOutOfRange) {
    iso15693Tags(1);
    ASSERT_EQ(0, module_.hm.inventory(true, InventoryParam()));
    EXPECT_EQ(0xE0040110u, module_.hm.getTagHandlerType(0));
    EXPECT_THROW(module_.hm.tagItem(1), std::out_of_range);
    EXPECT_THROW(module_.hm.getTagHandlerType(1), std::out_of_range);
}

TEST_F(HostMode, SelectGivesTheHandlerOfItsPathMarkedSelected) {
    iso15693Tags(1);
    field([](sim::TransponderField& f) {
        sim::Iso14443ACard card;
        card.cardInfoFormat = 3;  // ATQA and SAK only
        card.cardInfo = {0x00, 0x04, 0x08};  // MIFARE Classic 1K
        f.iso14443a = card;
    });
    ASSERT_EQ(0, module_.hm.inventory(true, InventoryParam()));
    ASSERT_EQ(2u, module_.hm.itemCount());
    const TagItem slix = module_.hm.tagItem(0);
    const TagItem card = module_.hm.tagItem(1);
    ASSERT_EQ(4, card.trType);

    struct Case {
        const char* what;
        const TagItem& item;
        KELM::TagDriverForSelect driver;
        uint32_t type;
        bool cast;
    };
    const Case cases[] = {
        {"basic, by manufacturer and chip", slix, KELM::TagDriverForSelect_None, 0xE0040110,
         dynamic_cast<KELM::TagHandler::ThIso15693_NXP_IcodeSLIX*>(
             module_.hm.createTagHandler(slix).get()) != nullptr},
        {"by card information", card, KELM::TagDriverForSelect_None, 43, true},
        {"by driver", card, KELM::TagDriverForSelect_Iso14443_4_MifareDesfire, 51, true},
        {"by a driver without class", card, static_cast<KELM::TagDriverForSelect>(12), 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::unique_ptr<ThBase> th = module_.hm.select(c.item, c.driver);
        ASSERT_TRUE(th);
        EXPECT_EQ(c.type, th->tagHandlerType());
        EXPECT_TRUE(th->isSelected());
        EXPECT_TRUE(c.cast);
        EXPECT_EQ(0, module_.lastStatus());
    }
    const std::unique_ptr<ThBase> classic = module_.hm.select(card, KELM::TagDriverForSelect_None);
    EXPECT_NE(nullptr, dynamic_cast<KELM::TagHandler::ThIso14443_3_NXP_MifareClassic*>(classic.get()));
    const std::unique_ptr<ThBase> desfire =
        module_.hm.select(card, KELM::TagDriverForSelect_Iso14443_4_MifareDesfire);
    EXPECT_NE(nullptr, dynamic_cast<KELM::TagHandler::ThIso14443_4_NXP_MifareDesfire*>(desfire.get()));
}

TEST_F(HostMode, FailedSelectGivesNoHandler) {
    iso15693Tags(1);
    ASSERT_EQ(0, module_.hm.inventory(true, InventoryParam()));
    const TagItem slix = module_.hm.tagItem(0);

    field([](sim::TransponderField& f) { f.scriptIsoError(0x25, 0x0F); });
    EXPECT_FALSE(module_.hm.select(slix, KELM::TagDriverForSelect_None));
    EXPECT_EQ(kIsoError, module_.lastStatus());
    EXPECT_EQ(0x0F, module_.lastIsoError());

    field([](sim::TransponderField& f) {
        f.scripted.clear();
        f.empty = true;
    });
    EXPECT_FALSE(module_.hm.select(slix, KELM::TagDriverForSelect_None));
    EXPECT_EQ(kNoTransponder, module_.lastStatus());
    EXPECT_EQ(0, module_.lastIsoError());
}

TEST_F(HostMode, HandlersWithoutSelect) {
    const size_t before = sim_.commands().size();
    const std::unique_ptr<ThBase> slix = module_.hm.createNonAddressedTagHandler(0xE0040110);
    EXPECT_EQ(0xE0040110u, slix->tagHandlerType());
    EXPECT_TRUE(slix->isNonAddressed());
    const std::unique_ptr<ThBase> plain = module_.hm.createTagHandler(TagItem());
    EXPECT_EQ(1u, plain->tagHandlerType());
    EXPECT_TRUE(plain->isNonAddressed());
    EXPECT_FALSE(plain->setTagSelected());
    EXPECT_EQ(before, sim_.commands().size());
}

// An ISO 15693 transponder found by inventory, read, written and locked
// through its handler, block numbers above 255 included.
TEST_F(HostMode, Iso15693TransponderReadWrittenAndLocked) {
    field([](sim::TransponderField& f) { f.iso15693.push_back(sim::Iso15693Tag::make(slixUid(1), 300, 4)); });
    ASSERT_EQ(0, module_.hm.inventory(true, InventoryParam()));
    std::unique_ptr<ThBase> th = module_.hm.createTagHandler(module_.hm.tagItem(0));
    ThIso15693* const tag = dynamic_cast<ThIso15693*>(th.get());
    ASSERT_NE(nullptr, tag);
    EXPECT_TRUE(tag->isAddressed());

    size_t blockSize = 0;
    Bytes data;
    ASSERT_EQ(0, tag->readMultipleBlocks(1, 2, blockSize, data));
    EXPECT_EQ(4u, blockSize);
    EXPECT_EQ(Bytes({4, 5, 6, 7, 8, 9, 10, 11}), data);

    const Bytes written{0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88};
    ASSERT_EQ(0, tag->writeMultipleBlocks(298, 2, 4, written));
    ASSERT_EQ(0, tag->readMultipleBlocks(298, 2, blockSize, data));
    EXPECT_EQ(written, data);
    EXPECT_EQ(Bytes(written.begin(), written.begin() + 4), sim_.state().field.iso15693[0].blocks[298].data);

    ASSERT_EQ(0, tag->lockMultipleBlocks(299, 1));
    Bytes security;
    ASSERT_EQ(0, tag->getMultipleBlockSecurityStatus(298, 2, security));
    EXPECT_EQ(Bytes({0x00, 0x01}), security);
    // The locked block is refused with the transponder's ISO error 0x12 and
    // the block address; the reader's texts tell it.
    EXPECT_EQ(kIsoError, tag->writeMultipleBlocks(299, 1, 4, written));
    EXPECT_EQ(kIsoError, module_.lastStatus());
    EXPECT_EQ(0x12, module_.lastIsoError());
    EXPECT_EQ(299u, tag->errorBlockAddress());
    EXPECT_EQ("ISO error: 0x0012", module_.lastErrorStatusText());
    EXPECT_EQ(Bytes(written.begin() + 4, written.end()), sim_.state().field.iso15693[0].blocks[299].data);

    // The memory size as the transponder sends it, each figure one below
    // the real one: 3 for blocks of 4 bytes, 299 for 300 blocks (which
    // only the extended answer's 16 bits hold).
    ThIso15693::SystemInfo info;
    ASSERT_EQ(0, tag->getSystemInformation(info, false));
    EXPECT_EQ(slixUid(1), info.uid);
    EXPECT_EQ(3u, info.blockSize);
    ASSERT_EQ(0, tag->getSystemInformation(info, true));
    EXPECT_EQ(3u, info.blockSize);
    EXPECT_EQ(299u, info.noOfBlocks);
}

// AFI, DSFID and the transponder's quiet state, seen by the field and by
// later inventories.
TEST_F(HostMode, Iso15693StateCommandsReachTheTransponder) {
    iso15693Tags(2);
    ASSERT_EQ(0, module_.hm.inventory(true, InventoryParam()));
    std::unique_ptr<ThBase> th = module_.hm.createTagHandler(module_.hm.tagItem(0));
    ThIso15693* const tag = dynamic_cast<ThIso15693*>(th.get());
    ASSERT_NE(nullptr, tag);

    EXPECT_EQ(0, tag->writeAFI(0x07));
    EXPECT_EQ(0, tag->lockAFI());
    EXPECT_EQ(kIsoError, tag->writeAFI(0x08));
    EXPECT_EQ(0, tag->writeDsfId(0x21));
    ThIso15693::SystemInfo info;
    ASSERT_EQ(0, tag->getSystemInformation(info, true));
    EXPECT_EQ(0x07, info.afi);
    EXPECT_EQ(0x21, info.dsfId);
    EXPECT_EQ(slixUid(1), info.uid);

    // A quiet transponder is left out of inventories until reset to ready.
    EXPECT_EQ(0, tag->stayQuiet());
    ASSERT_EQ(0, module_.hm.inventory(true, InventoryParam()));
    EXPECT_EQ(std::vector<Bytes>{slixUid(2)}, listedUids());
    EXPECT_EQ(0, tag->resetToReady());
    ASSERT_EQ(0, module_.hm.inventory(true, InventoryParam()));
    EXPECT_EQ(2u, module_.hm.itemCount());
}

}  // namespace

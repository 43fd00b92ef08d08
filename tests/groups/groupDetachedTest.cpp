// Groups built on their own, without a reader module: every operation finds
// no reader and says so (-114, or the neutral value of its result) instead
// of touching a reader that is not there. And the host-mode handlers, which
// keep their own copy of the item they were made from.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "KelmCustomXmlData.h"
#include "ReaderModule.h"
#include "ThBase.h"
#include "simReader.h"

namespace {

// Written out here as a number, so a changed result code in the library fails these tests instead
// of being followed silently.
constexpr int kNoReader = -114;

// gtest builds a new fixture object for each TEST_F, so both tests start with freshly
// default-constructed groups and nothing one test sets can reach the other.
class DetachedGroups : public ::testing::Test {
protected:
    KELM::Async async;
    KELM::Brm brm;
    KELM::TagEvent tagEvent;
    KELM::Hm hm;
    KELM::Config config;
    KELM::Clock clock;
    KELM::Rf rf;
    KELM::IO io;
    KELM::Log log;
    KELM::Diagnostic diagnostic;
    KELM::SmartCard smartCard;
    KELM::KeyManagement keys;
};

TEST_F(DetachedGroups, OperationsWithAResultCodeGiveNoReader) {
    KELM::BufferInfo bufferInfo;
    KELM::NoiseLevel noise;
    KELM::DateTime when;
    KELM::CustomXmlData custom;
    // Out parameters shared by several rows of the table. The loop checks result codes only, not
    // what the calls leave in these variables.
    uint32_t number = 0;
    bool flag = false;
    // std::function<int()> lets calls with quite different arguments stand in one table. The
    // lambdas capture the locals above and the fixture by reference, so they may only run inside
    // this test body.
    const struct {
        const char* what;
        std::function<int()> call;
    } rows[] = {
        {"Async::startNotification", [&] { return async.startNotification(nullptr); }},
        {"Async::stopNotification", [&] { return async.stopNotification(); }},
        {"Brm::readReaderBuffer", [&] { return brm.readReaderBuffer(1); }},
        {"Brm::readReaderBufferInfo", [&] { return brm.readReaderBufferInfo(bufferInfo); }},
        {"Brm::clearReaderBuffer", [&] { return brm.clearReaderBuffer(); }},
        {"Brm::initializeReaderBuffer", [&] { return brm.initializeReaderBuffer(); }},
        {"Brm::triggerNotification", [&] { return brm.triggerNotification(); }},
        {"TagEvent::readReaderBuffer", [&] { return tagEvent.readReaderBuffer(1); }},
        {"TagEvent::readReaderBufferInfo", [&] { return tagEvent.readReaderBufferInfo(bufferInfo); }},
        {"TagEvent::initializeReaderBuffer", [&] { return tagEvent.initializeReaderBuffer(); }},
        {"TagEvent::clearReaderBuffer", [&] { return tagEvent.clearReaderBuffer(); }},
        {"TagEvent::triggerStartRfidEvent", [&] { return tagEvent.triggerStartRfidEvent(10); }},
        {"TagEvent::triggerStartBarcodeEvent", [&] { return tagEvent.triggerStartBarcodeEvent(10); }},
        {"TagEvent::triggerStopRfidEvent", [&] { return tagEvent.triggerStopRfidEvent(); }},
        {"TagEvent::changeReaderTagEventLayout",
         [&] { return tagEvent.changeReaderTagEventLayout(KELM::TagEventLayout(), 0); }},
        {"Hm::inventory", [&] { return hm.inventory(true, KELM::InventoryParam()); }},
        {"Config::getConfigPara", [&] { return config.getConfigPara("Any", number, false); }},
        {"Config::setConfigPara", [&] { return config.setConfigPara("Any", flag, false); }},
        {"Config::readCompleteConfiguration", [&] { return config.readCompleteConfiguration(false); }},
        {"Config::serializeToFile", [&] { return config.serializeToFile("/nonexistent/x.xml", custom); }},
        {"Clock::getSystemClock", [&] { return clock.getSystemClock(when); }},
        {"Rf::getNoiseLevel", [&] { return rf.getNoiseLevel(noise); }},
        {"IO::setOutput", [&] { return io.setOutput(std::vector<KELM::OutputSetting_04>()); }},
        {"IO::setOutput with mode", [&] { return io.setOutput(1, std::vector<KELM::OutputSetting>()); }},
        {"Log::startLogging", [&] { return log.startLogging(KELM::AppLoggingParam()); }},
        {"Log::stopLogging", [&] { return log.stopLogging(); }},
        {"Diagnostic::readReaderDiagnostic", [&] { return diagnostic.readReaderDiagnostic(); }},
        {"Diagnostic::readDiagnosticBuffer", [&] { return diagnostic.readDiagnosticBuffer(1); }},
        {"Diagnostic::clearDiagnosticBuffer", [&] { return diagnostic.clearDiagnosticBuffer(); }},
        {"SmartCard::getSlots", [&] { return smartCard.getSlots(number); }},
        {"KeyManagement::writeTagAuthentKeyMifare",
         [&] { return keys.writeTagAuthentKeyMifare(KELM::KeyMifareClassic(), 0); }},
    };
    // EXPECT rather than ASSERT: a failing row is reported under its name and the rows after it
    // still run.
    for (const auto& row : rows) EXPECT_EQ(kNoReader, row.call()) << row.what;

    // The input reads 0, as after every failed read.
    number = 7;
    EXPECT_EQ(kNoReader, io.getInput(number));
    // The 7 set beforehand gives this check its force: had getInput returned -114 without writing
    // its parameter, 7 would still stand here.
    EXPECT_EQ(0u, number);
}

TEST_F(DetachedGroups, OtherOperationsGiveTheirNeutralValue) {
    // Both start at 5 so that the zeros expected below can only come from popEvent, which has to
    // write its out parameters even when it has no event to give.
    int state = 5;
    uint8_t command = 5;
    EXPECT_EQ(KELM::EventNone, async.popEvent(&state, &command));
    EXPECT_EQ(0, state);
    EXPECT_EQ(0, command);
    // Both out pointers are optional; null must be accepted and give the same result.
    EXPECT_EQ(KELM::EventNone, async.popEvent(nullptr, nullptr));

    // The queues of a group without a reader: empty, of maximum 0, and
    // setting or clearing them changes nothing.
    async.clearEvent();
    // The maximum of 10 differs from the 0 read back below, so a group that stored it would fail
    // there, here as counts[1].
    async.setMaxEventCount(10);
    brm.clearQueue();
    brm.setQueueMaxItemCount(10);
    // This call and appendLogMessage further down have nothing to read back; the test only shows
    // that they return without a reader.
    brm.setSendAcknowlegdeToBrmEvent_0x22(true);
    tagEvent.clearQueue();
    tagEvent.setQueueMaxItemCount(10);
    hm.clearQueue();
    hm.setQueueMaxItemCount(10);
    io.clearInQueue();
    io.setInQueueMaxItemCount(10);
    log.clearQueue();
    log.setQueueMaxItemCount(10);
    log.appendLogMessage("nobody hears this");
    diagnostic.clearQueue();
    diagnostic.setQueueMaxItemCount(10);
    // Read after all the setters and clears above, so the values show what those calls left
    // behind. hm.itemCount() is the odd one: it counts the inventory result list, not a queue.
    const size_t counts[] = {
        async.eventCount(),       async.maxEventCount(),        brm.queueItemCount(),
        brm.queueMaxItemCount(),  tagEvent.queueItemCount(),    tagEvent.queueMaxItemCount(),
        hm.queueItemCount(),      hm.queueMaxItemCount(),       hm.itemCount(),
        io.inQueueItemCount(),    io.inQueueMaxItemCount(),     log.queueItemCount(),
        log.queueMaxItemCount(),  diagnostic.queueItemCount(),  diagnostic.queueMaxItemCount(),
    };
    // A failure prints only the index, which follows the order of the array: "count 3", for
    // example, is brm.queueMaxItemCount().
    for (size_t i = 0; i < sizeof(counts) / sizeof(counts[0]); ++i) EXPECT_EQ(0u, counts[i]) << "count " << i;
    EXPECT_EQ(nullptr, brm.popItem());
    EXPECT_EQ(nullptr, tagEvent.popItem());
    EXPECT_EQ(nullptr, hm.popItem());
    EXPECT_EQ(nullptr, io.popInItem());
    EXPECT_EQ(nullptr, log.popItem());
    EXPECT_EQ(nullptr, diagnostic.popItem());
    // data() gives a record and not a pointer, so "nothing read" shows in its isRead flag instead
    // of a null.
    EXPECT_FALSE(diagnostic.data().diagStatus.isRead);

    // No handler without a reader.
    EXPECT_EQ(nullptr, brm.createTagHandler(KELM::BrmItem()));
    EXPECT_EQ(nullptr, tagEvent.createTagHandler(KELM::TagEventItem()));
    EXPECT_EQ(nullptr, hm.createTagHandler(KELM::TagItem()));
    EXPECT_EQ(nullptr, hm.createNonAddressedTagHandler(1));
    EXPECT_EQ(nullptr, hm.select(KELM::TagItem(), KELM::TagDriverForSelect_None));
    EXPECT_EQ(nullptr, smartCard.createSmartCardHandler({1, true, -1}));
    // An item is returned here too, not a pointer; slot -1 is what marks it as no card.
    EXPECT_EQ(-1, smartCard.getSmartCardItem(1).slot);
    KELM::ConfigParamInfo info;
    EXPECT_FALSE(config.hasConfigPara("Any", info));

    // The result list is empty: every index is beyond it.
    EXPECT_THROW(hm.tagItem(0), std::out_of_range);
    EXPECT_THROW(hm.getTagHandlerType(0), std::out_of_range);
}

// A handler made from an item of the result list holds its own copy of the
// item: a later inventory that refills the list with other transponders
// leaves the handler addressed to the transponder it was made for.
TEST(HostModeItems, HandlersKeepTheirItemAcrossLaterInventories) {
    // The two identifiers differ in the last byte only, 0x01 against 0x02, so the comparisons
    // below depend on the whole identifier being kept.
    const std::vector<uint8_t> first{0xE0, 0x04, 0x01, 0x10, 0x00, 0x00, 0x00, 0x01};
    const std::vector<uint8_t> second{0xE0, 0x04, 0x01, 0x10, 0x00, 0x00, 0x00, 0x02};
    sim::SimReader sim(sim::Mode::OnePort);
    sim.updateState([&](sim::ReaderState& s) { s.field.iso15693 = {sim::Iso15693Tag::make(first)}; });
    KELM::ReaderModule module(KELM::BiDirectional);
    KELM::Connector c = KELM::Connector::createTcpConnector("127.0.0.1", sim.listenTcp());
    c.readerInfoMode = 0;
    c.receiveTimeout = 2000;
    ASSERT_EQ(0, module.connect(c));
    ASSERT_EQ(0, module.hm.inventory(true, KELM::InventoryParam()));
    // Must hold before tagItem(0) is used, since that throws std::out_of_range on an empty list.
    ASSERT_EQ(1u, module.hm.itemCount());
    // Both ways to get a handler from the same list item are covered: createTagHandler here and
    // select below.
    const std::unique_ptr<KELM::TagHandler::ThBase> made = module.hm.createTagHandler(module.hm.tagItem(0));
    const std::unique_ptr<KELM::TagHandler::ThBase> selected =
        module.hm.select(module.hm.tagItem(0), KELM::TagDriverForSelect_None);
    ASSERT_TRUE(made);
    ASSERT_TRUE(selected);
    const std::string uid = made->iddToHexString();

    // The assignment replaces the first transponder instead of adding one, so the next inventory
    // again finds one item, now a different one at index 0.
    sim.updateState([&](sim::ReaderState& s) { s.field.iso15693 = {sim::Iso15693Tag::make(second)}; });
    ASSERT_EQ(0, module.hm.inventory(true, KELM::InventoryParam()));
    ASSERT_EQ(1u, module.hm.itemCount());
    // Shows that the list really changed; without this the two checks after it would also pass if
    // the old item were still in place.
    EXPECT_NE(uid, module.hm.tagItem(0).iddToHexString());
    EXPECT_EQ(uid, made->iddToHexString());
    EXPECT_EQ(uid, selected->iddToHexString());
    // Checked after the second inventory, so the handler must keep its selected state as well as
    // its identifier.
    EXPECT_TRUE(selected->isSelected());
    // The module disconnects while the simulator is still up. If an ASSERT returns early instead,
    // the locals are destroyed in reverse order: handlers, module, then simulator.
    module.disconnect();
    sim.stop();
}

}  // namespace

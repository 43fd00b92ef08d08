// USB discovery of libkelm, end to end: simulated readers listen on the
// stand-in USB library's bus folder (ZKUSB_BUS_DIR), whose thread reports
// readers plugged in and out; the discovery queues each event and calls the
// listener, and a popped record connects a reader module to that reader.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>

#include "KelmRdrId.h"
#include "ReaderModule.h"
#include "UsbManager.h"
#include "simReader.h"
#include "tempFolder.h"

namespace {

using namespace std::chrono_literals;

// Counts listener calls, with a wait on the count.
class CountingListener : public KELM::IUsbListener {
public:
    void onUsbEvent() override {
        std::lock_guard<std::mutex> lock(mutex);
        ++calls;
        changed.notify_all();
    }
    bool waitFor(int count) {
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, 10s, [&] { return calls >= count; });
    }
    std::mutex mutex;
    std::condition_variable changed;
    int calls = 0;
};

// The bus folder as ZKUSB_BUS_DIR for the life of the fixture; the
// discovery is stopped on every way out.
class UsbDiscovery : public ::testing::Test {
protected:
    void SetUp() override { ::setenv("ZKUSB_BUS_DIR", bus.path().c_str(), 1); }
    void TearDown() override {
        KELM::UsbManager::stopDiscover();
        ::unsetenv("ZKUSB_BUS_DIR");
    }
    // A simulated reader on the bus: its name file first, then its socket.
    std::unique_ptr<sim::SimReader> plug(const std::string& id, const std::string& name) {
        std::ofstream(bus.file(id + ".name")) << name << "\n";
        auto reader = std::make_unique<sim::SimReader>(sim::Mode::TwoPort);
        reader->listenUnix(bus.file(id));
        return reader;
    }
    void unplug(const std::string& id) { ::unlink(bus.file(id).c_str()); }
    // Pops until a record of the wanted state comes (events may come twice
    // when the first scan and the watch both see a reader).
    KELM::UsbScanInfo popState(int state) {
        for (;;) {
            KELM::UsbScanInfo info = KELM::UsbManager::popDiscover();
            if (!info.isValid() || info.state == state) return info;
        }
    }

    testsupport::TempFolder bus{"kelm-usbdisc"};
    CountingListener listener;
};

const std::string kModel = "QX ZULA27.xx";  // the simulated reader's type 0x64

TEST_F(UsbDiscovery, ReaderOnTheBusIsReportedAndItsRecordConnectsAReaderModule) {
    auto reader = plug("0000002A", kModel);
    ASSERT_EQ(0, KELM::UsbManager::readerCount());
    ASSERT_FALSE(KELM::UsbManager::popDiscover().isValid());

    ASSERT_GE(KELM::UsbManager::startDiscover(&listener), 0) << KELM::UsbManager::lastErrorText();
    ASSERT_TRUE(listener.waitFor(1));
    ASSERT_GE(KELM::UsbManager::readerCount(), 1);
    const KELM::UsbScanInfo info = KELM::UsbManager::popDiscover();
    ASSERT_TRUE(info.isValid());
    EXPECT_TRUE(info.isNewReader());
    EXPECT_EQ(0x64u, info.readerType);
    EXPECT_EQ(kModel, info.readerTypeToString());
    EXPECT_EQ(0x2Au, info.deviceId);
    EXPECT_EQ("0000002A", info.deviceIdToHexString());

    KELM::ReaderModule module{KELM::BiDirectional};
    ASSERT_EQ(0, module.connect(info.connector()));
    ASSERT_TRUE(module.info().rfcFw.isRead);
    EXPECT_EQ(reader->state().readerTypeLow, module.info().rfcFw.readerTypeLow);
    EXPECT_EQ(reader->state().deviceId, module.info().deviceId());
    module.disconnect();
    reader->stop();
}

TEST_F(UsbDiscovery, PlugAndUnplugGiveNewAndGoneRecords) {
    ASSERT_GE(KELM::UsbManager::startDiscover(&listener), 0) << KELM::UsbManager::lastErrorText();
    auto reader = plug("00C0FFEE", kModel);
    ASSERT_TRUE(listener.waitFor(1));
    const KELM::UsbScanInfo added = popState(1);
    ASSERT_TRUE(added.isNewReader());
    EXPECT_EQ(0x00C0FFEEu, added.deviceId);

    const int before = listener.calls;
    unplug("00C0FFEE");
    ASSERT_TRUE(listener.waitFor(before + 1));
    const KELM::UsbScanInfo gone = popState(2);
    ASSERT_TRUE(gone.isReaderGone());
    EXPECT_EQ(0x00C0FFEEu, gone.deviceId);
    reader->stop();
}

TEST_F(UsbDiscovery, StopEmptiesTheQueueAndLaterEventsAreQueuedWithoutACall) {
    auto first = plug("00000001", kModel);
    ASSERT_GE(KELM::UsbManager::startDiscover(&listener), 0);
    ASSERT_TRUE(listener.waitFor(1));
    ASSERT_GE(KELM::UsbManager::readerCount(), 1);
    EXPECT_GE(KELM::UsbManager::stopDiscover(), 0);
    EXPECT_EQ(0, KELM::UsbManager::readerCount());
    EXPECT_FALSE(KELM::UsbManager::popDiscover().isValid());

    // Without a listener the first scan still queues the reader.
    ASSERT_GE(KELM::UsbManager::startDiscover(nullptr), 0);
    EXPECT_GE(KELM::UsbManager::readerCount(), 1);
    EXPECT_TRUE(KELM::UsbManager::popDiscover().isNewReader());
    first->stop();
}

// Event texts as the communication library delivers them, behind their prefix.
TEST(UsbScanInfo, FromStringTakesTheExactModelNameAndTheHexDeviceId) {
    struct Row {
        const char* text;
        int32_t state;
        uint32_t readerType;
        uint32_t deviceId;
    } const rows[] = {
        {"State=new:USB:ReaderType=\"QX ZULA27.xx\":DeviceId=0000002A", 1, 0x64, 0x2A},
        {"State=gone:USB:ReaderType=\"QX Wendra compact xT\":DeviceId=ABCDEF01", 2, 0x18C, 0xABCDEF01},
        {"State=new:USB:ReaderType=\"QX PEXO.ANT.T780/350-GA\":DeviceId=1", 1, 0x82, 1},
        {"State=new:USB:ReaderType=\"qx zula27.xx\":DeviceId=2A", 1, 0, 0x2A},   // other case
        {"State=new:USB:ReaderType=\"QX ZULA27.xx \":DeviceId=2A", 1, 0, 0x2A},  // extra blank
        {"State=new:USB:ReaderType=\"QX ZULA\":DeviceId=2A", 1, 0, 0x2A},        // part of a name
        // A device id that is not the whole value leaves the cleared record.
        {"State=changed:USB:ReaderType=\"QX ZULA27.xx\":DeviceId=zz", 0, 0, 0},
        {"State=new:USB:ReaderType=\"QX ZULA27.xx\":DeviceId=FFFFFFFF", 1, 0x64, 0xFFFFFFFF},
        {"State=new:USB:ReaderType=\"QX ZULA27.xx\":DeviceId=100000000", 0, 0, 0},
        {"State=new:USB:ReaderType=\"QX ZULA27.xx\":DeviceId=-FFFFFFD6", 0, 0, 0},
        {"State=new:USB:ReaderType=\"QX ZULA27.xx\":DeviceId=2Az", 0, 0, 0},
        {"USB:DeviceId=10", 0, 0, 0x10},
        {"", 0, 0, 0},
    };
    for (const Row& row : rows) {
        KELM::UsbScanInfo info;
        info.state = 7;
        info.readerType = 7;
        info.fromString(row.text);
        EXPECT_EQ(row.state, info.state) << row.text;
        EXPECT_EQ(row.readerType, info.readerType) << row.text;
        EXPECT_EQ(row.deviceId, info.deviceId) << row.text;
        EXPECT_EQ(row.deviceId != 0, info.isValid()) << row.text;
    }
}

}  // namespace

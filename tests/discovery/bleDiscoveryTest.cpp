// Bluetooth LE discovery of libkelm, end to end: the test sends advertisement
// datagrams to the stand-in Bluetooth library's scan socket in ZKBLE_DIR,
// whose thread reports them; the discovery queues each event and calls the
// listener, and a popped record connects a reader module to the simulated
// reader listening at its MAC address in the same folder.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>

#include "BleManager.h"
#include "KelmRdrId.h"
#include "ReaderModule.h"
#include "simReader.h"
#include "tempFolder.h"
#include "zkble.h"

namespace {

using namespace std::chrono_literals;

// Counts listener calls, with a wait on the count.
class CountingListener : public KELM::IBluetoothLeListener {
public:
    void onBluetoothLeEvent() override {
        std::lock_guard<std::mutex> lock(mutex);
        ++calls;
        changed.notify_all();
    }
    bool waitFor(int count) {
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, 20s, [&] { return calls >= count; });
    }
    std::mutex mutex;
    std::condition_variable changed;
    int calls = 0;
};

// The scan folder as ZKBLE_DIR for the life of the fixture, and a sender to
// its scan socket; the discovery is stopped on every way out.
class BleDiscovery : public ::testing::Test {
protected:
    void SetUp() override { ::setenv("ZKBLE_DIR", folder.path().c_str(), 1); }
    void TearDown() override {
        KELM::BluetoothLeManager::stopDiscover();
        ::unsetenv("ZKBLE_DIR");
        if (sender >= 0) ::close(sender);
    }
    // One advertisement in the stand-in's datagram format.
    bool advertise(int state, const std::string& mac, const std::string& device, const std::string& type) {
        const std::string datagram =
            "state=" + std::to_string(state) + "\nmac=" + mac + "\ndevice=" + device + "\ntype=" + type + "\n";
        sockaddr_un to{};
        to.sun_family = AF_UNIX;
        std::snprintf(to.sun_path, sizeof(to.sun_path), "%s", folder.file(ZKBLE_SCAN_SOCKET).c_str());
        return ::sendto(sender, datagram.data(), datagram.size(), 0, reinterpret_cast<const sockaddr*>(&to),
                        sizeof(to)) == static_cast<ssize_t>(datagram.size());
    }

    testsupport::TempFolder folder{"kelm-bledisc"};
    int sender = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    CountingListener listener;
};

const std::string kMac = "00:11:22:AA:BB:CC";

TEST_F(BleDiscovery, AdvertisementGivesAValidRecordWhoseConnectorReachesTheReader) {
    sim::SimReader reader{sim::Mode::OnePort};
    reader.listenUnix(folder.file(kMac));
    ASSERT_EQ(0, KELM::BluetoothLeManager::readerCount());
    ASSERT_FALSE(KELM::BluetoothLeManager::popDiscover().isValid());

    ASSERT_GE(KELM::BluetoothLeManager::startDiscover(&listener), 0) << KELM::BluetoothLeManager::lastErrorText();
    EXPECT_EQ(0, KELM::BluetoothLeManager::lastError());
    ASSERT_TRUE(advertise(1, kMac, "1A2B", "140"));
    ASSERT_TRUE(listener.waitFor(1));
    ASSERT_EQ(1, KELM::BluetoothLeManager::readerCount());
    const KELM::BluetoothLeScanInfo info = KELM::BluetoothLeManager::popDiscover();
    ASSERT_TRUE(info.isValid());
    EXPECT_TRUE(info.isNewReader());
    EXPECT_EQ(140u, info.readerType);
    EXPECT_EQ(KELM::ReaderType::toString(140), info.readerTypeToString());
    EXPECT_FALSE(info.readerTypeToString().empty());
    EXPECT_EQ(0x1A2Bu, info.deviceId);
    EXPECT_EQ("00001A2B", info.deviceIdToHexString());
    EXPECT_EQ(kMac, info.macAddress);

    KELM::ReaderModule module{KELM::BiDirectional};
    ASSERT_EQ(0, module.connect(info.connector()));
    ASSERT_TRUE(module.info().rfcFw.isRead);
    EXPECT_EQ(reader.state().readerTypeLow, module.info().rfcFw.readerTypeLow);
    EXPECT_EQ(reader.state().deviceId, module.info().deviceId());
    module.disconnect();

    ASSERT_TRUE(advertise(2, kMac, "1A2B", "140"));
    ASSERT_TRUE(listener.waitFor(2));
    const KELM::BluetoothLeScanInfo gone = KELM::BluetoothLeManager::popDiscover();
    EXPECT_TRUE(gone.isReaderGone());
    EXPECT_EQ(kMac, gone.macAddress);
    reader.stop();
}

TEST_F(BleDiscovery, EmptyMacAddressGivesANewReaderRecordThatIsNotValid) {
    ASSERT_GE(KELM::BluetoothLeManager::startDiscover(&listener), 0) << KELM::BluetoothLeManager::lastErrorText();
    ASSERT_TRUE(advertise(1, "", "1A2B", "140"));
    ASSERT_TRUE(listener.waitFor(1));
    const KELM::BluetoothLeScanInfo info = KELM::BluetoothLeManager::popDiscover();
    EXPECT_TRUE(info.isNewReader());
    EXPECT_EQ(140u, info.readerType);
    EXPECT_EQ(0x1A2Bu, info.deviceId);
    EXPECT_TRUE(info.macAddress.empty());
    EXPECT_FALSE(info.isValid());
}

TEST_F(BleDiscovery, ThousandAndOneEventsKeepTheNewestThousandAndStopEmptiesThem) {
    ASSERT_GE(KELM::BluetoothLeManager::startDiscover(&listener), 0) << KELM::BluetoothLeManager::lastErrorText();
    char device[16];
    for (int i = 1; i <= 1001; ++i) {
        std::snprintf(device, sizeof(device), "%X", i);
        ASSERT_TRUE(advertise(1, kMac, device, "140")) << i;
    }
    ASSERT_TRUE(listener.waitFor(1001));
    ASSERT_EQ(1000, KELM::BluetoothLeManager::readerCount());
    EXPECT_EQ(2u, KELM::BluetoothLeManager::popDiscover().deviceId);
    EXPECT_EQ(3u, KELM::BluetoothLeManager::popDiscover().deviceId);
    EXPECT_EQ(998, KELM::BluetoothLeManager::readerCount());

    EXPECT_GE(KELM::BluetoothLeManager::stopDiscover(), 0);
    EXPECT_EQ(0, KELM::BluetoothLeManager::readerCount());
    EXPECT_FALSE(KELM::BluetoothLeManager::popDiscover().isValid());
}

// Event texts as the communication library delivers them, behind their
// prefix: the reader type is an unsigned 32-bit decimal number ("%u") and the
// device id 32 bits of hex; anything else leaves the cleared record.
TEST(BluetoothLeScanInfo, FromStringReadsOnlyWholeNumbersOfTheirFields) {
    struct Row {
        const char* readerType;
        const char* deviceId;
        uint32_t expected;  // 0: the cleared record
    } const rows[] = {
        {"140", "00001A2B", 140},
        {"  140", "00001A2B", 140},  // blanks outside quotes are dropped by the split
        {"4294967295", "00001A2B", 4294967295u},
        {"4294967296", "00001A2B", 0},
        {"-1", "00001A2B", 0},
        {"+140", "00001A2B", 0},
        {"140abc", "00001A2B", 0},
        {"99999999999999999999999", "00001A2B", 0},
        {"0x8C", "00001A2B", 0},
        {"abc", "00001A2B", 0},
        {"", "00001A2B", 0},
        {"140", "100001A2B", 0},
        {"140", "-FFFFE5D5", 0},  // its 32 bits: 00001A2B
        {"140", "1A2Bz", 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.readerType) + " " + row.deviceId);
        KELM::BluetoothLeScanInfo info;
        info.fromString(std::string("State=new:BLE:ReaderType=") + row.readerType + ":DeviceId=" + row.deviceId +
                        ":MacAddress=\"" + kMac + "\"");
        EXPECT_EQ(row.expected, info.readerType);
        EXPECT_EQ(row.expected != 0, info.isValid());
        EXPECT_EQ(row.expected != 0 ? kMac : "", info.macAddress);
        EXPECT_EQ(row.expected != 0 ? 0x1A2Bu : 0u, info.deviceId);
        EXPECT_EQ(row.expected != 0 ? 1 : 0, info.state);
    }
}

TEST(BluetoothLeScanInfo, FromStringClearsWhatIsMissingOrUnreadable) {
    KELM::BluetoothLeScanInfo info;
    info.fromString("State=gone:BLE:ReaderType=140:DeviceId=1:MacAddress=\"A\"");
    ASSERT_TRUE(info.isReaderGone());
    ASSERT_TRUE(info.isValid());
    info.fromString("State=changed:BLE:DeviceId=zz");
    EXPECT_EQ(0, info.state);
    EXPECT_EQ(0u, info.readerType);
    EXPECT_EQ(0u, info.deviceId);
    EXPECT_TRUE(info.macAddress.empty());
    EXPECT_FALSE(info.isValid());
}

}  // namespace

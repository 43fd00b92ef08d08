// The scan texts of USB discovery through the exported function, as a C
// caller walks them: each text stays valid while the next is asked for (and
// after a stop), and the walk ends on the null past the last entry.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "deviceRig.h"
#include "devices/quirnUsbManager.h"
#include "quirn.h"
#include "usbBus.h"

namespace {

// Stops the discovery on every way out.
struct DiscoveryGuard {
    ~DiscoveryGuard() { QUIRN_UsbManagerStopDiscover(); }
};

TEST(UsbScanTexts, StayValidWhileTheNextIsAskedForAndTheWalkEndsOnNull) {
    REQUIRE_STAND_INS();
    UsbBus bus;
    BusReader one(bus.folder, "00000001", "First reader");
    BusReader two(bus.folder, "00000002", "Second reader");
    BusReader three(bus.folder, "00000003", "Third reader");
    DiscoveryGuard guard;
    ASSERT_EQ(QUIRN_UsbManagerStartDiscover(nullptr, nullptr), 3);

    std::vector<const char*> walked;
    for (uint32_t i = 0; i < 16; ++i) {
        const char* text = QUIRN_UsbManagerScanInfo(i);
        if (text == nullptr) break;
        walked.push_back(text);
    }
    EXPECT_EQ(QUIRN_UsbManagerStopDiscover(), 0);
    const std::vector<std::string> expected = {
        "USB:ReaderType=\"First reader\":DeviceId=00000001",
        "USB:ReaderType=\"Second reader\":DeviceId=00000002",
        "USB:ReaderType=\"Third reader\":DeviceId=00000003",
    };
    ASSERT_EQ(walked.size(), expected.size()) << "the walk did not end on null past the last entry";
    for (std::size_t i = 0; i < walked.size(); ++i) EXPECT_EQ(walked[i], expected[i]) << "entry " << i;
    EXPECT_EQ(QUIRN_UsbManagerScanInfo(static_cast<uint32_t>(-1)), nullptr);
}

}  // namespace

// The image record owns its array: moves hand it on and empty the source,
// setData and clear release the old one (AddressSanitizer catches a leak or
// a double release).
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "FwUpdateControllerImage.h"

using KELM::Internal::FwUpdateControllerImage;

namespace {

unsigned char* bytes(std::initializer_list<unsigned char> values) {
    unsigned char* p = new unsigned char[values.size()];
    std::copy(values.begin(), values.end(), p);
    return p;
}

void expectEmpty(const FwUpdateControllerImage& image) {
    EXPECT_EQ(nullptr, image.data);
    EXPECT_EQ(0u, image.size);
    EXPECT_EQ(-1, image.partitionNumber);
}

}  // namespace

TEST(ControllerImage, MovesHandOnTheArrayAndEmptyTheSource) {
    FwUpdateControllerImage empty;
    expectEmpty(empty);

    FwUpdateControllerImage a(bytes({1, 2, 3}), 3, 2);
    unsigned char* const held = a.data;
    FwUpdateControllerImage b(std::move(a));
    expectEmpty(a);
    EXPECT_EQ(held, b.data);
    EXPECT_EQ(3u, b.size);
    EXPECT_EQ(2, b.partitionNumber);

    FwUpdateControllerImage c(bytes({9}), 1, 0);
    c = std::move(b);  // c's own array is released first
    expectEmpty(b);
    EXPECT_EQ(held, c.data);
    auto& itself = c;
    c = std::move(itself);  // a move onto itself keeps the array
    EXPECT_EQ(held, c.data);

    // In a vector that grows, every image keeps its bytes.
    std::vector<FwUpdateControllerImage> images;
    for (unsigned char i = 0; i < 20; ++i) images.emplace_back(bytes({i, i}), 2, i);
    for (unsigned char i = 0; i < 20; ++i) EXPECT_EQ(i, images[i].data[1]);
}

TEST(ControllerImage, SetDataAndClearReleaseTheOldArray) {
    FwUpdateControllerImage image(bytes({1, 2}), 2, -1);
    image.setData(bytes({3, 4, 5}), 3, 1);
    EXPECT_EQ(5, image.data[2]);
    EXPECT_EQ(1, image.partitionNumber);
    image.setData(image.data, 2, 1);  // its own array again: kept, not released
    EXPECT_EQ(2u, image.size);
    EXPECT_EQ(3, image.data[0]);
    image.clear();
    expectEmpty(image);
    image.clear();
    expectEmpty(image);
}

// Library information against the libquirn this build links, version 1.0.2.
#include <gtest/gtest.h>

#include <string>

#include "LibInfo.h"

using KELM::Utility::LibInfo;

TEST(LibInfo, KnownAnswersAgainstTheBuiltLibraries) {
    EXPECT_EQ("06.03.00", LibInfo::libVersion());
    EXPECT_TRUE(LibInfo::evaluateLibDependencies());
    EXPECT_EQ("QUIRN: V01.00.02", LibInfo::getDependentLibVersions());
}

/*
 * Checks how ZkLibVersion turns a text into three numbers and a revision rank, orders versions by
 * them and prints them back. Parsing fills the fields that the comparisons and toString then use,
 * so a wrong rank in the first test also upsets the ordering test.
 */
#include <gtest/gtest.h>

#include "zkLibVersion.h"

TEST(LibVersion, Parsing) {
    // The rank is a base per stage plus the number after it: alpha from 0, beta from 1000, rc from
    // 2000, so beta2 gives 1002 and alpha1000 equals beta0. A revision without a known lower-case
    // stage and a number is dropped, and the version then ranks as a release.
    struct {
        const char* text;
        int major, minor, patch;
        const char* revision;
        int rank;
    } cases[] = {
        {"4.0.0", 4, 0, 0, "", ZkLibVersion::kReleaseRank},
        {"1.2.3-beta2", 1, 2, 3, "beta2", 1002},
        {"1.2.3-rc1", 1, 2, 3, "rc1", 2001},
        {"1.2.3-alpha7x", 1, 2, 3, "alpha7x", 7},
        {"1.2.3-foo", 1, 2, 3, "", ZkLibVersion::kReleaseRank},
        {"1.2.3-beta", 1, 2, 3, "", ZkLibVersion::kReleaseRank},
        {"1.2.3-Beta2", 1, 2, 3, "", ZkLibVersion::kReleaseRank},
        {"1.2.3.4-rc1", 1, 2, 3, "rc1", 2001},
        {"1.2.3 -beta2", 1, 2, 3, "", ZkLibVersion::kReleaseRank},
        {"1.2", 1, 2, -1, "", ZkLibVersion::kReleaseRank},
        {"v1.2.3", -1, -1, -1, "", ZkLibVersion::kReleaseRank},
        {"", -1, -1, -1, "", ZkLibVersion::kReleaseRank},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const ZkLibVersion v(c.text);
        EXPECT_EQ(c.major, v.m_major);
        EXPECT_EQ(c.minor, v.m_minor);
        EXPECT_EQ(c.patch, v.m_patch);
        EXPECT_EQ(c.revision, v.m_revision);
        EXPECT_EQ(c.rank, v.m_revisionRank);
        // A text such as "1.2" keeps the parts it could read, but the missing patch stays -1 and
        // makes the version invalid.
        EXPECT_EQ(c.patch >= 0 && c.major >= 0, v.isValid());
    }
    ZkLibVersion none(static_cast<const char*>(nullptr));
    EXPECT_FALSE(none.isValid());
}

TEST(LibVersion, Ordering) {
    const char* ascending[] = {"1.2.2", "1.2.3-alpha9", "1.2.3-beta9", "1.2.3-rc9", "1.2.3",
                               "1.9.0", "1.10.0", "1.99.99", "2.0.0"};
    const size_t n = sizeof(ascending) / sizeof(ascending[0]);
    // Each pair is compared in both orders and with itself, so the six operators must agree with
    // one another. Placing 1.9.0 before 1.10.0 rules out comparing the parts as text.
    for (size_t i = 0; i < n; ++i) {
        for (size_t j = 0; j < n; ++j) {
            const ZkLibVersion a(ascending[i]), b(ascending[j]);
            SCOPED_TRACE(std::string(ascending[i]) + " vs " + ascending[j]);
            EXPECT_EQ(i < j, a < b);
            EXPECT_EQ(i > j, a > b);
            EXPECT_EQ(i <= j, a <= b);
            EXPECT_EQ(i >= j, a >= b);
            EXPECT_EQ(i == j, a == b);
            EXPECT_EQ(i != j, a != b);
        }
    }
    // Same rank, different revision texts: equal.
    EXPECT_TRUE(ZkLibVersion("1.2.3-alpha1000") == ZkLibVersion("1.2.3-beta0"));
    // The empty version is below every valid version.
    EXPECT_TRUE(ZkLibVersion() < ZkLibVersion("0.0.0"));
    EXPECT_TRUE(ZkLibVersion("4.0.0-rc1") < ZkLibVersion(4, 0, 0, ""));
}

TEST(LibVersion, Printing) {
    EXPECT_EQ("04.00.00", ZkLibVersion("4.0.0").toString(2));
    EXPECT_EQ("07.01.00-rc1", ZkLibVersion("7.1.0-rc1").toString(2));
    // The width is a minimum: 100 keeps its three digits.
    EXPECT_EQ("100.01.02", ZkLibVersion("100.1.2").toString(2));
    EXPECT_EQ("00.01.00", ZkLibVersion(0, 1, 0, "").toString(2));
    EXPECT_EQ("0.1.0", ZkLibVersion(0, 1, 0, "").toString(0));
    EXPECT_EQ("-.-.-", ZkLibVersion().toString(2));
    EXPECT_EQ("01.02.03-beta2", ZkLibVersion(1, 2, 3, "beta2").toString(2));
    // The constructor taking separate parts filters the revision as the text parser does.
    ZkLibVersion v(1, 2, 3, "junk");
    EXPECT_EQ("", v.m_revision);
    EXPECT_EQ(ZkLibVersion::kReleaseRank, v.m_revisionRank);
}

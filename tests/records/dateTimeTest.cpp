/*
 * Pins down how a DateTime prints, when its date and time parts count as valid, how it compares,
 * and how it reads the local clock. The first tests build values by hand and check the text or the
 * flags. The last one switches TZ through a scoped helper, takes the current time under that zone
 * and compares it with a UTC calculation. TZ belongs to the whole process, so the helper puts it
 * back before the next zone starts.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

#include "KelmDateTime.h"

using KELM::DateTime;

// A field of -1 is unset, and one unset field hides its whole part: with year -1 only the time
// prints. Zero counts as set, so month 0 prints as 00. Widths are minimums, so year 7 becomes 0007
// while 12345 stays whole.
TEST(DateTime, TextForms) {
    struct Case {
        DateTime value;
        const char* text;
    } cases[] = {
        {DateTime(), ""},
        {DateTime(9, 5, 2, 40), "09:05:02.040"},
        {DateTime(2024, 3, 7, 9, 5, 2, 40), "2024-03-07T09:05:02.040"},
        {DateTime(2024, 3, 7, -1, -1, -1, -1), "2024-03-07"},
        {DateTime(2024, 3, 7, 9, 5, 2, -1), "2024-03-07"},  // one unset time field drops the time part
        {DateTime(-1, 3, 7, 23, 59, 59, 999), "23:59:59.999"},
        {DateTime(7, 0, 1, 0, 0, 0, 0), "0007-00-01T00:00:00.000"},
        {DateTime(12345, 13, 32, 24, 60, 75, 1000), "12345-13-32T24:60:75.1000"},  // stored unchecked
    };
    for (const Case& c : cases) EXPECT_EQ(c.value.toString(), c.text);
}

TEST(DateTime, ValidityAndEquality) {
    const DateTime none;
    EXPECT_FALSE(none.isValid());
    EXPECT_TRUE(none == DateTime());

    const DateTime time(9, 5, 2, 40);
    EXPECT_TRUE(time.isValidTime());
    EXPECT_FALSE(time.isValidDate());
    EXPECT_TRUE(time.isValid());

    const DateTime date(2024, 3, 7, -1, -1, -1, -1);
    EXPECT_TRUE(date.isValidDate());
    EXPECT_FALSE(date.isValidTime());

    DateTime a(2024, 3, 7, 9, 5, 2, 40), b = a;
    EXPECT_TRUE(a == b);
    b.millisecond = 41;
    EXPECT_FALSE(a == b);
    a.clear();
    EXPECT_TRUE(a == none);
}

namespace {

// Sets TZ for the lifetime of the object and restores the previous value.
class ScopedTimeZone {
public:
    // The old value is copied into a string before setenv runs, because the pointer from getenv
    // may not survive the change.
    explicit ScopedTimeZone(const char* zone) {
        const char* old = std::getenv("TZ");
        // Tells an unset TZ from one set to an empty text, so the destructor knows whether to set
        // or unset.
        m_had = old != nullptr;
        if (m_had) m_old = old;
        setenv("TZ", zone, 1);
        tzset();
    }
    ~ScopedTimeZone() {
        if (m_had)
            setenv("TZ", m_old.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }

private:
    bool m_had = false;
    std::string m_old;
};

}  // namespace

// The local time of a fixed-offset zone is the UTC time of now + offset,
// worked out here with gmtime_r alone.
TEST(DateTime, CurrentDateTimeFollowsTheTimeZone) {
    // POSIX zone texts count hours west of UTC, so the sign is reversed: JST-9 lies east and has
    // offset +32400.
    struct Zone {
        const char* tz;
        long offsetSeconds;  // east of UTC
    } zones[] = {
        {"UTC0", 0},
        {"JST-9", 9 * 3600},
        {"<-0330>3:30", -(3 * 3600 + 30 * 60)},
        {"<+0545>-5:45", 5 * 3600 + 45 * 60},
        {"<+14>-14", 14 * 3600},
        {"<-11>11", -11 * 3600},
    };
    for (const Zone& z : zones) {
        SCOPED_TRACE(z.tz);
        ScopedTimeZone zone(z.tz);
        DateTime now;
        // Zeroed so that tm_year 0 still means "no attempt succeeded" after the loop.
        std::tm expected{};
        // Repeat when the second turned over between the two clock readings.
        for (int attempt = 0; attempt < 5; ++attempt) {
            const std::time_t before = std::time(nullptr);
            now = DateTime::currentDateTime();
            const std::time_t after = std::time(nullptr);
            if (before != after) continue;
            const std::time_t shifted = before + z.offsetSeconds;
            gmtime_r(&shifted, &expected);
            break;
        }
        ASSERT_NE(expected.tm_year, 0) << "clock kept turning over";
        EXPECT_EQ(now.year, expected.tm_year + 1900);
        EXPECT_EQ(now.month, expected.tm_mon + 1);
        EXPECT_EQ(now.day, expected.tm_mday);
        EXPECT_EQ(now.hour, expected.tm_hour);
        EXPECT_EQ(now.minute, expected.tm_min);
        EXPECT_EQ(now.second, expected.tm_sec);
        EXPECT_GE(now.millisecond, 0);
        EXPECT_LE(now.millisecond, 999);
        // Ten characters of date, the T, and twelve of time.
        EXPECT_EQ(now.toString().size(), 23u);
    }
}

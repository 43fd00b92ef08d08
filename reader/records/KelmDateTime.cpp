/*
 * Holds a date and a time of day in seven fields, with -1 for not set, and formats, compares and
 * creates them. The two halves are judged separately by isValidDate and isValidTime, and toString
 * prints those that are complete. currentDateTime fills all seven from one reading of the system
 * clock.
 */
#include "KelmDateTime.h"

#include <chrono>
#include <cstdio>
#include <ctime>

namespace KELM {

DateTime::DateTime() { clear(); }

DateTime::DateTime(int hour_, int minute_, int second_, int millisecond_)
    : year(-1), month(-1), day(-1), hour(hour_), minute(minute_), second(second_), millisecond(millisecond_) {}

DateTime::DateTime(int year_, int month_, int day_, int hour_, int minute_, int second_, int millisecond_)
    : year(year_), month(month_), day(day_), hour(hour_), minute(minute_), second(second_),
      millisecond(millisecond_) {}

void DateTime::clear() { year = month = day = hour = minute = second = millisecond = -1; }

// All three fields must be set; a date with one of them missing counts as absent, and toString
// leaves it out.
bool DateTime::isValidDate() const { return year >= 0 && month >= 0 && day >= 0; }

bool DateTime::isValidTime() const { return hour >= 0 && minute >= 0 && second >= 0 && millisecond >= 0; }

bool DateTime::isValid() const { return isValidDate() || isValidTime(); }

std::string DateTime::toString() const {
    // Room for the widest values: seven ten-digit numbers and the separators.
    char buffer[96];
    std::string text;
    const bool date = isValidDate();
    const bool time = isValidTime();
    if (date) {
        std::snprintf(buffer, sizeof(buffer), "%04d-%02d-%02d", year, month, day);
        text += buffer;
    }
    if (date && time) text += 'T';
    if (time) {
        std::snprintf(buffer, sizeof(buffer), "%02d:%02d:%02d.%03d", hour, minute, second, millisecond);
        text += buffer;
    }
    return text;
}

// Compares raw fields, so two half-filled values that both print as empty text can still differ.
bool DateTime::operator==(const DateTime& o) const {
    return year == o.year && month == o.month && day == o.day && hour == o.hour && minute == o.minute &&
           second == o.second && millisecond == o.millisecond;
}

DateTime DateTime::currentDateTime() {
    // Seconds and milliseconds both come from this one reading, so they cannot straddle a second:
    // 5250000000 ns gives second 5 and millisecond 250.
    const int64_t ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
                           std::chrono::system_clock::now().time_since_epoch())
                           .count();
    const std::time_t seconds = static_cast<std::time_t>(ns / 1000000000);
    DateTime now;
    std::tm local{};
    // tzset picks up a changed TZ as localtime would; localtime_r fills the
    // caller's buffer, so threads do not share a result.
    tzset();
    // On failure the result still has every field at -1, so isValid() is false.
    if (localtime_r(&seconds, &local) == nullptr) return now;
    // tm counts years from 1900 and months from 0: 124 and 2 become 2024 and 3.
    now.year = local.tm_year + 1900;
    now.month = local.tm_mon + 1;
    now.day = local.tm_mday;
    now.hour = local.tm_hour;
    now.minute = local.tm_min;
    now.second = local.tm_sec;
    now.millisecond = static_cast<int32_t>((ns / 1000000) % 1000);
    return now;
}

}  // namespace KELM

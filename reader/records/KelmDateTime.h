// A calendar date and a time of day with milliseconds, either of which may be
// absent: every field is set (0 or more) or not set (-1). Values are stored as
// given; no upper bound is checked.
#ifndef KELM_DATE_TIME_H
#define KELM_DATE_TIME_H

#include <cstdint>
#include <string>

#include "kelmExport.h"

namespace KELM {

class KELM_API DateTime {
public:
    DateTime();
    DateTime(int hour, int minute, int second, int millisecond);
    DateTime(int year, int month, int day, int hour, int minute, int second, int millisecond);

    void clear();
    bool isValidDate() const;
    bool isValidTime() const;
    bool isValid() const;
    // "YYYY-MM-DD", "hh:mm:ss.mmm" or both joined by "T"; empty when neither
    // part is valid.
    std::string toString() const;
    bool operator==(const DateTime& other) const;

    // The host's local date and time now, in the process's time zone.
    static DateTime currentDateTime();

    int32_t year;
    int32_t month;
    int32_t day;
    int32_t hour;
    int32_t minute;
    int32_t second;
    int32_t millisecond;
};

}  // namespace KELM

#endif

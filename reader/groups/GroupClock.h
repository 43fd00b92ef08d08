// Reader clock group of a reader module: the reader's real-time clock and
// its time zone.
//
// Each operation returns 0, the reader's status or an error code, which is
// also the reader's last result afterwards. A group no reader module has
// attached returns -114 and touches nothing.
#ifndef KELM_GROUP_CLOCK_H
#define KELM_GROUP_CLOCK_H

#include <string>

#include "KelmDateTime.h"

#include "kelmExport.h"

namespace KELM {

class ReaderModule;
namespace Internal {
class ReaderBase;
}

class KELM_API Clock {
public:
    Clock();
    ~Clock();
    Clock(const Clock&) = delete;
    Clock& operator=(const Clock&) = delete;

    // Date and time, or the time alone, as the reader type keeps them; -122
    // for a reader type without a clock, -120 for a value without the part
    // the reader needs (nothing sent).
    int setSystemClock(const DateTime& dateTime);
    // The reader's clock; dateTime is changed only on 0. A field the clock
    // cannot show (month 13, day 0 or 31 April, hour 24, minute 60, a
    // second past 59, a century or year byte past 99) is returned as -1,
    // "not set", with the fields in range beside it; a second out of range
    // takes the millisecond with it. A clock that was never set answers
    // 0xFF in every byte and so reads as 0 with no field set: neither
    // isValidDate() nor isValidTime() holds.
    int getSystemClock(DateTime& dateTime);
    // 1 to 255 bytes, sent as they are (else -120).
    int setSystemTimezone(const std::string& timezone);

private:
    friend class ReaderModule;  // only the module sets the reader
    Internal::ReaderBase* reader = nullptr;
};

}  // namespace KELM

#endif

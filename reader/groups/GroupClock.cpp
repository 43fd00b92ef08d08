/*
 * Sets and reads the reader's clock and sets its time zone; each call opens an operation, logs its
 * entry, lets the reader core do the work and logs the outcome.
 */
#include "GroupClock.h"

#include "GroupFrame.h"
#include "IntRdrBase.h"

namespace KELM {

Clock::Clock() = default;
Clock::~Clock() = default;

int Clock::setSystemClock(const DateTime& dateTime) {
    KELM_GROUP_OPERATION(Internal::kNoReader);
    KELM_GROUP_LOG_ENTRY(reader, "New clock: " << dateTime.toString());
    const int r = KELM_GROUP_RESULT(reader->setSystemClock(dateTime));
    KELM_GROUP_LOG_OUTCOME(reader, r);
    return r;
}

int Clock::getSystemClock(DateTime& dateTime) {
    KELM_GROUP_OPERATION(Internal::kNoReader);
    KELM_GROUP_LOG_ENTRY(reader, "");
    const int r = KELM_GROUP_RESULT(reader->getSystemClock(dateTime));
    // Spelled out instead of KELM_GROUP_LOG_OUTCOME so that the OK line can carry the clock, which
    // is filled only on 0.
    if (r == 0)
        KELM_GROUP_LOG_OK_TEXT(reader, "OK, current clock: " << dateTime.toString());
    else
        KELM_GROUP_LOG_ERROR(reader);
    return r;
}

int Clock::setSystemTimezone(const std::string& timezone) {
    KELM_GROUP_OPERATION(Internal::kNoReader);
    // Logged before the core checks the length, so a refused text still appears.
    KELM_GROUP_LOG_ENTRY(reader, "New timezone: " << timezone);
    const int r = KELM_GROUP_RESULT(reader->setSystemTimezone(timezone));
    KELM_GROUP_LOG_OUTCOME(reader, r);
    return r;
}

}  // namespace KELM

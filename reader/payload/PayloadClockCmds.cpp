// Date and time fields, the clock commands of PlBase (0x85 to 0x89) and the
// reader's identification (0x2A).
#include <cstdint>
#include <string>

#include "records/KelmCfgId.h"
#include "records/KelmDateTime.h"
#include "records/KelmRdrId.h"
#include "Payload.h"
#include "PayloadCommand.h"

namespace KELM {
namespace Payload {

namespace {

constexpr uint32_t kDateFieldSize = 5;
constexpr uint32_t kTimeFieldSize = 4;
constexpr uint32_t kIdentBlockSize = 34;

// The byte of a field that fits one: its value, or 0xFF for an unset field (-1).
unsigned char low8(int32_t value) { return static_cast<unsigned char>(static_cast<uint32_t>(value) & 0xFFu); }

// Date field: century, year within the century (both truncated toward zero),
// month, day and an unused 0x00.
void writeDate(const DateTime& dt, unsigned char*& c) {
    *c++ = low8(dt.year / 100);
    *c++ = low8(dt.year % 100);
    *c++ = low8(dt.month);
    *c++ = low8(dt.day);
    *c++ = 0x00;
}

// The days of the calendar, for the range check of every clock stamp read
// and sent.
bool leapYear(int32_t year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int32_t daysInMonth(int32_t year, int32_t month) {
    static const int32_t kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // With the year unknown, February may have 29 days.
    if (month == 2) return (year < 0 || leapYear(year)) ? 29 : 28;
    return kDays[month - 1];
}

// Whether a field is -1 (not set) or within the calendar range from
// smallest to largest.
bool fieldFits(int32_t value, int32_t smallest, int32_t largest) {
    return value == -1 || (value >= smallest && value <= largest);
}

// The milliseconds within the minute as the time field carries them.
int64_t minuteMilliseconds(const DateTime& dt) {
    return static_cast<int64_t>(dt.second) * 1000 + static_cast<int64_t>(dt.millisecond);
}

// Whether every field of the part that a command carries is one the
// reader's clock reads back as that same value: not set (-1), or within the
// calendar ranges that the parsers below keep (a year of 0 to 9999, month 1
// to 12, a day of its month, hour 0 to 23, minute and second 0 to 59,
// millisecond 0 to 999). Anything else would be sent as another time, or as
// one that reads back as not set.
bool dateFits(const DateTime& dt) {
    if (!fieldFits(dt.year, 0, 9999) || !fieldFits(dt.month, 1, 12)) return false;
    return fieldFits(dt.day, 1, dt.month > 0 ? daysInMonth(dt.year, dt.month) : 31);
}

// Second and millisecond travel as one count, so they are set or unset
// together: one of them unset would be taken off the other.
bool timeFits(const DateTime& dt) {
    return fieldFits(dt.hour, 0, 23) && fieldFits(dt.minute, 0, 59) && fieldFits(dt.second, 0, 59) &&
           fieldFits(dt.millisecond, 0, 999) && (dt.second == -1) == (dt.millisecond == -1);
}

// Time field: hour, minute and the milliseconds within the minute. The
// fields passed timeFits, so only an unset second and millisecond make the
// count negative; it then goes modulo 65536 as 0xFC17, which reads back as
// not set.
void writeTime(const DateTime& dt, unsigned char*& c) {
    *c++ = low8(dt.hour);
    *c++ = low8(dt.minute);
    const uint32_t ms = static_cast<uint32_t>(minuteMilliseconds(dt) & 0xFFFF);
    ZkProt::setValue16(ms, &c);
}

}  // namespace

// Every parser of a clock stamp (the clock commands, the reader
// identification, buffered data sets and event records) ends with these.
void keepCalendarDate(const unsigned char* century, DateTime& dt) {
    // Century and year within it are each 0 to 99.
    if (century[0] > 99 || century[1] > 99) dt.year = -1;
    if (dt.month < 1 || dt.month > 12) dt.month = -1;
    const int32_t lastDay = dt.month > 0 ? daysInMonth(dt.year, dt.month) : 31;
    if (dt.day < 1 || dt.day > lastDay) dt.day = -1;
}

void keepCalendarTime(DateTime& dt) {
    if (dt.hour > 23) dt.hour = -1;
    if (dt.minute > 59) dt.minute = -1;
    // Seconds and milliseconds come from one count of milliseconds within
    // the minute: past 59,999 the count as a whole is no time.
    if (dt.second > 59) {
        dt.second = -1;
        dt.millisecond = -1;
    }
}

int PlBase::parseDate(ZkPayl& payload, DateTime& dateTime) {
    if (bytesLeft(payload) < kDateFieldSize) {
        KELM_PL_LOG_RESULT(*this, kErrPayloadLength);
        return kErrPayloadLength;
    }
    const unsigned char* c = payload.m_cursor;
    dateTime.year = c[0] * 100 + c[1];
    dateTime.month = c[2];
    dateTime.day = c[3];
    keepCalendarDate(c, dateTime);
    payload.m_cursor += kDateFieldSize;  // the fifth byte is not used
    return 0;
}

int PlBase::parseTime(ZkPayl& payload, DateTime& dateTime) {
    if (bytesLeft(payload) < kTimeFieldSize) {
        KELM_PL_LOG_RESULT(*this, kErrPayloadLength);
        return kErrPayloadLength;
    }
    const unsigned char* c = payload.m_cursor;
    dateTime.hour = *c++;
    dateTime.minute = *c++;
    const int32_t ms = static_cast<int32_t>(ZkProt::value16(&c));
    dateTime.second = ms / 1000;
    dateTime.millisecond = ms % 1000;
    keepCalendarTime(dateTime);
    payload.m_cursor += kTimeFieldSize;
    return 0;
}

int PlBase::setTime_85(PlBuf& buf, const DateTime& time) {
    if (!time.isValidTime() || !timeFits(time)) {
        KELM_PL_LOG_RESULT(*this, kErrCommandParameter);
        return kErrCommandParameter;
    }
    unsigned char* c = buf.request.m_data;
    *c++ = 0x85;
    writeTime(time, c);
    finishRequest(buf.request, c);
    return PL_EXCHANGE(buf);
}

int PlBase::getTime_86(PlBuf& buf, DateTime& time) {
    plainCommand(buf, 0x86);
    const int r = PL_EXCHANGE_FOR_DATA(buf, kTimeFieldSize);
    if (r != 0) return r;
    time.clear();
    return parseTime(buf.response, time);
}

int PlBase::setDateTime_87(PlBuf& buf, const DateTime& dateTime) {
    if (!dateTime.isValid() || !dateFits(dateTime) || !timeFits(dateTime)) {
        KELM_PL_LOG_RESULT(*this, kErrCommandParameter);
        return kErrCommandParameter;
    }
    // The unset part is sent as well, from its -1 fields (0xFF bytes).
    unsigned char* c = buf.request.m_data;
    *c++ = 0x87;
    writeDate(dateTime, c);
    writeTime(dateTime, c);
    finishRequest(buf.request, c);
    return PL_EXCHANGE(buf);
}

int PlBase::getDateTime_88(PlBuf& buf, DateTime& dateTime) {
    plainCommand(buf, 0x88);
    const int r = PL_EXCHANGE_FOR_DATA(buf, kDateFieldSize + kTimeFieldSize);
    if (r != 0) return r;
    dateTime.clear();
    const int d = parseDate(buf.response, dateTime);
    if (d != 0) return d;
    return parseTime(buf.response, dateTime);
}

int PlBase::setTimezone_89(PlBuf& buf, const std::string& timezone) {
    if (timezone.empty() || timezone.size() > 255) {
        KELM_PL_LOG_RESULT(*this, kErrCommandParameter);
        return kErrCommandParameter;
    }
    unsigned char* c = buf.request.m_data;
    *c++ = 0x89;
    *c++ = 0x01;
    *c++ = static_cast<unsigned char>(timezone.size());
    for (char ch : timezone) *c++ = static_cast<unsigned char>(ch);
    finishRequest(buf.request, c);
    return PL_EXCHANGE(buf);
}

int PlBase::parseReaderIdentification(ZkPayl& payload, ReaderIdentification& id) {
    id.clear();
    if (bytesLeft(payload) < 6) {
        KELM_PL_LOG_RESULT(*this, kErrPayloadLength);
        return kErrPayloadLength;
    }
    const unsigned char* c = payload.m_cursor + 2;  // two bytes without meaning here
    const uint32_t flags = ZkProt::value32(&c);
    payload.m_cursor += 6;

    if (flags & (1u << 0)) {
        const int r = parseDate(payload, id.dateTime);
        if (r != 0) return r;  // logged by the field parser
    }
    if (flags & (1u << 1)) {
        const int r = parseTime(payload, id.dateTime);
        if (r != 0) return r;
    }
    if (flags & (1u << 25)) {
        if (bytesLeft(payload) < kIdentBlockSize) {
            KELM_PL_LOG_RESULT(*this, kErrPayloadLength);
            return kErrPayloadLength;
        }
        c = payload.m_cursor;
        id.swMajor = *c++;
        id.swMinor = *c++;
        id.swDev = *c++;
        id.hwRevision = *c++;
        id.readerTypeLow = *c++;
        id.trTypes = static_cast<uint16_t>(ZkProt::value16(&c));
        id.rxBufferSize = static_cast<uint32_t>(ZkProt::value16(&c));
        id.txBufferSize = static_cast<uint32_t>(ZkProt::value16(&c));
        c += 2;  // not interpreted
        id.readerRevision = *c++;
        id.readerAssembly = *c++;
        id.extension = *c++;
        id.configId = ConfigId(ZkProt::value32(&c));
        c += 10;  // not interpreted
        id.deviceId = ZkProt::value32(&c);
        payload.m_cursor += kIdentBlockSize;
    }
    std::string* const texts[] = {&id.scannerId, &id.text2, &id.text3, &id.text4};
    for (unsigned int i = 0; i < 4; ++i) {
        if ((flags & (1u << (27 + i))) == 0) continue;
        const uint32_t left = bytesLeft(payload);
        if (left < 1 || payload.m_cursor[0] > left - 1) {
            KELM_PL_LOG_RESULT(*this, kErrPayloadLength);
            return kErrPayloadLength;
        }
        const unsigned char n = payload.m_cursor[0];
        texts[i]->assign(reinterpret_cast<const char*>(payload.m_cursor + 1), n);
        payload.m_cursor += 1 + n;
    }
    return 0;  // bytes behind the last block are ignored
}

int PlBase::readReaderIdentification_2A(PlBuf& buf, ReaderIdentification& id) {
    unsigned char* c = buf.request.m_data;
    *c++ = 0x2A;
    *c++ = 0x00;
    finishRequest(buf.request, c);
    const int r = PL_EXCHANGE(buf);
    if (r != 0) return r;
    return parseReaderIdentification(buf.response, id);
}

int PlBase::eventReaderIdentification_2A(PlBuf& buf, ReaderIdentification& id) {
    // The acknowledge says "not handled" until the data has parsed.
    buf.setStandardResponse(-1);
    const int state = buf.requestState(nullptr);
    if (state < 0) {
        KELM_PL_LOG_RESULT(*this, state);
        return state;
    }
    const int r = parseReaderIdentification(buf.request, id);
    if (r != 0) return r;  // logged by the parser
    buf.setStandardResponse(0);
    return state;
}

}  // namespace Payload
}  // namespace KELM

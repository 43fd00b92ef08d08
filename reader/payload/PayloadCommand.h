// Helpers shared by the command operations of PlBase (not installed).
#ifndef KELM_PAYLOAD_COMMAND_H
#define KELM_PAYLOAD_COMMAND_H

#include "Payload.h"

namespace KELM {
namespace Payload {

// Ends a request written from the start of payload up to end.
void finishRequest(ZkPayl& payload, unsigned char* end);

// A request that is just its command byte.
void plainCommand(PlBuf& buf, unsigned char command);

// Exchange and status check of every command; a non-zero status is logged
// as a result line of the calling operation (signature and line are its).
int exchangeChecked(PlBase& pl, PlBuf& buf, const char* signature, int line);
// The same, and then at least minData answer bytes behind the status (else
// -102, logged as a result line of the calling operation).
int exchangeForData(PlBase& pl, PlBuf& buf, uint32_t minData, const char* signature, int line);

// A clock stamp's fields outside the calendar are no clock value: each such
// field becomes -1 ("not set"), so that no record shows a date or time no
// clock can show, and a clock never set (0xFF in every byte) reads as a
// record with no field set. centuryAndYear: the stamp's century and year
// bytes (each 0 to 99). The day is checked against its month, February
// against the year when that is known.
void keepCalendarDate(const unsigned char* centuryAndYear, DateTime& dateTime);
void keepCalendarTime(DateTime& dateTime);

}  // namespace Payload
}  // namespace KELM

#define PL_EXCHANGE(buf) exchangeChecked(*this, (buf), __PRETTY_FUNCTION__, __LINE__)
#define PL_EXCHANGE_FOR_DATA(buf, minData) exchangeForData(*this, (buf), (minData), __PRETTY_FUNCTION__, __LINE__)

#endif

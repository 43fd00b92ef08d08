// Buffered-read data sets and tag events numbered by their transponder's
// 4-byte IDD, so that tests can tell each record popped from a queue.
#ifndef KELM_TEST_NUMBERED_RECORDS_H
#define KELM_TEST_NUMBERED_RECORDS_H

#include <cstdint>
#include <vector>

#include "KelmTagItem.h"
#include "simRequests.h"

namespace numbered {

inline std::vector<unsigned char> idd(uint32_t n) {
    return {static_cast<uint8_t>(n >> 24), static_cast<uint8_t>(n >> 16), static_cast<uint8_t>(n >> 8),
            static_cast<uint8_t>(n)};
}
// The number of a popped record; -2 for a record of another IDD length.
inline int64_t numberOf(const KELM::TagItem& item) {
    if (item.idd.size() != 4) return -2;
    return static_cast<int64_t>(item.idd[0]) << 24 | item.idd[1] << 16 | item.idd[2] << 8 | item.idd[3];
}
// A data set of a transponder of type 0x00 (layout byte 1 0x01).
inline sim::requests::BrmDataSet dataSet(uint32_t n) {
    sim::requests::BrmDataSet set;
    set.trType = 0x00;
    set.iddPart = idd(n);
    return set;
}
// A tag event with the transponder sector only.
inline sim::requests::TagEventRecord tagEvent(uint32_t n) {
    sim::requests::TagEventRecord r;
    r.layout = 0x0004;
    r.trType = 0x00;
    r.trPart = sim::requests::trPart00(idd(n));
    return r;
}
constexpr sim::requests::BrmLayout kLayout{0x01, 0x00};

}  // namespace numbered

#endif

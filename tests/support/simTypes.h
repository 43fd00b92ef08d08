// Vocabulary shared by the parts of the simulated reader (see simReader.h).
#ifndef KELM_SIM_TYPES_H
#define KELM_SIM_TYPES_H

#include <cstdint>
#include <vector>

namespace sim {

using Bytes = std::vector<uint8_t>;

enum class Mode { OnePort, TwoPort };

// Which connection a raw write goes to, and the role of a connection.
enum class Side {
    Latest,    // the most recently opened connection that is still open (not a role)
    Accepted,  // the host opened it to us: a command connection
    Outgoing,  // we opened it to the host's listener: a reader-request connection
};

// One frame received from the host.
struct Request {
    uint8_t generation = 0;  // 0 standard, 2 advanced, 3 enhanced
    uint8_t direction = 0;   // enhanced frames only, else 0
    uint8_t bus = 0;
    Bytes payload;           // [command][data] or, for answers, [command][status][data]

    uint8_t command() const { return payload.empty() ? 0 : payload[0]; }
};

}  // namespace sim

#endif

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

// Line settings of a serial line: what the simulated reader on a
// pseudo-terminal answers at, or what it found the host to have set. A Linux
// pseudo-terminal keeps the speed, the stop bits and the odd-parity flag, but
// neither the parity-enable flag nor the data bits: so on it 'E' and 'N' look
// alike, and only 'O' differs.
struct LineSettings {
    int baud = 38400;
    char parity = 'E';  // 'N', 'E' or 'O'
    int stopBits = 1;

    // What a pseudo-terminal can tell apart.
    bool sameOnPty(const LineSettings& other) const {
        return baud == other.baud && stopBits == other.stopBits && (parity == 'O') == (other.parity == 'O');
    }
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

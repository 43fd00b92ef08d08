// Fault knobs of the simulated reader, applied to its answers to host
// commands (never to its own requests or raw writes).
#ifndef KELM_SIM_FAULTS_H
#define KELM_SIM_FAULTS_H

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <vector>

#include "simTransport.h"
#include "simTypes.h"

namespace sim {

// In force from the moment they are set until they are changed.
struct Faults {
    bool noAnswer = false;        // record the command, send nothing
    int delayMs = 0;              // wait this long before answering
    bool badCrc = false;          // invert the low CRC byte of the answer
    bool wrongEcho = false;       // answer with command byte + 1
    int status = -1;              // >= 0: answer [command][status] alone, this status
    std::vector<size_t> splitAt;  // write the answer in pieces cut at these offsets...
    int splitPauseMs = 0;         // ...pausing this long between pieces
    bool mergeWithNext = false;   // hold the answer back and write it together with the next frame
    int closeAfterBytes = -1;     // >= 0: write only the first N bytes of the next answer, then
                                  // close; fires once and then resets itself to -1
    Bytes before;                 // bytes written in front of the answer (noise, a stray byte, a bogus header)
    int cutAfterBytes = -1;       // >= 0: write only the first N bytes of the answer; the connection stays
    bool once = false;            // these knobs spoil one answer, then all of them are reset
    int soundBefore = -1;         // >= 0, with once: this many answers go out sound first, and no
                                  // probe's answer [52 ..] is spoiled or counted
};

// The knobs as a test sets them, shared by every connection.
class FaultKnobs {
public:
    void set(const Faults& faults);
    // The knobs for one answer to command about to be sent, or nothing when
    // noAnswer is set. A closeAfterBytes cut fires on this answer and is reset.
    std::optional<Faults> forAnswer(uint8_t command);

private:
    std::mutex mutex_;
    Faults faults_;
};

// The steps of one answer, in this order:
void spoilPayload(const Faults& faults, uint8_t command, Bytes& payload);  // wrong echo
void spoilFrame(const Faults& faults, Bytes& frame);                       // bad CRC
// The delay, then the frame written with a held-back frame in front of it,
// or held back itself, or cut short, or in pieces with pauses between them.
// Nothing else is written to the connection in between.
void deliverAnswer(Connection& conn, const Bytes& frame, const Faults& faults);

}  // namespace sim

#endif

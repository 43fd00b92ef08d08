/*
 * Runs the reader's RF commands: field reset, field off, antenna on and noise measurement. Each
 * operation first makes sure a reader is attached, logs its arguments, calls the reader core and
 * returns the value that passed through KELM_GROUP_RESULT. No RF state is kept here, so nothing in
 * this class remembers which antenna is on.
 */
#include "GroupRf.h"

#include "GroupFrame.h"
#include "IntRdrBase.h"

namespace KELM {

Rf::Rf() = default;
Rf::~Rf() = default;

int Rf::reset() {
    KELM_GROUP_OPERATION(Internal::kNoReader);
    KELM_GROUP_LOG_ENTRY(reader, "");
    const int r = KELM_GROUP_RESULT(reader->rfReset());
    KELM_GROUP_LOG_OUTCOME(reader, r);
    return r;
}

int Rf::off() {
    KELM_GROUP_OPERATION(Internal::kNoReader);
    KELM_GROUP_LOG_ENTRY(reader, "");
    const int r = KELM_GROUP_RESULT(reader->rfOff());
    KELM_GROUP_LOG_OUTCOME(reader, r);
    return r;
}

// The call line comes before the reader core's checks, so a refused call
// shows its arguments before its error line.
int Rf::on(int antNo, bool maintainHostMode, bool dcOn) {
    KELM_GROUP_OPERATION(Internal::kNoReader);
    KELM_GROUP_LOG_ENTRY(reader, "AntNo=" << antNo << " MaintainHostMode=" << (maintainHostMode ? 1 : 0)
                                          << " DCon=" << (dcOn ? 1 : 0));
    const int r = KELM_GROUP_RESULT(reader->rfOn(antNo, maintainHostMode, dcOn));
    KELM_GROUP_LOG_OUTCOME(reader, r);
    return r;
}

int Rf::getNoiseLevel(NoiseLevel& level) {
    KELM_GROUP_OPERATION(Internal::kNoReader);
    KELM_GROUP_LOG_ENTRY(reader, "");
    const int r = KELM_GROUP_RESULT(reader->getNoiseLevel(level));
    // The figures are logged only for status 0; after a failure all three are 0, and an OK line
    // would show them as a real measurement.
    if (r == 0)
        KELM_GROUP_LOG_OK_TEXT(reader, "OK: Min=" << level.minimum << " Avg=" << level.average
                                                  << " Max=" << level.maximum);
    else
        KELM_GROUP_LOG_ERROR(reader);
    return r;
}

}  // namespace KELM

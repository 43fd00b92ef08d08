// RF control group of a reader module: the reader's RF field and antennas.
//
// Each operation returns 0, the reader's status or an error code, which is
// also the reader's last result afterwards. A group no reader module has
// attached returns -114 and touches nothing.
#ifndef KELM_GROUP_RF_H
#define KELM_GROUP_RF_H

#include "KelmNoiseLevel.h"

#include "kelmExport.h"

namespace KELM {

class ReaderModule;
namespace Internal {
class ReaderBase;
}

class KELM_API Rf {
public:
    Rf();
    ~Rf();
    Rf(const Rf&) = delete;
    Rf& operator=(const Rf&) = delete;

    int reset();  // 0x69
    int off();    // 0x6A 00
    // Antenna 1 to 4 (else -120); dcOn only on the reader types that take it
    // (else -121). Nothing is sent on either refusal.
    int on(int antNo, bool maintainHostMode, bool dcOn);
    // The reader's noise figures (0x6D); all three 0 after any failure.
    int getNoiseLevel(NoiseLevel& level);

private:
    friend class ReaderModule;  // only the module sets the reader
    Internal::ReaderBase* reader = nullptr;
};

}  // namespace KELM

#endif

// What a reader reports about its own state in answer to command 0x6E.
#ifndef KELM_RDR_DIAG_H
#define KELM_RDR_DIAG_H

#include <cstdint>
#include <string>
#include <vector>

#include "kelmExport.h"

namespace KELM {

class KELM_API ReaderDiag {
public:
};

}  // namespace KELM

#endif

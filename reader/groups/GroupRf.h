// RF control group of a reader module: the reader's RF field and antennas.
#ifndef KELM_GROUP_RF_H
#define KELM_GROUP_RF_H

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

private:
    friend class ReaderModule;  // only the module sets the reader
    Internal::ReaderBase* reader = nullptr;
};

}  // namespace KELM

#endif

// Buffered-read-mode group of a reader module: the reader's data buffer and the
// items read from it.
#ifndef KELM_GROUP_BRM_H
#define KELM_GROUP_BRM_H

#include "kelmExport.h"

namespace KELM {

class ReaderModule;
namespace Internal {
class ReaderBase;
}

class KELM_API Brm {
public:
    Brm();
    ~Brm();
    Brm(const Brm&) = delete;
    Brm& operator=(const Brm&) = delete;

private:
    friend class ReaderModule;  // only the module sets the reader
    Internal::ReaderBase* reader = nullptr;
};

}  // namespace KELM

#endif

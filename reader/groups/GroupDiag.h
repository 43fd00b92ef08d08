// Diagnostic group of a reader module: the reader's diagnostic events.
#ifndef KELM_GROUP_DIAG_H
#define KELM_GROUP_DIAG_H

#include "kelmExport.h"

namespace KELM {

class ReaderModule;
namespace Internal {
class ReaderBase;
}

class KELM_API Diagnostic {
public:
    Diagnostic();
    ~Diagnostic();
    Diagnostic(const Diagnostic&) = delete;
    Diagnostic& operator=(const Diagnostic&) = delete;

private:
    friend class ReaderModule;  // only the module sets the reader
    Internal::ReaderBase* reader = nullptr;
};

}  // namespace KELM

#endif

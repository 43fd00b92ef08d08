// Application-logging group of a reader module: the reader's frame log for the
// application.
#ifndef KELM_GROUP_LOG_H
#define KELM_GROUP_LOG_H

#include "kelmExport.h"

namespace KELM {

class ReaderModule;
namespace Internal {
class ReaderBase;
}

class KELM_API Log {
public:
    Log();
    ~Log();
    Log(const Log&) = delete;
    Log& operator=(const Log&) = delete;

private:
    friend class ReaderModule;  // only the module sets the reader
    Internal::ReaderBase* reader = nullptr;
};

}  // namespace KELM

#endif

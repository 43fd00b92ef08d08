// Notification group of a reader module: starts and stops the reader's
// notifications and hands out the notices of what the reader sent on its own.
#ifndef KELM_GROUP_ASYNC_H
#define KELM_GROUP_ASYNC_H

#include "kelmExport.h"

namespace KELM {

class ReaderModule;
namespace Internal {
class ReaderBase;
}

class KELM_API Async {
public:
    Async();
    ~Async();
    Async(const Async&) = delete;
    Async& operator=(const Async&) = delete;

private:
    friend class ReaderModule;  // only the module sets the reader
    Internal::ReaderBase* reader = nullptr;
};

}  // namespace KELM

#endif

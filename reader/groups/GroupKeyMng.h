// Key-management group of a reader module: keys and passwords held in the
// reader.
#ifndef KELM_GROUP_KEY_MNG_H
#define KELM_GROUP_KEY_MNG_H

#include "kelmExport.h"

namespace KELM {

class ReaderModule;
namespace Internal {
class ReaderBase;
}

class KELM_API KeyManagement {
public:
    KeyManagement();
    ~KeyManagement();
    KeyManagement(const KeyManagement&) = delete;
    KeyManagement& operator=(const KeyManagement&) = delete;

private:
    friend class ReaderModule;  // only the module sets the reader
    Internal::ReaderBase* reader = nullptr;
};

}  // namespace KELM

#endif

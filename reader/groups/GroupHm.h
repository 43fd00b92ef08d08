// Host-mode group of a reader module: inventories, the transponder records
// they found, selection and the transponder handlers.
#ifndef KELM_GROUP_HM_H
#define KELM_GROUP_HM_H

#include <cstdint>

#include "kelmExport.h"

namespace KELM {

class ReaderModule;
namespace Internal {
class ReaderBase;
}

class KELM_API Hm {
public:
    Hm();
    ~Hm();
    Hm(const Hm&) = delete;
    Hm& operator=(const Hm&) = delete;

private:
    friend class ReaderModule;  // only the module sets the reader
    Internal::ReaderBase* reader = nullptr;
    // Where inventories put their results: 1 the result list, 2 the
    // tag-item queue.
    uint32_t inventoryMode = 1;
};

}  // namespace KELM

#endif

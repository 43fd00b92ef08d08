// Smart-card group of a reader module: the reader's SAM slots and APDU
// exchange.
#ifndef KELM_GROUP_SMART_CARD_H
#define KELM_GROUP_SMART_CARD_H

#include "kelmExport.h"

namespace KELM {

class ReaderModule;
namespace Internal {
class ReaderBase;
}

class KELM_API SmartCard {
public:
    SmartCard();
    ~SmartCard();
    SmartCard(const SmartCard&) = delete;
    SmartCard& operator=(const SmartCard&) = delete;

private:
    friend class ReaderModule;  // only the module sets the reader
    Internal::ReaderBase* reader = nullptr;
};

}  // namespace KELM

#endif

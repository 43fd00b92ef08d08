#include "Th14443_4_NXP_MifareDesfire_FlexSoftCrypto.h"

#include "Th14443_4_NXP_MifareDesfire_ImplC3.h"

namespace KELM {
namespace TagHandler {

ThIso14443_4_NXP_MifareDesfire_FlexSoftCrypto::~ThIso14443_4_NXP_MifareDesfire_FlexSoftCrypto() = default;

}  // namespace TagHandler
}  // namespace KELM

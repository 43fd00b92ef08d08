#include "Th14443_4_NXP_MifareDesfire.h"

#include "IntRdrBase.h"
#include "Th14443Log.h"
#include "Th14443_4_NXP_MifareDesfire_ImplC1.h"
#include "Th14443_4_NXP_MifareDesfire_ImplC3.h"

namespace KELM {
namespace TagHandler {

// The line a first use writes before it creates an implementation.
#define KELM_DF_LOG_LAZY(className) \
    ZK_LOG(logger, ::KELM::Logger::KelmLogger::kLogTagHandler, KELM_TH_LOG_TID, "Lazy creating '" className "' object...")

ThIso14443_4_NXP_MifareDesfire::ThIso14443_4_NXP_MifareDesfire(Internal::ReaderBase* reader, const TagItem& item,
                                                               const CardInfo14443& cardInfo)
    : ThIso14443_4(reader, item, cardInfo),
      implC1(nullptr),
      implC3(nullptr),
      softCryptoFront(&implC1),
      flexSoftCryptoFront(&implC3),
      samCryptoFront(&implC3, reader),
      errorSource(0) {
    thType = kTypeId;
}

ThIso14443_4_NXP_MifareDesfire::~ThIso14443_4_NXP_MifareDesfire() {
    delete implC1;
    delete implC3;
}

std::string ThIso14443_4_NXP_MifareDesfire::transponderName() const { return "ISO 14443-4 Type A : MIFARE DESFire"; }

ThIso14443_4_NXP_MifareDesfire_SoftCrypto& ThIso14443_4_NXP_MifareDesfire::softCrypto() {
    std::lock_guard<std::mutex> lock(creation);
    if (implC1 == nullptr) {
        KELM_DF_LOG_LAZY("ThIso14443_4_NXP_MifareDesfire_ImplC1");
        implC1 = new ThIso14443_4_NXP_MifareDesfire_ImplC1(*this);
    }
    return softCryptoFront;
}

ThIso14443_4_NXP_MifareDesfire_FlexSoftCrypto& ThIso14443_4_NXP_MifareDesfire::flexSoftCrypto() {
    std::lock_guard<std::mutex> lock(creation);
    if (implC3 == nullptr) {
        KELM_DF_LOG_LAZY("ThIso14443_4_NXP_MifareDesfire_ImplC3");
        implC3 = new ThIso14443_4_NXP_MifareDesfire_ImplC3(*this);
    }
    return flexSoftCryptoFront;
}

ThIso14443_4_NXP_MifareDesfire_SamCrypto& ThIso14443_4_NXP_MifareDesfire::samCrypto() {
    std::lock_guard<std::mutex> lock(creation);
    if (implC3 == nullptr) {
        KELM_DF_LOG_LAZY("ThIso14443_4_NXP_MifareDesfire_ImplC3");
        implC3 = new ThIso14443_4_NXP_MifareDesfire_ImplC3(*this);
        // Nine tenths of the reader's receive timeout, in 64 bits so that no
        // timeout overflows; a failed query (a negative code, -1 included,
        // whose nine tenths would truncate to 0) leaves the SAM timeout as it
        // is.
        const int receiveTimeout = reader->receiveTimeout();
        if (receiveTimeout >= 0) samCryptoFront.setTimeout(static_cast<int>(int64_t{receiveTimeout} * 9 / 10));
    }
    return samCryptoFront;
}

}  // namespace TagHandler
}  // namespace KELM

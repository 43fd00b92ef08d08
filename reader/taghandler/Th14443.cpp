#include "Th14443.h"

#include "IntRdrBase.h"
#include "IntThTag.h"
#include "Payload.h"

namespace KELM {
namespace TagHandler {

ThIso14443::ThIso14443(Internal::ReaderBase* reader, const TagItem& item, const CardInfo14443& cardInfo)
    : ThBase(reader, item), cardInfo14443(cardInfo) {
    thType = kTypeId;
}

ThIso14443::~ThIso14443() = default;

// The registered name of the record's ISO/IEC 7816-6 code; a record without
// a code (-1) gets the catalogue's text for an unknown code.
std::string ThIso14443::manufacturerName() const { return Iec7816_MfrCode::toString(tagItem.iec7816_MfrCode()); }

int ThIso14443::addressingCheck() const {
    constexpr int kErrUnsupportedAddressMode = -105;
    if (thTag->isAddressed() && thTag->uid.size() > Internal::ThTag::kMaxUidLength) return kErrUnsupportedAddressMode;
    return thTag->addressingError();
}

int ThIso14443::exchange(bool readIsoError) {
    const int result = readIsoError ? transceiveAndCheckIsoError() : transceive();
    if (result < 0) return setLastError(result);
    return setLastError(plBuf->responseState(nullptr));
}

}  // namespace TagHandler
}  // namespace KELM

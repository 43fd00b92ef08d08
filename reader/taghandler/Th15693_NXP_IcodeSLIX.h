// Handler of NXP ICODE SLIX transponders: the ICODE SLI custom commands that
// the chip supports, published unchanged.
#ifndef KELM_TH15693_NXP_ICODESLIX_H
#define KELM_TH15693_NXP_ICODESLIX_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "Th15693_NXP_IcodeSLI.h"
#include "kelmExport.h"

namespace KELM {
namespace TagHandler {

// Makes six protected SLI commands callable on SLIX tags. Each wrapper hides the base method of
// the same name and calls it with the class name in front; without that qualifier it would call
// itself forever. None is virtual, so the static type of the object decides whether a command is
// reachable.
class KELM_API ThIso15693_NXP_IcodeSLIX : public ThIso15693_NXP_IcodeSLI {
public:
    static constexpr uint32_t kTypeId = 0xE0040110;

    ThIso15693_NXP_IcodeSLIX(Internal::ReaderBase* reader, const TagItem& item);
    ~ThIso15693_NXP_IcodeSLIX() override;

    std::string transponderName() const override;
    std::string manufacturerName() const override;

    int passwordProtectEas() { return ThIso15693_NXP_IcodeSLI::passwordProtectEas(); }
    int passwordProtectAfi() { return ThIso15693_NXP_IcodeSLI::passwordProtectAfi(); }
    int getRandomNumber(size_t& randomNumber) { return ThIso15693_NXP_IcodeSLI::getRandomNumber(randomNumber); }
    // The bytes go out as given, so any combining with the number from getRandomNumber must be
    // done by the caller beforehand.
    int setPassword(PasswordIdentifier passwordIdentifier, const std::vector<unsigned char>& password) { return ThIso15693_NXP_IcodeSLI::setPassword(passwordIdentifier, password); }
    int writePassword(PasswordIdentifier passwordIdentifier, const std::vector<unsigned char>& password) { return ThIso15693_NXP_IcodeSLI::writePassword(passwordIdentifier, password); }
    int lockPassword(PasswordIdentifier passwordIdentifier) { return ThIso15693_NXP_IcodeSLI::lockPassword(passwordIdentifier); }
};

}  // namespace TagHandler
}  // namespace KELM

#endif

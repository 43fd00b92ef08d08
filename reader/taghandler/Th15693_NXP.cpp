/*
 * Stores the general NXP type id and supplies the fixed maker name, which the ICODE handlers
 * extend with a chip suffix after replacing the id with their own.
 */
#include "Th15693_NXP.h"

#include <sstream>
#include <thread>

#include "IntRdrBase.h"
#include "IntThTag.h"
#include "KelmLogger.h"
#include "ThBaseOperation.h"
#include "ThPayload.h"

namespace KELM {
namespace TagHandler {

ThIso15693_NXP::ThIso15693_NXP(Internal::ReaderBase* reader, const TagItem& item) : ThIso15693(reader, item) {
    thType = kTypeId;
}

ThIso15693_NXP::~ThIso15693_NXP() = default;

std::string ThIso15693_NXP::transponderName() const { return makerPrefix(); }

std::string ThIso15693_NXP::makerPrefix() const { return std::string("ISO 15693 : ") + "NXP Semiconductors"; }

}  // namespace TagHandler
}  // namespace KELM

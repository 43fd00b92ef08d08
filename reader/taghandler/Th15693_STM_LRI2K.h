// Handler of STMicroelectronics LRI2K and LRI1K transponders: the kill
// commands of the maker base, the chip named from IDD byte 2.
#ifndef KELM_TH15693_STM_LRI2K_H
#define KELM_TH15693_STM_LRI2K_H

#include <cstdint>
#include <string>
#include <vector>

#include "Th15693_STM.h"
#include "kelmExport.h"

namespace KELM {
namespace TagHandler {

class KELM_API ThIso15693_STM_LRI2K : public ThIso15693_STM {
public:
    static constexpr uint32_t kTypeId = 0xE0022000;

    ThIso15693_STM_LRI2K(Internal::ReaderBase* reader, const TagItem& item);
    ~ThIso15693_STM_LRI2K() override;

    // " LRI2K" for chip id 0x20, " LRI1K" for 0x40 (IDD byte 2 AND 0xFC);
    // the maker base's name, with an error line, for any other IDD.
    std::string transponderName() const override;
    // The record's maker name and the chip text, " Unknown" when the IDD
    // names neither chip.
    std::string manufacturerName() const override;

    int kill(const std::vector<unsigned char>& killCode);
    int writeKill(const std::vector<unsigned char>& killCode);
    // Locks the kill code with protect status 0.
    int lockKill();
};

}  // namespace TagHandler
}  // namespace KELM

#endif

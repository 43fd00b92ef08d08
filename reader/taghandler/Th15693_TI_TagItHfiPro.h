// Handler of Texas Instruments Tag-it HF-I Pro transponders: the chip's kill
// and its password-protected block write, custom commands (reader command
// 0xB1, maker 0x07) that carry the chip's 4-byte password, in addressed mode
// only.
//
// Results: 0 success, a reader status above 0 (0x01 no transponder, 0x95 ISO
// error with the ISO error byte as the reader's last ISO error), or an error
// below 0 (-120 a parameter out of range, -105 a mode other than addressed,
// both with nothing sent and the parameters checked first; -102, -104 and
// the exchange's errors). The same value is the reader's last result
// afterwards. Entry lines show the password as one "##" per byte; the
// exchange wipes it from the reader's request buffer.
#ifndef KELM_TH15693_TI_TAGITHFIPRO_H
#define KELM_TH15693_TI_TAGITHFIPRO_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "Th15693_TI.h"
#include "kelmExport.h"

namespace KELM {
namespace TagHandler {

class KELM_API ThIso15693_TI_TagItHfiPro : public ThIso15693_TI {
public:
    static constexpr uint32_t kTypeId = 0xE007E000;

    ThIso15693_TI_TagItHfiPro(Internal::ReaderBase* reader, const TagItem& item);
    ~ThIso15693_TI_TagItHfiPro() override;

    // The maker's name with " Tag-it HF-I Pro / Standard": fixed for
    // transponderName, the record's maker name (empty for an empty record)
    // for manufacturerName.
    std::string transponderName() const override;
    std::string manufacturerName() const override;

    // Kills the transponder with its password (4 bytes).
    int kill(const std::vector<unsigned char>& password);
    // Writes db (4 bytes) to block dbAddr (at most 11) under the password
    // (4 bytes); the request carries password, block address and data in
    // this order.
    int writeSingleBlockPwd(const std::vector<unsigned char>& password, size_t dbAddr,
                            const std::vector<unsigned char>& db);

private:
    // resetErrors and the refusals in their order: -120 for the
    // parameters, -105 for a mode other than addressed. 0 to go on.
    int beginAddressedCommand(bool parametersValid);
};

}  // namespace TagHandler
}  // namespace KELM

#endif

// Handler of Texas Instruments Tag-it HF-I Plus transponders: the chip's
// two-block write and lock, custom commands (reader command 0xB1, maker
// 0x07) in every address mode.
//
// Results: 0 success, a reader status above 0 (0x01 no transponder; 0x03 the
// chip failed to write or lock, 0x95 ISO error with the ISO error byte as
// the reader's last ISO error, both naming the failing block, which
// errorBlockAddress() gives until the next command), or an error below 0
// (-120 a parameter out of range, nothing sent; -104 an error answer without
// the bytes its status announces; -102 and the exchange's errors). The same
// value is the reader's last result afterwards.
#ifndef KELM_TH15693_TI_TAGITHFIPLUS_H
#define KELM_TH15693_TI_TAGITHFIPLUS_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "Th15693_TI.h"
#include "kelmExport.h"

namespace KELM {
namespace TagHandler {

class KELM_API ThIso15693_TI_TagItHfiPlus : public ThIso15693_TI {
public:
    static constexpr uint32_t kTypeId = 0xE0078000;

    ThIso15693_TI_TagItHfiPlus(Internal::ReaderBase* reader, const TagItem& item);
    ~ThIso15693_TI_TagItHfiPlus() override;

    // The maker's name with " Tag-it HF-I Plus": fixed for transponderName,
    // the record's maker name (empty for an empty record) for
    // manufacturerName, which writes an entry line.
    std::string transponderName() const override;
    std::string manufacturerName() const override;

    // Writes evenDb and oddDb (4 bytes each) to the block pair at dbAddr (at
    // most 254) with the block size dbSize (at most 255). Writes no exit
    // line.
    int write2Blocks(size_t dbAddr, size_t dbSize, const std::vector<unsigned char>& evenDb,
                     const std::vector<unsigned char>& oddDb);
    // Locks the block pair at dbAddr (at most 254). Writes no entry line.
    int lock2Blocks(size_t dbAddr);

private:
    // The result of a plain exchange's status with its error answer.
    int blockCommandResult(int status);
};

}  // namespace TagHandler
}  // namespace KELM

#endif

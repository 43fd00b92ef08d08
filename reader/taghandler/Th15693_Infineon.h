// Handler of Infineon ISO 15693 transponders (IC manufacturer code 0x05) and
// base of the my-d light handler: the my-d block read, block write and byte
// write, custom commands (reader command 0xB1, maker 0x05) that take the
// blocks as they are, without the byte reversal of the ISO 15693 block
// commands.
//
// Results: 0 success, a reader status above 0 (0x01 no transponder, 0x03 the
// chip failed to write, 0x95 ISO error with the ISO error byte as the
// reader's last ISO error), or an error below 0 (-120 a parameter out of
// range, nothing sent; -104 an answer shorter than it announces; -102 and
// the exchange's errors). The same value is the reader's last result
// afterwards. A write-type command answered with 0x03 or 0x95 names the
// failing block, which errorBlockAddress() gives until the next command.
// None of the commands refuses an address mode.
#ifndef KELM_TH15693_INFINEON_H
#define KELM_TH15693_INFINEON_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "Th15693.h"
#include "kelmExport.h"

namespace KELM {
namespace TagHandler {

class KELM_API ThIso15693_Infineon : public ThIso15693 {
public:
    static constexpr uint32_t kTypeId = 0xE0050000;
    static constexpr uint8_t kMakerCode = 0x05;

    ThIso15693_Infineon(Internal::ReaderBase* reader, const TagItem& item);
    ~ThIso15693_Infineon() override;

    // "ISO 15693 : Infineon Technologies AG", whatever the record holds.
    std::string transponderName() const override;

    // Reads from firstDataBlock (at most 255) noOfDataBlocks blocks (at most
    // 16). An answer with another count than noOfDataBlocks gives -104 and
    // changes no output. Else blockSize becomes the answer's block size as
    // soon as it is read; blocks that do not end the answer (too few bytes,
    // or bytes behind them) give -104 and change no other output; on
    // success securityStatus holds one byte and data blockSize bytes per
    // block. Other statuses, 0x94 among them, are returned without
    // repeating.
    int read(size_t firstDataBlock, size_t noOfDataBlocks, size_t& blockSize,
             std::vector<unsigned char>& securityStatus, std::vector<unsigned char>& data);
    // Writes the first noOfDataBlocks (at most 16) x blockSize (at most 255)
    // bytes of data from firstDataBlock (at most 255) on, in one request;
    // data shorter than that is refused.
    int write(size_t firstDataBlock, size_t noOfDataBlocks, size_t blockSize, const std::vector<unsigned char>& data);
    // The chip's byte write; firstDataBlock at most 255, noOfDataBlocks at
    // most 16.
    int writeByte(size_t firstDataBlock, size_t noOfDataBlocks);

protected:
    // The maker's display name behind "ISO 15693 : ".
    static std::string makerPrefix();
    // The exchange of a write-type command: plain, its 0x03 and 0x95 answers
    // taken apart here (writeForm: the one-byte block address of write's
    // 0x95), the result stored with its "OK" or " ERROR" line.
    int exchangeBlockCommand(const LogSite& site, bool writeForm);

private:
    // The line of a status-0 read answer shorter than its counts.
    void logShortRead(const LogSite& site) const;
};

}  // namespace TagHandler
}  // namespace KELM

#endif

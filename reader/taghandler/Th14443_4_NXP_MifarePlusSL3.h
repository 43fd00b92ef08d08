// Handler of MIFARE Plus cards in security level 3.
//
// Every data command is one reader command 0xC2 carrying the card's own SL3
// command code; the reader applies the secure messaging the code names
// (data encrypted or plain, MACs or none) under the authentication that
// firstAuthent or followingAuthent set up. The frame is 0xC2, the code,
// 0x00, a block number of 16 bits (least significant byte first) and the
// fields of the command; a 32-bit value goes most significant byte first.
// The handler keeps no authentication state: a command the card or the
// reader refuses comes back as a status, 0x97 with its error source and code.
//
// Every operation returns 0, the reader status or an error code, also the
// reader's last result. A block number above 0xFFFF, a block count above 255
// or write data that does not fit one request (more than 32754 bytes) give
// -120 with nothing sent.
#ifndef KELM_TH14443_4_NXP_MIFAREPLUSSL3_H
#define KELM_TH14443_4_NXP_MIFAREPLUSSL3_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "Th14443_4_NXP_MifarePlus.h"
#include "kelmExport.h"

namespace KELM {
namespace TagHandler {

class KELM_API ThIso14443_4_NXP_MifarePlusSL3 : public ThIso14443_4_NXP_MifarePlus {
public:
    static constexpr uint32_t kTypeId = 54;

    ThIso14443_4_NXP_MifarePlusSL3(Internal::ReaderBase* reader, const TagItem& item, const CardInfo14443& cardInfo);
    ~ThIso14443_4_NXP_MifarePlusSL3() override;

    std::string transponderName() const override;

    // Ends the current authentication of reader and card (C2 78 00).
    int resetAuthentication();

    // Reads blockCount blocks from firstBlock. On 0, responseData holds
    // every byte the reader returned behind its status (not compared with
    // the count); otherwise it is left as it was. The names give the
    // protection between reader and card (codes 0x30 to 0x37).
    int readEncrypted(size_t firstBlock, size_t blockCount, std::vector<uint8_t>& responseData);
    int readEncryptedMaced(size_t firstBlock, size_t blockCount, std::vector<uint8_t>& responseData);
    int readPlain(size_t firstBlock, size_t blockCount, std::vector<uint8_t>& responseData);
    int readPlainMaced(size_t firstBlock, size_t blockCount, std::vector<uint8_t>& responseData);
    int readEncryptedUnmaced(size_t firstBlock, size_t blockCount, std::vector<uint8_t>& responseData);
    int readEncryptedUnmacedRespondMaced(size_t firstBlock, size_t blockCount, std::vector<uint8_t>& responseData);
    int readPlainUnmaced(size_t firstBlock, size_t blockCount, std::vector<uint8_t>& responseData);
    int readPlainUnmacedRespondMaced(size_t firstBlock, size_t blockCount, std::vector<uint8_t>& responseData);

    // Writes requestData, as it is, to blockCount blocks from firstBlock
    // (16 bytes a block on the card; the length is not compared with the
    // count). Codes 0xA0 to 0xA3.
    int writeEncrypted(size_t firstBlock, size_t blockCount, const std::vector<uint8_t>& requestData);
    int writeEncryptedMaced(size_t firstBlock, size_t blockCount, const std::vector<uint8_t>& requestData);
    int writePlain(size_t firstBlock, size_t blockCount, const std::vector<uint8_t>& requestData);
    int writePlainMaced(size_t firstBlock, size_t blockCount, const std::vector<uint8_t>& requestData);

    // Value operations: increment or decrement the value block sourceBlock
    // by data into the card's transfer buffer (0xB0 to 0xB3); transfer the
    // buffer into destinationBlock (0xB4, 0xB5); both in one command (0xB6
    // to 0xB9); restore loads sourceBlock into the buffer (0xC2, 0xC3).
    int incrementEncrypted(size_t sourceBlock, uint32_t data);
    int incrementEncryptedMaced(size_t sourceBlock, uint32_t data);
    int decrementEncrypted(size_t sourceBlock, uint32_t data);
    int decrementEncryptedMaced(size_t sourceBlock, uint32_t data);
    int transfer(size_t destinationBlock);
    int transferMaced(size_t destinationBlock);
    int incrementTransferEncrypted(size_t sourceBlock, size_t destinationBlock, uint32_t data);
    int incrementTransferEncryptedMaced(size_t sourceBlock, size_t destinationBlock, uint32_t data);
    int decrementTransferEncrypted(size_t sourceBlock, size_t destinationBlock, uint32_t data);
    int decrementTransferEncryptedMaced(size_t sourceBlock, size_t destinationBlock, uint32_t data);
    int restore(size_t sourceBlock);
    int restoreMaced(size_t sourceBlock);

protected:
    // The request builders behind the public operations: each clears the
    // errors, tests the ranges on the caller's values (before any narrowing),
    // builds the frame with the given command code, exchanges it and stores
    // a result other than 0.
    int _read(uint8_t code, size_t firstBlock, size_t blockCount, std::vector<uint8_t>& responseData);
    int _write(uint8_t code, size_t firstBlock, size_t blockCount, const std::vector<uint8_t>& requestData);
    int _count(uint8_t code, size_t block, uint32_t data);
    int _transfer(uint8_t code, size_t block);
    int _restore(uint8_t code, size_t block);
    int _countAndTransfer(uint8_t code, size_t sourceBlock, size_t destinationBlock, uint32_t data);

private:
    // Exchanges the request in the buffer; a result other than 0 is stored.
    int exchangeRequest();
};

}  // namespace TagHandler
}  // namespace KELM

#endif

// Handler of ISO/IEC 15693 transponders and base of every ISO 15693 chip
// handler. The reader runs the transponder commands: each operation sends
// [0xB0, ISO 15693 command code, address-mode byte, UID when addressed,
// parameters] and reads the transponder's data behind the reader's status.
//
// Results: 0 success, a reader status above 0 (0x01 no transponder, 0x03
// write or lock failed, 0x94 more data, 0x95 ISO error with the ISO error
// byte as the reader's last ISO error), or an error below 0; the same value
// is the reader's last result afterwards. Block data is a block array:
// blocks of blockSize bytes back to back, each in the caller's byte order
// (the wire carries every block last byte first).
#ifndef KELM_TH_15693_H
#define KELM_TH_15693_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "ThBase.h"
#include "kelmExport.h"

namespace KELM {
namespace TagHandler {

class ThRequest;

class KELM_API ThIso15693 : public ThBase {
public:
    static constexpr uint32_t kTypeId = 0xE0000000;

    // What Get System Information reports, stored as the transponder sends it.
    class KELM_API SystemInfo {
    public:
        SystemInfo();
        void clear();
        // uid as upper-case hex without separator.
        std::string iddToHexString() const;

        uint8_t infoFlags;  // extended answer only; 0 after a standard one
        uint8_t dsfId;
        std::vector<uint8_t> uid;  // 8 bytes in answer order
        uint8_t afi;
        uint32_t blockSize;   // low 5 bits of the memory-size byte
        uint32_t noOfBlocks;  // as sent: 8 bits standard, 16 bits extended
        uint8_t icRef;
        std::vector<uint8_t> commandList;  // extended answer, flag 0x20
        std::vector<uint8_t> csiList;      // extended answer, flag 0x40
    };

    ThIso15693(Internal::ReaderBase* reader, const TagItem& item);
    ~ThIso15693() override;

    // IC manufacturer of the transponder record.
    virtual std::string manufacturerName() const;

    // Read Multiple Blocks (one request): blockSize and data from the answer.
    int readMultipleBlocks(size_t firstDataBlock, size_t noOfDataBlocks, size_t& blockSize,
                           std::vector<uint8_t>& data) override;
    // The same with one security status byte per block.
    int readMultipleBlocks(size_t firstDataBlock, size_t noOfDataBlocks, size_t& blockSize,
                           std::vector<uint8_t>& securityStatus, std::vector<uint8_t>& data);
    // Write Multiple Blocks, all blocks in one request.
    int writeMultipleBlocks(size_t firstDataBlock, size_t noOfDataBlocks, size_t blockSize,
                            const std::vector<uint8_t>& data) override;
    int lockMultipleBlocks(size_t firstDataBlock, size_t noOfDataBlocks);
    int writeAFI(uint8_t afi);
    int lockAFI();
    int writeDsfId(uint8_t dsfId);
    int lockDsfId();
    // Addressed mode only (-105 otherwise).
    int stayQuiet();
    int resetToReady();
    int getSystemInformation(SystemInfo& info, bool isExtended);
    int getMultipleBlockSecurityStatus(size_t firstDataBlock, size_t noOfDataBlocks,
                                       std::vector<uint8_t>& securityStatus);

    // Crypto-suite commands: the message is framed and sent as it is.
    // authMode bit 0x04 sends cryptoTime, bit 0x08 sends rspLen (at most 0xFFFF).
    int challenge(uint8_t authMode, uint8_t csi, uint8_t cryptoTime, size_t rspLen,
                  const std::vector<uint8_t>& message);
    // Appends rspLen answer bytes to response.
    int authenticate(uint8_t authMode, uint8_t csi, uint8_t cryptoTime, size_t rspLen,
                     const std::vector<uint8_t>& message, std::vector<uint8_t>& response);
    // Appends the answer bytes to response.
    int readBuffer(std::vector<uint8_t>& response);
    // A raw ISO 15693 frame behind the reader's 0xBF header; rspData receives
    // the raw answer. The 16-bit values are at most 0xFFFF.
    int transparentCommand(uint8_t mode, size_t rspBitLen, size_t cmdRspDelay, size_t eofPulseDelay,
                           size_t multiGrids, const std::vector<uint8_t>& reqData, std::vector<uint8_t>& rspData);
    // Starts the reader's request with the 0xBF header; the caller appends
    // the frame and sends. 0, or -120 (request left as it was).
    int initPaylRequestForTransparentCommand_BF(uint8_t mode, size_t rspBitLen, size_t cmdRspDelay,
                                                size_t eofPulseDelay, size_t multiGrids);

protected:
    // 0 when the addressing state can go into a request; -105 for an
    // addressed UID longer than 255 bytes, -120 for an unaddressable state.
    int addressingCheck() const;
    // Appends the address mode with options and the block number: one byte
    // up to 255, else extendedByte and 16 bits, the options with 0x20.
    void appendAddressAndBlock(ThRequest& request, uint8_t options, size_t firstDataBlock,
                               uint8_t extendedByte) const;

private:
    // [0xB0 code address-mode (parameter)], sent with the ISO check; the
    // status, or the addressing error with nothing sent.
    int simpleCommand(uint8_t code, const uint8_t* parameter);
    // Both block reads up to the parsed answer; securityStatus null for the
    // form without it.
    int readBlocks(size_t firstDataBlock, size_t noOfDataBlocks, size_t& blockSize,
                   std::vector<uint8_t>* securityStatus, std::vector<uint8_t>& data);
    // The result of a write or lock from its status and error data.
    int writeOrLockResult(int status);
    // The Challenge or Authenticate request; 0, or -120, -105, -103 with
    // nothing to send.
    int cryptoRequest(uint8_t code, uint8_t authMode, uint8_t csi, uint8_t cryptoTime, size_t rspLen,
                      const std::vector<uint8_t>& message);
    static bool transparentValuesFit(size_t rspBitLen, size_t cmdRspDelay, size_t eofPulseDelay,
                                     size_t multiGrids);
    // The header fields behind [0xBF mode].
    static void transparentHeader(ThRequest& request, uint8_t mode, size_t rspBitLen, size_t cmdRspDelay,
                                  size_t eofPulseDelay, size_t multiGrids);
};

}  // namespace TagHandler
}  // namespace KELM

#endif

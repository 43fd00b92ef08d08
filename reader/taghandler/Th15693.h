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

    // What Get System Information reports, stored as the transponder sends
    // it. ISO/IEC 15693-3 codes the memory size one below the real figures,
    // and the record keeps those codes: blockSize 3 means blocks of 4 bytes,
    // noOfBlocks 27 means 28 blocks (add 1 to each for the real figures).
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
        // Bytes per block minus 1 (0 to 31): the low 5 bits of the
        // memory-size byte that holds it; its top 3 bits are dropped.
        uint32_t blockSize;
        // Number of blocks minus 1, as sent: 8 bits in the standard answer
        // (0 to 255), 16 bits in the extended one (0 to 65535).
        uint32_t noOfBlocks;
        uint8_t icRef;
        std::vector<uint8_t> commandList;  // extended answer, flag 0x20
        std::vector<uint8_t> csiList;      // extended answer, flag 0x40
    };

    ThIso15693(Internal::ReaderBase* reader, const TagItem& item);
    ~ThIso15693() override;

    // IC manufacturer of the transponder record.
    virtual std::string manufacturerName() const;

    // Read Multiple Blocks (one request): blockSize and data from the answer.
    // Status 0 must bring noOfDataBlocks blocks, 0x94 (more data) at most
    // that many; another count gives -104 and changes no output.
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
    // One status byte per block asked; another count gives -104.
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
    // Reader command of a chip maker's ISO 15693 command.
    static constexpr uint8_t kCmdCustom = 0xB1;
    // Payload state the short-answer line shows by default: the parser error.
    static constexpr int kShortAnswerState = -104;

    // The course every chip handler's custom command (reader command 0xB1)
    // runs: entry line (logapi or logtaghandler), resetErrors, the
    // operation's checks (-120 parameter, -105 address mode, nothing sent, no
    // further line), [0xB1][maker][code][mode byte and UID][parameters], the
    // exchange with the ISO error check, the result stored; an " ERROR" line
    // (logtaghandler or logerror) for a result other than 0, else an "OK"
    // line (logtaghandler); then the answer, where a too short one gives -104
    // with the short-answer line (logpayload or logerror). Every result
    // returned is the reader's last result.
    // Where an operation writes its lines: its full signature and the line.
    struct LogSite {
        const char* signature;
        int line;
    };

    // "##" for each of count bytes, blank-separated: passwords in entry lines.
    static std::string maskedBytesLogString(size_t count);
    // "0x" and the value in lower-case hex without leading zeros.
    static std::string hexLogString(uint32_t value);

    // The entry line, its message built only when the line is written.
    bool entryLogOn() const;
    void logEntry(const LogSite& site, const std::string& message) const;
    // The address modes a custom command takes, or-ed.
    enum AddressModes : unsigned { kNonAddressed = 0x1, kAddressed = 0x2, kSelected = 0x4, kAnyMode = 0x7 };
    // resetErrors, then the refusals of a custom command in this order:
    // the caller's parameter check (-120), an address mode not among the
    // accepted (-105), a state that cannot be addressed (-120). 0 to go on,
    // else the stored code.
    int beginCustomCommandIn(bool parametersValid, unsigned acceptedModes);
    // The same for a command that takes every mode, or all but non-addressed.
    int beginCustomCommand(bool parametersValid, bool refusesNonAddressed) {
        return beginCustomCommandIn(parametersValid, refusesNonAddressed ? kAddressed | kSelected : kAnyMode);
    }
    // A new request [0xB1][maker][code], the mode byte of option 0 and the
    // UID; the caller appends the parameters.
    ThRequest startCustomRequest(uint8_t maker, uint8_t code) const;
    // The exchange and its line: the stored result of
    // transceiveAndCheckIsoError, 0 with the "OK" line written.
    int exchangeCustomCommand(const LogSite& site);
    // The exchange gave 0 but the answer is too short: -104 stored, with the
    // short-answer line when withLine. The line shows the payload text of
    // loggedState: by default the parser error, for operations whose line
    // reports the exchange that succeeded, its state 0.
    int shortAnswer(const LogSite& site, bool withLine, int loggedState = kShortAnswerState);
    // The " ERROR" line of the stored result.
    void logError(const LogSite& site) const;
    void logOk(const LogSite& site) const;

    // The raw-frame course of a chip command in the transparent command
    // (0xBF): the header, then the frame [flags][code][maker][UID reversed
    // when addressed], the flags by the addressing state; the caller appends
    // the parameters.
    ThRequest startRawFrame(uint8_t mode, size_t rspBitLen, size_t cmdRspDelay, uint8_t code, uint8_t maker);
    // The exchange, the error flag of the raw answer (0x95 with its code as
    // the last ISO error; -104 without the code), the stored result and its
    // line. An answer of fewer than `needed` bytes, the flags and CRC at
    // least, is no answer of the transponder: -104. The cursor stays at the
    // raw answer's flags on 0.
    int exchangeRawFrame(const LogSite& site, size_t needed);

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
    // form without it. parsed tells whether the answer was parsed, so that a
    // result of parsing is told from one of sending.
    int readBlocks(size_t firstDataBlock, size_t noOfDataBlocks, size_t& blockSize,
                   std::vector<uint8_t>* securityStatus, std::vector<uint8_t>& data, bool& parsed);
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

// Internal to the DESFire handler: the command implementation behind the
// soft-crypto front. The crypto operations are one reader command 0xC1 each,
//   [C1][code][00][applicationId, 3 bytes LE][readerKeyIndex][fields],
// the reader selecting the application, authenticating with the key it holds
// and running the command with its own cryptography. The other operations
// are native DESFire frames, [code][parameters] with multi-byte fields least
// significant byte first, sent as one APDU of the ISO 14443-4 handler; the
// card's answer goes to the caller unread. An applicationId above 0xFFFFFF
// does not fit its 3 bytes and is refused (-120) with nothing sent.
#ifndef KELM_TH14443_4_NXP_MIFAREDESFIRE_IMPLC1_H
#define KELM_TH14443_4_NXP_MIFAREDESFIRE_IMPLC1_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "Th14443_4_NXP_MifareDesfire_ImplBase.h"

namespace KELM {
namespace TagHandler {

class ThIso14443_4_NXP_MifareDesfire_ImplC1 : public ThIso14443_4_NXP_MifareDesfire_ImplBase {
public:
    explicit ThIso14443_4_NXP_MifareDesfire_ImplC1(ThIso14443_4_NXP_MifareDesfire& handler)
        : ThIso14443_4_NXP_MifareDesfire_ImplBase(handler) {}

    // The operations of the soft-crypto front, with its arguments and results.
    int authenticate(uint32_t applicationId, uint8_t readerKeyIndex, uint8_t desFireKeyNo);
    int changeKeySettings(uint32_t applicationId, uint8_t readerKeyIndex, uint8_t newKeySettings);
    int getKeySettings(std::vector<uint8_t>& answer);
    int changeKey(uint32_t applicationId, uint8_t readerKeyIndex, uint8_t desFireKeyNo, uint8_t keyNoToBeChanged, uint8_t aesNewKeyVersion, const std::vector<uint8_t>& oldKey, const std::vector<uint8_t>& newKey);
    int getKeyVersion(uint8_t desFireKeyNo, std::vector<uint8_t>& answer);
    int createApplication(uint32_t applicationId, uint8_t keySetting1, uint8_t keySetting2, uint16_t isoFileId, const std::string& dfName, std::vector<uint8_t>& answer);
    int deleteApplication(uint32_t applicationId, std::vector<uint8_t>& answer);
    int getApplicationIds(std::vector<uint8_t>& answer);
    int freeMemory(std::vector<uint8_t>& answer);
    int getDfNames(std::vector<uint8_t>& answer);
    int selectApplication(uint32_t applicationId, std::vector<uint8_t>& answer);
    int formatPicc(std::vector<uint8_t>& answer);
    int getVersion(std::vector<uint8_t>& answer);
    int getCardUid(std::vector<uint8_t>& answer);
    int setConfiguration(const std::vector<uint8_t>& data, std::vector<uint8_t>& answer);
    int changeFileSettings(uint32_t applicationId, uint8_t readerKeyIndex, uint8_t desFireKeyNo, uint8_t fileNo, uint8_t newFileCommSettings, uint8_t newFileReadWriteAccessRights, uint8_t newFileChangeAccessRights, uint8_t newFileReadAccessRights, uint8_t newFileWriteAccessRights);
    int getFileIds(std::vector<uint8_t>& answer);
    int getFileSettings(uint8_t fileNo, std::vector<uint8_t>& answer);
    int createStdDataFile(uint8_t fileNo, bool withIsoFileId, uint16_t isoFileId, uint8_t fileCommSettings, uint8_t fileReadWriteAccessRights, uint8_t fileChangeAccessRights, uint8_t fileReadAccessRights, uint8_t fileWriteAccessRights, size_t fileSize, std::vector<uint8_t>& answer);
    int createBackupDataFile(uint8_t fileNo, bool withIsoFileId, uint16_t isoFileId, uint8_t fileCommSettings, uint8_t fileReadWriteAccessRights, uint8_t fileChangeAccessRights, uint8_t fileReadAccessRights, uint8_t fileWriteAccessRights, size_t fileSize, std::vector<uint8_t>& answer);
    int createValueFile(uint8_t fileNo, uint8_t fileCommSettings, uint8_t fileReadWriteAccessRights, uint8_t fileChangeAccessRights, uint8_t fileReadAccessRights, uint8_t fileWriteAccessRights, int32_t lowerLimit, int32_t upperLimit, int32_t value, uint8_t limitedCreditEnabled, std::vector<uint8_t>& answer);
    int createLinearRecordFile(uint8_t fileNo, bool withIsoFileId, uint16_t isoFileId, uint8_t fileCommSettings, uint8_t fileReadWriteAccessRights, uint8_t fileChangeAccessRights, uint8_t fileReadAccessRights, uint8_t fileWriteAccessRights, size_t recordSize, size_t maxNoOfRecords, std::vector<uint8_t>& answer);
    int createCyclicRecordFile(uint8_t fileNo, bool withIsoFileId, uint16_t isoFileId, uint8_t fileCommSettings, uint8_t fileReadWriteAccessRights, uint8_t fileChangeAccessRights, uint8_t fileReadAccessRights, uint8_t fileWriteAccessRights, size_t recordSize, size_t maxNoOfRecords, std::vector<uint8_t>& answer);
    int deleteFile(uint8_t fileNo, std::vector<uint8_t>& answer);
    int getIsoFileIds(std::vector<uint8_t>& answer);
    int readStandardData(uint32_t applicationId, uint8_t readerKeyIndex, uint8_t desFireKeyNo, uint8_t fileNo, uint8_t fileCommSettings, size_t fileOffset, size_t fileLen, std::vector<uint8_t>& fileData);
    int writeStandardData(uint32_t applicationId, uint8_t readerKeyIndex, uint8_t desFireKeyNo, uint8_t fileNo, uint8_t fileCommSettings, size_t fileOffset, const std::vector<uint8_t>& fileData);
    int getValue(uint32_t applicationId, uint8_t readerKeyIndex, uint8_t desFireKeyNo, uint8_t fileNo, uint8_t fileCommSettings, uint32_t& value);
    int credit(uint32_t applicationId, uint8_t readerKeyIndex, uint8_t desFireKeyNo, uint8_t fileNo, uint8_t fileCommSettings, uint32_t creditValue);
    int debit(uint32_t applicationId, uint8_t readerKeyIndex, uint8_t desFireKeyNo, uint8_t fileNo, uint8_t fileCommSettings, uint32_t debitValue);
    int limitedCredit(uint32_t applicationId, uint8_t readerKeyIndex, uint8_t desFireKeyNo, uint8_t fileNo, uint8_t fileCommSettings, uint32_t creditValue);
    int writeRecord(uint32_t applicationId, uint8_t readerKeyIndex, uint8_t desFireKeyNo, uint8_t fileNo, uint8_t fileCommSettings, size_t fileOffset, const std::vector<uint8_t>& recordData);
    int readRecords(uint32_t applicationId, uint8_t readerKeyIndex, uint8_t desFireKeyNo, uint8_t fileNo, uint8_t fileCommSettings, size_t recordOffset, size_t noOfRecords, size_t recordSize, std::vector<uint8_t>& recordData);
    int clearRecordFile(uint32_t applicationId, uint8_t readerKeyIndex, uint8_t desFireKeyNo, uint8_t fileNo, uint8_t fileCommSettings);
    int commitTransaction(std::vector<uint8_t>& answer);
    int abortTransaction(std::vector<uint8_t>& answer);

    // Starts a C1 request anew: the seven bytes up to the reader key index.
    static void newC1Request(ZkPayl& request, uint8_t command, uint32_t applicationId, uint8_t readerKeyIndex);
    // Append a value of 2, 3 (the low 24 bits) or 4 bytes, least significant first.
    static void add16BitValueToVector(std::vector<uint8_t>& out, uint16_t value);
    static void add24BitValueToVector(std::vector<uint8_t>& out, uint32_t value);
    static void add32BitSignedValueToVector(std::vector<uint8_t>& out, int32_t value);

    // Sends request (built already) and, while the card answers 0xAF, the
    // frame 0xAF again. answer: the last frame's status, then the data of
    // every frame in order. 0, or the failing exchange's result (answer then
    // holds 0x00 and the data before it); -104 for a frame without any byte
    // or after 1024 frames all answered 0xAF, keeping what came.
    int loopApduAsLongAsResponseIsAF(std::vector<uint8_t>& request, std::vector<uint8_t>& answer);

    // The native request vector as it stands between commands (for tests).
    const std::vector<uint8_t>& heldNativeRequest() const { return nativeRequest; }

private:
    // Empties the native request, keeping room for at least `room` bytes.
    void startNative(size_t room);
    // Sends the native request in one APDU exchange; its result, stored. The
    // request is wiped and emptied afterwards, whatever the result.
    int exchangeNative(std::vector<uint8_t>& answer);
    // A native command of its code alone: one exchange or the frame loop.
    int singleFrameCommand(uint8_t code, std::vector<uint8_t>& answer);
    int multiFrameCommand(uint8_t code, std::vector<uint8_t>& answer);
    // A create-file frame up to its sizes: fileNo, the ISO file id when
    // asked, the communication settings and the two access bytes.
    void fileHeader(uint8_t code, uint8_t fileNo, bool withIsoFileId, uint16_t isoFileId, uint8_t fileCommSettings,
                    uint8_t readWrite, uint8_t change, uint8_t read, uint8_t write);
    // The C1 data requests of file operations: up to and with the file's
    // communication settings.
    void fileRequest(uint8_t code, uint32_t applicationId, uint8_t readerKeyIndex, uint8_t desFireKeyNo,
                     uint8_t fileNo, uint8_t fileCommSettings);
    int valueCommand(uint8_t code, uint32_t applicationId, uint8_t readerKeyIndex, uint8_t desFireKeyNo,
                     uint8_t fileNo, uint8_t fileCommSettings, uint32_t amount);

    std::vector<uint8_t> nativeRequest;
};

}  // namespace TagHandler
}  // namespace KELM

#endif

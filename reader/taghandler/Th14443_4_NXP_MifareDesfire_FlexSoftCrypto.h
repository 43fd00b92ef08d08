// The flexible soft-crypto front of the DESFire handler: every operation is
// one reader command 0xC3 in mode 0, the reader securing the exchange with
// its flexible soft crypto and the keys it holds.
#ifndef KELM_TH14443_4_NXP_MIFAREDESFIRE_FLEXSOFTCRYPTO_H
#define KELM_TH14443_4_NXP_MIFAREDESFIRE_FLEXSOFTCRYPTO_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "kelmExport.h"

namespace KELM {
namespace TagHandler {

class ThIso14443_4_NXP_MifareDesfire_ImplC3;

class KELM_API ThIso14443_4_NXP_MifareDesfire_FlexSoftCrypto {
public:
    // implC3Ptr: the address of the handler's implementation pointer, which
    // the handler fills before it hands the front out.
    explicit ThIso14443_4_NXP_MifareDesfire_FlexSoftCrypto(ThIso14443_4_NXP_MifareDesfire_ImplC3** implC3Ptr)
        : implC3Ptr(implC3Ptr) {}
    ThIso14443_4_NXP_MifareDesfire_FlexSoftCrypto(const ThIso14443_4_NXP_MifareDesfire_FlexSoftCrypto&) = delete;
    ThIso14443_4_NXP_MifareDesfire_FlexSoftCrypto& operator=(const ThIso14443_4_NXP_MifareDesfire_FlexSoftCrypto&) =
        delete;
    virtual ~ThIso14443_4_NXP_MifareDesfire_FlexSoftCrypto();

    // Results: 0 success, above 0 the reader's status (0x97 a crypto error
    // whose source and code the handler's lastErrorSource() and
    // lastErrorCode() give), below 0 an error code (-120 an argument refused,
    // nothing sent). An output vector is replaced by the answer data on 0 and
    // kept otherwise; getValue gives -102 for an answer that is not four
    // bytes.
    //
    // Checks: divInput 0, 8 or 16 bytes; changeKey's oldKey 8, 16 or 24
    // bytes and newKey 16 bytes for key number 0x80, 24 for 0x40, else as
    // long as oldKey; dfName at most 16 bytes, not empty when piccLevelFlags
    // has bit 0x02; requestData not empty, exactly 2 bytes for option 0;
    // access rights at most 15; sizes, offsets and counts at most 0xFFFFFF;
    // fileData and recordData at most 1024 bytes.
    // authenticate names a key the reader holds by readerKeyIndex; changeKey
    // hands the old and the new key to the reader.
    int authenticate(uint8_t readerKeyIndex, uint8_t desFireKeyNo);
    int changeKey(uint8_t keyNoToBeChanged, uint8_t aesNewKeyVersion, const std::vector<uint8_t>& oldKey,
                  const std::vector<uint8_t>& newKey);
    int changeKeySettings(uint8_t newKeySettings);
    int getKeySettings(std::vector<uint8_t>& answer);
    int getKeyVersion(uint8_t desFireKeyNo, std::vector<uint8_t>& answer);
    int createApplication(uint8_t piccLevelFlags, uint32_t applicationId, uint8_t keySetting1, uint8_t keySetting2,
                          uint16_t isoFileId, const std::string& dfName);
    int deleteApplication(uint8_t piccLevelFlags, uint32_t applicationId);
    int getApplicationIds(uint8_t piccLevelFlags, std::vector<uint8_t>& answer);
    int freeMemory(uint8_t piccLevelFlags, std::vector<uint8_t>& answer);
    int getDfNames(uint8_t piccLevelFlags, std::vector<uint8_t>& answer);
    int selectApplication(uint8_t piccLevelFlags, uint32_t applicationId);
    int formatPicc(uint8_t piccLevelFlags);
    int getVersion(uint8_t piccLevelFlags, std::vector<uint8_t>& answer);
    int getCardUid(uint8_t piccLevelFlags, std::vector<uint8_t>& answer);
    int setConfiguration(uint8_t piccLevelFlags, const std::vector<uint8_t>& requestData);
    int changeFileSettings(uint8_t applicationLevelFlags, uint8_t fileNo, uint8_t newFileCommSettings,
                           uint8_t newFileReadWriteAccessRights, uint8_t newFileChangeAccessRights,
                           uint8_t newFileReadAccessRights, uint8_t newFileWriteAccessRights);
    int getFileIds(uint8_t applicationLevelFlags, std::vector<uint8_t>& answer);
    int getFileSettings(uint8_t applicationLevelFlags, uint8_t fileNo, std::vector<uint8_t>& answer);
    int createStdDataFile(uint8_t applicationLevelFlags, uint8_t fileNo, uint16_t isoFileId, uint8_t fileCommSettings,
                          uint8_t fileReadWriteAccessRights, uint8_t fileChangeAccessRights,
                          uint8_t fileReadAccessRights, uint8_t fileWriteAccessRights, size_t fileSize);
    int createBackupDataFile(uint8_t applicationLevelFlags, uint8_t fileNo, uint16_t isoFileId,
                             uint8_t fileCommSettings, uint8_t fileReadWriteAccessRights,
                             uint8_t fileChangeAccessRights, uint8_t fileReadAccessRights,
                             uint8_t fileWriteAccessRights, size_t fileSize);
    int createValueFile(uint8_t applicationLevelFlags, uint8_t fileNo, uint8_t fileCommSettings,
                        uint8_t fileReadWriteAccessRights, uint8_t fileChangeAccessRights, uint8_t fileReadAccessRights,
                        uint8_t fileWriteAccessRights, int32_t lowerLimit, int32_t upperLimit, int32_t value,
                        uint8_t limitedCreditEnabled);
    int createLinearRecordFile(uint8_t applicationLevelFlags, uint8_t fileNo, uint16_t isoFileId,
                               uint8_t fileCommSettings, uint8_t fileReadWriteAccessRights,
                               uint8_t fileChangeAccessRights, uint8_t fileReadAccessRights,
                               uint8_t fileWriteAccessRights, size_t recordSize, size_t maxNoOfRecords);
    int createCyclicRecordFile(uint8_t applicationLevelFlags, uint8_t fileNo, uint16_t isoFileId,
                               uint8_t fileCommSettings, uint8_t fileReadWriteAccessRights,
                               uint8_t fileChangeAccessRights, uint8_t fileReadAccessRights,
                               uint8_t fileWriteAccessRights, size_t recordSize, size_t maxNoOfRecords);
    int deleteFile(uint8_t applicationLevelFlags, uint8_t fileNo);
    int getIsoFileIds(uint8_t applicationLevelFlags, std::vector<uint8_t>& answer);
    // readStandardData and readRecords take only an answer of the amount
    // asked: fileLen bytes (any for 0), noOfRecords records of recordSize
    // bytes (whole records for a count of 0); another amount gives -104
    // and hands nothing over.
    int readStandardData(uint8_t dataManipulationFlags, uint8_t fileNo, uint8_t fileCommSettings, size_t fileOffset,
                         size_t fileLen, std::vector<uint8_t>& fileData);
    int writeStandardData(uint8_t dataManipulationFlags, uint8_t fileNo, uint8_t fileCommSettings, size_t fileOffset,
                          const std::vector<uint8_t>& fileData);
    int getValue(uint8_t dataManipulationFlags, uint8_t fileNo, uint8_t fileCommSettings, uint32_t& value);
    int credit(uint8_t dataManipulationFlags, uint8_t fileNo, uint8_t fileCommSettings, uint32_t creditValue);
    int debit(uint8_t dataManipulationFlags, uint8_t fileNo, uint8_t fileCommSettings, uint32_t debitValue);
    int limitedCredit(uint8_t dataManipulationFlags, uint8_t fileNo, uint8_t fileCommSettings, uint32_t creditValue);
    int writeRecord(uint8_t dataManipulationFlags, uint8_t fileNo, uint8_t fileCommSettings, size_t fileOffset,
                    const std::vector<uint8_t>& recordData);
    int readRecords(uint8_t dataManipulationFlags, uint8_t fileNo, uint8_t fileCommSettings, size_t recordOffset,
                    size_t noOfRecords, size_t recordSize, std::vector<uint8_t>& recordData);
    int clearRecordFile(uint8_t dataManipulationFlags, uint8_t fileNo, uint8_t fileCommSettings);
    int commitTransaction(uint8_t dataManipulationFlags);
    int abortTransaction(uint8_t dataManipulationFlags);

private:
    ThIso14443_4_NXP_MifareDesfire_ImplC3** implC3Ptr;
};

}  // namespace TagHandler
}  // namespace KELM

#endif

// The soft-crypto front of the DESFire handler: the reader does the card
// cryptography with keys it holds, named by a reader key index. Every
// operation goes unchanged to the handler's command implementation, which
// sends it either as one reader command 0xC1 (application, reader key and
// card key travel with each call; the reader selects, authenticates and runs
// the command) or as a native DESFire frame inside one APDU exchange.
//
// Results: 0 success, above 0 the reader's status (0x97 a crypto error whose
// source and code the handler's lastErrorSource() and lastErrorCode() give),
// below 0 an error code (-120 for an argument refused, nothing sent). The
// native operations give 0 whatever the card answered: answer holds the
// card's status byte followed by its data.
#ifndef KELM_TH14443_4_NXP_MIFAREDESFIRE_SOFTCRYPTO_H
#define KELM_TH14443_4_NXP_MIFAREDESFIRE_SOFTCRYPTO_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "kelmExport.h"

namespace KELM {
namespace TagHandler {

class ThIso14443_4_NXP_MifareDesfire_ImplC1;

class KELM_API ThIso14443_4_NXP_MifareDesfire_SoftCrypto {
public:
    // impl: the address of the handler's implementation pointer, which the
    // handler fills before it hands the front out.
    explicit ThIso14443_4_NXP_MifareDesfire_SoftCrypto(ThIso14443_4_NXP_MifareDesfire_ImplC1** impl) : impl(impl) {}
    ThIso14443_4_NXP_MifareDesfire_SoftCrypto(const ThIso14443_4_NXP_MifareDesfire_SoftCrypto&) = delete;
    ThIso14443_4_NXP_MifareDesfire_SoftCrypto& operator=(const ThIso14443_4_NXP_MifareDesfire_SoftCrypto&) = delete;
    virtual ~ThIso14443_4_NXP_MifareDesfire_SoftCrypto();

    // Reader commands 0xC1: authenticate, changeKeySettings, changeKey,
    // changeFileSettings and the data, value and record operations (from
    // readStandardData on). readStandardData empties fileData first;
    // readRecords appends to recordData. getValue gives -125 for an answer
    // that is not four bytes. Every other operation is a native frame whose
    // answer comes in answer (several frames collected for getApplicationIds,
    // getDfNames, getVersion, getIsoFileIds and the transaction commands).
    int authenticate(uint32_t applicationId, uint8_t readerKeyIndex, uint8_t desFireKeyNo);
    int changeKeySettings(uint32_t applicationId, uint8_t readerKeyIndex, uint8_t newKeySettings);
    int getKeySettings(std::vector<uint8_t>& answer);
    int changeKey(uint32_t applicationId, uint8_t readerKeyIndex, uint8_t desFireKeyNo, uint8_t keyNoToBeChanged,
                  uint8_t aesNewKeyVersion, const std::vector<uint8_t>& oldKey, const std::vector<uint8_t>& newKey);
    int getKeyVersion(uint8_t desFireKeyNo, std::vector<uint8_t>& answer);
    int createApplication(uint32_t applicationId, uint8_t keySetting1, uint8_t keySetting2, uint16_t isoFileId,
                          const std::string& dfName, std::vector<uint8_t>& answer);
    int deleteApplication(uint32_t applicationId, std::vector<uint8_t>& answer);
    int getApplicationIds(std::vector<uint8_t>& answer);
    int freeMemory(std::vector<uint8_t>& answer);
    int getDfNames(std::vector<uint8_t>& answer);
    int selectApplication(uint32_t applicationId, std::vector<uint8_t>& answer);
    int formatPicc(std::vector<uint8_t>& answer);
    int getVersion(std::vector<uint8_t>& answer);
    int getCardUid(std::vector<uint8_t>& answer);
    int setConfiguration(const std::vector<uint8_t>& data, std::vector<uint8_t>& answer);
    int changeFileSettings(uint32_t applicationId, uint8_t readerKeyIndex, uint8_t desFireKeyNo, uint8_t fileNo,
                           uint8_t newFileCommSettings, uint8_t newFileReadWriteAccessRights,
                           uint8_t newFileChangeAccessRights, uint8_t newFileReadAccessRights,
                           uint8_t newFileWriteAccessRights);
    int getFileIds(std::vector<uint8_t>& answer);
    int getFileSettings(uint8_t fileNo, std::vector<uint8_t>& answer);
    int createStdDataFile(uint8_t fileNo, bool withIsoFileId, uint16_t isoFileId, uint8_t fileCommSettings,
                          uint8_t fileReadWriteAccessRights, uint8_t fileChangeAccessRights,
                          uint8_t fileReadAccessRights, uint8_t fileWriteAccessRights, size_t fileSize,
                          std::vector<uint8_t>& answer);
    int createBackupDataFile(uint8_t fileNo, bool withIsoFileId, uint16_t isoFileId, uint8_t fileCommSettings,
                             uint8_t fileReadWriteAccessRights, uint8_t fileChangeAccessRights,
                             uint8_t fileReadAccessRights, uint8_t fileWriteAccessRights, size_t fileSize,
                             std::vector<uint8_t>& answer);
    int createValueFile(uint8_t fileNo, uint8_t fileCommSettings, uint8_t fileReadWriteAccessRights,
                        uint8_t fileChangeAccessRights, uint8_t fileReadAccessRights, uint8_t fileWriteAccessRights,
                        int32_t lowerLimit, int32_t upperLimit, int32_t value, uint8_t limitedCreditEnabled,
                        std::vector<uint8_t>& answer);
    int createLinearRecordFile(uint8_t fileNo, bool withIsoFileId, uint16_t isoFileId, uint8_t fileCommSettings,
                               uint8_t fileReadWriteAccessRights, uint8_t fileChangeAccessRights,
                               uint8_t fileReadAccessRights, uint8_t fileWriteAccessRights, size_t recordSize,
                               size_t maxNoOfRecords, std::vector<uint8_t>& answer);
    int createCyclicRecordFile(uint8_t fileNo, bool withIsoFileId, uint16_t isoFileId, uint8_t fileCommSettings,
                               uint8_t fileReadWriteAccessRights, uint8_t fileChangeAccessRights,
                               uint8_t fileReadAccessRights, uint8_t fileWriteAccessRights, size_t recordSize,
                               size_t maxNoOfRecords, std::vector<uint8_t>& answer);
    int deleteFile(uint8_t fileNo, std::vector<uint8_t>& answer);
    int getIsoFileIds(std::vector<uint8_t>& answer);

    // readStandardData and readRecords take only an answer of the amount
    // asked: fileLen bytes (any for 0), noOfRecords records of recordSize
    // bytes (whole records for a count of 0); another amount gives -104
    // and hands nothing over.
    int readStandardData(uint32_t applicationId, uint8_t readerKeyIndex, uint8_t desFireKeyNo, uint8_t fileNo,
                         uint8_t fileCommSettings, size_t fileOffset, size_t fileLen, std::vector<uint8_t>& fileData);
    int writeStandardData(uint32_t applicationId, uint8_t readerKeyIndex, uint8_t desFireKeyNo, uint8_t fileNo,
                          uint8_t fileCommSettings, size_t fileOffset, const std::vector<uint8_t>& fileData);
    int getValue(uint32_t applicationId, uint8_t readerKeyIndex, uint8_t desFireKeyNo, uint8_t fileNo,
                 uint8_t fileCommSettings, uint32_t& value);
    int credit(uint32_t applicationId, uint8_t readerKeyIndex, uint8_t desFireKeyNo, uint8_t fileNo,
               uint8_t fileCommSettings, uint32_t creditValue);
    int debit(uint32_t applicationId, uint8_t readerKeyIndex, uint8_t desFireKeyNo, uint8_t fileNo,
              uint8_t fileCommSettings, uint32_t debitValue);
    int limitedCredit(uint32_t applicationId, uint8_t readerKeyIndex, uint8_t desFireKeyNo, uint8_t fileNo,
                      uint8_t fileCommSettings, uint32_t creditValue);
    int writeRecord(uint32_t applicationId, uint8_t readerKeyIndex, uint8_t desFireKeyNo, uint8_t fileNo,
                    uint8_t fileCommSettings, size_t fileOffset, const std::vector<uint8_t>& recordData);
    int readRecords(uint32_t applicationId, uint8_t readerKeyIndex, uint8_t desFireKeyNo, uint8_t fileNo,
                    uint8_t fileCommSettings, size_t recordOffset, size_t noOfRecords, size_t recordSize,
                    std::vector<uint8_t>& recordData);
    int clearRecordFile(uint32_t applicationId, uint8_t readerKeyIndex, uint8_t desFireKeyNo, uint8_t fileNo,
                        uint8_t fileCommSettings);
    int commitTransaction(std::vector<uint8_t>& answer);
    int abortTransaction(std::vector<uint8_t>& answer);

private:
    ThIso14443_4_NXP_MifareDesfire_ImplC1** impl;
};

}  // namespace TagHandler
}  // namespace KELM

#endif

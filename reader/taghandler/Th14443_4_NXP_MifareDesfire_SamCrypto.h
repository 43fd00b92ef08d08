// The SAM front of the DESFire handler: every operation is one reader
// command 0xC3 in mode 1, run through the SAM in the slot the caller names.
// The request tells the reader a SAM timeout, and the host's receive timeout
// is raised to cover it for the duration of the call.
#ifndef KELM_TH14443_4_NXP_MIFAREDESFIRE_SAMCRYPTO_H
#define KELM_TH14443_4_NXP_MIFAREDESFIRE_SAMCRYPTO_H

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "kelmExport.h"

namespace KELM {
namespace Internal {
class ReaderBase;
}
namespace TagHandler {

class ThIso14443_4_NXP_MifareDesfire_ImplC3;
struct C3CmdMode;

class KELM_API ThIso14443_4_NXP_MifareDesfire_SamCrypto {
public:
    // implC3Ptr: the address of the handler's implementation pointer, which
    // the handler fills before it hands the front out; reader: the handler's
    // reader, whose receive timeout the operations raise.
    ThIso14443_4_NXP_MifareDesfire_SamCrypto(ThIso14443_4_NXP_MifareDesfire_ImplC3** implC3Ptr,
                                             Internal::ReaderBase* reader)
        : implC3Ptr(implC3Ptr), reader(reader), samTimeoutMs(kDefaultTimeoutMs) {}
    ThIso14443_4_NXP_MifareDesfire_SamCrypto(const ThIso14443_4_NXP_MifareDesfire_SamCrypto&) = delete;
    ThIso14443_4_NXP_MifareDesfire_SamCrypto& operator=(const ThIso14443_4_NXP_MifareDesfire_SamCrypto&) = delete;
    virtual ~ThIso14443_4_NXP_MifareDesfire_SamCrypto();

    // The time the SAM may take, in milliseconds (4000 at first). A negative
    // value is ignored.
    void setTimeout(int timeoutMs) {
        if (timeoutMs >= 0) samTimeoutMs.store(timeoutMs);
    }
    int timeout() const { return samTimeoutMs.load(); }
    // The SAM timeout byte of a request: units of 100 ms, at most 255.
    uint8_t getSamTimeout() const;
    // The host's receive timeout for one SAM operation: the SAM timeout and
    // 500 ms more.
    int calculateHostReceiveTimeout() const;

    // The operations of the flexible front, each with the SAM slot in front
    // of its arguments; authenticate and changeKey name SAM keys by number
    // and version (the keys stay in the SAM). While an operation runs, the
    // reader's receive timeout is at least calculateHostReceiveTimeout(); a
    // timeout that was raised for it is put back afterwards, the operation's
    // result staying the reader's last result.
    //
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
    int authenticate(uint8_t slot, uint8_t desFireAuthMode, uint8_t desFireKeyNo, uint8_t samAuthMode, uint8_t samKeyNo,
                     uint8_t samKeyVersion, const std::vector<uint8_t>& divInput);
    int changeKey(uint8_t slot, uint8_t samKeyCompMethod, uint8_t samCfg, uint8_t samKeyNoCurrentKey,
                  uint8_t samKeyVersionCurrentKey, uint8_t samKeyNoNewKey, uint8_t samKeyVersionNewKey,
                  const std::vector<uint8_t>& divInput);
    int changeKeySettings(uint8_t slot, uint8_t newKeySettings);
    int getKeySettings(uint8_t slot, std::vector<uint8_t>& answer);
    int getKeyVersion(uint8_t slot, uint8_t desFireKeyNo, std::vector<uint8_t>& answer);
    int createApplication(uint8_t slot, uint8_t piccLevelFlags, uint32_t applicationId, uint8_t keySetting1,
                          uint8_t keySetting2, uint16_t isoFileId, const std::string& dfName);
    int deleteApplication(uint8_t slot, uint8_t piccLevelFlags, uint32_t applicationId);
    int getApplicationIds(uint8_t slot, uint8_t piccLevelFlags, std::vector<uint8_t>& answer);
    int freeMemory(uint8_t slot, uint8_t piccLevelFlags, std::vector<uint8_t>& answer);
    int getDfNames(uint8_t slot, uint8_t piccLevelFlags, std::vector<uint8_t>& answer);
    int selectApplication(uint8_t slot, uint8_t piccLevelFlags, uint32_t applicationId);
    int formatPicc(uint8_t slot, uint8_t piccLevelFlags);
    int getVersion(uint8_t slot, uint8_t piccLevelFlags, std::vector<uint8_t>& answer);
    int getCardUid(uint8_t slot, uint8_t piccLevelFlags, std::vector<uint8_t>& answer);
    int setConfiguration(uint8_t slot, uint8_t piccLevelFlags, const std::vector<uint8_t>& requestData);
    int changeFileSettings(uint8_t slot, uint8_t applicationLevelFlags, uint8_t fileNo, uint8_t newFileCommSettings,
                           uint8_t newFileReadWriteAccessRights, uint8_t newFileChangeAccessRights,
                           uint8_t newFileReadAccessRights, uint8_t newFileWriteAccessRights);
    int getFileIds(uint8_t slot, uint8_t applicationLevelFlags, std::vector<uint8_t>& answer);
    int getFileSettings(uint8_t slot, uint8_t applicationLevelFlags, uint8_t fileNo, std::vector<uint8_t>& answer);
    int createStdDataFile(uint8_t slot, uint8_t applicationLevelFlags, uint8_t fileNo, uint16_t isoFileId,
                          uint8_t fileCommSettings, uint8_t fileReadWriteAccessRights, uint8_t fileChangeAccessRights,
                          uint8_t fileReadAccessRights, uint8_t fileWriteAccessRights, size_t fileSize);
    int createBackupDataFile(uint8_t slot, uint8_t applicationLevelFlags, uint8_t fileNo, uint16_t isoFileId,
                             uint8_t fileCommSettings, uint8_t fileReadWriteAccessRights,
                             uint8_t fileChangeAccessRights, uint8_t fileReadAccessRights,
                             uint8_t fileWriteAccessRights, size_t fileSize);
    int createValueFile(uint8_t slot, uint8_t applicationLevelFlags, uint8_t fileNo, uint8_t fileCommSettings,
                        uint8_t fileReadWriteAccessRights, uint8_t fileChangeAccessRights, uint8_t fileReadAccessRights,
                        uint8_t fileWriteAccessRights, int32_t lowerLimit, int32_t upperLimit, int32_t value,
                        uint8_t limitedCreditEnabled);
    int createLinearRecordFile(uint8_t slot, uint8_t applicationLevelFlags, uint8_t fileNo, uint16_t isoFileId,
                               uint8_t fileCommSettings, uint8_t fileReadWriteAccessRights,
                               uint8_t fileChangeAccessRights, uint8_t fileReadAccessRights,
                               uint8_t fileWriteAccessRights, size_t recordSize, size_t maxNoOfRecords);
    int createCyclicRecordFile(uint8_t slot, uint8_t applicationLevelFlags, uint8_t fileNo, uint16_t isoFileId,
                               uint8_t fileCommSettings, uint8_t fileReadWriteAccessRights,
                               uint8_t fileChangeAccessRights, uint8_t fileReadAccessRights,
                               uint8_t fileWriteAccessRights, size_t recordSize, size_t maxNoOfRecords);
    int deleteFile(uint8_t slot, uint8_t applicationLevelFlags, uint8_t fileNo);
    int getIsoFileIds(uint8_t slot, uint8_t applicationLevelFlags, std::vector<uint8_t>& answer);
    // readStandardData and readRecords take only an answer of the amount
    // asked: fileLen bytes (any for 0), noOfRecords records of recordSize
    // bytes (whole records for a count of 0); another amount gives -104
    // and hands nothing over.
    int readStandardData(uint8_t slot, uint8_t dataManipulationFlags, uint8_t fileNo, uint8_t fileCommSettings,
                         size_t fileOffset, size_t fileLen, std::vector<uint8_t>& fileData);
    int writeStandardData(uint8_t slot, uint8_t dataManipulationFlags, uint8_t fileNo, uint8_t fileCommSettings,
                          size_t fileOffset, const std::vector<uint8_t>& fileData);
    int getValue(uint8_t slot, uint8_t dataManipulationFlags, uint8_t fileNo, uint8_t fileCommSettings,
                 uint32_t& value);
    int credit(uint8_t slot, uint8_t dataManipulationFlags, uint8_t fileNo, uint8_t fileCommSettings,
               uint32_t creditValue);
    int debit(uint8_t slot, uint8_t dataManipulationFlags, uint8_t fileNo, uint8_t fileCommSettings,
              uint32_t debitValue);
    int limitedCredit(uint8_t slot, uint8_t dataManipulationFlags, uint8_t fileNo, uint8_t fileCommSettings,
                      uint32_t creditValue);
    int writeRecord(uint8_t slot, uint8_t dataManipulationFlags, uint8_t fileNo, uint8_t fileCommSettings,
                    size_t fileOffset, const std::vector<uint8_t>& recordData);
    int readRecords(uint8_t slot, uint8_t dataManipulationFlags, uint8_t fileNo, uint8_t fileCommSettings,
                    size_t recordOffset, size_t noOfRecords, size_t recordSize, std::vector<uint8_t>& recordData);
    int clearRecordFile(uint8_t slot, uint8_t dataManipulationFlags, uint8_t fileNo, uint8_t fileCommSettings);
    int commitTransaction(uint8_t slot, uint8_t dataManipulationFlags);
    int abortTransaction(uint8_t slot, uint8_t dataManipulationFlags);

private:
    static constexpr int32_t kDefaultTimeoutMs = 4000;

    // The mode record of a request through slot: SAM, slot, getSamTimeout().
    C3CmdMode mode(uint8_t slot) const;

    ThIso14443_4_NXP_MifareDesfire_ImplC3** implC3Ptr;
    Internal::ReaderBase* reader;
    std::atomic<int32_t> samTimeoutMs;
};

}  // namespace TagHandler
}  // namespace KELM

#endif

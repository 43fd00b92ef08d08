/*
 * Gives callers a front for DESFire operations in which keys are named by a reader key index
 * rather than by a SAM slot. Apart from the destructor, every method is one call to the method of
 * the same name behind impl, with the arguments in the order received and the result code returned
 * as it came. The front adds no checks, timeouts, retries or state of its own. Since impl is
 * dereferenced twice on each call, both the pointer and the object it leads to must be in place
 * before the first operation, and a replaced implementation is picked up by the next call.
 */
#include "Th14443_4_NXP_MifareDesfire_SoftCrypto.h"

#include "Th14443_4_NXP_MifareDesfire_ImplC1.h"

namespace KELM {
namespace TagHandler {

// Makes no call through impl, so destroying the front neither commits nor aborts a transaction
// that is still open on the card.
ThIso14443_4_NXP_MifareDesfire_SoftCrypto::~ThIso14443_4_NXP_MifareDesfire_SoftCrypto() = default;

// The two key numbers have the same type and mean different things: readerKeyIndex picks the key
// on the reader side, desFireKeyNo the key on the card. Swapping them compiles without a warning,
// so keep the order application, reader key, card key, which the other keyed operations share.
int ThIso14443_4_NXP_MifareDesfire_SoftCrypto::authenticate(uint32_t applicationId, uint8_t readerKeyIndex,
                                                            uint8_t desFireKeyNo) {
    return (*impl)->authenticate(applicationId, readerKeyIndex, desFireKeyNo);
}
// Unlike the other keyed operations, this one takes no desFireKeyNo; the byte after readerKeyIndex
// is already the new settings value. There is no answer vector either, so the return code is the
// only outcome a caller sees.
int ThIso14443_4_NXP_MifareDesfire_SoftCrypto::changeKeySettings(uint32_t applicationId, uint8_t readerKeyIndex,
                                                                 uint8_t newKeySettings) {
    return (*impl)->changeKeySettings(applicationId, readerKeyIndex, newKeySettings);
}
// The caller's own vector is handed on by reference. It is neither cleared nor sized here, so what
// it holds after a failed call is decided by the implementation; check the result code before
// using it. The same goes for the other methods with an answer parameter.
int ThIso14443_4_NXP_MifareDesfire_SoftCrypto::getKeySettings(std::vector<uint8_t>& answer) {
    return (*impl)->getKeySettings(answer);
}
// Four one-byte arguments stand in a row: the reader's key index, the card key used, the card key
// to be replaced and the version of the new key. After them come two vectors of one type, old key
// first. The compiler catches no mix-up among either group, so check the order at both ends when
// changing the signature. Key lengths are not tested here.
int ThIso14443_4_NXP_MifareDesfire_SoftCrypto::changeKey(uint32_t applicationId, uint8_t readerKeyIndex,
                                                         uint8_t desFireKeyNo, uint8_t keyNoToBeChanged,
                                                         uint8_t aesNewKeyVersion, const std::vector<uint8_t>& oldKey,
                                                         const std::vector<uint8_t>& newKey) {
    return (*impl)->changeKey(applicationId, readerKeyIndex, desFireKeyNo, keyNoToBeChanged, aesNewKeyVersion, oldKey,
                              newKey);
}
int ThIso14443_4_NXP_MifareDesfire_SoftCrypto::getKeyVersion(uint8_t desFireKeyNo, std::vector<uint8_t>& answer) {
    return (*impl)->getKeyVersion(desFireKeyNo, answer);
}
// isoFileId comes without a flag saying whether it is wanted, unlike in the file creating calls
// below, which pair it with withIsoFileId.
int ThIso14443_4_NXP_MifareDesfire_SoftCrypto::createApplication(uint32_t applicationId, uint8_t keySetting1,
                                                                 uint8_t keySetting2, uint16_t isoFileId,
                                                                 const std::string& dfName,
                                                                 std::vector<uint8_t>& answer) {
    return (*impl)->createApplication(applicationId, keySetting1, keySetting2, isoFileId, dfName, answer);
}
int ThIso14443_4_NXP_MifareDesfire_SoftCrypto::deleteApplication(uint32_t applicationId, std::vector<uint8_t>& answer) {
    return (*impl)->deleteApplication(applicationId, answer);
}
int ThIso14443_4_NXP_MifareDesfire_SoftCrypto::getApplicationIds(std::vector<uint8_t>& answer) {
    return (*impl)->getApplicationIds(answer);
}
int ThIso14443_4_NXP_MifareDesfire_SoftCrypto::freeMemory(std::vector<uint8_t>& answer) {
    return (*impl)->freeMemory(answer);
}
int ThIso14443_4_NXP_MifareDesfire_SoftCrypto::getDfNames(std::vector<uint8_t>& answer) {
    return (*impl)->getDfNames(answer);
}
// Selection is state on the card, not in this front: nothing is remembered here, so a later call
// that has no applicationId parameter, such as getFileIds or deleteFile, cannot name the
// application it is meant for.
int ThIso14443_4_NXP_MifareDesfire_SoftCrypto::selectApplication(uint32_t applicationId, std::vector<uint8_t>& answer) {
    return (*impl)->selectApplication(applicationId, answer);
}
// Formatting erases the applications on the card. No confirmation or authentication is added
// before the call is passed on.
int ThIso14443_4_NXP_MifareDesfire_SoftCrypto::formatPicc(std::vector<uint8_t>& answer) {
    return (*impl)->formatPicc(answer);
}
int ThIso14443_4_NXP_MifareDesfire_SoftCrypto::getVersion(std::vector<uint8_t>& answer) {
    return (*impl)->getVersion(answer);
}
int ThIso14443_4_NXP_MifareDesfire_SoftCrypto::getCardUid(std::vector<uint8_t>& answer) {
    return (*impl)->getCardUid(answer);
}
int ThIso14443_4_NXP_MifareDesfire_SoftCrypto::setConfiguration(const std::vector<uint8_t>& data,
                                                                std::vector<uint8_t>& answer) {
    return (*impl)->setConfiguration(data, answer);
}
// The four access rights travel as separate bytes in the order read-write, change, read, write,
// the same order the create calls use. They are not packed or range checked at this level.
int ThIso14443_4_NXP_MifareDesfire_SoftCrypto::changeFileSettings(
    uint32_t applicationId, uint8_t readerKeyIndex, uint8_t desFireKeyNo, uint8_t fileNo, uint8_t newFileCommSettings,
    uint8_t newFileReadWriteAccessRights, uint8_t newFileChangeAccessRights, uint8_t newFileReadAccessRights,
    uint8_t newFileWriteAccessRights) {
    return (*impl)->changeFileSettings(applicationId, readerKeyIndex, desFireKeyNo, fileNo, newFileCommSettings,
                                       newFileReadWriteAccessRights, newFileChangeAccessRights, newFileReadAccessRights,
                                       newFileWriteAccessRights);
}
int ThIso14443_4_NXP_MifareDesfire_SoftCrypto::getFileIds(std::vector<uint8_t>& answer) {
    return (*impl)->getFileIds(answer);
}
int ThIso14443_4_NXP_MifareDesfire_SoftCrypto::getFileSettings(uint8_t fileNo, std::vector<uint8_t>& answer) {
    return (*impl)->getFileSettings(fileNo, answer);
}
// withIsoFileId travels beside isoFileId, so the choice to have an ISO file id is made by the flag
// and no id value, not even 0, has to stand for "none" in this interface.
int ThIso14443_4_NXP_MifareDesfire_SoftCrypto::createStdDataFile(
    uint8_t fileNo, bool withIsoFileId, uint16_t isoFileId, uint8_t fileCommSettings, uint8_t fileReadWriteAccessRights,
    uint8_t fileChangeAccessRights, uint8_t fileReadAccessRights, uint8_t fileWriteAccessRights, size_t fileSize,
    std::vector<uint8_t>& answer) {
    return (*impl)->createStdDataFile(fileNo, withIsoFileId, isoFileId, fileCommSettings, fileReadWriteAccessRights,
                                      fileChangeAccessRights, fileReadAccessRights, fileWriteAccessRights, fileSize,
                                      answer);
}
int ThIso14443_4_NXP_MifareDesfire_SoftCrypto::createBackupDataFile(
    uint8_t fileNo, bool withIsoFileId, uint16_t isoFileId, uint8_t fileCommSettings, uint8_t fileReadWriteAccessRights,
    uint8_t fileChangeAccessRights, uint8_t fileReadAccessRights, uint8_t fileWriteAccessRights, size_t fileSize,
    std::vector<uint8_t>& answer) {
    return (*impl)->createBackupDataFile(fileNo, withIsoFileId, isoFileId, fileCommSettings, fileReadWriteAccessRights,
                                         fileChangeAccessRights, fileReadAccessRights, fileWriteAccessRights, fileSize,
                                         answer);
}
// The limits and the starting value are signed, while getValue, credit, debit and limitedCredit
// work with uint32_t. A caller that treats a balance as signed must convert it: 0xFFFFFFFF taken
// as int32_t is -1. A value file has no ISO file id parameters.
int ThIso14443_4_NXP_MifareDesfire_SoftCrypto::createValueFile(
    uint8_t fileNo, uint8_t fileCommSettings, uint8_t fileReadWriteAccessRights, uint8_t fileChangeAccessRights,
    uint8_t fileReadAccessRights, uint8_t fileWriteAccessRights, int32_t lowerLimit, int32_t upperLimit, int32_t value,
    uint8_t limitedCreditEnabled, std::vector<uint8_t>& answer) {
    return (*impl)->createValueFile(fileNo, fileCommSettings, fileReadWriteAccessRights, fileChangeAccessRights,
                                    fileReadAccessRights, fileWriteAccessRights, lowerLimit, upperLimit, value,
                                    limitedCreditEnabled, answer);
}
// recordSize comes before maxNoOfRecords and both are size_t. Ten records of 32 bytes are passed
// as 32, 10; the reverse also compiles and also gives 320 bytes in total, but asks for 32 records
// of 10 bytes.
int ThIso14443_4_NXP_MifareDesfire_SoftCrypto::createLinearRecordFile(
    uint8_t fileNo, bool withIsoFileId, uint16_t isoFileId, uint8_t fileCommSettings, uint8_t fileReadWriteAccessRights,
    uint8_t fileChangeAccessRights, uint8_t fileReadAccessRights, uint8_t fileWriteAccessRights, size_t recordSize,
    size_t maxNoOfRecords, std::vector<uint8_t>& answer) {
    return (*impl)->createLinearRecordFile(fileNo, withIsoFileId, isoFileId, fileCommSettings,
                                           fileReadWriteAccessRights, fileChangeAccessRights, fileReadAccessRights,
                                           fileWriteAccessRights, recordSize, maxNoOfRecords, answer);
}
int ThIso14443_4_NXP_MifareDesfire_SoftCrypto::createCyclicRecordFile(
    uint8_t fileNo, bool withIsoFileId, uint16_t isoFileId, uint8_t fileCommSettings, uint8_t fileReadWriteAccessRights,
    uint8_t fileChangeAccessRights, uint8_t fileReadAccessRights, uint8_t fileWriteAccessRights, size_t recordSize,
    size_t maxNoOfRecords, std::vector<uint8_t>& answer) {
    return (*impl)->createCyclicRecordFile(fileNo, withIsoFileId, isoFileId, fileCommSettings,
                                           fileReadWriteAccessRights, fileChangeAccessRights, fileReadAccessRights,
                                           fileWriteAccessRights, recordSize, maxNoOfRecords, answer);
}
int ThIso14443_4_NXP_MifareDesfire_SoftCrypto::deleteFile(uint8_t fileNo, std::vector<uint8_t>& answer) {
    return (*impl)->deleteFile(fileNo, answer);
}
int ThIso14443_4_NXP_MifareDesfire_SoftCrypto::getIsoFileIds(std::vector<uint8_t>& answer) {
    return (*impl)->getIsoFileIds(answer);
}
// Offset and length stay size_t on the way through, so any limit or narrowing to the width the
// card uses has to happen in the implementation.
int ThIso14443_4_NXP_MifareDesfire_SoftCrypto::readStandardData(uint32_t applicationId, uint8_t readerKeyIndex,
                                                                uint8_t desFireKeyNo, uint8_t fileNo,
                                                                uint8_t fileCommSettings, size_t fileOffset,
                                                                size_t fileLen, std::vector<uint8_t>& fileData) {
    return (*impl)->readStandardData(applicationId, readerKeyIndex, desFireKeyNo, fileNo, fileCommSettings, fileOffset,
                                     fileLen, fileData);
}
int ThIso14443_4_NXP_MifareDesfire_SoftCrypto::writeStandardData(uint32_t applicationId, uint8_t readerKeyIndex,
                                                                 uint8_t desFireKeyNo, uint8_t fileNo,
                                                                 uint8_t fileCommSettings, size_t fileOffset,
                                                                 const std::vector<uint8_t>& fileData) {
    return (*impl)->writeStandardData(applicationId, readerKeyIndex, desFireKeyNo, fileNo, fileCommSettings, fileOffset,
                                      fileData);
}
// value is not set here before the call, so initialise it or read it only once the result code
// shows success.
int ThIso14443_4_NXP_MifareDesfire_SoftCrypto::getValue(uint32_t applicationId, uint8_t readerKeyIndex,
                                                        uint8_t desFireKeyNo, uint8_t fileNo, uint8_t fileCommSettings,
                                                        uint32_t& value) {
    return (*impl)->getValue(applicationId, readerKeyIndex, desFireKeyNo, fileNo, fileCommSettings, value);
}
// Only the credit itself is requested. DESFire holds changes to value, backup and record files
// until a commit, and this front does not follow up with commitTransaction; debit, limitedCredit,
// writeRecord and clearRecordFile are passed on in the same way.
int ThIso14443_4_NXP_MifareDesfire_SoftCrypto::credit(uint32_t applicationId, uint8_t readerKeyIndex,
                                                      uint8_t desFireKeyNo, uint8_t fileNo, uint8_t fileCommSettings,
                                                      uint32_t creditValue) {
    return (*impl)->credit(applicationId, readerKeyIndex, desFireKeyNo, fileNo, fileCommSettings, creditValue);
}
int ThIso14443_4_NXP_MifareDesfire_SoftCrypto::debit(uint32_t applicationId, uint8_t readerKeyIndex,
                                                     uint8_t desFireKeyNo, uint8_t fileNo, uint8_t fileCommSettings,
                                                     uint32_t debitValue) {
    return (*impl)->debit(applicationId, readerKeyIndex, desFireKeyNo, fileNo, fileCommSettings, debitValue);
}
int ThIso14443_4_NXP_MifareDesfire_SoftCrypto::limitedCredit(uint32_t applicationId, uint8_t readerKeyIndex,
                                                             uint8_t desFireKeyNo, uint8_t fileNo,
                                                             uint8_t fileCommSettings, uint32_t creditValue) {
    return (*impl)->limitedCredit(applicationId, readerKeyIndex, desFireKeyNo, fileNo, fileCommSettings, creditValue);
}
int ThIso14443_4_NXP_MifareDesfire_SoftCrypto::writeRecord(uint32_t applicationId, uint8_t readerKeyIndex,
                                                           uint8_t desFireKeyNo, uint8_t fileNo,
                                                           uint8_t fileCommSettings, size_t fileOffset,
                                                           const std::vector<uint8_t>& recordData) {
    return (*impl)->writeRecord(applicationId, readerKeyIndex, desFireKeyNo, fileNo, fileCommSettings, fileOffset,
                                recordData);
}
// Three size_t arguments follow each other: the starting record, the number of records, then the
// size of one record. To ask for 5 records of 32 bytes from record 2, pass 2, 5, 32.
int ThIso14443_4_NXP_MifareDesfire_SoftCrypto::readRecords(uint32_t applicationId, uint8_t readerKeyIndex,
                                                           uint8_t desFireKeyNo, uint8_t fileNo,
                                                           uint8_t fileCommSettings, size_t recordOffset,
                                                           size_t noOfRecords, size_t recordSize,
                                                           std::vector<uint8_t>& recordData) {
    return (*impl)->readRecords(applicationId, readerKeyIndex, desFireKeyNo, fileNo, fileCommSettings, recordOffset,
                                noOfRecords, recordSize, recordData);
}
int ThIso14443_4_NXP_MifareDesfire_SoftCrypto::clearRecordFile(uint32_t applicationId, uint8_t readerKeyIndex,
                                                               uint8_t desFireKeyNo, uint8_t fileNo,
                                                               uint8_t fileCommSettings) {
    return (*impl)->clearRecordFile(applicationId, readerKeyIndex, desFireKeyNo, fileNo, fileCommSettings);
}
// Takes no application or key, so it cannot select or authenticate by its arguments; it relies on
// the session the earlier calls left on the card.
int ThIso14443_4_NXP_MifareDesfire_SoftCrypto::commitTransaction(std::vector<uint8_t>& answer) {
    return (*impl)->commitTransaction(answer);
}
// The counterpart of commitTransaction, to be called by the user of the front when a step fails:
// no method here aborts by itself on an error code.
int ThIso14443_4_NXP_MifareDesfire_SoftCrypto::abortTransaction(std::vector<uint8_t>& answer) {
    return (*impl)->abortTransaction(answer);
}

}  // namespace TagHandler
}  // namespace KELM

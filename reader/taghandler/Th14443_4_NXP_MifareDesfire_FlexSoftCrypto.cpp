/*
 * Forwards DESFire commands to the 0xC3 implementation that the card handler owns and shares with
 * its SAM front. The front keeps the address of the handler's pointer, not the pointer itself, so
 * it can be built before the implementation exists and finds it at the time of the call. It must
 * therefore be obtained through flexSoftCrypto(), which creates the implementation under a lock;
 * nothing here checks for it. Arguments pass through unexamined and results come back unchanged,
 * with the details of a crypto status (0x97) left in the handler.
 */
#include "Th14443_4_NXP_MifareDesfire_FlexSoftCrypto.h"

#include "Th14443_4_NXP_MifareDesfire_ImplC3.h"

namespace KELM {
namespace TagHandler {

namespace {
// Every request of this front: the reader's flexible soft crypto.
const C3CmdMode kMode{false, 0, 0};
}  // namespace

// Releases nothing, because the handler owns the implementation. The handler's destructor body
// deletes it before this member is destroyed, so code added here must not go through implC3Ptr.
ThIso14443_4_NXP_MifareDesfire_FlexSoftCrypto::~ThIso14443_4_NXP_MifareDesfire_FlexSoftCrypto() = default;

// The two numbers belong to different key stores: authenticate(3, 0) names key 3 of the reader and
// key 0 on the card. No key bytes pass through this call.
int ThIso14443_4_NXP_MifareDesfire_FlexSoftCrypto::authenticate(uint8_t readerKeyIndex, uint8_t desFireKeyNo) {
    return (*implC3Ptr)->authenticateFlexSoft(readerKeyIndex, desFireKeyNo);
}

// Unlike authenticate(), this takes the keys themselves, so the caller holds both in host memory.
// Old comes before new, and since both have the same type a swap would still compile.
int ThIso14443_4_NXP_MifareDesfire_FlexSoftCrypto::changeKey(uint8_t keyNoToBeChanged, uint8_t aesNewKeyVersion,
                                                             const std::vector<uint8_t>& oldKey,
                                                             const std::vector<uint8_t>& newKey) {
    // Like authenticateFlexSoft(), this is a function for this front alone, which is why no mode
    // is passed.
    return (*implC3Ptr)->changeKeyFlexSoft(keyNoToBeChanged, aesNewKeyVersion, oldKey, newKey);
}

int ThIso14443_4_NXP_MifareDesfire_FlexSoftCrypto::changeKeySettings(uint8_t newKeySettings) {
    // From here on the implementation's functions take a mode first. The SAM front shares the same
    // object, so this argument is what makes the request a flexible soft crypto one.
    return (*implC3Ptr)->changeKeySettings(kMode, newKeySettings);
}

// The key commands up to getKeyVersion() take no level flags; the commands from
// createApplication() on do.
int ThIso14443_4_NXP_MifareDesfire_FlexSoftCrypto::getKeySettings(std::vector<uint8_t>& answer) {
    return (*implC3Ptr)->getKeySettings(kMode, answer);
}

// The number is that of the key on the card, as the second argument of authenticate(), not an
// index into the reader's keys.
int ThIso14443_4_NXP_MifareDesfire_FlexSoftCrypto::getKeyVersion(uint8_t desFireKeyNo, std::vector<uint8_t>& answer) {
    return (*implC3Ptr)->getKeyVersion(kMode, desFireKeyNo, answer);
}

// A DESFire application identifier has three bytes, so the largest is 0xFFFFFF although the
// parameter is 32 bits wide; the range is not checked here. The ISO file identifier and the name
// are handed on in every case, even when the caller has no use for them.
int ThIso14443_4_NXP_MifareDesfire_FlexSoftCrypto::createApplication(uint8_t piccLevelFlags, uint32_t applicationId,
                                                                     uint8_t keySetting1, uint8_t keySetting2,
                                                                     uint16_t isoFileId, const std::string& dfName) {
    return (*implC3Ptr)
        ->createApplication(kMode, piccLevelFlags, applicationId, keySetting1, keySetting2, isoFileId, dfName);
}

int ThIso14443_4_NXP_MifareDesfire_FlexSoftCrypto::deleteApplication(uint8_t piccLevelFlags, uint32_t applicationId) {
    return (*implC3Ptr)->deleteApplication(kMode, piccLevelFlags, applicationId);
}

// The identifiers are left as bytes in answer; this layer does not split them into numbers.
int ThIso14443_4_NXP_MifareDesfire_FlexSoftCrypto::getApplicationIds(uint8_t piccLevelFlags,
                                                                     std::vector<uint8_t>& answer) {
    return (*implC3Ptr)->getApplicationIds(kMode, piccLevelFlags, answer);
}

int ThIso14443_4_NXP_MifareDesfire_FlexSoftCrypto::freeMemory(uint8_t piccLevelFlags, std::vector<uint8_t>& answer) {
    return (*implC3Ptr)->freeMemory(kMode, piccLevelFlags, answer);
}

int ThIso14443_4_NXP_MifareDesfire_FlexSoftCrypto::getDfNames(uint8_t piccLevelFlags, std::vector<uint8_t>& answer) {
    return (*implC3Ptr)->getDfNames(kMode, piccLevelFlags, answer);
}

// Selecting an application ends the card's current authentication. The usual order is therefore
// selectApplication(), authenticate(), then the file commands; identifier 0 selects the card
// level.
int ThIso14443_4_NXP_MifareDesfire_FlexSoftCrypto::selectApplication(uint8_t piccLevelFlags, uint32_t applicationId) {
    return (*implC3Ptr)->selectApplication(kMode, piccLevelFlags, applicationId);
}

// Formatting removes the applications and their files from the card. The request goes straight on,
// so any confirmation is up to the caller.
int ThIso14443_4_NXP_MifareDesfire_FlexSoftCrypto::formatPicc(uint8_t piccLevelFlags) {
    return (*implC3Ptr)->formatPicc(kMode, piccLevelFlags);
}

int ThIso14443_4_NXP_MifareDesfire_FlexSoftCrypto::getVersion(uint8_t piccLevelFlags, std::vector<uint8_t>& answer) {
    return (*implC3Ptr)->getVersion(kMode, piccLevelFlags, answer);
}

int ThIso14443_4_NXP_MifareDesfire_FlexSoftCrypto::getCardUid(uint8_t piccLevelFlags, std::vector<uint8_t>& answer) {
    return (*implC3Ptr)->getCardUid(kMode, piccLevelFlags, answer);
}

// requestData is opaque to this layer, so the caller has to build it in the form the reader
// expects for this command.
int ThIso14443_4_NXP_MifareDesfire_FlexSoftCrypto::setConfiguration(uint8_t piccLevelFlags,
                                                                    const std::vector<uint8_t>& requestData) {
    return (*implC3Ptr)->setConfiguration(kMode, piccLevelFlags, requestData);
}

// The rights run in the order read-write, change, read, write. They are all plain uint8_t, so the
// compiler cannot catch two that change places; the create methods below use the same order.
int ThIso14443_4_NXP_MifareDesfire_FlexSoftCrypto::changeFileSettings(
    uint8_t applicationLevelFlags, uint8_t fileNo, uint8_t newFileCommSettings, uint8_t newFileReadWriteAccessRights,
    uint8_t newFileChangeAccessRights, uint8_t newFileReadAccessRights, uint8_t newFileWriteAccessRights) {
    return (*implC3Ptr)
        ->changeFileSettings(kMode, applicationLevelFlags, fileNo, newFileCommSettings, newFileReadWriteAccessRights,
                             newFileChangeAccessRights, newFileReadAccessRights, newFileWriteAccessRights);
}

int ThIso14443_4_NXP_MifareDesfire_FlexSoftCrypto::getFileIds(uint8_t applicationLevelFlags,
                                                              std::vector<uint8_t>& answer) {
    return (*implC3Ptr)->getFileIds(kMode, applicationLevelFlags, answer);
}

int ThIso14443_4_NXP_MifareDesfire_FlexSoftCrypto::getFileSettings(uint8_t applicationLevelFlags, uint8_t fileNo,
                                                                   std::vector<uint8_t>& answer) {
    return (*implC3Ptr)->getFileSettings(kMode, applicationLevelFlags, fileNo, answer);
}

// Writes to a standard data file take effect at once, without commitTransaction().
int ThIso14443_4_NXP_MifareDesfire_FlexSoftCrypto::createStdDataFile(uint8_t applicationLevelFlags, uint8_t fileNo,
                                                                     uint16_t isoFileId, uint8_t fileCommSettings,
                                                                     uint8_t fileReadWriteAccessRights,
                                                                     uint8_t fileChangeAccessRights,
                                                                     uint8_t fileReadAccessRights,
                                                                     uint8_t fileWriteAccessRights, size_t fileSize) {
    return (*implC3Ptr)
        ->createStdDataFile(kMode, applicationLevelFlags, fileNo, isoFileId, fileCommSettings,
                            fileReadWriteAccessRights, fileChangeAccessRights, fileReadAccessRights,
                            fileWriteAccessRights, fileSize);
}

// The parameters match createStdDataFile() one for one, but writes to a backup file become valid
// only with commitTransaction().
int ThIso14443_4_NXP_MifareDesfire_FlexSoftCrypto::createBackupDataFile(
    uint8_t applicationLevelFlags, uint8_t fileNo, uint16_t isoFileId, uint8_t fileCommSettings,
    uint8_t fileReadWriteAccessRights, uint8_t fileChangeAccessRights, uint8_t fileReadAccessRights,
    uint8_t fileWriteAccessRights, size_t fileSize) {
    return (*implC3Ptr)
        ->createBackupDataFile(kMode, applicationLevelFlags, fileNo, isoFileId, fileCommSettings,
                               fileReadWriteAccessRights, fileChangeAccessRights, fileReadAccessRights,
                               fileWriteAccessRights, fileSize);
}

// There is no ISO file identifier here, unlike in the other create methods. The limits and the
// starting value are signed, whereas getValue() delivers an unsigned number.
int ThIso14443_4_NXP_MifareDesfire_FlexSoftCrypto::createValueFile(
    uint8_t applicationLevelFlags, uint8_t fileNo, uint8_t fileCommSettings, uint8_t fileReadWriteAccessRights,
    uint8_t fileChangeAccessRights, uint8_t fileReadAccessRights, uint8_t fileWriteAccessRights, int32_t lowerLimit,
    int32_t upperLimit, int32_t value, uint8_t limitedCreditEnabled) {
    return (*implC3Ptr)
        ->createValueFile(kMode, applicationLevelFlags, fileNo, fileCommSettings, fileReadWriteAccessRights,
                          fileChangeAccessRights, fileReadAccessRights, fileWriteAccessRights, lowerLimit, upperLimit,
                          value, limitedCreditEnabled);
}

// recordSize comes before maxNoOfRecords and both are size_t: 16, 10 asks for ten records of 16
// bytes, 10, 16 for sixteen of 10. A full linear file takes no more records until it is cleared.
int ThIso14443_4_NXP_MifareDesfire_FlexSoftCrypto::createLinearRecordFile(
    uint8_t applicationLevelFlags, uint8_t fileNo, uint16_t isoFileId, uint8_t fileCommSettings,
    uint8_t fileReadWriteAccessRights, uint8_t fileChangeAccessRights, uint8_t fileReadAccessRights,
    uint8_t fileWriteAccessRights, size_t recordSize, size_t maxNoOfRecords) {
    return (*implC3Ptr)
        ->createLinearRecordFile(kMode, applicationLevelFlags, fileNo, isoFileId, fileCommSettings,
                                 fileReadWriteAccessRights, fileChangeAccessRights, fileReadAccessRights,
                                 fileWriteAccessRights, recordSize, maxNoOfRecords);
}

// Takes the same arguments as the linear variant, but once the file is full a new record replaces
// the oldest.
int ThIso14443_4_NXP_MifareDesfire_FlexSoftCrypto::createCyclicRecordFile(
    uint8_t applicationLevelFlags, uint8_t fileNo, uint16_t isoFileId, uint8_t fileCommSettings,
    uint8_t fileReadWriteAccessRights, uint8_t fileChangeAccessRights, uint8_t fileReadAccessRights,
    uint8_t fileWriteAccessRights, size_t recordSize, size_t maxNoOfRecords) {
    return (*implC3Ptr)
        ->createCyclicRecordFile(kMode, applicationLevelFlags, fileNo, isoFileId, fileCommSettings,
                                 fileReadWriteAccessRights, fileChangeAccessRights, fileReadAccessRights,
                                 fileWriteAccessRights, recordSize, maxNoOfRecords);
}

int ThIso14443_4_NXP_MifareDesfire_FlexSoftCrypto::deleteFile(uint8_t applicationLevelFlags, uint8_t fileNo) {
    return (*implC3Ptr)->deleteFile(kMode, applicationLevelFlags, fileNo);
}

// Concerns the 16-bit identifiers given as isoFileId at creation, not the one-byte file numbers
// that the other file commands use.
int ThIso14443_4_NXP_MifareDesfire_FlexSoftCrypto::getIsoFileIds(uint8_t applicationLevelFlags,
                                                                 std::vector<uint8_t>& answer) {
    return (*implC3Ptr)->getIsoFileIds(kMode, applicationLevelFlags, answer);
}

// The communication setting is not looked up from the file: the caller states it and it has to
// agree with the one the file was created with or last changed to. This holds for the data
// commands below as well.
int ThIso14443_4_NXP_MifareDesfire_FlexSoftCrypto::readStandardData(uint8_t dataManipulationFlags, uint8_t fileNo,
                                                                    uint8_t fileCommSettings, size_t fileOffset,
                                                                    size_t fileLen, std::vector<uint8_t>& fileData) {
    return (*implC3Ptr)
        ->readStandardData(kMode, dataManipulationFlags, fileNo, fileCommSettings, fileOffset, fileLen, fileData);
}

// No length is passed, since the size of fileData determines it; readStandardData() needs fileLen
// because its vector is only an output.
int ThIso14443_4_NXP_MifareDesfire_FlexSoftCrypto::writeStandardData(uint8_t dataManipulationFlags, uint8_t fileNo,
                                                                     uint8_t fileCommSettings, size_t fileOffset,
                                                                     const std::vector<uint8_t>& fileData) {
    return (*implC3Ptr)
        ->writeStandardData(kMode, dataManipulationFlags, fileNo, fileCommSettings, fileOffset, fileData);
}

int ThIso14443_4_NXP_MifareDesfire_FlexSoftCrypto::getValue(uint8_t dataManipulationFlags, uint8_t fileNo,
                                                            uint8_t fileCommSettings, uint32_t& value) {
    return (*implC3Ptr)->getValue(kMode, dataManipulationFlags, fileNo, fileCommSettings, value);
}

// The new balance counts only after commitTransaction(); until then abortTransaction() can discard
// it.
int ThIso14443_4_NXP_MifareDesfire_FlexSoftCrypto::credit(uint8_t dataManipulationFlags, uint8_t fileNo,
                                                          uint8_t fileCommSettings, uint32_t creditValue) {
    return (*implC3Ptr)->credit(kMode, dataManipulationFlags, fileNo, fileCommSettings, creditValue);
}

// The amount is unsigned, and the choice of method gives the direction: to take off 5, pass 5 here
// and not a negative credit.
int ThIso14443_4_NXP_MifareDesfire_FlexSoftCrypto::debit(uint8_t dataManipulationFlags, uint8_t fileNo,
                                                         uint8_t fileCommSettings, uint32_t debitValue) {
    return (*implC3Ptr)->debit(kMode, dataManipulationFlags, fileNo, fileCommSettings, debitValue);
}

// Meant for value files created with limitedCreditEnabled set; it is pending until the commit, as
// credit() is.
int ThIso14443_4_NXP_MifareDesfire_FlexSoftCrypto::limitedCredit(uint8_t dataManipulationFlags, uint8_t fileNo,
                                                                 uint8_t fileCommSettings, uint32_t creditValue) {
    return (*implC3Ptr)->limitedCredit(kMode, dataManipulationFlags, fileNo, fileCommSettings, creditValue);
}

// fileOffset is a byte position inside the new record, not a record number. The record joins the
// file at the commit.
int ThIso14443_4_NXP_MifareDesfire_FlexSoftCrypto::writeRecord(uint8_t dataManipulationFlags, uint8_t fileNo,
                                                               uint8_t fileCommSettings, size_t fileOffset,
                                                               const std::vector<uint8_t>& recordData) {
    return (*implC3Ptr)->writeRecord(kMode, dataManipulationFlags, fileNo, fileCommSettings, fileOffset, recordData);
}

// Here the offset and the count are in records, not bytes. The caller supplies recordSize because
// this layer does not ask the card for it; 3 records of 16 bytes make 48 bytes of data.
int ThIso14443_4_NXP_MifareDesfire_FlexSoftCrypto::readRecords(uint8_t dataManipulationFlags, uint8_t fileNo,
                                                               uint8_t fileCommSettings, size_t recordOffset,
                                                               size_t noOfRecords, size_t recordSize,
                                                               std::vector<uint8_t>& recordData) {
    return (*implC3Ptr)
        ->readRecords(kMode, dataManipulationFlags, fileNo, fileCommSettings, recordOffset, noOfRecords, recordSize,
                      recordData);
}

// Clearing is part of the transaction too, so the records are gone only after commitTransaction().
int ThIso14443_4_NXP_MifareDesfire_FlexSoftCrypto::clearRecordFile(uint8_t dataManipulationFlags, uint8_t fileNo,
                                                                   uint8_t fileCommSettings) {
    return (*implC3Ptr)->clearRecordFile(kMode, dataManipulationFlags, fileNo, fileCommSettings);
}

// Makes the pending changes to backup, value and record files of the selected application valid
// together, so it belongs after the last of them.
int ThIso14443_4_NXP_MifareDesfire_FlexSoftCrypto::commitTransaction(uint8_t dataManipulationFlags) {
    return (*implC3Ptr)->commitTransaction(kMode, dataManipulationFlags);
}

// Drops those pending changes instead; data already written to standard files stays, as it was
// never part of the transaction.
int ThIso14443_4_NXP_MifareDesfire_FlexSoftCrypto::abortTransaction(uint8_t dataManipulationFlags) {
    return (*implC3Ptr)->abortTransaction(kMode, dataManipulationFlags);
}

}  // namespace TagHandler
}  // namespace KELM

// Internal to the DESFire handler: the command implementation behind the
// flexible soft-crypto and the SAM fronts. Each operation is one reader
// command 0xC3, [C3][code][00] for the reader's flexible soft crypto or
// [C3][code][01][slot][timeout] for a SAM, the DESFire command's parameters
// behind; the mode travels with each call.
//
// Every operation writes its entry line, resets the error state, checks its
// arguments (-120 stored and returned, nothing sent), builds and exchanges
// its request, reads the answer on status 0, stores the result as the
// reader's last result with an " ERROR" or "OK" line, and returns it. Output
// arguments change only on 0. Multi-byte fields travel least significant
// byte first, ISO file ids and the access-rights word most significant
// first. One request, one answer: no continuation is ever asked for.
#ifndef KELM_TH14443_4_NXP_MIFAREDESFIRE_IMPLC3_H
#define KELM_TH14443_4_NXP_MIFAREDESFIRE_IMPLC3_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "Th14443_4_NXP_MifareDesfire_ImplBase.h"
#include "ThPayload.h"

namespace KELM {
namespace TagHandler {

class ThIso14443_4_NXP_MifareDesfire_ImplC3 : public ThIso14443_4_NXP_MifareDesfire_ImplBase {
public:
    explicit ThIso14443_4_NXP_MifareDesfire_ImplC3(ThIso14443_4_NXP_MifareDesfire& handler)
        : ThIso14443_4_NXP_MifareDesfire_ImplBase(handler) {}

    // Start the request anew: [C3][code][00] (length 3), [C3][code][01][slot]
    // [timeout] (length 5), or the form the mode names; the cursor behind.
    static void newC3FlexSoftCryptoRequest(ZkPayl& request, uint8_t code);
    static void newC3SamCryptoRequest(ZkPayl& request, uint8_t code, uint8_t slot, uint8_t timeout);
    static void newC3Request(ZkPayl& request, uint8_t code, const C3CmdMode& mode);
    // Empties out when clear is set, then appends every byte from the cursor
    // to the end of the data; the cursor ends there.
    static void copyRemainingResponsePayloadToVector(ZkPayl& response, std::vector<uint8_t>& out, bool clear);

    // ---- authentication and keys. The flexible forms name a key the reader
    // holds and carry a key change's keys in clear (the request is wiped
    // after the exchange); the SAM forms name SAM keys only. divInput: 0, 8
    // or 16 bytes. changeKeyFlexSoft: oldKey 8, 16 or 24 bytes; newKey 16
    // bytes for key number 0x80, 24 for 0x40, else as long as oldKey.
    int authenticateFlexSoft(uint8_t readerKeyIndex, uint8_t desFireKeyNo);
    int authenticateSam(uint8_t slot, uint8_t timeout, uint8_t desFireAuthMode, uint8_t desFireKeyNo,
                        uint8_t samAuthMode, uint8_t samKeyNo, uint8_t samKeyVersion,
                        const std::vector<uint8_t>& divInput);
    int changeKeyFlexSoft(uint8_t keyNoToBeChanged, uint8_t aesNewKeyVersion, const std::vector<uint8_t>& oldKey,
                          const std::vector<uint8_t>& newKey);
    int changeKeySam(uint8_t slot, uint8_t timeout, uint8_t samKeyCompMethod, uint8_t samCfg,
                     uint8_t samKeyNoCurrentKey, uint8_t samKeyVersionCurrentKey, uint8_t samKeyNoNewKey,
                     uint8_t samKeyVersionNewKey, const std::vector<uint8_t>& divInput);
    int getKeyVersion(const C3CmdMode& mode, uint8_t desFireKeyNo, std::vector<uint8_t>& answer);
    int getKeySettings(const C3CmdMode& mode, std::vector<uint8_t>& answer);
    int changeKeySettings(const C3CmdMode& mode, uint8_t newKeySettings);

    // ---- card and applications. createApplication sends isoFileId when
    // keySetting2 has bit 0x40 or piccLevelFlags bit 0x01, and dfName (at
    // most 16 bytes, not empty then) when piccLevelFlags has bit 0x02.
    // setConfiguration: requestData is [option][data]; option 0 takes
    // exactly one data byte, any other option goes out whole.
    int createApplication(const C3CmdMode& mode, uint8_t piccLevelFlags, uint32_t applicationId, uint8_t keySetting1,
                          uint8_t keySetting2, uint16_t isoFileId, const std::string& dfName);
    int deleteApplication(const C3CmdMode& mode, uint8_t piccLevelFlags, uint32_t applicationId);
    int selectApplication(const C3CmdMode& mode, uint8_t piccLevelFlags, uint32_t applicationId);
    int formatPicc(const C3CmdMode& mode, uint8_t piccLevelFlags);
    int setConfiguration(const C3CmdMode& mode, uint8_t piccLevelFlags, const std::vector<uint8_t>& requestData);
    int getVersion(const C3CmdMode& mode, uint8_t piccLevelFlags, std::vector<uint8_t>& answer);
    int getCardUid(const C3CmdMode& mode, uint8_t piccLevelFlags, std::vector<uint8_t>& answer);
    int getApplicationIds(const C3CmdMode& mode, uint8_t piccLevelFlags, std::vector<uint8_t>& answer);
    int freeMemory(const C3CmdMode& mode, uint8_t piccLevelFlags, std::vector<uint8_t>& answer);
    int getDfNames(const C3CmdMode& mode, uint8_t piccLevelFlags, std::vector<uint8_t>& answer);

    // ---- files of the selected application. Access rights 0 to 15 each;
    // sizes at most 0xFFFFFF. isoFileId goes out when applicationLevelFlags
    // has bit 0x01 (data and record files).
    int changeFileSettings(const C3CmdMode& mode, uint8_t applicationLevelFlags, uint8_t fileNo,
                           uint8_t newFileCommSettings, uint8_t newFileReadWriteAccessRights,
                           uint8_t newFileChangeAccessRights, uint8_t newFileReadAccessRights,
                           uint8_t newFileWriteAccessRights);
    int createStdDataFile(const C3CmdMode& mode, uint8_t applicationLevelFlags, uint8_t fileNo, uint16_t isoFileId,
                          uint8_t fileCommSettings, uint8_t fileReadWriteAccessRights, uint8_t fileChangeAccessRights,
                          uint8_t fileReadAccessRights, uint8_t fileWriteAccessRights, size_t fileSize);
    int createBackupDataFile(const C3CmdMode& mode, uint8_t applicationLevelFlags, uint8_t fileNo,
                             uint16_t isoFileId, uint8_t fileCommSettings, uint8_t fileReadWriteAccessRights,
                             uint8_t fileChangeAccessRights, uint8_t fileReadAccessRights,
                             uint8_t fileWriteAccessRights, size_t fileSize);
    int createValueFile(const C3CmdMode& mode, uint8_t applicationLevelFlags, uint8_t fileNo, uint8_t fileCommSettings,
                        uint8_t fileReadWriteAccessRights, uint8_t fileChangeAccessRights,
                        uint8_t fileReadAccessRights, uint8_t fileWriteAccessRights, int32_t lowerLimit,
                        int32_t upperLimit, int32_t value, uint8_t limitedCreditEnabled);
    int createLinearRecordFile(const C3CmdMode& mode, uint8_t applicationLevelFlags, uint8_t fileNo,
                               uint16_t isoFileId, uint8_t fileCommSettings, uint8_t fileReadWriteAccessRights,
                               uint8_t fileChangeAccessRights, uint8_t fileReadAccessRights,
                               uint8_t fileWriteAccessRights, size_t recordSize, size_t maxNoOfRecords);
    int createCyclicRecordFile(const C3CmdMode& mode, uint8_t applicationLevelFlags, uint8_t fileNo,
                               uint16_t isoFileId, uint8_t fileCommSettings, uint8_t fileReadWriteAccessRights,
                               uint8_t fileChangeAccessRights, uint8_t fileReadAccessRights,
                               uint8_t fileWriteAccessRights, size_t recordSize, size_t maxNoOfRecords);
    int deleteFile(const C3CmdMode& mode, uint8_t applicationLevelFlags, uint8_t fileNo);
    int getFileIds(const C3CmdMode& mode, uint8_t applicationLevelFlags, std::vector<uint8_t>& answer);
    int getIsoFileIds(const C3CmdMode& mode, uint8_t applicationLevelFlags, std::vector<uint8_t>& answer);
    int getFileSettings(const C3CmdMode& mode, uint8_t applicationLevelFlags, uint8_t fileNo,
                        std::vector<uint8_t>& answer);

    // ---- data, values, records and transactions. Offsets and counts at most
    // 0xFFFFFF; data to write at most 1024 bytes. getValue wants exactly
    // four answer bytes (else -102, value kept); the reads an answer of the
    // amount asked (else -104, vector kept).
    int readStandardData(const C3CmdMode& mode, uint8_t dataManipulationFlags, uint8_t fileNo,
                         uint8_t fileCommSettings, size_t fileOffset, size_t fileLen, std::vector<uint8_t>& fileData);
    int writeStandardData(const C3CmdMode& mode, uint8_t dataManipulationFlags, uint8_t fileNo,
                          uint8_t fileCommSettings, size_t fileOffset, const std::vector<uint8_t>& fileData);
    int getValue(const C3CmdMode& mode, uint8_t dataManipulationFlags, uint8_t fileNo, uint8_t fileCommSettings,
                 uint32_t& value);
    int credit(const C3CmdMode& mode, uint8_t dataManipulationFlags, uint8_t fileNo, uint8_t fileCommSettings,
               uint32_t creditValue);
    int debit(const C3CmdMode& mode, uint8_t dataManipulationFlags, uint8_t fileNo, uint8_t fileCommSettings,
              uint32_t debitValue);
    int limitedCredit(const C3CmdMode& mode, uint8_t dataManipulationFlags, uint8_t fileNo, uint8_t fileCommSettings,
                      uint32_t creditValue);
    int writeRecord(const C3CmdMode& mode, uint8_t dataManipulationFlags, uint8_t fileNo, uint8_t fileCommSettings,
                    size_t fileOffset, const std::vector<uint8_t>& recordData);
    int readRecords(const C3CmdMode& mode, uint8_t dataManipulationFlags, uint8_t fileNo, uint8_t fileCommSettings,
                    size_t recordOffset, size_t noOfRecords, size_t recordSize, std::vector<uint8_t>& recordData);
    int clearRecordFile(const C3CmdMode& mode, uint8_t dataManipulationFlags, uint8_t fileNo,
                        uint8_t fileCommSettings);
    int commitTransaction(const C3CmdMode& mode, uint8_t dataManipulationFlags);
    int abortTransaction(const C3CmdMode& mode, uint8_t dataManipulationFlags);

private:
    // The steps of the common course. Result lines name the operation by its
    // signature and source line, as its entry line does.
    //
    // A refused argument: -120 stored and returned, nothing sent; the second
    // form also writes message as the operation's " ERROR" line.
    int refuse();
    int refuse(const char* signature, int line, const char* message);
    // The request started with the mode's header; the writer goes on behind it.
    ThRequest start(uint8_t code, const C3CmdMode& mode);
    // The request exchanged; on status 0 parse() reads the answer and gives
    // the result (0, or an error of its own). Then conclude().
    template <typename Parse>
    int exchange(const char* signature, int line, Parse parse);
    // An exchange whose answer carries nothing beyond the status.
    int exchange(const char* signature, int line);
    // An exchange whose answer data go to answer on status 0.
    int exchangeInto(const char* signature, int line, std::vector<uint8_t>& answer);
    // Stores result, writes its " ERROR" line (the reader's text of it) or
    // its "OK" line, and returns it.
    int conclude(const char* signature, int line, int result);

    // The request bodies that operations share.
    int createDataFile(const char* signature, int line, uint8_t code, const C3CmdMode& mode,
                       uint8_t applicationLevelFlags, uint8_t fileNo, uint16_t isoFileId, uint8_t fileCommSettings,
                       uint8_t readWrite, uint8_t change, uint8_t read, uint8_t write, size_t fileSize);
    int createRecordFile(const char* signature, int line, uint8_t code, const C3CmdMode& mode,
                         uint8_t applicationLevelFlags, uint8_t fileNo, uint16_t isoFileId, uint8_t fileCommSettings,
                         uint8_t readWrite, uint8_t change, uint8_t read, uint8_t write, size_t recordSize,
                         size_t maxNoOfRecords);
    int writeData(const char* signature, int line, uint8_t code, const char* tooLong, const C3CmdMode& mode,
                  uint8_t dataManipulationFlags, uint8_t fileNo, uint8_t fileCommSettings, size_t fileOffset,
                  const std::vector<uint8_t>& data);
    int valueCommand(const char* signature, int line, uint8_t code, const C3CmdMode& mode,
                     uint8_t dataManipulationFlags, uint8_t fileNo, uint8_t fileCommSettings, uint32_t amount);
};

}  // namespace TagHandler
}  // namespace KELM

#endif

/*
 * Offers the DESFire operations with a SAM in a given slot doing the cryptography, as thin fronts
 * over the 0xC3 command implementation. Each operation first builds a SamCall, which holds the
 * reader and widens its receive timeout, then forwards its arguments and returns the
 * implementation's result unchanged. The one setting shared by all operations is samTimeoutMs: it
 * yields both the timeout byte sent in the request and the longer time the host waits for the
 * answer. Argument checks, request building and error storage stay in the implementation, so a
 * refused call also passes through the lock and the timeout change.
 */
#include "Th14443_4_NXP_MifareDesfire_SamCrypto.h"

#include <algorithm>
#include <limits>
#include <mutex>

#include "IntRdrBase.h"
#include "Th14443_4_NXP_MifareDesfire_ImplC3.h"

namespace KELM {
namespace TagHandler {

namespace {
// One count of the request's timeout byte stands for this many milliseconds; getSamTimeout()
// divides by it, so anything below a full 100 ms is dropped.
constexpr int32_t kTimeoutUnitMs = 100;
// The timeout travels in a single byte, so the longest SAM timeout a request can carry is 255 *
// 100 ms = 25.5 s.
constexpr int32_t kMaxTimeoutByte = 0xFF;
// Added on top of the SAM timeout for the host's own wait, so that the host is still listening
// when the SAM's time runs out and the reader's answer is on its way.
constexpr int32_t kHostMarginMs = 500;

// The scope of one SAM operation, all of it under the reader's command lock
// (and a call the reader's destructor waits for): the receive timeout in
// force is raised to the host's need when it is shorter (0 or less counts
// as 0), and on every way out, an exception included, the value in force
// before goes back, unless the application set a timeout of its own
// meanwhile. The operation's result stays the reader's last result.
class SamCall {
public:
    // The members are built in the order of their declaration: the reader is kept alive first,
    // then locked, and only then is the timeout in force recorded, so no other holder of the lock
    // can change it between the recording and the raise.
    SamCall(Internal::ReaderBase& reader, int neededMs) : scope(reader), lock(reader.commandLock()), timeout(reader) {
        // The timeout is only ever raised. With 2500 needed, a saved 1000 becomes 2500 and a saved
        // 5000 stays; a saved -1 counts as 0 and also becomes 2500.
        if (neededMs > std::max(timeout.saved(), 0)) timeout.set(neededMs);
    }
    // One object stands for one lock and one restore; a copy would put the old timeout back a
    // second time, possibly after the lock is gone.
    SamCall(const SamCall&) = delete;
    SamCall& operator=(const SamCall&) = delete;

private:
    // Declared first and so destroyed last: the mutex below belongs to the reader, and must be
    // released while the reader's destructor is still kept waiting. Keep the order of these three
    // members.
    Internal::ReaderBase::CallScope scope;
    // Recursive, so code called inside the operation can take the same lock again on this thread
    // without blocking itself.
    std::lock_guard<std::recursive_mutex> lock;
    // Declared last and so destroyed first: the old timeout goes back while the lock is still
    // held, before another thread's command can run with the raised one.
    Internal::ReaderBase::CommandTimeout timeout;
};
}  // namespace

// Defaulted here rather than in the class definition, so the members are destroyed where the
// implementation class is a complete type.
ThIso14443_4_NXP_MifareDesfire_SamCrypto::~ThIso14443_4_NXP_MifareDesfire_SamCrypto() = default;

// Turns samTimeoutMs into the byte for the request, rounding down: 2000 ms gives 20, 250 ms gives
// 2, and 99 ms gives 0.
uint8_t ThIso14443_4_NXP_MifareDesfire_SamCrypto::getSamTimeout() const {
    const int32_t units = samTimeoutMs.load() / kTimeoutUnitMs;
    // Without the cap the cast would keep only the low eight bits: 30000 ms is 300 units, which
    // would go out as 44, or 4.4 s, instead of 255.
    return static_cast<uint8_t>(units > kMaxTimeoutByte ? kMaxTimeoutByte : units);
}

// Gives the host's wait for one exchange: 2000 ms for the SAM makes 2500 ms here. It starts from
// the full millisecond value, not from the rounded and capped byte, so 30000 ms gives 30500
// although the request carries 25.5 s.
int ThIso14443_4_NXP_MifareDesfire_SamCrypto::calculateHostReceiveTimeout() const {
    // Loaded once, so the overflow test and the sum work on the same number even if another thread
    // stores a new timeout in between.
    const int32_t ms = samTimeoutMs.load();
    // The test subtracts from the maximum because the sum itself could overflow, which is
    // undefined for signed integers. Up to 2147483147 the margin still fits; above that the result
    // stays at 2147483647.
    return ms > std::numeric_limits<int32_t>::max() - kHostMarginMs ? std::numeric_limits<int32_t>::max()
                                                                    : ms + kHostMarginMs;
}

// Builds the mode that makes the implementation choose the SAM form of the request. Slot 1 with a
// 2000 ms timeout gives the header [C3][code][01][01][14], the last byte being 20 in hex. The
// timeout is read anew for each operation, so a changed setting takes effect with the next call.
C3CmdMode ThIso14443_4_NXP_MifareDesfire_SamCrypto::mode(uint8_t slot) const {
    return C3CmdMode{true, slot, getSamTimeout()};
}

// Hands over slot and timeout byte directly instead of a mode, since this command exists for the
// SAM alone. The key arguments are all uint8_t, so a swapped pair compiles without complaint; keep
// card values before SAM values. A divInput of, say, 4 bytes comes back as -120.
int ThIso14443_4_NXP_MifareDesfire_SamCrypto::authenticate(uint8_t slot, uint8_t desFireAuthMode, uint8_t desFireKeyNo,
                                                           uint8_t samAuthMode, uint8_t samKeyNo, uint8_t samKeyVersion,
                                                           const std::vector<uint8_t>& divInput) {
    // The object needs a name: an unnamed temporary would end at the semicolon, and the command
    // would run unlocked with the old timeout. The same holds for each operation below.
    const SamCall call(*reader, calculateHostReceiveTimeout());
    // implC3Ptr leads to a pointer, hence the dereference before the arrow; both levels must be
    // set before an operation is called. The result is computed before the SamCall ends, so
    // restoring the timeout comes after the whole exchange.
    return (*implC3Ptr)
        ->authenticateSam(slot, getSamTimeout(), desFireAuthMode, desFireKeyNo, samAuthMode, samKeyNo, samKeyVersion,
                          divInput);
}

// Names both keys by SAM key number and version, so no key bytes pass through here. The current
// key's pair comes before the new key's pair, and the compiler can't tell them apart.
int ThIso14443_4_NXP_MifareDesfire_SamCrypto::changeKey(uint8_t slot, uint8_t samKeyCompMethod, uint8_t samCfg,
                                                        uint8_t samKeyNoCurrentKey, uint8_t samKeyVersionCurrentKey,
                                                        uint8_t samKeyNoNewKey, uint8_t samKeyVersionNewKey,
                                                        const std::vector<uint8_t>& divInput) {
    const SamCall call(*reader, calculateHostReceiveTimeout());
    return (*implC3Ptr)
        ->changeKeySam(slot, getSamTimeout(), samKeyCompMethod, samCfg, samKeyNoCurrentKey, samKeyVersionCurrentKey,
                       samKeyNoNewKey, samKeyVersionNewKey, divInput);
}

int ThIso14443_4_NXP_MifareDesfire_SamCrypto::changeKeySettings(uint8_t slot, uint8_t newKeySettings) {
    const SamCall call(*reader, calculateHostReceiveTimeout());
    return (*implC3Ptr)->changeKeySettings(mode(slot), newKeySettings);
}

// The answer is filled while the lock is held. After a nonzero result it still has its former
// contents, so callers must test the result before they use it; this goes for the other reading
// operations too.
int ThIso14443_4_NXP_MifareDesfire_SamCrypto::getKeySettings(uint8_t slot, std::vector<uint8_t>& answer) {
    const SamCall call(*reader, calculateHostReceiveTimeout());
    return (*implC3Ptr)->getKeySettings(mode(slot), answer);
}

int ThIso14443_4_NXP_MifareDesfire_SamCrypto::getKeyVersion(uint8_t slot, uint8_t desFireKeyNo,
                                                            std::vector<uint8_t>& answer) {
    const SamCall call(*reader, calculateHostReceiveTimeout());
    return (*implC3Ptr)->getKeyVersion(mode(slot), desFireKeyNo, answer);
}

// Forwards isoFileId and dfName even when the flags leave them out of the request. A keySetting2
// of 0x45 contains bit 0x40, so isoFileId is sent even with piccLevelFlags 0; piccLevelFlags 0x02
// makes an empty dfName an error.
int ThIso14443_4_NXP_MifareDesfire_SamCrypto::createApplication(uint8_t slot, uint8_t piccLevelFlags,
                                                                uint32_t applicationId, uint8_t keySetting1,
                                                                uint8_t keySetting2, uint16_t isoFileId,
                                                                const std::string& dfName) {
    const SamCall call(*reader, calculateHostReceiveTimeout());
    return (*implC3Ptr)
        ->createApplication(mode(slot), piccLevelFlags, applicationId, keySetting1, keySetting2, isoFileId, dfName);
}

int ThIso14443_4_NXP_MifareDesfire_SamCrypto::deleteApplication(uint8_t slot, uint8_t piccLevelFlags,
                                                                uint32_t applicationId) {
    const SamCall call(*reader, calculateHostReceiveTimeout());
    return (*implC3Ptr)->deleteApplication(mode(slot), piccLevelFlags, applicationId);
}

// The answer is the bytes of a single response, not a parsed list of numbers; a caller must
// assemble each id itself, least significant byte first.
int ThIso14443_4_NXP_MifareDesfire_SamCrypto::getApplicationIds(uint8_t slot, uint8_t piccLevelFlags,
                                                                std::vector<uint8_t>& answer) {
    const SamCall call(*reader, calculateHostReceiveTimeout());
    return (*implC3Ptr)->getApplicationIds(mode(slot), piccLevelFlags, answer);
}

int ThIso14443_4_NXP_MifareDesfire_SamCrypto::freeMemory(uint8_t slot, uint8_t piccLevelFlags,
                                                         std::vector<uint8_t>& answer) {
    const SamCall call(*reader, calculateHostReceiveTimeout());
    return (*implC3Ptr)->freeMemory(mode(slot), piccLevelFlags, answer);
}

int ThIso14443_4_NXP_MifareDesfire_SamCrypto::getDfNames(uint8_t slot, uint8_t piccLevelFlags,
                                                         std::vector<uint8_t>& answer) {
    const SamCall call(*reader, calculateHostReceiveTimeout());
    return (*implC3Ptr)->getDfNames(mode(slot), piccLevelFlags, answer);
}

int ThIso14443_4_NXP_MifareDesfire_SamCrypto::selectApplication(uint8_t slot, uint8_t piccLevelFlags,
                                                                uint32_t applicationId) {
    const SamCall call(*reader, calculateHostReceiveTimeout());
    return (*implC3Ptr)->selectApplication(mode(slot), piccLevelFlags, applicationId);
}

int ThIso14443_4_NXP_MifareDesfire_SamCrypto::formatPicc(uint8_t slot, uint8_t piccLevelFlags) {
    const SamCall call(*reader, calculateHostReceiveTimeout());
    return (*implC3Ptr)->formatPicc(mode(slot), piccLevelFlags);
}

int ThIso14443_4_NXP_MifareDesfire_SamCrypto::getVersion(uint8_t slot, uint8_t piccLevelFlags,
                                                         std::vector<uint8_t>& answer) {
    const SamCall call(*reader, calculateHostReceiveTimeout());
    return (*implC3Ptr)->getVersion(mode(slot), piccLevelFlags, answer);
}

int ThIso14443_4_NXP_MifareDesfire_SamCrypto::getCardUid(uint8_t slot, uint8_t piccLevelFlags,
                                                         std::vector<uint8_t>& answer) {
    const SamCall call(*reader, calculateHostReceiveTimeout());
    return (*implC3Ptr)->getCardUid(mode(slot), piccLevelFlags, answer);
}

// The first byte of requestData selects the option. {00, 01} is accepted, while {00} and {00, 01,
// 02} are refused, because option 0 wants exactly one byte behind it.
int ThIso14443_4_NXP_MifareDesfire_SamCrypto::setConfiguration(uint8_t slot, uint8_t piccLevelFlags,
                                                               const std::vector<uint8_t>& requestData) {
    const SamCall call(*reader, calculateHostReceiveTimeout());
    return (*implC3Ptr)->setConfiguration(mode(slot), piccLevelFlags, requestData);
}

// The four rights go in the order read-write, change, read, write, as in the file creation calls.
// Each is a number from 0 to 15, not a packed pair, so 0x10 is refused.
int ThIso14443_4_NXP_MifareDesfire_SamCrypto::changeFileSettings(uint8_t slot, uint8_t applicationLevelFlags,
                                                                 uint8_t fileNo, uint8_t newFileCommSettings,
                                                                 uint8_t newFileReadWriteAccessRights,
                                                                 uint8_t newFileChangeAccessRights,
                                                                 uint8_t newFileReadAccessRights,
                                                                 uint8_t newFileWriteAccessRights) {
    const SamCall call(*reader, calculateHostReceiveTimeout());
    return (*implC3Ptr)
        ->changeFileSettings(mode(slot), applicationLevelFlags, fileNo, newFileCommSettings,
                             newFileReadWriteAccessRights, newFileChangeAccessRights, newFileReadAccessRights,
                             newFileWriteAccessRights);
}

int ThIso14443_4_NXP_MifareDesfire_SamCrypto::getFileIds(uint8_t slot, uint8_t applicationLevelFlags,
                                                         std::vector<uint8_t>& answer) {
    const SamCall call(*reader, calculateHostReceiveTimeout());
    return (*implC3Ptr)->getFileIds(mode(slot), applicationLevelFlags, answer);
}

int ThIso14443_4_NXP_MifareDesfire_SamCrypto::getFileSettings(uint8_t slot, uint8_t applicationLevelFlags,
                                                              uint8_t fileNo, std::vector<uint8_t>& answer) {
    const SamCall call(*reader, calculateHostReceiveTimeout());
    return (*implC3Ptr)->getFileSettings(mode(slot), applicationLevelFlags, fileNo, answer);
}

// The size is a size_t here but limited by the command: 0xFFFFFF is the largest accepted, and
// 0x1000000 returns -120 with nothing sent.
int ThIso14443_4_NXP_MifareDesfire_SamCrypto::createStdDataFile(
    uint8_t slot, uint8_t applicationLevelFlags, uint8_t fileNo, uint16_t isoFileId, uint8_t fileCommSettings,
    uint8_t fileReadWriteAccessRights, uint8_t fileChangeAccessRights, uint8_t fileReadAccessRights,
    uint8_t fileWriteAccessRights, size_t fileSize) {
    const SamCall call(*reader, calculateHostReceiveTimeout());
    return (*implC3Ptr)
        ->createStdDataFile(mode(slot), applicationLevelFlags, fileNo, isoFileId, fileCommSettings,
                            fileReadWriteAccessRights, fileChangeAccessRights, fileReadAccessRights,
                            fileWriteAccessRights, fileSize);
}

int ThIso14443_4_NXP_MifareDesfire_SamCrypto::createBackupDataFile(
    uint8_t slot, uint8_t applicationLevelFlags, uint8_t fileNo, uint16_t isoFileId, uint8_t fileCommSettings,
    uint8_t fileReadWriteAccessRights, uint8_t fileChangeAccessRights, uint8_t fileReadAccessRights,
    uint8_t fileWriteAccessRights, size_t fileSize) {
    const SamCall call(*reader, calculateHostReceiveTimeout());
    return (*implC3Ptr)
        ->createBackupDataFile(mode(slot), applicationLevelFlags, fileNo, isoFileId, fileCommSettings,
                               fileReadWriteAccessRights, fileChangeAccessRights, fileReadAccessRights,
                               fileWriteAccessRights, fileSize);
}

// Takes no ISO file id, unlike the data and record files. Limits and start value are signed,
// whereas getValue() and the amounts of credit and debit are unsigned.
int ThIso14443_4_NXP_MifareDesfire_SamCrypto::createValueFile(
    uint8_t slot, uint8_t applicationLevelFlags, uint8_t fileNo, uint8_t fileCommSettings,
    uint8_t fileReadWriteAccessRights, uint8_t fileChangeAccessRights, uint8_t fileReadAccessRights,
    uint8_t fileWriteAccessRights, int32_t lowerLimit, int32_t upperLimit, int32_t value,
    uint8_t limitedCreditEnabled) {
    const SamCall call(*reader, calculateHostReceiveTimeout());
    return (*implC3Ptr)
        ->createValueFile(mode(slot), applicationLevelFlags, fileNo, fileCommSettings, fileReadWriteAccessRights,
                          fileChangeAccessRights, fileReadAccessRights, fileWriteAccessRights, lowerLimit, upperLimit,
                          value, limitedCreditEnabled);
}

// recordSize comes before maxNoOfRecords; both are size_t, so swapping them compiles and would
// describe a different file.
int ThIso14443_4_NXP_MifareDesfire_SamCrypto::createLinearRecordFile(
    uint8_t slot, uint8_t applicationLevelFlags, uint8_t fileNo, uint16_t isoFileId, uint8_t fileCommSettings,
    uint8_t fileReadWriteAccessRights, uint8_t fileChangeAccessRights, uint8_t fileReadAccessRights,
    uint8_t fileWriteAccessRights, size_t recordSize, size_t maxNoOfRecords) {
    const SamCall call(*reader, calculateHostReceiveTimeout());
    return (*implC3Ptr)
        ->createLinearRecordFile(mode(slot), applicationLevelFlags, fileNo, isoFileId, fileCommSettings,
                                 fileReadWriteAccessRights, fileChangeAccessRights, fileReadAccessRights,
                                 fileWriteAccessRights, recordSize, maxNoOfRecords);
}

// Same arguments and order as the linear form; the card differs in what it does when full, a
// cyclic file overwriting its oldest record.
int ThIso14443_4_NXP_MifareDesfire_SamCrypto::createCyclicRecordFile(
    uint8_t slot, uint8_t applicationLevelFlags, uint8_t fileNo, uint16_t isoFileId, uint8_t fileCommSettings,
    uint8_t fileReadWriteAccessRights, uint8_t fileChangeAccessRights, uint8_t fileReadAccessRights,
    uint8_t fileWriteAccessRights, size_t recordSize, size_t maxNoOfRecords) {
    const SamCall call(*reader, calculateHostReceiveTimeout());
    return (*implC3Ptr)
        ->createCyclicRecordFile(mode(slot), applicationLevelFlags, fileNo, isoFileId, fileCommSettings,
                                 fileReadWriteAccessRights, fileChangeAccessRights, fileReadAccessRights,
                                 fileWriteAccessRights, recordSize, maxNoOfRecords);
}

int ThIso14443_4_NXP_MifareDesfire_SamCrypto::deleteFile(uint8_t slot, uint8_t applicationLevelFlags, uint8_t fileNo) {
    const SamCall call(*reader, calculateHostReceiveTimeout());
    return (*implC3Ptr)->deleteFile(mode(slot), applicationLevelFlags, fileNo);
}

int ThIso14443_4_NXP_MifareDesfire_SamCrypto::getIsoFileIds(uint8_t slot, uint8_t applicationLevelFlags,
                                                            std::vector<uint8_t>& answer) {
    const SamCall call(*reader, calculateHostReceiveTimeout());
    return (*implC3Ptr)->getIsoFileIds(mode(slot), applicationLevelFlags, answer);
}

// A short answer is an error, not a partial read: asking for 32 bytes and receiving 20 gives -104
// and leaves fileData as it was.
int ThIso14443_4_NXP_MifareDesfire_SamCrypto::readStandardData(uint8_t slot, uint8_t dataManipulationFlags,
                                                               uint8_t fileNo, uint8_t fileCommSettings,
                                                               size_t fileOffset, size_t fileLen,
                                                               std::vector<uint8_t>& fileData) {
    const SamCall call(*reader, calculateHostReceiveTimeout());
    return (*implC3Ptr)
        ->readStandardData(mode(slot), dataManipulationFlags, fileNo, fileCommSettings, fileOffset, fileLen, fileData);
}

// Does not split long data. A caller with 1500 bytes must make two calls, 1024 bytes at offset 0
// and 476 at offset 1024, and the lock is released between them.
int ThIso14443_4_NXP_MifareDesfire_SamCrypto::writeStandardData(uint8_t slot, uint8_t dataManipulationFlags,
                                                                uint8_t fileNo, uint8_t fileCommSettings,
                                                                size_t fileOffset,
                                                                const std::vector<uint8_t>& fileData) {
    const SamCall call(*reader, calculateHostReceiveTimeout());
    return (*implC3Ptr)
        ->writeStandardData(mode(slot), dataManipulationFlags, fileNo, fileCommSettings, fileOffset, fileData);
}

// The four answer bytes are joined least significant first: 10 27 00 00 gives 10000. A negative
// balance appears as a large unsigned number, -1 as 0xFFFFFFFF, so callers using negative limits
// must convert it to int32_t.
int ThIso14443_4_NXP_MifareDesfire_SamCrypto::getValue(uint8_t slot, uint8_t dataManipulationFlags, uint8_t fileNo,
                                                       uint8_t fileCommSettings, uint32_t& value) {
    const SamCall call(*reader, calculateHostReceiveTimeout());
    return (*implC3Ptr)->getValue(mode(slot), dataManipulationFlags, fileNo, fileCommSettings, value);
}

// The amount is unsigned, so lowering a value takes debit() rather than a negative credit. On a
// DESFire card the change takes effect only with commitTransaction().
int ThIso14443_4_NXP_MifareDesfire_SamCrypto::credit(uint8_t slot, uint8_t dataManipulationFlags, uint8_t fileNo,
                                                     uint8_t fileCommSettings, uint32_t creditValue) {
    const SamCall call(*reader, calculateHostReceiveTimeout());
    return (*implC3Ptr)->credit(mode(slot), dataManipulationFlags, fileNo, fileCommSettings, creditValue);
}

int ThIso14443_4_NXP_MifareDesfire_SamCrypto::debit(uint8_t slot, uint8_t dataManipulationFlags, uint8_t fileNo,
                                                    uint8_t fileCommSettings, uint32_t debitValue) {
    const SamCall call(*reader, calculateHostReceiveTimeout());
    return (*implC3Ptr)->debit(mode(slot), dataManipulationFlags, fileNo, fileCommSettings, debitValue);
}

int ThIso14443_4_NXP_MifareDesfire_SamCrypto::limitedCredit(uint8_t slot, uint8_t dataManipulationFlags, uint8_t fileNo,
                                                            uint8_t fileCommSettings, uint32_t creditValue) {
    const SamCall call(*reader, calculateHostReceiveTimeout());
    return (*implC3Ptr)->limitedCredit(mode(slot), dataManipulationFlags, fileNo, fileCommSettings, creditValue);
}

// fileOffset counts bytes inside the record being written, while recordOffset in readRecords()
// counts whole records.
int ThIso14443_4_NXP_MifareDesfire_SamCrypto::writeRecord(uint8_t slot, uint8_t dataManipulationFlags, uint8_t fileNo,
                                                          uint8_t fileCommSettings, size_t fileOffset,
                                                          const std::vector<uint8_t>& recordData) {
    const SamCall call(*reader, calculateHostReceiveTimeout());
    return (*implC3Ptr)
        ->writeRecord(mode(slot), dataManipulationFlags, fileNo, fileCommSettings, fileOffset, recordData);
}

// noOfRecords and recordSize together give the amount expected: 3 records of 16 bytes need an
// answer of 48. A recordSize that differs from the one the file was created with therefore leads
// to -104.
int ThIso14443_4_NXP_MifareDesfire_SamCrypto::readRecords(uint8_t slot, uint8_t dataManipulationFlags, uint8_t fileNo,
                                                          uint8_t fileCommSettings, size_t recordOffset,
                                                          size_t noOfRecords, size_t recordSize,
                                                          std::vector<uint8_t>& recordData) {
    const SamCall call(*reader, calculateHostReceiveTimeout());
    return (*implC3Ptr)
        ->readRecords(mode(slot), dataManipulationFlags, fileNo, fileCommSettings, recordOffset, noOfRecords,
                      recordSize, recordData);
}

int ThIso14443_4_NXP_MifareDesfire_SamCrypto::clearRecordFile(uint8_t slot, uint8_t dataManipulationFlags,
                                                              uint8_t fileNo, uint8_t fileCommSettings) {
    const SamCall call(*reader, calculateHostReceiveTimeout());
    return (*implC3Ptr)->clearRecordFile(mode(slot), dataManipulationFlags, fileNo, fileCommSettings);
}

// Makes the pending changes to backup, value and record files of the selected application lasting.
// The lock covers one operation at a time, so a caller whose writes and commit must not be
// interleaved with another thread's commands has to arrange that itself.
int ThIso14443_4_NXP_MifareDesfire_SamCrypto::commitTransaction(uint8_t slot, uint8_t dataManipulationFlags) {
    const SamCall call(*reader, calculateHostReceiveTimeout());
    return (*implC3Ptr)->commitTransaction(mode(slot), dataManipulationFlags);
}

// Drops the changes pending since the last commit; writes to standard data files take effect at
// once and are not undone by it.
int ThIso14443_4_NXP_MifareDesfire_SamCrypto::abortTransaction(uint8_t slot, uint8_t dataManipulationFlags) {
    const SamCall call(*reader, calculateHostReceiveTimeout());
    return (*implC3Ptr)->abortTransaction(mode(slot), dataManipulationFlags);
}

}  // namespace TagHandler
}  // namespace KELM

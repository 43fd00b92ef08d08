/*
 * Builds DESFire commands under a 0xC3 header, sends them through the reader and turns the answers
 * into a result code and, for reads, caller output. An operation takes the command lock, writes
 * its entry line, clears the error state and checks its arguments before the request goes out. It
 * fills the shared plBuf->request with header and parameters; exchange sends it, lets a parser
 * read plBuf->response and passes the outcome to conclude, which stores and logs it. Since both
 * buffers and the last error are shared, the helpers that take a signature and line rely on the
 * calling operation's lock.
 */
#include "Th14443_4_NXP_MifareDesfire_ImplC3.h"

#include <cstring>

#include "IntRdrBase.h"
#include "Payload.h"
#include "PayloadAmount.h"
#include "Th14443Log.h"
#include "ThPayload.h"

namespace KELM {
namespace TagHandler {

namespace {
// First byte of both header forms; the command code follows it and the crypto mode comes third.
constexpr uint8_t kCmdDesfireC3 = 0xC3;
// With this mode byte the header ends after three bytes and the command's own parameters start at
// offset 3.
constexpr uint8_t kModeFlexSoftCrypto = 0x00;
// With this mode byte a slot and a timeout byte follow, so the same parameters start at offset 5.
constexpr uint8_t kModeSam = 0x01;

// DESFire command codes behind the C3 header.
constexpr uint8_t kCodeAuthenticate = 0xFA;
constexpr uint8_t kCodeChangeKey = 0xC4;
constexpr uint8_t kCodeGetKeyVersion = 0x64;
constexpr uint8_t kCodeGetKeySettings = 0x45;
constexpr uint8_t kCodeChangeKeySettings = 0x54;
constexpr uint8_t kCodeCreateApplication = 0xCA;
constexpr uint8_t kCodeDeleteApplication = 0xDA;
constexpr uint8_t kCodeSelectApplication = 0x5A;
constexpr uint8_t kCodeFormatPicc = 0xFC;
constexpr uint8_t kCodeSetConfiguration = 0x5C;
constexpr uint8_t kCodeGetVersion = 0x60;
constexpr uint8_t kCodeGetCardUid = 0x51;
constexpr uint8_t kCodeGetApplicationIds = 0x6A;
constexpr uint8_t kCodeFreeMemory = 0x6E;
constexpr uint8_t kCodeGetDfNames = 0x6D;
constexpr uint8_t kCodeChangeFileSettings = 0x5F;
// The standard and backup codes share the parameter layout built by createDataFile; only this byte
// tells the two requests apart.
constexpr uint8_t kCodeCreateStdDataFile = 0xCD;
constexpr uint8_t kCodeCreateBackupDataFile = 0xCB;
constexpr uint8_t kCodeCreateValueFile = 0xCC;
// The linear and cyclic codes likewise share one layout, built by createRecordFile.
constexpr uint8_t kCodeCreateLinearRecordFile = 0xC1;
constexpr uint8_t kCodeCreateCyclicRecordFile = 0xC0;
constexpr uint8_t kCodeDeleteFile = 0xDF;
constexpr uint8_t kCodeGetFileIds = 0x6F;
constexpr uint8_t kCodeGetIsoFileIds = 0x61;
constexpr uint8_t kCodeGetFileSettings = 0xF5;
constexpr uint8_t kCodeReadData = 0xBD;
// This code and kCodeWriteRecord go through writeData, so a change to that layout affects both
// commands.
constexpr uint8_t kCodeWriteData = 0x3D;
constexpr uint8_t kCodeGetValue = 0x6C;
// The three amount commands, credit, debit and limited credit, differ only in this code and are
// built by valueCommand.
constexpr uint8_t kCodeCredit = 0x0C;
constexpr uint8_t kCodeDebit = 0xDC;
constexpr uint8_t kCodeLimitedCredit = 0x1C;
constexpr uint8_t kCodeWriteRecord = 0x3B;
constexpr uint8_t kCodeReadRecords = 0xBB;
constexpr uint8_t kCodeClearRecordFile = 0xEB;
constexpr uint8_t kCodeCommitTransaction = 0xC7;
constexpr uint8_t kCodeAbortTransaction = 0xA7;

// The PICC master key changed into an AES key (16 bytes) or a three-key
// 3DES key (24 bytes); every other key keeps its length.
constexpr uint8_t kKeyNoToAes = 0x80;
constexpr uint8_t kKeyNoTo3k3des = 0x40;
constexpr size_t kAesKey = 16;
constexpr size_t k3k3desKey = 24;
// Each key of a key change padded to 24 bytes; afterwards the first 64
// request bytes (the 54 of the request and more) are wiped.
constexpr int kKeyField = 24;
constexpr size_t kWipedBytes = 64;

// createApplication: an ISO file id with keySetting2 bit 0x40 or flags bit
// 0x01, a DF name with flags bit 0x02.
constexpr uint8_t kKeySetting2IsoFileId = 0x40;
// The two flag bits are independent: 0x03 asks for both the file id and the name, in that order.
constexpr uint8_t kPiccFlagIsoFileId = 0x01;
constexpr uint8_t kPiccFlagDfName = 0x02;
constexpr size_t kMaxDfName = 16;
// Data and record files carry an ISO file id with flags bit 0x01.
constexpr uint8_t kApplicationFlagIsoFileId = 0x01;

// setConfiguration option 0 carries one data byte.
constexpr uint8_t kConfigOption0 = 0x00;
// The size counts the option byte itself, so 2 means the option and its single data byte.
constexpr size_t kConfigOption0Size = 2;

// Largest number a three-byte field can carry, 16777215. Values above it are refused before add24,
// since 0x1000000 needs a fourth byte.
constexpr size_t kMax24 = 0xFFFFFF;
// Upper limit for the data of one write call; larger data must be split by the caller, with the
// offset moved on for each part.
constexpr size_t kMaxWriteData = 1024;
constexpr uint32_t kValueBytes = 4;

// Zero is not a key length here, unlike in the diversification check below, where an empty input
// is a valid choice.
bool isKeyLength(size_t n) { return n == 8 || n == 16 || n == 24; }
// Zero means that no diversification input is given; the request then carries a length byte of 0
// and nothing after it.
bool isDivInputLength(size_t n) { return n == 0 || n == 8 || n == 16; }

}  // namespace

// The mode record's fields at the head of an entry line.
#define KELM_C3_MODE(mode) \
    "isSam=" << ((mode).isSam ? 1 : 0) << ", slot=" << +(mode).slot << ", timeout=" << +(mode).timeout
// The first steps of every operation: the reader's command lock for the
// whole operation, the entry line and the reset of the error state.
#define KELM_C3_BEGIN(message)        \
    Operation op(*reader);            \
    KELM_TH14443_LOG_CALL(message);   \
    resetErrors()
// The operation's own name and line for its result lines.
#define KELM_C3_HERE __PRETTY_FUNCTION__, __LINE__

// The temporary ThRequest writes the header into the caller's payload and is gone at once; the
// bytes stay, and a second ThRequest over the same payload adds the parameters behind them.
void ThIso14443_4_NXP_MifareDesfire_ImplC3::newC3FlexSoftCryptoRequest(ZkPayl& request, uint8_t code) {
    ThRequest(request, {kCmdDesfireC3, code, kModeFlexSoftCrypto});
}

// Slot and timeout belong to the header, so they must come before any command parameter.
void ThIso14443_4_NXP_MifareDesfire_ImplC3::newC3SamCryptoRequest(ZkPayl& request, uint8_t code, uint8_t slot,
                                                                 uint8_t timeout) {
    ThRequest(request, {kCmdDesfireC3, code, kModeSam, slot, timeout});
}

// Picks the header form from the mode record. For code 0xBD, a SAM mode with slot 1 and timeout 10
// gives C3 BD 01 01 0A, while the other mode gives C3 BD 00 and ignores slot and timeout.
void ThIso14443_4_NXP_MifareDesfire_ImplC3::newC3Request(ZkPayl& request, uint8_t code, const C3CmdMode& mode) {
    if (mode.isSam)
        newC3SamCryptoRequest(request, code, mode.slot, mode.timeout);
    else
        newC3FlexSoftCryptoRequest(request, code);
}

// Takes whatever the response still holds from its current read position, so bytes already
// consumed by an earlier step are not copied.
void ThIso14443_4_NXP_MifareDesfire_ImplC3::copyRemainingResponsePayloadToVector(ZkPayl& response,
                                                                                std::vector<uint8_t>& out,
                                                                                bool clear) {
    // Clearing first keeps bytes of an earlier call out of the new result when the caller reuses a
    // vector.
    if (clear) out.clear();
    ThAnswer answer(response);
    answer.bytes(answer.left(), out);
}

// ---------------------------------------------------------------- the course

int ThIso14443_4_NXP_MifareDesfire_ImplC3::refuse() { return setLastError(Payload::kErrCommandParameter); }

// Variant for refusals that deserve an explanation in the log. The plain refuse only stores the
// error code, so a call refused that way has its entry line but no result line.
int ThIso14443_4_NXP_MifareDesfire_ImplC3::refuse(const char* signature, int line, const char* message) {
    setLastError(Payload::kErrCommandParameter);
    // The error level is asked before the statement is built, so nothing is formatted or timed
    // when error logging is off.
    if (logger->isLogErrorOn(Logger::KelmLogger::kLogTagHandler)) {
        // A logging failure must not escape: the caller has to receive the parameter error, and
        // the command lock is released by the normal return.
        try {
            logger->logStatement(logger->currentLogTime(), signature, line, true, "", message);
        } catch (...) {
        }
    }
    return Payload::kErrCommandParameter;
}

// Writes the header for the given mode and returns a writer over the same buffer for the
// parameters. A new header begins a new request, so call this once per command and only while the
// operation holds the lock.
ThRequest ThIso14443_4_NXP_MifareDesfire_ImplC3::start(uint8_t code, const C3CmdMode& mode) {
    newC3Request(plBuf->request, code, mode);
    return ThRequest(plBuf->request);
}

// Common end of an operation that got as far as sending. It stores the result, writes one result
// line if the matching log level is on, and returns the code. The signature and line come from the
// caller so that the log names the operation and not this helper.
int ThIso14443_4_NXP_MifareDesfire_ImplC3::conclude(const char* signature, int line, int result) {
    // This must precede the logging, because errorToLogString describes the reader's stored error
    // and would otherwise report the state before this result. The returned code replaces the
    // argument, so the log and the caller see the same one.
    result = setLastError(result);
    const bool failed = result != 0;
    const uint32_t bit = Logger::KelmLogger::kLogTagHandler;
    // Failures and successes are switched separately: a failure asks for the error level, a
    // success for the normal level, both under the tag handler's bit.
    if (failed ? logger->isLogErrorOn(bit) : logger->isLogOn(bit)) {
        // Whatever the logger or the text building throws is dropped here, so a command that
        // worked on the card is not turned into a failure by its log line.
        try {
            // The error text describes the result just stored.
            logger->logStatement(logger->currentLogTime(), signature, line, failed, "",
                                 failed ? reader->errorToLogString() : std::string("OK"));
        } catch (...) {
        }
    }
    return result;
}

// Sends the prepared request and evaluates the answer in one step. The parser is a callable
// without arguments that returns 0 or an error code; it reads the response through plBuf, and its
// lambdas must return int on every path because their return type is deduced.
template <typename Parse>
int ThIso14443_4_NXP_MifareDesfire_ImplC3::exchange(const char* signature, int line, Parse parse) {
    int result = transceive();
    // The parser runs only after a successful transfer, so it never sees the response of a failed
    // one. Its error code replaces the 0, which makes an unusable answer a logged failure like any
    // other.
    if (result == 0) result = parse();
    return conclude(signature, line, result);
}

// For commands whose answer carries nothing the caller needs: success of the transfer is success
// of the operation, and extra response bytes are not looked at.
int ThIso14443_4_NXP_MifareDesfire_ImplC3::exchange(const char* signature, int line) {
    return exchange(signature, line, [] { return 0; });
}

// For answers handed over undecoded and of any length. The vector is cleared and filled only after
// a successful transfer; on an error it keeps its former content, so callers must check the result
// before using it.
int ThIso14443_4_NXP_MifareDesfire_ImplC3::exchangeInto(const char* signature, int line,
                                                       std::vector<uint8_t>& answer) {
    return exchange(signature, line, [&] {
        copyRemainingResponsePayloadToVector(plBuf->response, answer, true);
        return 0;
    });
}

// ---------------------------------------------------------------- authentication and keys

int ThIso14443_4_NXP_MifareDesfire_ImplC3::authenticateFlexSoft(uint8_t readerKeyIndex, uint8_t desFireKeyNo) {
    // The macro declares the lock object as a local, which holds the reader for the rest of the
    // function and lets go on every return path. It must stay the first statement: the error reset
    // and the request buffer both need that lock.
    KELM_C3_BEGIN(KELM_DF_ARG(readerKeyIndex) << ", " << KELM_DF_ARG(desFireKeyNo));
    // There is no mode argument because a reader key index makes sense only without a SAM;
    // authenticateSam is the counterpart with its own parameter layout.
    newC3FlexSoftCryptoRequest(plBuf->request, kCodeAuthenticate);
    ThRequest request(plBuf->request);
    request.byte(readerKeyIndex);
    request.byte(desFireKeyNo);
    return exchange(KELM_C3_HERE);
}

// Authenticates with a key that the SAM holds, named by number and version, so no key bytes pass
// through the request. Behind the five-byte header come five parameter bytes, the input length and
// the input, 11, 19 or 27 bytes in total.
int ThIso14443_4_NXP_MifareDesfire_ImplC3::authenticateSam(uint8_t slot, uint8_t timeout, uint8_t desFireAuthMode,
                                                          uint8_t desFireKeyNo, uint8_t samAuthMode,
                                                          uint8_t samKeyNo, uint8_t samKeyVersion,
                                                          const std::vector<uint8_t>& divInput) {
    KELM_C3_BEGIN(KELM_DF_ARG(slot) << ", " << KELM_DF_ARG(timeout) << ", " << KELM_DF_ARG(desFireAuthMode) << ", "
                                    << KELM_DF_ARG(desFireKeyNo) << ", " << KELM_DF_ARG(samAuthMode) << ", "
                                    << KELM_DF_ARG(samKeyNo) << ", " << KELM_DF_ARG(samKeyVersion)
                                    << ", divInputSize=" << divInput.size());
    // Checked before the buffer is touched. The limit of 16 also makes the later narrowing of the
    // size to one byte lossless.
    if (!isDivInputLength(divInput.size())) return refuse();
    newC3SamCryptoRequest(plBuf->request, kCodeAuthenticate, slot, timeout);
    ThRequest request(plBuf->request);
    request.byte(desFireAuthMode);
    request.byte(desFireKeyNo);
    request.byte(samAuthMode);
    request.byte(samKeyNo);
    request.byte(samKeyVersion);
    // The length byte is sent even when it is 0, since it is what tells how many input bytes
    // follow.
    request.byte(static_cast<uint8_t>(divInput.size()));
    request.bytes(divInput);
    return exchange(KELM_C3_HERE);
}

// Changes a key using plain key bytes from the caller. The required length of the new key follows
// from the old key and from keyNoToBeChanged: number 0x02 with a 16-byte old key needs 16 new
// bytes, while 0x80 with an 8-byte old key also needs 16, and 0x40 needs 24.
int ThIso14443_4_NXP_MifareDesfire_ImplC3::changeKeyFlexSoft(uint8_t keyNoToBeChanged, uint8_t aesNewKeyVersion,
                                                            const std::vector<uint8_t>& oldKey,
                                                            const std::vector<uint8_t>& newKey) {
    KELM_C3_BEGIN(KELM_DF_ARG(keyNoToBeChanged) << ", " << KELM_DF_ARG(aesNewKeyVersion)
                                                << ", oldKeySize=" << oldKey.size()
                                                << ", newKeySize=" << newKey.size());
    // Only the whole byte counts: 0x81 or 0xC0 keep the key's length.
    size_t newLength = oldKey.size();
    // 0x80 and 0x40 are compared as whole values, so at most one of these two lines replaces the
    // length taken from the old key.
    if (keyNoToBeChanged == kKeyNoToAes) newLength = kAesKey;
    if (keyNoToBeChanged == kKeyNoTo3k3des) newLength = k3k3desKey;
    // Both halves are needed. Two keys of 10 bytes agree with each other but fail isKeyLength; an
    // 8-byte old key with a 16-byte new one passes isKeyLength but fails the comparison unless the
    // number is 0x80.
    if (!isKeyLength(oldKey.size()) || newKey.size() != newLength) return refuse();
    newC3FlexSoftCryptoRequest(plBuf->request, kCodeChangeKey);
    ThRequest request(plBuf->request);
    request.byte(keyNoToBeChanged);
    // Only the new key's length is sent. The fields behind it have a fixed width, so this byte
    // tells which part of the second one is key and which is padding.
    request.byte(static_cast<uint8_t>(newKey.size()));
    // An 8-byte key is followed by 16 bytes of padding here. The fixed width keeps the new key and
    // the version byte at the same offsets for all key lengths: 5 for the old key, 29 for the new
    // one, 53 for the version.
    addVectorToRequestPadRight(plBuf->request, oldKey, kKeyField);
    addVectorToRequestPadRight(plBuf->request, newKey, kKeyField);
    request.byte(aesNewKeyVersion);
    // The transfer is called directly instead of through exchange, because the wipe has to come
    // between sending and conclude, and has to happen after a failed transfer too.
    const int result = transceive();
    // No key byte stays in the request buffer, whatever the outcome; the
    // request keeps its length.
    explicit_bzero(plBuf->request.m_data, kWipedBytes);
    // The result was saved before the wipe, so storing and logging it no longer depends on the
    // request's content. The caller's own key vectors are const here and remain the caller's to
    // clear.
    return conclude(KELM_C3_HERE, result);
}

// Changes a key by naming the current and the new one through their SAM numbers and versions.
// Since the request holds no key bytes, it needs no wipe and can use the ordinary exchange.
int ThIso14443_4_NXP_MifareDesfire_ImplC3::changeKeySam(uint8_t slot, uint8_t timeout, uint8_t samKeyCompMethod,
                                                       uint8_t samCfg, uint8_t samKeyNoCurrentKey,
                                                       uint8_t samKeyVersionCurrentKey, uint8_t samKeyNoNewKey,
                                                       uint8_t samKeyVersionNewKey,
                                                       const std::vector<uint8_t>& divInput) {
    KELM_C3_BEGIN(KELM_DF_ARG(slot) << ", " << KELM_DF_ARG(timeout) << ", " << KELM_DF_ARG(samKeyCompMethod) << ", "
                                    << KELM_DF_ARG(samCfg) << ", " << KELM_DF_ARG(samKeyNoCurrentKey) << ", "
                                    << KELM_DF_ARG(samKeyVersionCurrentKey) << ", "
                                    << KELM_DF_ARG(samKeyVersionNewKey) << ", divInputSize=" << divInput.size());
    if (!isDivInputLength(divInput.size())) return refuse();
    newC3SamCryptoRequest(plBuf->request, kCodeChangeKey, slot, timeout);
    ThRequest request(plBuf->request);
    request.byte(samKeyCompMethod);
    request.byte(samCfg);
    request.byte(samKeyNoCurrentKey);
    request.byte(samKeyVersionCurrentKey);
    request.byte(samKeyNoNewKey);
    request.byte(samKeyVersionNewKey);
    // As in authenticateSam, the size is 0, 8 or 16 at this point and fits the byte.
    request.byte(static_cast<uint8_t>(divInput.size()));
    request.bytes(divInput);
    return exchange(KELM_C3_HERE);
}

int ThIso14443_4_NXP_MifareDesfire_ImplC3::getKeyVersion(const C3CmdMode& mode, uint8_t desFireKeyNo,
                                                        std::vector<uint8_t>& answer) {
    KELM_C3_BEGIN(KELM_DF_ARG(desFireKeyNo));
    // The writer returned by start is a temporary that lives until the end of this statement, long
    // enough to add the single parameter; the bytes themselves stay in plBuf->request.
    start(kCodeGetKeyVersion, mode).byte(desFireKeyNo);
    return exchangeInto(KELM_C3_HERE, answer);
}

int ThIso14443_4_NXP_MifareDesfire_ImplC3::getKeySettings(const C3CmdMode& mode, std::vector<uint8_t>& answer) {
    KELM_C3_BEGIN(KELM_C3_MODE(mode));
    // The command has no parameters, so the header alone is the request and the returned writer is
    // dropped.
    start(kCodeGetKeySettings, mode);
    return exchangeInto(KELM_C3_HERE, answer);
}

// The new settings byte is passed on without a check of its bits. Settings that lock the key
// configuration may not be reversible on a DESFire card, so the caller must be sure of the value.
int ThIso14443_4_NXP_MifareDesfire_ImplC3::changeKeySettings(const C3CmdMode& mode, uint8_t newKeySettings) {
    KELM_C3_BEGIN(KELM_C3_MODE(mode) << ", " << KELM_DF_ARG(newKeySettings));
    start(kCodeChangeKeySettings, mode).byte(newKeySettings);
    return exchange(KELM_C3_HERE);
}

// ---------------------------------------------------------------- card and applications

int ThIso14443_4_NXP_MifareDesfire_ImplC3::createApplication(const C3CmdMode& mode, uint8_t piccLevelFlags,
                                                            uint32_t applicationId, uint8_t keySetting1,
                                                            uint8_t keySetting2, uint16_t isoFileId,
                                                            const std::string& dfName) {
    KELM_C3_BEGIN(KELM_C3_MODE(mode) << ", " << KELM_DF_ARG(piccLevelFlags) << ", " << KELM_DF_ARG(applicationId)
                                     << ", " << KELM_DF_ARG(keySetting1) << ", " << KELM_DF_ARG(keySetting2) << ", "
                                     << KELM_DF_ARG(isoFileId) << ", dfName=" << dfName);
    // Refused whether or not the flags would send the name.
    if (dfName.size() > kMaxDfName || applicationId > kMax24) return refuse();
    // From here the buffer holds a partly built request. A later refusal simply returns; nothing
    // is sent, and the next operation begins with its own header.
    ThRequest request = start(kCodeCreateApplication, mode);
    request.byte(piccLevelFlags);
    add24(request, applicationId);
    request.byte(keySetting1);
    request.byte(keySetting2);
    // The id is sent once even if both bits are set. With keySetting2 0x4E the test 0x4E & 0x40 is
    // nonzero and two bytes are added; with 0x0E and flags 0x02 they are left out and the name
    // follows directly.
    if ((keySetting2 & kKeySetting2IsoFileId) != 0 || (piccLevelFlags & kPiccFlagIsoFileId) != 0)
        request.value16(isoFileId);
    if ((piccLevelFlags & kPiccFlagDfName) != 0) {
        // An empty name is an error only when the flag asks for one; without the flag it is the
        // normal case. The check sits before the length byte, so a length of 0 is never sent.
        if (dfName.empty()) return refuse(KELM_C3_HERE, "Parameter 'dfName' cannot have a length of 0");
        // The earlier limit of 16 characters guarantees that the length fits one byte. The name
        // goes out without a terminating zero.
        request.byte(static_cast<uint8_t>(dfName.size()));
        request.bytes(reinterpret_cast<const uint8_t*>(dfName.data()), dfName.size());
    }
    return exchange(KELM_C3_HERE);
}

int ThIso14443_4_NXP_MifareDesfire_ImplC3::deleteApplication(const C3CmdMode& mode, uint8_t piccLevelFlags,
                                                            uint32_t applicationId) {
    KELM_C3_BEGIN(KELM_C3_MODE(mode) << ", " << KELM_DF_ARG(piccLevelFlags) << ", " << KELM_DF_ARG(applicationId));
    // The id is a uint32_t but travels in three bytes: 0xFFFFFF still passes, 0x1000000 is
    // refused, as its top byte would have no place in the request.
    if (applicationId > kMax24) return refuse();
    ThRequest request = start(kCodeDeleteApplication, mode);
    request.byte(piccLevelFlags);
    add24(request, applicationId);
    return exchange(KELM_C3_HERE);
}

// Selection changes the card's state: on DESFire, later file and key commands act on the
// application selected here, and an authentication gained before is lost.
int ThIso14443_4_NXP_MifareDesfire_ImplC3::selectApplication(const C3CmdMode& mode, uint8_t piccLevelFlags,
                                                            uint32_t applicationId) {
    KELM_C3_BEGIN(KELM_C3_MODE(mode) << ", " << KELM_DF_ARG(piccLevelFlags));
    if (applicationId > kMax24) return refuse();
    ThRequest request = start(kCodeSelectApplication, mode);
    request.byte(piccLevelFlags);
    add24(request, applicationId);
    return exchange(KELM_C3_HERE);
}

// Formatting a DESFire card deletes its applications and files. No confirmation or state is
// checked here, so the decision lies entirely with the caller.
int ThIso14443_4_NXP_MifareDesfire_ImplC3::formatPicc(const C3CmdMode& mode, uint8_t piccLevelFlags) {
    KELM_C3_BEGIN(KELM_C3_MODE(mode) << ", " << KELM_DF_ARG(piccLevelFlags));
    start(kCodeFormatPicc, mode).byte(piccLevelFlags);
    return exchange(KELM_C3_HERE);
}

// Sends a configuration whose first data byte is the option. Option 0 has a fixed form and is
// checked for its size; other options are forwarded with the option byte as part of the data.
int ThIso14443_4_NXP_MifareDesfire_ImplC3::setConfiguration(const C3CmdMode& mode, uint8_t piccLevelFlags,
                                                           const std::vector<uint8_t>& requestData) {
    KELM_C3_BEGIN(KELM_C3_MODE(mode) << ", " << KELM_DF_ARG(piccLevelFlags)
                                     << ", requestDataSize=" << requestData.size());
    // Must come before the option is examined, because reading element 0 of an empty vector is
    // undefined.
    if (requestData.empty()) return refuse();
    ThRequest request = start(kCodeSetConfiguration, mode);
    request.byte(piccLevelFlags);
    if (requestData[0] == kConfigOption0) {
        // Exactly two bytes are accepted: {0x00, 0x01} is sent, while {0x00} alone or three bytes
        // starting with 0x00 are refused and not sent.
        if (requestData.size() != kConfigOption0Size) return refuse();
        request.byte(kConfigOption0);
        request.byte(requestData[1]);
    } else if (!addVectorToRequestPadRight(plBuf->request, requestData, 0)) {
        // Options 1 and 2, and any later one, go out whole and unchanged (the
        // reader judges the option); data the request cannot take are not
        // sent at all.
        return setLastError(Payload::kErrPayloadBuild);
    }
    return exchange(KELM_C3_HERE);
}

int ThIso14443_4_NXP_MifareDesfire_ImplC3::getVersion(const C3CmdMode& mode, uint8_t piccLevelFlags,
                                                     std::vector<uint8_t>& answer) {
    KELM_C3_BEGIN(KELM_C3_MODE(mode) << ", " << KELM_DF_ARG(piccLevelFlags));
    start(kCodeGetVersion, mode).byte(piccLevelFlags);
    return exchangeInto(KELM_C3_HERE, answer);
}

int ThIso14443_4_NXP_MifareDesfire_ImplC3::getCardUid(const C3CmdMode& mode, uint8_t piccLevelFlags,
                                                     std::vector<uint8_t>& answer) {
    KELM_C3_BEGIN(KELM_C3_MODE(mode) << ", " << KELM_DF_ARG(piccLevelFlags));
    start(kCodeGetCardUid, mode).byte(piccLevelFlags);
    return exchangeInto(KELM_C3_HERE, answer);
}

// The ids are returned as the raw bytes of the answer; splitting them into single application ids
// is left to the caller. An empty list is possible and still a success.
int ThIso14443_4_NXP_MifareDesfire_ImplC3::getApplicationIds(const C3CmdMode& mode, uint8_t piccLevelFlags,
                                                            std::vector<uint8_t>& answer) {
    KELM_C3_BEGIN(KELM_C3_MODE(mode) << ", " << KELM_DF_ARG(piccLevelFlags));
    start(kCodeGetApplicationIds, mode).byte(piccLevelFlags);
    return exchangeInto(KELM_C3_HERE, answer);
}

int ThIso14443_4_NXP_MifareDesfire_ImplC3::freeMemory(const C3CmdMode& mode, uint8_t piccLevelFlags,
                                                     std::vector<uint8_t>& answer) {
    KELM_C3_BEGIN(KELM_C3_MODE(mode) << ", " << KELM_DF_ARG(piccLevelFlags));
    start(kCodeFreeMemory, mode).byte(piccLevelFlags);
    return exchangeInto(KELM_C3_HERE, answer);
}

int ThIso14443_4_NXP_MifareDesfire_ImplC3::getDfNames(const C3CmdMode& mode, uint8_t piccLevelFlags,
                                                     std::vector<uint8_t>& answer) {
    KELM_C3_BEGIN(KELM_C3_MODE(mode) << ", " << KELM_DF_ARG(piccLevelFlags));
    start(kCodeGetDfNames, mode).byte(piccLevelFlags);
    return exchangeInto(KELM_C3_HERE, answer);
}

// ---------------------------------------------------------------- files

int ThIso14443_4_NXP_MifareDesfire_ImplC3::changeFileSettings(
    const C3CmdMode& mode, uint8_t applicationLevelFlags, uint8_t fileNo, uint8_t newFileCommSettings,
    uint8_t newFileReadWriteAccessRights, uint8_t newFileChangeAccessRights, uint8_t newFileReadAccessRights,
    uint8_t newFileWriteAccessRights) {
    KELM_C3_BEGIN(KELM_C3_MODE(mode) << ", " << KELM_DF_ARG(applicationLevelFlags) << ", " << KELM_DF_ARG(fileNo)
                                     << ", " << KELM_DF_ARG(newFileCommSettings) << ", "
                                     << KELM_DF_ARG(newFileReadWriteAccessRights) << ", "
                                     << KELM_DF_ARG(newFileChangeAccessRights) << ", "
                                     << KELM_DF_ARG(newFileReadAccessRights) << ", "
                                     << KELM_DF_ARG(newFileWriteAccessRights));
    // The four rights arrive as separate bytes, 32 bits in all, yet are sent as one 16-bit value.
    // They are therefore checked before packing, so that an oversized right cannot spill into or
    // vanish from the packed value.
    if (!checkFileAccessRightParameters(newFileReadWriteAccessRights, newFileChangeAccessRights,
                                        newFileReadAccessRights, newFileWriteAccessRights))
        return refuse();
    ThRequest request = start(kCodeChangeFileSettings, mode);
    request.byte(applicationLevelFlags);
    request.byte(fileNo);
    request.byte(newFileCommSettings);
    // The order here is read-write, change, read, write, the same as in the check. All four have
    // the same type, so the compiler would not notice two of them swapped.
    request.value16(buildAccessRightsCommandParameters(newFileReadWriteAccessRights, newFileChangeAccessRights,
                                                       newFileReadAccessRights, newFileWriteAccessRights));
    return exchange(KELM_C3_HERE);
}

// Entry line of the data and record files: the write right before the read
// right, the sizes as the caller adds them.
#define KELM_C3_FILE_ARGS                                                                                         \
    KELM_C3_MODE(mode) << ", " << KELM_DF_ARG(applicationLevelFlags) << ", " << KELM_DF_ARG(fileNo) << ", "      \
                       << KELM_DF_ARG(isoFileId) << ", " << KELM_DF_ARG(fileCommSettings) << ", "                 \
                       << KELM_DF_ARG(fileReadWriteAccessRights) << ", " << KELM_DF_ARG(fileChangeAccessRights)   \
                       << ", " << KELM_DF_ARG(fileWriteAccessRights) << ", " << KELM_DF_ARG(fileReadAccessRights)

// Shared body of the standard and backup file creation. It takes no lock and writes no entry line;
// the public method has done both and passes its signature and line on, so the result line carries
// that method's name.
int ThIso14443_4_NXP_MifareDesfire_ImplC3::createDataFile(const char* signature, int line, uint8_t code,
                                                         const C3CmdMode& mode, uint8_t applicationLevelFlags,
                                                         uint8_t fileNo, uint16_t isoFileId,
                                                         uint8_t fileCommSettings, uint8_t readWrite, uint8_t change,
                                                         uint8_t read, uint8_t write, size_t fileSize) {
    // Rights and size are judged together before the buffer is used; either failure gives the same
    // parameter error without a result line.
    if (!checkFileAccessRightParameters(readWrite, change, read, write) || fileSize > kMax24) return refuse();
    ThRequest request = start(code, mode);
    request.byte(applicationLevelFlags);
    request.byte(fileNo);
    // The id is present only when the flag says so, and the fields behind it move by two bytes
    // accordingly. Without the flag, the caller's isoFileId is ignored rather than refused.
    if ((applicationLevelFlags & kApplicationFlagIsoFileId) != 0) request.value16(isoFileId);
    request.byte(fileCommSettings);
    request.value16(buildAccessRightsCommandParameters(readWrite, change, read, write));
    // The size takes three bytes: a file of 300 bytes is sent as the number 0x00012C.
    add24(request, fileSize);
    return exchange(signature, line);
}

int ThIso14443_4_NXP_MifareDesfire_ImplC3::createStdDataFile(const C3CmdMode& mode, uint8_t applicationLevelFlags,
                                                            uint8_t fileNo, uint16_t isoFileId,
                                                            uint8_t fileCommSettings,
                                                            uint8_t fileReadWriteAccessRights,
                                                            uint8_t fileChangeAccessRights,
                                                            uint8_t fileReadAccessRights,
                                                            uint8_t fileWriteAccessRights, size_t fileSize) {
    KELM_C3_BEGIN(KELM_C3_FILE_ARGS);
    // KELM_C3_HERE expands to two arguments, the signature and the line, and must be written in
    // the public method itself to name it.
    return createDataFile(KELM_C3_HERE, kCodeCreateStdDataFile, mode, applicationLevelFlags, fileNo, isoFileId,
                          fileCommSettings, fileReadWriteAccessRights, fileChangeAccessRights, fileReadAccessRights,
                          fileWriteAccessRights, fileSize);
}

// Differs from createStdDataFile only in the code sent. DESFire holds writes to a backup file back
// until a commit, so data written to it need commitTransaction to become valid.
int ThIso14443_4_NXP_MifareDesfire_ImplC3::createBackupDataFile(const C3CmdMode& mode, uint8_t applicationLevelFlags,
                                                               uint8_t fileNo, uint16_t isoFileId,
                                                               uint8_t fileCommSettings,
                                                               uint8_t fileReadWriteAccessRights,
                                                               uint8_t fileChangeAccessRights,
                                                               uint8_t fileReadAccessRights,
                                                               uint8_t fileWriteAccessRights, size_t fileSize) {
    KELM_C3_BEGIN(KELM_C3_FILE_ARGS);
    return createDataFile(KELM_C3_HERE, kCodeCreateBackupDataFile, mode, applicationLevelFlags, fileNo, isoFileId,
                          fileCommSettings, fileReadWriteAccessRights, fileChangeAccessRights, fileReadAccessRights,
                          fileWriteAccessRights, fileSize);
}

// Creates a value file with signed limits and a start value. The order of the limits, and whether
// the value lies between them, is not checked here, so a wrong combination is reported by the
// exchange and not as a parameter error.
int ThIso14443_4_NXP_MifareDesfire_ImplC3::createValueFile(const C3CmdMode& mode, uint8_t applicationLevelFlags,
                                                          uint8_t fileNo, uint8_t fileCommSettings,
                                                          uint8_t fileReadWriteAccessRights,
                                                          uint8_t fileChangeAccessRights,
                                                          uint8_t fileReadAccessRights, uint8_t fileWriteAccessRights,
                                                          int32_t lowerLimit, int32_t upperLimit, int32_t value,
                                                          uint8_t limitedCreditEnabled) {
    KELM_C3_BEGIN(KELM_C3_MODE(mode) << ", " << KELM_DF_ARG(applicationLevelFlags) << ", " << KELM_DF_ARG(fileNo)
                                     << ", " << KELM_DF_ARG(fileCommSettings) << ", "
                                     << KELM_DF_ARG(fileReadWriteAccessRights) << ", "
                                     << KELM_DF_ARG(fileChangeAccessRights) << ", "
                                     << KELM_DF_ARG(fileWriteAccessRights) << ", " << KELM_DF_ARG(fileReadAccessRights)
                                     << ", " << KELM_DF_ARG(lowerLimit) << ", " << KELM_DF_ARG(upperLimit) << ", "
                                     << KELM_DF_ARG(value) << ", " << KELM_DF_ARG(limitedCreditEnabled));
    if (!checkFileAccessRightParameters(fileReadWriteAccessRights, fileChangeAccessRights, fileReadAccessRights,
                                        fileWriteAccessRights))
        return refuse();
    ThRequest request = start(kCodeCreateValueFile, mode);
    request.byte(applicationLevelFlags);
    request.byte(fileNo);
    request.byte(fileCommSettings);
    request.value16(buildAccessRightsCommandParameters(fileReadWriteAccessRights, fileChangeAccessRights,
                                                       fileReadAccessRights, fileWriteAccessRights));
    // The cast keeps the bit pattern: a lower limit of -1 becomes 0xFFFFFFFF and one of -100
    // becomes 0xFFFFFF9C. The order lower limit, upper limit, value is part of the command's
    // layout.
    add32(request, static_cast<uint32_t>(lowerLimit));
    add32(request, static_cast<uint32_t>(upperLimit));
    add32(request, static_cast<uint32_t>(value));
    request.byte(limitedCreditEnabled);
    return exchange(KELM_C3_HERE);
}

// Shared body of the linear and cyclic record files, the counterpart of createDataFile with two
// three-byte sizes instead of one. It too depends on the caller for the lock and the entry line.
int ThIso14443_4_NXP_MifareDesfire_ImplC3::createRecordFile(const char* signature, int line, uint8_t code,
                                                           const C3CmdMode& mode, uint8_t applicationLevelFlags,
                                                           uint8_t fileNo, uint16_t isoFileId,
                                                           uint8_t fileCommSettings, uint8_t readWrite,
                                                           uint8_t change, uint8_t read, uint8_t write,
                                                           size_t recordSize, size_t maxNoOfRecords) {
    // The access rights first, then the sizes.
    if (!checkFileAccessRightParameters(readWrite, change, read, write)) return refuse();
    // Each number is limited on its own; their product, the total size of the file, is not
    // examined here.
    if (recordSize > kMax24 || maxNoOfRecords > kMax24) return refuse();
    ThRequest request = start(code, mode);
    request.byte(applicationLevelFlags);
    request.byte(fileNo);
    if ((applicationLevelFlags & kApplicationFlagIsoFileId) != 0) request.value16(isoFileId);
    request.byte(fileCommSettings);
    request.value16(buildAccessRightsCommandParameters(readWrite, change, read, write));
    // Record size first, then the number of records. Both are size_t in the signature, so
    // exchanged arguments would compile and create a file of a different shape.
    add24(request, recordSize);
    add24(request, maxNoOfRecords);
    return exchange(signature, line);
}

int ThIso14443_4_NXP_MifareDesfire_ImplC3::createLinearRecordFile(
    const C3CmdMode& mode, uint8_t applicationLevelFlags, uint8_t fileNo, uint16_t isoFileId, uint8_t fileCommSettings,
    uint8_t fileReadWriteAccessRights, uint8_t fileChangeAccessRights, uint8_t fileReadAccessRights,
    uint8_t fileWriteAccessRights, size_t recordSize, size_t maxNoOfRecords) {
    KELM_C3_BEGIN(KELM_C3_FILE_ARGS << ", " << KELM_DF_ARG(recordSize) << ", " << KELM_DF_ARG(maxNoOfRecords));
    return createRecordFile(KELM_C3_HERE, kCodeCreateLinearRecordFile, mode, applicationLevelFlags, fileNo,
                            isoFileId, fileCommSettings, fileReadWriteAccessRights, fileChangeAccessRights,
                            fileReadAccessRights, fileWriteAccessRights, recordSize, maxNoOfRecords);
}

// A cyclic DESFire file overwrites its oldest record once it is full, while a linear one refuses
// further records until it is cleared. The request differs from the linear one in the code alone.
int ThIso14443_4_NXP_MifareDesfire_ImplC3::createCyclicRecordFile(
    const C3CmdMode& mode, uint8_t applicationLevelFlags, uint8_t fileNo, uint16_t isoFileId, uint8_t fileCommSettings,
    uint8_t fileReadWriteAccessRights, uint8_t fileChangeAccessRights, uint8_t fileReadAccessRights,
    uint8_t fileWriteAccessRights, size_t recordSize, size_t maxNoOfRecords) {
    KELM_C3_BEGIN(KELM_C3_FILE_ARGS << ", " << KELM_DF_ARG(recordSize) << ", " << KELM_DF_ARG(maxNoOfRecords));
    return createRecordFile(KELM_C3_HERE, kCodeCreateCyclicRecordFile, mode, applicationLevelFlags, fileNo,
                            isoFileId, fileCommSettings, fileReadWriteAccessRights, fileChangeAccessRights,
                            fileReadAccessRights, fileWriteAccessRights, recordSize, maxNoOfRecords);
}

int ThIso14443_4_NXP_MifareDesfire_ImplC3::deleteFile(const C3CmdMode& mode, uint8_t applicationLevelFlags,
                                                     uint8_t fileNo) {
    KELM_C3_BEGIN(KELM_C3_MODE(mode) << ", " << KELM_DF_ARG(applicationLevelFlags) << ", " << KELM_DF_ARG(fileNo));
    ThRequest request = start(kCodeDeleteFile, mode);
    request.byte(applicationLevelFlags);
    request.byte(fileNo);
    return exchange(KELM_C3_HERE);
}

int ThIso14443_4_NXP_MifareDesfire_ImplC3::getFileIds(const C3CmdMode& mode, uint8_t applicationLevelFlags,
                                                     std::vector<uint8_t>& answer) {
    KELM_C3_BEGIN(KELM_C3_MODE(mode) << ", " << KELM_DF_ARG(applicationLevelFlags));
    start(kCodeGetFileIds, mode).byte(applicationLevelFlags);
    return exchangeInto(KELM_C3_HERE, answer);
}

int ThIso14443_4_NXP_MifareDesfire_ImplC3::getIsoFileIds(const C3CmdMode& mode, uint8_t applicationLevelFlags,
                                                        std::vector<uint8_t>& answer) {
    KELM_C3_BEGIN(KELM_C3_MODE(mode) << ", " << KELM_DF_ARG(applicationLevelFlags));
    start(kCodeGetIsoFileIds, mode).byte(applicationLevelFlags);
    return exchangeInto(KELM_C3_HERE, answer);
}

// The settings come back undecoded. Their layout on DESFire depends on the file type, which the
// caller reads from the answer itself.
int ThIso14443_4_NXP_MifareDesfire_ImplC3::getFileSettings(const C3CmdMode& mode, uint8_t applicationLevelFlags,
                                                          uint8_t fileNo, std::vector<uint8_t>& answer) {
    KELM_C3_BEGIN(KELM_C3_MODE(mode) << ", " << KELM_DF_ARG(applicationLevelFlags));
    ThRequest request = start(kCodeGetFileSettings, mode);
    request.byte(applicationLevelFlags);
    request.byte(fileNo);
    return exchangeInto(KELM_C3_HERE, answer);
}

// ---------------------------------------------------------------- data, values, records, transactions

int ThIso14443_4_NXP_MifareDesfire_ImplC3::readStandardData(const C3CmdMode& mode, uint8_t dataManipulationFlags,
                                                           uint8_t fileNo, uint8_t fileCommSettings,
                                                           size_t fileOffset, size_t fileLen,
                                                           std::vector<uint8_t>& fileData) {
    KELM_C3_BEGIN(KELM_C3_MODE(mode) << ", " << KELM_DF_ARG(dataManipulationFlags) << ", " << KELM_DF_ARG(fileNo)
                                     << ", " << KELM_DF_ARG(fileCommSettings) << ", " << KELM_DF_ARG(fileOffset)
                                     << ", " << KELM_DF_ARG(fileLen));
    // Offset and length are tested separately against the three-byte field; whether their sum
    // stays within the file is not tested here.
    if (fileOffset > kMax24 || fileLen > kMax24) return refuse();
    ThRequest request = start(kCodeReadData, mode);
    request.byte(dataManipulationFlags);
    request.byte(fileNo);
    request.byte(fileCommSettings);
    add24(request, fileOffset);
    add24(request, fileLen);
    // The lambda runs inside exchange, before this function returns, so capturing fileLen and
    // fileData by reference is sound.
    return exchange(KELM_C3_HERE, [&] {
        // Another amount than asked is no read of the bytes asked for.
        if (!isFileLength(Payload::bytesLeft(plBuf->response), fileLen)) return Payload::kErrPayloadParser;
        // Reached only once the length has been accepted. On a transfer error or a wrong length
        // fileData keeps its former content.
        copyRemainingResponsePayloadToVector(plBuf->response, fileData, true);
        return 0;
    });
}

// Shared body of writeStandardData and writeRecord. The caller supplies the code and the text for
// data that are too long, since that text names the caller's own parameter.
int ThIso14443_4_NXP_MifareDesfire_ImplC3::writeData(const char* signature, int line, uint8_t code,
                                                    const char* tooLong, const C3CmdMode& mode,
                                                    uint8_t dataManipulationFlags, uint8_t fileNo,
                                                    uint8_t fileCommSettings, size_t fileOffset,
                                                    const std::vector<uint8_t>& data) {
    // The offset first: a call wrong in both is refused without a line.
    if (fileOffset > kMax24) return refuse();
    // 1024 bytes pass, 1025 are refused with the text in the log. An empty vector passes this
    // check.
    if (data.size() > kMaxWriteData) return refuse(signature, line, tooLong);
    ThRequest request = start(code, mode);
    request.byte(dataManipulationFlags);
    request.byte(fileNo);
    request.byte(fileCommSettings);
    add24(request, fileOffset);
    // The length is written before the data, so the request already announces bytes that are not
    // in it yet.
    add24(request, data.size());
    // The padding width of 0 adds the data at their own length. If they do not fit, the request
    // would announce more than it holds, so the operation ends here with a build error and without
    // sending.
    if (!addVectorToRequestPadRight(plBuf->request, data, 0)) return setLastError(Payload::kErrPayloadBuild);
    return exchange(signature, line);
}

// For a standard data file DESFire writes directly to the card, without a commit; for a backup
// file the same command needs commitTransaction.
int ThIso14443_4_NXP_MifareDesfire_ImplC3::writeStandardData(const C3CmdMode& mode, uint8_t dataManipulationFlags,
                                                            uint8_t fileNo, uint8_t fileCommSettings,
                                                            size_t fileOffset, const std::vector<uint8_t>& fileData) {
    KELM_C3_BEGIN(KELM_C3_MODE(mode) << ", " << KELM_DF_ARG(dataManipulationFlags) << ", " << KELM_DF_ARG(fileNo)
                                     << ", " << KELM_DF_ARG(fileCommSettings) << ", " << KELM_DF_ARG(fileOffset)
                                     << ", fileLen=" << fileData.size());
    return writeData(KELM_C3_HERE, kCodeWriteData, "The size of 'fileData' is limited to 1024", mode,
                     dataManipulationFlags, fileNo, fileCommSettings, fileOffset, fileData);
}

// Reads a value file into an unsigned number. The limits in createValueFile are signed, so a
// caller using negative values has to convert the result: four bytes FF arrive as 4294967295,
// which is -1 as an int32_t.
int ThIso14443_4_NXP_MifareDesfire_ImplC3::getValue(const C3CmdMode& mode, uint8_t dataManipulationFlags,
                                                   uint8_t fileNo, uint8_t fileCommSettings, uint32_t& value) {
    KELM_C3_BEGIN(KELM_C3_MODE(mode) << ", " << KELM_DF_ARG(dataManipulationFlags) << ", " << KELM_DF_ARG(fileNo)
                                     << ", " << KELM_DF_ARG(fileCommSettings));
    ThRequest request = start(kCodeGetValue, mode);
    request.byte(dataManipulationFlags);
    request.byte(fileNo);
    request.byte(fileCommSettings);
    return exchange(KELM_C3_HERE, [&] {
        ThAnswer answer(plBuf->response);
        // Exactly the four value bytes, least significant first.
        if (Payload::Amount::exactly(answer.left(), kValueBytes) != 0) return Payload::kErrPayloadLength;
        // Collected in a local first, so value is assigned once and complete, and stays untouched
        // when the transfer or the length check fails.
        uint32_t read = 0;
        // The shift runs through 0, 8, 16 and 24, one answer byte each: 10 27 00 00 gives 0x10 |
        // 0x2700 = 0x2710, or 10000. The cast comes before the shift so that a high last byte is
        // not shifted into the sign bit of an int.
        for (int shift = 0; shift < 32; shift += 8) read |= static_cast<uint32_t>(answer.byte()) << shift;
        value = read;
        return 0;
    });
}

// Shared body of credit, debit and limitedCredit. The amount may be any 32-bit number; nothing is
// compared with the file's limits here, so a rejection shows up as the result of the exchange.
int ThIso14443_4_NXP_MifareDesfire_ImplC3::valueCommand(const char* signature, int line, uint8_t code,
                                                       const C3CmdMode& mode, uint8_t dataManipulationFlags,
                                                       uint8_t fileNo, uint8_t fileCommSettings, uint32_t amount) {
    ThRequest request = start(code, mode);
    request.byte(dataManipulationFlags);
    request.byte(fileNo);
    request.byte(fileCommSettings);
    add32(request, amount);
    return exchange(signature, line);
}

// DESFire keeps a changed value pending until the transaction is committed. No commit is called
// here, so the caller follows up with commitTransaction, or with abortTransaction to drop the
// change.
int ThIso14443_4_NXP_MifareDesfire_ImplC3::credit(const C3CmdMode& mode, uint8_t dataManipulationFlags,
                                                 uint8_t fileNo, uint8_t fileCommSettings, uint32_t creditValue) {
    KELM_C3_BEGIN(KELM_C3_MODE(mode) << ", " << KELM_DF_ARG(dataManipulationFlags) << ", " << KELM_DF_ARG(fileNo)
                                     << ", " << KELM_DF_ARG(fileCommSettings) << ", " << KELM_DF_ARG(creditValue));
    return valueCommand(KELM_C3_HERE, kCodeCredit, mode, dataManipulationFlags, fileNo, fileCommSettings,
                        creditValue);
}

// The amount is given as a positive number; the direction lies in the command code, not in a sign.
int ThIso14443_4_NXP_MifareDesfire_ImplC3::debit(const C3CmdMode& mode, uint8_t dataManipulationFlags, uint8_t fileNo,
                                                uint8_t fileCommSettings, uint32_t debitValue) {
    KELM_C3_BEGIN(KELM_C3_MODE(mode) << ", " << KELM_DF_ARG(dataManipulationFlags) << ", " << KELM_DF_ARG(fileNo)
                                     << ", " << KELM_DF_ARG(fileCommSettings) << ", " << KELM_DF_ARG(debitValue));
    return valueCommand(KELM_C3_HERE, kCodeDebit, mode, dataManipulationFlags, fileNo, fileCommSettings, debitValue);
}

// On DESFire this command works only for a file created with limited credit enabled, the last
// parameter of createValueFile.
int ThIso14443_4_NXP_MifareDesfire_ImplC3::limitedCredit(const C3CmdMode& mode, uint8_t dataManipulationFlags,
                                                        uint8_t fileNo, uint8_t fileCommSettings,
                                                        uint32_t creditValue) {
    KELM_C3_BEGIN(KELM_C3_MODE(mode) << ", " << KELM_DF_ARG(dataManipulationFlags) << ", " << KELM_DF_ARG(fileNo)
                                     << ", " << KELM_DF_ARG(fileCommSettings) << ", " << KELM_DF_ARG(creditValue));
    return valueCommand(KELM_C3_HERE, kCodeLimitedCredit, mode, dataManipulationFlags, fileNo, fileCommSettings,
                        creditValue);
}

// The offset counts bytes within the record, not records. As with the value commands, the new
// record becomes valid on the card only with a commit.
int ThIso14443_4_NXP_MifareDesfire_ImplC3::writeRecord(const C3CmdMode& mode, uint8_t dataManipulationFlags,
                                                      uint8_t fileNo, uint8_t fileCommSettings, size_t fileOffset,
                                                      const std::vector<uint8_t>& recordData) {
    KELM_C3_BEGIN(KELM_C3_MODE(mode) << ", " << KELM_DF_ARG(dataManipulationFlags) << ", " << KELM_DF_ARG(fileNo)
                                     << ", " << KELM_DF_ARG(fileCommSettings) << ", " << KELM_DF_ARG(fileOffset)
                                     << ", recordDataSize=" << recordData.size());
    return writeData(KELM_C3_HERE, kCodeWriteRecord, "The size of 'recordData' is limited to 1024", mode,
                     dataManipulationFlags, fileNo, fileCommSettings, fileOffset, recordData);
}

// Reads several records as one run of bytes. recordSize is sent with the request and also used to
// judge the answer, so it must match the size the file was created with.
int ThIso14443_4_NXP_MifareDesfire_ImplC3::readRecords(const C3CmdMode& mode, uint8_t dataManipulationFlags,
                                                      uint8_t fileNo, uint8_t fileCommSettings, size_t recordOffset,
                                                      size_t noOfRecords, size_t recordSize,
                                                      std::vector<uint8_t>& recordData) {
    KELM_C3_BEGIN(KELM_C3_MODE(mode) << ", " << KELM_DF_ARG(dataManipulationFlags) << ", " << KELM_DF_ARG(fileNo)
                                     << ", " << KELM_DF_ARG(fileCommSettings) << ", " << KELM_DF_ARG(recordOffset)
                                     << ", " << KELM_DF_ARG(noOfRecords) << ", " << KELM_DF_ARG(recordSize));
    // All three numbers go into three-byte fields. Offset and count are in records, while
    // recordSize is in bytes.
    if (recordOffset > kMax24 || noOfRecords > kMax24 || recordSize > kMax24) return refuse();
    ThRequest request = start(kCodeReadRecords, mode);
    request.byte(dataManipulationFlags);
    request.byte(fileNo);
    request.byte(fileCommSettings);
    add24(request, recordOffset);
    add24(request, noOfRecords);
    add24(request, recordSize);
    return exchange(KELM_C3_HERE, [&] {
        // The answer is judged by count and record size together, because the amount of data
        // follows from both; a mismatch is a parser error and leaves recordData as it was.
        if (!isRecordsLength(Payload::bytesLeft(plBuf->response), noOfRecords, recordSize))
            return Payload::kErrPayloadParser;
        copyRemainingResponsePayloadToVector(plBuf->response, recordData, true);
        return 0;
    });
}

// Empties the record file but keeps the file itself, unlike deleteFile. DESFire applies the
// clearing with the next commit.
int ThIso14443_4_NXP_MifareDesfire_ImplC3::clearRecordFile(const C3CmdMode& mode, uint8_t dataManipulationFlags,
                                                          uint8_t fileNo, uint8_t fileCommSettings) {
    KELM_C3_BEGIN(KELM_C3_MODE(mode) << ", " << KELM_DF_ARG(dataManipulationFlags) << ", " << KELM_DF_ARG(fileNo)
                                     << ", " << KELM_DF_ARG(fileCommSettings));
    ThRequest request = start(kCodeClearRecordFile, mode);
    request.byte(dataManipulationFlags);
    request.byte(fileNo);
    request.byte(fileCommSettings);
    return exchange(KELM_C3_HERE);
}

// Makes the pending changes of the selected application's backup, value and record files valid
// together, which is why related credits, debits and record writes can be sent first and confirmed
// by one call.
int ThIso14443_4_NXP_MifareDesfire_ImplC3::commitTransaction(const C3CmdMode& mode, uint8_t dataManipulationFlags) {
    KELM_C3_BEGIN(KELM_C3_MODE(mode) << ", " << KELM_DF_ARG(dataManipulationFlags));
    start(kCodeCommitTransaction, mode).byte(dataManipulationFlags);
    return exchange(KELM_C3_HERE);
}

// Drops those pending changes instead. Data already written to standard data files are not taken
// back, since they never belonged to the transaction.
int ThIso14443_4_NXP_MifareDesfire_ImplC3::abortTransaction(const C3CmdMode& mode, uint8_t dataManipulationFlags) {
    KELM_C3_BEGIN(KELM_C3_MODE(mode) << ", " << KELM_DF_ARG(dataManipulationFlags));
    start(kCodeAbortTransaction, mode).byte(dataManipulationFlags);
    return exchange(KELM_C3_HERE);
}

}  // namespace TagHandler
}  // namespace KELM

/*
 * Runs DESFire operations over two routes. Authentication, key changes, file settings and file
 * data go out as reader command 0xC1, built in the shared request buffer and sent with
 * transceive(). The remaining operations are native card frames, built in nativeRequest and sent
 * through the handler's apdu(), either once or in a loop that joins the frames of a long answer. A
 * public operation takes the reader's command lock, logs its call, resets the errors, checks its
 * arguments where it has limits, and leaves its result as the reader's last one.
 */
#include "Th14443_4_NXP_MifareDesfire_ImplC1.h"

#include <cstring>

#include "IntRdrBase.h"
#include "Payload.h"
#include "PayloadAmount.h"
#include "Th14443Log.h"
#include "ThPayload.h"

namespace KELM {
namespace TagHandler {

namespace {
constexpr uint8_t kCmdDesfireC1 = 0xC1;
// Third byte of the 0xC1 requests, written by newC1Request.
constexpr uint8_t kModeReaderCrypto = 0x00;

// Reader command 0xC1 codes.
constexpr uint8_t kCodeAuthenticate = 0xFA;
constexpr uint8_t kCodeChangeKeySettings = 0x54;
constexpr uint8_t kCodeChangeKey = 0xC4;
constexpr uint8_t kCodeChangeFileSettings = 0x5F;
constexpr uint8_t kCodeGetValue = 0x6C;
constexpr uint8_t kCodeCredit = 0x0C;
constexpr uint8_t kCodeDebit = 0xDC;
constexpr uint8_t kCodeLimitedCredit = 0x1C;
constexpr uint8_t kCodeClearRecordFile = 0xEB;
constexpr uint8_t kCodeReadData = 0xBD;
constexpr uint8_t kCodeWriteData = 0x3D;
constexpr uint8_t kCodeWriteRecord = 0x3B;
constexpr uint8_t kCodeReadRecords = 0xBB;

// Native DESFire command codes.
constexpr uint8_t kNativeGetKeySettings = 0x45;
constexpr uint8_t kNativeGetKeyVersion = 0x64;
constexpr uint8_t kNativeCreateApplication = 0xCA;
constexpr uint8_t kNativeDeleteApplication = 0xDA;
constexpr uint8_t kNativeGetApplicationIds = 0x6A;
constexpr uint8_t kNativeFreeMemory = 0x6E;
constexpr uint8_t kNativeGetDfNames = 0x6D;
constexpr uint8_t kNativeSelectApplication = 0x5A;
constexpr uint8_t kNativeFormatPicc = 0xFC;
constexpr uint8_t kNativeGetVersion = 0x60;
constexpr uint8_t kNativeGetCardUid = 0x51;
constexpr uint8_t kNativeSetConfiguration = 0x5C;
constexpr uint8_t kNativeGetFileIds = 0x6F;
constexpr uint8_t kNativeGetFileSettings = 0xF5;
constexpr uint8_t kNativeCreateStdDataFile = 0xCD;
constexpr uint8_t kNativeCreateBackupDataFile = 0xCB;
constexpr uint8_t kNativeCreateValueFile = 0xCC;
constexpr uint8_t kNativeCreateLinearRecordFile = 0xC1;
constexpr uint8_t kNativeCreateCyclicRecordFile = 0xC0;
constexpr uint8_t kNativeDeleteFile = 0xDF;
constexpr uint8_t kNativeGetIsoFileIds = 0x61;
constexpr uint8_t kNativeCommitTransaction = 0xC7;
constexpr uint8_t kNativeAbortTransaction = 0xA7;
// Has two roles: as the status byte of an answer it says that more data follows, and as the first
// byte of a request it fetches that data.
constexpr uint8_t kAdditionalFrame = 0xAF;

// KeySett2 bit of an application whose files carry ISO file ids: its
// creation frame carries the application's own ISO file id.
constexpr uint8_t kKeySetting2IsoFileIds = 0x20;

// "Reader response processing failed": a value answer that is not 4 bytes.
constexpr int kErrResponseProcessing = -125;

// Largest value that fits the 3-byte fields for application ids, offsets, lengths and counts.
constexpr uint32_t kMax24 = 0xFFFFFF;
// Limit of writeStandardData alone; writeRecord is bounded by the room in the request buffer.
constexpr size_t kMaxWriteData = 1024;
// Room a native request keeps, and the frames a multi-frame answer may take.
constexpr size_t kNativeRoom = 24;
// Ends the loop in loopApduAsLongAsResponseIsAF when a card keeps announcing further frames.
constexpr size_t kMaxFrames = 1024;
// Key fields of a key change: each key padded to 24 bytes; the first 64
// request bytes (the 59 of the request and more) are wiped after it.
constexpr int kKeyField = 24;
// The request is 7 bytes of head, 3 single bytes, two fields of 24 and the version, so 59 in all.
// A longer request would need a larger value here.
constexpr size_t kWipedBytes = 64;

// The lengths are those of single DES, two-key 3DES or AES, and three-key 3DES keys.
bool isKeyLength(size_t n) { return n == 8 || n == 16 || n == 24; }

}  // namespace

// Writes the 7 bytes that open a 0xC1 request. Command 0xFA with id 0x012345 and key index 2 gives
// C1 FA 00 45 23 01 02. The id must have been checked against kMax24 by the caller, because add24
// keeps just its low 3 bytes.
void ThIso14443_4_NXP_MifareDesfire_ImplC1::newC1Request(ZkPayl& request, uint8_t command, uint32_t applicationId,
                                                        uint8_t readerKeyIndex) {
    // The writers that callers make afterwards from the same request go on behind these bytes.
    ThRequest out(request, {kCmdDesfireC1, command, kModeReaderCrypto});
    add24(out, applicationId);
    out.byte(readerKeyIndex);
}

// Least significant byte first: 0x1234 becomes 34 12.
void ThIso14443_4_NXP_MifareDesfire_ImplC1::add16BitValueToVector(std::vector<uint8_t>& out, uint16_t value) {
    out.push_back(static_cast<uint8_t>(value));
    out.push_back(static_cast<uint8_t>(value >> 8));
}

// Least significant byte first: 0x012345 becomes 45 23 01. The top byte of value is dropped
// without notice, so callers compare with kMax24 before they get here.
void ThIso14443_4_NXP_MifareDesfire_ImplC1::add24BitValueToVector(std::vector<uint8_t>& out, uint32_t value) {
    out.push_back(static_cast<uint8_t>(value));
    out.push_back(static_cast<uint8_t>(value >> 8));
    out.push_back(static_cast<uint8_t>(value >> 16));
}

void ThIso14443_4_NXP_MifareDesfire_ImplC1::add32BitSignedValueToVector(std::vector<uint8_t>& out, int32_t value) {
    // Converting to unsigned keeps the two's complement pattern and makes the shifts well defined
    // for negative values: -2 becomes FE FF FF FF.
    const uint32_t bits = static_cast<uint32_t>(value);
    add24BitValueToVector(out, bits);
    out.push_back(static_cast<uint8_t>(bits >> 24));
}

// ---------------------------------------------------------------- 0xC1

int ThIso14443_4_NXP_MifareDesfire_ImplC1::authenticate(uint32_t applicationId, uint8_t readerKeyIndex,
                                                        uint8_t desFireKeyNo) {
    // Declared first and so released last: the error reset, the build in the shared buffer, the
    // exchange and the storing of the result all happen under one lock. Taking it later would let
    // another thread's command overwrite the buffer or the last result in between.
    Operation op(*reader);
    KELM_TH14443_LOG_CALL(KELM_DF_ARG(applicationId) << ", " << KELM_DF_ARG(readerKeyIndex) << ", "
                                                     << KELM_DF_ARG(desFireKeyNo));
    // Runs before the argument checks, so that a refused call does not leave the error source or
    // ISO error of an earlier command standing beside its own result.
    resetErrors();
    // Without this check the id would be cut to 3 bytes: 0x1000000 would go out as 0, which names
    // the PICC level instead of an application.
    if (applicationId > kMax24) return setLastError(Payload::kErrCommandParameter);
    newC1Request(plBuf->request, kCodeAuthenticate, applicationId, readerKeyIndex);
    // Appended as the eighth and last byte of the request.
    ThRequest(plBuf->request).byte(desFireKeyNo);
    // Stores the exchange result while the lock is still held, since op is destroyed after the
    // return value has been computed.
    return setLastError(transceive());
}

// Sends 8 bytes: for id 1, key index 0 and settings 0x0F they are C1 54 00 01 00 00 00 0F. The
// meaning of the settings bits is not checked here.
int ThIso14443_4_NXP_MifareDesfire_ImplC1::changeKeySettings(uint32_t applicationId, uint8_t readerKeyIndex,
                                                             uint8_t newKeySettings) {
    Operation op(*reader);
    KELM_TH14443_LOG_CALL(KELM_DF_ARG(applicationId) << ", " << KELM_DF_ARG(readerKeyIndex) << ", "
                                                     << KELM_DF_ARG(newKeySettings));
    resetErrors();
    if (applicationId > kMax24) return setLastError(Payload::kErrCommandParameter);
    newC1Request(plBuf->request, kCodeChangeKeySettings, applicationId, readerKeyIndex);
    ThRequest(plBuf->request).byte(newKeySettings);
    return setLastError(transceive());
}

// Checks both key lengths, builds a request of fixed size with each key in a 24-byte field, sends
// it, and wipes the buffer before the result is returned. The caller's own key vectors are const
// here and stay as they are, so clearing them is up to the caller.
int ThIso14443_4_NXP_MifareDesfire_ImplC1::changeKey(uint32_t applicationId, uint8_t readerKeyIndex,
                                                     uint8_t desFireKeyNo, uint8_t keyNoToBeChanged,
                                                     uint8_t aesNewKeyVersion, const std::vector<uint8_t>& oldKey,
                                                     const std::vector<uint8_t>& newKey) {
    Operation op(*reader);
    // The keys appear with their lengths alone. Their bytes must stay out of this line, as it goes
    // to the log.
    KELM_TH14443_LOG_CALL(KELM_DF_ARG(applicationId)
                          << ", " << KELM_DF_ARG(readerKeyIndex) << ", " << KELM_DF_ARG(desFireKeyNo) << ", "
                          << KELM_DF_ARG(keyNoToBeChanged) << ", " << KELM_DF_ARG(aesNewKeyVersion)
                          << ", oldKeyLen=" << oldKey.size() << ", newKeyLen=" << newKey.size());
    resetErrors();
    if (applicationId > kMax24) return setLastError(Payload::kErrCommandParameter);
    // The PICC master key may change its kind: 0x80 names an AES key, 0x40 a
    // three-key 3DES key; every other key keeps its length. An id past its
    // 3 bytes is refused above, so the id checked is the one sent.
    const bool piccLevel = applicationId == 0;
    // Starts from the rule that a key keeps its length; the next two lines replace it for the PICC
    // master key. At id 0, an 8-byte old key with key number 0x80 asks for a 16-byte new key. In
    // any other application, 0x80 gets no such exception.
    size_t newLength = oldKey.size();
    if (piccLevel && keyNoToBeChanged == 0x80) newLength = 16;
    if (piccLevel && keyNoToBeChanged == 0x40) newLength = 24;
    // Checking the old key's length is enough for both: newLength is either that length, 16 or 24.
    // It also guarantees that neither key exceeds its 24-byte field.
    if (!isKeyLength(oldKey.size()) || newKey.size() != newLength)
        return setLastError(Payload::kErrCommandParameter);
    newC1Request(plBuf->request, kCodeChangeKey, applicationId, readerKeyIndex);
    ThRequest request(plBuf->request);
    request.byte(desFireKeyNo);
    request.byte(keyNoToBeChanged);
    // The real length of the new key has to be sent, since the zeros behind a shorter key cannot
    // be told from key bytes.
    request.byte(static_cast<uint8_t>(newKey.size()));
    // A 16-byte key is followed by 8 zeros, so the new key starts at byte 34 and the version at
    // byte 58, counted from 0, whatever the key lengths.
    addVectorToRequestPadRight(plBuf->request, oldKey, kKeyField);
    addVectorToRequestPadRight(plBuf->request, newKey, kKeyField);
    // Goes behind the two key fields, although the helper appended them through a writer of its
    // own: both writers work on the same request.
    request.byte(aesNewKeyVersion);
    // Held in a variable because the wipe has to come after the exchange and before the return.
    // The wipe uses explicit_bzero, since a compiler may remove a plain memset whose effect it
    // considers unused.
    const int result = transceive();
    // No key byte stays in the request buffer, whatever the outcome.
    explicit_bzero(plBuf->request.m_data, kWipedBytes);
    // Length and cursor go back to the start, so the buffer holds an empty request and not 59
    // zeroed bytes.
    plBuf->request.m_length = 0;
    plBuf->request.m_cursor = plBuf->request.m_data;
    return setLastError(result);
}

// Sends the 10-byte head of fileRequest and the packed access rights, 12 bytes in all. The
// communication setting is passed on as given; the four rights are limited to one nibble each.
int ThIso14443_4_NXP_MifareDesfire_ImplC1::changeFileSettings(
    uint32_t applicationId, uint8_t readerKeyIndex, uint8_t desFireKeyNo, uint8_t fileNo, uint8_t newFileCommSettings,
    uint8_t newFileReadWriteAccessRights, uint8_t newFileChangeAccessRights, uint8_t newFileReadAccessRights,
    uint8_t newFileWriteAccessRights) {
    Operation op(*reader);
    KELM_TH14443_LOG_CALL(KELM_DF_ARG(applicationId)
                          << ", " << KELM_DF_ARG(readerKeyIndex) << ", " << KELM_DF_ARG(desFireKeyNo) << ", "
                          << KELM_DF_ARG(fileNo) << ", " << KELM_DF_ARG(newFileCommSettings) << ", "
                          << KELM_DF_ARG(newFileReadWriteAccessRights) << ", " << KELM_DF_ARG(newFileChangeAccessRights)
                          << ", " << KELM_DF_ARG(newFileReadAccessRights) << ", "
                          << KELM_DF_ARG(newFileWriteAccessRights));
    resetErrors();
    if (applicationId > kMax24) return setLastError(Payload::kErrCommandParameter);
    // Has to come before the rights are packed: a change right of 0x12 would otherwise set a bit
    // in the read-write nibble.
    if (!checkFileAccessRightParameters(newFileReadWriteAccessRights, newFileChangeAccessRights,
                                        newFileReadAccessRights, newFileWriteAccessRights))
        return setLastError(Payload::kErrCommandParameter);
    fileRequest(kCodeChangeFileSettings, applicationId, readerKeyIndex, desFireKeyNo, fileNo, newFileCommSettings);
    ThRequest(plBuf->request)
        .value16(buildAccessRightsCommandParameters(newFileReadWriteAccessRights, newFileChangeAccessRights,
                                                    newFileReadAccessRights, newFileWriteAccessRights));
    return setLastError(transceive());
}

// Writes the 10 bytes that open the 0xC1 file commands: the 7 of newC1Request, then key number,
// file number and communication setting. It sends nothing and checks nothing. Callers check the
// application id first and append the fields of their own command behind it.
void ThIso14443_4_NXP_MifareDesfire_ImplC1::fileRequest(uint8_t code, uint32_t applicationId, uint8_t readerKeyIndex,
                                                       uint8_t desFireKeyNo, uint8_t fileNo,
                                                       uint8_t fileCommSettings) {
    newC1Request(plBuf->request, code, applicationId, readerKeyIndex);
    ThRequest request(plBuf->request);
    request.byte(desFireKeyNo);
    request.byte(fileNo);
    request.byte(fileCommSettings);
}

// Asks for fileLen bytes from fileOffset and hands them over only when the answer has that amount.
// A request for 16 bytes that brings 12 ends in the parser error with fileData empty.
int ThIso14443_4_NXP_MifareDesfire_ImplC1::readStandardData(uint32_t applicationId, uint8_t readerKeyIndex,
                                                            uint8_t desFireKeyNo, uint8_t fileNo,
                                                            uint8_t fileCommSettings, size_t fileOffset,
                                                            size_t fileLen, std::vector<uint8_t>& fileData) {
    Operation op(*reader);
    KELM_TH14443_LOG_CALL(KELM_DF_ARG(applicationId)
                          << ", " << KELM_DF_ARG(readerKeyIndex) << ", " << KELM_DF_ARG(desFireKeyNo) << ", "
                          << KELM_DF_ARG(fileNo) << ", " << KELM_DF_ARG(fileCommSettings) << ", "
                          << KELM_DF_ARG(fileOffset) << ", " << KELM_DF_ARG(fileLen));
    resetErrors();
    if (applicationId > kMax24) return setLastError(Payload::kErrCommandParameter);
    // Both values travel in 3 bytes. A length of 0x1000000 would be sent as 0 and so read to the
    // end of the file.
    if (fileOffset > kMax24 || fileLen > kMax24) return setLastError(Payload::kErrCommandParameter);
    // Cleared after the checks and before the exchange: a refused argument leaves the caller's
    // vector as it was, while a failed read leaves it empty.
    fileData.clear();
    fileRequest(kCodeReadData, applicationId, readerKeyIndex, desFireKeyNo, fileNo, fileCommSettings);
    ThRequest request(plBuf->request);
    add24(request, static_cast<uint32_t>(fileOffset));
    // Completes a request of 16 bytes; a length of 0 is sent as it is.
    add24(request, static_cast<uint32_t>(fileLen));
    // Not const, because an answer of the wrong length turns a status of 0 into an error below.
    int result = transceive();
    // Another amount than asked is no read of the bytes asked for.
    if (result == 0 && !isFileLength(Payload::bytesLeft(plBuf->response), fileLen))
        result = Payload::kErrPayloadParser;
    // The response cursor stands behind the status byte here, so the bytes left are the file data
    // alone.
    if (result == 0) ThAnswer(plBuf->response).bytes(Payload::bytesLeft(plBuf->response), fileData);
    return setLastError(result);
}

// The request is the 10-byte head, offset, length and then the data. Three bytes for offset 16 put
// 10 00 00 03 00 00 behind the head, followed by the data, 19 bytes in all.
int ThIso14443_4_NXP_MifareDesfire_ImplC1::writeStandardData(uint32_t applicationId, uint8_t readerKeyIndex,
                                                             uint8_t desFireKeyNo, uint8_t fileNo,
                                                             uint8_t fileCommSettings, size_t fileOffset,
                                                             const std::vector<uint8_t>& fileData) {
    Operation op(*reader);
    KELM_TH14443_LOG_CALL(KELM_DF_ARG(applicationId)
                          << ", " << KELM_DF_ARG(readerKeyIndex) << ", " << KELM_DF_ARG(desFireKeyNo) << ", "
                          << KELM_DF_ARG(fileNo) << ", " << KELM_DF_ARG(fileCommSettings) << ", "
                          << KELM_DF_ARG(fileOffset) << ", fileDataSize=" << fileData.size());
    resetErrors();
    if (applicationId > kMax24) return setLastError(Payload::kErrCommandParameter);
    // An empty write is refused here and not sent with a length of 0. The limit of 1024 also keeps
    // the length within its 3-byte field.
    if (fileData.empty() || fileData.size() > kMaxWriteData || fileOffset > kMax24)
        return setLastError(Payload::kErrCommandParameter);
    fileRequest(kCodeWriteData, applicationId, readerKeyIndex, desFireKeyNo, fileNo, fileCommSettings);
    ThRequest request(plBuf->request);
    add24(request, static_cast<uint32_t>(fileOffset));
    // Taken from the vector itself, so the announced length and the data cannot disagree.
    add24(request, static_cast<uint32_t>(fileData.size()));
    request.bytes(fileData);
    return setLastError(transceive());
}

// Reads the 4-byte value of a value file. The caller's variable is written at the very end, so it
// keeps its old content after any failure.
int ThIso14443_4_NXP_MifareDesfire_ImplC1::getValue(uint32_t applicationId, uint8_t readerKeyIndex,
                                                    uint8_t desFireKeyNo, uint8_t fileNo, uint8_t fileCommSettings,
                                                    uint32_t& value) {
    Operation op(*reader);
    KELM_TH14443_LOG_CALL(KELM_DF_ARG(applicationId) << ", " << KELM_DF_ARG(readerKeyIndex) << ", "
                                                     << KELM_DF_ARG(desFireKeyNo) << ", " << KELM_DF_ARG(fileNo)
                                                     << ", " << KELM_DF_ARG(fileCommSettings));
    resetErrors();
    if (applicationId > kMax24) return setLastError(Payload::kErrCommandParameter);
    fileRequest(kCodeGetValue, applicationId, readerKeyIndex, desFireKeyNo, fileNo, fileCommSettings);
    const int result = transceive();
    // An answer with an error status holds no value, so it is not measured against the 4 bytes
    // below.
    if (result != 0) return setLastError(result);
    ThAnswer answer(plBuf->response);
    // Checked before the bytes are read: a shorter answer has no complete value, and a longer one
    // is not the expected kind of answer.
    if (Payload::Amount::exactly(answer.left(), 4) != 0) return setLastError(kErrResponseProcessing);
    uint32_t read = 0;
    // Puts the bytes together with the least significant first: 10 27 00 00 gives 0x2710, which is
    // 10000. The result is unsigned, while createValueFile takes signed limits, so a stored -1
    // arrives as 0xFFFFFFFF.
    for (int shift = 0; shift < 32; shift += 8) read |= static_cast<uint32_t>(answer.byte()) << shift;
    value = read;
    return setLastError(0);
}

// Common body of credit, debit and limitedCredit, which differ in the code byte. It takes no lock
// itself: the callers hold an Operation and have logged the call under their own name. A new
// caller has to do the same.
int ThIso14443_4_NXP_MifareDesfire_ImplC1::valueCommand(uint8_t code, uint32_t applicationId, uint8_t readerKeyIndex,
                                                        uint8_t desFireKeyNo, uint8_t fileNo,
                                                        uint8_t fileCommSettings, uint32_t amount) {
    resetErrors();
    if (applicationId > kMax24) return setLastError(Payload::kErrCommandParameter);
    fileRequest(code, applicationId, readerKeyIndex, desFireKeyNo, fileNo, fileCommSettings);
    ThRequest request(plBuf->request);
    // The amount uses the full 32 bits, so it needs no range check: 500 goes out as F4 01 00 00.
    // The request is then 14 bytes long.
    add32(request, amount);
    return setLastError(transceive());
}

// The amount is unsigned, so a credit cannot carry a negative number; lowering the value is the
// job of debit.
int ThIso14443_4_NXP_MifareDesfire_ImplC1::credit(uint32_t applicationId, uint8_t readerKeyIndex,
                                                  uint8_t desFireKeyNo, uint8_t fileNo, uint8_t fileCommSettings,
                                                  uint32_t creditValue) {
    Operation op(*reader);
    KELM_TH14443_LOG_CALL(KELM_DF_ARG(applicationId)
                          << ", " << KELM_DF_ARG(readerKeyIndex) << ", " << KELM_DF_ARG(desFireKeyNo) << ", "
                          << KELM_DF_ARG(fileNo) << ", " << KELM_DF_ARG(fileCommSettings) << ", "
                          << KELM_DF_ARG(creditValue));
    return valueCommand(kCodeCredit, applicationId, readerKeyIndex, desFireKeyNo, fileNo, fileCommSettings,
                        creditValue);
}

// The amount is passed as a positive number, and the command code alone makes it a subtraction:
// 500 is sent as F4 01 00 00, just as in a credit.
int ThIso14443_4_NXP_MifareDesfire_ImplC1::debit(uint32_t applicationId, uint8_t readerKeyIndex,
                                                 uint8_t desFireKeyNo, uint8_t fileNo, uint8_t fileCommSettings,
                                                 uint32_t debitValue) {
    Operation op(*reader);
    KELM_TH14443_LOG_CALL(KELM_DF_ARG(applicationId)
                          << ", " << KELM_DF_ARG(readerKeyIndex) << ", " << KELM_DF_ARG(desFireKeyNo) << ", "
                          << KELM_DF_ARG(fileNo) << ", " << KELM_DF_ARG(fileCommSettings) << ", "
                          << KELM_DF_ARG(debitValue));
    return valueCommand(kCodeDebit, applicationId, readerKeyIndex, desFireKeyNo, fileNo, fileCommSettings,
                        debitValue);
}

// DESFire accepts this command only if limited credit was enabled for the file, which
// createValueFile sets with its last byte. That is decided by the card and not tested here.
int ThIso14443_4_NXP_MifareDesfire_ImplC1::limitedCredit(uint32_t applicationId, uint8_t readerKeyIndex,
                                                         uint8_t desFireKeyNo, uint8_t fileNo,
                                                         uint8_t fileCommSettings, uint32_t creditValue) {
    Operation op(*reader);
    KELM_TH14443_LOG_CALL(KELM_DF_ARG(applicationId)
                          << ", " << KELM_DF_ARG(readerKeyIndex) << ", " << KELM_DF_ARG(desFireKeyNo) << ", "
                          << KELM_DF_ARG(fileNo) << ", " << KELM_DF_ARG(fileCommSettings) << ", "
                          << KELM_DF_ARG(creditValue));
    return valueCommand(kCodeLimitedCredit, applicationId, readerKeyIndex, desFireKeyNo, fileNo, fileCommSettings,
                        creditValue);
}

// Writes recordData into a record from fileOffset on, with the same layout as writeStandardData.
// There is no fixed limit of 1024 bytes here: the room left in the request buffer behind the 16
// bytes of head, offset and length decides.
int ThIso14443_4_NXP_MifareDesfire_ImplC1::writeRecord(uint32_t applicationId, uint8_t readerKeyIndex,
                                                       uint8_t desFireKeyNo, uint8_t fileNo,
                                                       uint8_t fileCommSettings, size_t fileOffset,
                                                       const std::vector<uint8_t>& recordData) {
    Operation op(*reader);
    KELM_TH14443_LOG_CALL(KELM_DF_ARG(applicationId)
                          << ", " << KELM_DF_ARG(readerKeyIndex) << ", " << KELM_DF_ARG(desFireKeyNo) << ", "
                          << KELM_DF_ARG(fileNo) << ", " << KELM_DF_ARG(fileCommSettings) << ", "
                          << KELM_DF_ARG(fileOffset) << ", recordDataSize=" << recordData.size());
    resetErrors();
    if (applicationId > kMax24) return setLastError(Payload::kErrCommandParameter);
    // Keeps offset and length within their 3-byte fields, so that what is announced to the reader
    // matches the data behind it.
    if (fileOffset > kMax24 || recordData.size() > kMax24) return setLastError(Payload::kErrCommandParameter);
    fileRequest(kCodeWriteRecord, applicationId, readerKeyIndex, desFireKeyNo, fileNo, fileCommSettings);
    ThRequest request(plBuf->request);
    add24(request, static_cast<uint32_t>(fileOffset));
    add24(request, static_cast<uint32_t>(recordData.size()));
    // Data the request buffer cannot take is refused before anything goes out.
    if (!request.bytes(recordData)) return setLastError(Payload::kErrPayloadBuild);
    return setLastError(transceive());
}

// Reads noOfRecords records from recordOffset on. The record size is sent along and also serves to
// check the answer: 3 records of 10 bytes must bring exactly 30 bytes. recordData is not touched
// before that check has passed, unlike fileData in readStandardData, which is cleared beforehand.
int ThIso14443_4_NXP_MifareDesfire_ImplC1::readRecords(uint32_t applicationId, uint8_t readerKeyIndex,
                                                       uint8_t desFireKeyNo, uint8_t fileNo,
                                                       uint8_t fileCommSettings, size_t recordOffset,
                                                       size_t noOfRecords, size_t recordSize,
                                                       std::vector<uint8_t>& recordData) {
    Operation op(*reader);
    KELM_TH14443_LOG_CALL(KELM_DF_ARG(applicationId)
                          << ", " << KELM_DF_ARG(readerKeyIndex) << ", " << KELM_DF_ARG(desFireKeyNo) << ", "
                          << KELM_DF_ARG(fileNo) << ", " << KELM_DF_ARG(fileCommSettings) << ", "
                          << KELM_DF_ARG(recordOffset) << ", " << KELM_DF_ARG(noOfRecords) << ", "
                          << KELM_DF_ARG(recordSize));
    resetErrors();
    if (applicationId > kMax24) return setLastError(Payload::kErrCommandParameter);
    // Each travels in 3 bytes: a larger value would read other records, or
    // with a count of 0 all of them.
    if (recordOffset > kMax24 || noOfRecords > kMax24 || recordSize > kMax24)
        return setLastError(Payload::kErrCommandParameter);
    fileRequest(kCodeReadRecords, applicationId, readerKeyIndex, desFireKeyNo, fileNo, fileCommSettings);
    ThRequest request(plBuf->request);
    add24(request, static_cast<uint32_t>(recordOffset));
    add24(request, static_cast<uint32_t>(noOfRecords));
    // The third 3-byte field completes a request of 19 bytes.
    add24(request, static_cast<uint32_t>(recordSize));
    int result = transceive();
    // A status of 0 alone is not enough, because a short answer would pass for the full set of
    // records. With a recordSize of 0 there is nothing to measure against and any amount is taken.
    if (result == 0 && !isRecordsLength(Payload::bytesLeft(plBuf->response), noOfRecords, recordSize))
        result = Payload::kErrPayloadParser;
    if (result == 0) ThAnswer(plBuf->response).bytes(Payload::bytesLeft(plBuf->response), recordData);
    return setLastError(result);
}

// The 10-byte head is the whole request, as the command needs nothing beyond the file number and
// communication setting.
int ThIso14443_4_NXP_MifareDesfire_ImplC1::clearRecordFile(uint32_t applicationId, uint8_t readerKeyIndex,
                                                           uint8_t desFireKeyNo, uint8_t fileNo,
                                                           uint8_t fileCommSettings) {
    Operation op(*reader);
    KELM_TH14443_LOG_CALL(KELM_DF_ARG(applicationId) << ", " << KELM_DF_ARG(readerKeyIndex) << ", "
                                                     << KELM_DF_ARG(desFireKeyNo) << ", " << KELM_DF_ARG(fileNo)
                                                     << ", " << KELM_DF_ARG(fileCommSettings));
    resetErrors();
    if (applicationId > kMax24) return setLastError(Payload::kErrCommandParameter);
    fileRequest(kCodeClearRecordFile, applicationId, readerKeyIndex, desFireKeyNo, fileNo, fileCommSettings);
    return setLastError(transceive());
}

// ---------------------------------------------------------------- native frames

void ThIso14443_4_NXP_MifareDesfire_ImplC1::startNative(size_t room) {
    // clear() keeps the capacity, so the same memory serves one native command after another.
    nativeRequest.clear();
    // The room is reserved while the vector is empty. Building the frame then causes no
    // reallocation, which for setConfiguration would leave a copy of key bytes in freed memory. A
    // room smaller than the finished frame would undo this.
    if (nativeRequest.capacity() < room) nativeRequest.reserve(room);
}

// Sends the frame that startNative and the caller have built in nativeRequest, once, and leaves
// the vector empty. On success answer[0] is the card's status byte and the data follows; the value
// of that byte is not judged here.
int ThIso14443_4_NXP_MifareDesfire_ImplC1::exchangeNative(std::vector<uint8_t>& answer) {
    const int result = facade->apdu(nativeRequest, answer);
    // A native frame may carry a key (the default key of setConfiguration):
    // none stays in the vector until the next native command.
    if (!nativeRequest.empty()) explicit_bzero(nativeRequest.data(), nativeRequest.size());
    // Must follow the wipe, which takes its length from size() and would find 0 after a clear.
    nativeRequest.clear();
    // An answer without the card's status byte says nothing about the
    // command: not taken as success, as in the additional-frame loop.
    if (result == 0 && answer.empty()) return setLastError(Payload::kErrPayloadParser);
    return setLastError(result);
}

// For commands whose request is the code alone and whose answer is taken as one frame. The caller
// holds the lock and has logged the call.
int ThIso14443_4_NXP_MifareDesfire_ImplC1::singleFrameCommand(uint8_t code, std::vector<uint8_t>& answer) {
    resetErrors();
    startNative(kNativeRoom);
    nativeRequest.push_back(code);
    return exchangeNative(answer);
}

// For commands whose answer may be spread over several frames. The request must be the code byte
// alone, because the loop turns that byte into the request for the next frame.
int ThIso14443_4_NXP_MifareDesfire_ImplC1::multiFrameCommand(uint8_t code, std::vector<uint8_t>& answer) {
    resetErrors();
    startNative(kNativeRoom);
    nativeRequest.push_back(code);
    // The loop returns its errors without storing them, so they become the last result here.
    return setLastError(loopApduAsLongAsResponseIsAF(nativeRequest, answer));
}

// Joins the frames of one answer into a single one: the final status byte, then the data of the
// frames in order without their own status bytes. AF 01 02 followed by 00 03 gives 00 01 02 03.
// The request is changed on the way.
int ThIso14443_4_NXP_MifareDesfire_ImplC1::loopApduAsLongAsResponseIsAF(std::vector<uint8_t>& request,
                                                                       std::vector<uint8_t>& answer) {
    // One command lock for every frame: no other command of this reader comes
    // between the card's frames.
    Operation op(*reader);
    answer.clear();
    // Holds the place of the status byte, which is known only with the last frame. If the loop
    // ends in an error, this 0 still stands there with the data collected so far, so callers go by
    // the return value.
    answer.push_back(0x00);
    std::vector<uint8_t> frame;
    for (size_t frames = 0; frames < kMaxFrames; ++frames) {
        frame.clear();
        const int result = facade->apdu(request, frame);
        // A failed exchange ends the loop at once; the frames that were still to come are not
        // fetched.
        if (result != 0) return result;
        // A frame without a status byte says nothing about the card: not
        // taken as success.
        if (frame.empty()) return Payload::kErrPayloadParser;
        // The -1 leaves out the status byte. It cannot wrap around, as an empty frame has been
        // refused above.
        answer.reserve(answer.size() + frame.size() - 1);
        for (size_t i = 1; i < frame.size(); ++i) answer.push_back(frame[i]);
        // From the second pass on, the request is the single byte 0xAF. This also happens after
        // the last frame, where it has no effect because startNative clears the vector before the
        // next command.
        if (!request.empty()) request[0] = kAdditionalFrame;
        // Any status other than 0xAF ends the answer, an error status of the card included. The
        // function then returns 0, and answer[0] tells what the card said.
        if (frame[0] != kAdditionalFrame) {
            answer[0] = frame[0];
            // One answer for many frames: the line is checked where the
            // operation ends.
            return 0;
        }
    }
    // A card that never stops asking for another frame.
    return Payload::kErrPayloadParser;
}

// Sends the single byte 0x45. The settings follow the status byte, so they start at answer[1].
int ThIso14443_4_NXP_MifareDesfire_ImplC1::getKeySettings(std::vector<uint8_t>& answer) {
    Operation op(*reader);
    KELM_TH14443_LOG_CALL("");
    return singleFrameCommand(kNativeGetKeySettings, answer);
}

// The free memory is left as the card sent it behind the status byte; no number is formed from it
// here.
int ThIso14443_4_NXP_MifareDesfire_ImplC1::freeMemory(std::vector<uint8_t>& answer) {
    Operation op(*reader);
    KELM_TH14443_LOG_CALL("");
    return singleFrameCommand(kNativeFreeMemory, answer);
}

// On DESFire this deletes the applications and files of the card, and the card demands an
// authentication with the PICC master key first.
int ThIso14443_4_NXP_MifareDesfire_ImplC1::formatPicc(std::vector<uint8_t>& answer) {
    Operation op(*reader);
    KELM_TH14443_LOG_CALL("");
    return singleFrameCommand(kNativeFormatPicc, answer);
}

// DESFire gives out the UID through this command only within an authenticated session, so
// authenticate has to come first.
int ThIso14443_4_NXP_MifareDesfire_ImplC1::getCardUid(std::vector<uint8_t>& answer) {
    Operation op(*reader);
    KELM_TH14443_LOG_CALL("");
    return singleFrameCommand(kNativeGetCardUid, answer);
}

// File numbers are one byte each, so n files give an answer of n + 1 bytes with the status in
// front.
int ThIso14443_4_NXP_MifareDesfire_ImplC1::getFileIds(std::vector<uint8_t>& answer) {
    Operation op(*reader);
    KELM_TH14443_LOG_CALL("");
    return singleFrameCommand(kNativeGetFileIds, answer);
}

// Sends data unchanged behind the code 0x5C. It may contain a key, which is why the length alone
// is logged and exchangeNative wipes the frame.
int ThIso14443_4_NXP_MifareDesfire_ImplC1::setConfiguration(const std::vector<uint8_t>& data,
                                                            std::vector<uint8_t>& answer) {
    Operation op(*reader);
    KELM_TH14443_LOG_CALL("requestDataLength=" << data.size());
    resetErrors();
    // One byte more than data, for the code. The exact size matters here, since data may be longer
    // than kNativeRoom and a vector growing during the loop would leave key bytes behind.
    startNative(data.size() + 1);
    nativeRequest.push_back(kNativeSetConfiguration);
    for (uint8_t b : data) nativeRequest.push_back(b);
    return exchangeNative(answer);
}

// Ids are 3 bytes each and the list may need more than one frame. After joining, two applications
// give 7 bytes: the status and 2 times 3.
int ThIso14443_4_NXP_MifareDesfire_ImplC1::getApplicationIds(std::vector<uint8_t>& answer) {
    Operation op(*reader);
    KELM_TH14443_LOG_CALL("");
    return multiFrameCommand(kNativeGetApplicationIds, answer);
}

int ThIso14443_4_NXP_MifareDesfire_ImplC1::getDfNames(std::vector<uint8_t>& answer) {
    Operation op(*reader);
    KELM_TH14443_LOG_CALL("");
    return multiFrameCommand(kNativeGetDfNames, answer);
}

// DESFire sends its version in three frames, for hardware, software and production data, so this
// command regularly goes through the additional-frame loop.
int ThIso14443_4_NXP_MifareDesfire_ImplC1::getVersion(std::vector<uint8_t>& answer) {
    Operation op(*reader);
    KELM_TH14443_LOG_CALL("");
    return multiFrameCommand(kNativeGetVersion, answer);
}

// ISO file ids take 2 bytes each, so three files give 7 bytes with the status in front.
int ThIso14443_4_NXP_MifareDesfire_ImplC1::getIsoFileIds(std::vector<uint8_t>& answer) {
    Operation op(*reader);
    KELM_TH14443_LOG_CALL("");
    return multiFrameCommand(kNativeGetIsoFileIds, answer);
}

// On DESFire, changes to backup data, value and record files take effect with this command. The
// answer normally fits one frame, in which case the loop ends on its first pass.
int ThIso14443_4_NXP_MifareDesfire_ImplC1::commitTransaction(std::vector<uint8_t>& answer) {
    Operation op(*reader);
    KELM_TH14443_LOG_CALL("");
    return multiFrameCommand(kNativeCommitTransaction, answer);
}

// Drops the changes that commitTransaction would have made valid. Plain standard data files are
// outside this mechanism on DESFire, so writes to them are not undone.
int ThIso14443_4_NXP_MifareDesfire_ImplC1::abortTransaction(std::vector<uint8_t>& answer) {
    Operation op(*reader);
    KELM_TH14443_LOG_CALL("");
    return multiFrameCommand(kNativeAbortTransaction, answer);
}

// Sends two bytes, the code and the key number; the version follows the status byte in the answer.
int ThIso14443_4_NXP_MifareDesfire_ImplC1::getKeyVersion(uint8_t desFireKeyNo, std::vector<uint8_t>& answer) {
    Operation op(*reader);
    KELM_TH14443_LOG_CALL(KELM_DF_ARG(desFireKeyNo));
    resetErrors();
    startNative(kNativeRoom);
    nativeRequest.push_back(kNativeGetKeyVersion);
    nativeRequest.push_back(desFireKeyNo);
    return exchangeNative(answer);
}

// Sends F5 and the file number. The length of the answer depends on the kind of file, so it is
// handed over without a length check.
int ThIso14443_4_NXP_MifareDesfire_ImplC1::getFileSettings(uint8_t fileNo, std::vector<uint8_t>& answer) {
    Operation op(*reader);
    KELM_TH14443_LOG_CALL(KELM_DF_ARG(fileNo));
    resetErrors();
    startNative(kNativeRoom);
    nativeRequest.push_back(kNativeGetFileSettings);
    nativeRequest.push_back(fileNo);
    return exchangeNative(answer);
}

// Sends DF and the file number. The file belongs to the application selected on the card, because
// the frame itself names none; selectApplication therefore decides which file is meant.
int ThIso14443_4_NXP_MifareDesfire_ImplC1::deleteFile(uint8_t fileNo, std::vector<uint8_t>& answer) {
    Operation op(*reader);
    KELM_TH14443_LOG_CALL(KELM_DF_ARG(fileNo));
    resetErrors();
    startNative(kNativeRoom);
    nativeRequest.push_back(kNativeDeleteFile);
    nativeRequest.push_back(fileNo);
    return exchangeNative(answer);
}

// Sends 5A and the id, for 0x012345 the bytes 5A 45 23 01. Id 0 selects the PICC level. Native
// commands that name no application act on the one selected here.
int ThIso14443_4_NXP_MifareDesfire_ImplC1::selectApplication(uint32_t applicationId, std::vector<uint8_t>& answer) {
    Operation op(*reader);
    KELM_TH14443_LOG_CALL(KELM_DF_ARG(applicationId));
    resetErrors();
    // A larger id would lose its top byte and select another application.
    if (applicationId > kMax24) return setLastError(Payload::kErrCommandParameter);
    startNative(kNativeRoom);
    nativeRequest.push_back(kNativeSelectApplication);
    add24BitValueToVector(nativeRequest, applicationId);
    return exchangeNative(answer);
}

int ThIso14443_4_NXP_MifareDesfire_ImplC1::deleteApplication(uint32_t applicationId, std::vector<uint8_t>& answer) {
    Operation op(*reader);
    KELM_TH14443_LOG_CALL(KELM_DF_ARG(applicationId));
    resetErrors();
    // Particularly important for a deletion: 0x1000001 would be cut to 1 and remove application 1.
    if (applicationId > kMax24) return setLastError(Payload::kErrCommandParameter);
    startNative(kNativeRoom);
    nativeRequest.push_back(kNativeDeleteApplication);
    add24BitValueToVector(nativeRequest, applicationId);
    return exchangeNative(answer);
}

// Builds the frame from code, id, the two key settings, the ISO file id where it applies, and the
// name. Id 1 with settings 0x0F and 0x0E and no name gives CA 01 00 00 0F 0E.
int ThIso14443_4_NXP_MifareDesfire_ImplC1::createApplication(uint32_t applicationId, uint8_t keySetting1,
                                                             uint8_t keySetting2, uint16_t isoFileId,
                                                             const std::string& dfName,
                                                             std::vector<uint8_t>& answer) {
    Operation op(*reader);
    KELM_TH14443_LOG_CALL(KELM_DF_ARG(applicationId) << ", " << KELM_DF_ARG(keySetting1) << ", "
                                                     << KELM_DF_ARG(keySetting2) << ", " << KELM_DF_ARG(isoFileId)
                                                     << ", dfName=" << dfName);
    resetErrors();
    if (applicationId > kMax24) return setLastError(Payload::kErrCommandParameter);
    // The 8 bytes beside the name are the code, 3 for the id, 2 for the key settings and 2 for the
    // ISO file id.
    startNative(dfName.size() + 8);
    nativeRequest.push_back(kNativeCreateApplication);
    add24BitValueToVector(nativeRequest, applicationId);
    nativeRequest.push_back(keySetting1);
    nativeRequest.push_back(keySetting2);
    // With keySetting2 of 0x2E the bit is set and the id is sent; with 0x0E it is not, and
    // isoFileId is ignored. Sending it regardless would shift the name by two bytes.
    if ((keySetting2 & kKeySetting2IsoFileIds) != 0) add16BitValueToVector(nativeRequest, isoFileId);
    // The name goes last, without a length byte or terminator, so its end is the end of the frame.
    // An empty name adds nothing.
    for (char c : dfName) nativeRequest.push_back(static_cast<uint8_t>(c));
    return exchangeNative(answer);
}

// Starts the frame of a file creation: 7 bytes with an ISO file id, 5 without. Callers have
// checked the four rights before, append sizes or limits behind it and send the frame with
// exchangeNative.
void ThIso14443_4_NXP_MifareDesfire_ImplC1::fileHeader(uint8_t code, uint8_t fileNo, bool withIsoFileId,
                                                      uint16_t isoFileId, uint8_t fileCommSettings,
                                                      uint8_t readWrite, uint8_t change, uint8_t read,
                                                      uint8_t write) {
    // 24 bytes cover the longest frame started here, the 18 bytes of createValueFile.
    startNative(kNativeRoom);
    nativeRequest.push_back(code);
    nativeRequest.push_back(fileNo);
    if (withIsoFileId) add16BitValueToVector(nativeRequest, isoFileId);
    nativeRequest.push_back(fileCommSettings);
    const uint16_t rights = buildAccessRightsCommandParameters(readWrite, change, read, write);
    // The rights go out with the high byte first, in contrast to the other multi-byte fields of
    // these frames: 0x2345 is sent as 23 45.
    nativeRequest.push_back(static_cast<uint8_t>(rights >> 8));
    nativeRequest.push_back(static_cast<uint8_t>(rights));
}

// The data files (standard and backup) and the record files (linear and
// cyclic) differ only by their code: one body each, the operation's own name
// in its call line.
#define KELM_DF_DATA_FILE(code)                                                                                     \
    Operation op(*reader);                                                                                          \
    KELM_TH14443_LOG_CALL(KELM_DF_ARG(fileNo)                                                                       \
                          << ", " << KELM_DF_ARG(withIsoFileId) << ", " << KELM_DF_ARG(isoFileId) << ", "           \
                          << KELM_DF_ARG(fileCommSettings) << ", " << KELM_DF_ARG(fileReadWriteAccessRights) << ", " \
                          << KELM_DF_ARG(fileChangeAccessRights) << ", " << KELM_DF_ARG(fileReadAccessRights)       \
                          << ", " << KELM_DF_ARG(fileWriteAccessRights) << ", " << KELM_DF_ARG(fileSize));         \
    resetErrors();                                                                                                  \
    if (!checkFileAccessRightParameters(fileReadWriteAccessRights, fileChangeAccessRights, fileReadAccessRights,    \
                                        fileWriteAccessRights) ||                                                   \
        fileSize > kMax24)                                                                                          \
        return setLastError(Payload::kErrCommandParameter);                                                         \
    fileHeader(code, fileNo, withIsoFileId, isoFileId, fileCommSettings, fileReadWriteAccessRights,                 \
               fileChangeAccessRights, fileReadAccessRights, fileWriteAccessRights);                                \
    add24BitValueToVector(nativeRequest, static_cast<uint32_t>(fileSize));                                          \
    return exchangeNative(answer)

// Both macros use the parameter names of the function around them, so a function that uses one
// must keep exactly those names. They hold the whole body, return included, and leave the last
// semicolon to the place of use. This one checks two sizes where the other checks one, as a record
// file is described by record size and number of records.
#define KELM_DF_RECORD_FILE(code)                                                                                   \
    Operation op(*reader);                                                                                          \
    KELM_TH14443_LOG_CALL(KELM_DF_ARG(fileNo)                                                                       \
                          << ", " << KELM_DF_ARG(withIsoFileId) << ", " << KELM_DF_ARG(isoFileId) << ", "           \
                          << KELM_DF_ARG(fileCommSettings) << ", " << KELM_DF_ARG(fileReadWriteAccessRights) << ", " \
                          << KELM_DF_ARG(fileChangeAccessRights) << ", " << KELM_DF_ARG(fileReadAccessRights)       \
                          << ", " << KELM_DF_ARG(fileWriteAccessRights) << ", " << KELM_DF_ARG(recordSize) << ", "  \
                          << KELM_DF_ARG(maxNoOfRecords));                                                          \
    resetErrors();                                                                                                  \
    if (!checkFileAccessRightParameters(fileReadWriteAccessRights, fileChangeAccessRights, fileReadAccessRights,    \
                                        fileWriteAccessRights) ||                                                   \
        recordSize > kMax24 || maxNoOfRecords > kMax24)                                                             \
        return setLastError(Payload::kErrCommandParameter);                                                         \
    fileHeader(code, fileNo, withIsoFileId, isoFileId, fileCommSettings, fileReadWriteAccessRights,                 \
               fileChangeAccessRights, fileReadAccessRights, fileWriteAccessRights);                                \
    add24BitValueToVector(nativeRequest, static_cast<uint32_t>(recordSize));                                        \
    add24BitValueToVector(nativeRequest, static_cast<uint32_t>(maxNoOfRecords));                                    \
    return exchangeNative(answer)

// File 1 without ISO file id, communication setting 0, rights 14, 0, 14 and 14 and a size of 32
// gives CD 01 00 E0 EE 20 00 00. Whether an ISO file id belongs in the frame is decided by the
// caller through withIsoFileId.
int ThIso14443_4_NXP_MifareDesfire_ImplC1::createStdDataFile(uint8_t fileNo, bool withIsoFileId, uint16_t isoFileId,
                                                             uint8_t fileCommSettings,
                                                             uint8_t fileReadWriteAccessRights,
                                                             uint8_t fileChangeAccessRights,
                                                             uint8_t fileReadAccessRights,
                                                             uint8_t fileWriteAccessRights, size_t fileSize,
                                                             std::vector<uint8_t>& answer) {
    KELM_DF_DATA_FILE(kNativeCreateStdDataFile);
}

// Same frame as for a standard file except for the code 0xCB. Data written to a backup file waits
// on the card for commitTransaction.
int ThIso14443_4_NXP_MifareDesfire_ImplC1::createBackupDataFile(uint8_t fileNo, bool withIsoFileId,
                                                                uint16_t isoFileId, uint8_t fileCommSettings,
                                                                uint8_t fileReadWriteAccessRights,
                                                                uint8_t fileChangeAccessRights,
                                                                uint8_t fileReadAccessRights,
                                                                uint8_t fileWriteAccessRights, size_t fileSize,
                                                                std::vector<uint8_t>& answer) {
    KELM_DF_DATA_FILE(kNativeCreateBackupDataFile);
}

// Record size and number of records end the frame, 3 bytes each: 10 records of 16 bytes add 10 00
// 00 0A 00 00. On DESFire a full linear file takes no further record until clearRecordFile has
// emptied it.
int ThIso14443_4_NXP_MifareDesfire_ImplC1::createLinearRecordFile(
    uint8_t fileNo, bool withIsoFileId, uint16_t isoFileId, uint8_t fileCommSettings,
    uint8_t fileReadWriteAccessRights, uint8_t fileChangeAccessRights, uint8_t fileReadAccessRights,
    uint8_t fileWriteAccessRights, size_t recordSize, size_t maxNoOfRecords, std::vector<uint8_t>& answer) {
    KELM_DF_RECORD_FILE(kNativeCreateLinearRecordFile);
}

// A full cyclic file overwrites its oldest record. DESFire keeps one record spare for this, so a
// file created with maxNoOfRecords 5 holds 4 that can be read.
int ThIso14443_4_NXP_MifareDesfire_ImplC1::createCyclicRecordFile(
    uint8_t fileNo, bool withIsoFileId, uint16_t isoFileId, uint8_t fileCommSettings,
    uint8_t fileReadWriteAccessRights, uint8_t fileChangeAccessRights, uint8_t fileReadAccessRights,
    uint8_t fileWriteAccessRights, size_t recordSize, size_t maxNoOfRecords, std::vector<uint8_t>& answer) {
    KELM_DF_RECORD_FILE(kNativeCreateCyclicRecordFile);
}

// Differs from the other file creations in that it has no size: behind the common header come two
// limits, the start value and the limited-credit byte. The frame is 18 bytes long.
int ThIso14443_4_NXP_MifareDesfire_ImplC1::createValueFile(uint8_t fileNo, uint8_t fileCommSettings,
                                                           uint8_t fileReadWriteAccessRights,
                                                           uint8_t fileChangeAccessRights,
                                                           uint8_t fileReadAccessRights,
                                                           uint8_t fileWriteAccessRights, int32_t lowerLimit,
                                                           int32_t upperLimit, int32_t value,
                                                           uint8_t limitedCreditEnabled,
                                                           std::vector<uint8_t>& answer) {
    Operation op(*reader);
    KELM_TH14443_LOG_CALL(KELM_DF_ARG(fileNo)
                          << ", " << KELM_DF_ARG(fileCommSettings) << ", " << KELM_DF_ARG(fileReadWriteAccessRights)
                          << ", " << KELM_DF_ARG(fileChangeAccessRights) << ", " << KELM_DF_ARG(fileReadAccessRights)
                          << ", " << KELM_DF_ARG(fileWriteAccessRights) << ", " << KELM_DF_ARG(lowerLimit) << ", "
                          << KELM_DF_ARG(upperLimit) << ", " << KELM_DF_ARG(limitedCreditEnabled));
    resetErrors();
    if (!checkFileAccessRightParameters(fileReadWriteAccessRights, fileChangeAccessRights, fileReadAccessRights,
                                        fileWriteAccessRights))
        return setLastError(Payload::kErrCommandParameter);
    // The false leaves the ISO file id out of the frame, so the 0 behind it is not sent.
    fileHeader(kNativeCreateValueFile, fileNo, false, 0, fileCommSettings, fileReadWriteAccessRights,
               fileChangeAccessRights, fileReadAccessRights, fileWriteAccessRights);
    // The order is fixed as lower limit, upper limit, start value, 4 bytes each. Limits 0 and 1000
    // give 00 00 00 00 E8 03 00 00. Exchanging two of these lines would still make a frame of the
    // right length, but with other limits.
    add32BitSignedValueToVector(nativeRequest, lowerLimit);
    add32BitSignedValueToVector(nativeRequest, upperLimit);
    add32BitSignedValueToVector(nativeRequest, value);
    // Sent as given. It settles whether limitedCredit can be used on this file.
    nativeRequest.push_back(limitedCreditEnabled);
    return exchangeNative(answer);
}

}  // namespace TagHandler
}  // namespace KELM

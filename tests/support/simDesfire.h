// A MIFARE DESFire (EV1) card behind the simulated reader, and the reader's
// DESFire commands that drive it.
//
// Where its frames come from
//   - native frames: with field.desfire and field.iso14443_4 both set, every
//     APDU that the T=CL card (simCard14443_4.h) collects is one native frame
//     [command code][parameters]; DesfireCard::process answers it
//     [status][data], and that answer is the response APDU (no 90 00). The
//     scripts of Iso14443_4Card still answer in its place when queued.
//   - reader command 0xC1 (reader soft crypto, keys of ReaderState::keys):
//     [C1][code][00][aid 3, LSB first][readerKeyIndex][fields]
//   - reader command 0xC3 (flexible soft crypto or SAM):
//     [C3][code][00][params] or [C3][code][01][slot][timeout][params]
//   The reader commands are answered [cmd][status][data]; see simCmdDesfire.cpp
//   for their fields. A 0xC1 command selects its application and
//   authenticates its card key first, unless the card is in that very
//   session already (same application and key): the card stays so
//   afterwards, and native frames and 0xC3 commands see that session. Keys are compared as bytes, no cipher runs: an 8-byte
//   DES key K counts as the 16-byte 2K3DES key K K.
//
// Native frames and their answers (multi-byte numbers LSB first; access
// rights as 2 bytes [RW<<4 | Change][R<<4 | W]):
//   5A aid(3)                 SelectApplication; aid 0 the PICC level. Drops
//                             the authentication and any pending changes; an
//                             unknown aid (A0) leaves the PICC level selected.
//   60                        GetVersion: AF hw(7), then on AF: AF sw(7), then
//                             00 uid(7) batch(5) week year
//   AF                        the next frame of a pending multi-frame answer;
//                             none pending: 1C. Any other frame drops it.
//   6A                        GetApplicationIDs: aid(3) each, ascending, 19 per
//                             frame (AF while more follow)            PICC level
//   6D                        GetDFNames: one frame per application that has an
//                             ISO file id or a DF name: aid(3) iso(2) name;
//                             AF between, 00 on the last; none: 00    PICC level
//   6F                        GetFileIDs -> the file numbers, ascending
//   61                        GetISOFileIDs -> iso(2) of each file that has one
//   45                        GetKeySettings -> KeySett1 KeySett2 (PICC: the
//                             master key settings, crypto bits | 01)
//   64 keyNo                  GetKeyVersion -> version
//   6E                        FreeMemory -> 3 bytes
//   FC                        FormatPICC (PICC master key authenticated at
//                             PICC level): every application removed
//   51                        GetCardUID (any authentication) -> uid(7), plain
//   5C option data            SetConfiguration, recorded in configurations:
//                             option 0 one byte (bit 0 disables FormatPICC),
//                             1 the default key for new applications (24 bytes
//                             key, 1 byte version), 2 the ATS (1 to 20 bytes)
//   CA aid(3) ks1 ks2 [iso(2) when ks2 & 0x20] [name 0..16]   CreateApplication
//   DA aid(3)                 DeleteApplication
//   F5 fileNo                 GetFileSettings -> kind comm access(2), then
//                             data files: size(3); value: lower(4) upper(4)
//                             limitedCreditValue(4) limitedCreditEnabled(1);
//                             records: recordSize(3) maxRecords(3) current(3)
//   5F fileNo comm access(2)  ChangeFileSettings (the Change right)
//   DF fileNo                 DeleteFile
//   CD CB fileNo [iso(2)] comm access(2) size(3)      standard / backup data file
//   CC fileNo comm access(2) lower(4) upper(4) value(4) lce   value file
//   C1 C0 fileNo [iso(2)] comm access(2) recordSize(3) maxRecords(3)
//                             linear / cyclic record file; [iso] is there when
//                             the frame is 2 bytes longer than without it
//   BD fileNo offset(3) length(3)        ReadData -> the bytes (length 0: to the end)
//   3D fileNo offset(3) length(3) data   WriteData
//   6C fileNo                 GetValue -> value(4), the committed one
//   0C DC 1C fileNo amount(4) Credit, Debit, LimitedCredit
//   3B fileNo offset(3) length(3) data   WriteRecord (into this transaction's
//                             new record)
//   BB fileNo offset(3) count(3)         ReadRecords: offset counts back from
//                             the newest record, count 0 = all from there; the
//                             records oldest first
//   EB fileNo                 ClearRecordFile
//   C7 A7                     CommitTransaction, AbortTransaction of the
//                             selected application; nothing pending: 0C
//   FA 0A 1A AA C4 54 and any other code: 1C (authentication, key changes and
//   key settings go through the reader commands only)
// Statuses: 00 OK, 0C no changes, 0E out of memory (memorySize, files in 32
// byte blocks; also a 29th application), 1C illegal command, 1E integrity
// error (reader commands: the comm settings byte differs from the file's),
// 40 no such key, 7E length error (frame length), 9D permission denied
// (right 0xF, a command of the other level, a frozen key or settings, format
// disabled), 9E parameter error (values out of range, an ISO file id in an
// application without them, a record size that differs from the file's), A0
// application not found, AE authentication error (the right needs a key that
// is not the authenticated one; a key mismatch), BE boundary error (beyond a
// file, a value limit, a full linear record file, a record that is not
// there), DE duplicate, F0 file not found.
//
// Rights: nibble 0xE free, 0xF never, else the key that must be the
// authenticated one. Read data and records: R or RW; write data and records:
// W or RW; GetValue and Debit: R, W or RW; LimitedCredit: W or RW; Credit and
// ClearRecordFile: RW; ChangeFileSettings: Change. Key settings (KeySett1):
// bit 0 master key changeable, bit 1 free directory listing (6A 6D at the
// PICC, 6F 61 F5 in an application, and 45), bit 2 free create and delete
// (CA DA at the PICC, the file commands in an application), bit 3 settings
// changeable, bits 7-4 (applications) the key that changes keys: 0xE the key
// itself, 0xF frozen. Without the free bit the master key (key 0) of the
// level must be authenticated.
//
// Transactions: writes to backup data files, value changes and record
// changes are pending until CommitTransaction and reads see the committed
// contents; AbortTransaction, a select and an authentication drop them.
// A cyclic record file keeps maxRecords records, dropping the oldest at the
// commit. LimitedCredit is allowed when the file has limited credit enabled
// (lce bit 0), up to the sum of the debits of the last committed transaction
// that had debits; a committed limited credit uses that allowance up.
//
// Error answers of the reader commands (status 0x97, then source and a
// 16-bit code, high byte first):
//   source 01 (card)   code 91xx, xx the card status (e.g. 01 91 AE a key
//                      mismatch, 01 91 A0 no such application, 01 91 9D
//                      refused by the rights)
//   source 02 (reader) code 0001: no key at the reader key index (0xA3)
//   source 03 (SAM)    code 6A88: no key of that number and version in the SAM
// Other reader statuses: 01 no DESFire card in the field, 81 a request whose
// length does not fit its layout, 86 an unknown DESFire code or mode byte,
// 11 a diversification input other than 0, 8 or 16 bytes, 31 a SAM slot
// without SAM (no entry in ReaderState::sams). Card statuses 00 and 0C
// answer status 00 with the card's data.
#ifndef KELM_SIM_DESFIRE_H
#define KELM_SIM_DESFIRE_H

#include <cstddef>
#include <cstdint>
#include <deque>
#include <initializer_list>
#include <map>
#include <optional>
#include <utility>
#include <vector>

#include "simTypes.h"

namespace sim {

class SimReader;

namespace desfire {
constexpr uint8_t kOk = 0x00;
constexpr uint8_t kNoChanges = 0x0C;
constexpr uint8_t kOutOfMemory = 0x0E;
constexpr uint8_t kIllegalCommand = 0x1C;
constexpr uint8_t kIntegrityError = 0x1E;
constexpr uint8_t kNoSuchKey = 0x40;
constexpr uint8_t kLengthError = 0x7E;
constexpr uint8_t kPermissionDenied = 0x9D;
constexpr uint8_t kParameterError = 0x9E;
constexpr uint8_t kApplicationNotFound = 0xA0;
constexpr uint8_t kAuthenticationError = 0xAE;
constexpr uint8_t kAdditionalFrame = 0xAF;
constexpr uint8_t kBoundaryError = 0xBE;
constexpr uint8_t kCommandAborted = 0xCA;
constexpr uint8_t kDuplicate = 0xDE;
constexpr uint8_t kFileNotFound = 0xF0;

// Crypto method bits of KeySett2.
constexpr uint8_t kDes = 0x00;     // DES or 2K3DES, 16-byte keys (8 accepted)
constexpr uint8_t k3k3des = 0x40;  // 24-byte keys
constexpr uint8_t kAes = 0x80;     // 16-byte keys
constexpr uint8_t kIsoFileIds = 0x20;

// Error sources of a reader's 0x97 answer, and their codes.
constexpr uint8_t kSourceCard = 0x01;    // code 0x9100 | card status
constexpr uint8_t kSourceReader = 0x02;
constexpr uint8_t kSourceSam = 0x03;
constexpr uint16_t kReaderKeyMissing = 0x0001;
constexpr uint16_t kSamKeyMissing = 0x6A88;

// Key length of a crypto method (KeySett2 & 0xC0).
inline size_t keyLength(uint8_t method) { return method == k3k3des ? 24 : 16; }
}  // namespace desfire

struct DesfireKey {
    Bytes value = Bytes(16, 0x00);
    uint8_t version = 0;
};

enum class DesfireFileType : uint8_t { StandardData = 0, BackupData = 1, Value = 2, LinearRecord = 3, CyclicRecord = 4 };

// What a file holds: data files their bytes, value files the value, record
// files their records, oldest first.
struct DesfireFileContents {
    Bytes data;
    int32_t value = 0;
    std::vector<Bytes> records;
};

struct DesfireFile {
    DesfireFileType type = DesfireFileType::StandardData;
    uint8_t comm = 0x00;      // 0 plain, 1 MACed, 3 enciphered (2 counts as plain)
    uint8_t accessA = 0xEE;   // RW << 4 | Change
    uint8_t accessB = 0xEE;   // R << 4 | W
    std::optional<uint16_t> isoFileId;
    size_t size = 0;          // data files
    int32_t lowerLimit = 0;   // value files
    int32_t upperLimit = 0;
    uint8_t limitedCreditEnabled = 0;  // bit 0
    int32_t limitedCreditValue = 0;
    size_t recordSize = 0;    // record files
    size_t maxRecords = 0;

    DesfireFileContents contents;              // committed
    std::optional<DesfireFileContents> pending;  // changed in the open transaction
    bool recordOpen = false;   // this transaction's new record is the last pending one
    int32_t pendingDebits = 0;
    bool pendingLimitedCredit = false;

    uint8_t readWriteKey() const { return accessA >> 4; }
    uint8_t changeKey() const { return accessA & 0x0F; }
    uint8_t readKey() const { return accessB >> 4; }
    uint8_t writeKey() const { return accessB & 0x0F; }
    bool isRecord() const { return type == DesfireFileType::LinearRecord || type == DesfireFileType::CyclicRecord; }
    // Bytes it takes of the card's memory.
    size_t footprint() const;

    // Files as a test puts them on the card; data files start zero-filled.
    static DesfireFile standard(size_t size, uint8_t comm = 0, uint8_t accessA = 0xEE, uint8_t accessB = 0xEE);
    static DesfireFile backup(size_t size, uint8_t comm = 0, uint8_t accessA = 0xEE, uint8_t accessB = 0xEE);
    static DesfireFile valueFile(int32_t lower, int32_t upper, int32_t value, uint8_t lce = 0, uint8_t comm = 0,
                                 uint8_t accessA = 0xEE, uint8_t accessB = 0xEE);
    static DesfireFile records(bool cyclic, size_t recordSize, size_t maxRecords, uint8_t comm = 0,
                               uint8_t accessA = 0xEE, uint8_t accessB = 0xEE);
};

struct DesfireApplication {
    uint8_t keySettings1 = 0x0F;
    uint8_t keySettings2 = 0x0E;  // crypto bits 7-6, 0x20 ISO file ids, key count in the low nibble
    std::optional<uint16_t> isoFileId;
    Bytes dfName;
    std::vector<DesfireKey> keys;  // keySettings2 & 0x0F of them
    std::map<uint8_t, DesfireFile> files;

    uint8_t cryptoMethod() const { return keySettings2 & 0xC0; }
    // Settings with their keys, all zero (or the default key given).
    static DesfireApplication make(uint8_t ks1 = 0x0F, uint8_t ks2 = 0x0E,
                                   const std::optional<DesfireKey>& defaultKey = std::nullopt);
};

// A SAM in a reader slot (ReaderState::sams), for the SAM form of 0xC3.
// Authenticate takes the key (samKeyNo, samKeyVersion); ChangeKey changes
// card key (samCfg & 0x0F) from the current to the new SAM key, with the new
// key's version byte as its version. At the PICC level a 24-byte new key
// makes the master key 3K3DES, a 16-byte one keeps its crypto method.
struct SamSlot {
    // Keys by (SAM key number, version).
    std::map<std::pair<uint8_t, uint8_t>, Bytes> keys;
    // The reader holds every answer of this slot this long. Takes effect
    // through attachDesfireSam (attachIso14443_4Card calls it): a family
    // handler runs under the state lock and cannot wait.
    int answerDelayMs = 0;
    std::optional<uint8_t> lastTimeout;            // timeout byte of the last request
    std::vector<Bytes> diversificationInputs;      // of every FA and C4, in order
    unsigned requests = 0;
};

struct DesfireCard {
    // ---- PICC level
    uint8_t piccKeySettings = 0x0F;
    uint8_t piccCrypto = desfire::kDes;
    DesfireKey piccKey;
    std::map<uint32_t, DesfireApplication> applications;  // by AID
    size_t memorySize = 8192;
    Bytes hardwareVersion{0x04, 0x01, 0x01, 0x01, 0x00, 0x1A, 0x05};
    Bytes softwareVersion{0x04, 0x01, 0x01, 0x01, 0x04, 0x1A, 0x05};
    Bytes uid{0x04, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66};
    Bytes batch{0xBA, 0x7C, 0x40, 0x01, 0x02};
    uint8_t productionWeek = 0x21;
    uint8_t productionYear = 0x24;
    // SetConfiguration: every [option][data] received; the settings it made.
    std::vector<Bytes> configurations;
    uint8_t configByte = 0x00;
    std::optional<DesfireKey> defaultKey;
    Bytes ats;

    // ---- session
    uint32_t selected = 0;  // 0: PICC level
    std::optional<uint8_t> authenticatedKey;
    std::deque<Bytes> pendingFrames;  // the rest of a multi-frame answer

    // ---- records and knobs
    std::vector<Bytes> nativeFrames;  // every native frame received, in order
    unsigned authentications = 0;     // that passed
    // By (reader command << 8 | DESFire code), 0xC1 or 0xC3: the answer
    // behind the command byte (status and data) in place of doing it.
    std::map<uint16_t, Bytes> readerAnswers;

    // A native frame: recorded, then executed.
    Bytes process(const Bytes& frame);
    // A native frame executed, not recorded (the reader commands use it).
    Bytes execute(const Bytes& frame);
    // execute, collecting a multi-frame answer: the last status and all data.
    Bytes executeAll(const Bytes& frame);

    // What the reader's crypto commands do beyond native frames; each
    // returns the card status.
    uint8_t select(uint32_t aid);
    uint8_t authenticate(uint8_t keyNo, const Bytes& key);
    // keyNoToBeChanged as the host sends it (0x80 / 0x40 the PICC master
    // key's new crypto method); oldKey padded or not.
    uint8_t changeKey(uint8_t keyNoToBeChanged, const Bytes& oldKey, const Bytes& newKey, uint8_t version);
    uint8_t changeKeySettings(uint8_t settings);
    // Selected on aid and authenticated with keyNo, whose key equals key.
    bool inSession(uint32_t aid, uint8_t keyNo, const Bytes& key) const;
    // 00, F0 no such file, 1E when comm differs from the file's.
    uint8_t checkComm(uint8_t fileNo, uint8_t comm) const;
    // The record size of a record file, 0 for none.
    size_t recordSizeOf(uint8_t fileNo) const;

    DesfireApplication* application(uint32_t aid);
    DesfireApplication* current() { return selected == 0 ? nullptr : application(selected); }
    size_t freeMemory() const;

private:
    Bytes run(const Bytes& p);
    bool masterAuthenticated() const { return authenticatedKey && *authenticatedKey == 0; }
    void dropPending();
    uint8_t allow(std::initializer_list<uint8_t> keys) const;
    Bytes createApplication(const Bytes& p);
    Bytes createFile(const Bytes& p);
    Bytes fileSettings(const DesfireFile& f) const;
    Bytes readData(DesfireFile& f, const Bytes& p);
    Bytes writeData(DesfireFile& f, const Bytes& p);
    Bytes valueCommand(DesfireFile& f, const Bytes& p);
    Bytes readRecords(DesfireFile& f, const Bytes& p);
    Bytes writeRecord(DesfireFile& f, const Bytes& p);
    Bytes finishTransaction(bool commit);
    Bytes frames(std::vector<Bytes> all);
};

// The DESFire family's answer to 0xC3; *delayMs gets the SAM slot's answer
// delay (0 in the flexible form).
struct ReaderState;
std::optional<Bytes> desfireC3Command(ReaderState& state, const Request& request, int* delayMs);

// Has the reader answer 0xC3 outside its state lock, so that a SAM slot's
// answerDelayMs holds the answer without stalling other commands.
void attachDesfireSam(SimReader& reader);

}  // namespace sim

#endif

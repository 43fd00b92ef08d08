// The DESFire card model: native frames in, [status][data] out. See
// simDesfire.h for the frames, statuses and rules.
#include "simDesfire.h"

#include <algorithm>

namespace sim {

namespace {

using namespace desfire;

// createApplication answers kOutOfMemory once this many applications exist, however much
// freeMemory() still reports.
constexpr size_t kMaxApplications = 28;
// Counted in AIDs of 3 bytes, so a full listing frame carries 57 bytes behind its status.
constexpr size_t kAidsPerFrame = 19;
constexpr size_t kBlock = 32;

// Low byte first: 01 02 03 gives 0x030201. There is no bounds check, so callers test the frame
// length before they read.
uint32_t le24(const Bytes& p, size_t at) {
    return static_cast<uint32_t>(p[at]) | static_cast<uint32_t>(p[at + 1]) << 8 | static_cast<uint32_t>(p[at + 2]) << 16;
}
// The top byte is joined while still unsigned and the sum cast last, so FF FF FF FF comes out as
// -1.
int32_t le32(const Bytes& p, size_t at) {
    return static_cast<int32_t>(le24(p, at) | static_cast<uint32_t>(p[at + 3]) << 24);
}
// Writes the low 24 bits, low byte first; higher bits of v are dropped.
void put24(Bytes& out, size_t v) {
    for (int s = 0; s < 24; s += 8) out.push_back(static_cast<uint8_t>(v >> s));
}
// The cast to unsigned makes the shift of a negative value give its two's complement bytes: -2
// becomes FE FF FF FF.
void put32(Bytes& out, int32_t v) {
    for (int s = 0; s < 32; s += 8) out.push_back(static_cast<uint8_t>(static_cast<uint32_t>(v) >> s));
}
// Rounds up to whole 32-byte blocks: 1 and 32 give 32, 33 gives 64, and 0 stays 0.
size_t blocks(size_t n) { return (n + kBlock - 1) / kBlock * kBlock; }

Bytes status(uint8_t s) { return Bytes{s}; }
Bytes ok(const Bytes& data = {}) {
    Bytes out;
    out.reserve(1 + data.size());
    out.push_back(kOk);
    for (uint8_t b : data) out.push_back(b);
    return out;
}

// An 8-byte DES key K is the 2K3DES key K K.
Bytes normalised(const Bytes& key) {
    // Keys of other lengths pass unchanged, so keys of different cipher lengths never compare
    // equal in sameKey.
    if (key.size() != 8) return key;
    Bytes out = key;
    out.insert(out.end(), key.begin(), key.end());
    return out;
}
bool sameKey(const Bytes& a, const Bytes& b) { return normalised(a) == normalised(b); }

// Looks at the low two bits alone; 0 and 2 both count as plain, which lets checkComm accept one
// for the other.
bool plain(uint8_t comm) { return (comm & 0x03) == 0x00 || (comm & 0x03) == 0x02; }

}  // namespace

// ---- files and applications -------------------------------------------------------

size_t DesfireFile::footprint() const {
    // Space is reserved in full at creation, not as data arrives. A backup file counts twice for
    // its second copy, and a record file counts all its records at once: 10 records of 20 bytes
    // are 200 bytes, rounded to 224.
    switch (type) {
    case DesfireFileType::StandardData: return blocks(size);
    case DesfireFileType::BackupData: return 2 * blocks(size);
    case DesfireFileType::Value: return kBlock;
    default: return blocks(recordSize * maxRecords);
    }
}

DesfireFile DesfireFile::standard(size_t size, uint8_t comm, uint8_t accessA, uint8_t accessB) {
    DesfireFile f;
    f.type = DesfireFileType::StandardData;
    f.comm = comm;
    f.accessA = accessA;
    f.accessB = accessB;
    f.size = size;
    // The contents have their full size from the start, so readData and writeData can work by
    // offset without ever resizing them.
    f.contents.data.assign(size, 0x00);
    return f;
}

DesfireFile DesfireFile::backup(size_t size, uint8_t comm, uint8_t accessA, uint8_t accessB) {
    // Only the type differs from a standard file here; the second copy comes into being with the
    // first write, as DesfireFile::pending.
    DesfireFile f = standard(size, comm, accessA, accessB);
    f.type = DesfireFileType::BackupData;
    return f;
}

// Takes the limits and the value as given. createFile is where a frame with crossed limits or a
// value outside them is refused.
DesfireFile DesfireFile::valueFile(int32_t lower, int32_t upper, int32_t value, uint8_t lce, uint8_t comm,
                                   uint8_t accessA, uint8_t accessB) {
    DesfireFile f;
    f.type = DesfireFileType::Value;
    f.comm = comm;
    f.accessA = accessA;
    f.accessB = accessB;
    f.lowerLimit = lower;
    f.upperLimit = upper;
    f.limitedCreditEnabled = lce;
    f.contents.value = value;
    return f;
}

DesfireFile DesfireFile::records(bool cyclic, size_t recordSize, size_t maxRecords, uint8_t comm, uint8_t accessA,
                                 uint8_t accessB) {
    DesfireFile f;
    f.type = cyclic ? DesfireFileType::CyclicRecord : DesfireFileType::LinearRecord;
    f.comm = comm;
    f.accessA = accessA;
    f.accessB = accessB;
    f.recordSize = recordSize;
    f.maxRecords = maxRecords;
    // No records exist yet: writeRecord appends them one by one, and maxRecords is the limit they
    // are held to.
    return f;
}

DesfireApplication DesfireApplication::make(uint8_t ks1, uint8_t ks2, const std::optional<DesfireKey>& defaultKey) {
    DesfireApplication a;
    a.keySettings1 = ks1;
    a.keySettings2 = ks2;
    DesfireKey key;
    // The length follows from the crypto method, so the key settings must already be stored in the
    // application at this point.
    key.value.assign(keyLength(a.cryptoMethod()), 0x00);
    if (defaultKey) {
        // A default key longer than this application's keys is cut, and a shorter one keeps zeros
        // in its remaining bytes.
        for (size_t i = 0; i < key.value.size() && i < defaultKey->value.size(); ++i) key.value[i] = defaultKey->value[i];
        key.version = defaultKey->version;
    }
    // The low four bits of ks2 are the number of keys; all of them start with the same value and
    // version.
    a.keys.assign(ks2 & 0x0F, key);
    return a;
}

// The pointer leads into the map and holds until that application is erased; null means there is
// no such AID.
DesfireApplication* DesfireCard::application(uint32_t aid) {
    const auto it = applications.find(aid);
    return it == applications.end() ? nullptr : &it->second;
}

size_t DesfireCard::freeMemory() const {
    size_t used = 0;
    // Only files take memory in this model; applications and their keys are free.
    for (const auto& [aid, app] : applications)
        for (const auto& [no, f] : app.files) used += f.footprint();
    // Stops at 0, because the unsigned subtraction would wrap to a huge number if the files
    // outgrew memorySize.
    return used >= memorySize ? 0 : memorySize - used;
}

// ---- session ------------------------------------------------------------------------

void DesfireCard::dropPending() {
    // Covers the files of all applications, not just the selected one, so no half-done transaction
    // outlives a change of selection or session.
    for (auto& [aid, app] : applications)
        for (auto& [no, f] : app.files) {
            f.pending.reset();
            f.recordOpen = false;
            f.pendingDebits = 0;
            f.pendingLimitedCredit = false;
        }
}

uint8_t DesfireCard::select(uint32_t aid) {
    // Uncommitted changes, the session and waiting frames are given up before the AID is looked
    // up, so a failed selection loses them too.
    dropPending();
    authenticatedKey.reset();
    pendingFrames.clear();
    if (aid != 0 && !application(aid)) {
        // An unknown AID leaves the card at card level, not in the application selected before.
        selected = 0;
        return kApplicationNotFound;
    }
    selected = aid;
    return kOk;
}

uint8_t DesfireCard::authenticate(uint8_t keyNo, const Bytes& key) {
    // A new authentication ends the old session and its uncommitted changes even when it then
    // fails.
    dropPending();
    authenticatedKey.reset();
    const DesfireKey* held = nullptr;
    // With no application selected, the only key that can be used is the card's own key, number 0.
    if (DesfireApplication* app = current()) {
        if (keyNo < app->keys.size()) held = &app->keys[keyNo];
    } else if (keyNo == 0) {
        held = &piccKey;
    }
    if (!held) return kNoSuchKey;
    if (!sameKey(held->value, key)) return kAuthenticationError;
    authenticatedKey = keyNo;
    // Counts successful authentications only, since the refusals have returned by now.
    ++authentications;
    return kOk;
}

// True only if the AID, the key number and the key value all still match. The value is compared
// against the stored key because the number alone would not tell two different keys apart.
bool DesfireCard::inSession(uint32_t aid, uint8_t keyNo, const Bytes& key) const {
    if (selected != aid || !authenticatedKey || *authenticatedKey != keyNo) return false;
    if (aid == 0) return keyNo == 0 && sameKey(piccKey.value, key);
    const auto app = applications.find(aid);
    return app != applications.end() && keyNo < app->second.keys.size() && sameKey(app->second.keys[keyNo].value, key);
}

uint8_t DesfireCard::changeKey(uint8_t keyNoToBeChanged, const Bytes& oldKey, const Bytes& newKey, uint8_t version) {
    if (!authenticatedKey) return kAuthenticationError;
    // The low four bits name the key. At card level the top two bits carry the new crypto method,
    // read further down.
    const uint8_t keyNo = keyNoToBeChanged & 0x0F;
    DesfireApplication* app = current();
    DesfireKey* target = nullptr;
    uint8_t method = 0;
    if (app) {
        if (keyNo >= app->keys.size()) return kNoSuchKey;
        target = &app->keys[keyNo];
        method = app->cryptoMethod();
        // The high half of keySettings1 says which key may change the others: 0x0E means each key
        // changes itself, 0x0F means none may be changed, and another number names the key needed.
        // With 0x2B, key 3 is changed in a session of key 2; with 0xEB, in one of key 3 itself.
        const uint8_t changer = app->keySettings1 >> 4;
        if (keyNo == 0) {
            // Key 0 does not follow the changer rule: bit 0x01 must allow the change, and the
            // session must be one of key 0.
            if (!(app->keySettings1 & 0x01)) return kPermissionDenied;
            if (*authenticatedKey != 0) return kAuthenticationError;
        } else if (changer == 0x0F) {
            return kPermissionDenied;
        } else if (*authenticatedKey != (changer == 0x0E ? keyNo : changer)) {
            return kAuthenticationError;
        }
    } else {
        if (keyNo != 0) return kNoSuchKey;
        if (!(piccKeySettings & 0x01)) return kPermissionDenied;
        if (*authenticatedKey != 0) return kAuthenticationError;
        target = &piccKey;
        // Only the card key can switch its cipher with the change; an application's keys keep the
        // method fixed by its keySettings2.
        method = keyNoToBeChanged & 0xC0;
        if (method == 0xC0) return kParameterError;
    }
    const size_t want = keyLength(method);
    // A DES key may come as 8 bytes or in its 16-byte form; sameKey treats K and K K as one key.
    if (newKey.size() != want && !(method == kDes && newKey.size() == 8)) return kLengthError;
    // The old key as sent, cut to the key's length (an 8-byte DES key may
    // stand padded with zeros).
    const size_t held = target->value.size();
    // A shorter old key is turned away before the cut below, which would otherwise read past its
    // end.
    if (oldKey.size() < held) return kAuthenticationError;
    const Bytes old(oldKey.begin(), oldKey.begin() + static_cast<long>(held));
    // Covers a stored 16-byte K K when the old key arrives as K and eight zeros. The plain
    // comparison fails there, so the first 8 bytes are compared alone and doubled by sameKey.
    const bool desPadded = held == 16 && oldKey.size() >= 16 && std::all_of(oldKey.begin() + 8, oldKey.begin() + 16,
                                                                            [](uint8_t b) { return b == 0; }) &&
                           sameKey(target->value, Bytes(oldKey.begin(), oldKey.begin() + 8));
    if (!sameKey(target->value, old) && !desPadded) return kAuthenticationError;
    target->value = newKey;
    target->version = version;
    // The card's method is stored only once all checks have passed, so a refused change leaves key
    // and method in step.
    if (!app) piccCrypto = method;
    // Changing the key the session rests on ends that session; after changing another key it goes
    // on.
    if (*authenticatedKey == keyNo) authenticatedKey.reset();
    return kOk;
}

uint8_t DesfireCard::changeKeySettings(uint8_t settings) {
    if (!masterAuthenticated()) return kAuthenticationError;
    DesfireApplication* app = current();
    // A reference, so that the assignment below reaches the application's settings or the card's,
    // whichever is selected.
    uint8_t& ks1 = app ? app->keySettings1 : piccKeySettings;
    // Tested on the old settings: once bit 0x08 has been written as 0, no later call can change
    // them again.
    if (!(ks1 & 0x08)) return kPermissionDenied;
    ks1 = settings;
    return kOk;
}

// Only compares modes and changes nothing. A file with mode 1 takes 1 alone and one with mode 3
// takes 3 alone; any other pairing outside the plain modes gives kIntegrityError.
uint8_t DesfireCard::checkComm(uint8_t fileNo, uint8_t comm) const {
    const auto app = applications.find(selected);
    if (selected == 0 || app == applications.end()) return kPermissionDenied;
    const auto f = app->second.files.find(fileNo);
    if (f == app->second.files.end()) return kFileNotFound;
    const uint8_t mine = f->second.comm & 0x03;
    const uint8_t theirs = comm & 0x03;
    if (mine == theirs || (plain(mine) && plain(theirs))) return kOk;
    return kIntegrityError;
}

// Gives 0 for a missing file, for one without records and at card level, so 0 means there is no
// record size to work with.
size_t DesfireCard::recordSizeOf(uint8_t fileNo) const {
    const auto app = applications.find(selected);
    if (selected == 0 || app == applications.end()) return 0;
    const auto f = app->second.files.find(fileNo);
    return f == app->second.files.end() || !f->second.isRecord() ? 0 : f->second.recordSize;
}

// 00 when one of the rights' keys lets the command through.
uint8_t DesfireCard::allow(std::initializer_list<uint8_t> keys) const {
    bool some = false;
    // 0x0E grants access without a session and 0x0F grants nothing; other values are key numbers.
    for (uint8_t k : keys) {
        if (k == 0x0E) return kOk;
        if (k == 0x0F) continue;
        some = true;
        if (authenticatedKey && *authenticatedKey == k) return kOk;
    }
    // Tells two refusals apart. Rights 0x0F and 2 in a session of key 1 give kAuthenticationError,
    // since key 2 would help; 0x0F alone gives kPermissionDenied, since no key would.
    return some ? kAuthenticationError : kPermissionDenied;
}

// ---- frames -------------------------------------------------------------------------

Bytes DesfireCard::process(const Bytes& frame) {
    // Records the frame before running it, so refused frames are kept as well. Frames given to
    // execute or executeAll directly are not recorded.
    nativeFrames.push_back(frame);
    return execute(frame);
}

Bytes DesfireCard::execute(const Bytes& frame) {
    if (frame.empty()) return status(kLengthError);
    if (frame[0] == kAdditionalFrame) {
        // The request for more must be a single byte and something must be waiting; otherwise the
        // rest of the answer is dropped.
        if (frame.size() != 1 || pendingFrames.empty()) {
            pendingFrames.clear();
            return status(kIllegalCommand);
        }
        Bytes next = std::move(pendingFrames.front());
        pendingFrames.pop_front();
        return next;
    }
    // A new command abandons what is left of the previous answer, so a later AF cannot fetch
    // frames that belong to an older command.
    pendingFrames.clear();
    return run(frame);
}

// Fetches the whole chain and joins the data behind one status byte: AF x, AF y and 00 z become 00
// x y z.
Bytes DesfireCard::executeAll(const Bytes& frame) {
    Bytes answer = execute(frame);
    Bytes all{answer.empty() ? kLengthError : answer[0]};
    // The counter bounds the loop should the answers go on asking for more.
    for (size_t guard = 0;; ++guard) {
        all.insert(all.end(), answer.begin() + (answer.empty() ? 0 : 1), answer.end());
        if (answer.empty() || answer[0] != kAdditionalFrame || guard > 1000) break;
        answer = execute(Bytes{kAdditionalFrame});
        // The status of the latest frame replaces the earlier AF, so the joined answer ends with
        // the final result.
        all[0] = answer.empty() ? kLengthError : answer[0];
    }
    return all;
}

// The first of the frames is answered now, the others on AF; every frame but
// the last gets status AF.
Bytes DesfireCard::frames(std::vector<Bytes> all) {
    // Needs at least one frame, because front() is taken below. The status bytes go in before any
    // frame is moved, while the position still shows which is last.
    for (size_t i = 0; i < all.size(); ++i) all[i].insert(all[i].begin(), i + 1 < all.size() ? kAdditionalFrame : kOk);
    Bytes first = std::move(all.front());
    for (size_t i = 1; i < all.size(); ++i) pendingFrames.push_back(std::move(all[i]));
    return first;
}

Bytes DesfireCard::run(const Bytes& p) {
    const uint8_t code = p[0];
    const size_t n = p.size();
    DesfireApplication* app = current();
    // No current application means card level, and app must not be used while picc is true.
    const bool picc = app == nullptr;
    auto length = [n](size_t want) { return n == want; };

    switch (code) {
    case 0x5A:
        if (!length(4)) return status(kLengthError);
        return status(select(le24(p, 1)));
    case 0x60: {
        if (!length(1)) return status(kLengthError);
        Bytes last = uid;
        last.insert(last.end(), batch.begin(), batch.end());
        last.push_back(productionWeek);
        last.push_back(productionYear);
        // Always three frames: hardware, software, then UID, batch and production date. The host
        // sends AF twice to get them all.
        return frames({hardwareVersion, softwareVersion, last});
    }
    case 0x6A: {
        if (!length(1)) return status(kLengthError);
        if (!picc) return status(kPermissionDenied);
        // Bit 0x02 of the settings opens listing to everyone; without it a master key session is
        // needed.
        if (!(piccKeySettings & 0x02) && !masterAuthenticated()) return status(kAuthenticationError);
        // Starts with one empty frame, so a card without applications answers a bare 00 and
        // frames() never gets an empty list.
        std::vector<Bytes> all{Bytes{}};
        for (const auto& [aid, a] : applications) {
            // Begins a new frame when the last is full. With 20 applications the first answer is
            // AF with 57 bytes and the second 00 with 3.
            if (all.back().size() == kAidsPerFrame * 3) all.emplace_back();
            put24(all.back(), aid);
        }
        return frames(all);
    }
    case 0x6D: {
        if (!length(1)) return status(kLengthError);
        if (!picc) return status(kPermissionDenied);
        if (!(piccKeySettings & 0x02) && !masterAuthenticated()) return status(kAuthenticationError);
        std::vector<Bytes> all;
        for (const auto& [aid, a] : applications) {
            // Only applications with an ISO file ID or a DF name are listed, one frame each. A
            // name without an ID is sent with ID 0.
            if (!a.isoFileId && a.dfName.empty()) continue;
            Bytes f;
            put24(f, aid);
            const uint16_t iso = a.isoFileId.value_or(0);
            f.push_back(static_cast<uint8_t>(iso));
            f.push_back(static_cast<uint8_t>(iso >> 8));
            f.insert(f.end(), a.dfName.begin(), a.dfName.end());
            all.push_back(f);
        }
        // frames() cannot take an empty list, so this case is answered here.
        if (all.empty()) return ok();
        return frames(all);
    }
    case 0x45: {
        if (!length(1)) return status(kLengthError);
        const uint8_t ks1 = picc ? piccKeySettings : app->keySettings1;
        if (!(ks1 & 0x02) && !masterAuthenticated()) return status(kAuthenticationError);
        // The low bits 0x01 state the card's single key, next to the crypto method, in the same
        // layout as an application's keySettings2.
        return picc ? ok({piccKeySettings, static_cast<uint8_t>(piccCrypto | 0x01)})
                    : ok({app->keySettings1, app->keySettings2});
    }
    case 0x64: {
        if (!length(2)) return status(kLengthError);
        const uint8_t keyNo = p[1] & 0x0F;
        if (picc) return keyNo == 0 ? ok({piccKey.version}) : status(kNoSuchKey);
        return keyNo < app->keys.size() ? ok({app->keys[keyNo].version}) : status(kNoSuchKey);
    }
    case 0x6E: {
        if (!length(1)) return status(kLengthError);
        Bytes out;
        put24(out, freeMemory());
        return ok(out);
    }
    case 0xFC:
        if (!length(1)) return status(kLengthError);
        if (!picc) return status(kPermissionDenied);
        if (!masterAuthenticated()) return status(kAuthenticationError);
        // Bit 0x01 of the configuration byte forbids formatting even in a master key session.
        if (configByte & 0x01) return status(kPermissionDenied);
        // Files go with their applications; the card key, its settings and the configuration stay.
        applications.clear();
        return ok();
    case 0x51:
        if (!length(1)) return status(kLengthError);
        if (!authenticatedKey) return status(kAuthenticationError);
        return ok(uid);
    case 0x5C: {
        if (n < 3) return status(kLengthError);
        const uint8_t option = p[1];
        // What remains behind the command code and the option byte.
        const size_t data = n - 2;
        if (option == 0x00) {
            if (data != 1) return status(kLengthError);
            configByte = p[2];
        } else if (option == 0x01) {
            // 24 key bytes and a version byte. The key is kept at full length and cut to size by
            // DesfireApplication::make, and only applications created later get it.
            if (data != 25) return status(kLengthError);
            DesfireKey key;
            key.value.assign(p.begin() + 2, p.begin() + 26);
            key.version = p[26];
            defaultKey = key;
        } else if (option == 0x02) {
            if (data > 20) return status(kLengthError);
            ats.assign(p.begin() + 2, p.end());
        } else {
            return status(kParameterError);
        }
        // Only accepted settings are recorded, option byte first, since the refusals have returned
        // before this.
        configurations.emplace_back(p.begin() + 1, p.end());
        return ok();
    }
    case 0xCA:
        return createApplication(p);
    case 0xDA: {
        if (!length(4)) return status(kLengthError);
        if (!picc) return status(kPermissionDenied);
        // Bit 0x04 lets applications be deleted, and in createApplication created, without a
        // master key session.
        if (!(piccKeySettings & 0x04) && !masterAuthenticated()) return status(kAuthenticationError);
        const uint32_t aid = le24(p, 1);
        if (!applications.erase(aid)) return status(kApplicationNotFound);
        return ok();
    }
    case 0xC7:
    case 0xA7:
        if (!length(1)) return status(kLengthError);
        // 0xC7 commits and 0xA7 aborts; both go the same way through the files.
        return finishTransaction(code == 0xC7);
    default:
        break;
    }

    // Application level from here on.
    static const std::map<uint8_t, size_t> kFileCommands = {
        {0x6F, 1}, {0x61, 1}, {0xF5, 2}, {0x5F, 5}, {0xDF, 2}, {0xCD, 8}, {0xCB, 8}, {0xCC, 18}, {0xC1, 11},
        {0xC0, 11}, {0xBD, 8}, {0x3D, 8}, {0x6C, 2}, {0x0C, 6}, {0xDC, 6}, {0x1C, 6}, {0x3B, 8}, {0xBB, 8}, {0xEB, 2}};
    // The table gives the least frame length per command, code byte included. It is checked before
    // anything else so that the parameter reads below stay within the frame.
    const auto least = kFileCommands.find(code);
    if (least == kFileCommands.end()) return status(kIllegalCommand);
    if (n < least->second) return status(kLengthError);
    // From here app is never null, which the following lines rely on.
    if (picc) return status(kPermissionDenied);
    const bool freeListing = (app->keySettings1 & 0x02) || masterAuthenticated();
    // Bit 0x04 covers both creating and deleting files.
    const bool freeCreate = (app->keySettings1 & 0x04) || masterAuthenticated();

    switch (code) {
    case 0x6F: {
        if (!length(1)) return status(kLengthError);
        if (!freeListing) return status(kAuthenticationError);
        Bytes out;
        for (const auto& [no, f] : app->files) out.push_back(no);
        return ok(out);
    }
    case 0x61: {
        if (!length(1)) return status(kLengthError);
        if (!freeListing) return status(kAuthenticationError);
        Bytes out;
        for (const auto& [no, f] : app->files)
            if (f.isoFileId) {
                out.push_back(static_cast<uint8_t>(*f.isoFileId));
                out.push_back(static_cast<uint8_t>(*f.isoFileId >> 8));
            }
        return ok(out);
    }
    case 0xCD:
    case 0xCB:
    case 0xCC:
    case 0xC1:
    case 0xC0:
        // Creation is handled before the file lookup below, which would refuse a number not yet in
        // use.
        if (!freeCreate) return status(kAuthenticationError);
        return createFile(p);
    default:
        break;
    }

    // Commands that reach this point have a least length of 2 or more, so p[1] exists.
    const auto it = app->files.find(p[1]);
    if (it == app->files.end()) return status(kFileNotFound);
    DesfireFile& f = it->second;
    const bool data = f.type == DesfireFileType::StandardData || f.type == DesfireFileType::BackupData;
    switch (code) {
    case 0xF5:
        if (!length(2)) return status(kLengthError);
        if (!freeListing) return status(kAuthenticationError);
        return fileSettings(f);
    case 0x5F: {
        if (!length(5)) return status(kLengthError);
        // Judged by the rights still in force; the new ones apply from the next command on and
        // need no commit.
        if (const uint8_t refused = allow({f.changeKey()})) return status(refused);
        if (p[2] != 0 && p[2] != 1 && p[2] != 3) return status(kParameterError);
        f.comm = p[2];
        f.accessA = p[3];
        f.accessB = p[4];
        return ok();
    }
    case 0xDF:
        if (!length(2)) return status(kLengthError);
        if (!freeCreate) return status(kAuthenticationError);
        // This ends the life of f as well, so it must not be touched afterwards.
        app->files.erase(it);
        return ok();
    case 0xBD:
        if (!length(8)) return status(kLengthError);
        if (!data) return status(kIllegalCommand);
        return readData(f, p);
    case 0x3D:
        // The exact length depends on the data sent, so writeData checks it.
        if (!data) return status(kIllegalCommand);
        return writeData(f, p);
    case 0x6C:
    case 0x0C:
    case 0xDC:
    case 0x1C:
        if (!length(code == 0x6C ? 2 : 6)) return status(kLengthError);
        if (f.type != DesfireFileType::Value) return status(kIllegalCommand);
        return valueCommand(f, p);
    case 0x3B:
        if (!f.isRecord()) return status(kIllegalCommand);
        return writeRecord(f, p);
    case 0xBB:
        if (!length(8)) return status(kLengthError);
        if (!f.isRecord()) return status(kIllegalCommand);
        return readRecords(f, p);
    case 0xEB: {
        if (!length(2)) return status(kLengthError);
        if (!f.isRecord()) return status(kIllegalCommand);
        if (const uint8_t refused = allow({f.readWriteKey()})) return status(refused);
        // The records are cleared in the pending copy. Readers still get the old ones until the
        // commit, and an abort keeps them.
        if (!f.pending) f.pending = f.contents;
        f.pending->records.clear();
        // The open record went with the others, so the next write has to append a new one.
        f.recordOpen = false;
        return ok();
    }
    default:
        return status(kIllegalCommand);
    }
}

Bytes DesfireCard::createApplication(const Bytes& p) {
    if (p.size() < 6) return status(kLengthError);
    const uint8_t ks2 = p[5];
    // Layout: code, 3 AID bytes, two settings bytes, then 2 bytes of ISO file ID if announced,
    // then a DF name of up to 16 bytes.
    const size_t fixed = (ks2 & kIsoFileIds) ? 8 : 6;
    if (p.size() < fixed || p.size() > fixed + 16) return status(kLengthError);
    if (current()) return status(kPermissionDenied);
    if (!(piccKeySettings & 0x04) && !masterAuthenticated()) return status(kAuthenticationError);
    const uint32_t aid = le24(p, 1);
    const uint8_t keys = ks2 & 0x0F;
    // AID 0 stands for the card itself. An application has 1 to 14 keys, and the two method bits
    // may not both be set.
    if (aid == 0 || keys == 0 || keys > 14 || (ks2 & 0xC0) == 0xC0 || (ks2 & 0x10)) return status(kParameterError);
    if (applications.count(aid)) return status(kDuplicate);
    DesfireApplication a = DesfireApplication::make(p[4], ks2, defaultKey);
    if (ks2 & kIsoFileIds) a.isoFileId = static_cast<uint16_t>(p[6] | p[7] << 8);
    a.dfName.assign(p.begin() + static_cast<long>(fixed), p.end());
    for (const auto& [other, b] : applications) {
        // The test for a present ID matters: without it, two applications that both lack one would
        // count as duplicates.
        if (a.isoFileId && b.isoFileId == a.isoFileId) return status(kDuplicate);
        if (!a.dfName.empty() && b.dfName == a.dfName) return status(kDuplicate);
    }
    if (applications.size() >= kMaxApplications) return status(kOutOfMemory);
    applications.emplace(aid, std::move(a));
    return ok();
}

Bytes DesfireCard::createFile(const Bytes& p) {
    // run() has already refused card level, so current() cannot be null here.
    DesfireApplication& app = *current();
    const uint8_t code = p[0];
    const size_t plainLength = code == 0xCC ? 18 : (code == 0xC1 || code == 0xC0) ? 11 : 8;
    // The form with an ISO file ID is recognised by its two extra bytes, 10 instead of 8 or 13
    // instead of 11. Value files have no such form.
    const bool iso = code != 0xCC && p.size() == plainLength + 2;
    if (p.size() != plainLength && !iso) return status(kLengthError);
    const uint8_t fileNo = p[1];
    // The ID stands between file number and communication mode, so the later fields shift by 2 and
    // are all addressed from here.
    const size_t at = iso ? 4 : 2;  // comm
    if (fileNo > 31) return status(kParameterError);
    if (iso && !(app.keySettings2 & kIsoFileIds)) return status(kParameterError);
    const uint8_t comm = p[at];
    // Mode 2 is refused for new files, although checkComm would take it as plain.
    if (comm != 0 && comm != 1 && comm != 3) return status(kParameterError);
    DesfireFile f;
    if (code == 0xCD || code == 0xCB) {
        const size_t size = le24(p, at + 3);
        if (size == 0) return status(kParameterError);
        f = code == 0xCD ? DesfireFile::standard(size, comm, p[at + 1], p[at + 2])
                         : DesfireFile::backup(size, comm, p[at + 1], p[at + 2]);
    } else if (code == 0xCC) {
        const int32_t lower = le32(p, at + 3), upper = le32(p, at + 7), value = le32(p, at + 11);
        // Keeps the value between its limits from the start, as valueCommand does for each later
        // change.
        if (lower > upper || value < lower || value > upper) return status(kParameterError);
        f = DesfireFile::valueFile(lower, upper, value, p[at + 15], comm, p[at + 1], p[at + 2]);
    } else {
        const size_t recordSize = le24(p, at + 3), maxRecords = le24(p, at + 6);
        // A cyclic file needs room for at least two records, a linear one for one.
        if (recordSize == 0 || maxRecords == 0 || (code == 0xC0 && maxRecords < 2)) return status(kParameterError);
        f = DesfireFile::records(code == 0xC0, recordSize, maxRecords, comm, p[at + 1], p[at + 2]);
    }
    if (iso) f.isoFileId = static_cast<uint16_t>(p[2] | p[3] << 8);
    if (app.files.count(fileNo)) return status(kDuplicate);
    if (f.isoFileId)
        for (const auto& [no, other] : app.files)
            if (other.isoFileId == f.isoFileId) return status(kDuplicate);
    // Compares the rounded size, not the requested one: a 33-byte standard file needs 64 free
    // bytes, a backup file of that size 128.
    if (f.footprint() > freeMemory()) return status(kOutOfMemory);
    app.files.emplace(fileNo, std::move(f));
    return ok();
}

Bytes DesfireCard::fileSettings(const DesfireFile& f) const {
    Bytes out{static_cast<uint8_t>(f.type), f.comm, f.accessA, f.accessB};
    switch (f.type) {
    case DesfireFileType::StandardData:
    case DesfireFileType::BackupData: put24(out, f.size); break;
    case DesfireFileType::Value:
        put32(out, f.lowerLimit);
        put32(out, f.upperLimit);
        put32(out, f.limitedCreditValue);
        out.push_back(f.limitedCreditEnabled);
        break;
    default:
        put24(out, f.recordSize);
        put24(out, f.maxRecords);
        // Counts committed records only; one still pending shows after the commit.
        put24(out, f.contents.records.size());
    }
    return ok(out);
}

Bytes DesfireCard::readData(DesfireFile& f, const Bytes& p) {
    if (const uint8_t refused = allow({f.readKey(), f.readWriteKey()})) return status(refused);
    // Reads the committed contents throughout, so data written to a backup file is not visible
    // until the commit.
    const size_t offset = le24(p, 2);
    size_t length = le24(p, 5);
    if (offset >= f.size) return status(kBoundaryError);
    // Length 0 means up to the end: offset 10 in a 32-byte file gives 22 bytes. The offset check
    // before keeps this from being zero or wrapping.
    if (length == 0) length = f.size - offset;
    if (offset + length > f.size) return status(kBoundaryError);
    const auto from = f.contents.data.begin() + static_cast<long>(offset);
    return ok(Bytes(from, from + static_cast<long>(length)));
}

Bytes DesfireCard::writeData(DesfireFile& f, const Bytes& p) {
    const size_t offset = le24(p, 2), length = le24(p, 5);
    // The announced length must match the data actually sent behind the 8 header bytes.
    if (p.size() != 8 + length || length == 0) return status(kLengthError);
    if (const uint8_t refused = allow({f.writeKey(), f.readWriteKey()})) return status(refused);
    if (offset + length > f.size) return status(kBoundaryError);
    Bytes* target = &f.contents.data;
    if (f.type == DesfireFileType::BackupData) {
        // The first write copies the whole contents, and later ones change the same copy, so
        // several writes are committed together. A standard file is written in place, beyond the
        // reach of an abort.
        if (!f.pending) f.pending = f.contents;
        target = &f.pending->data;
    }
    std::copy(p.begin() + 8, p.end(), target->begin() + static_cast<long>(offset));
    return ok();
}

Bytes DesfireCard::valueCommand(DesfireFile& f, const Bytes& p) {
    const uint8_t code = p[0];
    if (code == 0x6C) {
        if (const uint8_t refused = allow({f.readKey(), f.writeKey(), f.readWriteKey()})) return status(refused);
        Bytes out;
        // The committed value; credits and debits still pending are not included.
        put32(out, f.contents.value);
        return ok(out);
    }
    uint8_t refused = kOk;
    if (code == 0x0C) refused = allow({f.readWriteKey()});
    if (code == 0xDC) refused = allow({f.readKey(), f.writeKey(), f.readWriteKey()});
    if (code == 0x1C) refused = allow({f.writeKey(), f.readWriteKey()});
    if (refused) return status(refused);
    const int32_t amount = le32(p, 2);
    // The sign decides nothing here: the command code gives the direction, so a negative amount is
    // refused.
    if (amount < 0) return status(kParameterError);
    // Starts from the pending value, so several steps in one transaction add up. The 64-bit type
    // keeps the sums from overflowing before they are compared with the limits.
    const int64_t now = f.pending ? f.pending->value : f.contents.value;
    int64_t next = now;
    if (code == 0xDC) {
        next = now - amount;
        if (next < f.lowerLimit) return status(kBoundaryError);
    } else {
        if (code == 0x1C) {
            if (!(f.limitedCreditEnabled & 0x01)) return status(kPermissionDenied);
            // A limited credit can give back no more than the debits of an earlier commit, and not
            // while this transaction has debits of its own. After a committed debit of 30, up to
            // 30 can be returned.
            if (amount > f.limitedCreditValue || f.pendingDebits > 0) return status(kBoundaryError);
        }
        next = now + amount;
        if (next > f.upperLimit) return status(kBoundaryError);
    }
    // The copy is made only after all checks, so a refused command does not open a transaction.
    if (!f.pending) f.pending = f.contents;
    f.pending->value = static_cast<int32_t>(next);
    if (code == 0xDC) f.pendingDebits += amount;
    if (code == 0x1C) f.pendingLimitedCredit = true;
    return ok();
}

Bytes DesfireCard::writeRecord(DesfireFile& f, const Bytes& p) {
    const size_t offset = le24(p, 2), length = le24(p, 5);
    if (p.size() != 8 + length || length == 0) return status(kLengthError);
    if (const uint8_t refused = allow({f.writeKey(), f.readWriteKey()})) return status(refused);
    if (offset + length > f.recordSize) return status(kBoundaryError);
    // Counts the pending records if there are any, since records added in this transaction also
    // fill the file.
    const size_t held = (f.pending ? f.pending->records : f.contents.records).size();
    // Only a new record needs room; writing on in the open one is allowed in a full file. A cyclic
    // file may run over its maximum until the commit trims it.
    if (!f.recordOpen && f.type == DesfireFileType::LinearRecord && held >= f.maxRecords)
        return status(kBoundaryError);
    if (!f.pending) f.pending = f.contents;
    std::vector<Bytes>& records = f.pending->records;
    if (!f.recordOpen) {
        // The record starts as zeros, so parts that are never written read as 00.
        records.emplace_back(f.recordSize, 0x00);
        f.recordOpen = true;
    }
    // Writes up to the commit go to the same last record, so a record can be sent in pieces at
    // different offsets.
    std::copy(p.begin() + 8, p.end(), records.back().begin() + static_cast<long>(offset));
    return ok();
}

Bytes DesfireCard::readRecords(DesfireFile& f, const Bytes& p) {
    if (const uint8_t refused = allow({f.readKey(), f.readWriteKey()})) return status(refused);
    const std::vector<Bytes>& records = f.contents.records;
    const size_t offset = le24(p, 2);
    size_t count = le24(p, 5);
    // Also catches a file without records, for which the subtractions below would wrap.
    if (offset >= records.size()) return status(kBoundaryError);
    const size_t available = records.size() - offset;  // from the newest wanted back to the oldest
    if (count == 0) count = available;
    if (count > available) return status(kBoundaryError);
    // The offset counts back from the newest record, while the output runs from older to newer.
    // With 5 records, offset 1 and count 2, newest is index 3 and the answer holds records 2 and
    // 3.
    const size_t newest = records.size() - 1 - offset;
    Bytes out;
    for (size_t i = newest + 1 - count; i <= newest; ++i) out.insert(out.end(), records[i].begin(), records[i].end());
    return ok(out);
}

Bytes DesfireCard::finishTransaction(bool commit) {
    DesfireApplication* app = current();
    bool any = false;
    if (app)
        for (auto& [no, f] : app->files) {
            // Files without a pending copy are untouched and do not count as a change.
            if (!f.pending) continue;
            any = true;
            if (commit) {
                f.contents = std::move(*f.pending);
                // Drops the oldest records from the front: with a maximum of 3 and 4 held, the
                // first goes and the last 3 stay.
                if (f.type == DesfireFileType::CyclicRecord && f.contents.records.size() > f.maxRecords)
                    f.contents.records.erase(f.contents.records.begin(),
                                             f.contents.records.end() - static_cast<long>(f.maxRecords));
                // Committed debits set the amount a later limited credit may return. A limited
                // credit without debits uses that allowance up, whatever its amount.
                if (f.pendingDebits > 0)
                    f.limitedCreditValue = f.pendingDebits;
                else if (f.pendingLimitedCredit)
                    f.limitedCreditValue = 0;
            }
            // Commit and abort both end here; after an abort the contents are as before the
            // transaction.
            f.pending.reset();
            f.recordOpen = false;
            f.pendingDebits = 0;
            f.pendingLimitedCredit = false;
        }
    // With nothing pending, or at card level, both commands report kNoChanges. A credit or debit
    // of 0 still counts as a change, since it made a pending copy.
    return status(any ? kOk : kNoChanges);
}

}  // namespace sim

/*
 * Hands key and password writes from the application to the attached reader core and reports how
 * each ended. The write methods share one order: KELM_GROUP_OPERATION comes first and returns
 * kNoReader while no module has set the reader, then the call line is logged, then the reader call
 * runs, and its value passes through KELM_GROUP_RESULT before it is logged and returned. The
 * reader pointer is the only state.
 */
#include "GroupKeyMng.h"

#include "GroupFrame.h"
#include "IntRdrBase.h"

namespace KELM {

KeyManagement::KeyManagement() = default;
KeyManagement::~KeyManagement() = default;

// The call lines name addresses, indexes and flags only, never a key,
// user name or password.

int KeyManagement::writeTagAuthentKeyEpc(const KeyEpc& key, bool persistent) {
    KELM_GROUP_OPERATION(Internal::kNoReader);
    KELM_GROUP_LOG_ENTRY(reader, "Persistent=" << (persistent ? 1 : 0));
    const int r = KELM_GROUP_RESULT(reader->writeTagAuthentKeyEpc(key, persistent));
    KELM_GROUP_LOG_OUTCOME(reader, r);
    return r;
}

int KeyManagement::writeTagAuthentKeyMifare(const KeyMifareClassic& key, uint8_t keyAddress) {
    KELM_GROUP_OPERATION(Internal::kNoReader);
    // A uint8_t streams as a character, so without the cast address 7 would enter the log as a
    // control character instead of a digit.
    KELM_GROUP_LOG_ENTRY(reader, "Addr=" << static_cast<unsigned>(keyAddress));
    const int r = KELM_GROUP_RESULT(reader->writeTagAuthentKeyMifare(key, keyAddress));
    KELM_GROUP_LOG_OUTCOME(reader, r);
    return r;
}

int KeyManagement::writeTagAuthentKeyIso14443(const KeyMifareDesfire& key, uint8_t keyIndex, bool persistent) {
    KELM_GROUP_OPERATION(Internal::kNoReader);
    KELM_GROUP_LOG_ENTRY(reader, "Index=" << static_cast<unsigned>(keyIndex) << " Persistent=" << (persistent ? 1 : 0));
    const int r = KELM_GROUP_RESULT(reader->writeTagAuthentKeyIso14443(key, keyIndex, persistent));
    KELM_GROUP_LOG_OUTCOME(reader, r);
    return r;
}

// Takes the same path as the ISO 14443 write with a narrower index range: index 2 is valid there
// but gives -120 here, after the call line has shown it.
int KeyManagement::writeTagAuthentKeyUcodeDna(const KeyAes& key, uint8_t keyIndex, bool persistent) {
    KELM_GROUP_OPERATION(Internal::kNoReader);
    KELM_GROUP_LOG_ENTRY(reader, "Index=" << static_cast<unsigned>(keyIndex) << " Persistent=" << (persistent ? 1 : 0));
    const int r = KELM_GROUP_RESULT(reader->writeTagAuthentKeyUcodeDna(key, keyIndex, persistent));
    KELM_GROUP_LOG_OUTCOME(reader, r);
    return r;
}

int KeyManagement::setupReaderPassword(const std::string& user, const std::string& password,
                                       const SetPasswordParam& param) {
    KELM_GROUP_OPERATION(Internal::kNoReader);
    KELM_GROUP_LOG_ENTRY(reader, "operation=" << param.operation << " privLevel=" << param.privLevel);
    const int r = KELM_GROUP_RESULT(reader->setupReaderPassword(user, password, param));
    KELM_GROUP_LOG_OUTCOME(reader, r);
    return r;
}

}  // namespace KELM

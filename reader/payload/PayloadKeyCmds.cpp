// Login, key and password commands of PlBase: 0xA0 to 0xA4 and 0xAD.
// Their requests carry identifiers, passwords and keys; the exchange wipes
// the bytes from the first secret byte on from the request.
#include <cstdint>
#include <cstring>
#include <string>

#include "Payload.h"
#include "PayloadCommand.h"
#include "records/KelmKeys.h"

namespace KELM {
namespace Payload {

namespace {

constexpr size_t kMaxText = 16;

unsigned char* writeBytes(unsigned char* c, const void* bytes, size_t count) {
    if (count != 0) std::memcpy(c, bytes, count);
    return c + count;
}

// A text as its bytes followed by one 0x00.
unsigned char* writeText(unsigned char* c, const std::string& text) {
    c = writeBytes(c, text.data(), text.size());
    *c++ = 0x00;
    return c;
}


}  // namespace

unsigned char PlBase::getKeyLengthForAuthenticationMode(KeyMifareDesfire::AuthenticationMode mode) {
    switch (static_cast<int32_t>(mode)) {
    case 0:
    case 1:
    case 5: return 16;
    case 2:
    case 3: return 8;
    case 4: return 24;
    default: return 0;
    }
}

int PlBase::readerLogin_A0(PlBuf& buf, uint32_t readerId) {
    unsigned char* c = buf.request.m_data;
    *c++ = 0xA0;
    ZkProt::setValue32(readerId, &c);
    finishRequest(buf.request, c);
    return PL_EXCHANGE(buf);
}

int PlBase::readerLogin_A1(PlBuf& buf, const std::string& user, const std::string& password) {
    if (user.size() > kMaxText || password.size() > kMaxText) {
        KELM_PL_LOG_RESULT(*this, kErrCommandParameter);
        return kErrCommandParameter;
    }
    unsigned char* c = buf.request.m_data;
    *c++ = 0xA1;
    *c++ = 0x00;
    c = writeText(c, user);
    c = writeText(c, password);
    finishRequest(buf.request, c);
    return PL_EXCHANGE(buf);
}

int PlBase::writeMifareKey_A2(PlBuf& buf, const KeyMifareClassic& key, unsigned char keyAddress) {
    unsigned char* c = buf.request.m_data;
    *c++ = 0xA2;
    *c++ = static_cast<unsigned char>(static_cast<uint32_t>(key.keyType) & 0xFFu);
    *c++ = keyAddress;
    c = writeBytes(c, key.key, sizeof(key.key));
    finishRequest(buf.request, c);
    return PL_EXCHANGE(buf);
}

int PlBase::writeTagAuthentKey_A3(PlBuf& buf, const KeyMifareDesfire& key, unsigned char keyIndex, bool option) {
    if (key.keyLength != getKeyLengthForAuthenticationMode(key.authMode) || key.keyLength > sizeof(key.key)) {
        KELM_PL_LOG_RESULT(*this, kErrCommandParameter);
        return kErrCommandParameter;
    }
    unsigned char* c = buf.request.m_data;
    *c++ = 0xA3;
    *c++ = option ? 0x01 : 0x00;
    *c++ = keyIndex;
    *c++ = static_cast<unsigned char>(static_cast<uint32_t>(key.authMode) & 0xFFu);
    *c++ = static_cast<unsigned char>(key.keyLength & 0xFFu);
    c = writeBytes(c, key.key, key.keyLength);
    finishRequest(buf.request, c);
    return PL_EXCHANGE(buf);
}

int PlBase::writeTagAuthentKey_A3(PlBuf& buf, const KeyAes& key, unsigned char keyIndex, bool option) {
    constexpr uint32_t kAesKeyLength = 16;
    constexpr unsigned char kAesAuthMode = 0x05;
    if (key.keyLength != kAesKeyLength || (static_cast<uint32_t>(key.aesType) & 0xFFu) != 0) {
        KELM_PL_LOG_RESULT(*this, kErrCommandParameter);
        return kErrCommandParameter;
    }
    unsigned char* c = buf.request.m_data;
    *c++ = 0xA3;
    *c++ = option ? 0x01 : 0x00;
    *c++ = keyIndex;
    *c++ = kAesAuthMode;
    *c++ = static_cast<unsigned char>(kAesKeyLength);
    c = writeBytes(c, key.key, kAesKeyLength);
    finishRequest(buf.request, c);
    return PL_EXCHANGE(buf);
}

int PlBase::setupReaderPassword_A4(PlBuf& buf, const std::string& user, const std::string& password,
                                   const SetPasswordParam& param) {
    if (user.size() > kMaxText || password.size() > kMaxText || param.privLevel > 255) {
        KELM_PL_LOG_RESULT(*this, kErrCommandParameter);
        return kErrCommandParameter;
    }
    unsigned char* c = buf.request.m_data;
    *c++ = 0xA4;
    *c++ = param.operation == 1 ? 0x01 : 0x00;
    *c++ = static_cast<unsigned char>(param.privLevel);
    c = writeText(c, user);
    c = writeText(c, password);
    finishRequest(buf.request, c);
    return PL_EXCHANGE(buf);
}

int PlBase::writeTagAuthentKey_AD(PlBuf& buf, const KeyAes& key) {
    const uint32_t type = static_cast<uint32_t>(key.aesType) & 0xFFu;
    // Types 0, 1, 2 carry 16, 24, 32 bytes; type 3 would need 40, more than the key holds.
    if (type >= 4 || key.keyLength != ((16u + 8u * type) & 0xFFu) || key.keyLength > sizeof(key.key)) {
        KELM_PL_LOG_RESULT(*this, kErrCommandParameter);
        return kErrCommandParameter;
    }
    unsigned char* c = buf.request.m_data;
    *c++ = 0xAD;
    *c++ = 0x00;
    *c++ = static_cast<unsigned char>(type);
    *c++ = static_cast<unsigned char>(key.keyLength);
    c = writeBytes(c, key.key, key.keyLength);
    finishRequest(buf.request, c);
    return PL_EXCHANGE(buf);
}

int PlBase::writeUhfEpcTagAuthentKey_AD(PlBuf& buf, const KeyEpc& key, bool option) {
    unsigned char* c = buf.request.m_data;
    *c++ = 0xAD;
    *c++ = option ? 0x01 : 0x00;
    *c++ = 0x03;  // key kind: EPC
    *c++ = static_cast<unsigned char>(sizeof(key.key));
    c = writeBytes(c, key.key, sizeof(key.key));
    finishRequest(buf.request, c);
    return PL_EXCHANGE(buf);
}

}  // namespace Payload
}  // namespace KELM

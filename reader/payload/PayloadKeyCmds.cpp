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

// The command methods here turn credentials and key records into single requests in buf.request,
// send them with PL_EXCHANGE and return its result. Where a text, key length or record field could
// fail to fit its place, it is checked first, and a misfit is logged and returned as
// kErrCommandParameter with the request buffer still untouched. The write helpers return the
// advanced pointer, which must be assigned back to c, because finishRequest takes c as the end of
// the request.
constexpr size_t kMaxText = 16;

// A count of 0 skips the copy, since memcpy may not be given a null pointer even for zero bytes.
unsigned char* writeBytes(unsigned char* c, const void* bytes, size_t count) {
    if (count != 0) std::memcpy(c, bytes, count);
    return c + count;
}

// A text as its bytes followed by one 0x00.
unsigned char* writeText(unsigned char* c, const std::string& text) {
    // The terminator is added by hand because the copy takes size() bytes, so an empty text still
    // sends its single 0x00 and the next field stays findable.
    c = writeBytes(c, text.data(), text.size());
    *c++ = 0x00;
    return c;
}

// Whether a text goes out as the reader will read it: at most 16 bytes and
// no zero byte inside, which the reader would take for the text's end.
bool textFits(const std::string& text) { return text.size() <= kMaxText && text.find('\0') == std::string::npos; }

// Whether a signed record field fits the one byte that carries it.
bool byteFits(int32_t value) { return value >= 0 && value <= 255; }


}  // namespace

// Gives the key length in bytes that writeTagAuthentKey_A3 demands for a mode, for example 24 for
// mode 4. The switch works on the number, so values without a case end in the default.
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
    // Passing the address of c lets the call move it behind the value. Every 32-bit id fits, so
    // nothing is checked beforehand.
    ZkProt::setValue32(readerId, &c);
    finishRequest(buf.request, c);
    return PL_EXCHANGE(buf);
}

int PlBase::readerLogin_A1(PlBuf& buf, const std::string& user, const std::string& password) {
    // Both texts are checked before the first byte is written. With 16 bytes each, the request
    // reaches its maximum of 2 + 17 + 17 = 36 bytes.
    if (!textFits(user) || !textFits(password)) {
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
    // The cast below keeps only the low 8 bits: without this check a type of 256 would go out as 0
    // and -1 as 255.
    if (!byteFits(key.keyType)) {
        KELM_PL_LOG_RESULT(*this, kErrCommandParameter);
        return kErrCommandParameter;
    }
    unsigned char* c = buf.request.m_data;
    *c++ = 0xA2;
    *c++ = static_cast<unsigned char>(key.keyType);
    *c++ = keyAddress;
    c = writeBytes(c, key.key, sizeof(key.key));
    finishRequest(buf.request, c);
    return PL_EXCHANGE(buf);
}

int PlBase::writeTagAuthentKey_A3(PlBuf& buf, const KeyMifareDesfire& key, unsigned char keyIndex, bool option) {
    // The record's own length has to agree with its mode, so mode 2 with 16 bytes is refused
    // although the key would fit. The sizeof test keeps the copy inside the key array, and
    // byteFits keeps the mode from being cut to another value by the cast.
    if (key.keyLength != getKeyLengthForAuthenticationMode(key.authMode) || key.keyLength > sizeof(key.key) ||
        !byteFits(static_cast<int32_t>(key.authMode))) {
        KELM_PL_LOG_RESULT(*this, kErrCommandParameter);
        return kErrCommandParameter;
    }
    unsigned char* c = buf.request.m_data;
    *c++ = 0xA3;
    *c++ = option ? 0x01 : 0x00;
    *c++ = keyIndex;
    *c++ = static_cast<unsigned char>(key.authMode);
    *c++ = static_cast<unsigned char>(key.keyLength);
    c = writeBytes(c, key.key, key.keyLength);
    finishRequest(buf.request, c);
    return PL_EXCHANGE(buf);
}

int PlBase::writeTagAuthentKey_A3(PlBuf& buf, const KeyAes& key, unsigned char keyIndex, bool option) {
    constexpr uint32_t kAesKeyLength = 16;
    constexpr unsigned char kAesAuthMode = 0x05;
    // Only AES type 0 with 16 bytes is taken. The request then has the same layout as the
    // KeyMifareDesfire overload produces for mode 5, whose length is also 16.
    if (key.keyLength != kAesKeyLength || key.aesType != 0) {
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
    // privLevel is limited to 255 because it is sent as one byte. The operation needs no check: 1
    // is sent as 0x01 and every other value as 0x00.
    if (!textFits(user) || !textFits(password) || param.privLevel > 255) {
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
    // Types 0, 1, 2 carry 16, 24, 32 bytes; type 3 would need 40, more than the key holds.
    const bool known = key.aesType >= 0 && key.aesType < 4;
    // An unknown type is replaced by 0 only to keep the length formula in range; the known flag
    // still refuses it.
    const uint32_t type = known ? static_cast<uint32_t>(key.aesType) : 0u;
    // Each type step adds 8 bytes: type 2 needs 16 + 8 * 2 = 32, so a type 2 key with keyLength 24
    // is refused.
    if (!known || key.keyLength != 16u + 8u * type || key.keyLength > sizeof(key.key)) {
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

// Shares command 0xAD with writeTagAuthentKey_AD, but sends the fixed kind 0x03 where that method
// sends the AES type. The length comes from the array itself, so there is no length field to
// check.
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

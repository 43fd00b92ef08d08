/*
 * Fills and erases key records. The fixed-size keys are copied straight over the old bytes, while
 * those of variable length go through copyKey, which also records their length. The key records
 * run the same clear() when they are built and when they are destroyed.
 */
#include "KelmKeys.h"

#include <cstring>
#include <string.h>

namespace KELM {

namespace {

// explicit_bzero is a write the optimiser may not drop, also in a destructor
// whose object is never read again.
void wipe(void* bytes, size_t count) { explicit_bzero(bytes, count); }

void copyKey(uint8_t* room, size_t roomSize, uint32_t& keyLength, const uint8_t* bytes, unsigned int count) {
    // Wiping first keeps the tail of a longer old key from staying behind a shorter new one. bytes
    // must not point into room, or it would be zeroed before it is copied.
    wipe(room, roomSize);
    const size_t copied = count < roomSize ? count : roomSize;
    if (bytes != nullptr && copied != 0) std::memcpy(room, bytes, copied);
    // 40 bytes for a 32-byte room copy 32 and store 40; a null source stores count over a zeroed
    // room.
    keyLength = count;
}

}  // namespace

KeyMifareClassic::KeyMifareClassic() { clear(); }
KeyMifareClassic::~KeyMifareClassic() { clear(); }

void KeyMifareClassic::clear() {
    keyType = 0;
    wipe(key, sizeof(key));
}

void KeyMifareClassic::setKey(const uint8_t (&newKey)[6]) { std::memcpy(key, newKey, sizeof(key)); }

KeyMifareDesfire::KeyMifareDesfire() { clear(); }
KeyMifareDesfire::~KeyMifareDesfire() { clear(); }

void KeyMifareDesfire::clear() {
    authMode = AuthenticationMode{};
    keyLength = 0;
    wipe(key, sizeof(key));
}

void KeyMifareDesfire::setKey(const uint8_t* bytes, unsigned int count) {
    copyKey(key, sizeof(key), keyLength, bytes, count);
}

KeyAes::KeyAes() { clear(); }
KeyAes::~KeyAes() { clear(); }

void KeyAes::clear() {
    aesType = 0;
    keyLength = 0;
    wipe(key, sizeof(key));
}

void KeyAes::setKey(const uint8_t* bytes, unsigned int count) { copyKey(key, sizeof(key), keyLength, bytes, count); }

KeyEpc::KeyEpc() { clear(); }
KeyEpc::~KeyEpc() { clear(); }

void KeyEpc::clear() { wipe(key, sizeof(key)); }

void KeyEpc::setKey(const uint8_t (&newKey)[4]) { std::memcpy(key, newKey, sizeof(key)); }

SetPasswordParam::SetPasswordParam() { clear(); }

void SetPasswordParam::clear() {
    operation = 0;
    privLevel = 0;
}

}  // namespace KELM

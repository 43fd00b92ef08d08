// Transponder keys and reader password settings that the application hands to
// the key-management commands. Key records zero their bytes when they are
// built, cleared and destroyed, so no key outlives the record in memory.
#ifndef KELM_KEYS_H
#define KELM_KEYS_H

#include <cstdint>

#include "kelmExport.h"

namespace KELM {

// MIFARE Classic key (command 0xA2).
class KELM_API KeyMifareClassic {
public:
    KeyMifareClassic();
    KeyMifareClassic(const KeyMifareClassic&) = default;
    KeyMifareClassic& operator=(const KeyMifareClassic&) = default;
    ~KeyMifareClassic();

    void clear();
    // Copies the six bytes; keyType stays as it is.
    void setKey(const uint8_t (&newKey)[6]);

    int32_t keyType;  // its low 8 bits go in front of the key address
    uint8_t key[6];
};

// DESFire and other ISO 14443 keys (command 0xA3).
class KELM_API KeyMifareDesfire {
public:
    // Authentication mode 0 to 5; the mode fixes the key length the command
    // builder requires (16, 16, 8, 8, 24, 16 bytes). Values are assigned by number.
    enum AuthenticationMode : int32_t {};

    KeyMifareDesfire();
    KeyMifareDesfire(const KeyMifareDesfire&) = default;
    KeyMifareDesfire& operator=(const KeyMifareDesfire&) = default;
    ~KeyMifareDesfire();

    void clear();
    // Zeroes the key room, copies the first min(count, 24) bytes and keeps
    // count in keyLength even when it is larger, so the command builder can
    // refuse an over-long key instead of sending it cut short.
    void setKey(const uint8_t* bytes, unsigned int count);

    AuthenticationMode authMode;
    uint32_t keyLength;
    uint8_t key[24];
};

// AES key (0xA3 for UCODE DNA transponders, 0xAD).
class KELM_API KeyAes {
public:
    KeyAes();
    KeyAes(const KeyAes&) = default;
    KeyAes& operator=(const KeyAes&) = default;
    ~KeyAes();

    void clear();
    // As KeyMifareDesfire::setKey with a room of 32 bytes.
    void setKey(const uint8_t* bytes, unsigned int count);

    int32_t aesType;  // 0, 1, 2 for 16, 24, 32 key bytes
    uint32_t keyLength;
    uint8_t key[32];
};

// Four-byte EPC key (command 0xAD).
class KELM_API KeyEpc {
public:
    KeyEpc();
    KeyEpc(const KeyEpc&) = default;
    KeyEpc& operator=(const KeyEpc&) = default;
    ~KeyEpc();

    void clear();
    void setKey(const uint8_t (&newKey)[4]);

    uint8_t key[4];
};

// Options of setting up a reader password (command 0xA4).
class KELM_API SetPasswordParam {
public:
    SetPasswordParam();
    void clear();

    int32_t operation;   // 1 is sent as 0x01, every other value as 0x00
    uint32_t privLevel;  // 0 to 255
};

}  // namespace KELM

#endif

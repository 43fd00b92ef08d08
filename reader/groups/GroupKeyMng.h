// Key management group of a reader module: transponder authentication keys
// and a reader password stored in the reader. No key or password byte is
// ever logged.
//
// Each operation returns 0, the reader's status or an error code, which is
// also the reader's last result afterwards; -120 (nothing sent) for an
// address, index, key length or text out of range. A group no reader module
// has attached returns -114 and touches nothing.
#ifndef KELM_GROUP_KEY_MNG_H
#define KELM_GROUP_KEY_MNG_H

#include <cstdint>
#include <string>

#include "KelmKeys.h"

#include "kelmExport.h"

namespace KELM {

class ReaderModule;
namespace Internal {
class ReaderBase;
}

class KELM_API KeyManagement {
public:
    KeyManagement();
    ~KeyManagement();
    KeyManagement(const KeyManagement&) = delete;
    KeyManagement& operator=(const KeyManagement&) = delete;

    int writeTagAuthentKeyEpc(const KeyEpc& key, bool persistent);                  // 0xAD
    int writeTagAuthentKeyMifare(const KeyMifareClassic& key, uint8_t keyAddress);  // 0xA2, address 0 to 7
    // Index 0 to 3; the key length must be that of the authentication mode.
    int writeTagAuthentKeyIso14443(const KeyMifareDesfire& key, uint8_t keyIndex, bool persistent);  // 0xA3
    // Index 0 or 1; a 16-byte key of AES type 0.
    int writeTagAuthentKeyUcodeDna(const KeyAes& key, uint8_t keyIndex, bool persistent);  // 0xA3
    // User and password of up to 16 characters each; privilege level 0 to 255.
    int setupReaderPassword(const std::string& user, const std::string& password, const SetPasswordParam& param);

private:
    friend class ReaderModule;  // only the module sets the reader
    Internal::ReaderBase* reader = nullptr;
};

}  // namespace KELM

#endif

// The SAM front of the DESFire handler: every operation is one reader
// command 0xC3 in mode 1, run through the SAM in the slot the caller names.
// The request tells the reader a SAM timeout, and the host's receive timeout
// is raised to cover it for the duration of the call.
#ifndef KELM_TH14443_4_NXP_MIFAREDESFIRE_SAMCRYPTO_H
#define KELM_TH14443_4_NXP_MIFAREDESFIRE_SAMCRYPTO_H

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "kelmExport.h"

namespace KELM {
namespace Internal {
class ReaderBase;
}
namespace TagHandler {

class ThIso14443_4_NXP_MifareDesfire_ImplC3;

class KELM_API ThIso14443_4_NXP_MifareDesfire_SamCrypto {
public:
    // implC3Ptr: the address of the handler's implementation pointer, which
    // the handler fills before it hands the front out; reader: the handler's
    // reader, whose receive timeout the operations raise.
    ThIso14443_4_NXP_MifareDesfire_SamCrypto(ThIso14443_4_NXP_MifareDesfire_ImplC3** implC3Ptr,
                                             Internal::ReaderBase* reader)
        : implC3Ptr(implC3Ptr), reader(reader), samTimeoutMs(kDefaultTimeoutMs) {}
    ThIso14443_4_NXP_MifareDesfire_SamCrypto(const ThIso14443_4_NXP_MifareDesfire_SamCrypto&) = delete;
    ThIso14443_4_NXP_MifareDesfire_SamCrypto& operator=(const ThIso14443_4_NXP_MifareDesfire_SamCrypto&) = delete;
    virtual ~ThIso14443_4_NXP_MifareDesfire_SamCrypto();

    // The time the SAM may take, in milliseconds (4000 at first). A negative
    // value is ignored.
    void setTimeout(int timeoutMs) {
        if (timeoutMs >= 0) samTimeoutMs.store(timeoutMs);
    }
    int timeout() const { return samTimeoutMs.load(); }
    // The SAM timeout byte of a request: units of 100 ms, at most 255.
    uint8_t getSamTimeout() const;
    // The host's receive timeout for one SAM operation: the SAM timeout and
    // 500 ms more.
    int calculateHostReceiveTimeout() const;

private:
    static constexpr int32_t kDefaultTimeoutMs = 4000;

    ThIso14443_4_NXP_MifareDesfire_ImplC3** implC3Ptr;
    Internal::ReaderBase* reader;
    std::atomic<int32_t> samTimeoutMs;
};

}  // namespace TagHandler
}  // namespace KELM

#endif

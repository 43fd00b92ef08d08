// MAC, IPv4 and IPv6 address texts: every input read by all three parsers,
// and addresses of bytes cut from the input written and read again. A text
// that parses writes the canonical form, which parses into the same bytes and
// writes itself again; a text that does not parse leaves the all-zero value.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "KelmNetAddr.h"

namespace {

void check(bool condition) {
    if (!condition) std::abort();
}

template <typename Address>
void checkText(const std::string& text) {
    Address a;
    std::memset(a.data(), 0x5A, a.size());
    const bool parsed = a.fromString(text);
    if (!parsed) {
        check(!a.isValid());
        return;
    }
    const std::string written = a.toString();
    Address back;
    check(back.fromString(written));
    check(back == a);
    check(back.toString() == written);
    check(Address(written) == a);
}

template <typename Address>
void checkBytes(const uint8_t* data, size_t size) {
    Address a;
    std::memcpy(a.data(), data, size < a.size() ? size : a.size());
    const std::string written = a.toString();
    Address back;
    check(back.fromString(written));
    check(back == a);
    check(back.toString() == written);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    checkText<KELM::MacAddress>(text);
    checkText<KELM::IpV4Address>(text);
    checkText<KELM::IpV6Address>(text);
    checkBytes<KELM::MacAddress>(data, size);
    checkBytes<KELM::IpV4Address>(data, size);
    checkBytes<KELM::IpV6Address>(data, size);
    return 0;
}

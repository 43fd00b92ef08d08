// The parameter container of the configuration parameter model. The first
// byte picks what the rest is:
//   even: a meta text, read into a container, written, read into a second
//         container and written again (the two written texts are equal),
//         then moved through a binary image of 4 pages of 16 bytes and an
//         ASCII set, both ways;
//   odd:  a set file, read into an ASCII set and from there into a container
//         that holds one parameter of every type.
// Bad input ends in false, a meta error or a listed name: never a crash, a
// hang or a large allocation.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "ChBase.h"
#include "ConfigSetAscii.h"
#include "ConfigSetBinary.h"

using namespace KELM::ConfigHandler;

namespace {

void check(bool condition) {
    if (!condition) std::abort();
}

// One parameter of every type, all inside 4 pages of 16 bytes.
const char* const kEveryType =
    "[HEADER]\nReaderType=398\nConfigLayoutId=7\nConfigVersion=1.2\n"
    "[Dev.Enable]\ntype=Bool\nmemloc=P0B0b0s1\ndefault=true\n"
    "[Dev.Level]\ntype=UInt\nmemloc=P0B1S2\nmin=0\nmax=1000\ndefault=100\nunit=\"m s\"\n"
    "[Dev.Mode]\ntype=Selector\nmemloc=P0B3b0s4\nvalue_0=Off\nvalue_1=\"On now\"\ndefault=1\n"
    "[Dev.Opts]\ntype=Flags\nmemloc=P0B4S1\nvalue_0=A\nvalue_3=\"B c\"\ndefault=9\n"
    "[Net.Key]\ntype=ByteArray\nmemloc=P1B0S4\ndefault=0A0B0C0D\n"
    "[Net.Name]\ntype=AsciiString\nmemloc=P2B0S12\ndefault=\"my reader=1\"\n"
    "[Net.Ip]\ntype=IPv4\nmemloc=P1B4S4\ndefault=192.168.1.10\n"
    "[Net.Ip6]\ntype=IPv6\nmemloc=P3B0S16\ndefault=FE80::1\n";

void metaText(const std::string& text) {
    ChBase first;
    first.setMetaToParam(text);
    const std::string written = first.getMetaFromParam();
    first.getMetaError();

    ChBase second;
    second.setMetaToParam(written);
    check(second.getMetaFromParam() == written);
    check(second.parameterCount() == first.parameterCount());

    ConfigSetBinary image;
    image.setSizes(4, 16);
    std::string failed;
    first.toConfigBinary(image, &failed);
    second.fromConfigBinary(image, false, nullptr, &failed);

    ConfigSetAscii set;
    first.toConfigAscii(set, 0xFFFFFFFFu, &failed);
    second.fromConfigAscii(set, false, &failed);
}

void setFile(const std::string& text) {
    ConfigSetAscii set;
    set.fromString(text);
    ChBase container;
    container.setMetaToParam(kEveryType);
    check(container.parameterCount() == 8);
    std::string failed;
    container.fromConfigAscii(set, true, &failed);
    container.fromConfigAscii(set, false, &failed);
    container.checkConfigAsciiHeader(set);

    ConfigSetBinary image;
    image.setSizes(4, 16);
    container.toConfigBinary(image, &failed);
    ConfigSetAscii back;
    container.toConfigAscii(back, 0xFFFFFFFFu, &failed);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
    if ((data[0] & 1) == 0)
        metaText(text);
    else
        setFile(text);
    return 0;
}

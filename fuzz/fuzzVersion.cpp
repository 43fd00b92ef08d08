// Version texts: parse, print and compare.
#include <cstddef>
#include <cstdint>
#include <string>

#include "zkLibVersion.h"

// All results are dropped, so a run fails only when parsing, printing or comparing crashes, hangs
// or lets an exception escape.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const ZkLibVersion v(text);
    v.toString(2);
    v.toString(0);
    const ZkLibVersion required(4, 0, 0, "");
    (void)(v >= required);
    (void)(v == required);
    return 0;
}

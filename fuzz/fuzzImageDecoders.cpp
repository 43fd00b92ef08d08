// The S-record and Intel HEX image decoders: the first byte picks the
// decoder, the rest is the image's text. A refused text leaves the image as
// it was; a decoded one is no larger than its text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "FwUpdateDecode.h"

using KELM::Internal::FwUpdateControllerImage;
using KELM::Internal::FwUpdateDecode;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    bool (*const decoders[])(FwUpdateControllerImage*) = {
        FwUpdateDecode::mhexFileDecode, FwUpdateDecode::mhexFileDecodeS37, FwUpdateDecode::intelHexFileDecode};
    const size_t textSize = size - 1;
    // An array of exactly the text's size, so that a read past it shows.
    unsigned char* text = new unsigned char[textSize];
    if (textSize) std::memcpy(text, data + 1, textSize);
    FwUpdateControllerImage image(text, textSize, 7);
    if (decoders[data[0] % 3](&image)) {
        if (image.size == 0 || image.size > textSize || image.partitionNumber != -1) std::abort();
    } else if (image.data != text || image.size != textSize || image.partitionNumber != 7 ||
               (textSize && std::memcmp(text, data + 1, textSize) != 0)) {
        std::abort();
    }
    return 0;
}

// Memory-location texts and transfers over a binary configuration set of
// 4 pages of 16 bytes. The input is a location text, a line feed, then the
// image bytes and the bytes of an array to write. Every transfer that does
// not fit must end in false and leave the image alone.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "ConfigSetBinary.h"

using KELM::ConfigHandler::ConfigMemLocation;
using KELM::ConfigHandler::ConfigSetBinary;

namespace {

void require(bool condition)
{
    if (!condition) {
        std::abort();
    }
}

void checkTextRoundTrip(const ConfigMemLocation& where)
{
    const bool byteForm = where.size != 0 && where.bit == 0 && where.bits == 0;
    const bool bitForm = where.size == 0 && where.bits != 0;
    if (!byteForm && !bitForm) {
        require(!where.isValid());  // a text gives one of the two forms or nothing
        return;
    }
    const ConfigMemLocation again(where.toString());
    require(again.page == where.page && again.byte == where.byte && again.bit == where.bit &&
            again.size == where.size && again.bits == where.bits);
}

void transfer(ConfigSetBinary& set, const ConfigMemLocation& where, const std::vector<unsigned char>& array)
{
    const std::vector<unsigned char> before = set.image;
    unsigned int value = 0;
    bool changed = false;

    if (set.getParam(where.page, where.byte, where.size, value)) {
        require(set.putParam(where.page, where.byte, where.size, value ^ 0x5Au, changed));
    } else {
        require(!set.putParam(where.page, where.byte, where.size, value, changed));
        require(set.image == before);
    }

    if (set.getParam(where.page, where.byte, where.bit, where.bits, value)) {
        require(set.putParam(where.page, where.byte, where.bit, where.bits, ~value, changed));
    } else {
        require(!set.putParam(where.page, where.byte, where.bit, where.bits, value, changed));
    }

    std::vector<unsigned char> bytes;
    if (set.getParam(where.page, where.byte, where.size, bytes)) {
        require(bytes.size() == where.size && bytes.size() <= set.image.size());
    }
    const std::vector<unsigned char> beforeArray = set.image;
    if (!set.putParam(where.page, where.byte, where.size, array, changed)) {
        require(set.image == beforeArray);
    }
    require(set.image.size() == 4 * 16);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string input(reinterpret_cast<const char*>(data), size);
    const std::size_t lineEnd = input.find('\n');
    const std::string text = input.substr(0, lineEnd);
    const std::string rest = lineEnd == std::string::npos ? std::string() : input.substr(lineEnd + 1);

    const ConfigMemLocation where(text);
    checkTextRoundTrip(where);

    ConfigSetBinary set;
    set.setSizes(4, 16);
    const std::size_t imageBytes = rest.size() < 64 ? rest.size() : 64;
    for (std::size_t i = 0; i < imageBytes; ++i) {
        set.image[i] = static_cast<unsigned char>(rest[i]);
    }
    const std::vector<unsigned char> array(rest.begin() + static_cast<std::ptrdiff_t>(imageBytes), rest.end());
    transfer(set, where, array);
    return 0;
}

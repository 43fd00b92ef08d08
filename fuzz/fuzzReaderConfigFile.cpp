// The reader configuration file as the reader core loads it: arbitrary file
// bytes through deserializeFromFile into a reader core without a connection.
//
// Input: one control byte, then the file's bytes. Bit 0 of the control byte
// picks the reader type set before the load (86: two images of 14-byte
// pages, 140: one image of 62-byte pages). The load must return 0 or a code
// of the configuration file, and leave images whose byte count matches their
// geometry. A file that loads is saved and loaded again: the second load
// must give the same images, unless an application item holds a character
// that XML cannot carry.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "IntCfgMem.h"
#include "IntRdrBase.h"
#include "KelmCustomXmlData.h"

namespace {

using KELM::Internal::ConfigMemory;
using KELM::Internal::ReaderBase;

std::string tempPath(const char* tag) {
    return std::string("/tmp/fuzz_reader_config_file.") + std::to_string(::getpid()) + "." + tag + ".xml";
}

bool allowed(int r) {
    switch (r) {
    case 0: case -500: case -501: case -503: case -504: case -506: case -507: case -509:
    case -512: case -514: case -515: case -516: case -520: case -522: case -523: case -524:
        return true;
    default:
        return false;
    }
}

void checkImage(const ConfigMemory& m) {
    if (m.bytes.size() != static_cast<size_t>(m.pageCount) * m.pageSize) std::abort();
    for (uint32_t p : m.validPages)
        if (p >= m.pageCount) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    static const std::string input = tempPath("in");
    static const std::string again = tempPath("again");
    {
        FILE* f = std::fopen(input.c_str(), "wb");
        if (f == nullptr) return 0;
        if (size > 1) std::fwrite(data + 1, 1, size - 1, f);
        std::fclose(f);
    }
    ReaderBase reader(KELM::BiDirectional);
    reader.setReaderType((data[0] & 1) != 0 ? 140 : 86);
    KELM::CustomXmlData items;
    const int r = reader.deserializeFromFile(input, items);
    if (!allowed(r)) std::abort();
    checkImage(reader.getConfigMemory(true));
    checkImage(reader.getConfigMemory(false));
    // An application item may hold a character XML cannot write (-516):
    // such a file is not saved again.
    const int saved = r == 0 ? reader.serializeToFile(again, items) : -1;
    if (r == 0 && saved != 0 && saved != -516) std::abort();
    if (saved == 0) {
        ReaderBase second(KELM::BiDirectional);
        KELM::CustomXmlData back;
        if (second.deserializeFromFile(again, back) != 0) std::abort();
        for (bool eeprom : {true, false}) {
            const ConfigMemory& a = reader.getConfigMemory(eeprom);
            const ConfigMemory& b = second.getConfigMemory(eeprom);
            if (a.bytes != b.bytes || a.validPages != b.validPages) std::abort();
        }
        std::remove(again.c_str());
    }
    std::remove(input.c_str());
    return 0;
}

// Barcode-engine firmware files and Kermit answers read from the same bytes.
// An accepted image walks into exactly the records it was counted with; any
// other image ends its walk without reading past the end; an accepted answer
// points its data inside the packet.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "KermitFilePackets.h"
#include "ZebraFwFile.h"

using namespace KELM::Internal;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<unsigned char> bytes(data, data + size);

    ZebraFwFile file(bytes.data(), bytes.size());
    const int count = file.checkFile();
    std::size_t records = 0;
    std::size_t covered = 8 + 3;  // header, end mark and trailer
    for (std::vector<unsigned char> r = file.firstRecord(); !r.empty(); r = file.nextRecord()) {
        if (r.size() != r[0] + 1u || ++records > size) std::abort();
        covered += r[0] + 4u;
    }
    if (count >= 0 && (records != static_cast<std::size_t>(count) || covered != size)) std::abort();

    unsigned char seq = 0;
    unsigned char type = 0;
    unsigned char* payload = nullptr;
    unsigned long payloadLen = 0;
    if (kerParsePacket(bytes.data(), bytes.size(), &seq, &type, &payload, &payloadLen)) {
        if (payloadLen + 5 != size) std::abort();
        if ((payloadLen == 0) != (payload == nullptr)) std::abort();
        if (payload != nullptr && payload != bytes.data() + 4) std::abort();
    }
    return 0;
}

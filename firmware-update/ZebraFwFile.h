// Walker over a barcode-engine firmware file: an 8-byte header, records of a
// length byte L (1 to 255), 3 bytes and L payload bytes, an end mark 0x00
// and a 2-byte trailer. Only the record lengths are read; header, record
// addresses and trailer are passed over.
#ifndef KELM_ZEBRA_FW_FILE_H
#define KELM_ZEBRA_FW_FILE_H

#include <cstdint>
#include <vector>

namespace KELM {
namespace Internal {

class ZebraFwFile {
public:
    // data is not copied; the caller keeps it alive while walking.
    ZebraFwFile(const unsigned char* data, unsigned long size);

    // Number of records of a well-formed image, or -1.
    int checkFile() const;
    // The first record (L followed by the L payload bytes), or empty.
    std::vector<unsigned char> firstRecord();
    // The next record, or empty after the last one. Never reads past the
    // image: a record that would overrun it ends the walk.
    std::vector<unsigned char> nextRecord();

    const unsigned char* data;
    uint64_t size;
    uint64_t offset;  // position of the next record; size until firstRecord
};

}  // namespace Internal
}  // namespace KELM

#endif

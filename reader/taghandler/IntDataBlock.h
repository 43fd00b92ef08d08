// One transponder data block as a byte vector, with the moves between a
// block and a block array (blocks of equal size back to back: block i holds
// the array bytes i * blockSize up to (i + 1) * blockSize - 1). The reader
// transfers the bytes of a block in the opposite order from the caller's,
// which swap undoes.
#ifndef KELM_INT_DATA_BLOCK_H
#define KELM_INT_DATA_BLOCK_H

#include <cstdint>
#include <vector>

#include "kelmExport.h"
#include "zkWipedBytes.h"

namespace KELM {
namespace Internal {

class KELM_API DataBlock {
public:
    DataBlock();
    // size zero bytes.
    explicit DataBlock(unsigned int size);
    // Block index of the array (fromBlockArray).
    DataBlock(const std::vector<uint8_t>& blockArray, unsigned int blockSize, unsigned int index);

    // Becomes blockSize bytes: those of block index as far as the array
    // holds them, zero bytes beyond its end.
    void fromBlockArray(const std::vector<uint8_t>& blockArray, unsigned int blockSize, unsigned int index);
    // Reverses the byte order in place.
    void swap();
    // Writes the block as block index of the array (its size is the block
    // size), growing the array with zero bytes up to the block's end. An
    // empty block changes nothing.
    void toBlockArray(std::vector<uint8_t>& blockArray, unsigned int index) const;
    // Appends the block's bytes to the array.
    void appendToBlockArray(std::vector<uint8_t>& blockArray) const;

    // A block written may be a key or password block: its bytes, in either
    // order, are wiped when freed.
    ZkWipedBytes data;
};

}  // namespace Internal
}  // namespace KELM

#endif

/*
 * Copies single blocks out of and into a flat array of equal-sized blocks, and reverses a block's
 * bytes. Reading pads with zero bytes and leaves the array alone, while writing may lengthen the
 * array.
 */
#include "IntDataBlock.h"

#include <algorithm>
#include <cstddef>

namespace KELM {
namespace Internal {

DataBlock::DataBlock() = default;

DataBlock::DataBlock(unsigned int size) : data(size, 0) {}

DataBlock::DataBlock(const std::vector<uint8_t>& blockArray, unsigned int blockSize, unsigned int index) {
    fromBlockArray(blockArray, blockSize, index);
}

void DataBlock::fromBlockArray(const std::vector<uint8_t>& blockArray, unsigned int blockSize, unsigned int index) {
    data.assign(blockSize, 0);
    // Offsets in 64 bits: index * blockSize of two 32-bit numbers must not
    // wrap around into the array.
    const uint64_t start = static_cast<uint64_t>(index) * blockSize;
    // Also keeps the subtraction below from wrapping. With 10 array bytes, block size 4 and index
    // 2, start is 8 and two bytes are copied; the other two stay zero.
    if (start >= blockArray.size()) return;
    const uint64_t count = std::min<uint64_t>(blockSize, blockArray.size() - start);
    std::copy_n(blockArray.begin() + static_cast<std::ptrdiff_t>(start), static_cast<size_t>(count), data.begin());
}

void DataBlock::swap() { std::reverse(data.begin(), data.end()); }

void DataBlock::toBlockArray(std::vector<uint8_t>& blockArray, unsigned int index) const {
    if (data.empty()) return;
    const uint64_t start = static_cast<uint64_t>(index) * data.size();
    const uint64_t end = start + data.size();
    // A 4-byte block at index 2 needs 12 bytes; a longer array keeps its length.
    if (blockArray.size() < end) blockArray.resize(static_cast<size_t>(end), 0);
    std::copy(data.begin(), data.end(), blockArray.begin() + static_cast<std::ptrdiff_t>(start));
}

void DataBlock::appendToBlockArray(std::vector<uint8_t>& blockArray) const {
    blockArray.insert(blockArray.end(), data.begin(), data.end());
}

}  // namespace Internal
}  // namespace KELM

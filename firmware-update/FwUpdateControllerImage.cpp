/*
 * Keeps one owner for each array: a move hands the pointer over and leaves the source empty, while
 * clear, setData, move assignment and the destructor free what is held.
 */
#include "FwUpdateControllerImage.h"

#include <utility>

namespace KELM {
namespace Internal {

FwUpdateControllerImage::FwUpdateControllerImage(unsigned char* data, unsigned long size, int partitionNumber)
    : data(data), size(size), partitionNumber(partitionNumber) {}

FwUpdateControllerImage::FwUpdateControllerImage(FwUpdateControllerImage&& other) noexcept
    : data(std::exchange(other.data, nullptr)),
      size(std::exchange(other.size, 0)),
      partitionNumber(std::exchange(other.partitionNumber, -1)) {}

FwUpdateControllerImage& FwUpdateControllerImage::operator=(FwUpdateControllerImage&& other) noexcept {
    // A self-move would otherwise free the array and then keep the dangling pointer.
    if (this != &other) {
        delete[] data;
        data = std::exchange(other.data, nullptr);
        size = std::exchange(other.size, 0);
        partitionNumber = std::exchange(other.partitionNumber, -1);
    }
    return *this;
}

FwUpdateControllerImage::~FwUpdateControllerImage() { delete[] data; }

void FwUpdateControllerImage::clear() {
    delete[] data;
    // Nulled so that the destructor does not free the array again.
    data = nullptr;
    size = 0;
    partitionNumber = -1;
}

void FwUpdateControllerImage::setData(unsigned char* newData, unsigned long newSize, int newPartition) {
    // With the array already held, only size and partition change.
    if (newData != data) delete[] data;
    data = newData;
    size = newSize;
    partitionNumber = newPartition;
}

}  // namespace Internal
}  // namespace KELM

// One block of firmware data of an update file: an owned byte array, its size
// and the partition it belongs to. Move-only, since it owns its array.
#ifndef KELM_FW_UPDATE_CONTROLLER_IMAGE_H
#define KELM_FW_UPDATE_CONTROLLER_IMAGE_H

#include <cstdint>

namespace KELM {
namespace Internal {

class FwUpdateControllerImage {
public:
    // Empty: no data, size 0, partition -1.
    FwUpdateControllerImage() = default;
    // Takes ownership of data (allocated with new[]).
    FwUpdateControllerImage(unsigned char* data, unsigned long size, int partitionNumber);
    FwUpdateControllerImage(FwUpdateControllerImage&& other) noexcept;
    FwUpdateControllerImage& operator=(FwUpdateControllerImage&& other) noexcept;
    FwUpdateControllerImage(const FwUpdateControllerImage&) = delete;
    FwUpdateControllerImage& operator=(const FwUpdateControllerImage&) = delete;
    ~FwUpdateControllerImage();

    // Releases the array: empty again.
    void clear();
    // Releases the old array (unless it is this one) and takes data.
    void setData(unsigned char* data, unsigned long size, int partitionNumber);

    unsigned char* data = nullptr;  // released with delete[]; null when empty
    uint64_t size = 0;              // bytes in data
    int partitionNumber = -1;       // -1: the image is no partition
};

}  // namespace Internal
}  // namespace KELM

#endif

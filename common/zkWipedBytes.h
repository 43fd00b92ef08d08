// Storage for bytes that may hold a key, PIN, password or passphrase: every
// block it frees is overwritten with zeros first, whoever frees it (the
// destructor, a move assignment over it, a container that grows and leaves
// its old block behind), so that no path has to remember a wipe.
//
// Where the wiping stops: bytes the kernel holds (socket and terminal
// buffers) and bytes the application keeps in its own containers.
#ifndef ZK_WIPED_BYTES_H
#define ZK_WIPED_BYTES_H

#include <cstddef>
#include <memory>
#include <string.h>
#include <type_traits>
#include <vector>

template <typename T>
class ZkWipingAllocator {
public:
    using value_type = T;
    // Moved storage goes with its container: the old one of the target is
    // freed, and so wiped.
    using propagate_on_container_move_assignment = std::true_type;
    using is_always_equal = std::true_type;

    ZkWipingAllocator() noexcept = default;
    template <typename U>
    ZkWipingAllocator(const ZkWipingAllocator<U>&) noexcept {}

    T* allocate(std::size_t n) { return std::allocator<T>().allocate(n); }
    void deallocate(T* p, std::size_t n) noexcept {
        // explicit_bzero: a write the compiler may not remove although the
        // block is freed right after.
        if (p != nullptr && n > 0) explicit_bzero(p, n * sizeof(T));
        std::allocator<T>().deallocate(p, n);
    }
};

template <typename T, typename U>
bool operator==(const ZkWipingAllocator<T>&, const ZkWipingAllocator<U>&) noexcept {
    return true;
}
template <typename T, typename U>
bool operator!=(const ZkWipingAllocator<T>&, const ZkWipingAllocator<U>&) noexcept {
    return false;
}

// Bytes wiped whenever their storage is freed or moved, growth included.
using ZkWipedBytes = std::vector<unsigned char, ZkWipingAllocator<unsigned char>>;

#endif

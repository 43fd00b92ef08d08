// Replaces the program's global operator new and delete (every form) with
// the two functions named: allocate(size) gives a block or null, release(p)
// frees one. A counting allocator of a test program expands this once, in
// one of its sources, after defining them.
#ifndef TESTSUPPORT_REPLACED_ALLOCATION_H
#define TESTSUPPORT_REPLACED_ALLOCATION_H

#include <cstddef>
#include <new>

#define TESTSUPPORT_REPLACE_ALLOCATION(allocate, release)                                         \
    void* operator new(std::size_t size) {                                                       \
        void* p = allocate(size);                                                                \
        if (p == nullptr) throw std::bad_alloc();                                                \
        return p;                                                                                \
    }                                                                                            \
    void* operator new[](std::size_t size) { return operator new(size); }                       \
    void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return allocate(size); } \
    void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return allocate(size); } \
    void operator delete(void* p) noexcept { release(p); }                                       \
    void operator delete[](void* p) noexcept { release(p); }                                     \
    void operator delete(void* p, std::size_t) noexcept { release(p); }                          \
    void operator delete[](void* p, std::size_t) noexcept { release(p); }                        \
    void operator delete(void* p, const std::nothrow_t&) noexcept { release(p); }                \
    void operator delete[](void* p, const std::nothrow_t&) noexcept { release(p); }

#endif

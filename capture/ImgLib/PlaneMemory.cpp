/*
 * Routes plane storage through one atomically swapped hook, malloc by default, and rejects array
 * sizes that overflow before they reach it.
 */
#include "capture/ImgLib/PlaneMemory.h"

#include <atomic>
#include <cstdlib>

namespace {
std::atomic<ImgLibAllocateProc> allocator{nullptr};
}

ImgLibAllocateProc ImgLibSetAllocator(ImgLibAllocateProc proc) {
    return allocator.exchange(proc);
}

void* ImgLibAllocate(size_t bytes) {
    if (bytes == 0)
        return nullptr;
    // Loaded once, so the null test and the call use the same hook.
    const ImgLibAllocateProc proc = allocator.load();
    return proc ? proc(bytes) : std::malloc(bytes);
}

void* ImgLibAllocateArray(size_t count, size_t size, size_t extra) {
    size_t bytes = 0;
    if (__builtin_mul_overflow(count, size, &bytes) || __builtin_add_overflow(bytes, extra, &bytes))
        return nullptr;
    return ImgLibAllocate(bytes);
}

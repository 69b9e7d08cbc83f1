// operator new (plain and nothrow, single and array) replaced for the whole test program, noting the
// largest block asked for while a watch is open. In a file of its own so that the compiler never sees
// a new and its free together.

#include "BufferTestSupport.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

std::atomic<int> gWatches{0};
std::atomic<size_t> gLargest{0};

void* Allocate(size_t bytes) {
    if (gWatches.load(std::memory_order_relaxed) > 0) {
        size_t seen = gLargest.load();
        while (bytes > seen && !gLargest.compare_exchange_weak(seen, bytes)) {
        }
    }
    if (void* p = std::malloc(bytes ? bytes : 1))
        return p;
    throw std::bad_alloc();
}

} // namespace

void* operator new(size_t bytes) {
    return Allocate(bytes);
}
void* operator new[](size_t bytes) {
    return Allocate(bytes);
}
void* operator new(size_t bytes, const std::nothrow_t&) noexcept {
    try {
        return Allocate(bytes);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}
void* operator new[](size_t bytes, const std::nothrow_t&) noexcept {
    try {
        return Allocate(bytes);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete[](void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, size_t) noexcept {
    std::free(p);
}
void operator delete[](void* p, size_t) noexcept {
    std::free(p);
}

namespace imglib_test {

LargestNew::LargestNew() {
    gLargest = 0;
    gWatches.fetch_add(1);
}
LargestNew::~LargestNew() {
    gWatches.fetch_sub(1);
}
size_t LargestNew::Largest() const {
    return gLargest.load();
}

} // namespace imglib_test

#include "AllocationCounter.h"

#include <dlfcn.h>

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

std::atomic<long long> gAllocations{0};
std::atomic<int> gOpenScopes{0};
// While armed, the allocations after the first gFailAfter ones fail.
std::atomic<bool> gFailArmed{false};
std::atomic<long long> gFailAfter{0};

void Note() noexcept {
    if (gOpenScopes.load(std::memory_order_relaxed) > 0)
        gAllocations.fetch_add(1, std::memory_order_relaxed);
}

// Counts the allocation; false when it is to fail.
bool Allow() noexcept {
    Note();
    return !gFailArmed.load(std::memory_order_relaxed) || gFailAfter.fetch_sub(1, std::memory_order_relaxed) > 0;
}

void* CountedNew(std::size_t n) {
    if (Allow())
        if (void* p = std::malloc(n ? n : 1))
            return p;
    throw std::bad_alloc();
}

} // namespace

// The plane buffers come from aligned_alloc; the next definition (the sanitizer's or the C library's) does the work.
extern "C" void* aligned_alloc(std::size_t alignment, std::size_t size) {
    using Fn = void* (*)(std::size_t, std::size_t);
    static const Fn next = reinterpret_cast<Fn>(dlsym(RTLD_NEXT, "aligned_alloc"));
    if (!Allow())
        return nullptr;
    return next ? next(alignment, size) : nullptr;
}

void* operator new(std::size_t n) {
    return CountedNew(n);
}
void* operator new[](std::size_t n) {
    return CountedNew(n);
}
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
    return Allow() ? std::malloc(n ? n : 1) : nullptr;
}
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept {
    return Allow() ? std::malloc(n ? n : 1) : nullptr;
}
// GCC sees the replaced operator new's malloc through inlining and takes free here for a mismatch.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete[](void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    std::free(p);
}
#pragma GCC diagnostic pop

namespace dlx::testing {

AllocationCount::AllocationCount() : start_(gAllocations.load()) {
    gOpenScopes.fetch_add(1);
}
AllocationCount::~AllocationCount() {
    gOpenScopes.fetch_sub(1);
}
long long AllocationCount::Count() const noexcept {
    return gAllocations.load() - start_;
}

} // namespace dlx::testing

namespace dlx::testing {

AllocationFailure::AllocationFailure(long long after) {
    gFailAfter.store(after);
    gFailArmed.store(true);
}

AllocationFailure::~AllocationFailure() {
    gFailArmed.store(false);
}

} // namespace dlx::testing

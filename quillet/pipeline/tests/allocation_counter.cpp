/*
 * Replaces the global allocation functions of the program it is linked into, so tests can count
 * and poison heap use. Each replaced allocator calls Note to count, then passes the block through
 * Poisoned. The scope classes only switch these two on and off through process-wide atomics, so
 * allocations of all threads are included.
 */
#include "allocation_counter.h"

#include <dlfcn.h>
#include <execinfo.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {

std::atomic<long long> gAllocations{0};
std::atomic<int> gOpenScopes{0};
// -1 means off; 0 cannot, because 0x00 is itself a usable poison byte.
std::atomic<int> gPoison{-1};

void* Poisoned(void* p, std::size_t n) noexcept {
    const int byte = gPoison.load(std::memory_order_relaxed);
    if (p != nullptr && byte >= 0) std::memset(p, byte, n);
    return p;
}

void Note() noexcept {
    if (gOpenScopes.load(std::memory_order_relaxed) > 0) {
        // The count is raised first, whether or not tracing is on. Traces are limited to the first
        // 8 of each 100 counts: 0 to 7, 100 to 107.
        if (gAllocations.fetch_add(1, std::memory_order_relaxed) % 100 < 8 && std::getenv("PIPE_ALLOC_TRACE")) {
            void* frames[12];
            const int n = backtrace(frames, 12);
            backtrace_symbols_fd(frames, n, 2);
            write(2, "--\n", 3);
        }
    }
}

void* CountedNew(std::size_t n) {
    Note();
    // malloc(0) may return null, which would look like exhausted memory, so at least one byte is
    // requested.
    if (void* p = std::malloc(n ? n : 1)) return Poisoned(p, n);
    throw std::bad_alloc();
}

}  // namespace

// Plane buffers of the image library come from aligned_alloc; the next definition does the work.
extern "C" void* aligned_alloc(std::size_t alignment, std::size_t size) {
    using Fn = void* (*)(std::size_t, std::size_t);
    // RTLD_NEXT looks past this definition; an ordinary call would recurse.
    static const Fn next = reinterpret_cast<Fn>(dlsym(RTLD_NEXT, "aligned_alloc"));
    Note();
    return Poisoned(next ? next(alignment, size) : nullptr, size);
}

void* operator new(std::size_t n) { return CountedNew(n); }
void* operator new[](std::size_t n) { return CountedNew(n); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
    Note();
    return Poisoned(std::malloc(n ? n : 1), n);
}
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept {
    Note();
    return Poisoned(std::malloc(n ? n : 1), n);
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace pipeline_test {

// The total is never reset, so nested scopes each subtract their own start.
AllocationCount::AllocationCount() : start_(gAllocations.load()) { gOpenScopes.fetch_add(1); }
AllocationCount::~AllocationCount() { gOpenScopes.fetch_sub(1); }
long long AllocationCount::Count() const noexcept { return gAllocations.load() - start_; }

PoisonAllocations::PoisonAllocations(unsigned char byte) { gPoison.store(byte); }
PoisonAllocations::~PoisonAllocations() { gPoison.store(-1); }

}  // namespace pipeline_test

#if defined(__SANITIZE_ADDRESS__)
// An allocation too large for the sanitizer comes back empty, as from the C library, so that the tests of
// failed work-image allocations run under it too.
extern "C" __attribute__((visibility("default"))) const char* __asan_default_options() { return "allocator_may_return_null=1"; }
#endif

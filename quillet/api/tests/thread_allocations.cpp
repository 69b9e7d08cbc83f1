/*
 * Replaces the program's global new and delete with versions on malloc and free that count a
 * thread's allocations while its flag is set. Callers switch the flag through counting() and read
 * or reset the total through allocations(), both references to the calling thread's own variables.
 * Frees are not counted.
 */
#include "thread_allocations.h"

#include <cstdlib>
#include <new>

namespace {

thread_local bool tCounting = false;
thread_local long tAllocations = 0;

void* countedNew(std::size_t n) {
    if (tCounting)
        ++tAllocations;
    // A size of 0 asks for 1 byte, since malloc(0) may return null, which would look like a
    // failure.
    if (void* p = std::malloc(n != 0 ? n : 1))
        return p;
    throw std::bad_alloc();
}

} // namespace

namespace qtest {

bool& counting() {
    return tCounting;
}
long& allocations() {
    return tAllocations;
}

} // namespace qtest

void* operator new(std::size_t n) {
    return countedNew(n);
}
void* operator new[](std::size_t n) {
    return countedNew(n);
}
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
    if (tCounting)
        ++tAllocations;
    return std::malloc(n != 0 ? n : 1);
}
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept {
    if (tCounting)
        ++tAllocations;
    return std::malloc(n != 0 ? n : 1);
}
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

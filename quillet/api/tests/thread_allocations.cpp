#include "thread_allocations.h"

#include <cstdlib>
#include <new>

namespace qtest {

thread_local bool tCounting = false;
thread_local long tAllocations = 0;

} // namespace qtest

namespace {

void* countedNew(std::size_t n) {
    if (qtest::tCounting)
        ++qtest::tAllocations;
    if (void* p = std::malloc(n != 0 ? n : 1))
        return p;
    throw std::bad_alloc();
}

} // namespace

void* operator new(std::size_t n) {
    return countedNew(n);
}
void* operator new[](std::size_t n) {
    return countedNew(n);
}
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
    if (qtest::tCounting)
        ++qtest::tAllocations;
    return std::malloc(n != 0 ? n : 1);
}
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept {
    if (qtest::tCounting)
        ++qtest::tAllocations;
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

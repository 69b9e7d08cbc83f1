#pragma once

// Counts heap allocations of this test program (operator new and aligned_alloc, which the plane buffers use)
// while a counting scope is open, and makes them fail on request.

#include <cstddef>

namespace dlx::testing {

struct AllocationCount {
    AllocationCount();
    ~AllocationCount();
    AllocationCount(const AllocationCount&) = delete;
    AllocationCount& operator=(const AllocationCount&) = delete;
    // Allocations since the scope opened.
    long long Count() const noexcept;

private:
    long long start_;
};

// While in scope, every allocation of this program after the first `after` ones fails (operator new throws
// std::bad_alloc, the nothrow forms and aligned_alloc give null).
struct AllocationFailure {
    explicit AllocationFailure(long long after);
    ~AllocationFailure();
    AllocationFailure(const AllocationFailure&) = delete;
    AllocationFailure& operator=(const AllocationFailure&) = delete;
};

} // namespace dlx::testing

#pragma once

// Counts heap allocations of this test program (operator new and aligned_alloc, which the plane buffers use)
// while a counting scope is open.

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

} // namespace dlx::testing

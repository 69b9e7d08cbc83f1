#pragma once
// Counts heap allocations of this test program (operator new, malloc-family calls through aligned_alloc)
// while a counting scope is open.

namespace pipeline_test {

class AllocationCount {
public:
    AllocationCount();
    ~AllocationCount();
    AllocationCount(const AllocationCount&) = delete;
    AllocationCount& operator=(const AllocationCount&) = delete;
    // Allocations since the scope opened.
    long long Count() const noexcept;

private:
    long long start_;
};

}  // namespace pipeline_test

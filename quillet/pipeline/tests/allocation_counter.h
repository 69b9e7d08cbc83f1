#pragma once
// Counts heap allocations of this test program (operator new, malloc-family calls through aligned_alloc)
// while a counting scope is open; fills every allocation with a poison byte while a poison scope is open.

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

// Memory allocated while the scope is open starts as `byte` repeated (one scope at a time).
class PoisonAllocations {
public:
    explicit PoisonAllocations(unsigned char byte);
    ~PoisonAllocations();
    PoisonAllocations(const PoisonAllocations&) = delete;
    PoisonAllocations& operator=(const PoisonAllocations&) = delete;
};

}  // namespace pipeline_test

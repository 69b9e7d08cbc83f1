#pragma once

#include "dravolinex/foundation/Errors.h"

#include <algorithm>
#include <climits>
#include <new>
#include <stdexcept>
#include <vector>

namespace dlx::defects {

// Storage rule shared by every defect list: a logical capacity that grows by 500 slots (never doubles and never
// shrinks on its own), a count of valid records, and an index outside 0..count-1 yielding the first slot.
// The storage always holds at least one slot, so that fallback is safe even at capacity 0.
template <class Rec> class DefektVektorBasis {
public:
    static constexpr int kGrowth = 500;

    explicit DefektVektorBasis(int n) : capacity_(n < 0 ? 0 : n) { resizeStorage(capacity_); }

    int capacity() const noexcept { return capacity_; }
    int count() const noexcept { return count_; }
    // The records in place: 0..count-1 are valid.
    Rec* data() noexcept { return storage_.data(); }
    const Rec* data() const noexcept { return storage_.data(); }

    Rec& operator[](int i) noexcept { return storage_[valid(i) ? static_cast<size_t>(i) : 0]; }
    const Rec& operator[](int i) const noexcept { return storage_[valid(i) ? static_cast<size_t>(i) : 0]; }

    // Cuts or extends the storage to n slots (new slots default); the count never stays above the capacity.
    // A negative n sets the capacity to 0 and keeps the storage. Returns the capacity.
    int Create(int n) {
        if (n < 0) {
            capacity_ = 0;
            count_ = 0;
            return 0;
        }
        resizeStorage(n);
        capacity_ = n;
        count_ = std::min(count_, n);
        return capacity_;
    }

    // Empties the list, keeping its capacity. 1.
    int Reset() noexcept {
        count_ = 0;
        return 1;
    }

protected:
    bool valid(int i) const noexcept { return i >= 0 && i < count_; }

    int append(const Rec& r) {
        if (count_ >= capacity_)
            grow();
        storage_[static_cast<size_t>(count_)] = r;
        return ++count_;
    }

    // Removal by moving the last record into the gap; an index out of range changes nothing.
    int removeMovingLast(int i) noexcept {
        if (!valid(i))
            return count_;
        --count_;
        if (i != count_)
            storage_[static_cast<size_t>(i)] = storage_[static_cast<size_t>(count_)];
        return count_;
    }

    void grow() {
        if (capacity_ > INT_MAX - kGrowth)
            throw kErrNoMemory;
        resizeStorage(capacity_ + kGrowth);
        capacity_ += kGrowth;
    }

    void resizeStorage(int n) {
        try {
            storage_.resize(static_cast<size_t>(std::max(n, 1)));
        } catch (const std::bad_alloc&) {
            throw kErrNoMemory;
        } catch (const std::length_error&) {
            throw kErrNoMemory;
        }
    }

    int capacity_;
    int count_ = 0;
    std::vector<Rec> storage_;
};

} // namespace dlx::defects

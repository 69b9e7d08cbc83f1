/*
 * Stores colour triples in a growing array and converts measurements to the stored form before
 * appending them. The conversions end in AddFarbTripel, which enlarges the storage when it is full
 * and advances count. Growth may move the storage, so a pointer from GetElement must not be kept
 * across an append.
 */
#include "dravolinex/foundation/FarbTripelVektor.h"

#include "dravolinex/foundation/CIE_Types.h"

#include <algorithm>
#include <climits>
#include <cstddef>
#include <new>

namespace {

constexpr int kGrowth = 250;

inline std::size_t StorageSize(int capacity) {
    return static_cast<std::size_t>(std::max(capacity, 1));
}

} // namespace

// storage_ is sized from the member capacity, which must therefore stay declared before it.
FarbTripelVektor::FarbTripelVektor(int n) : capacity(std::max(n, 0)), storage_(StorageSize(capacity)) {}

int FarbTripelVektor::Create(int n) {
    n = std::max(n, 0);
    storage_.resize(StorageSize(n));
    // resize keeps the old element 0; without this reset, lookups on the emptied vector would
    // answer a stale triple.
    if (n == 0)
        storage_[0] = FarbTripel();
    capacity = n;
    // A count beyond the capacity would let the next append write outside the storage.
    count = std::min(count, n);
    return n;
}

int FarbTripelVektor::AddFarbTripel(double first, double second, double third) {
    if (count < 0)
        count = 0;
    if (count >= capacity) {
        // count is public and may exceed capacity, so growth starts from the larger: capacity 10
        // with count 300 gives 550.
        const int base = std::max(capacity, count);
        if (base > INT_MAX - kGrowth)
            throw std::bad_alloc();
        capacity = base + kGrowth;
        storage_.resize(StorageSize(capacity));
    }
    storage_[static_cast<std::size_t>(count)] = FarbTripel(first, second, third);
    return ++count;
}

FarbTripel* FarbTripelVektor::GetElement(int i) {
    const bool inside = i >= 0 && i < count && static_cast<std::size_t>(i) < storage_.size();
    return &storage_[inside ? static_cast<std::size_t>(i) : 0];
}

const FarbTripel* FarbTripelVektor::GetElement(int i) const {
    const bool inside = i >= 0 && i < count && static_cast<std::size_t>(i) < storage_.size();
    return &storage_[inside ? static_cast<std::size_t>(i) : 0];
}

// For example x = 0.25, Y = 50, y = 0.5 give k = 100 and the triple (25, 50, 25).
int CIE_XYZVektor::AddxYy(double x, double Y, double y) {
    if (Y > 0) {
        const double k = Y / y;
        return AddFarbTripel(k * x, Y, (1 - x - y) * k);
    }
    return AddFarbTripel(0, Y, 0);
}

int CIE_xYyVektor::AddXYZ(double X, double Y, double Z) {
    const CIE_xYy value(X, Y, Z);
    return AddFarbTripel(value.x, value.Y, value.y);
}

int CIE_xIyVektor::AddXYZ(double X, double Y, double Z) {
    const CIE_xIy value(X, Y, Z);
    return AddFarbTripel(value.x, value.I, value.y);
}

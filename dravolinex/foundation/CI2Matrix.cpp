/*
 * Allocates, aims and releases the image planes and guards the size arithmetic behind them. The
 * 8-bit and 16-bit planes share one allocation template and carry no ownership flag, so their
 * callers must know whether a buffer came from Create or Init. The 64-bit and float planes record
 * ownership in a flag that their destructor, move assignment and Create consult before freeing.
 * The float plane uses array new and delete[], the others the C heap, so a buffer must not change
 * hands between the two kinds.
 */
#include "dravolinex/foundation/CI2Matrix.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

namespace dlx {

size_t PlaneBytes(long long rows, long long columns, size_t elemSize) noexcept {
    if (rows <= 0 || columns <= 0 || elemSize == 0)
        return 0;
    unsigned long long bytes = 0;
    // Both products are checked, since a wrapped product would pass as a small valid size and the
    // buffer would be too short for its rows. For example, 2^24 by 2^24 bytes is 2^48, which does
    // not overflow but fails the limit below.
    if (__builtin_mul_overflow(static_cast<unsigned long long>(rows), static_cast<unsigned long long>(columns),
                               &bytes) ||
        __builtin_mul_overflow(bytes, static_cast<unsigned long long>(elemSize), &bytes))
        return 0;
    // No buffer can be larger than the 47-bit user address space; refusing here keeps absurd sizes from
    // reaching the allocator at all.
    constexpr unsigned long long kMaxPlaneBytes = 1ull << 47;
    if (bytes > kMaxPlaneBytes)
        return 0;
    return static_cast<size_t>(bytes);
}

void* AllocPlaneBuffer(size_t bytes) noexcept {
    if (bytes == 0)
        return nullptr;
    // Cache-line alignment lets whole rows start on vector boundaries for planes with suitable widths.
    constexpr size_t kAlign = 64;
    // The size is rounded up to a multiple of the alignment, as aligned_alloc asks in the C
    // standard: 100 bytes become 128.
    const size_t rounded = (bytes + kAlign - 1) / kAlign * kAlign;
    return std::aligned_alloc(kAlign, rounded);
}

namespace {

// Allocation for the C-heap planes; 0 on success, 1 for a bad size or a failed allocation.
template <class Plane> int createPlane(Plane& p, int rows, int columns) noexcept {
    // The old buffer goes first, whatever the new sizes are, so a plane aimed at a foreign buffer
    // by Init must not come here. Clearing the pointer before the checks keeps the failing returns
    // from leaving it dangling.
    std::free(p.data);
    p.data = nullptr;
    p.rows = rows;
    p.columns = columns;
    if (rows < 0 || columns < 0)
        return 1;
    if (rows == 0 || columns == 0)
        return 0; // an empty plane needs no buffer
    const size_t bytes = PlaneBytes(rows, columns, sizeof(typename Plane::value_type));
    // Both sizes are positive here, so 0 can only mean that the plane is too large.
    if (bytes == 0)
        return 1;
    p.data = static_cast<typename Plane::value_type*>(AllocPlaneBuffer(bytes));
    return p.data ? 0 : 1;
}

} // namespace
} // namespace dlx

int CI2Matrix::Create(int r, int c) noexcept {
    return dlx::createPlane(*this, r, c);
}

// The previous pointer is overwritten without being freed; a buffer from Create has to be released
// with Clear beforehand.
int CI2Matrix::Init(int r, int c, uint16_t* pixels) noexcept {
    rows = r;
    columns = c;
    data = pixels;
    return 0;
}

int CI2Matrix::Clear() noexcept {
    std::free(data);
    data = nullptr;
    rows = columns = 0;
    return 1;
}

int CI1Matrix::Create(int r, int c) noexcept {
    return dlx::createPlane(*this, r, c);
}

int CI1Matrix::Init(int r, int c, uint8_t* pixels) noexcept {
    rows = r;
    columns = c;
    data = pixels;
    return 0;
}

int CI1Matrix::Clear() noexcept {
    std::free(data);
    data = nullptr;
    rows = columns = 0;
    return 1;
}

// --- CI4Matrix

CI4Matrix::CI4Matrix(CI4Matrix&& o) noexcept
    : owns(std::exchange(o.owns, false)), rows(std::exchange(o.rows, 0)), columns(std::exchange(o.columns, 0)),
      data(std::exchange(o.data, nullptr)) {}

// The self check matters because the buffer is freed before the fields are taken over. The source
// ends up empty and not owning, so its destructor frees nothing.
CI4Matrix& CI4Matrix::operator=(CI4Matrix&& o) noexcept {
    if (this != &o) {
        if (owns)
            std::free(data);
        owns = std::exchange(o.owns, false);
        rows = std::exchange(o.rows, 0);
        columns = std::exchange(o.columns, 0);
        data = std::exchange(o.data, nullptr);
    }
    return *this;
}

CI4Matrix::~CI4Matrix() {
    if (owns)
        std::free(data);
}

// PlaneBytes returns 0 for negative or oversized fields, so Reset writes nothing for them even
// though the fields are public.
size_t CI4Matrix::wordCount() const noexcept {
    return data ? dlx::PlaneBytes(rows, columns, sizeof(uint64_t)) / sizeof(uint64_t) : 0;
}

int CI4Matrix::Create(int r, int c) noexcept {
    // A borrowed buffer belongs to whoever lent it; freeing it here would corrupt their heap.
    if (owns)
        std::free(data);
    data = nullptr;
    owns = false;
    rows = r;
    columns = c;
    if (r < 0 || c < 0)
        return 1;
    if (r == 0 || c == 0)
        return 0;
    const size_t bytes = dlx::PlaneBytes(r, c, sizeof(uint64_t));
    if (bytes == 0)
        return 1;
    data = static_cast<uint64_t*>(dlx::AllocPlaneBuffer(bytes));
    owns = data != nullptr;
    return owns ? 0 : 1;
}

int CI4Matrix::Reset() noexcept {
    if (const size_t n = wordCount())
        std::memset(data, 0, n * sizeof(uint64_t));
    return 1;
}

// --- CF4Matrix

CF4Matrix::CF4Matrix(CF4Matrix&& o) noexcept
    : owns(std::exchange(o.owns, false)), rows(std::exchange(o.rows, 0)), columns(std::exchange(o.columns, 0)),
      data(std::exchange(o.data, nullptr)) {}

CF4Matrix& CF4Matrix::operator=(CF4Matrix&& o) noexcept {
    if (this != &o) {
        if (owns)
            delete[] data;
        owns = std::exchange(o.owns, false);
        rows = std::exchange(o.rows, 0);
        columns = std::exchange(o.columns, 0);
        data = std::exchange(o.data, nullptr);
    }
    return *this;
}

CF4Matrix::~CF4Matrix() {
    if (owns)
        delete[] data;
}

size_t CF4Matrix::valueCount() const noexcept {
    return data ? dlx::PlaneBytes(rows, columns, sizeof(float)) / sizeof(float) : 0;
}

// The result is 1 on success and on a refused size alike; callers tell them apart by data.
int CF4Matrix::Create(int r, int c) {
    if (owns)
        delete[] data;
    data = nullptr;
    owns = false;
    rows = r;
    columns = c;
    const size_t bytes = dlx::PlaneBytes(r, c, sizeof(float));
    if (bytes == 0)
        return 1;
    // Ownership is set after the allocation: if new throws, the plane is left with null data and
    // owns false, and its destructor has nothing to free.
    data = new float[bytes / sizeof(float)];
    owns = true;
    return 1;
}

int CF4Matrix::Reset() noexcept {
    const size_t n = valueCount();
    for (size_t i = 0; i < n; ++i)
        data[i] = 0.0f;
    return 1;
}

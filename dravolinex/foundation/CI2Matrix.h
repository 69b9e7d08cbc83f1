#pragma once

#include "dravolinex/foundation/Export.h"

#include <cstddef>
#include <cstdint>

// Image planes. A plane holds its sizes and one row-major buffer (row stride = columns); the pixel of row r and
// column c lies at r * columns + c. The 8- and 16-bit planes are views: they never free on destruction, and the
// camera control library aims them at its own frame buffers. Work planes of algorithms are owned by
// dlx::OwnedPlane (OwnedPlane.h), so that a thrown integer never leaks one.

namespace dlx {

// Bytes for rows x columns elements of elemSize, or 0 when a size is negative or the product exceeds the 47-bit
// address space (so also when it overflows). Zero-sized requests also give 0; callers tell them apart by the sizes.
DLX_API size_t PlaneBytes(long long rows, long long columns, size_t elemSize) noexcept;

// A C-heap buffer of that many bytes, 64-byte aligned, released with free(); null on failure or 0 bytes.
DLX_API void* AllocPlaneBuffer(size_t bytes) noexcept;

// Whether a plane of any kind holds pixels: not null, with a buffer and a positive size.
template <class Plane> inline bool Usable(const Plane* p) noexcept {
    return p && p->data && p->rows > 0 && p->columns > 0;
}

} // namespace dlx

// 16-bit image plane.
class DLX_API CI2Matrix {
public:
    using value_type = uint16_t;

    int32_t rows = 0;    // image height
    int32_t columns = 0; // image width and row stride
    uint16_t* data = nullptr;

    CI2Matrix() noexcept = default;
    CI2Matrix(const CI2Matrix&) noexcept = default;
    CI2Matrix& operator=(const CI2Matrix&) noexcept = default;
    virtual ~CI2Matrix() = default; // a view: the buffer stays

    // Frees the current buffer, stores the sizes and allocates rows x columns uninitialised pixels.
    // Returns 0, or 1 when a size is negative, the product overflows or the allocation fails (data null, sizes kept).
    int Create(int rows, int columns) noexcept;
    // Aims the plane at a caller's buffer without copying or taking ownership. Returns 0.
    int Init(int rows, int columns, uint16_t* pixels) noexcept;
    // Frees the buffer (only for planes filled by Create) and empties the plane. Returns 1.
    int Clear() noexcept;

    bool empty() const noexcept { return data == nullptr || rows <= 0 || columns <= 0; }
    size_t pixelCount() const noexcept { return empty() ? 0 : size_t(rows) * size_t(columns); }
    bool sameSize(const CI2Matrix& o) const noexcept { return rows == o.rows && columns == o.columns; }
    uint16_t* row(int r) noexcept { return data + ptrdiff_t(r) * columns; }
    const uint16_t* row(int r) const noexcept { return data + ptrdiff_t(r) * columns; }
};

// 8-bit plane, the same rules as CI2Matrix.
class DLX_API CI1Matrix {
public:
    using value_type = uint8_t;

    int32_t rows = 0;
    int32_t columns = 0;
    uint8_t* data = nullptr;

    CI1Matrix() noexcept = default;
    CI1Matrix(const CI1Matrix&) noexcept = default;
    CI1Matrix& operator=(const CI1Matrix&) noexcept = default;
    virtual ~CI1Matrix() = default;

    int Create(int rows, int columns) noexcept;                // 0, or 1 as CI2Matrix::Create
    int Init(int rows, int columns, uint8_t* pixels) noexcept; // 0
    int Clear() noexcept;                                      // 1

    bool empty() const noexcept { return data == nullptr || rows <= 0 || columns <= 0; }
    size_t pixelCount() const noexcept { return empty() ? 0 : size_t(rows) * size_t(columns); }
    bool sameSize(const CI1Matrix& o) const noexcept { return rows == o.rows && columns == o.columns; }
    uint8_t* row(int r) noexcept { return data + ptrdiff_t(r) * columns; }
    const uint8_t* row(int r) const noexcept { return data + ptrdiff_t(r) * columns; }
};

// Flag-word plane: one 64-bit word of bit masks per cell. It frees its buffer when it owns it; users may aim the
// fields at their own buffer with owns false. Move-only, since a copy would free the buffer twice.
class DLX_API CI4Matrix {
public:
    using value_type = uint64_t;

    bool owns = false;
    int32_t rows = 0;
    int32_t columns = 0; // words per row
    uint64_t* data = nullptr;

    CI4Matrix() noexcept = default;
    CI4Matrix(const CI4Matrix&) = delete;
    CI4Matrix& operator=(const CI4Matrix&) = delete;
    CI4Matrix(CI4Matrix&& o) noexcept;
    CI4Matrix& operator=(CI4Matrix&& o) noexcept;
    virtual ~CI4Matrix();

    // Frees an owned buffer (a borrowed one is left to its owner), stores the sizes and allocates rows x columns
    // uninitialised words. Returns 0 (owns true), or 1 on a bad size or failed allocation (data null, owns false).
    int Create(int rows, int columns) noexcept;
    // Sets every word to 0 when there is a buffer. Returns 1.
    int Reset() noexcept;

    size_t wordCount() const noexcept;
};

// Float plane, allocated with array new. Move-only like CI4Matrix.
class DLX_API CF4Matrix {
public:
    using value_type = float;

    bool owns = false;
    int32_t rows = 0;
    int32_t columns = 0;
    float* data = nullptr;

    CF4Matrix() noexcept = default;
    CF4Matrix(const CF4Matrix&) = delete;
    CF4Matrix& operator=(const CF4Matrix&) = delete;
    CF4Matrix(CF4Matrix&& o) noexcept;
    CF4Matrix& operator=(CF4Matrix&& o) noexcept;
    virtual ~CF4Matrix();

    // Frees an owned buffer, stores the sizes and allocates rows x columns uninitialised values; a negative or
    // overflowing size leaves data null and owns false. Returns 1. A failed allocation throws std::bad_alloc.
    int Create(int rows, int columns);
    // Sets every value to 0.0 when there is a buffer. Returns 1.
    int Reset() noexcept;

    size_t valueCount() const noexcept;
};

// Part of the exported type set; nothing reads or writes their fields.
class DLX_API CBayerMatrix {
public:
    int32_t rows = 0;
    int32_t columns = 0;
    void* data = nullptr;
    virtual ~CBayerMatrix() = default;
};

class DLX_API CI6Matrix {
public:
    int32_t rows = 0;
    int32_t columns = 0;
    void* data = nullptr;
    virtual ~CI6Matrix() = default;
};

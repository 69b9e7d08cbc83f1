#pragma once

#include "dravolinex/foundation/Export.h"

#include <cstddef>

// A small dense matrix of doubles, row-major: element (r, c) is data[r * columns + c]. The matrix owns data;
// data is null whenever rows or columns is below 1. Callers index data directly; never reassign it.
class DLX_API DMatrix {
public:
    int rows = 0;
    int columns = 0;
    double* data = nullptr;

    // Storage is allocated (and zeroed) when both sizes are at least 1. Throws std::bad_alloc when memory runs out.
    explicit DMatrix(int rows = 0, int columns = 0);
    DMatrix(const DMatrix& other);
    DMatrix(DMatrix&& other) noexcept;
    DMatrix& operator=(const DMatrix& other);
    DMatrix& operator=(DMatrix&& other) noexcept;
    virtual ~DMatrix();

    // Releases the old storage and allocates as the constructor does; returns 1.
    int Create(int rows, int columns);
    // Becomes a copy of source's sizes and values; returns 0. Copying a matrix onto itself changes nothing.
    int Init(const DMatrix* source);

    // Number of stored elements: rows * columns, or 0 when either is below 1.
    std::size_t ElementCount() const noexcept { return ElementCountOf(rows, columns); }
    static std::size_t ElementCountOf(int rows, int columns) noexcept {
        return rows >= 1 && columns >= 1 ? static_cast<std::size_t>(rows) * static_cast<std::size_t>(columns) : 0;
    }

private:
    void Release() noexcept;
};

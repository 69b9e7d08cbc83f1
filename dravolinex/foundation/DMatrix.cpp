/*
 * Owns the heap array behind a row-major matrix and keeps it in step with both sizes through
 * construction, copy, move and resizing. ElementCountOf alone decides whether storage exists. Copy
 * assignment is built from the copy constructor and move assignment, and Init from Create.
 */
#include "dravolinex/foundation/DMatrix.h"

#include <algorithm>
#include <utility>

DMatrix::DMatrix(int rows, int columns) : rows(rows), columns(columns) {
    const std::size_t n = ElementCountOf(rows, columns);
    if (n > 0)
        data = new double[n]();
}

DMatrix::DMatrix(const DMatrix& other) : DMatrix(other.rows, other.columns) {
    if (data != nullptr && other.data != nullptr)
        std::copy_n(other.data, ElementCount(), data);
}

DMatrix::DMatrix(DMatrix&& other) noexcept
    : rows(std::exchange(other.rows, 0)), columns(std::exchange(other.columns, 0)),
      data(std::exchange(other.data, nullptr)) {}

DMatrix& DMatrix::operator=(const DMatrix& other) {
    if (this != &other) {
        // A failed allocation throws here, before this matrix has changed.
        DMatrix copy(other);
        *this = std::move(copy);
    }
    return *this;
}

DMatrix& DMatrix::operator=(DMatrix&& other) noexcept {
    if (this != &other) {
        Release();
        // The source is left as 0 x 0 with null data, so its destructor frees nothing.
        rows = std::exchange(other.rows, 0);
        columns = std::exchange(other.columns, 0);
        data = std::exchange(other.data, nullptr);
    }
    return *this;
}

DMatrix::~DMatrix() {
    Release();
}

void DMatrix::Release() noexcept {
    delete[] data;
    data = nullptr;
}

int DMatrix::Create(int newRows, int newColumns) {
    // Allocate before releasing, so a failed allocation leaves the matrix as it was.
    const std::size_t n = ElementCountOf(newRows, newColumns);
    double* fresh = n > 0 ? new double[n]() : nullptr;
    delete[] data;
    data = fresh;
    rows = newRows;
    columns = newColumns;
    return 1;
}

int DMatrix::Init(const DMatrix* source) {
    // Without this test Create would free the values before they were copied.
    if (source == this)
        return 0;
    Create(source->rows, source->columns);
    if (data != nullptr && source->data != nullptr)
        std::copy_n(source->data, ElementCount(), data);
    return 0;
}

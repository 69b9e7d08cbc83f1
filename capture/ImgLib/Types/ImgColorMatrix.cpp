/*
 * Gives row-checked access to a 3 x 3 matrix and builds the product of two through it.
 */
#include "capture/ImgLib/Types/ImgColorMatrix.h"

#include "capture/framework/toolkit/DebugLog.h"

#include <cstdint>
#include <stdexcept>

namespace {

void checkRow(short row) {
    // The unsigned cast covers both bounds in one test: -1 becomes 65535.
    if (static_cast<uint16_t>(row) > 2) {
        const std::out_of_range e("std::out_of_range");
        LogException(e, "ImgLib/Types/ImgColorMatrix", 154);
        throw e;
    }
}

} // namespace

void ImgColorMatrix::SetIdentity() {
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            m_[i][j] = i == j ? 1.0 : 0.0;
}

double* ImgColorMatrix::operator[](short row) {
    checkRow(row);
    // Only the row is checked; the caller must keep the column within 0..2.
    return m_[row];
}

const double* ImgColorMatrix::operator[](short row) const {
    checkRow(row);
    return m_[row];
}

ImgColorMatrix operator*(const ImgColorMatrix& a, const ImgColorMatrix& b) {
    ImgColorMatrix p;
    for (short i = 0; i < 3; ++i)
        for (short j = 0; j < 3; ++j)
            p[i][j] = a[i][0] * b[0][j] + a[i][1] * b[1][j] + a[i][2] * b[2][j];
    return p;
}

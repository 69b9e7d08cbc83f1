#include "dravolinex/foundation/Gradient.h"

#include "dravolinex/foundation/OwnedPlane.h"

#include <algorithm>
#include <cstring>

namespace {

enum class Mode { Absolute, Relative, Relative1 };

inline int absDiff(int a, int b) {
    return a > b ? a - b : b - a;
}

// Quotients of at most 6553500 by at most 65536 are exact in doubles (the rounding error stays far below
// 1 / divisor), so truncating the double quotient is the integer division, and it vectorises.
inline int quotient(int num, int den) {
    return static_cast<int>(static_cast<double>(num) / den);
}

template <Mode M> inline uint16_t output(int g, int v) {
    if constexpr (M == Mode::Absolute) {
        return static_cast<uint16_t>(g);
    } else if constexpr (M == Mode::Relative) {
        return static_cast<uint16_t>(quotient(static_cast<uint16_t>(100 * g), v + 1));
    } else {
        const int q = quotient(100 * g, v + 1);
        return static_cast<uint16_t>(v > 99 ? g : q);
    }
}

// One run of columns [x0, x1) of one row whose neighbour set is fixed (left, right, up, down as template
// flags), so the loop has no test and divides by a constant.
template <Mode M, bool L, bool R, bool U, bool D>
void run(const uint16_t* __restrict row, const uint16_t* __restrict up, const uint16_t* __restrict down, ptrdiff_t d,
         ptrdiff_t x0, ptrdiff_t x1, uint16_t* __restrict out) {
    constexpr int count = int(L) + int(R) + int(U) + int(D);
    for (ptrdiff_t x = x0; x < x1; ++x) {
        const int v = row[x];
        int s = 0;
        if constexpr (L)
            s += absDiff(row[x - d], v);
        if constexpr (R)
            s += absDiff(row[x + d], v);
        if constexpr (U)
            s += absDiff(up[x], v);
        if constexpr (D)
            s += absDiff(down[x], v);
        if constexpr (count > 0)
            out[x] = output<M>(s / count, v);
        else
            out[x] = output<M>(0, v);
    }
}

template <Mode M, bool U, bool D>
void rowBands(const uint16_t* row, const uint16_t* up, const uint16_t* down, ptrdiff_t d, ptrdiff_t a, ptrdiff_t b,
              ptrdiff_t cols, bool middleBoth, uint16_t* out) {
    run<M, false, true, U, D>(row, up, down, d, 0, a, out);
    if (middleBoth)
        run<M, true, true, U, D>(row, up, down, d, a, b, out);
    else
        run<M, false, false, U, D>(row, up, down, d, a, b, out);
    run<M, true, false, U, D>(row, up, down, d, b, cols, out);
}

template <Mode M> int gradient(int d, CI2Matrix* in, CI2Matrix* out) {
    if (!in || !out || !in->sameSize(*out))
        return -1;
    if (in->rows > 0 && in->columns > 0 && (!in->data || !out->data))
        return -1;
    if (d < 1)
        return -2;
    if (in->columns <= d)
        return -3;
    if (in->rows <= d)
        return -4;
    // Every output reads input rows d above and below it: an output that is the input works from a copy.
    dlx::Plane16 copy;
    const CI2Matrix* src = in;
    if (in->data == out->data) {
        copy = dlx::Plane16(in->rows, in->columns);
        std::memcpy(copy->data, in->data, in->pixelCount() * sizeof(uint16_t));
        src = copy.get();
    }
    const ptrdiff_t rows = in->rows, cols = in->columns;
    // Column bands: [0, a) has no left neighbour, [b, cols) no right one; between them both (a <= b) or
    // neither (when 2d > cols the bands overlap and the middle has none).
    const ptrdiff_t a = std::min<ptrdiff_t>(d, cols - d), b = std::max<ptrdiff_t>(d, cols - d);
    const bool middleBoth = d <= cols - d;
    for (ptrdiff_t y = 0; y < rows; ++y) {
        const uint16_t* row = src->row(static_cast<int>(y));
        const uint16_t* up = y >= d ? src->row(static_cast<int>(y - d)) : nullptr;
        const uint16_t* down = y + d < rows ? src->row(static_cast<int>(y + d)) : nullptr;
        uint16_t* o = out->row(static_cast<int>(y));
        if (up && down)
            rowBands<M, true, true>(row, up, down, d, a, b, cols, middleBoth, o);
        else if (up)
            rowBands<M, true, false>(row, up, down, d, a, b, cols, middleBoth, o);
        else if (down)
            rowBands<M, false, true>(row, up, down, d, a, b, cols, middleBoth, o);
        else
            rowBands<M, false, false>(row, up, down, d, a, b, cols, middleBoth, o);
    }
    return 0;
}

} // namespace

int ParallelerGradientenBetrag(int d, CI2Matrix* in, CI2Matrix* out) {
    return gradient<Mode::Absolute>(d, in, out);
}

int ParallelerGradientenBetragRelativ(int d, CI2Matrix* in, CI2Matrix* out) {
    return gradient<Mode::Relative>(d, in, out);
}

int ParallelerGradientenBetragRelativ1(int d, CI2Matrix* in, CI2Matrix* out) {
    return gradient<Mode::Relative1>(d, in, out);
}

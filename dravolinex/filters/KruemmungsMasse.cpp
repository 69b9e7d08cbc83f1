/*
 * Computes gradient, neighbour-difference and curvature planes from a few samples around each
 * pixel. The continuous forms pass a small formula to one shared walk, which supplies the samples
 * through at(a, b); the axis-parallel differences share a horizontal and a vertical helper that
 * also write zero borders. Neighbours are still being read while results are written, so input and
 * output must not share storage.
 */
#include "dravolinex/filters/KruemmungsMasse.h"

#include <cstdint>
#include <cstdlib>
#include <initializer_list>

namespace {

// Rejects empty planes too, so the callers can rely on at least one row and one column.
bool pairOk(const CI2Matrix* in, const CI2Matrix* out) noexcept {
    return in && out && in->data && out->data && in->rows > 0 && in->columns > 0 && in->sameSize(*out);
}

inline int64_t iabs(int64_t v) noexcept {
    return v < 0 ? -v : v;
}

// The continuous walk over rows 1 .. R-2: F(x, i, C) computes the value at flat index i reading x[i +- 1],
// x[i +- C] and x[i +- C +- 1]. Only the first and the last index can reach outside the buffer (by one sample,
// diagonally); they read through a copy with the nearest sample in place.
template <class F> int continuous(CI2Matrix* in, CI2Matrix* out, F f) {
    if (!pairOk(in, out))
        return -1;
    const ptrdiff_t R = in->rows, C = in->columns, n = R * C;
    // Without an inner row there is nothing to compute; this counts as success and leaves the
    // output as it was.
    if (R < 3)
        return 0;
    const uint16_t* x = in->data;
    uint16_t* y = out->data;
    // In a plane of 3 rows and 4 columns, first is 4 and last is 7. The upper left neighbour of 4
    // is index -1 and the lower right neighbour of 7 is index 12, one past the end; clamping turns
    // them into 0 and 11.
    const ptrdiff_t first = C, last = (R - 1) * C - 1;
    // 3 x 3 neighbourhoods of the two edge indices, read with clamping and laid out with the same strides.
    auto edge = [&](ptrdiff_t i) {
        uint16_t nb[3][3];
        for (int a = -1; a <= 1; ++a)
            for (int b = -1; b <= 1; ++b) {
                ptrdiff_t j = i + a * C + b;
                j = j < 0 ? 0 : (j > n - 1 ? n - 1 : j);
                nb[a + 1][b + 1] = x[j];
            }
        return f(
            [&](int a, int b) { return int64_t{nb[a + 1][b + 1]}; });
    };
    y[first] = static_cast<uint16_t>(edge(first));
    // From first + 1 to last - 1 the lowest index read is 0 and the highest is n - 1, so these
    // pixels need no clamping.
    for (ptrdiff_t i = first + 1; i < last; ++i)
        y[i] = static_cast<uint16_t>(f([&](int a, int b) { return int64_t{x[i + a * C + b]}; }));
    // With one column and three rows, first and last are the same pixel, which is already written.
    if (last > first)
        y[last] = static_cast<uint16_t>(edge(last));
    return 0;
}

template <class F> int threePlanes(CI2Matrix* in1, CI2Matrix* in2, CI2Matrix* in3, CI2Matrix* out1,
                                   CI2Matrix* out2, CI2Matrix* out3, F f) {
    // The results of the single calls are dropped, so an unsuitable pair does not keep the others
    // from being processed.
    f(in1, out1);
    f(in2, out2);
    f(in3, out3);
    return 0;
}

// at(a, b): the sample a rows down and b columns right of the centre.
auto gradient = [](auto at) { return iabs(at(0, 1) - at(0, -1)) + iabs(at(1, 0) - at(-1, 0)) / 2; };
// The two terms add up to twice the larger distance of either neighbour from the centre.
// Neighbours 10 and 30 around 10 give |40 - 20| + |10 - 30| = 40. The value can reach 131070,
// which is why the formulas work in 64 bits and only the store narrows.
auto diagA = [](auto at) { return iabs(at(-1, -1) + at(1, 1) - 2 * at(0, 0)) + iabs(at(-1, -1) - at(1, 1)); };
auto diagB = [](auto at) { return iabs(at(-1, 1) + at(1, -1) - 2 * at(0, 0)) + iabs(at(-1, 1) - at(1, -1)); };
auto axisA = [](auto at) { return iabs(at(0, -1) + at(0, 1) - 2 * at(0, 0)) + iabs(at(0, -1) - at(0, 1)); };
auto axisB = [](auto at) { return iabs(at(-1, 0) + at(1, 0) - 2 * at(0, 0)) + iabs(at(-1, 0) - at(1, 0)); };

// Harmonic mean, which stays low unless both directions are strong: 30 and 60 give 3600 / 90 = 40,
// while 40 and 0 give 0. The sum test prevents a division by zero when both are 0.
inline int64_t harmonic(int64_t a, int64_t b) noexcept {
    return a + b > 0 ? 2 * a * b / (a + b) : 1;
}

} // namespace

int SchnellerGradient(CI2Matrix* in, CI2Matrix* out) {
    return continuous(in, out, gradient);
}

int SchnellerGradient2(CI2Matrix* in, CI2Matrix* out) {
    if (!pairOk(in, out))
        return -1;
    const int R = in->rows, C = in->columns;
    // Planes with fewer than five rows or columns have no pixel to compute; the loops do not run
    // and the call still returns 0.
    for (int r = 2; r < R - 2; ++r) {
        const uint16_t* __restrict x = in->row(r);
        const uint16_t* __restrict up = in->row(r - 2);
        const uint16_t* __restrict dn = in->row(r + 2);
        uint16_t* __restrict y = out->row(r);
        for (int c = 2; c < C - 2; ++c)
            y[c] = static_cast<uint16_t>(std::abs(int(x[c + 2]) - int(x[c - 2])) + std::abs(int(dn[c]) - int(up[c])) / 2);
    }
    return 0;
}

// A single equal neighbour is enough to make the result 0, so only pixels that differ from all
// four direct neighbours get a value above it.
int MinimaleNachbarDifferenz(CI2Matrix* in, CI2Matrix* out) {
    return continuous(in, out, [](auto at) {
        const int64_t c = at(0, 0);
        int64_t m = iabs(at(0, -1) - c);
        for (int64_t v : {iabs(at(0, 1) - c), iabs(at(-1, 0) - c), iabs(at(1, 0) - c)})
            m = v < m ? v : m;
        return m;
    });
}

int DiagonalesKruemmungsMass1(CI2Matrix* in, CI2Matrix* out) {
    return continuous(in, out, [](auto at) { return diagA(at) + diagB(at); });
}

int DiagonalesKruemmungsMass2(CI2Matrix* in, CI2Matrix* out) {
    return continuous(in, out, [](auto at) { return harmonic(diagA(at), diagB(at)); });
}

int AchsparallelesKruemmungsMass1(CI2Matrix* in, CI2Matrix* out) {
    return continuous(in, out, [](auto at) { return axisA(at) + axisB(at); });
}

int AchsparallelesKruemmungsMass2(CI2Matrix* in, CI2Matrix* out) {
    return continuous(in, out, [](auto at) { return harmonic(axisA(at), axisB(at)); });
}

int RichtungsKruemmungsMass1(int dx, int dy, CI2Matrix* in, CI2Matrix* out) {
    if (!pairOk(in, out))
        return -1;
    const int R = in->rows, C = in->columns;
    // The doubling is done in 64 bits so that a large step cannot overflow. With 5 columns, dx = 2
    // is accepted and leaves column 2 alone, while dx = 3 is refused.
    if (dx < 0 || dy < 0 || 2LL * dx > C - 1LL || 2LL * dy > R - 1LL)
        return -1;
    for (int r = dy; r <= R - 1 - dy; ++r) {
        const uint16_t* __restrict x = in->row(r);
        const uint16_t* __restrict pr = in->row(r - dy);
        const uint16_t* __restrict qr = in->row(r + dy);
        uint16_t* __restrict y = out->row(r);
        for (int c = dx; c <= C - 1 - dx; ++c) {
            const int p = pr[c - dx], q = qr[c + dx];
            y[c] = static_cast<uint16_t>(std::abs(p + q - 2 * int(x[c])) + std::abs(p - q));
        }
    }
    return 0;
}

namespace {

int horizontal(CI2Matrix* in, CI2Matrix* out, int d) {
    // Exactly 2 * d columns are accepted: with d = 2 and 4 columns the border loop zeroes all four
    // and the difference loop does not run.
    if (!pairOk(in, out) || in->columns < 2 * d)
        return -1;
    const int R = in->rows, C = in->columns;
    for (int r = 0; r < R; ++r) {
        const uint16_t* __restrict x = in->row(r);
        uint16_t* __restrict y = out->row(r);
        for (int c = 0; c < d; ++c)
            y[c] = y[C - 1 - c] = 0;
        for (int c = d; c < C - d; ++c)
            y[c] = static_cast<uint16_t>(std::abs(int(x[c + d]) - int(x[c - d])));
    }
    return 0;
}

int vertical(CI2Matrix* in, CI2Matrix* out, int d) {
    if (!pairOk(in, out) || in->rows < 2 * d)
        return -1;
    const int R = in->rows, C = in->columns;
    for (int r = 0; r < R; ++r) {
        uint16_t* __restrict y = out->row(r);
        // Border rows are zeroed as a whole before up and dn are formed, since those would lie
        // outside the plane. With 5 rows and d = 1 these are rows 0 and 4.
        if (r < d || r >= R - d) {
            for (int c = 0; c < C; ++c)
                y[c] = 0;
            continue;
        }
        const uint16_t* __restrict up = in->row(r - d);
        const uint16_t* __restrict dn = in->row(r + d);
        for (int c = 0; c < C; ++c)
            y[c] = static_cast<uint16_t>(std::abs(int(dn[c]) - int(up[c])));
    }
    return 0;
}

} // namespace

int AbsDifferenzWaagerecht(CI2Matrix* in, CI2Matrix* out) {
    return horizontal(in, out, 1);
}

int AbsDifferenzWaagerecht2(CI2Matrix* in, CI2Matrix* out) {
    return horizontal(in, out, 2);
}

int AbsDifferenzSenkrecht(CI2Matrix* in, CI2Matrix* out) {
    return vertical(in, out, 1);
}

int AbsDifferenzSenkrecht2(CI2Matrix* in, CI2Matrix* out) {
    return vertical(in, out, 2);
}

int SchnellerGradient(CI2Matrix* in1, CI2Matrix* in2, CI2Matrix* in3, CI2Matrix* out1, CI2Matrix* out2,
                      CI2Matrix* out3) {
    // A lambda is needed because the bare function name is overloaded and could not be deduced as
    // a template argument.
    return threePlanes(in1, in2, in3, out1, out2, out3, [](CI2Matrix* i, CI2Matrix* o) { SchnellerGradient(i, o); });
}

int DiagonalesKruemmungsMass1(CI2Matrix* in1, CI2Matrix* in2, CI2Matrix* in3, CI2Matrix* out1, CI2Matrix* out2,
                              CI2Matrix* out3) {
    return threePlanes(in1, in2, in3, out1, out2, out3, [](CI2Matrix* i, CI2Matrix* o) { SchnellerGradient(i, o); });
}

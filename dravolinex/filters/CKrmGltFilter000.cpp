#include "dravolinex/filters/CKrmGltFilter000.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

// Every rule reads the 3 x 3 neighbourhood
//
//     ul  u  ur
//     l   m  r
//     dl  d  dr
//
// with the curvatures kh = |2m - l - r|, kv = |2m - u - d|, k1 = |2m - ul - dr|, k2 = |2m - ur - dl| and the
// three-point means ah = (l + 2m + r) >> 2, av, a1 = (ul + 2m + dr) >> 2, a2 = (ur + 2m + dl) >> 2 (two-point
// means (l + r) >> 1 ... in 008). The intermediates are 64-bit: the weighted sums and 2 k k' leave 32 bits for
// 16-bit samples or large offsets, and the results are those of 32 bits wherever 32 bits do not overflow.

namespace {

using i64 = int64_t;
using u64 = uint64_t;

// Curvatures and means are never negative, so the weights are formed unsigned: 2 k k' stays inside 64 bits even
// with an offset of 2^31 added to each curvature.
struct Curvatures {
    u64 kh, kv, k1, k2;
};

inline u64 absDiff(i64 v) noexcept {
    return static_cast<u64>(std::llabs(v));
}

inline Curvatures curvatures(i64 m, i64 l, i64 r, i64 u, i64 d, i64 ul, i64 ur, i64 dl, i64 dr) noexcept {
    const i64 m2 = 2 * m;
    return {absDiff(m2 - l - r), absDiff(m2 - u - d), absDiff(m2 - ul - dr), absDiff(m2 - ur - dl)};
}

// The axis-parallel rule: the mean along one axis weighted with the curvature across the other.
inline u64 axisRule(u64 kh, u64 kv, u64 ah, u64 av) noexcept {
    const u64 s = kh + kv;
    return s > 0 ? (kv * ah + kh * av) / s : (ah + av) >> 1;
}

// The blended rule of 002, 006 and 008 with its zero cases (none arise once every curvature is raised by e >= 1).
inline u64 blendRule(const Curvatures& k, u64 m, u64 ah, u64 av, u64 a1, u64 a2) noexcept {
    u64 D = m, Wd = 0, A = m, Wa = 0;
    if (std::max(k.k1, k.k2) > 0) {
        D = (k.k2 * a1 + k.k1 * a2) / (k.k1 + k.k2);
        Wd = 2 * k.k1 * k.k2 / (k.k1 + k.k2);
    }
    if (std::max(k.kh, k.kv) > 0) {
        A = (k.kv * ah + k.kh * av) / (k.kh + k.kv);
        Wa = 2 * k.kh * k.kv / (k.kh + k.kv);
    }
    return Wd + Wa > 0 ? (D * Wa + A * Wd) / (Wd + Wa) : (D + A) >> 1;
}

inline u64 offsetOf(int krmOffset) noexcept {
    return krmOffset > 0 ? static_cast<u64>(krmOffset) : 1;
}

} // namespace

int CKrmGltFilter000::Glaettung(CBereich* region, CI2Matrix* in, CI2Matrix* out) {
    if (!region) {
        row_ = endRow_ = width_ = 0;
        return -1;
    }
    region_.Set(region);
    input_ = in;
    output_ = out;
    if (ParameterInitUndCheck() != 0)
        return -1;
    GlaettungPur();
    return 0;
}

int CKrmGltFilter000::Glaettung(CI2Matrix* in, CI2Matrix* out) {
    if (!in) {
        row_ = endRow_ = width_ = 0;
        return -1;
    }
    CBereich whole;
    whole.Init(0, 0, in->columns - 1, in->rows - 1);
    return Glaettung(&whole, in, out);
}

int CKrmGltFilter000::ParameterInitUndCheck() {
    row_ = endRow_ = column_ = width_ = 0;
    const CBereich& g = region_;
    if (!input_ || !output_ || input_->empty() || output_->empty() || g.isEmpty() || g.firstRow < 0 ||
        g.firstColumn < 0 || g.lastRow >= input_->rows || g.lastColumn >= input_->columns ||
        g.height() > output_->rows || g.width() > output_->columns)
        return -1;
    inputRows_ = input_->rows;
    inputColumns_ = input_->columns;
    outputColumns_ = output_->columns;

    const CI2Matrix& in = *input_;
    CI2Matrix& out = *output_;
    int r0 = g.firstRow, r1 = g.lastRow + 1, c0 = g.firstColumn;
    int width = g.lastColumn - g.firstColumn + 1;
    // Output pixel (i, j) belongs to input pixel (first row + i, first column + j).
    auto dst = [&](int r, int c) { return out.row(r - g.firstRow) + (c - g.firstColumn); };
    if (g.firstRow == 0) { // the plane's first row passes through
        std::memcpy(dst(r0, c0), in.row(r0) + c0, size_t(width) * sizeof(uint16_t));
        ++r0;
    }
    if (g.firstColumn == 0) {
        for (int r = r0; r < r1; ++r)
            *dst(r, c0) = in.row(r)[c0];
        ++c0;
        --width;
    }
    if (g.lastRow == inputRows_ - 1 && r1 > r0) {
        --r1;
        if (width > 0)
            std::memcpy(dst(r1, c0), in.row(r1) + c0, size_t(width) * sizeof(uint16_t));
    }
    if (g.lastColumn == inputColumns_ - 1 && width > 0) {
        const int c = c0 + width - 1;
        for (int r = r0; r < r1; ++r)
            *dst(r, c) = in.row(r)[c];
        --width;
    }
    row_ = r0;
    endRow_ = r1;
    column_ = c0;
    width_ = std::max(width, 0);
    return 0;
}

// Every prepared pixel lies at least one row and column inside the input, so all eight neighbours exist.
template <class Rule> void CKrmGltFilter000::Smooth(const Rule& rule) noexcept {
    if (width_ <= 0)
        return;
    for (int r = row_; r < endRow_; ++r) {
        const uint16_t* __restrict up = input_->row(r - 1) + column_;
        const uint16_t* __restrict mid = input_->row(r) + column_;
        const uint16_t* __restrict down = input_->row(r + 1) + column_;
        uint16_t* __restrict o = output_->row(r - region_.firstRow) + (column_ - region_.firstColumn);
        for (int j = 0; j < width_; ++j)
            o[j] = static_cast<uint16_t>(
                rule(mid[j], mid[j - 1], mid[j + 1], up[j], down[j], up[j - 1], up[j + 1], down[j - 1], down[j + 1]));
    }
}

int CKrmGltFilter000::GlaettungPur() {
    Smooth([](i64 m, i64 l, i64 r, i64 u, i64 d, i64, i64, i64, i64) {
        return axisRule(absDiff(2 * m - l - r), absDiff(2 * m - u - d), u64(l + 2 * m + r) >> 2,
                        u64(u + 2 * m + d) >> 2);
    });
    return 0;
}

int CKrmGltFilter001::GlaettungPur() {
    const int shift = std::clamp(KrmShift, 0, 63);
    Smooth([shift](i64 m, i64 l, i64 r, i64 u, i64 d, i64 ul, i64 ur, i64 dl, i64 dr) {
        const Curvatures k = curvatures(m, l, r, u, d, ul, ur, dl, dr);
        if (std::max(k.k1, k.k2) < (std::max(k.kh, k.kv) >> shift))
            return axisRule(k.kh, k.kv, u64(l + 2 * m + r) >> 2, u64(u + 2 * m + d) >> 2);
        return u64(m);
    });
    return 0;
}

int CKrmGltFilter002::GlaettungPur() {
    Smooth([](i64 m, i64 l, i64 r, i64 u, i64 d, i64 ul, i64 ur, i64 dl, i64 dr) {
        return blendRule(curvatures(m, l, r, u, d, ul, ur, dl, dr), u64(m), u64(l + 2 * m + r) >> 2,
                         u64(u + 2 * m + d) >> 2, u64(ul + 2 * m + dr) >> 2, u64(ur + 2 * m + dl) >> 2);
    });
    return 0;
}

int CKrmGltFilter006::GlaettungPur() {
    const u64 e = offsetOf(KrmOffset);
    Smooth([e](i64 m, i64 l, i64 r, i64 u, i64 d, i64 ul, i64 ur, i64 dl, i64 dr) {
        Curvatures k = curvatures(m, l, r, u, d, ul, ur, dl, dr);
        k = {k.kh + e, k.kv + e, k.k1 + e, k.k2 + e};
        return blendRule(k, u64(m), u64(l + 2 * m + r) >> 2, u64(u + 2 * m + d) >> 2, u64(ul + 2 * m + dr) >> 2,
                         u64(ur + 2 * m + dl) >> 2);
    });
    return 0;
}

int CKrmGltFilter008::GlaettungPur() {
    const u64 e = offsetOf(KrmOffset);
    Smooth([e](i64 m, i64 l, i64 r, i64 u, i64 d, i64 ul, i64 ur, i64 dl, i64 dr) {
        Curvatures k = curvatures(m, l, r, u, d, ul, ur, dl, dr);
        k = {k.kh + e, k.kv + e, k.k1 + e, k.k2 + e};
        return blendRule(k, u64(m), u64(l + r) >> 1, u64(u + d) >> 1, u64(ul + dr) >> 1, u64(ur + dl) >> 1);
    });
    return 0;
}

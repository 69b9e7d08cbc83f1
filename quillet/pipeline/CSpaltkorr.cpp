/*
 * Removes per-column offsets from a frame by measuring them on listed reference rows.
 * spaltenkorrektur drives the stages in a fixed order: spaltensumme1 sums each group of rows per
 * column, spaltensumme2 turns both sums into one curve, and spaltenkorrektur1 adds that curve to a
 * window of the frame. With a lut code one table expands the codes in the sums and in the output
 * alike, so curve and samples share one scale. The stages hand over their results in per-thread
 * scratch buffers. The row list comes from a CSpaltkorr record, which converts itself to and from
 * bytes.
 */
#include "quillet/pipeline/CSpaltkorr.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "quillet/pipeline/ShadingApply.h"

namespace {

// Built byte by byte, so the record reads the same on hosts of either byte order and p needs no
// alignment.
uint32_t getLe32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

void putLe32(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
    p[2] = uint8_t(v >> 16);
    p[3] = uint8_t(v >> 24);
}

// Scratch of the correction, kept per thread so that frames of one width allocate nothing.
struct Scratch {
    std::vector<unsigned long> sums1, sums2;
    std::vector<long> curve;
    std::vector<double> value, smoothed;
    std::vector<int32_t> curve32;
};

// The buffers are shared by all calls on one thread, so a result in them lasts only until the next
// call that fills the same buffer.
Scratch& scratch() {
    thread_local Scratch s;
    return s;
}

// Never shrinks: after a wide frame the vector stays longer than a narrower one needs and keeps
// old values past its width. Users must therefore count by width, not by size().
template <class T>
void grow(std::vector<T>& v, size_t n) {
    if (v.size() < n) v.resize(n);
}

// Group sizes that fit the 40 entries, also for a record changed in memory.
void groups(const CSpaltkorr& k, int* n1, int* n2) {
    *n1 = std::clamp<int>(k.count1, 0, CSpaltkorr::kRows);
    *n2 = std::clamp<int>(k.count2, 0, CSpaltkorr::kRows - *n1);
}

// With maxValue 4095, -15 becomes 0 and 4110 becomes 4095.
inline int32_t limit(int32_t v, int32_t maxValue) { return v < 0 ? 0 : (v > maxValue ? maxValue : v); }

// A curve value as an int that the window loops add without overflow (values outside +-2^20 are
// limited away by any clamp to 16 bits anyway).
inline int32_t narrow(long v) { return static_cast<int32_t>(std::clamp<long>(v, -(1L << 20), 1L << 20)); }

}  // namespace

// The initialiser sets the remaining 29 row entries to 0; count1 = 11 keeps them from being taken
// as row 0.
CSpaltkorr::CSpaltkorr() : rows{1, 2, 3, 4, 5, 7, 8, 9, 10, 11, 12}, count1(11), count2(0), smoothing(1) {}

// Everything is checked before the first field is assigned, which is what leaves the state
// unchanged on failure. Row numbers are not checked here, since spaltensumme1 skips those beyond
// the frame.
int CSpaltkorr::decode(const uint8_t* bytes, long length) {
    if (bytes == nullptr || length < kRecordBytes) return 1;
    const int32_t c1 = static_cast<int32_t>(getLe32(bytes + 80));
    const int32_t c2 = static_cast<int32_t>(getLe32(bytes + 84));
    const int32_t w = static_cast<int32_t>(getLe32(bytes + 88));
    // c1 is tested against 40 first, so kRows - c1 cannot be negative and no sum of two large
    // counts can overflow. For example, c1 = 30 with c2 = 11 is refused because 11 > 10.
    if (c1 < 0 || c2 < 0 || c1 > kRows || c2 > kRows - c1 || w < 0) return 1;
    for (int i = 0; i < kRows; ++i) rows[i] = static_cast<uint16_t>(bytes[2 * i] | bytes[2 * i + 1] << 8);
    count1 = c1;
    count2 = c2;
    smoothing = w;
    return 0;
}

void CSpaltkorr::encode(uint8_t bytes[kRecordBytes]) const {
    for (int i = 0; i < kRows; ++i) {
        bytes[2 * i] = uint8_t(rows[i]);
        bytes[2 * i + 1] = uint8_t(rows[i] >> 8);
    }
    putLe32(bytes + 80, static_cast<uint32_t>(count1));
    putLe32(bytes + 84, static_cast<uint32_t>(count2));
    putLe32(bytes + 88, static_cast<uint32_t>(smoothing));
}

int CSpaltkorr::feinaus(int write, FILE* file) {
    if (file == nullptr) return 1;
    uint8_t bytes[kRecordBytes];
    if (write != 0) {
        encode(bytes);
        return std::fwrite(bytes, 1, kRecordBytes, file) == size_t(kRecordBytes) ? 0 : 1;
    }
    // A record refused by decode has still been consumed: the file then stands 92 bytes further
    // on.
    if (std::fread(bytes, 1, kRecordBytes, file) != size_t(kRecordBytes)) return 1;
    return decode(bytes, kRecordBytes);
}

// A row listed twice is summed and counted twice, so it weighs double in the mean. The table is
// applied only to 8-bit samples; with 16-bit samples lut is ignored.
void spaltensumme1(const void* frame, int width, int height, int bytesPerSample, const unsigned short* rows, int nRows,
                   unsigned long* sums, int* used, const long* lut) {
    if (width <= 0) {
        if (used) *used = 0;
        return;
    }
    // The buffer may hold the sums of an earlier frame, so it is cleared even when no row follows.
    std::fill(sums, sums + width, 0UL);
    int n = 0;
    for (int i = 0; rows != nullptr && i < nRows; ++i) {
        const int r = rows[i];
        // A skipped row does not raise n either, so the later division by the number of used rows
        // stays a true mean.
        if (r >= height) continue;
        const size_t at = static_cast<size_t>(r) * static_cast<size_t>(width);
        if (bytesPerSample == 1) {
            const uint8_t* p = static_cast<const uint8_t*>(frame) + at;
            if (lut) {
                for (int c = 0; c < width; ++c) sums[c] += static_cast<unsigned long>(lut[p[c]]);
            } else {
                for (int c = 0; c < width; ++c) sums[c] += p[c];
            }
        } else {
            const uint16_t* p = static_cast<const uint16_t*>(frame) + at;
            // 40 rows of 65535 add up to 2621400, which fits even where unsigned long has 32 bits.
            for (int c = 0; c < width; ++c) sums[c] += p[c];
        }
        ++n;
    }
    if (used) *used = n;
}

// Both groups are pooled, so each row has the same weight whichever group it is in. With 11 used
// rows and a column sum of 1320 the mean is 120 and the curve value -20, which later moves that
// column's mean to 100.
void spaltensumme2(int width, const unsigned long* sums1, int used1, const unsigned long* sums2, int used2,
                   int smoothing, long* curve) {
    if (width <= 0) return;
    const int used = std::max(used1, 0) + std::max(used2, 0);
    if (used == 0) {
        std::fill(curve, curve + width, 0L);
        return;
    }
    Scratch& s = scratch();
    grow(s.value, size_t(width));
    grow(s.smoothed, size_t(width));
    double* v = s.value.data();
    for (int c = 0; c < width; ++c) {
        // The sums of a group without used rows are not read at all.
        const unsigned long sum = (used1 > 0 ? sums1[c] : 0UL) + (used2 > 0 ? sums2[c] : 0UL);
        v[c] = 100.0 - static_cast<double>(sum) / used;
    }
    const double* result = v;
    if (smoothing >= 2) {
        // One pass takes the direct path in glaett, which allocates nothing; two or more passes
        // would create vectors for every frame.
        glaett(v, s.smoothed.data(), width, smoothing, 1);
        result = s.smoothed.data();
    }
    // Reference means lie in 0 ... 65535, so every value fits a long.
    for (int c = 0; c < width; ++c) curve[c] = static_cast<long>(result[c]);
}

// The total runs over all columns and is divided by width x used rows, giving one level for the
// whole reference area rather than one per column.
void get_add(int width, const unsigned long* sums1, int used1, double* mean, const unsigned long* sums2, int used2,
             double* mean2) {
    double total = 0;
    double count = 0;
    for (int c = 0; c < width; ++c) {
        if (used1 > 0) total += static_cast<double>(sums1[c]);
        if (used2 > 0) total += static_cast<double>(sums2[c]);
    }
    if (width > 0) count = static_cast<double>(width) * (std::max(used1, 0) + std::max(used2, 0));
    const double m = count > 0 ? total / count : 0.0;
    if (mean) *mean = m;
    if (mean2) *mean2 = m;
}

// Each inner value becomes the mean of a window centred on it, which narrows near the ends instead
// of leaning to one side. For n = 10 and w = 5, h is 2: out[1] averages 0 to 2, out[2] to out[7]
// average five values each, and out[8] averages 7 to 9. An even w acts like w + 1, as 4 also gives
// h = 2.
void glaett(const double* in, double* out, int n, int w) {
    if (n <= 0) return;
    if (n < 3) {
        std::copy(in, in + n, out);
        return;
    }
    // Windows must stay inside the curve: 2h + 1 <= n.
    const int h = std::clamp(w / 2, 0, (n - 1) / 2);
    auto mean = [in](int a, int b) {
        double s = 0;
        for (int i = a; i <= b; ++i) s += in[i];
        return s / (b - a + 1);
    };
    for (int j = 1; j <= h; ++j) out[j] = mean(0, 2 * j);
    for (int j = h + 1; j <= n - h - 1; ++j) out[j] = mean(j - h, j + h);
    for (int j = n - h; j <= n - 1; ++j) out[j] = mean(2 * j - n + 1, n - 1);
    // The end values have no neighbours on one side, so they come from the three nearest inputs
    // with weights that sum to 1, leaving a constant curve unchanged. This must follow the loops,
    // which also write out[n - 1].
    out[0] = 11.0 / 12.0 * in[0] + 1.0 / 6.0 * in[1] - 1.0 / 12.0 * in[2];
    out[n - 1] = 11.0 / 12.0 * in[n - 1] + 1.0 / 6.0 * in[n - 2] - 1.0 / 12.0 * in[n - 3];
}

void glaett(const double* in, double* out, int n, int w, int passes) {
    if (n <= 0) return;
    if (w < 3 || passes <= 0) {
        std::copy(in, in + n, out);
        return;
    }
    if (passes == 1) {
        glaett(in, out, n, w);
        return;
    }
    std::vector<double> a(in, in + n), b(static_cast<size_t>(n));
    for (int p = 0; p < passes; ++p) {
        glaett(a.data(), b.data(), n, w);
        // After the swap a holds the newest result, so the next pass reads it and the final copy
        // takes it whatever the number of passes.
        a.swap(b);
    }
    std::copy(a.begin(), a.end(), out);
}

void spaltenkorrektur16(const uint16_t* frame, int width, int x, int y, int columns, int rows, const int32_t* curve,
                        int maxValue, uint16_t* target) {
    // The curve is indexed by frame column, so it is advanced by x to keep window column 0 on its
    // own offset.
    const int32_t* __restrict cv = curve + x;
    for (int r = 0; r < rows; ++r) {
        const uint16_t* __restrict in = frame + static_cast<size_t>(y + r) * static_cast<size_t>(width) + x;
        // Rows are packed at the window's width, not the frame's. __restrict promises the compiler
        // that target overlaps neither frame nor curve, so correcting a frame in place is not
        // allowed.
        uint16_t* __restrict out = target + static_cast<size_t>(r) * static_cast<size_t>(columns);
        for (int c = 0; c < columns; ++c) out[c] = static_cast<uint16_t>(limit(int32_t(in[c]) + cv[c], maxValue));
    }
}

void spaltenkorrektur8(const uint8_t* frame, int width, int x, int y, int columns, int rows, const int32_t* curve,
                       int maxValue, uint8_t* target) {
    const int32_t* __restrict cv = curve + x;
    for (int r = 0; r < rows; ++r) {
        const uint8_t* __restrict in = frame + static_cast<size_t>(y + r) * static_cast<size_t>(width) + x;
        uint8_t* __restrict out = target + static_cast<size_t>(r) * static_cast<size_t>(columns);
        for (int c = 0; c < columns; ++c) out[c] = static_cast<uint8_t>(limit(int32_t(in[c]) + cv[c], maxValue));
    }
}

void spaltenkorrektur8_16(const uint8_t* frame, int width, int x, int y, int columns, int rows, const long* lut,
                          const int32_t* curve, int maxValue, uint16_t* target) {
    int32_t table[256];
    // Narrowing once per code keeps the pixel loop to a lookup and an add; two values within
    // +-2^20 cannot overflow 32 bits.
    for (int i = 0; i < 256; ++i) table[i] = narrow(lut[i]);
    const int32_t* __restrict cv = curve + x;
    for (int r = 0; r < rows; ++r) {
        const uint8_t* __restrict in = frame + static_cast<size_t>(y + r) * static_cast<size_t>(width) + x;
        uint16_t* __restrict out = target + static_cast<size_t>(r) * static_cast<size_t>(columns);
        for (int c = 0; c < columns; ++c) out[c] = static_cast<uint16_t>(limit(table[in[c]] + cv[c], maxValue));
    }
}

void spaltenkorrektur1(const void* frame, int width, int height, int bits, int x, int y, const long* lut, void* target,
                       int targetWidth, int targetHeight, int targetBits, const long* curve) {
    if (frame == nullptr || target == nullptr || curve == nullptr || width <= 0 || height <= 0 || x < 0 || y < 0 ||
        x >= width || y >= height)
        return;
    // The window is cut at the frame's edge: with width 100, x = 90 and targetWidth 32, only 10
    // columns are written and the target's rows are packed at 10.
    const int columns = std::min(width - x, targetWidth);
    const int rows = std::min(height - y, targetHeight);
    if (columns <= 0 || rows <= 0) return;
    Scratch& s = scratch();
    // curve32 is a separate buffer from the curve that spaltenkorrektur passes in, so growing it
    // here leaves that input valid.
    grow(s.curve32, size_t(width));
    int32_t* cv = s.curve32.data();
    for (int c = 0; c < width; ++c) cv[c] = narrow(curve[c]);
    const uint8_t* bytes = static_cast<const uint8_t*>(frame);
    if (lut) {
        // The limit follows targetBits only when codes are expanded; otherwise it follows the
        // frame's own bits, so 12 bits give 4095.
        const int maxValue = (1 << std::clamp(targetBits, 1, 16)) - 1;
        spaltenkorrektur8_16(bytes, width, x, y, columns, rows, lut, cv, maxValue, static_cast<uint16_t*>(target));
        return;
    }
    const int maxValue = (1 << std::clamp(bits, 1, 16)) - 1;
    if (bits >= 9) {
        spaltenkorrektur16(static_cast<const uint16_t*>(frame), width, x, y, columns, rows, cv, maxValue,
                           static_cast<uint16_t*>(target));
    } else {
        spaltenkorrektur8(bytes, width, x, y, columns, rows, cv, maxValue, static_cast<uint8_t*>(target));
    }
}

int spaltenkorrektur(const void* frame, int width, int height, int bits, int x, int y, int lutCode, void* target,
                     int targetWidth, int targetHeight, int targetBits, const CSpaltkorr* correction) {
    if (frame == nullptr || target == nullptr || correction == nullptr || width <= 0 || height <= 0 || bits < 1 ||
        bits > 16 || x < 0 || y < 0 || x >= width || y >= height)
        return 2;
    if (lutCode != 0 && (targetBits < 1 || targetBits > 16)) return 2;
    long lut[256];
    const long* table = nullptr;
    if (lutCode != 0) {
        int32_t t[256];
        fill_lut8(lutCode, 8, nullptr, 0, t, (1 << targetBits) - 1);
        for (int i = 0; i < 256; ++i) lut[i] = t[i];
        table = lut;
    }
    // 1 to 8 bits take one byte and 9 to 16 take two, matching the bits >= 9 test in
    // spaltenkorrektur1. A lut code means 8-bit samples whatever bits says.
    const int bytes = lutCode != 0 ? 1 : (bits + 7) / 8;
    Scratch& s = scratch();
    grow(s.sums1, size_t(width));
    grow(s.sums2, size_t(width));
    grow(s.curve, size_t(width));
    int n1 = 0, n2 = 0;
    groups(*correction, &n1, &n2);
    int used1 = 0, used2 = 0;
    spaltensumme1(frame, width, height, bytes, correction->rows, n1, s.sums1.data(), &used1, table);
    // Group 2 starts right after group 1 in the row list, so the clamped n1 has to be used here to
    // stay inside the 40 entries.
    spaltensumme1(frame, width, height, bytes, correction->rows + n1, n2, s.sums2.data(), &used2, table);
    spaltensumme2(width, s.sums1.data(), used1, s.sums2.data(), used2, correction->smoothing, s.curve.data());
    spaltenkorrektur1(frame, width, height, bits, x, y, table, target, targetWidth, targetHeight, targetBits,
                      s.curve.data());
    return 0;
}

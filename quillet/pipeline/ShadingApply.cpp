/*
 * Builds per-pixel gain and offset maps from black and white reference images, and applies them to
 * raw frames. On the reference side, black is subtracted from white in place, then the shading0
 * functions write the maps that the applying functions read later. On the applying side, each
 * entry point clips the area to the output, prepares its tables and walks the rows; applyAny then
 * picks the row loop compiled for the maps, tables and column step in use. Raw rows are addressed
 * in frame coordinates and map rows in sensor coordinates, the raw position plus xOffset and
 * yOffset. Caller tables for 16-bit samples are rebuilt in per-thread storage on each call, while
 * 8-bit codes go through 256-entry tables on the stack.
 */
#include "quillet/pipeline/ShadingApply.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

#include "dravolinex/foundation/SafeMath.h"

namespace {

// Tells which of the two maps are present. It serves as a template argument, so the choice costs
// nothing per sample.
enum MapMode { kBoth, kGainOnly, kOffsetOnly, kNone };

inline int32_t clampTo(int32_t v, int32_t maxv) { return v < 0 ? 0 : (v > maxv ? maxv : v); }

// Column offset of output position j: Bayer pairs at the step (colour forms) or plain steps.
template <bool Pairs>
inline ptrdiff_t columnOffset(int j, int sx) {
    // With pairs the step applies to whole two-column groups: at sx = 3 positions 0, 1, 2, 3 read
    // columns 0, 1, 6, 7. The offset thus keeps the parity of j, and with it the Bayer colour; the
    // plain form would read 0, 3, 6, 9.
    return Pairs ? static_cast<ptrdiff_t>(2) * (j >> 1) * sx + (j & 1) : static_cast<ptrdiff_t>(j) * sx;
}

// out = gain x r / 4096 + offset (or one of the two), limited to 0..max; r the sample, or its entry
// in the table of its column parity.
template <typename S, MapMode Mode, bool Lut, bool Pairs, bool Step1>
void applyRow(const S* __restrict src, const uint16_t* __restrict g, const int16_t* __restrict o,
              uint16_t* __restrict out, int n, int sx, const int32_t* lut0, const int32_t* lut1, uint32_t lutMax,
              int32_t maxv) {
    // The __restrict qualifiers promise that out overlaps neither the samples nor the maps, so a
    // frame must not be corrected in place.
    for (int j = 0; j < n; ++j) {
        const ptrdiff_t off = Step1 ? j : columnOffset<Pairs>(j, sx);
        int32_t r;
        if constexpr (Lut) {
            // A sample above the table's last index reads the last entry instead of memory behind
            // the table.
            const uint32_t idx = std::min<uint32_t>(src[off], lutMax);
            // The parity is that of the output position, so the caller must pass as lut0 the table
            // for the column src points at.
            r = (j & 1) ? lut1[idx] : lut0[idx];
        } else {
            r = src[off];
        }
        int32_t v;
        if constexpr (Mode == kBoth) {
            // The product is formed unsigned: 65535 x 65536 still fits 32 bits but would overflow
            // a signed int. After the shift it is small enough to add the signed offset. For
            // example, gain 6144 (1.5) and r = 1000 give 1500, and offset -100 makes it 1400.
            v = static_cast<int32_t>((uint32_t{g[off]} * static_cast<uint32_t>(r)) >> 12) + o[off];
            v = clampTo(v, maxv);
        } else if constexpr (Mode == kGainOnly) {
            // Without an offset nothing can pull the unsigned product below zero, so the upper
            // limit is enough.
            v = static_cast<int32_t>(std::min<uint32_t>((uint32_t{g[off]} * static_cast<uint32_t>(r)) >> 12,
                                                        static_cast<uint32_t>(maxv)));
        } else if constexpr (Mode == kOffsetOnly) {
            v = clampTo(r + o[off], maxv);
        } else {
            // The limit matters even without maps: a table entry may be 2^bits, one more than the
            // largest sample of that depth.
            v = std::min(r, maxv);
        }
        out[j] = static_cast<uint16_t>(v);
    }
}

// Turns the run-time step and pairing into template arguments. Step 1 is tested first because the
// paired and the plain offset are then both j, so one contiguous loop serves both.
template <typename S, MapMode Mode, bool Lut>
void applyRowDispatch(bool pairs, int sx, const S* src, const uint16_t* g, const int16_t* o, uint16_t* out, int n,
                      const int32_t* lut0, const int32_t* lut1, uint32_t lutMax, int32_t maxv) {
    if (sx == 1) {
        applyRow<S, Mode, Lut, false, true>(src, g, o, out, n, 1, lut0, lut1, lutMax, maxv);
    } else if (pairs) {
        applyRow<S, Mode, Lut, true, false>(src, g, o, out, n, sx, lut0, lut1, lutMax, maxv);
    } else {
        applyRow<S, Mode, Lut, false, false>(src, g, o, out, n, sx, lut0, lut1, lutMax, maxv);
    }
}

// Integer tables of a call: four (colour) or one (monochrome). Their storage is kept per thread between
// calls, so that a frame of the same depth allocates nothing.
struct Tables {
    // These point into the thread's storage, which the next successful makeTables call on the same
    // thread overwrites. A Tables value must therefore not be kept beyond the call that made it.
    const int32_t* t[4] = {};
    bool used = false;
    uint32_t maxIndex = 0;
};

// Caller tables become integer tables of 2^bits entries: below 0 -> 0, above 2^bits -> 2^bits,
// otherwise v + 0.5 truncated.
Tables makeTables(const double* const* luts, int lutLength, int count, int bits) {
    // Tables are taken all or none. A missing table, a length below 2^bits or a depth outside
    // 1..16 returns with used still false, and the samples are then processed directly, without an
    // error to the caller.
    Tables tables;
    if (!luts || bits < 1 || bits > 16) return tables;
    const int32_t entries = 1 << bits;
    if (lutLength < entries) return tables;
    for (int c = 0; c < count; ++c) {
        if (!luts[c]) return tables;
    }
    // One set per thread needs no lock. Shrinking a vector keeps its capacity, so returning to a
    // larger depth seen before does not allocate either.
    static thread_local std::vector<int32_t> storage[4];
    for (int c = 0; c < count; ++c) {
        storage[c].resize(static_cast<size_t>(entries));
        const double* src = luts[c];
        int32_t* dst = storage[c].data();
        tables.t[c] = dst;
        for (int32_t e = 0; e < entries; ++e) {
            const double v = src[e];
            // The upper bound is 2^bits and not the largest sample, so at 12 bits 5000 becomes
            // 4096 and 99.5 becomes 100. The limit to the depth's maximum comes only after gain
            // and offset in applyRow.
            dst[e] = v < 0 ? 0 : (v > entries ? entries : static_cast<int32_t>(v + 0.5));
            if (!(v == v)) dst[e] = 0;
        }
    }
    tables.used = true;
    tables.maxIndex = static_cast<uint32_t>(entries - 1);
    return tables;
}

// The maps are borrowed and either may be null; both share the row length `width`.
struct Maps {
    const uint16_t* gain;
    const int16_t* offset;
    int width;
    MapMode mode() const {
        return gain && offset ? kBoth : gain ? kGainOnly : offset ? kOffsetOnly : kNone;
    }
};

// One output row: `src` and the map rows at the first raw column / sensor column.
template <typename S>
void applyAny(const Maps& maps, bool lut, bool pairs, int sx, const S* src, ptrdiff_t mapIndex, uint16_t* out, int n,
              const int32_t* lut0, const int32_t* lut1, uint32_t lutMax, int32_t maxv) {
    // A missing map stays null instead of having an index added to it. The mode chosen below then
    // selects a loop that does not read it.
    const uint16_t* g = maps.gain ? maps.gain + mapIndex : nullptr;
    const int16_t* o = maps.offset ? maps.offset + mapIndex : nullptr;
    // Four map modes, with or without tables, times three column steps make 24 row loops for each
    // sample type. The choice is made once per row and not per sample.
    switch (maps.mode()) {
        case kBoth:
            lut ? applyRowDispatch<S, kBoth, true>(pairs, sx, src, g, o, out, n, lut0, lut1, lutMax, maxv)
                : applyRowDispatch<S, kBoth, false>(pairs, sx, src, g, o, out, n, lut0, lut1, lutMax, maxv);
            break;
        case kGainOnly:
            lut ? applyRowDispatch<S, kGainOnly, true>(pairs, sx, src, g, o, out, n, lut0, lut1, lutMax, maxv)
                : applyRowDispatch<S, kGainOnly, false>(pairs, sx, src, g, o, out, n, lut0, lut1, lutMax, maxv);
            break;
        case kOffsetOnly:
            lut ? applyRowDispatch<S, kOffsetOnly, true>(pairs, sx, src, g, o, out, n, lut0, lut1, lutMax, maxv)
                : applyRowDispatch<S, kOffsetOnly, false>(pairs, sx, src, g, o, out, n, lut0, lut1, lutMax, maxv);
            break;
        case kNone:
            lut ? applyRowDispatch<S, kNone, true>(pairs, sx, src, g, o, out, n, lut0, lut1, lutMax, maxv)
                : applyRowDispatch<S, kNone, false>(pairs, sx, src, g, o, out, n, lut0, lut1, lutMax, maxv);
            break;
    }
}

// The index is computed in 64 bits, so the product of row and map width cannot overflow an int on
// large maps.
inline ptrdiff_t mapAt(int mapWidth, long long row, long long column) {
    return static_cast<ptrdiff_t>(row * mapWidth + column);
}

// Columns written by the paired forms: positions whose raw column stays inside the area.
int pairedColumns(int w, int W, int sx) {
    if (sx <= 1) return std::max(0, std::min(w, W));
    // Offsets grow with n, so the first one outside the area ends the count. With w = 10 and sx =
    // 3 the columns are 0, 1, 6, 7 and then 12, which gives 4; with w = 7 they are 0, 1, 6, which
    // gives 3.
    int n = 0;
    while (n < W && columnOffset<true>(n, sx) < w) ++n;
    return n;
}

}  // namespace

void subtraktion(uint16_t* white, const uint16_t* black, size_t count) {
    // The result is at least 1, so the white samples can later be used as divisors: 500 - 480
    // gives 20, while 480 - 500 and 480 - 480 both give 1.
    for (size_t i = 0; i < count; ++i) white[i] = black[i] < white[i] ? static_cast<uint16_t>(white[i] - black[i]) : 1;
}

void subtraktion_z(uint16_t* white, const uint16_t* black, const uint16_t* profile, int w, int h, int /*unused*/,
                   long tW, long tB, long tP, int bits) {
    // Unusable sizes or depths leave the white samples unchanged, and the caller is not told.
    if (w <= 0 || h <= 0 || bits < 1 || bits > 16) return;
    // The black reference's excess over the profile, scaled to the white reference's exposure.
    double f = 1.0;
    // The white exposure is first held between the profile's and the black's, so the excess is not
    // extrapolated. With tP = 10, tB = 110 and tW = 60, f is 0.5; with tW = 200 it is 1. Equal
    // black and profile exposures would divide by zero and keep f = 1.
    if (tB != tP) f = (static_cast<double>(std::min(std::max(tW, tP), tB)) - tP) / (static_cast<double>(tB) - tP);
    const int32_t entries = 1 << bits;
    std::vector<int32_t> table(static_cast<size_t>(entries));
    // The scaled excess is tabulated for each possible difference, which spares a floating-point
    // product per sample.
    for (int32_t j = 0; j < entries; ++j) table[static_cast<size_t>(j)] = dlx::SaturateToInt(j * f + 0.5);
    for (int y = 0; y < h; ++y) {
        const size_t row = static_cast<size_t>(y) * static_cast<size_t>(w);
        for (int x = 0; x < w; ++x) {
            // The profile is a single row used for each image row. Black below the profile counts
            // as no excess, and the limit keeps d inside the table. With f = 0.5, white 1000,
            // black 140 and profile 100, d is 40, the table gives 20 and the result is 880.
            const int32_t d = clampTo(int32_t{black[row + x]} - profile[x], entries - 1);
            const long long v = static_cast<long long>(white[row + x]) - profile[x] - table[static_cast<size_t>(d)];
            white[row + x] = static_cast<uint16_t>(std::clamp<long long>(v, 1, 65535));
        }
    }
}

void shading0w(const uint16_t* white, int w, int h, const int target[4], const double factor[4], uint16_t* gain) {
    double a[4];
    // The part of the gain that depends only on the Bayer channel is computed once, already in map
    // units where 4096 is 1.0. Target 2000 with factor 1.5 gives 12288000, and a white sample of
    // 1500 then yields 8192, a gain of 2.0.
    for (int c = 0; c < 4; ++c) a[c] = target[c] * 4096.0 * factor[c];
    for (int y = 0; y < h; ++y) {
        const size_t row = static_cast<size_t>(y) * static_cast<size_t>(w);
        for (int x = 0; x < w; ++x) {
            const double ac = a[2 * (y & 1) + (x & 1)];
            const uint16_t wv = white[row + x];
            // A white sample of 0 is treated like 1, which avoids the division by zero.
            const double g = wv == 0 ? ac : ac / wv;
            gain[row + x] = static_cast<uint16_t>(g > 65535.0 ? 65535 : std::max(0, dlx::SaturateToInt(g)));
        }
    }
}

namespace {

// Exposure interpolation of the black level; the pedestal is sqrt(noise) + 8.
struct BlackModel {
    double t;
    double noise;
    // Extrapolated noise can become negative, so it is held at 0 before the root.
    double pedestal() const { return std::sqrt(std::max(0.0, noise)) + 8.0; }
};

// Exposures 10 and 110 with a requested 60 give t = 0.5; noise 8 and 24 then interpolate to 16,
// and the pedestal becomes 12.
BlackModel blackModel(long expA, long expB, double noiseA, double noiseB, long exposure) {
    // Equal exposures give no slope: reference A holds.
    const double t = expA == expB ? 0.0 : (static_cast<double>(exposure) - expA) / (static_cast<double>(expB) - expA);
    return {t, (noiseB - noiseA) * t + noiseA};
}

// Values outside the signed 16-bit range are held at its ends instead of wrapping to the opposite
// sign.
inline int16_t toOffset(double v) { return static_cast<int16_t>(std::clamp(dlx::SaturateToInt(v), -32768, 32767)); }

}  // namespace

// Writes the offset that turns the interpolated black into the pedestal for a gain of 1. Black 100
// and 140 at t = 0.5 give 120, and with pedestal 12 the offset is -108.
void shading0b(int oneRow, const uint16_t* blackA, const uint16_t* blackB, int w, int h, long expA, long expB,
               double noiseA, double noiseB, long exposure, int16_t* offset) {
    const BlackModel m = blackModel(expA, expB, noiseA, noiseB, exposure);
    const double ped = m.pedestal();
    for (int y = 0; y < h; ++y) {
        const size_t row = static_cast<size_t>(y) * static_cast<size_t>(w);
        // With oneRow set, blackA is a single row that stands for each row of the image; otherwise
        // it is a full image like blackB.
        const uint16_t* a = blackA + (oneRow ? 0 : row);
        for (int x = 0; x < w; ++x) {
            const double black = m.t * (static_cast<double>(blackB[row + x]) - a[x]) + a[x];
            offset[row + x] = toOffset(ped - black);
        }
    }
}

// The offset is added after the gain, so the black is multiplied by the gain here: gain x (raw -
// black) + pedestal equals gain x raw + (pedestal - gain x black). With gain 2, black 120 and
// pedestal 12 the offset is -228, and raw 620 becomes 1012, which is 2 x 500 + 12.
void shading0bw(int oneRow, const uint16_t* blackA, const uint16_t* blackB, const uint16_t* white, int w, int h,
                long expA, long expB, double noiseA, double noiseB, long exposure, const int target[4],
                const double factor[4], uint16_t* gain, int16_t* offset) {
    // This is 65535 / 4096 rounded, the largest gain a 16-bit map entry can hold.
    constexpr double kMaxGain = 15.99976;
    const BlackModel m = blackModel(expA, expB, noiseA, noiseB, exposure);
    const double ped = m.pedestal();
    for (int y = 0; y < h; ++y) {
        const size_t row = static_cast<size_t>(y) * static_cast<size_t>(w);
        const uint16_t* a = blackA + (oneRow ? 0 : row);
        for (int x = 0; x < w; ++x) {
            const int c = 2 * (y & 1) + (x & 1);
            const double tf = target[c] * factor[c];
            const uint16_t wv = white[row + x];
            const double v = wv == 0 ? tf : tf / wv;
            gain[row + x] =
                static_cast<uint16_t>(v > kMaxGain ? 65535 : std::clamp(dlx::SaturateToInt(v * 4096.0), 0, 65535));
            const double black = m.t * (static_cast<double>(blackB[row + x]) - a[x]) + a[x];
            // The offset uses the gain as limited in the map. With a computed gain of 40, black
            // 120 and pedestal 12 it is about -1908; taking 40 here would give -4788 and push the
            // pixel far too low.
            offset[row + x] = toOffset(ped - std::min(v, kMaxGain) * black);
        }
    }
}

void shadinglutm(const double* const* luts, int lutLength, const uint16_t* raw, int xOffset, int yOffset, int stride,
                 int /*frameHeight*/, int bits, int x0, int y0, int w, int h, int sx, int sy, const uint16_t* gain,
                 const int16_t* offset, int mapWidth, int /*mapHeight*/, uint16_t* out, int W, int H) {
    if (w <= 0 || h <= 0 || W <= 0 || H <= 0) return;
    sx = std::max(sx, 1);
    sy = std::max(sy, 1);
    const Tables tables = makeTables(luts, lutLength, 1, bits);
    // Counts the stepped rows that begin inside the area: h = 10 with sy = 3 reads rows 0, 3, 6, 9
    // and gives 4. Output beyond the computed rows and columns is left as it was.
    const int rows = std::min(H, (h - 1) / sy + 1);
    const int cols = std::min(W, (w - 1) / sx + 1);
    const Maps maps{gain, offset, mapWidth};
    const int32_t* lut = tables.used ? tables.t[0] : nullptr;
    for (int i = 0; i < rows; ++i) {
        // The 64-bit row also keeps y * stride below from overflowing an int.
        const long long y = y0 + static_cast<long long>(i) * sy;
        applyAny(maps, tables.used, false, sx, raw + y * stride + x0, mapAt(mapWidth, y + yOffset, x0 + xOffset),
                 out + static_cast<ptrdiff_t>(i) * W, cols, lut, lut, tables.maxIndex, dlx::MaxForBits(bits));
    }
}

void shadinglutc(const double* const* luts, int lutLength, const uint16_t* raw, int xOffset, int yOffset, int stride,
                 int /*frameHeight*/, int bits, int x0, int y0, int w, int h, int sx, int /*sy*/,
                 const uint16_t* gain, const int16_t* offset, int mapWidth, int /*mapHeight*/, uint16_t* out, int W,
                 int H) {
    if (w <= 0 || h <= 0 || W <= 0 || H <= 0) return;
    sx = std::max(sx, 1);
    // The origin moves back to an even row and column, for example 5 to 4, so that output position
    // (0, 0) falls on channel 0. The table choice below and the paired columns rely on this.
    x0 &= ~1;
    y0 &= ~1;
    const Tables tables = makeTables(luts, lutLength, 4, bits);
    const int rows = std::min(H, h);
    const int cols = pairedColumns(w, W, sx);
    const Maps maps{gain, offset, mapWidth};
    for (int i = 0; i < rows; ++i) {
        const long long y = y0 + static_cast<long long>(i);
        // The parity of the output row can stand for that of the raw row because y0 is even and
        // rows are read without a step.
        const int pr = 2 * (i & 1);
        const int32_t* l0 = tables.used ? tables.t[pr] : nullptr;
        const int32_t* l1 = tables.used ? tables.t[pr + 1] : nullptr;
        applyAny(maps, tables.used, true, sx, raw + y * stride + x0, mapAt(mapWidth, y + yOffset, x0 + xOffset),
                 out + static_cast<ptrdiff_t>(i) * W, cols, l0, l1, tables.maxIndex, dlx::MaxForBits(bits));
    }
}

void shadinglut(const double* const* luts, int lutLength, const uint16_t* raw, int xOffset, int yOffset, int stride,
                int frameHeight, int bits, int x0, int y0, int w, int h, int sx, int sy, const uint16_t* gain,
                const int16_t* offset, int mapWidth, int mapHeight, uint16_t* out, int W, int H, int monochrome) {
    if (monochrome) {
        shadinglutm(luts, lutLength, raw, xOffset, yOffset, stride, frameHeight, bits, x0, y0, w, h, sx, sy, gain,
                    offset, mapWidth, mapHeight, out, W, H);
    } else {
        shadinglutc(luts, lutLength, raw, xOffset, yOffset, stride, frameHeight, bits, x0, y0, w, h, sx, sy, gain,
                    offset, mapWidth, mapHeight, out, W, H);
    }
}

void shading(const uint16_t* raw, int xOffset, int yOffset, int stride, int frameHeight, int bits, int x0, int y0,
             int w, int h, const uint16_t* gain, const int16_t* offset, int mapWidth, int mapHeight, uint16_t* out,
             int W, int H, int monochrome) {
    // A null table list makes makeTables report no tables, so the samples pass straight to the
    // maps; both steps are fixed at 1.
    shadinglut(nullptr, 0, raw, xOffset, yOffset, stride, frameHeight, bits, x0, y0, w, h, 1, 1, gain, offset,
               mapWidth, mapHeight, out, W, H, monochrome);
}

namespace {

// Field rows in sensor coordinates: field 1 the even rows from y0 rounded up to even, field 0 the odd
// ones from y0 rounded up to odd, up to y0 + h - 1; sensor row j is row j / 2 of the field frame and
// output row j - y0.
template <typename Body>
void forFieldRows(int field, int y0, int h, int frameHeight, int H, Body body) {
    // With field 0, y0 = 4 and h = 4, the sensor rows are 5 and 7. They are read from field rows 2
    // and 3 and written to output rows 1 and 3. The output rows between are not touched, so a call
    // for the other field with the same area can fill them.
    const int parity = field == 1 ? 0 : 1;
    long long j = y0;
    if ((j & 1) != parity) ++j;
    for (; j <= static_cast<long long>(y0) + h - 1; j += 2) {
        // A row outside the frame is skipped and does not end the loop, because with a negative y0
        // the valid rows come after the invalid ones.
        if (j < 0 || j / 2 >= frameHeight || j - y0 >= H) continue;
        body(j);
    }
}

}  // namespace

void shadinglut_h(int field, const double* const* luts, int lutLength, const uint16_t* raw, int xOffset, int yOffset,
                  int stride, int frameHeight, int bits, int x0, int y0, int w, int h, int sx, int /*sy*/,
                  const uint16_t* gain, const int16_t* offset, int mapWidth, int /*mapHeight*/, uint16_t* out, int W,
                  int H) {
    if (w <= 0 || h <= 0 || W <= 0 || H <= 0) return;
    sx = std::max(sx, 1);
    const Tables tables = makeTables(luts, lutLength, 4, bits);
    const int cols = pairedColumns(w, W, sx);
    // Field 1 holds the even sensor rows and so uses channels 0 and 1; field 0 uses 2 and 3.
    const int base = field == 1 ? 0 : 2;
    // The table pair follows the raw column parity; x0 is not rounded here.
    const int32_t* l0 = tables.used ? tables.t[base + (x0 & 1)] : nullptr;
    // An odd x0 exchanges the pair: with x0 = 5, output column 0 takes table base + 1 and column 1
    // takes table base.
    const int32_t* l1 = tables.used ? tables.t[base + ((x0 + 1) & 1)] : nullptr;
    const Maps maps{gain, offset, mapWidth};
    forFieldRows(field, y0, h, frameHeight, H, [&](long long j) {
        // The raw row is j / 2 because a field frame stores its rows without gaps, while the map
        // keeps full sensor rows and is addressed by j itself.
        applyAny(maps, tables.used, true, sx, raw + (j / 2) * stride + x0, mapAt(mapWidth, j + yOffset, x0 + xOffset),
                 out + static_cast<ptrdiff_t>(j - y0) * W, cols, l0, l1, tables.maxIndex, dlx::MaxForBits(bits));
    });
}

void shading_h(int field, const uint16_t* raw, int xOffset, int yOffset, int stride, int frameHeight, int bits, int x0,
               int y0, int w, int h, int sx, int sy, const uint16_t* gain, const int16_t* offset, int mapWidth,
               int mapHeight, uint16_t* out, int W, int H) {
    shadinglut_h(field, nullptr, 0, raw, xOffset, yOffset, stride, frameHeight, bits, x0, y0, w, h, sx, sy, gain,
                 offset, mapWidth, mapHeight, out, W, H);
}

void fill_lut8(int mode, int codeBits, const double* table, int tableLength, int32_t out[256], int M) {
    // The code that reaches max. At 8 bits it is 254, since code 255 is set to max separately
    // below; at 7 bits it is 127.
    const long long b = codeBits >= 8 ? 254 : (codeBits <= 0 ? 1 : (1LL << codeBits) - 1);
    // The table needs an entry at index M itself, so a length equal to M is not enough.
    const bool useTable = table && tableLength > M;
    auto mapped = [&](long long v) -> int32_t {
        // Codes above the top code would expand beyond max: they are held at max.
        v = std::clamp<long long>(v, 0, M);
        return useTable ? dlx::SaturateToInt(table[v]) : static_cast<int32_t>(v);
    };
    // These two modes expand in a straight line and do not consult the caller's table.
    if (mode == 2 || mode == 3) {
        const double step = static_cast<double>(M) / static_cast<double>(b);
        for (int j = 0; j < 255; ++j) out[j] = std::min(M, dlx::SaturateToInt(step * j + 0.5));
        out[255] = M;
        return;
    }
    // The other modes expand by the square of the code: at 8 bits with M = 4095, code 127 gives
    // 127 x 127 x 4095 / (254 x 254) = 1023, a quarter of the range for half the code. The product
    // is formed in 64 bits because it can exceed 32.
    for (int j = 0; j < 255; ++j) out[j] = mapped(static_cast<long long>(j) * j * M / (b * b));
    out[255] = mapped(M);
}

namespace {

// The four (or one) expansion tables of an 8-bit call: from the caller tables when all are present with
// more than max entries, else computed.
void lut8Tables(const double* const* luts, int lutLength, int count, int codeBits, int mode, int32_t M,
                int32_t (*dst)[256]) {
    // One missing table turns all of them off, so the channels are not expanded by different
    // rules.
    bool callers = luts != nullptr && lutLength > M;
    for (int c = 0; callers && c < count; ++c) callers = luts[c] != nullptr;
    for (int c = 0; c < count; ++c) fill_lut8(mode, codeBits, callers ? luts[c] : nullptr, lutLength, dst[c], M);
}

inline int32_t max8(int bits) { return dlx::MaxForBits(std::max(bits, 8)); }

}  // namespace

void shading8m(const double* const* luts, int lutLength, const uint8_t* raw, int xOffset, int yOffset, int stride,
               int /*frameHeight*/, int bits, int codeBits, int mode, int x0, int y0, int w, int h, int sx, int sy,
               const uint16_t* gain, const int16_t* offset, int mapWidth, int /*mapHeight*/, uint16_t* out, int W,
               int H) {
    if (w <= 0 || h <= 0 || W <= 0 || H <= 0) return;
    sx = std::max(sx, 1);
    sy = std::max(sy, 1);
    const int32_t M = max8(bits);
    int32_t table[1][256];
    lut8Tables(luts, lutLength, 1, codeBits, mode, M, table);
    const int rows = std::min(H, (h - 1) / sy + 1);
    const int cols = std::min(W, (w - 1) / sx + 1);
    const Maps maps{gain, offset, mapWidth};
    for (int i = 0; i < rows; ++i) {
        const long long y = y0 + static_cast<long long>(i) * sy;
        // The last index 255 covers each possible 8-bit code, and the same table is given for both
        // column parities.
        applyAny(maps, true, false, sx, raw + y * stride + x0, mapAt(mapWidth, y + yOffset, x0 + xOffset),
                 out + static_cast<ptrdiff_t>(i) * W, cols, table[0], table[0], 255u, M);
    }
}

void shading8c(const double* const* luts, int lutLength, const uint8_t* raw, int xOffset, int yOffset, int stride,
               int /*frameHeight*/, int bits, int codeBits, int mode, int x0, int y0, int w, int h,
               const uint16_t* gain, const int16_t* offset, int mapWidth, int /*mapHeight*/, uint16_t* out, int W,
               int H) {
    if (w <= 0 || h <= 0 || W <= 0 || H <= 0) return;
    const int32_t M = max8(bits);
    int32_t tables[4][256];
    lut8Tables(luts, lutLength, 4, codeBits, mode, M, tables);
    const int rows = std::min(H, h);
    const int cols = std::min(W, w);
    const Maps maps{gain, offset, mapWidth};
    for (int i = 0; i < rows; ++i) {
        const long long y = y0 + static_cast<long long>(i);
        // Unlike in shadinglutc the origin is not rounded to even, so the parity comes from the
        // raw row, and the tables below are likewise chosen by the parity of x0.
        const int pr = 2 * static_cast<int>(y & 1);
        applyAny(maps, true, false, 1, raw + y * stride + x0, mapAt(mapWidth, y + yOffset, x0 + xOffset),
                 out + static_cast<ptrdiff_t>(i) * W, cols, tables[pr + (x0 & 1)], tables[pr + ((x0 + 1) & 1)], 255u,
                 M);
    }
}

void shading8(const double* const* luts, int lutLength, const uint8_t* raw, int xOffset, int yOffset, int stride,
              int frameHeight, int bits, int codeBits, int mode, int x0, int y0, int w, int h, int sx, int sy,
              const uint16_t* gain, const int16_t* offset, int mapWidth, int mapHeight, uint16_t* out, int W, int H,
              int monochrome) {
    if (monochrome) {
        shading8m(luts, lutLength, raw, xOffset, yOffset, stride, frameHeight, bits, codeBits, mode, x0, y0, w, h, sx,
                  sy, gain, offset, mapWidth, mapHeight, out, W, H);
    } else {
        // The colour form takes no steps, so sx and sy have an effect only on monochrome frames.
        shading8c(luts, lutLength, raw, xOffset, yOffset, stride, frameHeight, bits, codeBits, mode, x0, y0, w, h,
                  gain, offset, mapWidth, mapHeight, out, W, H);
    }
}

void shading8_h(int field, const uint8_t* raw, int xOffset, int yOffset, int stride, int frameHeight, int bits,
                int codeBits, int mode, int x0, int y0, int w, int h, const uint16_t* gain, const int16_t* offset,
                int mapWidth, int /*mapHeight*/, uint16_t* out, int W, int H) {
    if (w <= 0 || h <= 0 || W <= 0 || H <= 0) return;
    const int32_t M = max8(bits);
    int32_t table[1][256];
    // Without caller tables the expansion is the same for the four channels, so one table serves
    // both fields and both column parities.
    lut8Tables(nullptr, 0, 1, codeBits, mode, M, table);
    const int cols = std::min(W, w);
    const Maps maps{gain, offset, mapWidth};
    forFieldRows(field, y0, h, frameHeight, H, [&](long long j) {
        applyAny(maps, true, false, 1, raw + (j / 2) * stride + x0, mapAt(mapWidth, j + yOffset, x0 + xOffset),
                 out + static_cast<ptrdiff_t>(j - y0) * W, cols, table[0], table[0], 255u, M);
    });
}

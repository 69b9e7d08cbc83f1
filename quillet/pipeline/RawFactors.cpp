/*
 * Applies a gain and an offset to a window of raw or grey samples and writes limited 16-bit
 * results, optionally thinning rows and columns by a step. The 16-bit entry points pack factor,
 * offset and caller table into four channels, work out how many rows and columns fit, and hand
 * over to one area routine that copies, calls a fast row function, looks values up or computes
 * each sample. The 8-bit entry points expand codes through 256-entry tables and share the same row
 * lookup. The only state kept between calls is per-thread table storage, which is refilled by
 * every call that uses it, so calls need no particular order.
 */
#include "quillet/pipeline/RawFactors.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <vector>

#include "dravolinex/foundation/CpuDispatch.h"
#include "dravolinex/foundation/SafeMath.h"
#include "quillet/pipeline/PixelRows.h"

namespace {

// The tolerance is half a code at full scale. At 12 bits it is 0.5 / 4096, about 0.00012, so a
// factor of 1.0001 moves 4095 by only 0.41 and rounding would give 4095 again. That is why such a
// factor can be replaced by a plain copy.
inline bool isOne(double f, int bits) { return std::fabs(f - 1.0) <= 0.5 / std::ldexp(1.0, std::clamp(bits, 0, 30)); }

// v + 0.5 truncated, limited to 0..max (NaN gives 0).
inline uint16_t limitRound(double v, int32_t maxv) {
    const double r = v + 0.5;
    // Both limits are tested before the cast, because converting a double outside the int32 range
    // is undefined behaviour.
    if (!(r == r) || r < 0) return 0;
    if (r >= maxv) return static_cast<uint16_t>(maxv);
    return static_cast<uint16_t>(static_cast<int32_t>(r));
}

// Value of one raw sample under a channel's factor, offset and (optional) caller table.
struct Channel {
    // The offset is applied before the gain: factor 2 and offset -10 turn sample 100 into 180.
    // With a caller table the shifted sample is only the index, and the gain multiplies the entry
    // found there.
    double factor;
    int offset;
    const double* table;  // null: none
    // Read only when table is set. It must then be at least 1, or the clamp range below would be
    // inverted; tablesUsable guarantees this.
    int tableLength;
    int32_t maxv;
    uint16_t operator()(int32_t r) const {
        if (table) {
            // The sum is formed in 64 bits so that a large offset cannot overflow. Sample 10 with
            // offset -64 reads entry 0.
            const long long idx = std::clamp<long long>(static_cast<long long>(r) + offset, 0, tableLength - 1);
            return limitRound(factor * table[idx], maxv);
        }
        return limitRound(factor * (static_cast<double>(r) + offset), maxv);
    }
};

bool tablesUsable(const double* const* luts, int lutLength, int count, int bits) {
    // The range test on bits comes before the shift, so 1 << bits is evaluated only for 1 to 16.
    if (!luts || bits < 1 || bits > 16 || lutLength < (1 << bits)) return false;
    for (int c = 0; c < count; ++c) {
        // One missing table rejects the whole set, so channels with and without a caller table are
        // never mixed in a frame.
        if (!luts[c]) return false;
    }
    return true;
}

// Distance from the window start to output position j at step s. In pair form two neighbours are
// taken and then whole pairs are skipped: s = 2 gives 0, 1, 4, 5, 8, 9. The distance therefore has
// the same parity as j, which keeps each sample on its own Bayer channel. Plain form gives 0, 2,
// 4, 6. At step 1 both forms give j.
template <bool Pairs>
inline std::ptrdiff_t stepOffset(int j, int s) {
    return Pairs ? static_cast<std::ptrdiff_t>(2) * (j >> 1) * s + (j & 1) : static_cast<std::ptrdiff_t>(j) * s;
}

// Positions whose raw offset stays below `limit`.
template <bool Pairs>
int countPositions(int limit, int outMax, int s) {
    // At step 1 the distance equals the position, so no search is needed; a negative limit gives
    // 0.
    if (s <= 1) return std::max(0, std::min(limit, outMax));
    int n = 0;
    while (n < outMax && stepOffset<Pairs>(n, s) < limit) ++n;
    // Distances grow with n, so the first one at or past the limit ends the count. In pair form
    // with limit 9 and step 2, the distances 0, 1, 4, 5 and 8 pass, which gives 5.
    return n;
}

// One output row through per-column-parity tables of 2^bits entries indexed by the masked sample.
template <typename S, bool Pairs>
void tableRow(const S* __restrict src, uint16_t* __restrict out, int n, int sx, const uint16_t* t0,
              const uint16_t* t1, uint32_t mask) {
    // At step 1 both column layouts are the same contiguous run, so one loop serves both. The mask
    // keeps the index inside the table even when a sample has bits set above the sensor range.
    if (sx == 1) {
        int j = 0;
        for (; j + 1 < n; j += 2) {
            out[j] = t0[src[j] & mask];
            out[j + 1] = t1[src[j + 1] & mask];
        }
        if (j < n) out[j] = t0[src[j] & mask];
        return;
    }
    // Distance from an even output column to the odd one after it: the direct neighbour in pair
    // form, a full step in plain form.
    const std::ptrdiff_t second = Pairs ? 1 : sx;
    int j = 0;
    for (; j + 1 < n; j += 2) {
        const S* p = src + stepOffset<Pairs>(j, sx);
        const uint32_t a = p[0];
        const uint32_t b = p[second];
        out[j] = t0[a & mask];
        out[j + 1] = t1[b & mask];
    }
    // With an odd number of columns the last index is even, so it takes the even-column table.
    if (j < n) out[j] = t0[src[stepOffset<Pairs>(j, sx)] & mask];
}

template <bool Pairs>
void directRow(const uint16_t* src, uint16_t* out, int n, int sx, const Channel& c0, const Channel& c1) {
    // Samples are not masked here; the channel limits the result instead. Output column parity
    // selects the channel, which is correct because stepOffset preserves parity in pair form.
    for (int j = 0; j < n; ++j) out[j] = ((j & 1) ? c1 : c0)(src[stepOffset<Pairs>(j, sx)]);
}

template <bool Pairs>
void copyRow(const uint16_t* src, uint16_t* out, int n, int sx) {
    if (src == out) return;
    if (sx == 1) {
        // memmove rather than memcpy, since it also handles source and output rows that overlap.
        std::memmove(out, src, static_cast<size_t>(n) * sizeof(uint16_t));
        return;
    }
    for (int j = 0; j < n; ++j) out[j] = src[stepOffset<Pairs>(j, sx)];
}

// The raw factor over selected rows: `rowOf(i)` gives the raw row of output row i (or -1 to skip) and
// `channelRow(i)` the row parity of its channels; columns are plain or in Bayer pairs.
template <bool Pairs, typename RowOf, typename OutRow, typename ChanRow>
void rawFactorArea(const Channel ch[4], bool identity, const uint16_t* raw, int stride, int x0, int rows, int cols,
                   int sx, int bits, RowOf rowOf, OutRow outRow, ChanRow channelRow) {
    if (rows <= 0 || cols <= 0) return;
    const long long pixels = static_cast<long long>(rows) * cols;
    const int32_t maxv = dlx::MaxForBits(bits);
    // Building the tables costs 4 x (maxv + 1) evaluations, so they pay off only when there are
    // more pixels than that. At 12 bits the threshold is 16384: a 128 x 128 area is still computed
    // directly.
    const bool viaTable = !identity && pixels > 4LL * (maxv + 1LL);
    // Contiguous rows without caller tables: where the target computes the table's values faster than it looks
    // them up, its row form does.
    const bool computable = sx == 1 && !ch[0].table && !ch[1].table && !ch[2].table && !ch[3].table;
    // A null result falls back to the tables. The row function gets no step or layout, which is
    // why it is chosen only for step 1.
    const pixelrows::FactorRow direct =
        viaTable && computable ? pixelrows::FactorRowFor(dlx::cpu::Chosen()) : nullptr;
    // Kept per thread between calls: a steady stream of frames allocates nothing.
    static thread_local std::vector<uint16_t> tables;
    if (viaTable && !direct) {
        // The four tables lie one after another, channel c starting at c x (maxv + 1). Every entry
        // in use is rewritten here, so nothing from an earlier call with other factors or another
        // bit depth can leak in.
        tables.resize(4 * static_cast<size_t>(maxv + 1));
        for (int c = 0; c < 4; ++c) {
            uint16_t* t = tables.data() + static_cast<size_t>(c) * static_cast<size_t>(maxv + 1);
            for (int32_t e = 0; e <= maxv; ++e) t[e] = ch[c](e);
        }
    }
    for (int i = 0; i < rows; ++i) {
        const long long y = rowOf(i);
        // A skipped row leaves its output row exactly as it was; the field forms depend on this.
        if (y < 0) continue;
        const uint16_t* src = raw + y * stride + x0;
        uint16_t* out = outRow(i);
        // First channel of the row, used for even columns; cr + 1 serves the odd ones. The
        // callback must therefore return 0 or 2, or cr + 1 could run past the four channels.
        const int cr = channelRow(i);
        if (identity) {
            copyRow<Pairs>(src, out, cols, sx);
        } else if (direct) {
            const double f[2] = {ch[cr].factor, ch[cr + 1].factor};
            const int o[2] = {ch[cr].offset, ch[cr + 1].offset};
            direct(src, out, cols, f, o, static_cast<uint32_t>(maxv), maxv);
        } else if (viaTable) {
            const uint16_t* t0 = tables.data() + static_cast<size_t>(cr) * static_cast<size_t>(maxv + 1);
            tableRow<uint16_t, Pairs>(src, out, cols, sx, t0, t0 + (maxv + 1), static_cast<uint32_t>(maxv));
        } else {
            directRow<Pairs>(src, out, cols, sx, ch[cr], ch[cr + 1]);
        }
    }
}

void makeChannels(const double* const* luts, bool useTables, int lutLength, const double f[4], const int o[4],
                  int bits, Channel ch[4], bool* identity) {
    // Identity needs all four channels at factor one and offset zero. Any caller table rules it
    // out, whatever the table contains, because its entries are not inspected.
    bool id = !useTables;
    for (int c = 0; c < 4; ++c) {
        ch[c] = Channel{f[c], o[c], useTables ? luts[c] : nullptr, lutLength, dlx::MaxForBits(bits)};
        id = id && isOne(f[c], bits) && o[c] == 0;
    }
    *identity = id;
}

}  // namespace

void rohfaktorlutm(const double* const* luts, int lutLength, double factor, int offset, const uint16_t* raw,
                   int stride, int /*height*/, int bits, int x0, int y0, int w, int h, int sx, int sy, uint16_t* out,
                   int W, int H) {
    if (w <= 0 || h <= 0 || W <= 0 || H <= 0) return;
    sx = std::max(sx, 1);
    sy = std::max(sy, 1);
    const bool useTables = tablesUsable(luts, lutLength, 1, bits);
    const double f[4] = {factor, factor, factor, factor};
    const int o[4] = {offset, offset, offset, offset};
    // The single table is repeated for all four channels because makeChannels reads four pointers,
    // while the caller supplies only one. With equal channels, the split by column parity in the
    // area routine has no effect.
    const double* const tl[4] = {useTables ? luts[0] : nullptr, useTables ? luts[0] : nullptr,
                                 useTables ? luts[0] : nullptr, useTables ? luts[0] : nullptr};
    Channel ch[4];
    bool identity;
    makeChannels(tl, useTables, lutLength, f, o, bits, ch, &identity);
    // Counts the stepped rows that start inside the window: h = 10 and sy = 4 takes rows 0, 4 and
    // 8, so 3, limited to the output height.
    const int rows = std::min(H, (h - 1) / sy + 1);
    const int cols = std::min(W, (w - 1) / sx + 1);
    rawFactorArea<false>(
        ch, identity, raw, stride, x0, rows, cols, sx, bits, [&](int i) { return y0 + static_cast<long long>(i) * sy; },
        [&](int i) { return out + static_cast<std::ptrdiff_t>(i) * W; }, [](int) { return 0; });
}

void rohfaktorlutc(const double* const* luts, int lutLength, const double factor[4], const int offset[4],
                   const uint16_t* raw, int stride, int /*height*/, int bits, int x0, int y0, int w, int h, int sx,
                   int sy, uint16_t* out, int W, int H) {
    if (w <= 0 || h <= 0 || W <= 0 || H <= 0) return;
    sx = std::max(sx, 1);
    sy = std::max(sy, 1);
    // The window start is rounded down to an even column and row (5 becomes 4), so that output
    // position 0, 0 falls on channel 0. Without this the channel factors would be swapped.
    x0 &= ~1;
    y0 &= ~1;
    const bool useTables = tablesUsable(luts, lutLength, 4, bits);
    Channel ch[4];
    bool identity;
    makeChannels(luts, useTables, lutLength, factor, offset, bits, ch, &identity);
    const int wl = sx > 1 ? std::min<long long>(w, static_cast<long long>(sx) * (W - 2) + 1) : w;
    const int hl = sy > 1 ? std::min<long long>(h, static_cast<long long>(sy) * (H - 2) + 1) : h;
    const int cols = countPositions<true>(wl, W, sx);
    const int rows = countPositions<true>(hl, H, sy);
    // Rows are stepped in pairs like columns: sy = 2 reads y0 + 0, 1, 4, 5. As y0 is even, the
    // parity of output row i equals that of its raw row, so i alone selects channels 0 and 1 or 2
    // and 3.
    rawFactorArea<true>(
        ch, identity, raw, stride, x0, rows, cols, sx, bits, [&](int i) { return y0 + stepOffset<true>(i, sy); },
        [&](int i) { return out + static_cast<std::ptrdiff_t>(i) * W; }, [](int i) { return 2 * (i & 1); });
}

void rohfaktorlut(const double* const* luts, int lutLength, const double factor[4], const int offset[4],
                  const uint16_t* raw, int stride, int height, int bits, int x0, int y0, int w, int h, int sx, int sy,
                  uint16_t* out, int W, int H, int monochrome) {
    if (monochrome) {
        // The grey form takes only the first factor and offset, and reads only the first table.
        rohfaktorlutm(luts, lutLength, factor[0], offset[0], raw, stride, height, bits, x0, y0, w, h, sx, sy, out, W, H);
    } else {
        rohfaktorlutc(luts, lutLength, factor, offset, raw, stride, height, bits, x0, y0, w, h, sx, sy, out, W, H);
    }
}

void rohfaktor(const double factor[4], const int offset[4], const uint16_t* raw, int stride, int height, int bits,
               int x0, int y0, int w, int h, int sx, int sy, uint16_t* out, int W, int H, int monochrome) {
    // Null tables of length 0 fail tablesUsable, so the plain factor x (sample + offset) applies.
    rohfaktorlut(nullptr, 0, factor, offset, raw, stride, height, bits, x0, y0, w, h, sx, sy, out, W, H, monochrome);
}

void rohfaktorlut_h(int field, const double* const* luts, int lutLength, const double factor[4], const int offset[4],
                    const uint16_t* raw, int stride, int height, int bits, int x0, int y0, int w, int h, int sx,
                    int /*sy*/, uint16_t* out, int W, int H) {
    if (w <= 0 || h <= 0 || W <= 0 || H <= 0) return;
    sx = std::max(sx, 1);
    x0 &= ~1;
    y0 &= ~1;
    const bool useTables = tablesUsable(luts, lutLength, 4, bits);
    Channel ch[4];
    bool identity;
    makeChannels(luts, useTables, lutLength, factor, offset, bits, ch, &identity);
    const int wl = sx > 1 ? std::min<long long>(w, static_cast<long long>(sx) * (W - 2) + 1) : w;
    const int cols = countPositions<true>(wl, W, sx);
    // Any field value other than 1 selects the odd sensor rows.
    const int parity = field == 1 ? 0 : 1;
    // Output row i is sensor row y0 + i; only the field's parity is written.
    const int rows = std::min(H, h);
    rawFactorArea<true>(
        ch, identity, raw, stride, x0, rows, cols, sx, bits,
        [&](int i) -> long long {
            const long long y = y0 + static_cast<long long>(i);
            // The raw frame holds just one field's rows packed together, so sensor row y is stored
            // at raw row y / 2, and height counts those packed rows. For the odd field, sensor row
            // 5 is read from raw row 2 and written to output row 5 - y0. Rows of the other parity
            // return -1 and keep their content, so one call per field fills a whole image.
            return ((y & 1) == parity && y / 2 < height) ? y / 2 : -1;
        },
        [&](int i) { return out + static_cast<std::ptrdiff_t>(i) * W; }, [&](int) { return 2 * parity; });
}

void rohfaktor_h(int field, const double factor[4], const int offset[4], const uint16_t* raw, int stride, int height,
                 int bits, int x0, int y0, int w, int h, int sx, int sy, uint16_t* out, int W, int H) {
    rohfaktorlut_h(field, nullptr, 0, factor, offset, raw, stride, height, bits, x0, y0, w, h, sx, sy, out, W, H);
}

namespace {

// Expansion table of one channel: code k -> sensor value with factor and offset.
void table8(int mode, int sensorBits, double F, int O, const double* table, int tableLength, uint16_t out[256]) {
    const int32_t maxv = dlx::MaxForBits(sensorBits);
    const bool sqrtMode = mode == 1 || mode == 4 || mode == 5;
    if (sqrtMode) {
        // A is chosen so that the top code's square reaches maxv: code 254 in mode 1, 63 in mode 4
        // and 127 in mode 5. At 12 bits, mode 4, factor 1 and offset 0, code 32 gives 4095 x 1024
        // / 3969 = 1056.5, rounded to 1057. Larger codes are limited to maxv.
        const double A = maxv / (mode == 1 ? 254.0 * 254.0 : (mode == 4 ? 3969.0 : 16129.0));
        const bool useTable = table && tableLength > 0;
        for (int k = 0; k < 256; ++k) {
            const uint16_t v = limitRound(A * F * static_cast<double>(k * k) + O, maxv);
            if (useTable) {
                // Here the caller table is indexed by the value that already includes factor and
                // offset, and its entry is the final result. This is the reverse of Channel, where
                // the gain is applied after the lookup.
                const double tv = table[std::min<int>(v, tableLength - 1)];
                out[k] = static_cast<uint16_t>(std::clamp(dlx::SaturateToInt(tv), 0, static_cast<int>(maxv)));
            } else {
                out[k] = v;
            }
        }
        return;
    }
    // The linear modes ignore the caller table. Mode 2 scales by 2^(sensorBits - 8), so at 12 bits
    // code 100 becomes 1600.
    const double scale = mode == 2 ? std::ldexp(1.0, std::clamp(sensorBits - 8, -30, 30)) : (mode == 6 ? 128.0 : 1.0);
    for (int k = 0; k < 256; ++k) out[k] = limitRound(k * scale * F + O, maxv);
    // Codes 254 and 255 expand to the same value, so a code limited to 254 still comes out as the
    // top value.
    out[254] = out[255];
}

}  // namespace

void rohfaktor8m(const double* const* luts, int lutLength, double factor, int offset, const uint8_t* raw, int stride,
                 int /*height*/, int /*codeBits*/, int sensorBits, int x0, int y0, int w, int h, int sx, int sy,
                 uint16_t* out, int W, int H, int mode) {
    if (w <= 0 || h <= 0 || W <= 0 || H <= 0) return;
    sx = std::max(sx, 1);
    sy = std::max(sy, 1);
    const bool useTables = tablesUsable(luts, lutLength, 1, sensorBits);
    uint16_t t[256];
    table8(mode, sensorBits, factor, offset, useTables ? luts[0] : nullptr, lutLength, t);
    const int rows = std::min(H, (h - 1) / sy + 1);
    const int cols = std::min(W, (w - 1) / sx + 1);
    for (int i = 0; i < rows; ++i) {
        const uint8_t* src = raw + (y0 + static_cast<long long>(i) * sy) * stride + x0;
        // Both column parities use the same table, and the mask 255 covers every possible byte, so
        // the lookup cannot leave it.
        tableRow<uint8_t, false>(src, out + static_cast<std::ptrdiff_t>(i) * W, cols, sx, t, t, 255u);
    }
}

void rohfaktor8c(const double* const* luts, int lutLength, const double factor[4], const int offset[4],
                 const uint8_t* raw, int stride, int /*height*/, int /*codeBits*/, int sensorBits, int x0, int y0,
                 int w, int h, int sx, int sy, uint16_t* out, int W, int H, int mode) {
    if (w <= 0 || h <= 0 || W <= 0 || H <= 0) return;
    sx = std::max(sx, 1);
    sy = std::max(sy, 1);
    x0 &= ~1;
    y0 &= ~1;
    const bool useTables = tablesUsable(luts, lutLength, 4, sensorBits);
    uint16_t t[4][256];
    // All 256 entries per channel are built up front, whatever the window size; after that each
    // pixel costs one lookup.
    for (int c = 0; c < 4; ++c) table8(mode, sensorBits, factor[c], offset[c], useTables ? luts[c] : nullptr, lutLength, t[c]);
    const int wl = sx > 1 ? std::min<long long>(w, static_cast<long long>(sx) * (W - 2) + 1) : w;
    const int hl = sy > 1 ? std::min<long long>(h, static_cast<long long>(sy) * (H - 2) + 1) : h;
    const int cols = countPositions<true>(wl, W, sx);
    const int rows = countPositions<true>(hl, H, sy);
    for (int i = 0; i < rows; ++i) {
        const uint8_t* src = raw + (y0 + stepOffset<true>(i, sy)) * stride + x0;
        // Output row parity picks the table pair, which is valid because y0 is even and rows are
        // stepped in pairs.
        const int cr = 2 * (i & 1);
        tableRow<uint8_t, true>(src, out + static_cast<std::ptrdiff_t>(i) * W, cols, sx, t[cr], t[cr + 1], 255u);
    }
}

void rohfaktor8(const double* const* luts, int lutLength, const double factor[4], const int offset[4],
                const uint8_t* raw, int stride, int height, int codeBits, int sensorBits, int x0, int y0, int w, int h,
                int sx, int sy, uint16_t* out, int W, int H, int mode, int monochrome) {
    if (monochrome) {
        rohfaktor8m(luts, lutLength, factor[0], offset[0], raw, stride, height, codeBits, sensorBits, x0, y0, w, h, sx,
                    sy, out, W, H, mode);
    } else {
        rohfaktor8c(luts, lutLength, factor, offset, raw, stride, height, codeBits, sensorBits, x0, y0, w, h, sx, sy,
                    out, W, H, mode);
    }
}

void rohfaktor8_h(int field, const double factor[4], const int offset[4], const uint8_t* raw, int stride, int height,
                  int /*codeBits*/, int sensorBits, int x0, int y0, int w, int h, uint16_t* out, int mode) {
    if (w <= 0 || h <= 0 || x0 < 0 || y0 < 0) return;
    const int base = field == 1 ? 0 : 2;
    uint16_t t[2][256];
    for (int c = 0; c < 2; ++c) table8(mode, sensorBits, factor[base + c], offset[base + c], nullptr, 0, t[c]);
    const int parity = field == 1 ? 0 : 1;
    // Columns stop at the end of the stored row. If x0 is at or beyond stride, the count is zero
    // or negative and tableRow writes nothing.
    const int cols = std::min(w, stride - x0);
    for (long long y = y0; y < static_cast<long long>(y0) + h; ++y) {
        if ((y & 1) != parity || y / 2 >= height) continue;
        // The source row is the packed field row, the target the full sensor row: y = 7 of the odd
        // field is read from raw row 3 and written to row 7 of out. The output must therefore span
        // the whole sensor, not just the window.
        const uint8_t* src = raw + (y / 2) * stride + x0;
        uint16_t* dst = out + y * stride + x0;
        // x0 is not rounded to even in this function, so the tables are swapped for an odd start:
        // with x0 = 5 the first column takes the odd-column table.
        tableRow<uint8_t, false>(src, dst, cols, 1, t[x0 & 1], t[(x0 + 1) & 1], 255u);
    }
}

void wandel12_16(uint16_t* words, long long count) {
    for (long long i = 0; i < count; ++i) {
        const uint32_t w = words[i];
        // Bits 0 to 5 stay in the low byte, bits 6 to 11 move up by two into the high byte, and
        // bits 12 to 15 are dropped. Word 4037 (63 x 64 + 5) becomes 16133 (63 x 256 + 5). Running
        // it twice on the same words would damage them, since the upper code has already moved.
        words[i] = static_cast<uint16_t>((w & 63u) | ((w * 4u) & 16128u));
    }
}

void faktor(double x, const uint16_t* grey, int stride, int height, int bits, int x0, int y0, int w, int h, int sx,
            int sy, uint16_t* out, int W) {
    if (w <= 0 || h <= 0 || W <= 0) return;
    sx = std::max(sx, 1);
    sy = std::max(sy, 1);
    x0 &= ~1;
    y0 &= ~1;
    const int32_t maxv = dlx::MaxForBits(bits);
    // No output height is passed in, so the caller must provide room for up to (h - 1) / sy + 1
    // rows of W samples.
    const int rows = std::min(height - y0, (h - 1) / sy + 1);
    const int cols = std::min(W, (w - 1) / sx + 1);
    // Also catches a y0 at or below the end of the plane, where the row count is zero or negative.
    if (rows <= 0 || cols <= 0) return;
    if (isOne(x, bits)) {
        if (grey == out && stride == W) return;
        for (int i = 0; i < rows; ++i) {
            copyRow<false>(grey + (y0 + static_cast<long long>(i) * sy) * stride + x0, out + static_cast<std::ptrdiff_t>(i) * W,
                           cols, sx);
        }
        return;
    }
    auto scaled = [&](int32_t r) {
        const double v = r * x + 0.5;
        if (!(v == v) || v < 0) return uint16_t{0};
        return v > maxv ? static_cast<uint16_t>(maxv) : static_cast<uint16_t>(static_cast<int32_t>(v));
    };
    // Only one table is needed, so it pays off as soon as there are more than maxv + 1 pixels,
    // 4096 at 12 bits.
    const bool viaTable = static_cast<long long>(rows) * cols > maxv + 1LL;
    static thread_local std::vector<uint16_t> table;
    if (viaTable) {
        table.resize(static_cast<size_t>(maxv) + 1);
        // Entries from floor(max / x) on are max for x > 1.
        const double limit = x > 1 ? std::floor(maxv / x) : static_cast<double>(maxv) + 1;
        // For x up to 1 the limit is maxv + 1, which j never reaches, so each entry comes from
        // scaled: x = 0.5 maps 101 to 51.
        for (int32_t j = 0; j <= maxv; ++j) table[static_cast<size_t>(j)] = j >= limit ? static_cast<uint16_t>(maxv) : scaled(j);
    }
    for (int i = 0; i < rows; ++i) {
        const uint16_t* src = grey + (y0 + static_cast<long long>(i) * sy) * stride + x0;
        uint16_t* dst = out + static_cast<std::ptrdiff_t>(i) * W;
        if (viaTable) {
            // A grey plane has no column channels, so the same table is passed for both parities.
            tableRow<uint16_t, false>(src, dst, cols, sx, table.data(), table.data(), static_cast<uint32_t>(maxv));
        } else {
            for (int k = 0; k < cols; ++k) dst[k] = scaled(src[static_cast<std::ptrdiff_t>(k) * sx]);
        }
    }
}

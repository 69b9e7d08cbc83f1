/*
 * Checks shading reference blocks, completes them with statistics, converts them to the geometry
 * of an acquisition mode or binning, and has the gain and offset maps computed from them. A block
 * is one piece of memory: a header of 32-bit words, 16-bit samples and a magic number in its last
 * word; a black block carries one extra row after its image. ComputeBlackShading and
 * ComputeWhiteShading have to run first, because they store in the header the noise level, channel
 * levels and factors that the map computation reads. ComputeShadingDataEx2 then converts copies of
 * the blocks in holder objects and passes them to ComputeShadingData, which picks the functions of
 * ShadingApply by shading mode.
 */
#include "quillet/pipeline/ShadingReference.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "quillet/pipeline/ImageStats.h"
#include "quillet/pipeline/ShadingApply.h"

namespace {

// Samples are 16-bit words whatever the depth.
constexpr int kSampleBytes = 2;
// These are the values checkBlock requires in word 2 of a black and of a white block.
constexpr int kBlackHeaderWords = 30;
constexpr int kWhiteHeaderWords = 46;

// The index counts 4-byte words. Copying the bytes avoids reading the header through a pointer of
// another type.
int32_t word(const void* block, int index) {
    int32_t v;
    std::memcpy(&v, static_cast<const uint8_t*>(block) + 4 * index, 4);
    return v;
}

void setWord(void* block, int index, int32_t v) { std::memcpy(static_cast<uint8_t*>(block) + 4 * index, &v, 4); }

// A double takes two words and begins at a word index, so it may lie on an address that is only a
// multiple of 4; the copy makes that harmless.
double wordDouble(const void* block, int index) {
    double v;
    std::memcpy(&v, static_cast<const uint8_t*>(block) + 4 * index, 8);
    return v;
}

void setWordDouble(void* block, int index, double v) { std::memcpy(static_cast<uint8_t*>(block) + 4 * index, &v, 8); }

// The statistics routines read bytes for 8 or fewer bits; reference samples are always words.
int wordBits(int bits) { return bits > 8 ? bits : 9; }

// Returns 0 for a well-formed block and 1 otherwise. The view is filled only on success, and
// passing null for it just checks.
int checkBlock(const void* block, size_t available, bool black, ShadingBlockView* view) {
    const int header = black ? kBlackHeaderBytes : kWhiteHeaderBytes;
    const int32_t magic = black ? QLET_BLACK_SHADING_MAGIC : QLET_WHITE_SHADING_MAGIC;
    // The header and the closing magic must fit before any word is read.
    if (!block || reinterpret_cast<uintptr_t>(block) % 4 != 0 || available < size_t(header) + 4) {
        return 1;
    }
    const int64_t size = word(block, 0);
    const int64_t w = word(block, 4);
    const int64_t h = word(block, 5);
    const int bits = word(block, 6);
    if (size < header + 4 || size % 4 != 0 || uint64_t(size) > available || word(block, 1) != magic ||
        word(block, 2) != (black ? kBlackHeaderWords : kWhiteHeaderWords) || w <= 0 || h <= 0 || bits < 1 ||
        bits > 16) {
        return 1;
    }
    // The row after a black image counts towards the size the block must have.
    const int64_t rows = black ? h + 1 : h;
    // The stated size may be larger than header, samples and magic need, which leaves room for
    // padding and spare rows; the magic is looked for in the last word of the stated size.
    if (header + kSampleBytes * w * rows + 4 > size || word(block, int(size / 4 - 1)) != magic) {
        return 1;
    }
    if (view) {
        // The view borrows the block and drops its const, so writing through `samples` changes the
        // caller's data, as ComputeWhiteShading does.
        view->block = static_cast<uint8_t*>(const_cast<void*>(block));
        view->size = long(size);
        view->width = long(w);
        view->height = long(h);
        view->bits = bits;
        view->samples = reinterpret_cast<uint16_t*>(view->block + header);
        view->extraRow = black ? view->samples + w * h : nullptr;
    }
    return 0;
}

bool inList(int v, std::initializer_list<int> list) { return std::find(list.begin(), list.end(), v) != list.end(); }

}  // namespace

long black_shad_length(long width, long height, int bytesPerSample) {
    // A 1536 x 232 image gets two more rows than the usual image plus extra row.
    const long rows = width == 1536 && height == 232 ? height + 3 : height + 1;
    // Adds 64 bytes and rounds up to a multiple of 4, since checkBlock refuses other sizes. For
    // 100 x 99 samples of 2 bytes, 100 rows take 20000 bytes and the block 20064.
    return (width * rows * bytesPerSample + 67) & ~3L;
}

long white_shad_length(long width, long height, int bytesPerSample) {
    const long rows = width == 1536 && height == 232 ? height + 2 : height;
    // The same rounding with 608 bytes besides the samples, and without an extra row: 20000 bytes
    // of samples make 20608.
    return (width * rows * bytesPerSample + 611) & ~3L;
}

int check_black_block(const void* block, size_t available, ShadingBlockView* view) {
    return checkBlock(block, available, true, view);
}

int check_white_block(const void* block, size_t available, ShadingBlockView* view) {
    return checkBlock(block, available, false, view);
}

void CMittelbild2::start() {
    sums_.Free();
    // A count of 0 is what makes the next add allocate new sums and take over the size of its
    // image.
    width_ = height_ = count_ = 0;
}

// Returns 0 when the image was added, 1 when memory ran out and 2 for bad arguments or a size
// unlike the first image's. In the failing cases the count is unchanged.
int CMittelbild2::add(const uint16_t* samples, int width, int height) {
    if (!samples || width <= 0 || height <= 0) {
        return 2;
    }
    const size_t n = size_t(width) * size_t(height);
    if (count_ == 0) {
        if (sums_.Alloc(n * sizeof(uint64_t)) != 0) {
            return 1;
        }
        width_ = width;
        height_ = height;
        uint64_t* s = static_cast<uint64_t*>(sums_.Buffer());
        // The first image is stored and not added, so the fresh buffer needs no clearing.
        for (size_t i = 0; i < n; ++i) s[i] = samples[i];
    } else if (width != width_ || height != height_) {
        return 2;
    } else {
        uint64_t* s = static_cast<uint64_t*>(sums_.Buffer());
        for (size_t i = 0; i < n; ++i) s[i] += samples[i];
    }
    ++count_;
    return 0;
}

int CMittelbild2::ergebnis(uint16_t* samples) {
    const int n = count_;
    if (n == 0 || !samples) {
        return 0;
    }
    const uint64_t* s = static_cast<const uint64_t*>(sums_.Buffer());
    const size_t total = size_t(width_) * size_t(height_);
    // Rounds to nearest with exact halves going down: for n = 4 half is 1, so a sum of 10 gives 11
    // / 4 = 2 and a sum of 11 gives 12 / 4 = 3.
    const uint64_t half = uint64_t(n - 1) / 2;
    for (size_t i = 0; i < total; ++i) samples[i] = uint16_t((half + s[i]) / uint64_t(n));
    // The sums are released, so a result can be fetched once; the return value is the number of
    // images averaged, or 0 when there was nothing to deliver.
    start();
    return n;
}

// Word 8 receives the level below which 99 % of the samples lie, level95 the 95 % level. 0, or 2 for a
// malformed block (nothing written).
int ComputeBlackShading(void* black, long* level95) {
    ShadingBlockView b;
    if (check_black_block(black, kUnknownSize, &b) != 0) {
        return 2;
    }
    int upper = 0;
    int upper95 = 0;
    wert1_99_mw(b.samples, int(b.width), int(b.height), wordBits(b.bits), nullptr, &upper, nullptr, &upper95, 0.95);
    // The 99 % level ends up in word 8, which ComputeShadingData later takes as the noise value of
    // this reference. The pedestal of the offset map depends on it.
    setWord(black, 8, upper);
    if (level95) {
        *level95 = upper95;
    }
    return 0;
}

// Completes a recorded white block against a black one: 0, or 2 for malformed blocks and for size, depth
// and exposure mismatches (the white block then unchanged).
int ComputeWhiteShading(int ignoreExposure, void* black, void* white) {
    ShadingBlockView b, w;
    if (check_black_block(black, kUnknownSize, &b) != 0 || check_white_block(white, kUnknownSize, &w) != 0 ||
        b.width != w.width || b.height != w.height || b.bits != w.bits) {
        return 2;
    }
    const long tB = word(black, 7);
    const long tW = word(white, 7);
    if (!ignoreExposure) {
        // The exposures may differ by 5 %: with a black exposure of 1000 the white one must lie
        // within 950..1050. Outside that, the recorded black does not represent the black in the
        // white image.
        if (tB * 0.95 > double(tW) || double(tW) > tB * 1.05) {
            return 2;
        }
        // The white samples are overwritten with the difference, so running this again on the same
        // block would subtract the black twice.
        subtraktion(w.samples, b.samples, size_t(w.width) * size_t(w.height));
    } else {
        // Scaling to another exposure needs the extra row of the black block and its exposure in
        // word 13; a zero in word 12 refuses the block.
        if (word(black, 12) == 0) {
            return 2;
        }
        subtraktion_z(w.samples, b.samples, b.extraRow, int(w.width), int(w.height), 0, tW, tB, word(black, 13),
                      w.bits);
    }
    int level[4] = {0, 0, 0, 0};
    double mean[4], meanReciprocal[4];
    wert99_kanaele(w.samples, int(w.width), int(w.height), wordBits(w.bits), level, mean, meanReciprocal);
    const int largest = *std::max_element(level, level + 4);
    const int smallest = *std::min_element(level, level + 4);
    for (int k = 0; k < 4; ++k) {
        setWord(white, 8 + k, level[k]);
        // The factor lifts each channel to the brightest one: levels 3000 and 2000 give 1.0 and
        // 1.5. If a channel has level 0, the levels themselves are stored, which avoids dividing
        // by zero. Factors start at word 12 and take two words each.
        setWordDouble(white, 12 + 2 * k, smallest > 0 ? double(largest) / level[k] : double(level[k]));
    }
    return 0;
}

// The size a reference takes for an acquisition mode (binning mode 0) or, with acquisition mode 0, for a
// binning; 0, or the mode's size check code (1..3) when the reference does not fit; 2 for a binning
// combined with a mode of its own geometry.
int getgroesse(int mode, int binningMode, int binningX, int binningY, long w, long h, int interleaved, long* newWidth,
               long* newHeight, int* conversion) {
    long nw = w, nh = h;
    int conv = 0, result = 0;
    if (inList(mode, {0x101, 0x102, 0x103})) {
        // Adding 1 and clearing the lowest bit rounds an odd row count up to even, so Bayer row
        // pairs stay whole: h = 1544 gives 257 and then 258.
        nh = (h / 6 + 1) & ~1L, conv = 1, result = w == 2080 && nh == 258 ? 0 : 1;
    } else if (inList(mode, {0x111, 0x112})) {
        nh = (h / 8 + 1) & ~1L, conv = 2, result = w == 2580 && nh == 244 ? 0 : 2;
    } else if (inList(mode, {0x113, 0x114})) {
        nh = (h / 2 + 1) & ~1L, conv = 3, result = w == 2580 && nh == 972 ? 0 : 3;
    } else if (inList(mode, {0x115, 0x116})) {
        nh = (h / 4 + 1) & ~1L, conv = 4, result = w == 1360 && nh == 256 ? 0 : 2;
    } else if (inList(mode, {0x122, 0x123, 0x134})) {
        // The target size is fixed here; whether the source is large enough is checked by
        // genShadingTarviHFR.
        nw = 1536, nh = 466, conv = 6;
    } else if (inList(mode, {0x124, 0x125, 0x136})) {
        nw = 1536, nh = 232, conv = 7;
    } else if (inList(mode, {0x126, 0x127, 0x141})) {
        // Leaves out 48 columns and 30 rows: 3120 x 2330 becomes 3072 x 460, the size hfr_bild
        // requires for conversion 5.
        nw = w - 48, nh = (h - 30) / 5, conv = 5;
    } else if (inList(mode, {0x138, 0x139})) {
        nw = w - 48, nh = h - 30, conv = 8;
    } else {
        const long bx = std::max(binningX, 1), by = std::max(binningY, 1);
        if (binningMode == 1) {
            nh = h / by;
        } else if (binningMode == 2) {
            nw = w / bx, nh = h / by;
        }
        // Interleaved rows belong together in twos, so an odd count loses its last row.
        if (binningMode != 0 && interleaved) {
            nh &= ~1L;
        }
    }
    if (conv != 0 && binningMode != 0) {
        result = 2;
    }
    // Callers rely on a positive size after a result of 0; convert divides by the height.
    if (result == 0 && (nw <= 0 || nh <= 0)) {
        result = 1;
    }
    // The size and conversion are written even when the result reports an error, so they count
    // only after a 0.
    if (newWidth) *newWidth = nw;
    if (newHeight) *newHeight = nh;
    if (conversion) *conversion = conv;
    return result;
}

namespace {

// Conversions 1 and 2: each target row is the mean of two source rows of its colour.
void pairRows(int conversion, const uint16_t* src, long w, long h, uint16_t* dst, long dh) {
    // The period is the number of source rows that one pair of target rows stands for, 12 for a
    // sixth and 16 for an eighth of the height.
    const long period = conversion == 1 ? 12 : 16;
    const long gap = conversion == 1 ? 2 : 4;
    const long last = ((h - 2) & ~1L);
    for (long j = 0; j < dh; ++j) {
        const long odd = j & 1;
        // The shifts keep row parity, and so colour. For conversion 1, target row 2 averages
        // source rows 8 and 10, and row 3 averages 15 and 17; for conversion 2 they average 16 and
        // 20, and 25 and 29.
        const long shift = conversion == 1 ? (odd ? 3 : -4) : (odd ? 9 : 0);
        // A row outside the source is replaced by the first or last usable row of the same parity.
        // In conversion 1, target row 0 would read rows -4 and -2 and takes row 0 twice; with h =
        // 10, rows past the end become 8 or 9.
        auto fix = [&](long r) { return r < 0 ? odd : r >= h ? std::max(0L, last) + odd : r; };
        const uint16_t* __restrict a = src + fix(period * (j / 2) + shift) * w;
        const uint16_t* __restrict b = src + fix(period * (j / 2) + shift + gap) * w;
        uint16_t* __restrict out = dst + j * w;
        for (long x = 0; x < w; ++x) out[x] = uint16_t((uint32_t(a[x]) + b[x]) >> 1);
    }
}

void copyRows(const uint16_t* src, long srcOffset, long srcStep, long rows, long rowLength, uint16_t* dst) {
    for (long i = 0; i < rows; ++i) {
        std::memcpy(dst + i * rowLength, src + srcOffset + srcStep * i, size_t(rowLength) * 2);
    }
}

}  // namespace

// Converts the samples of a full-sensor reference; 0, or 1 when the source lacks what the conversion reads
// or the target is smaller than the converted image.
int hfr_bild(int conversion, const uint16_t* src, long w, long h, uint16_t* dst, long dw, long dh) {
    if (!src || !dst || w <= 0 || h <= 0 || dw <= 0 || dh <= 0) {
        return 1;
    }
    switch (conversion) {
    case 0:
        if (dw * dh < w * h) return 1;
        std::memcpy(dst, src, size_t(w * h) * 2);
        return 0;
    case 1:
    case 2:
    case 3:
    case 4: {
        if (dw < w || h < 2) return 1;
        if (conversion <= 2) {
            pairRows(conversion, src, w, h, dst, dh);
            return 0;
        }
        for (long j = 0; j < dh; ++j) {
            // Conversion 3 copies rows 0, 1, 4, 5, 8, 9 and conversion 4 rows 0, 3, 8, 11. Even
            // target rows come from even source rows and odd from odd, which keeps the colours in
            // place.
            const long r = conversion == 3 ? 4 * (j / 2) + (j & 1) : 8 * (j / 2) + 3 * (j & 1);
            // Rows before this one have already been copied, so after a 1 the target holds a
            // partial image and must be discarded.
            if (r >= h) return 1;
            std::memcpy(dst + j * w, src + r * w, size_t(w) * 2);
        }
        return 0;
    }
    case 5:
    case 8: {
        const long rows = conversion == 5 ? 460 : 2300;
        if (w != 3120 || h < (conversion == 5 ? 2316 : 2320) || dw != 3072 || dh < rows) return 1;
        // The offset 62424 is 20 x 3120 + 24, that is row 20, column 24. Conversion 5 advances
        // 15600 samples, five rows, and its last row is 20 + 5 x 459 = 2315; conversion 8 takes
        // consecutive rows up to 2319. The height limits above follow from this.
        copyRows(src, 62424, conversion == 5 ? 15600 : 3120, rows, 3072, dst);
        return 0;
    }
    case 6:
    case 7:
        return genShadingTarviHFR(conversion == 6 ? 1 : 2, src, w, h, dst, dw, dh);
    default:
        return 1;
    }
}

// Four samples of one colour from two rows become one: (sum - 144) / 4 within 0..4095.
int genShadingTarviHFR(int type, const uint16_t* src, long w, long h, uint16_t* dst, long dw, long dh) {
    const long outRows = type == 1 ? 466 : 232;
    if (!src || !dst || (type != 1 && type != 2) || w < 3096 || h < 2330 || dw != 1536 || dh < outRows) {
        return 1;
    }
    const long bandStep = type == 1 ? 10 : 20;
    for (long c = 5, k = 0; c < 2330; c += bandStep, ++k) {
        for (int lower = 0; lower < 2; ++lower) {
            const long out = 2 * k + lower;
            // In type 2 the last band starts at c = 2325 and would give rows 232 and 233, which
            // the target does not have.
            if (out >= outRows) continue;
            long r0, r1;
            if (type == 1) {
                // Even target rows are built from odd source rows and odd ones from even: the
                // first band uses rows 5 and 7, then 10 and 12. This exchange of row colours is
                // why rowsExchanged exists.
                r0 = lower ? c + 5 : c, r1 = lower ? c + 7 : c + 2;
            } else {
                r0 = lower ? c + 13 : c + 2, r1 = lower ? c + 17 : c + 8;
                // The first band of type 2 uses row 13 twice for its upper row, where the general
                // rule would take rows 7 and 13.
                if (!lower && c == 5) r0 = r1;
            }
            uint16_t* __restrict o = dst + out * dw;
            if (r1 >= 2330) {
                std::fill(o, o + dw, uint16_t(0));  // replaced below
                continue;
            }
            // Skips 24 columns at the left. The 768 groups of four columns then end at column
            // 3095, hence the minimum width of 3096.
            const uint16_t* __restrict a = src + r0 * w + 24;
            const uint16_t* __restrict b = src + r1 * w + 24;
            for (long m = 0; m < 768; ++m) {
                for (int colour = 0; colour < 2; ++colour) {
                    const long x = 4 * m + colour;
                    // Columns x and x + 2 have the same colour, and so do both rows. Taking 144
                    // from the sum lowers the mean by 36: four samples of 136 give (544 - 144) / 4
                    // = 100, and a negative result becomes 0.
                    const long sum = long(a[x]) + a[x + 2] + b[x] + b[x + 2] - 144;
                    o[2 * m + colour] = uint16_t(std::clamp(sum / 4, 0L, 4095L));
                }
            }
        }
    }
    // The last two rows are overwritten with those four rows above. The even distance keeps the
    // colours, and in type 1 this fills the row that had no source and was set to zero.
    std::memcpy(dst + (outRows - 2) * dw, dst + (outRows - 6) * dw, size_t(dw) * 2);
    std::memcpy(dst + (outRows - 1) * dw, dst + (outRows - 5) * dw, size_t(dw) * 2);
    return 0;
}

// Non-interleaved binning into a target of at least the binned size; 0, or 1 when it is smaller.
int binning_bild(int mode, const uint16_t* src, long w, long h, int binningX, int binningY, int sumX, int sumY,
                 int sameColour, uint16_t* dst, long dw, long dh) {
    const long bx = std::max(binningX, 1), by = std::max(binningY, 1);
    const long ow = mode == 2 ? w / bx : w;
    const long oh = mode == 1 || mode == 2 ? h / by : h;
    if (!src || !dst || w <= 0 || h <= 0 || ow <= 0 || oh <= 0 || dw < ow || dh < oh) {
        return 1;
    }
    if (mode != 1 && mode != 2) {
        for (long y = 0; y < h; ++y) std::memcpy(dst + y * dw, src + y * w, size_t(w) * 2);
        return 0;
    }
    // No more rows are averaged than one bin contains, so a sum count above the binning factor has
    // no further effect.
    const long n = std::min(long(std::max(sumY, 1)), by);
    if (mode == 1) {
        for (long i = 0; i < oh; ++i) {
            uint16_t* __restrict out = dst + i * dw;
            for (long x = 0; x < w; ++x) {
                uint64_t s = 0;
                // Groups follow each other every n rows. As n does not exceed the binning factor,
                // the last group still lies inside the source.
                for (long t = 0; t < n; ++t) s += src[(n * i + t) * w + x];
                out[x] = uint16_t(s / uint64_t(n));
            }
        }
        return 0;
    }
    const long c = std::min(long(std::max(sumX, 1)), bx);
    const long step = sameColour ? 2 : 1;
    for (long i = 0; i < oh; ++i) {
        // With same-colour binning, two neighbouring bins interleave: for by = 2 and n = 2, target
        // row 0 averages rows 0 and 2, row 1 averages 1 and 3, and row 2 starts at 4. Columns work
        // the same way below.
        const long row0 = sameColour && (i & 1) ? (i - 1) * by + 1 : i * by;
        uint16_t* __restrict out = dst + i * dw;
        for (long k = 0; k < ow; ++k) {
            const long col0 = sameColour && (k & 1) ? (k - 1) * bx + 1 : k * bx;
            uint64_t s = 0;
            // Same-colour steps may run past the last row or column of the sensor; they stay on its edge.
            for (long t = 0; t < n; ++t) {
                // The limit is the last row with the parity of row0. With h = 10, by = 2 and n =
                // 2, target row 4 would read rows 8 and 10 and reads row 8 twice; the repeated
                // sample counts in the sum, so the divisor stays right.
                const long r = std::min(row0 + step * t, h - 1 - ((h - 1 - row0) & (step - 1)));
                for (long u = 0; u < c; ++u) {
                    const long x = std::min(col0 + step * u, w - 1 - ((w - 1 - col0) & (step - 1)));
                    s += src[r * w + x];
                }
            }
            out[k] = uint16_t(s / uint64_t(c * n));
        }
    }
    return 0;
}

// Interleaved binning: rows of one colour (every second row) are combined.
int binning_bild_i(int mode, const uint16_t* src, long w, long h, int sumX, int sumY, uint16_t* dst, long dw,
                   long dh) {
    const long n = std::max(sumY, 1);
    const long s = mode == 2 ? std::max(sumX, 1) : 1;
    const long ow = mode == 2 ? w / s : w;
    // The height is made even because target rows are produced in pairs, one for each row parity.
    const long oh = mode == 1 || mode == 2 ? (h / n) & ~1L : h;
    if (!src || !dst || w <= 0 || h <= 0 || ow <= 0 || oh <= 0 || dw < ow || dh < oh) {
        return 1;
    }
    if (mode != 1 && mode != 2) {
        for (long y = 0; y < h; ++y) std::memcpy(dst + y * dw, src + y * w, size_t(w) * 2);
        return 0;
    }
    for (long i = 0; i < oh / 2; ++i) {
        for (long r = 0; r < 2; ++r) {
            uint16_t* __restrict out = dst + (2 * i + r) * dw;
            for (long k = 0; k < ow; ++k) {
                uint64_t sum = 0;
                for (long t = 0; t < n; ++t) {
                    // Source rows of one target row lie two apart: for n = 2, target rows 2 and 3
                    // average rows 4 and 6, and 5 and 7. In the column direction, s neighbouring
                    // samples are combined without regard to parity.
                    const uint16_t* row = src + (2 * n * i + r + 2 * t) * w + k * s;
                    for (long u = 0; u < s; ++u) sum += row[u];
                }
                out[k] = uint16_t(sum / uint64_t(n * s));
            }
        }
    }
    return 0;
}

// The current block is released first, so after a failure the holder is empty.
int CShadingHolder::speicher(long size) {
    speichfrei();
    if (size < 8) {
        return 1;
    }
    auto memory = std::make_unique<TKMemory>();
    if (memory->Alloc(static_cast<unsigned long>(size)) != 0) {
        return 1;
    }
    std::memset(memory->Buffer(), 0, size_t(size));
    memory_ = std::move(memory);
    block_ = memory_->Buffer();
    // Only the size word is set and the rest is zero; the block passes checkBlock once header
    // fields, samples and closing magic have been filled in.
    setWord(block_, 0, int32_t(size));
    return 0;
}

void CShadingHolder::speichfrei() {
    memory_.reset();
    block_ = nullptr;
}

// Builds the converted block beside the current one, so the source may be the holder's own block.
int CShadingHolder::convert(int mode, int binningMode, int interleaved, int binningX, int binningY, int sumX,
                            int sumY, int sameColour, bool binned, const void* source, size_t available) {
    if (!source) {
        // A missing source empties the holder and counts as success. Whether that reference was
        // needed is decided later in ComputeShadingData, according to the shading mode.
        speichfrei();
        return 0;
    }
    ShadingBlockView s;
    if (checkBlock(source, available, black_, &s) != 0) {
        speichfrei();
        return 1;
    }
    long nw = 0, nh = 0;
    int conversion = 0;
    int result = binned ? getgroesse(0, binningMode, binningX, binningY, s.width, s.height, interleaved, &nw, &nh,
                                     &conversion)
                        : getgroesse(mode, 0, 1, 1, s.width, s.height, 0, &nw, &nh, &conversion);
    const long size = black_ ? black_shad_length(nw, nh, kSampleBytes) : white_shad_length(nw, nh, kSampleBytes);
    auto memory = std::make_unique<TKMemory>();
    // With result 0 the height is known to be positive, so the division is allowed. The limits
    // keep the size within the signed 32-bit word that stores it.
    if (result == 0 && (nw > INT32_MAX / nh || size > INT32_MAX || memory->Alloc(size_t(size)) != 0)) {
        result = 1;
    }
    if (result == 0) {
        uint8_t* block = static_cast<uint8_t*>(memory->Buffer());
        std::memset(block, 0, size_t(size));
        const int header = black_ ? kBlackHeaderBytes : kWhiteHeaderBytes;
        // The header is copied whole, so exposure, levels and factors carry over unchanged; just
        // the size, width and height are replaced afterwards.
        std::memcpy(block, source, size_t(header));
        setWord(block, 0, int32_t(size));
        setWord(block, 4, int32_t(nw));
        setWord(block, 5, int32_t(nh));
        uint16_t* dst = reinterpret_cast<uint16_t*>(block + header);
        if (!binned) {
            result = hfr_bild(conversion, s.samples, s.width, s.height, dst, nw, nh);
        } else if (interleaved) {
            result = binning_bild_i(binningMode, s.samples, s.width, s.height, sumX, sumY, dst, nw, nh);
        } else {
            result = binning_bild(binningMode, s.samples, s.width, s.height, binningX, binningY, sumX, sumY,
                                  sameColour, dst, nw, nh);
        }
        if (result == 0) {
            if (black_) {
                std::memcpy(dst + nw * nh, s.extraRow, size_t(std::min(nw, s.width)) * kSampleBytes);
            }
            // The closing magic belongs in the last word of the new size, which generally differs
            // from its place in the source.
            setWord(block, int(size / 4 - 1), black_ ? QLET_BLACK_SHADING_MAGIC : QLET_WHITE_SHADING_MAGIC);
        }
    }
    if (result != 0) {
        // A failed conversion drops the previous block too, so the holder has either the result of
        // the latest call or nothing.
        speichfrei();
        return result;
    }
    memory_ = std::move(memory);
    block_ = memory_->Buffer();
    return 0;
}

int CBlackshad::setzen(int acquisitionMode, const void* block, size_t available) {
    // Mode 0 selects conversion 0, which makes this a plain copy of the block.
    return convert(acquisitionMode, 0, 0, 1, 1, 1, 1, 0, false, block, available);
}

int CBlackshad::setzen_binn(int binningMode, int interleaved, int binningX, int binningY, int sumX, int sumY,
                            int sameColour, const void* block, size_t available) {
    return convert(0, binningMode, interleaved, binningX, binningY, sumX, sumY, sameColour, true, block, available);
}

int CWhiteshad::setzen(int acquisitionMode, const void* block, size_t available) {
    return convert(acquisitionMode, 0, 0, 1, 1, 1, 1, 0, false, block, available);
}

int CWhiteshad::setzen_binn(int binningMode, int interleaved, int binningX, int binningY, int sumX, int sumY,
                            int sameColour, const void* block, size_t available) {
    return convert(0, binningMode, interleaved, binningX, binningY, sumX, sumY, sameColour, true, block, available);
}

// 0 with the maps written and the requested exposure recorded; 2 for any failed check (malformed or
// missing references, size or exposure mismatch, missing map), the recorded exposure then 0.
int ComputeShadingData(const void* black1, const void* black2, const void* white, long exposure,
                       QLET_SHADING_DATA* data) {
    if (!data) {
        return 2;
    }
    ShadingBlockView b1, b2, w;
    // A malformed reference is treated like a missing one. It causes an error only if the shading
    // mode below needs it.
    const bool has1 = black1 && check_black_block(black1, kUnknownSize, &b1) == 0;
    const bool has2 = black2 && check_black_block(black2, kUnknownSize, &b2) == 0;
    const bool hasW = white && check_white_block(white, kUnknownSize, &w) == 0;
    int whiteLevel[4] = {0, 0, 0, 0};
    double gains[4] = {1, 1, 1, 1};
    if (hasW) {
        for (int k = 0; k < 4; ++k) {
            whiteLevel[k] = word(white, 8 + k);
            // With RawFactor set, the caller's factors replace those stored in the white block;
            // the levels are taken from the block either way.
            gains[k] = data->RawFactor ? data->Factor[k] : wordDouble(white, 12 + 2 * k);
        }
    }
    auto sameSize = [](const ShadingBlockView& a, const ShadingBlockView& b) {
        return a.width == b.width && a.height == b.height;
    };
    bool ok = false;
    long width = 0, height = 0;
    switch (data->ShadingMode) {
    case 1:
    case 3: {
        const bool wantWhite = data->ShadingMode == 1;
        // Modes 1 and 3 interpolate between two full black images, so their exposures must differ.
        // Mode 1 also needs a white image and writes both maps, while mode 3 writes just the
        // offsets.
        if (!has1 || !has2 || word(black1, 7) == word(black2, 7) || !sameSize(b1, b2) ||
            (wantWhite && (!hasW || !sameSize(b1, w) || !data->pGain)) || !data->pOffset) {
            break;
        }
        // The blocks may arrive in either order; the shorter exposure is used as reference A.
        const bool firstShorter = word(black1, 7) < word(black2, 7);
        const ShadingBlockView& s = firstShorter ? b1 : b2;
        const ShadingBlockView& l = firstShorter ? b2 : b1;
        const long tS = word(s.block, 7), tL = word(l.block, 7);
        const double nS = word(s.block, 8), nL = word(l.block, 8);
        if (wantWhite) {
            shading0bw(0, s.samples, l.samples, w.samples, int(s.width), int(s.height), tS, tL, nS, nL, exposure,
                       whiteLevel, gains, data->pGain, data->pOffset);
        } else {
            shading0b(0, s.samples, l.samples, int(s.width), int(s.height), tS, tL, nS, nL, exposure, data->pOffset);
        }
        ok = true, width = s.width, height = s.height;
        break;
    }
    case 2:
    case 4: {
        const bool wantWhite = data->ShadingMode == 2;
        // Modes 2 and 4 manage with one black block: its extra row is the short exposure, with
        // exposure in word 13 and noise in word 14. That exposure must lie below the image's own,
        // or there is no slope to interpolate.
        if (!has1 || word(black1, 12) == 0 || word(black1, 13) >= word(black1, 7) ||
            (wantWhite && (!hasW || !sameSize(b1, w) || !data->pGain)) || !data->pOffset) {
            break;
        }
        const long tS = word(black1, 13), tL = word(black1, 7);
        const double nS = word(black1, 14), nL = word(black1, 8);
        if (wantWhite) {
            shading0bw(1, b1.extraRow, b1.samples, w.samples, int(b1.width), int(b1.height), tS, tL, nS, nL,
                       exposure, whiteLevel, gains, data->pGain, data->pOffset);
        } else {
            shading0b(1, b1.extraRow, b1.samples, int(b1.width), int(b1.height), tS, tL, nS, nL, exposure,
                      data->pOffset);
        }
        ok = true, width = b1.width, height = b1.height;
        break;
    }
    default:
        // Any other mode writes the gain map from the white image alone and leaves the offset map
        // untouched.
        if (!hasW || !data->pGain) {
            break;
        }
        shading0w(w.samples, int(w.width), int(w.height), whiteLevel, gains, data->pGain);
        ok = true, width = w.width, height = w.height;
        break;
    }
    if (!ok) {
        // An exposure of 0 marks the maps as not computed; width and height keep their previous
        // values.
        data->Exposure = 0;
        return 2;
    }
    data->Exposure = int32_t(exposure);
    data->Width = int32_t(width);
    data->Height = int32_t(height);
    return 0;
}

void binning_werte(int binningMode, int sumX, int sumY, int sameColour, double values[4], bool factors) {
    // Bins of a single colour do not mix channels, so the values stay as they are.
    if (sameColour || (binningMode != 1 && binningMode != 2)) {
        return;
    }
    // Of c consecutive rows, d have the parity of the first and c - d the other: c = 3 gives
    // weights 2/3 and 1/3, c = 2 gives one half each, and c = 1 leaves the channel unmixed.
    const int c = std::max(sumY, 1), d = (c + 1) / 2;
    const double ey = double(d) / c, fy = double(c - d) / c;
    const int a = binningMode == 2 ? std::max(sumX, 1) : 1, g = (a + 1) / 2;
    const double hx = double(g) / a, mx = double(a - g) / a;
    double in[4], out[4];
    // Factors are reciprocal to the channel levels, so they are inverted before averaging and back
    // afterwards. A factor of 0 or less becomes 0 instead of being divided by.
    for (int k = 0; k < 4; ++k) in[k] = factors ? (values[k] > 0 ? 1.0 / values[k] : 0.0) : values[k];
    // Channel k: its own (weight hx ey), the other of its row (mx ey), the other row of its column (hx fy),
    // the diagonal (mx fy).
    for (int k = 0; k < 4; ++k) out[k] = hx * ey * in[k] + mx * ey * in[k ^ 1] + hx * fy * in[k ^ 2] + mx * fy * in[k ^ 3];
    if (!factors) {
        for (int k = 0; k < 4; ++k) values[k] = out[k];
        return;
    }
    for (int k = 0; k < 4; ++k) out[k] = out[k] > 0 ? 1.0 / out[k] : 0.0;
    const double smallest = *std::min_element(out, out + 4);
    // Scales the factors so that the smallest is 1 again. In mode 1 with sumY = 2, factors 1, 2,
    // 4, 1 invert to 1, 0.5, 0.25, 1, mix to 0.625, 0.75, 0.625, 0.75 and end as 1.2, 1, 1.2, 1.
    for (int k = 0; k < 4; ++k) values[k] = smallest > 0 ? out[k] / smallest : out[k];
}

namespace {

// These are the modes for which getgroesse selects a conversion other than 0, so both lists have
// to be changed together.
bool ownGeometry(int mode) {
    return (mode >= 0x101 && mode <= 0x103) || (mode >= 0x111 && mode <= 0x116) || (mode >= 0x122 && mode <= 0x127) ||
           inList(mode, {0x134, 0x136, 0x138, 0x139, 0x141});
}

// These modes use conversions 6 and 7, whose even target rows come from odd source rows. The
// per-channel values must change rows with the samples.
bool rowsExchanged(int mode) { return (mode >= 0x122 && mode <= 0x125) || mode == 0x134 || mode == 0x136; }

void exchangeRows(int32_t level[4]) { std::swap(level[0], level[2]), std::swap(level[1], level[3]); }
void exchangeRows(double v[4]) { std::swap(v[0], v[2]), std::swap(v[1], v[3]); }

}  // namespace

// Converts the references for the acquisition's geometry, then computes the shading data. 0, or 2 for a
// binning with a mode of its own geometry, a conversion error or a failed computation check. The
// caller's blocks are not changed: the white block is worked on in a copy.
int ComputeShadingDataEx2(int mode, int binningMode, int binningX, int binningY, int sumX, int sumY, int interleaved,
                          int sameColour, const void* black1, const void* black2, const void* white, long exposure,
                          QLET_SHADING_DATA* data) {
    if (!data) {
        return 2;
    }
    // The copy lets the levels and factors be rewritten below without touching the caller's block.
    // It has to live until the end, because w points into it.
    CWhiteshad whiteCopy;
    if (white && whiteCopy.setzen(0, white) != 0) {
        data->Exposure = 0;
        return 2;
    }
    void* w = whiteCopy.block();
    int32_t level[4] = {0, 0, 0, 0};
    double gain[4] = {0, 0, 0, 0};
    auto loadWhite = [&] {
        for (int k = 0; k < 4; ++k) level[k] = word(w, 8 + k), gain[k] = wordDouble(w, 12 + 2 * k);
    };
    auto storeWhite = [&] {
        for (int k = 0; k < 4; ++k) setWord(w, 8 + k, level[k]), setWordDouble(w, 12 + 2 * k, gain[k]);
    };
    if (w && rowsExchanged(mode)) {
        loadWhite();
        exchangeRows(level);
        exchangeRows(gain);
        storeWhite();
    }
    if (rowsExchanged(mode)) {
        exchangeRows(data->Factor);
    }
    // Vertical binning is sized by the number of summed rows, and columns are not combined.
    // GetShadingDataSizeEx2 makes the same replacement, so the announced size agrees with the
    // maps.
    if (binningMode == 1) {
        binningY = sumY;
        sumX = 1;
    }
    CBlackshad b1, b2;
    CWhiteshad wc;
    auto fail = [&] {
        data->Exposure = 0;
        return 2;
    };
    if (ownGeometry(mode)) {
        // A null black or white passes through its holder as an empty block and gives no error
        // here.
        if (binningMode != 0 || b1.setzen(mode, black1) != 0 || b2.setzen(mode, black2) != 0 ||
            wc.setzen(mode, w) != 0) {
            return fail();
        }
        return ComputeShadingData(b1.block(), b2.block(), wc.block(), exposure, data);
    }
    if (binningMode == 0) {
        return ComputeShadingData(black1, black2, w, exposure, data);
    }
    // The binning path uses these fields of the caller's structure to hand mixed factors to
    // ComputeShadingData, so they are saved here and put back before returning.
    const int32_t savedFlag = data->RawFactor;
    double savedFactor[4];
    std::memcpy(savedFactor, data->Factor, sizeof savedFactor);
    if (!interleaved) {
        if (data->RawFactor) {
            binning_werte(binningMode, sumX, sumY, sameColour, data->Factor, true);
        } else if (w) {
            loadWhite();
            // The block's own factors are mixed in the caller's Factor array, and RawFactor is set
            // so that ComputeShadingData uses them instead of the unmixed ones in the block.
            std::memcpy(data->Factor, gain, sizeof gain);
            binning_werte(binningMode, sumX, sumY, sameColour, data->Factor, true);
            data->RawFactor = 1;
        }
        if (w) {
            loadWhite();
            // The levels are averaged directly, not as reciprocals. They are stored in the working
            // copy before setzen_binn, which carries them over with the header.
            double mixed[4] = {double(level[0]), double(level[1]), double(level[2]), double(level[3])};
            binning_werte(binningMode, sumX, sumY, sameColour, mixed, false);
            for (int k = 0; k < 4; ++k) level[k] = int32_t(std::lround(mixed[k]));
            storeWhite();
        }
    }
    int result = 2;
    if (b1.setzen_binn(binningMode, interleaved, binningX, binningY, sumX, sumY, sameColour, black1) == 0 &&
        b2.setzen_binn(binningMode, interleaved, binningX, binningY, sumX, sumY, sameColour, black2) == 0 &&
        wc.setzen_binn(binningMode, interleaved, binningX, binningY, sumX, sumY, sameColour, w) == 0) {
        result = ComputeShadingData(b1.block(), b2.block(), wc.block(), exposure, data);
    } else {
        // ComputeShadingData clears the exposure on its own failures; this covers a failed
        // conversion, where it is not called.
        data->Exposure = 0;
    }
    data->RawFactor = savedFlag;
    std::memcpy(data->Factor, savedFactor, sizeof savedFactor);
    return result;
}

// The size of the maps ComputeShadingDataEx2 produces: 0, or 2 when the reference does not fit.
int GetShadingDataSizeEx2(int mode, int binningMode, int binningX, int binningY, int sumX, int sumY, int width,
                          int height, int interleaved, int /*sameColour*/, int* newWidth, int* newHeight) {
    (void)sumX;
    if (binningMode == 1) {
        binningY = sumY;
    }
    long nw = 0, nh = 0;
    int conversion = 0;
    // Any error code of getgroesse is reported as 2, and the caller's size variables are then left
    // alone.
    if (getgroesse(mode, binningMode, binningX, binningY, width, height, interleaved, &nw, &nh, &conversion) != 0) {
        return 2;
    }
    if (newWidth) *newWidth = int(nw);
    if (newHeight) *newHeight = int(nh);
    return 0;
}

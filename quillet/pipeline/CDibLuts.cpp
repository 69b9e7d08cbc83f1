/*
 * Turns 16-bit grey, raw mosaic or colour planes into bottom-up DIBs with three bytes per pixel,
 * using 8-bit lookup tables. berechdib lets berechdib0 pick the kind of source from its plane
 * pointers and Bayer code; berechdib1 then hands the planes to the matching CDibLuts method, which
 * supplies its tables to one of the free conversion loops. CDibLuts keeps four equally long tables
 * in one block, in the order grey, red, green, blue. Their length is set by init, or by the first
 * setzen, and a depth that needs longer tables is refused.
 */
#include "quillet/pipeline/CDibLuts.h"

#include <algorithm>
#include <climits>
#include <cstring>

namespace {

// Table index per Bayer code (rows 1..4) and cell position 2 x row parity + column parity.
constexpr int kRawTable[5][4] = {{0, 0, 0, 0}, {1, 2, 3, 0}, {2, 1, 0, 3}, {1, 3, 2, 0}, {3, 1, 0, 2}};

// Pads the row to a multiple of four bytes: width 5 gives 15 + 3 = 18, cut to 16, and width 4
// stays at 12.
int64_t rowBytes(int width) { return (3 * int64_t(width) + 3) & ~int64_t(3); }

void ramp(uint8_t* table, int n) {
    if (n <= 0) {
        return;
    }
    // Fixed point with 15 fraction bits: 0x7F8000 is 255 << 15, and 0x4000 adds one half for
    // rounding. With 256 entries the step is 32768 and entry j is j; with 4096 it is 2040, and
    // entry 2048 becomes 4194304 >> 15 = 128. A single entry has no step and becomes 0.
    const int64_t step = n > 1 ? 0x7F8000 / (n - 1) : 0;
    for (int j = 0; j < n; ++j) {
        table[j] = uint8_t((0x4000 + j * step) >> 15);
    }
}

// 0 when the conversion may run, else its result code; the tables then stay unread.
int checkArea(int width, int height, int bits, int tableLength, const uint8_t* dib, int dibSize) {
    // dibSize is the size the caller states for the buffer. The area is tested before the tables,
    // so result 1 takes precedence over 2.
    if (!dib || width <= 0 || height <= 0 || dibSize < 0 || rowBytes(width) * height > dibSize) {
        return 1;
    }
    if (tableLength < lut_size(bits)) {
        return 2;
    }
    return 0;
}

// Samples above the declared depth would index past the tables: they take the last entry.
inline unsigned clampIndex(uint16_t v, unsigned last) { return v < last ? v : last; }

// Clears what lies between the last pixel and the end of the row, so that no old buffer contents
// stay in the DIB: byte 15 for width 5, nothing for width 4.
void zeroPadding(uint8_t* row, int width) {
    for (int64_t b = 3 * int64_t(width); b < rowBytes(width); ++b) {
        row[b] = 0;
    }
}

}  // namespace

int64_t lut_size(int bits) {
    if (bits <= 7) {
        return 256;
    }
    // Table lengths are int, and 1 << 31 is already beyond that range, so deeper samples ask for a
    // length no table can have. 12 bits ask for 4096.
    return bits > 30 ? INT64_MAX : int64_t(1) << bits;
}

int64_t bitmap_size(int width, int height) {
    if (width <= 0 || height <= 0) {
        return 0;
    }
    return rowBytes(width) * height;
}

// Samples are read as 16-bit values at any depth; bits only decides how long the table must be.
// The __restrict pointers require that plane and dib do not overlap.
int bitmapbw_berech(const uint16_t* plane, int width, int height, int bits, const uint8_t* grey, int tableLength,
                    uint8_t* dib, int dibSize) {
    if (!plane || !grey) {
        return 1;
    }
    if (int r = checkArea(width, height, bits, tableLength, dib, dibSize)) {
        return r;
    }
    // checkArea has made sure that tableLength is at least 256, so the subtraction cannot wrap.
    const unsigned last = unsigned(tableLength - 1);
    const int64_t stride = rowBytes(width);
    for (int j = 0; j < height; ++j) {
        const uint16_t* __restrict src = plane + int64_t(j) * width;
        // The lowest image row comes first in the DIB: with height 4, source row 0 goes to DIB row
        // 3.
        uint8_t* __restrict out = dib + int64_t(height - 1 - j) * stride;
        for (int x = 0; x < width; ++x) {
            const uint8_t v = grey[clampIndex(src[x], last)];
            out[3 * x] = v;
            out[3 * x + 1] = v;
            out[3 * x + 2] = v;
        }
        zeroPadding(out, width);
    }
    return 0;
}

int bitmaproh_berech(const uint16_t* plane, int width, int height, int bits, const uint8_t* const cell[4],
                     int tableLength, uint8_t* dib, int dibSize) {
    if (!plane || !cell || !cell[0] || !cell[1] || !cell[2] || !cell[3]) {
        return 1;
    }
    if (int r = checkArea(width, height, bits, tableLength, dib, dibSize)) {
        return r;
    }
    const unsigned last = unsigned(tableLength - 1);
    const int64_t stride = rowBytes(width);
    for (int j = 0; j < height; ++j) {
        const uint16_t* __restrict src = plane + int64_t(j) * width;
        uint8_t* __restrict out = dib + int64_t(height - 1 - j) * stride;
        // The parity is that of source row j; the flipped output row would swap the cell's rows at
        // an even height. Row 3, column 4 uses cell[2].
        const uint8_t* even = cell[2 * (j & 1)];
        const uint8_t* odd = cell[2 * (j & 1) + 1];
        for (int x = 0; x < width; ++x) {
            const uint8_t v = ((x & 1) ? odd : even)[clampIndex(src[x], last)];
            out[3 * x] = v;
            out[3 * x + 1] = v;
            out[3 * x + 2] = v;
        }
        zeroPadding(out, width);
    }
    return 0;
}

int bitmap_rgbberech(const uint16_t* red, const uint16_t* green, const uint16_t* blue, int width, int height,
                     int bits, const uint8_t* redTable, const uint8_t* greenTable, const uint8_t* blueTable,
                     int tableLength, uint8_t* dib, int dibSize) {
    if (!red || !green || !blue || !redTable || !greenTable || !blueTable) {
        return 1;
    }
    if (int r = checkArea(width, height, bits, tableLength, dib, dibSize)) {
        return r;
    }
    const unsigned last = unsigned(tableLength - 1);
    const int64_t stride = rowBytes(width);
    for (int j = 0; j < height; ++j) {
        const int64_t at = int64_t(j) * width;
        const uint16_t* __restrict r = red + at;
        const uint16_t* __restrict g = green + at;
        const uint16_t* __restrict b = blue + at;
        uint8_t* __restrict out = dib + int64_t(height - 1 - j) * stride;
        for (int x = 0; x < width; ++x) {
            // DIB pixels are stored in the order blue, green, red.
            out[3 * x] = blueTable[clampIndex(b[x], last)];
            out[3 * x + 1] = greenTable[clampIndex(g[x], last)];
            out[3 * x + 2] = redTable[clampIndex(r[x], last)];
        }
        zeroPadding(out, width);
    }
    return 0;
}

uint8_t* CDibLuts::table(int index) const {
    if (n_ <= 0 || !tables_.Buffer()) {
        return nullptr;
    }
    // The tables lie one after another: with n_ = 4096, table 2 starts at byte 8192.
    return static_cast<uint8_t*>(tables_.Buffer()) + int64_t(index) * n_;
}

// A failed allocation leaves the object without tables.
void CDibLuts::init(int n) {
    // Stays 0 until the new block exists, so that table returns null after a failure.
    n_ = 0;
    if (n <= 0 || tables_.Alloc(4ul * unsigned(n)) != 0) {
        tables_.Free();
        return;
    }
    // Must come before the ramps, since table computes its addresses from n_.
    n_ = n;
    for (int t = 0; t < 4; ++t) {
        ramp(table(t), n_);
    }
}

// 0: n is the table length; 2: n is longer and the sources were cut; 1: n is shorter (entries behind n
// kept), or no tables could be allocated.
int CDibLuts::setzen(const uint8_t* grey, const uint8_t* red, const uint8_t* green, const uint8_t* blue, int n) {
    if (n_ == 0) {
        init(n);
        if (n_ == 0) {
            return 1;
        }
    }
    const uint8_t* sources[4] = {grey, red, green, blue};
    // The table length does not follow n: with n_ = 4096 and n = 1024, the first 1024 entries are
    // replaced and the result is 1.
    const int count = std::clamp(n, 0, n_);
    for (int t = 0; t < 4; ++t) {
        if (sources[t]) {
            std::memcpy(table(t), sources[t], size_t(count));
        } else {
            // A missing source resets the whole table to the ramp, whatever n is.
            standard(table(t));
        }
    }
    return n == n_ ? 0 : n > n_ ? 2 : 1;
}

void CDibLuts::standard(uint8_t* out) const {
    // out must have room for n_ bytes; without tables n_ is 0 and nothing is written.
    if (out) {
        ramp(out, n_);
    }
}

const uint8_t* CDibLuts::getlut_bw() const { return table(0); }

const uint8_t* CDibLuts::getlut_rgb(int channel) const {
    // Channels 0 to 2 skip the grey table at index 0; other numbers fall back to it.
    return table(channel >= 0 && channel <= 2 ? channel + 1 : 0);
}

const uint8_t* CDibLuts::getlut_roh(int code, int position) const {
    // Codes outside 1 to 4 use row 0, which gives table 0 for every position.
    const int row = code >= 1 && code <= 4 ? code : 0;
    const int pos = position >= 0 && position <= 3 ? position : 0;
    return table(kRawTable[row][pos]);
}

int CDibLuts::berechbm_bw(const uint16_t* plane, int width, int height, int bits, uint8_t* dib, int dibSize) const {
    if (n_ == 0) {
        // A length of 0 is below what any depth asks for, so checkArea answers 1 or 2 here, never
        // 0.
        return checkArea(width, height, bits, 0, dib, dibSize);
    }
    return bitmapbw_berech(plane, width, height, bits, getlut_bw(), n_, dib, dibSize);
}

int CDibLuts::berechbm_roh(const uint16_t* plane, int width, int height, int bits, int code, uint8_t* dib,
                           int dibSize) const {
    if (n_ == 0) {
        return checkArea(width, height, bits, 0, dib, dibSize);
    }
    const uint8_t* cell[4] = {getlut_roh(code, 0), getlut_roh(code, 1), getlut_roh(code, 2), getlut_roh(code, 3)};
    return bitmaproh_berech(plane, width, height, bits, cell, n_, dib, dibSize);
}

int CDibLuts::berechbm_rgb(const uint16_t* red, const uint16_t* green, const uint16_t* blue, int width, int height,
                           int bits, uint8_t* dib, int dibSize) const {
    if (n_ == 0) {
        return checkArea(width, height, bits, 0, dib, dibSize);
    }
    return bitmap_rgbberech(red, green, blue, width, height, bits, getlut_rgb(0), getlut_rgb(1), getlut_rgb(2), n_,
                            dib, dibSize);
}

// Sets the source kind (1 grey, 2 raw, 3 RGB, 0 none) and the DIB size; 1 when the source cannot be
// converted. A size beyond the int range cannot be converted either.
int berechdib0(const QLET_IMAGE* source, int* kind, int* dibSize) {
    int k = 0;
    int64_t size = 0;
    if (source) {
        size = bitmap_size(source->Width, source->Height);
        const bool mosaic = source->BayerCode >= 1 && source->BayerCode <= 4;
        if (source->Width > 0 && source->Height > 0 && size <= INT_MAX) {
            // pData alone means grey, or raw with a Bayer code of 1 to 4; three colour planes
            // without pData count only with such a code. Any mixture leaves k at 0.
            if (source->pData && !source->pRed && !source->pGreen && !source->pBlue) {
                k = mosaic ? 2 : 1;
            } else if (!source->pData && source->pRed && source->pGreen && source->pBlue && mosaic) {
                k = 3;
            }
        }
    }
    if (kind) {
        *kind = k;
    }
    if (dibSize) {
        *dibSize = int(std::min<int64_t>(size, INT_MAX));
    }
    return k == 0 ? 1 : 0;
}

// 0 done; 1 without target, target buffer, tables object or convertible source, or with a buffer
// smaller than the DIB; 2 when the tables are shorter than the depth needs. The target record changes
// only on success.
int berechdib1(const CDibLuts* luts, const QLET_IMAGE* source, int kind, int dibSize, QLET_IMAGE* target) {
    if (!target || !source || !luts || kind < 1 || kind > 3) {
        return 1;
    }
    uint8_t* dib = static_cast<uint8_t*>(target->pData);
    const int w = source->Width;
    const int h = source->Height;
    int r = 1;
    if (kind == 1) {
        r = luts->berechbm_bw(static_cast<const uint16_t*>(source->pData), w, h, source->Bits, dib, dibSize);
    } else if (kind == 2) {
        r = luts->berechbm_roh(static_cast<const uint16_t*>(source->pData), w, h, source->Bits, source->BayerCode,
                               dib, dibSize);
    } else {
        r = luts->berechbm_rgb(static_cast<const uint16_t*>(source->pRed), static_cast<const uint16_t*>(source->pGreen),
                               static_cast<const uint16_t*>(source->pBlue), w, h, source->Bits, dib, dibSize);
    }
    // A null target->pData also ends here, since checkArea reports it as 1.
    if (r != 0) {
        return r;
    }
    // Only the description is taken over; the target keeps its own buffer in pData.
    target->Bits = 8;
    target->Type = QLET_IMAGE_DIB;
    target->BayerCode = source->BayerCode;
    target->Width = w;
    target->Height = h;
    target->RawCorrection = source->RawCorrection;
    target->DefectsCorrected = source->DefectsCorrected;
    target->Interpolated = source->Interpolated;
    target->ExposureTicks = source->ExposureTicks;
    target->SecondExposure = source->SecondExposure;
    return 0;
}

int berechdib(const CDibLuts* luts, const QLET_IMAGE* source, QLET_IMAGE* target) {
    int kind = 0;
    int size = 0;
    if (berechdib0(source, &kind, &size) != 0) {
        return 1;
    }
    // size comes from the source's dimensions and not from the target, so target->pData must
    // already point to at least that many bytes, 921600 for 640 x 480.
    return berechdib1(luts, source, kind, size, target);
}

// The offscreen pixel formats and CopyBits' conversions between them. A copy decodes each source
// row into 16-bit A R G B (native order), picks the samples of the destination row (nearest, when
// the rectangles differ in size) and encodes them; two worlds of one format and size copy rows as
// bytes, and indexed worlds of one depth copy their indices.
//
// Layouts (rows from the top, `rowBytes` apart):
//   1, 2, 4, 8       colour table indices, packed from the most significant bit
//   33, 34, 36, 40   grey ramp indices packed the same way, 0 white, all ones black
//   24, 32           4 bytes: pad (alpha for 32), red, green, blue
//   'b16g'           one 16-bit grey sample, 0 black          'b32a'  16-bit alpha, then grey
//   'b48r'           16-bit red, green, blue                    'b64a'  16-bit alpha, red, green, blue
// 16-bit samples are in the machine's byte order.

#include "platform/carbon/QuickDrawInternal.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace carbon {

namespace {

inline uint16_t widen(uint8_t v) {
    return uint16_t(v * 257u);
}
inline uint8_t narrow(uint16_t v) {
    return uint8_t((uint32_t(v) * 255u + 32767u) / 65535u);
}
// Rec. 601 weights, rounded.
inline uint16_t luminance(const uint16_t* argb) {
    return uint16_t((299u * argb[1] + 587u * argb[2] + 114u * argb[3] + 500u) / 1000u);
}

uint32_t indexAt(const uint8_t* row, size_t x, uint32_t bits) {
    if (bits == 8)
        return row[x];
    const size_t bit = x * bits;
    const uint32_t shift = 8 - bits - uint32_t(bit % 8);
    return (row[bit / 8] >> shift) & ((1u << bits) - 1u);
}

void putIndex(uint8_t* row, size_t x, uint32_t bits, uint32_t v) {
    if (bits == 8) {
        row[x] = uint8_t(v);
        return;
    }
    const size_t bit = x * bits;
    const uint32_t shift = 8 - bits - uint32_t(bit % 8);
    const uint32_t mask = ((1u << bits) - 1u) << shift;
    row[bit / 8] = uint8_t((row[bit / 8] & ~mask) | ((v << shift) & mask));
}

// Pixels [x0, x0 + n) of row y into out (4 samples each).
void decodeRow(const PixelView& v, const PixelFormatInfo& info, size_t y, size_t x0, size_t n, uint16_t* out) {
    const uint8_t* row = v.base + y * v.rowBytes;
    switch (v.format) {
    case k24RGBPixelFormat:
    case k32ARGBPixelFormat:
        for (size_t i = 0; i < n; ++i, out += 4) {
            const uint8_t* p = row + (x0 + i) * 4;
            out[0] = v.format == k32ARGBPixelFormat ? widen(p[0]) : 0xFFFF;
            out[1] = widen(p[1]);
            out[2] = widen(p[2]);
            out[3] = widen(p[3]);
        }
        return;
    case k16GrayPixelFormat:
    case k32AlphaGrayPixelFormat: {
        const bool alpha = v.format == k32AlphaGrayPixelFormat;
        const size_t step = alpha ? 2 : 1;
        const uint16_t* p = reinterpret_cast<const uint16_t*>(row) + x0 * step;
        for (size_t i = 0; i < n; ++i, out += 4, p += step) {
            out[0] = alpha ? p[0] : 0xFFFF;
            out[1] = out[2] = out[3] = alpha ? p[1] : p[0];
        }
        return;
    }
    case k48RGBPixelFormat:
    case k64ARGBPixelFormat: {
        const bool alpha = v.format == k64ARGBPixelFormat;
        const size_t step = alpha ? 4 : 3;
        const uint16_t* p = reinterpret_cast<const uint16_t*>(row) + x0 * step;
        for (size_t i = 0; i < n; ++i, out += 4, p += step) {
            out[0] = alpha ? p[0] : 0xFFFF;
            out[1] = p[step - 3];
            out[2] = p[step - 2];
            out[3] = p[step - 1];
        }
        return;
    }
    default:
        break;
    }
    const uint32_t bits = info.bitsPerPixel;
    if (info.greyRamp) {
        const uint32_t top = (1u << bits) - 1u;
        for (size_t i = 0; i < n; ++i, out += 4) {
            const uint32_t k = indexAt(row, x0 + i, bits);
            out[0] = 0xFFFF;
            out[1] = out[2] = out[3] = uint16_t(((top - k) * 65535u) / top);
        }
        return;
    }
    for (size_t i = 0; i < n; ++i, out += 4) {
        const uint32_t k = indexAt(row, x0 + i, bits);
        out[0] = 0xFFFF;
        if (k < v.colourCount) {
            out[1] = v.colours[k].red;
            out[2] = v.colours[k].green;
            out[3] = v.colours[k].blue;
        } else {
            out[1] = out[2] = out[3] = 0; // an index past the table reads black
        }
    }
}

void encodeRow(const PixelView& v, const PixelFormatInfo& info, size_t y, size_t x0, size_t n, const uint16_t* in) {
    uint8_t* row = v.base + y * v.rowBytes;
    switch (v.format) {
    case k24RGBPixelFormat:
    case k32ARGBPixelFormat:
        for (size_t i = 0; i < n; ++i, in += 4) {
            uint8_t* p = row + (x0 + i) * 4;
            p[0] = narrow(in[0]);
            p[1] = narrow(in[1]);
            p[2] = narrow(in[2]);
            p[3] = narrow(in[3]);
        }
        return;
    case k16GrayPixelFormat:
    case k32AlphaGrayPixelFormat: {
        const bool alpha = v.format == k32AlphaGrayPixelFormat;
        const size_t step = alpha ? 2 : 1;
        uint16_t* p = reinterpret_cast<uint16_t*>(row) + x0 * step;
        for (size_t i = 0; i < n; ++i, in += 4, p += step) {
            if (alpha)
                p[0] = in[0];
            p[step - 1] = luminance(in);
        }
        return;
    }
    case k48RGBPixelFormat:
    case k64ARGBPixelFormat: {
        const bool alpha = v.format == k64ARGBPixelFormat;
        const size_t step = alpha ? 4 : 3;
        uint16_t* p = reinterpret_cast<uint16_t*>(row) + x0 * step;
        for (size_t i = 0; i < n; ++i, in += 4, p += step) {
            if (alpha)
                p[0] = in[0];
            p[step - 3] = in[1];
            p[step - 2] = in[2];
            p[step - 1] = in[3];
        }
        return;
    }
    default:
        break;
    }
    // Grey ramps only (copies into colour tables are refused before this).
    const uint32_t bits = info.bitsPerPixel, top = (1u << bits) - 1u;
    for (size_t i = 0; i < n; ++i, in += 4) {
        const uint32_t level = (uint32_t(luminance(in)) * top + 32767u) / 65535u;
        putIndex(row, x0 + i, bits, top - level);
    }
}

// r clipped to b; false when nothing is left.
bool clip(Rect& r, const Rect& b) {
    r.left = std::max(r.left, b.left);
    r.top = std::max(r.top, b.top);
    r.right = std::min(r.right, b.right);
    r.bottom = std::min(r.bottom, b.bottom);
    return r.right > r.left && r.bottom > r.top;
}

} // namespace

bool pixelFormatInfo(OSType format, PixelFormatInfo* info) {
    PixelFormatInfo i;
    switch (format) {
    case k1MonochromePixelFormat:
    case k2IndexedPixelFormat:
    case k4IndexedPixelFormat:
    case k8IndexedPixelFormat:
        i = {format, true, false, SInt16(format), 1, SInt16(format)};
        break;
    case k1IndexedGrayPixelFormat:
    case k2IndexedGrayPixelFormat:
    case k4IndexedGrayPixelFormat:
    case k8IndexedGrayPixelFormat:
        i = {format - 32, false, true, SInt16(format - 32), 1, SInt16(format - 32)};
        break;
    case k24RGBPixelFormat:
    case k32ARGBPixelFormat:
        i = {32, false, false, 32, 3, 8};
        break;
    case k16GrayPixelFormat:
        i = {16, false, false, 16, 1, 16};
        break;
    case k32AlphaGrayPixelFormat:
        i = {32, false, false, 32, 2, 16};
        break;
    case k48RGBPixelFormat:
        i = {48, false, false, 48, 3, 16};
        break;
    case k64ARGBPixelFormat:
        i = {64, false, false, 64, 4, 16};
        break;
    default:
        return false;
    }
    if (info)
        *info = i;
    return true;
}

size_t pixelRowBytes(OSType format, size_t width) {
    PixelFormatInfo info;
    if (!pixelFormatInfo(format, &info))
        return 0;
    return (width * info.bitsPerPixel + 7) / 8;
}

OSErr copyPixels(const PixelView& src, const PixelView& dst, const Rect& srcRect, const Rect& dstRect) {
    PixelFormatInfo si, di;
    if (!src.base || !dst.base || !pixelFormatInfo(src.format, &si) || !pixelFormatInfo(dst.format, &di))
        return paramErr;
    const bool sameIndexed = si.indexed && di.indexed && si.bitsPerPixel == di.bitsPerPixel;
    if (di.indexed && !sameIndexed)
        return paramErr;
    const long sw = long(srcRect.right) - srcRect.left, sh = long(srcRect.bottom) - srcRect.top;
    const long dw = long(dstRect.right) - dstRect.left, dh = long(dstRect.bottom) - dstRect.top;
    if (sw <= 0 || sh <= 0 || dw <= 0 || dh <= 0)
        return noErr;
    Rect d = dstRect;
    if (!clip(d, dst.bounds))
        return noErr;
    // The source sample of destination column x (row y): srcRect.left + (x - dstRect.left) * sw / dw.
    auto srcX = [&](long x) { return long(srcRect.left) + (x - dstRect.left) * sw / dw; };
    auto srcY = [&](long y) { return long(srcRect.top) + (y - dstRect.top) * sh / dh; };
    auto inside = [&](long x, long y) {
        return x >= src.bounds.left && x < src.bounds.right && y >= src.bounds.top && y < src.bounds.bottom;
    };
    const size_t n = size_t(d.right - d.left);
    std::vector<long> columns(n);
    for (size_t i = 0; i < n; ++i)
        columns[i] = srcX(long(d.left) + long(i));
    const bool straight = sw == dw && columns.front() >= src.bounds.left && columns.back() < src.bounds.right;
    std::vector<uint16_t> picked(n * 4);
    for (long y = d.top; y < d.bottom; ++y) {
        const long sy = srcY(y);
        const size_t dy = size_t(y - dst.bounds.top);
        if (sy < src.bounds.top || sy >= src.bounds.bottom)
            continue;
        const size_t srow = size_t(sy - src.bounds.top);
        if (straight && src.format == dst.format && si.bitsPerPixel % 8 == 0) {
            const size_t bpp = si.bitsPerPixel / 8;
            std::memmove(dst.base + dy * dst.rowBytes + size_t(d.left - dst.bounds.left) * bpp,
                         src.base + srow * src.rowBytes + size_t(columns.front() - src.bounds.left) * bpp, n * bpp);
            continue;
        }
        if (sameIndexed) {
            const uint8_t* in = src.base + srow * src.rowBytes;
            uint8_t* out = dst.base + dy * dst.rowBytes;
            for (size_t i = 0; i < n; ++i)
                if (inside(columns[i], sy))
                    putIndex(out, size_t(d.left - dst.bounds.left) + i, di.bitsPerPixel,
                             indexAt(in, size_t(columns[i] - src.bounds.left), si.bitsPerPixel));
            continue;
        }
        if (straight) {
            decodeRow(src, si, srow, size_t(columns.front() - src.bounds.left), n, picked.data());
            encodeRow(dst, di, dy, size_t(d.left - dst.bounds.left), n, picked.data());
            continue;
        }
        // Scaled or partly outside the source: the covered run of columns, one pixel at a time.
        for (size_t i = 0; i < n; ++i) {
            if (!inside(columns[i], sy))
                continue;
            uint16_t px[4];
            decodeRow(src, si, srow, size_t(columns[i] - src.bounds.left), 1, px);
            encodeRow(dst, di, dy, size_t(d.left - dst.bounds.left) + i, 1, px);
        }
    }
    return noErr;
}

} // namespace carbon

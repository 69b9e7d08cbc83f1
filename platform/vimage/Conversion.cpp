// Planar conversions and the 8-bit interleave. The 8-bit sources go through a 256-entry table made
// once per call; the float sources are one multiply (or divide), a clamp and a truncation per sample.

#include "platform/vimage/VImageInternal.h"

#include <cmath>
#include <initializer_list>

using vimage::row;

namespace {

// The rounding of both float-to-integer conversions: clip to 0..top, add one half, truncate. NaN
// fails both comparisons and gives 0.
inline uint32_t roundClipped(float t, float top) {
    // The negated test matters for NaN: t <= 0.0f would be false for it and let it reach the cast,
    // where converting it to an integer is undefined.
    if (!(t > 0.0f))
        return 0;
    // Taken before the half is added, so infinity and values above the range never reach the cast.
    // The largest t that gets past it still truncates to top, since t + 0.5 stays below top + 1.
    if (t >= top)
        return uint32_t(top);
    // Halves go up: 2.5 becomes 3, 2.4 becomes 2.
    return uint32_t(t + 0.5f);
}

} // namespace

extern "C" {

// Maps byte 0 to minFloat and 255 to maxFloat, evenly in between. The bounds are not compared, so
// maxFloat below minFloat gives a falling ramp.
vImage_Error vImageConvert_Planar8toPlanarF(const vImage_Buffer* src, const vImage_Buffer* dest, Pixel_F maxFloat,
                                            Pixel_F minFloat, vImage_Flags flags) {
    // The destination check has to come first, because the source check dereferences dest.
    if (const vImage_Error e = vimage::checkDest(dest, sizeof(float), flags))
        return e;
    if (const vImage_Error e = vimage::checkSource(src, *dest, 1))
        return e;
    float table[256];
    // Worked out in double, so the subtraction cannot overflow for finite float bounds and
    // rounding to float happens once per entry. With bounds -1 and 1, byte 51 gives -1 + 2 * 51 /
    // 255 = -0.6.
    const double lo = minFloat, span = double(maxFloat) - double(minFloat);
    for (int s = 0; s < 256; ++s)
        table[s] = float(lo + span * s / 255.0);
    for (vImagePixelCount y = 0; y < dest->height; ++y) {
        const uint8_t* __restrict in = row<const uint8_t>(*src, y);
        float* __restrict out = row<float>(*dest, y);
        for (vImagePixelCount x = 0; x < dest->width; ++x)
            out[x] = table[in[x]];
    }
    return kvImageNoError;
}

vImage_Error vImageConvert_PlanarFtoPlanar8(const vImage_Buffer* src, const vImage_Buffer* dest, Pixel_F maxFloat,
                                            Pixel_F minFloat, vImage_Flags flags) {
    if (const vImage_Error e = vimage::checkDest(dest, 1, flags))
        return e;
    if (const vImage_Error e = vimage::checkSource(src, *dest, sizeof(float)))
        return e;
    // The negated comparison refuses NaN bounds as well as equal ones, which would divide by zero
    // below. The second test catches finite bounds whose difference overflows, such as 3e38 and
    // -3e38.
    if (!(maxFloat > minFloat) || !std::isfinite(maxFloat - minFloat))
        return kvImageInvalidParameter;
    const float range = maxFloat - minFloat;
    for (vImagePixelCount y = 0; y < dest->height; ++y) {
        const float* __restrict in = row<const float>(*src, y);
        uint8_t* __restrict out = row<uint8_t>(*dest, y);
        // With bounds 0 and 1, a sample of 0.5 scales to 127.5 and is stored as 128. Samples
        // outside the bounds end at 0 or 255.
        for (vImagePixelCount x = 0; x < dest->width; ++x)
            out[x] = uint8_t(roundClipped((in[x] - minFloat) * 255.0f / range, 255.0f));
    }
    return kvImageNoError;
}

// Scales first, then adds the offset, with no clipping: at scale 0.5 and offset 10, sample 100
// becomes 60. A scale of zero is accepted and fills the image with the offset.
vImage_Error vImageConvert_16UToF(const vImage_Buffer* src, const vImage_Buffer* dest, float offset, float scale,
                                  vImage_Flags flags) {
    if (const vImage_Error e = vimage::checkDest(dest, sizeof(float), flags))
        return e;
    if (const vImage_Error e = vimage::checkSource(src, *dest, sizeof(uint16_t)))
        return e;
    for (vImagePixelCount y = 0; y < dest->height; ++y) {
        const uint16_t* __restrict in = row<const uint16_t>(*src, y);
        float* __restrict out = row<float>(*dest, y);
        for (vImagePixelCount x = 0; x < dest->width; ++x)
            out[x] = float(in[x]) * scale + offset;
    }
    return kvImageNoError;
}

// Inverts vImageConvert_16UToF when given the same offset and scale: (60 - 10) / 0.5 is 100 again.
vImage_Error vImageConvert_FTo16U(const vImage_Buffer* src, const vImage_Buffer* dest, float offset, float scale,
                                  vImage_Flags flags) {
    if (const vImage_Error e = vimage::checkDest(dest, sizeof(uint16_t), flags))
        return e;
    if (const vImage_Error e = vimage::checkSource(src, *dest, sizeof(float)))
        return e;
    // The scale is a divisor here, so zero is refused, as are NaN and infinity. A negative scale
    // is allowed.
    if (scale == 0.0f || !std::isfinite(scale))
        return kvImageInvalidParameter;
    for (vImagePixelCount y = 0; y < dest->height; ++y) {
        const float* __restrict in = row<const float>(*src, y);
        uint16_t* __restrict out = row<uint16_t>(*dest, y);
        for (vImagePixelCount x = 0; x < dest->width; ++x)
            out[x] = uint16_t(roundClipped((in[x] - offset) / scale, 65535.0f));
    }
    return kvImageNoError;
}

vImage_Error vImageConvert_Planar8toARGB8888(const vImage_Buffer* srcA, const vImage_Buffer* srcR,
                                             const vImage_Buffer* srcG, const vImage_Buffer* srcB,
                                             const vImage_Buffer* dest, vImage_Flags flags) {
    // Passes its own set of flags to the check, because this conversion also acts on
    // kvImageLeaveAlphaUnchanged.
    if (const vImage_Error e = vimage::checkDest(dest, 4, flags, vimage::kCommonFlags | kvImageLeaveAlphaUnchanged))
        return e;
    const bool keepAlpha = (flags & kvImageLeaveAlphaUnchanged) != 0;
    // When alpha is kept, srcR takes srcA's place in the list and is simply checked twice. srcA is
    // then never touched, so it may be null.
    for (const vImage_Buffer* s : {keepAlpha ? srcR : srcA, srcR, srcG, srcB})
        if (const vImage_Error e = vimage::checkSource(s, *dest, 1))
            return e;
    for (vImagePixelCount y = 0; y < dest->height; ++y) {
        const uint8_t* r = row<const uint8_t>(*srcR, y);
        const uint8_t* g = row<const uint8_t>(*srcG, y);
        const uint8_t* b = row<const uint8_t>(*srcB, y);
        uint8_t* __restrict out = row<uint8_t>(*dest, y);
        if (keepAlpha) {
            // out[0] is skipped, so each destination pixel keeps the alpha byte it already had.
            for (vImagePixelCount x = 0; x < dest->width; ++x, out += 4) {
                out[1] = r[x];
                out[2] = g[x];
                out[3] = b[x];
            }
        } else {
            const uint8_t* a = row<const uint8_t>(*srcA, y);
            for (vImagePixelCount x = 0; x < dest->width; ++x, out += 4) {
                out[0] = a[x];
                out[1] = r[x];
                out[2] = g[x];
                out[3] = b[x];
            }
        }
    }
    return kvImageNoError;
}

} // extern "C"

// Table look-ups of float planes: the interpolated float table (the gallery's tone curve) and the
// 4096-entry 8-bit table (the live picture). One multiply, a clamp and one or two loads per sample.

#include "platform/vimage/VImageInternal.h"

#include <cmath>

using vimage::row;

extern "C" {

vImage_Error vImageInterpolatedLookupTable_PlanarF(const vImage_Buffer* src, const vImage_Buffer* dest,
                                                   const Pixel_F* table, vImagePixelCount tableEntries,
                                                   Pixel_F maxFloat, Pixel_F minFloat, vImage_Flags flags) {
    if (const vImage_Error e = vimage::checkDest(dest, sizeof(float), flags))
        return e;
    if (const vImage_Error e = vimage::checkSource(src, *dest, sizeof(float)))
        return e;
    if (!table)
        return kvImageNullPointerArgument;
    if (tableEntries == 0 || !std::isfinite(minFloat) || !std::isfinite(maxFloat))
        return kvImageInvalidParameter;
    const float first = table[0], last = table[tableEntries];
    if (!(maxFloat > minFloat)) {
        for (vImagePixelCount y = 0; y < dest->height; ++y) {
            const float* in = row<const float>(*src, y);
            float* out = row<float>(*dest, y);
            for (vImagePixelCount x = 0; x < dest->width; ++x)
                out[x] = in[x] > minFloat ? last : first;
        }
        return kvImageNoError;
    }
    const float scale = float(tableEntries) / (maxFloat - minFloat);
    const float top = float(tableEntries);
    const vImagePixelCount lastCell = tableEntries - 1;
    // src and dest may be one plane: each sample is read before its own result is written.
    for (vImagePixelCount y = 0; y < dest->height; ++y) {
        const float* in = row<const float>(*src, y);
        float* out = row<float>(*dest, y);
        for (vImagePixelCount x = 0; x < dest->width; ++x) {
            const float v = in[x];
            float t = (v - minFloat) * scale;
            if (!(t > 0.0f))
                t = 0.0f; // below the range, and NaN
            else if (t > top)
                t = top;
            vImagePixelCount i = vImagePixelCount(t);
            if (i > lastCell)
                i = lastCell;
            const float frac = t - float(i);
            out[x] = table[i] + frac * (table[i + 1] - table[i]);
        }
    }
    return kvImageNoError;
}

vImage_Error vImageLookupTable_PlanarFtoPlanar8(const vImage_Buffer* src, const vImage_Buffer* dest,
                                                const Pixel_8 table[4096], vImage_Flags flags) {
    if (const vImage_Error e = vimage::checkDest(dest, 1, flags))
        return e;
    if (const vImage_Error e = vimage::checkSource(src, *dest, sizeof(float)))
        return e;
    if (!table)
        return kvImageNullPointerArgument;
    for (vImagePixelCount y = 0; y < dest->height; ++y) {
        const float* __restrict in = row<const float>(*src, y);
        uint8_t* __restrict out = row<uint8_t>(*dest, y);
        for (vImagePixelCount x = 0; x < dest->width; ++x) {
            float v = in[x];
            v = v > 0.0f ? (v < 1.0f ? v : 1.0f) : 0.0f; // NaN to 0 as well
            out[x] = table[uint32_t(v * 4095.0f + 0.5f)];
        }
    }
    return kvImageNoError;
}

} // extern "C"

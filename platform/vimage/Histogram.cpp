// Histograms. Each row is read through its own pointer computed once; the per-sample work is a
// subtraction, a multiplication and a clamp, so the loop stays branch-light.

#include <cmath>
#include <cstring>

#include "platform/vimage/vImage.h"

namespace {

constexpr vImage_Flags kAcceptedFlags =
    kvImageDoNotTile | kvImageLeaveAlphaUnchanged | kvImagePrintDiagnosticsToConsole;

vImage_Error checkBuffer(const vImage_Buffer* src, size_t bytesPerPixel, vImage_Flags flags) {
    if (!src || (!src->data && src->height && src->width))
        return kvImageNullPointerArgument;
    if (flags & ~kAcceptedFlags)
        return kvImageUnknownFlagsBit;
    if (src->height && src->width && src->rowBytes / bytesPerPixel < src->width)
        return kvImageRoiLargerThanInputBuffer;
    return kvImageNoError;
}

} // namespace

extern "C" {

vImage_Error vImageHistogramCalculation_PlanarF(const vImage_Buffer* src, vImagePixelCount* histogram,
                                                unsigned int entries, Pixel_F minVal, Pixel_F maxVal,
                                                vImage_Flags flags) {
    if (!histogram)
        return kvImageNullPointerArgument;
    if (const vImage_Error e = checkBuffer(src, sizeof(float), flags))
        return e;
    if (entries == 0 || !std::isfinite(minVal) || !std::isfinite(maxVal) || !(maxVal > minVal))
        return kvImageInvalidParameter;
    std::memset(histogram, 0, entries * sizeof(vImagePixelCount));
    // In double, so that the bin of a sample never depends on float rounding of the scale (0.5 over
    // [0, 1] with 256 bins is exactly bin 128).
    const double lo = minVal, scale = double(entries) / (double(maxVal) - double(minVal));
    const double last = double(entries - 1);
    const auto* base = static_cast<const unsigned char*>(src->data);
    for (vImagePixelCount y = 0; y < src->height; ++y) {
        const float* row = reinterpret_cast<const float*>(base + y * src->rowBytes);
        for (vImagePixelCount x = 0; x < src->width; ++x) {
            const float v = row[x];
            if (v != v)
                continue;  // NaN
            double b = std::floor((double(v) - lo) * scale);
            b = b < 0 ? 0 : (b > last ? last : b);
            ++histogram[size_t(b)];
        }
    }
    return kvImageNoError;
}

vImage_Error vImageHistogramCalculation_ARGB8888(const vImage_Buffer* src, vImagePixelCount* histogram[4],
                                                 vImage_Flags flags) {
    if (!histogram || !histogram[0] || !histogram[1] || !histogram[2] || !histogram[3])
        return kvImageNullPointerArgument;
    if (const vImage_Error e = checkBuffer(src, 4, flags))
        return e;
    // The four tables may be one and the same, so no __restrict here.
    vImagePixelCount* a = histogram[0];
    vImagePixelCount* r = histogram[1];
    vImagePixelCount* g = histogram[2];
    vImagePixelCount* b = histogram[3];
    for (int c = 0; c < 4; ++c)
        std::memset(histogram[c], 0, 256 * sizeof(vImagePixelCount));
    const auto* base = static_cast<const unsigned char*>(src->data);
    for (vImagePixelCount y = 0; y < src->height; ++y) {
        const unsigned char* p = base + y * src->rowBytes;
        for (vImagePixelCount x = 0; x < src->width; ++x, p += 4) {
            ++a[p[0]];
            ++r[p[1]];
            ++g[p[2]];
            ++b[p[3]];
        }
    }
    return kvImageNoError;
}

} // extern "C"

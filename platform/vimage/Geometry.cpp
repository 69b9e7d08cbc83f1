// Quarter-turn rotations and mirrors of planar images, one template per sample type.
//
// Turned counter-clockwise by q quarters, a W x H source gives, at destination (x, y):
//   q = 1:  src(W - 1 - y, x)          q = 2:  src(W - 1 - x, H - 1 - y)          q = 3:  src(y, H - 1 - x)
// The 1 and 3 cases read a source column per destination row; they walk tiles of 64 x 64 so that
// the columns stay in the cache.

#include "platform/vimage/VImageInternal.h"

#include <algorithm>
#include <cstring>
#include <utility>

using vimage::row;

namespace {

// Counted in samples, so a full tile of floats is 64 * 64 * 4 bytes = 16 KB in each image.
constexpr vImagePixelCount kTile = 64;

// Turns the source by q quarters and centres it on a destination of any size. What overhangs is
// cropped and what stays uncovered gets back. After the checks it finds the covered rectangle,
// then fills it tile by tile, computing for each destination sample where in the source it comes
// from.
template <typename T>
vImage_Error rotate(const vImage_Buffer* src, const vImage_Buffer* dest, uint8_t q, T back, vImage_Flags flags) {
    if (const vImage_Error e = vimage::checkDest(dest, sizeof(T), flags))
        return e;
    if (!src)
        return kvImageNullPointerArgument;
    // The source is checked against its own size, not the destination's, as the two may differ.
    if (const vImage_Error e = vimage::checkHolds(src, src->height, src->width, sizeof(T)))
        return e;
    // q is not reduced modulo 4, so 4 is an error rather than a full turn.
    if (q > 3)
        return kvImageInvalidParameter;
    // Rotation cannot run in place: writing a destination row would overwrite source samples that
    // later rows still need.
    if (!vimage::empty(*dest) && !vimage::empty(*src) && src->data == dest->data)
        return kvImageInvalidParameter;
    if (vimage::empty(*dest))
        return kvImageNoError;
    const vImagePixelCount W = src->width, H = src->height;
    // Odd quarter turns exchange width and height.
    const bool swap = q == 1 || q == 3;
    const vImagePixelCount turnedW = swap ? H : W, turnedH = swap ? W : H;
    // The turned source sits centred on the destination: destination (x, y) is turned (x - ox, y - oy).
    const long long ox = (static_cast<long long>(dest->width) - static_cast<long long>(turnedW)) / 2;
    // Signed, because the offset is negative when the source is cropped: height 10 on a
    // destination of 4 gives -3, so turned rows 3 to 6 are shown. An odd difference truncates
    // toward zero, which leaves the extra row at the bottom.
    const long long oy = (static_cast<long long>(dest->height) - static_cast<long long>(turnedH)) / 2;
    // The sizes are compared too, since a difference of one also gives offset 0: width 100 on 101
    // has ox = 0 but leaves one column to the background.
    const bool exact = ox == 0 && oy == 0 && dest->width == turnedW && dest->height == turnedH;
    if (!exact || vimage::empty(*src)) {
        // Background first, then the covered part.
        for (vImagePixelCount y = 0; y < dest->height; ++y)
            std::fill_n(row<T>(*dest, y), dest->width, back);
        // Leaving here also keeps W - 1 and H - 1 below from wrapping around on a zero size.
        if (vimage::empty(*src))
            return kvImageNoError;
    }
    // The destination rectangle covered by the turned source.
    const vImagePixelCount x0 = vImagePixelCount(std::max<long long>(0, ox));
    const vImagePixelCount y0 = vImagePixelCount(std::max<long long>(0, oy));
    // A turned width of 60 on 100 has ox = 20 and covers columns 20 to 79. A width of 140 has ox =
    // -20 and covers all 100.
    const vImagePixelCount x1 = vImagePixelCount(
        std::min<long long>(static_cast<long long>(dest->width), ox + static_cast<long long>(turnedW)));
    const vImagePixelCount y1 = vImagePixelCount(
        std::min<long long>(static_cast<long long>(dest->height), oy + static_cast<long long>(turnedH)));
    for (vImagePixelCount ty = y0; ty < y1; ty += kTile)
        for (vImagePixelCount tx = x0; tx < x1; tx += kTile) {
            // The last tile in each direction is cut off at the edge of the covered rectangle.
            const vImagePixelCount yEnd = std::min(y1, ty + kTile), xEnd = std::min(x1, tx + kTile);
            for (vImagePixelCount y = ty; y < yEnd; ++y) {
                T* __restrict out = row<T>(*dest, y);
                // (u, v): the position in the turned image.
                const vImagePixelCount v = vImagePixelCount(static_cast<long long>(y) - oy);
                // Cannot go below zero, because tx starts at x0, which is at least ox. With ox =
                // -20, tx = 0 reads from turned column 20.
                const vImagePixelCount uBase = vImagePixelCount(static_cast<long long>(tx) - ox);
                const vImagePixelCount n = xEnd - tx;
                switch (q) {
                case 0: {
                    std::memcpy(out + tx, row<const T>(*src, v) + uBase, n * sizeof(T));
                    break;
                }
                case 1: {
                    // One destination row reads a single source column, the last one for v = 0. v
                    // stays below turnedH, which is W here, so the subtraction does not wrap.
                    const vImagePixelCount sx = W - 1 - v;
                    for (vImagePixelCount k = 0; k < n; ++k)
                        out[tx + k] = row<const T>(*src, uBase + k)[sx];
                    break;
                }
                case 2: {
                    const T* in = row<const T>(*src, H - 1 - v);
                    for (vImagePixelCount k = 0; k < n; ++k)
                        out[tx + k] = in[W - 1 - (uBase + k)];
                    break;
                }
                // Only q = 3 gets here, larger values having been refused above. Column v is read
                // from the bottom row upward, so turned (0, 0) is the source's bottom left sample.
                default: {
                    for (vImagePixelCount k = 0; k < n; ++k)
                        out[tx + k] = row<const T>(*src, H - 1 - (uBase + k))[v];
                    break;
                }
                }
            }
        }
    return kvImageNoError;
}

// Shared checks of the two mirrors, which index the source by the destination's size.
template <typename T>
vImage_Error checkSameSize(const vImage_Buffer* src, const vImage_Buffer* dest, vImage_Flags flags) {
    if (const vImage_Error e = vimage::checkDest(dest, sizeof(T), flags))
        return e;
    if (!src)
        return kvImageNullPointerArgument;
    // Sizes must be equal, not merely sufficient: mirroring a source of width 10 into 8 would
    // start at column 7 and lose the last two.
    if (src->height != dest->height || src->width != dest->width)
        return kvImageBufferSizeMismatch;
    return vimage::checkSource(src, *dest, sizeof(T));
}

template <typename T>
vImage_Error reflectHorizontal(const vImage_Buffer* src, const vImage_Buffer* dest, vImage_Flags flags) {
    if (const vImage_Error e = checkSameSize<T>(src, dest, flags))
        return e;
    const vImagePixelCount w = dest->width;
    for (vImagePixelCount y = 0; y < dest->height; ++y) {
        const T* in = row<const T>(*src, y);
        T* out = row<T>(*dest, y);
        // In place, the copying loop would read samples it had already replaced: 1 2 3 4 would
        // become 4 3 3 4. Reversing swaps pairs instead.
        if (in == out) {
            std::reverse(out, out + w);
        } else {
            for (vImagePixelCount x = 0; x < w; ++x)
                out[x] = in[w - 1 - x];
        }
    }
    return kvImageNoError;
}

template <typename T>
vImage_Error reflectVertical(const vImage_Buffer* src, const vImage_Buffer* dest, vImage_Flags flags) {
    if (const vImage_Error e = checkSameSize<T>(src, dest, flags))
        return e;
    const vImagePixelCount h = dest->height, w = dest->width;
    // Start and stride must both match for row y to be the same memory in both images, which
    // swapping relies on.
    if (src->data == dest->data && src->rowBytes == dest->rowBytes) {
        // Stops at half the height, or the rows would be swapped back. With h = 5, rows 0 and 4
        // and rows 1 and 3 trade places and row 2 stays.
        for (vImagePixelCount y = 0; y < h / 2; ++y)
            std::swap_ranges(row<T>(*dest, y), row<T>(*dest, y) + w, row<T>(*dest, h - 1 - y));
        return kvImageNoError;
    }
    for (vImagePixelCount y = 0; y < h; ++y)
        std::memmove(row<T>(*dest, y), row<const T>(*src, h - 1 - y), w * sizeof(T));
    return kvImageNoError;
}

} // namespace

extern "C" {

// Templates cannot have C linkage, so each sample type has its own exported function. Samples are
// moved without arithmetic, so float values need no particular range.
vImage_Error vImageRotate90_PlanarF(const vImage_Buffer* src, const vImage_Buffer* dest, uint8_t rotationConstant,
                                    Pixel_F backColor, vImage_Flags flags) {
    return rotate<float>(src, dest, rotationConstant, backColor, flags);
}

vImage_Error vImageRotate90_Planar8(const vImage_Buffer* src, const vImage_Buffer* dest, uint8_t rotationConstant,
                                    Pixel_8 backColor, vImage_Flags flags) {
    return rotate<uint8_t>(src, dest, rotationConstant, backColor, flags);
}

vImage_Error vImageHorizontalReflect_PlanarF(const vImage_Buffer* src, const vImage_Buffer* dest, vImage_Flags flags) {
    return reflectHorizontal<float>(src, dest, flags);
}

vImage_Error vImageHorizontalReflect_Planar8(const vImage_Buffer* src, const vImage_Buffer* dest, vImage_Flags flags) {
    return reflectHorizontal<uint8_t>(src, dest, flags);
}

vImage_Error vImageVerticalReflect_PlanarF(const vImage_Buffer* src, const vImage_Buffer* dest, vImage_Flags flags) {
    return reflectVertical<float>(src, dest, flags);
}

vImage_Error vImageVerticalReflect_Planar8(const vImage_Buffer* src, const vImage_Buffer* dest, vImage_Flags flags) {
    return reflectVertical<uint8_t>(src, dest, flags);
}

} // extern "C"

#pragma once

// The argument checks every pixel function shares, and row access.

#include "platform/vimage/vImage.h"

#include <cstddef>
#include <cstdint>

namespace vimage {

constexpr vImage_Flags kCommonFlags = kvImageDoNotTile | kvImagePrintDiagnosticsToConsole;

inline bool empty(const vImage_Buffer& b) {
    return b.height == 0 || b.width == 0;
}

// A buffer that can hold `height` rows of `width` samples of `sampleSize` bytes.
inline vImage_Error checkHolds(const vImage_Buffer* b, vImagePixelCount height, vImagePixelCount width,
                               size_t sampleSize) {
    if (!b)
        return kvImageNullPointerArgument;
    if (height == 0 || width == 0)
        return kvImageNoError;
    if (!b->data)
        return kvImageNullPointerArgument;
    if (b->height < height || b->width < width || b->rowBytes / sampleSize < width)
        return kvImageRoiLargerThanInputBuffer;
    return kvImageNoError;
}

// The destination (its own rows at least `width` samples long) and the flags.
inline vImage_Error checkDest(const vImage_Buffer* dest, size_t sampleSize, vImage_Flags flags,
                              vImage_Flags accepted = kCommonFlags) {
    if (!dest)
        return kvImageNullPointerArgument;
    if (flags & ~accepted)
        return kvImageUnknownFlagsBit;
    return checkHolds(dest, dest->height, dest->width, sampleSize);
}

// A source for a destination of the given size.
inline vImage_Error checkSource(const vImage_Buffer* src, const vImage_Buffer& dest, size_t sampleSize) {
    return checkHolds(src, dest.height, dest.width, sampleSize);
}

template <typename T> inline T* row(const vImage_Buffer& b, vImagePixelCount y) {
    return reinterpret_cast<T*>(static_cast<unsigned char*>(b.data) + y * b.rowBytes);
}

} // namespace vimage

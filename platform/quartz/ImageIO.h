#pragma once

// ImageIO stand-in: image sources over a file or bytes (PNG, TIFF, JPEG, one image each) and their
// thumbnails. The header compiles as C.
//
// A thumbnail is always made from the full image (no embedded preview is read): the options ask for
// that with kCGImageSourceCreateThumbnailFromImageIfAbsent or ...FromImageAlways set true; without
// either there is no thumbnail (NULL). kCGImageSourceThumbnailMaxPixelSize (a CFNumber) bounds the
// longer side: larger images are reduced by area averaging to round(side × max / longer side)
// (at least 1), smaller ones stay as they are; JPEG is decoded at the coarsest libjpeg scale (1/2,
// 1/4, 1/8) that still covers the bound. A TIFF's orientation tag is always applied; EXIF
// orientation in JPEG files is not read, so kCGImageSourceCreateThumbnailWithTransform changes
// nothing. The result is 8-bit RGB with alpha premultiplied first (bytes A R G B; opaque images
// alpha skipped first), 16-bit samples scaled to 8 bits.

#include "platform/quartz/CGImage.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct CGImageSource* CGImageSourceRef;

QUARTZ_EXPORT extern const CFStringRef kCGImageSourceCreateThumbnailFromImageIfAbsent;
QUARTZ_EXPORT extern const CFStringRef kCGImageSourceCreateThumbnailFromImageAlways;
QUARTZ_EXPORT extern const CFStringRef kCGImageSourceThumbnailMaxPixelSize;
QUARTZ_EXPORT extern const CFStringRef kCGImageSourceCreateThumbnailWithTransform;

QUARTZ_EXPORT CFTypeID CGImageSourceGetTypeID(void);
// Reads the whole file now (NULL when the URL is not a readable file); `options` are not used.
QUARTZ_EXPORT CGImageSourceRef CGImageSourceCreateWithURL(CFURLRef url, CFDictionaryRef options);
// Retains the data (NULL for NULL data).
QUARTZ_EXPORT CGImageSourceRef CGImageSourceCreateWithData(CFDataRef data, CFDictionaryRef options);
// 1 when the bytes start like a PNG, TIFF or JPEG file, else 0.
QUARTZ_EXPORT size_t CGImageSourceGetCount(CGImageSourceRef source);
// A new image (the caller releases it), or NULL: index other than 0, options asking for no image
// made from the full one, bytes that do not decode (truncated or damaged files included), a
// decoded size over the decode limit, or a result over 32767 pixels a side. Thread-safe: several
// threads may make thumbnails, also of one source.
QUARTZ_EXPORT CGImageRef CGImageSourceCreateThumbnailAtIndex(CGImageSourceRef source, size_t index,
                                                             CFDictionaryRef options);

// The largest number of pixels a decode may hold (default 64 Mi); answers the previous limit. For
// tests and fuzzing; a limit of 0 leaves it.
QUARTZ_EXPORT size_t QuartzStandInSetImageDecodeLimit(size_t pixels);

#ifdef __cplusplus
}
#endif

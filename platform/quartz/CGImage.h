#pragma once

// Data providers, images and bitmap contexts, 8 bits per component.
//
// Image layouts: grey (8 bits a pixel, no alpha), RGB (24 bits, no alpha) and RGB with an alpha or
// pad byte (32 bits: first or last, premultiplied or straight, skipped). Byte order default or
// 32Big: the bytes in memory are A/X R G B (first) or R G B A/X (last); 32Little reverses them.
// An image reads its provider's bytes each time it is drawn, so a caller may change a buffer it
// owns between draws.
//
// Bitmap contexts are 32 bits a pixel, RGB, alpha premultiplied first or pad first (skipped), in
// either byte order; their origin is the bottom-left corner with y upwards, as on the platform.

#include "platform/quartz/CGColor.h"
#include "platform/quartz/CGGeometry.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef enum CGImageAlphaInfo {
    kCGImageAlphaNone = 0,
    kCGImageAlphaPremultipliedLast = 1,
    kCGImageAlphaPremultipliedFirst = 2,
    kCGImageAlphaLast = 3,
    kCGImageAlphaFirst = 4,
    kCGImageAlphaNoneSkipLast = 5,
    kCGImageAlphaNoneSkipFirst = 6,
    kCGImageAlphaOnly = 7
} CGImageAlphaInfo;

typedef uint32_t CGBitmapInfo;
// Plain constants (not an enum), so that they combine with a CGImageAlphaInfo without a warning.
#define kCGBitmapAlphaInfoMask ((CGBitmapInfo)0x1F)
#define kCGBitmapFloatComponents ((CGBitmapInfo)(1u << 8))
#define kCGBitmapByteOrderMask ((CGBitmapInfo)0x7000)
#define kCGBitmapByteOrderDefault ((CGBitmapInfo)(0u << 12))
#define kCGBitmapByteOrder16Little ((CGBitmapInfo)(1u << 12))
#define kCGBitmapByteOrder32Little ((CGBitmapInfo)(2u << 12))
#define kCGBitmapByteOrder16Big ((CGBitmapInfo)(3u << 12))
#define kCGBitmapByteOrder32Big ((CGBitmapInfo)(4u << 12))
#define kCGBitmapByteOrder32Host kCGBitmapByteOrder32Little

typedef enum CGColorRenderingIntent { kCGRenderingIntentDefault = 0 } CGColorRenderingIntent;

// ---- Data providers ----
typedef void (*CGDataProviderReleaseDataCallback)(void* info, const void* data, size_t size);
// Borrows `data` (size bytes); `releaseData` (may be NULL) runs when the provider goes.
QUARTZ_EXPORT CGDataProviderRef CGDataProviderCreateWithData(void* info, const void* data, size_t size,
                                                             CGDataProviderReleaseDataCallback releaseData);
// Retains the CFData.
QUARTZ_EXPORT CGDataProviderRef CGDataProviderCreateWithCFData(CFDataRef data);
// A copy of the provider's bytes (NULL for NULL).
QUARTZ_EXPORT CFDataRef CGDataProviderCopyData(CGDataProviderRef provider);
QUARTZ_EXPORT CGDataProviderRef CGDataProviderRetain(CGDataProviderRef provider);
QUARTZ_EXPORT void CGDataProviderRelease(CGDataProviderRef provider);
QUARTZ_EXPORT CFTypeID CGDataProviderGetTypeID(void);

// ---- Images ----
// NULL for a layout outside the list above, a zero size, rows shorter than the pixels, or a
// provider holding fewer bytes than the rows need. `decode` must be NULL; `intent` is ignored.
QUARTZ_EXPORT CGImageRef CGImageCreate(size_t width, size_t height, size_t bitsPerComponent, size_t bitsPerPixel,
                                       size_t bytesPerRow, CGColorSpaceRef space, CGBitmapInfo bitmapInfo,
                                       CGDataProviderRef provider, const CGFloat* decode, bool shouldInterpolate,
                                       CGColorRenderingIntent intent);
// The image drawn only where the grey mask (8 bits a pixel, no alpha, stretched to the image's
// size) is dark: a mask sample s lets through 1 − s/255 of the image. NULL for another mask kind.
QUARTZ_EXPORT CGImageRef CGImageCreateWithMask(CGImageRef image, CGImageRef mask);
QUARTZ_EXPORT CGImageRef CGImageCreateCopy(CGImageRef image);
QUARTZ_EXPORT CGImageRef CGImageRetain(CGImageRef image);
QUARTZ_EXPORT void CGImageRelease(CGImageRef image);  // NULL is ignored
QUARTZ_EXPORT size_t CGImageGetWidth(CGImageRef image);
QUARTZ_EXPORT size_t CGImageGetHeight(CGImageRef image);
QUARTZ_EXPORT size_t CGImageGetBitsPerComponent(CGImageRef image);
QUARTZ_EXPORT size_t CGImageGetBitsPerPixel(CGImageRef image);
QUARTZ_EXPORT size_t CGImageGetBytesPerRow(CGImageRef image);
QUARTZ_EXPORT CGImageAlphaInfo CGImageGetAlphaInfo(CGImageRef image);
QUARTZ_EXPORT CGBitmapInfo CGImageGetBitmapInfo(CGImageRef image);
QUARTZ_EXPORT CGColorSpaceRef CGImageGetColorSpace(CGImageRef image);
QUARTZ_EXPORT CGDataProviderRef CGImageGetDataProvider(CGImageRef image);
QUARTZ_EXPORT CFTypeID CGImageGetTypeID(void);

// ---- Bitmap contexts ----
// Over the caller's memory (rows of bytesPerRow bytes, a multiple of 4), or over memory of its own
// when `data` is NULL (cleared; bytesPerRow 0 picks width × 4). NULL for another layout, a size
// over 32767 or a NULL space.
QUARTZ_EXPORT CGContextRef CGBitmapContextCreate(void* data, size_t width, size_t height, size_t bitsPerComponent,
                                                 size_t bytesPerRow, CGColorSpaceRef space, CGBitmapInfo bitmapInfo);
// A copy of the pixels as they are now, in the context's layout (NULL for another context kind).
QUARTZ_EXPORT CGImageRef CGBitmapContextCreateImage(CGContextRef context);
QUARTZ_EXPORT void* CGBitmapContextGetData(CGContextRef context);
QUARTZ_EXPORT size_t CGBitmapContextGetWidth(CGContextRef context);
QUARTZ_EXPORT size_t CGBitmapContextGetHeight(CGContextRef context);
QUARTZ_EXPORT size_t CGBitmapContextGetBytesPerRow(CGContextRef context);
QUARTZ_EXPORT size_t CGBitmapContextGetBitsPerComponent(CGContextRef context);
QUARTZ_EXPORT size_t CGBitmapContextGetBitsPerPixel(CGContextRef context);
QUARTZ_EXPORT CGBitmapInfo CGBitmapContextGetBitmapInfo(CGContextRef context);
QUARTZ_EXPORT CGImageAlphaInfo CGBitmapContextGetAlphaInfo(CGContextRef context);

#ifdef __cplusplus
}
#endif

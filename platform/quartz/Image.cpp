// Images: layout checks at creation, conversion to cairo's native words at each draw.

#include <cairo.h>

#include <algorithm>
#include <cstring>
#include <new>

#include "platform/quartz/QuartzInternal.h"

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the pixel swizzles assume a little-endian host");

namespace quartz {

// Turns the bitmap description into byte offsets for rowToNative and answers false for layouts
// that function cannot read: anything but 8-bit grey, 24-bit RGB, or 32-bit RGB with an alpha or
// skipped byte. The contents of l count only when the answer is true.
bool decodeLayout(size_t bpc, size_t bpp, bool grey, CGBitmapInfo info, PixelLayout& l) {
    if (bpc != 8 || (info & kCGBitmapFloatComponents))
        return false;
    const unsigned alpha = info & kCGBitmapAlphaInfoMask;
    const unsigned order = info & kCGBitmapByteOrderMask;
    l = PixelLayout{};
    if (grey) {
        if (bpp != 8 || alpha != kCGImageAlphaNone || order != kCGBitmapByteOrderDefault)
            return false;
        l.grey = true;
        l.bytesPerPixel = 1;
        // All three colours read the same byte, so rowToNative needs no separate grey path.
        l.ir = l.ig = l.ib = 0;
        return true;
    }
    if (bpp == 24) {
        if (alpha != kCGImageAlphaNone || order != kCGBitmapByteOrderDefault)
            return false;
        l.bytesPerPixel = 3;
        l.ir = 0, l.ig = 1, l.ib = 2;
        return true;
    }
    if (bpp != 32 || (order != kCGBitmapByteOrderDefault && order != kCGBitmapByteOrder32Big &&
                      order != kCGBitmapByteOrder32Little))
        return false;
    // Records on which side of the colours the fourth byte sits. ia is set only where that byte is
    // real alpha; in the skip cases its sign later tells rowToNative to treat pixels as opaque.
    bool first;
    switch (alpha) {
    case kCGImageAlphaPremultipliedFirst: first = true, l.premultiplied = true, l.ia = 0; break;
    case kCGImageAlphaFirst: first = true, l.ia = 0; break;
    case kCGImageAlphaNoneSkipFirst: first = true; break;
    case kCGImageAlphaPremultipliedLast: first = false, l.premultiplied = true, l.ia = 3; break;
    case kCGImageAlphaLast: first = false, l.ia = 3; break;
    case kCGImageAlphaNoneSkipLast: first = false; break;
    default: return false;
    }
    // Positions in big-endian order: A R G B (first) or R G B A (last).
    int pa = first ? 0 : 3, pr = first ? 1 : 0, pg = first ? 2 : 1, pb = first ? 3 : 2;
    // Little-endian order mirrors the four bytes of the word. A R G B at 0 1 2 3 moves to 3 2 1 0,
    // so memory holds B G R A.
    if (order == kCGBitmapByteOrder32Little)
        pa = 3 - pa, pr = 3 - pr, pg = 3 - pg, pb = 3 - pb;
    l.ia = l.ia < 0 ? -1 : pa;
    l.ir = pr, l.ig = pg, l.ib = pb;
    return true;
}

// Writes one row as cairo ARGB32 words: alpha in the top byte, then red, green and blue, with the
// colours premultiplied. The buffers must not overlap, as __restrict promises. Having one loop per
// alpha kind keeps that choice out of the pixel loop.
void rowToNative(const PixelLayout& l, const uint8_t* __restrict src, uint32_t* __restrict dst, size_t width) {
    const int n = l.bytesPerPixel, ir = l.ir, ig = l.ig, ib = l.ib, ia = l.ia;
    if (ia < 0) {
        for (size_t x = 0; x < width; ++x) {
            const uint8_t* p = src + x * n;
            dst[x] = 0xFF000000u | uint32_t(p[ir]) << 16 | uint32_t(p[ig]) << 8 | p[ib];
        }
    } else if (l.premultiplied) {
        // Components above alpha are not premultiplied values; clamp them so blending stays in range.
        for (size_t x = 0; x < width; ++x) {
            const uint8_t* p = src + x * n;
            uint32_t a = p[ia];
            uint32_t r = std::min<uint32_t>(p[ir], a), g = std::min<uint32_t>(p[ig], a),
                     b = std::min<uint32_t>(p[ib], a);
            dst[x] = a << 24 | r << 16 | g << 8 | b;
        }
    } else {
        for (size_t x = 0; x < width; ++x) {
            const uint8_t* p = src + x * n;
            uint32_t a = p[ia];
            // Multiplies by alpha / 255; adding 127 rounds to nearest. Colour 200 at alpha 128
            // gives (25600 + 127) / 255 = 100.
            uint32_t r = (p[ir] * a + 127) / 255, g = (p[ig] * a + 127) / 255, b = (p[ib] * a + 127) / 255;
            dst[x] = a << 24 | r << 16 | g << 8 | b;
        }
    }
}

} // namespace quartz

using quartz::releaseRef;

// Gives back the references taken in CGImageCreate, CGImageCreateWithMask and CGImageCreateCopy.
CGImage::~CGImage() {
    releaseRef(space);
    releaseRef(provider);
    releaseRef(mask);
}

// Builds a new surface that the caller must destroy. When cairo cannot create it, the error
// surface is returned as it is, so callers should check its status rather than test for null.
cairo_surface_t* CGImage::toSurface() const {
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, int(width), int(height));
    if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS)
        return s;
    // Cairo requires a flush before its pixels are touched directly and cairo_surface_mark_dirty
    // afterwards; without the latter it may go on using stale contents.
    cairo_surface_flush(s);
    uint8_t* out = cairo_image_surface_get_data(s);
    const size_t stride = size_t(cairo_image_surface_get_stride(s));
    // Nearest mask sample per column, found once.
    std::vector<size_t> maskColumn(mask ? width : 0);
    // The mask may differ in size from the image and is stretched over it: a mask 2 wide over an
    // image 4 wide gives columns 0, 0, 1, 1. Rows are mapped the same way below.
    for (size_t x = 0; x < maskColumn.size(); ++x)
        maskColumn[x] = x * mask->width / width;
    for (size_t y = 0; y < height; ++y) {
        uint32_t* dst = reinterpret_cast<uint32_t*>(out + y * stride);
        // No bounds test is needed here, because CGImageCreate has already checked that the
        // provider holds all the rows.
        quartz::rowToNative(layout, provider->data + y * bytesPerRow, dst, width);
        if (mask) {
            // A mask value m lets 255 − m of 255 through.
            const uint8_t* mrow = mask->provider->data + (y * mask->height / height) * mask->bytesPerRow;
            for (size_t x = 0; x < width; ++x) {
                uint32_t keep = 255u - mrow[maskColumn[x]];
                uint32_t p = dst[x];
                // Pixels are premultiplied, so the colours must shrink along with alpha. Mask
                // value 0 keeps a pixel as it is, 255 clears it, and 155 turns alpha 255 into 100.
                uint32_t a = ((p >> 24) * keep + 127) / 255, r = (((p >> 16) & 0xFF) * keep + 127) / 255,
                         g = (((p >> 8) & 0xFF) * keep + 127) / 255, b = ((p & 0xFF) * keep + 127) / 255;
                dst[x] = a << 24 | r << 16 | g << 8 | b;
            }
        }
    }
    cairo_surface_mark_dirty(s);
    return s;
}

namespace {

// Bytes the rows need: (height − 1) full rows plus the last row's pixels; false on overflow.
bool bytesNeeded(size_t width, size_t height, size_t bytesPerPixel, size_t bytesPerRow, size_t& need) {
    // Needs height >= 1, which the caller checks first; with 0, height - 1 would wrap round. For
    // 10 by 3 pixels of 4 bytes with 48 bytes per row, need is 2 × 48 + 40 = 136: the last row may
    // lack its padding.
    size_t rowPixels;
    if (__builtin_mul_overflow(width, bytesPerPixel, &rowPixels) || bytesPerRow < rowPixels)
        return false;
    size_t rows;
    if (__builtin_mul_overflow(height - 1, bytesPerRow, &rows) || __builtin_add_overflow(rows, rowPixels, &need))
        return false;
    return true;
}

} // namespace

extern "C" {

// Answers null for anything the drawing code cannot handle, decode arrays included; the
// interpolation flag and intent are ignored. The pixels are not copied: the image retains the
// provider and reads its bytes at each conversion.
QUARTZ_EXPORT CGImageRef CGImageCreate(size_t width, size_t height, size_t bitsPerComponent, size_t bitsPerPixel,
                                       size_t bytesPerRow, CGColorSpaceRef space, CGBitmapInfo bitmapInfo,
                                       CGDataProviderRef provider, const CGFloat* decode, bool /*shouldInterpolate*/,
                                       CGColorRenderingIntent /*intent*/) {
    quartz::PixelLayout layout;
    if (!space || !provider || decode || width == 0 || height == 0 || width > 32767 || height > 32767 ||
        !quartz::decodeLayout(bitsPerComponent, bitsPerPixel, space->grey, bitmapInfo, layout))
        return nullptr;
    size_t need;
    // This check is what lets toSurface read rows without testing bounds, so layout, sizes and
    // provider must not change after creation.
    if (!bytesNeeded(width, height, size_t(layout.bytesPerPixel), bytesPerRow, need) || provider->size < need ||
        !provider->data)
        return nullptr;
    auto* img = new (std::nothrow) CGImage;
    if (!img)
        return nullptr;
    img->width = width;
    img->height = height;
    img->bpc = bitsPerComponent;
    img->bpp = bitsPerPixel;
    img->bytesPerRow = bytesPerRow;
    img->bitmapInfo = bitmapInfo;
    img->layout = layout;
    img->space = CGColorSpaceRetain(space);
    img->provider = CGDataProviderRetain(provider);
    return img;
}

// The mask must be a grey image, and an image that already has a mask is refused. The original
// stays as it was; the mask goes on a copy that shares its pixels.
QUARTZ_EXPORT CGImageRef CGImageCreateWithMask(CGImageRef image, CGImageRef mask) {
    if (!image || !mask || !mask->layout.grey || image->mask)
        return nullptr;
    CGImageRef copy = CGImageCreateCopy(image);
    // Overwriting the field loses no reference, since an image with a mask was turned away above
    // and the copy therefore has none.
    if (copy)
        copy->mask = CGImageRetain(mask);
    return copy;
}

QUARTZ_EXPORT CGImageRef CGImageCreateCopy(CGImageRef image) {
    if (!image)
        return nullptr;
    // Going through CGImageCreate repeats the checks and takes fresh references to the colour
    // space and provider, so the copy may outlive the original. The mask is not a parameter there
    // and is added afterwards.
    CGImageRef c = CGImageCreate(image->width, image->height, image->bpc, image->bpp, image->bytesPerRow,
                                 image->space, image->bitmapInfo, image->provider, nullptr, true,
                                 kCGRenderingIntentDefault);
    if (c && image->mask)
        c->mask = CGImageRetain(image->mask);
    return c;
}

QUARTZ_EXPORT CGImageRef CGImageRetain(CGImageRef i) {
    quartz::retainRef(i);
    return i;
}
QUARTZ_EXPORT void CGImageRelease(CGImageRef i) { releaseRef(i); }
// The getters accept null and answer 0, kCGImageAlphaNone or null for it.
QUARTZ_EXPORT size_t CGImageGetWidth(CGImageRef i) { return i ? i->width : 0; }
QUARTZ_EXPORT size_t CGImageGetHeight(CGImageRef i) { return i ? i->height : 0; }
QUARTZ_EXPORT size_t CGImageGetBitsPerComponent(CGImageRef i) { return i ? i->bpc : 0; }
QUARTZ_EXPORT size_t CGImageGetBitsPerPixel(CGImageRef i) { return i ? i->bpp : 0; }
QUARTZ_EXPORT size_t CGImageGetBytesPerRow(CGImageRef i) { return i ? i->bytesPerRow : 0; }
QUARTZ_EXPORT CGImageAlphaInfo CGImageGetAlphaInfo(CGImageRef i) {
    return i ? CGImageAlphaInfo(i->bitmapInfo & kCGBitmapAlphaInfoMask) : kCGImageAlphaNone;
}
QUARTZ_EXPORT CGBitmapInfo CGImageGetBitmapInfo(CGImageRef i) { return i ? i->bitmapInfo : 0; }
// A borrowed reference, as is the provider below: the caller retains it if it must outlive the
// image.
QUARTZ_EXPORT CGColorSpaceRef CGImageGetColorSpace(CGImageRef i) { return i ? i->space : nullptr; }
QUARTZ_EXPORT CGDataProviderRef CGImageGetDataProvider(CGImageRef i) { return i ? i->provider : nullptr; }
QUARTZ_EXPORT CFTypeID CGImageGetTypeID(void) { return quartz::typeIds().image; }

} // extern "C"

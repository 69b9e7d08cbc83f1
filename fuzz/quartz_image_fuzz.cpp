// Any bytes as image parameters and pixels, and as a theme text string: an image or a bitmap context is
// refused or drawn, never read past its provider, and nothing is left alive.
#include <cstddef>
#include <cstdint>
#include <algorithm>
#include <cstdlib>
#include <vector>

#include "platform/quartz/CoreGraphics.h"
#include "platform/quartz/QuartzStandIn.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 8)
        return 0;
    QuartzStandInUseFixedTextMetrics(true);  // fontconfig's caches would grow with every input
    const long before = CFStandInLiveObjectCount();
    static const size_t kBpp[4] = {8, 24, 32, 32};
    const size_t w = 1 + data[0] % 48, h = 1 + data[1] % 48, bpp = kBpp[data[2] % 4];
    const bool grey = data[2] & 4;
    const CGBitmapInfo info = CGBitmapInfo(data[3]) | CGBitmapInfo(data[4]) << 8;
    const size_t rowBytes = w * bpp / 8 + data[5] % 8 - (data[5] & 0x80 ? 2 : 0);
    // The pixels get a buffer of their own size, so reading past it is a finding.
    std::vector<uint8_t> pixels(data + 8, data + size);
    CGDataProviderRef p = CGDataProviderCreateWithData(nullptr, pixels.data(), pixels.size(), nullptr);
    CGColorSpaceRef space = grey ? CGColorSpaceCreateDeviceGray() : CGColorSpaceCreateDeviceRGB();
    CGImageRef img = CGImageCreate(w, h, 8, bpp, rowBytes, space, info, p, nullptr, false, kCGRenderingIntentDefault);
    CGContextRef view = QuartzStandInCreateImageContext(16, 16, data[6] & 1);
    if (img) {
        CGContextSetShadow(view, CGSizeMake(data[7] % 5, -2.0), data[7] % 4);
        CGContextDrawImage(view, CGRectMake(-2, 1, 3 + data[6] % 20, 2 + data[7] % 20), img);
        CGImageRef masked = CGImageCreateWithMask(img, img);
        if (masked) {
            CGContextDrawImage(view, CGRectMake(0, 0, 16, 16), masked);
            CGImageRelease(masked);
        }
    }
    // The same parameters for a bitmap context over the bytes.
    // The caller promises rows × bytesPerRow bytes; use only as many rows as the bytes hold.
    const size_t rows = rowBytes ? std::min(h, pixels.size() / rowBytes) : 0;
    if (bpp == 32 && rows > 0) {
        CGContextRef bc = CGBitmapContextCreate(pixels.data(), w, rows, 8, rowBytes, space, info);
        if (bc) {
            CGContextSetRGBFillColor(bc, 1, 0.5, 0.25, 0.5);
            CGContextFillRect(bc, CGRectMake(-1, -1, double(w), 3));
            if (img)
                CGContextDrawImage(bc, CGRectMake(0, 0, double(w), double(h)), img);
            CGImageRef snap = CGBitmapContextCreateImage(bc);
            if (snap) {
                CGContextDrawImage(view, CGRectMake(0, 0, 8, 8), snap);
                CGImageRelease(snap);
            }
            CGContextRelease(bc);
        }
    }
    // The bytes as UTF-16 text in a truncating box.
    CFStringRef s = CFStringCreateWithCharacters(nullptr, reinterpret_cast<const UniChar*>(pixels.data()),
                                                 CFIndex(pixels.size() / 2));
    if (s) {
        HIThemeTextInfo ti = {0, kThemeStateActive, kThemeViewsFont, data[6] % 4u, data[7] % 4u, 0, data[5] % 5u,
                              1, false, 0};
        HIRect box = CGRectMake(1, 1, data[0] % 40, 12);
        HIThemeDrawTextBox(s, &box, &ti, view, data[4] & 1);
        CFRelease(s);
    }
    CGContextRelease(view);
    CGImageRelease(img);
    CGColorSpaceRelease(space);
    CGDataProviderRelease(p);
    if (CFStandInLiveObjectCount() != before)
        std::abort();
    return 0;
}

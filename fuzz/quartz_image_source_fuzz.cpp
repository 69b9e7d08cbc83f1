// Any bytes as an image file: the thumbnail is made or refused, never read outside the bytes, and
// nothing is left alive. The first byte picks the maximum size.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "platform/quartz/ImageIO.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1)
        return 0;
    QuartzStandInSetImageDecodeLimit(size_t(1) << 20);
    const long before = CFStandInLiveObjectCount();
    // CFData copies the bytes into a block of their own size.
    CFDataRef bytes = CFDataCreate(nullptr, data + 1, CFIndex(size - 1));
    CGImageSourceRef src = CGImageSourceCreateWithData(bytes, nullptr);
    CFRelease(bytes);
    int max = data[0] % 4 == 0 ? 0 : 1 + data[0];
    CFNumberRef n = CFNumberCreate(nullptr, kCFNumberIntType, &max);
    CFMutableDictionaryRef opts = CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks,
                                                            &kCFTypeDictionaryValueCallBacks);
    CFDictionarySetValue(opts, kCGImageSourceCreateThumbnailWithTransform, kCFBooleanTrue);
    CFDictionarySetValue(opts, kCGImageSourceCreateThumbnailFromImageIfAbsent, kCFBooleanTrue);
    CFDictionarySetValue(opts, kCGImageSourceThumbnailMaxPixelSize, n);
    CFRelease(n);
    CGImageRef img = CGImageSourceCreateThumbnailAtIndex(src, 0, opts);
    if (img && max > 0 && (CGImageGetWidth(img) > size_t(max) || CGImageGetHeight(img) > size_t(max)))
        std::abort();
    CGImageRelease(img);
    CFRelease(opts);
    CFRelease(src);
    if (CFStandInLiveObjectCount() != before)
        std::abort();
    return 0;
}

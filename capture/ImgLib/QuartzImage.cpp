#include "capture/ImgLib/QuartzImage.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "capture/framework/prefs/CPrefsGroups.h"
#include "capture/framework/prefs/CPrefsIF.h"
#include "platform/quartz/CGColor.h"

namespace {

std::atomic<CQuartzImage::BufferAllocator> gPixelAllocator{nullptr};

void* allocatePixels(size_t bytes) {
    const CQuartzImage::BufferAllocator a = gPixelAllocator.load();
    return a ? a(bytes) : std::malloc(bytes);
}

// The data provider's release procedure: releasing the image frees the pixels.
void releasePixels(void*, const void* data, size_t) {
    std::free(const_cast<void*>(data));
}

// Pixels are handled as 32-bit words in memory order: the pad byte first, then red, green, blue.
constexpr bool kPadRgbLittle = std::endian::native == std::endian::little;
constexpr unsigned kPadRgbShiftR = kPadRgbLittle ? 8 : 16;
constexpr unsigned kPadRgbShiftG = kPadRgbLittle ? 16 : 8;
constexpr unsigned kPadRgbShiftB = kPadRgbLittle ? 24 : 0;

// The colour's high bytes as a pixel with pad 0.
uint32_t padRgbPixelOf(const RGBColor& c) {
    return uint32_t(c.red >> 8) << kPadRgbShiftR | uint32_t(c.green >> 8) << kPadRgbShiftG | uint32_t(c.blue >> 8) << kPadRgbShiftB;
}

uint32_t brightestChannel(uint32_t px) {
    return std::max({(px >> kPadRgbShiftR) & 0xFFu, (px >> kPadRgbShiftG) & 0xFFu, (px >> kPadRgbShiftB) & 0xFFu});
}

// A threshold as a channel bound: "at least t" with t below 0 holds for every byte, above 255 for none.
uint32_t exposureThreshold(int32_t t) {
    return uint32_t(std::clamp<int32_t>(t, 0, 256));
}

}  // namespace

void CQuartzImage::SetBufferAllocator(BufferAllocator allocator) {
    gPixelAllocator.store(allocator);
}

CQuartzImage::CQuartzImage(CPrefsIF* prefs) : prefs_(prefs) {
    if (MPCreateCriticalRegion(&region_) != noErr)
        region_ = nullptr;
}

CQuartzImage::~CQuartzImage() {
    Free();
    if (region_)
        MPDeleteCriticalRegion(region_);
}

OSStatus CQuartzImage::Allocate(unsigned long height, unsigned long width) {
    constexpr uint64_t kMax32 = std::numeric_limits<uint32_t>::max();
    if (height == 0 || width == 0 || height > kMax32 || RowBytesFor(width) > kMax32)
        return paramErr;
    Free();
    const uint64_t rowBytes = RowBytesFor(width);
    const uint64_t bytes = uint64_t(height) * rowBytes;  // below 2^64: both factors are below 2^32
    if (bytes > std::numeric_limits<size_t>::max())
        return memFullErr;
    auto* buffer = static_cast<uint8_t*>(allocatePixels(size_t(bytes)));
    if (!buffer)
        return memFullErr;
    std::memset(buffer, 0xFF, size_t(bytes));
    CGDataProviderRef provider = CGDataProviderCreateWithData(nullptr, buffer, size_t(bytes), releasePixels);
    if (!provider) {
        std::free(buffer);
        return memFullErr;
    }
    CGColorSpaceRef space = CGColorSpaceCreateDeviceRGB();
    CGImageRef image = space ? CGImageCreate(size_t(width), size_t(height), 8, 32, size_t(rowBytes), space,
                                             kCGImageAlphaNoneSkipFirst, provider, nullptr, true,
                                             kCGRenderingIntentDefault)
                             : nullptr;
    CGColorSpaceRelease(space);
    CGDataProviderRelease(provider);  // the image keeps it; without an image this frees the buffer
    if (!image)
        return memFullErr;
    image_ = image;
    pixels_ = buffer;
    height_ = uint32_t(height);
    width_ = uint32_t(width);
    rowBytes_ = uint32_t(rowBytes);
    return noErr;
}

void CQuartzImage::Free() {
    if (!image_)
        return;
    CGImageRelease(image_);
    image_ = nullptr;
    pixels_ = nullptr;
    height_ = width_ = rowBytes_ = 0;
}

void CQuartzImage::Calc_ExposureWarning() {
    CUIPrefs* ui = prefs_ ? prefs_->GetUIPrefs() : nullptr;
    if (!ui || !pixels_)
        return;
    const bool overOn = ui->overExposureAlarm.value != 0;
    const bool underOn = ui->underExposureAlarm.value != 0;
    if (!overOn && !underOn)
        return;
    const uint32_t overFrom = exposureThreshold(ui->overExposureThreshold.value);
    // "At most t" for t below 0 holds for no byte: compared as brightest + 1 <= t + 1.
    const uint32_t underTo = uint32_t(std::clamp<int32_t>(ui->underExposureThreshold.value, -1, 255) + 1);
    const uint32_t overPixel = padRgbPixelOf(ui->overExposureColor.GetValue());
    const uint32_t underPixel = padRgbPixelOf(ui->underExposureColor.GetValue());
    // The second test sees the first one's result: after an over colouring the brightest byte is the
    // over colour's.
    const uint32_t overBrightest = brightestChannel(overPixel);
    for (uint32_t y = 0; y < height_; ++y) {
        uint8_t* __restrict row = pixels_ + size_t(y) * rowBytes_;
        for (uint32_t x = 0; x < width_; ++x) {
            uint32_t px;
            std::memcpy(&px, row + 4 * size_t(x), 4);
            const uint32_t brightest = brightestChannel(px);
            const bool over = overOn && brightest >= overFrom;
            const bool under = underOn && (over ? overBrightest : brightest) + 1 <= underTo;
            px = under ? underPixel : over ? overPixel : px;
            std::memcpy(row + 4 * size_t(x), &px, 4);
        }
    }
}

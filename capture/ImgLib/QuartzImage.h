#pragma once
// The 8-bit display image the image views draw: a Quartz image over a buffer of 32-bit pixels (bytes pad,
// red, green, blue; rows top to bottom) that the application fills itself, and the critical region that
// serialises the camera thread's frame copy against the main thread's drawing. The object takes no lock of
// its own: every reader and writer of the pixels (and Allocate and Free) runs inside the region.

#include <cstddef>
#include <cstdint>

#include "platform/carbon/MacTypes.h"
#include "platform/carbon/Multiprocessing.h"
#include "platform/quartz/CGImage.h"

class CPrefsIF;

class CQuartzImage {
public:
    // The pixel buffer's allocator, malloc by default: the buffer is freed with free() when the image goes,
    // so a replacement must hand out malloc-compatible memory. A seam for tests (null restores malloc); not
    // to be changed while an Allocate runs.
    using BufferAllocator = void* (*)(size_t bytes);
    static void SetBufferAllocator(BufferAllocator allocator);

    explicit CQuartzImage(CPrefsIF* prefs);
    CQuartzImage(const CQuartzImage&) = delete;
    CQuartzImage& operator=(const CQuartzImage&) = delete;
    virtual ~CQuartzImage();

    // A white image of that size (what was allocated before is freed first). 0; -108 (memFullErr) when
    // the buffer or the image cannot be made, the object then empty; -50 (paramErr) for a side of 0 or
    // one beyond 32 bits, the object unchanged.
    OSStatus Allocate(unsigned long height, unsigned long width);
    // Releases the image, which frees the pixels; nothing when there is none.
    void Free();
    // Colours the clipped pixels with the user-interface preferences' exposure alarms: a pixel with any
    // channel at or above the over threshold takes the over colour, then one whose three channels are at
    // or below the under threshold (seen after the first step) the under colour; the pad byte becomes 0.
    void Calc_ExposureWarning();

    CGImageRef GetImage() const { return image_; }  // null while nothing is allocated
    uint8_t* GetPixels() const { return pixels_; }
    uint32_t GetHeight() const { return height_; }
    uint32_t GetWidth() const { return width_; }
    uint32_t GetRowBytes() const { return rowBytes_; }
    MPCriticalRegionID GetCriticalRegion() const { return region_; }

    // The next multiple of 16 above 4 × width: 4, 8, 12 or 16 bytes more than the pixels need.
    static uint64_t RowBytesFor(uint64_t width) { return (4 * width + 16) & ~uint64_t(15); }

protected:
    CPrefsIF* prefs_;  // not owned

private:
    CGImageRef image_ = nullptr;
    uint8_t* pixels_ = nullptr;  // owned through the image's data provider
    uint32_t height_ = 0;
    uint32_t width_ = 0;
    uint32_t rowBytes_ = 0;
    MPCriticalRegionID region_ = nullptr;
};

#pragma once

// What QuickDraw shares with the views that draw through it (the data browser's custom cells,
// bevel button content).

#include "platform/carbon/QuickDraw.h"
#include "platform/quartz/CGContext.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace carbon {

// Drawing into a window's port goes to this context: QuickDraw's (x, y) lands at (x + dx, y + dy) of
// the context's user space (y down). A port without a context draws nowhere.
struct PortBinding {
    CGContextRef context = nullptr;
    CGFloat dx = 0, dy = 0;
};
// Answers the binding it replaces.
PortBinding bindPort(GrafPtr port, PortBinding binding);
// A window going away: its port's colours and binding are forgotten.
void forgetPort(GrafPtr port);
// Paints what was drawn into a window's port (QDBeginCGContext) over the context's user space (y down,
// the content's top-left at the origin); nothing when nothing was.
void drawWindowPort(GrafPtr port, CGContextRef into);

// A picture's raster: straight 0xAARRGGBB, rows from the top, frame as recorded.
struct PictureRaster {
    Rect frame{0, 0, 0, 0};
    size_t width = 0, height = 0;
    std::vector<uint32_t> argb;
};
// Reads the stand-in's picture bytes (a picture handle's or a 'PICT' resource's); false for anything
// else (wrong tag, sizes that disagree, more than kMaxPictureSide a side), leaving out alone.
bool readPicture(const uint8_t* data, size_t size, PictureRaster* out);
// Reads an icon family ('icns' bytes: the tag and total length, then elements of type, length and
// data, all big-endian): the 32×32 ('il32' with its 'l8mk' mask) or else the 16×16 ('is32' with
// 's8mk') image, whose channels are run-length packed; a missing mask is opaque. false for anything
// else (lengths past the end, runs past the image), leaving out alone.
bool readIconFamily(const uint8_t* data, size_t size, PictureRaster* out);
// Draws a raster stretched into rect (user space of the context, y down), nearest sample.
void drawRaster(CGContextRef c, const PictureRaster& raster, CGRect rect);

// ---- Offscreen pixel formats (OffscreenPixels.cpp) ----
struct PixelFormatInfo {
    uint32_t bitsPerPixel = 0; // in storage (formats 24 and 32: 32)
    bool indexed = false;      // samples are colour table indices (1, 2, 4, 8)
    bool greyRamp = false;     // indices into a grey ramp, 0 white (33, 34, 36, 40)
    SInt16 qdDepth = 0;        // the pixel map's pixelSize
    SInt16 cmpCount = 0, cmpSize = 0;
};
// Whether the stand-in's offscreens hold this pixel format, and how.
bool pixelFormatInfo(OSType format, PixelFormatInfo* info);
// The bytes of one row `width` pixels wide (packed formats rounded up to whole bytes).
size_t pixelRowBytes(OSType format, size_t width);
// An offscreen's pixels as CopyBits sees them.
struct PixelView {
    OSType format = 0;
    uint8_t* base = nullptr;
    size_t rowBytes = 0;
    Rect bounds{0, 0, 0, 0};
    const RGBColor* colours = nullptr; // indexed formats: entry i is the colour of pixel value i
    size_t colourCount = 0;
};
// Copies srcRect of src into dstRect of dst (nearest sample when the sizes differ), both clipped to
// their bounds, converting the format. paramErr for a copy into an indexed format from another one.
OSErr copyPixels(const PixelView& src, const PixelView& dst, const Rect& srcRect, const Rect& dstRect);

} // namespace carbon

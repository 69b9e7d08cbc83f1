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

} // namespace carbon

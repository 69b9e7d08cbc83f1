/*
 * Computes the per-channel extremes of a raw frame on demand, scanning only while stale is set, so
 * code that changes pixels must set it again or maximum and minimum return old values.
 */
#include "dravolinex/interpolation/TRGGBBitmap.h"

#include <algorithm>
#include <cmath>

int TRect::IntegralRect() {
    // The far edges are taken before x and y move: x = 10.7 with width 5.3 becomes x = 10 with
    // width 6.
    const float right = MaxX(), bottom = MaxY();
    x = std::trunc(x);
    y = std::trunc(y);
    width = right - x;
    height = bottom - y;
    return 0;
}

int TRGGBBitmap::determineMaximums() {
    if (!stale)
        return 1;
    // Without pixels or a whole cell these start values remain: maxima 0, minima 65535.
    for (int c = 0; c < 4; ++c) {
        channelMaxima[c] = 0;
        channelMinima[c] = 65535;
    }
    if (data)
        for (unsigned int y = 0; y + 1 < height; y += 2)
            for (unsigned int x = 0; x + 1 < width; x += 2) {
                const unsigned short* cell = Pixel(x, y);
                for (int c = 0; c < 4; ++c) {
                    const uint16_t v = cell[channelOffset(c)];
                    channelMaxima[c] = std::max(channelMaxima[c], v);
                    channelMinima[c] = std::min(channelMinima[c], v);
                }
            }
    stale = false;
    return 0;
}

unsigned int TRGGBBitmap::maximum() {
    determineMaximums();
    return *std::max_element(channelMaxima, channelMaxima + 4);
}

unsigned int TRGGBBitmap::minimum() {
    determineMaximums();
    return *std::max_element(channelMinima, channelMinima + 4);
}

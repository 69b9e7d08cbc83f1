#pragma once

#include <cstddef>
#include <cstdint>

// Geometry value types of the tile seam correction (single-precision coordinates) and the view of a raw RGGB
// frame with its per-channel statistics.

struct TPoint {
    float x = 0.0f, y = 0.0f;
    TPoint() = default;
    TPoint(float px, float py) : x(px), y(py) {}
    int Init(float px, float py) {
        x = px, y = py;
        return 0;
    }
    int Init(int px, int py) {
        x = static_cast<float>(px), y = static_cast<float>(py);
        return 0;
    }
};

struct TSize {
    float width = 0.0f, height = 0.0f;
    TSize() = default;
    TSize(float w, float h) : width(w), height(h) {}
};

struct TRect {
    float x = 0.0f, y = 0.0f, width = 0.0f, height = 0.0f;
    TRect() = default;
    TRect(float px, float py, float w, float h) : x(px), y(py), width(w), height(h) {}
    int Init(float px, float py, float w, float h) {
        x = px, y = py, width = w, height = h;
        return 0;
    }
    int Init(int px, int py, int w, int h) {
        return Init(static_cast<float>(px), static_cast<float>(py), static_cast<float>(w), static_cast<float>(h));
    }
    float MaxX() const { return x + width; }
    float MaxY() const { return y + height; }
    // Truncates x and y toward zero and widens the rectangle so that MaxX and MaxY stay. Returns 0.
    int IntegralRect();
};

// Four values, one per Bayer channel (here gains in units of 1/32768).
template <class T> struct Quadrupel {
    T v[4] = {};
    T& operator[](int i) { return v[i]; }
    const T& operator[](int i) const { return v[i]; }
    bool operator==(const Quadrupel&) const = default;
};

// A view of a caller's raw RGGB buffer (row-major, not owned). Channels of a 2 x 2 cell: 0 (even column, even
// row), 1 (odd, even), 2 (even, odd), 3 (odd, odd) at offsets 0, 1, width and width + 1. The statistics walk
// whole cells only (an odd last row or column is left out).
class TRGGBBitmap {
public:
    TRGGBBitmap(unsigned short* pixels, unsigned int w, unsigned int h) : width(w), height(h), data(pixels) {}

    unsigned short* Pixel(unsigned int x, unsigned int y) { return data + size_t(y) * width + x; }
    unsigned short* Pixel(unsigned short* base, unsigned int x, unsigned int y) { return base + size_t(y) * width + x; }
    // Recomputes the channel maxima and minima when stale: 0; 1 when nothing was stale.
    int determineMaximums();
    // The largest channel maximum, and the largest of the four channel minima (recomputed when stale).
    unsigned int maximum();
    unsigned int minimum();
    unsigned int channelOffset(int channel) const {
        return channel == 0 ? 0u : channel == 1 ? 1u : channel == 2 ? width : width + 1;
    }

    unsigned int width;
    unsigned int height;
    unsigned short* data;
    bool stale = true;
    uint16_t channelMaxima[4] = {0, 0, 0, 0};
    uint16_t channelMinima[4] = {65535, 65535, 65535, 65535};
};

#pragma once

// Small helpers of the image buffer's tests: reaching a buffer's planes and filling them.

#include "capture/ImgLib/CImageBuffer.h"

#include <cstdint>
#include <cstring>
#include <vector>

namespace imglib_test {

// While one is open, the largest block asked of operator new (on any thread) is noted.
class LargestNew {
public:
    LargestNew();
    ~LargestNew();
    LargestNew(const LargestNew&) = delete;
    LargestNew& operator=(const LargestNew&) = delete;
    size_t Largest() const;
};

struct Planes {
    vImage_Buffer f[3];
    explicit Planes(const CImageBuffer& b) {
        vImage_Buffer* p[3] = {&f[0], &f[1], &f[2]};
        b.Get_PlanarF(p);
    }
    float& at(int c, size_t x, size_t y) {
        return reinterpret_cast<float*>(static_cast<uint8_t*>(f[c].data) + y * f[c].rowBytes)[x];
    }
};

// The 8-bit planes' samples, read through the colour query.
inline std::vector<uint8_t> bytes8(const CImageBuffer& b, int channel, int width, int height) {
    std::vector<uint8_t> out;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            unsigned char s[3] = {0, 0, 0};
            b.GetColorValue_8(Point{SInt16(y), SInt16(x)}, &s[0], &s[1], &s[2]);
            out.push_back(s[channel]);
        }
    return out;
}

} // namespace imglib_test

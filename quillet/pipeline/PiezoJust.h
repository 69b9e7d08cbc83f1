#pragma once
// Piezo adjustment state: the shots of one calibration step of a sensor-shift scan, their actuator and pixel
// positions as given and as the step returns them, the measured region and the four channel means of the shots.

#include <cstdint>
#include <vector>

class CPiezoJust {
public:
    int32_t nx = 0;  // positions in x
    int32_t ny = 0;  // positions in y; n = nx x ny
    std::vector<int32_t> piezoX, piezoY;        // as given
    std::vector<int32_t> newPiezoX, newPiezoY;  // as corrected
    std::vector<uint16_t*> images;              // n planes of width x height, not owned
    int32_t width = 0;
    int32_t height = 0;
    int32_t x = 0, y = 0;    // region start
    int32_t x1 = 0, y1 = 0;  // region values: the engine passes the shots' width and height
    std::vector<double> pixelX, pixelY;        // as given
    std::vector<double> newPixelX, newPixelY;  // as returned
    void* progressFn = nullptr;  // int fn(int count, int max, void* context)
    uintptr_t progressContext = 0;
    int32_t progressInterval = 0;
    double means[4] = {};  // Bayer channels: even row even column, even row odd column, odd row even, odd row odd
    int32_t reversal = 0;  // non-zero: the x and y actuator axes are exchanged
    int32_t boundX = 255;  // highest actuator positions
    int32_t boundY = 255;
    int32_t layout = 0;  // Bayer phase of the shots

    // Sizes the arrays for nx x ny shots (new entries 0; kept when n stays). 0; 1 for a negative count or a
    // failed allocation, the arrays then as they were.
    int speicher(int nx, int ny);
    void setzumkehrtype(int type) { reversal = type; }
    void setzbereich(int highestX, int highestY) {
        boundX = highestX;
        boundY = highestY;
    }
    // Sensor type to channel layout: 2 -> 0, 3 -> 2, 4 -> 3, any other -> 1.
    void setsensortype(int type);
    // The four channel means over all shots, every second sample of the region from (x, y) rounded up to even,
    // x1 by y1 samples rounded down to even, cut at the shots' edges. A channel without samples has mean 0.
    void berech_mw();
    // True when the arrays hold n entries.
    bool sized() const;
};

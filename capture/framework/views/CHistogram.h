#pragma once

// 256-bin counts per channel (0 alpha, 1 red, 2 green, 3 blue for ARGB pictures).

#include "platform/vimage/vImage.h"

#include <cstdint>

class CHistogram {
public:
    CHistogram();

    // Table `channel` (0-3) becomes the histogram of a planar float image over 0.0 to 1.0 (samples
    // below in bin 0, 1.0 and above in bin 255, NaN not counted). A channel above 3 or an image the
    // counting refuses leaves every table as it was.
    void CalcHistogram(const vImage_Buffer* image, unsigned long channel);
    // Tables 0-3 become the histograms of the alpha, red, green and blue bytes of an ARGB picture (bytes
    // A R G B in memory); a refused picture leaves them as they were.
    void CalcHistogram(const vImage_Buffer* image);

    uint32_t GetValue(int channel, int bin) const { return counts_[channel][bin]; }
    // The largest count of channels 1-3 over bins [low, high): low below 1 counts as 0, high above 255 as
    // 256; an empty range gives 0.
    uint32_t GetMaximum(int low, int high) const;

protected:
    uint32_t counts_[4][256];
};

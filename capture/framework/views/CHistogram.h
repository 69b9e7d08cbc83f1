#pragma once

// 256-bin counts per channel (0 alpha, 1 red, 2 green, 3 blue for ARGB pictures).

#include <cstdint>

class CHistogram {
public:
    CHistogram();

    uint32_t GetValue(int channel, int bin) const { return counts_[channel][bin]; }
    // The largest count of channels 1-3 over bins [low, high): low below 1 counts as 0, high above 255 as
    // 256; an empty range gives 0.
    uint32_t GetMaximum(int low, int high) const;

protected:
    uint32_t counts_[4][256];
};

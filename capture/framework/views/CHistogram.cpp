#include "capture/framework/views/CHistogram.h"

#include <algorithm>
#include <cstring>

CHistogram::CHistogram() {
    std::memset(counts_, 0, sizeof counts_);
}

uint32_t CHistogram::GetMaximum(int low, int high) const {
    if (low < 1)
        low = 0;
    if (high > 255)
        high = 256;
    if (high <= 0 || high < low)
        return 0;
    uint32_t m = 0;
    for (int channel = 1; channel < 4; ++channel)
        for (int bin = low; bin < high; ++bin)
            m = std::max(m, counts_[channel][bin]);
    return m;
}

/*
 * Counts picture samples into four 256-bin tables through vImage and finds the peak of the colour
 * channels. Both counting methods fill local tables first and copy them over through store once
 * vImage reports success.
 */
#include "capture/framework/views/CHistogram.h"

#include <algorithm>
#include <cstring>

namespace {

// Counts beyond 32 bits (pictures over 4 Gpixel) read as the largest count.
void store(uint32_t* table, const vImagePixelCount* counts) {
    for (int bin = 0; bin < 256; ++bin)
        table[bin] = uint32_t(std::min<vImagePixelCount>(counts[bin], UINT32_MAX));
}

} // namespace

CHistogram::CHistogram() {
    std::memset(counts_, 0, sizeof counts_);
}

void CHistogram::CalcHistogram(const vImage_Buffer* image, unsigned long channel) {
    if (channel > 3)
        return;
    vImagePixelCount counts[256];
    if (vImageHistogramCalculation_PlanarF(image, counts, 256, 0.0f, 1.0f, kvImageNoFlags) == kvImageNoError)
        store(counts_[channel], counts);
}

void CHistogram::CalcHistogram(const vImage_Buffer* image) {
    vImagePixelCount counts[4][256];
    vImagePixelCount* tables[4] = {counts[0], counts[1], counts[2], counts[3]};
    if (vImageHistogramCalculation_ARGB8888(image, tables, kvImageNoFlags) != kvImageNoError)
        return;
    for (int channel = 0; channel < 4; ++channel)
        store(counts_[channel], counts[channel]);
}

uint32_t CHistogram::GetMaximum(int low, int high) const {
    if (low < 1)
        low = 0;
    if (high > 255)
        high = 256;
    // Bounds of 300 and 400 arrive here as 300 and 256, an empty range; leaving now also keeps bin
    // within the tables.
    if (high <= 0 || high < low)
        return 0;
    uint32_t m = 0;
    // Alpha is left out: an opaque picture piles its pixels into alpha bin 255, which would drown
    // the colour counts.
    for (int channel = 1; channel < 4; ++channel)
        for (int bin = low; bin < high; ++bin)
            m = std::max(m, counts_[channel][bin]);
    return m;
}

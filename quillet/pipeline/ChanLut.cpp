/*
 * Sums the samples of each of the four positions in the 2 x 2 cell, then rescales the later images
 * of a series through a lookup table until these sums meet the stored ones. start has to run
 * before the first korrektur, since it sets size and depth, fills the table and restarts the image
 * count. ende gives the table back.
 */
#include "quillet/pipeline/ChanLut.h"

#include <algorithm>

#include "quillet/pipeline/ImageStats.h"

int ChanLut::start(int width, int height, int bits) {
    width_ = width;
    height_ = height;
    bits_ = std::clamp(bits, 1, 16);
    calls_ = 0;
    entrySize_ = bits_ <= 8 ? 1 : 2;
    const uint32_t entries = bits_ <= 8 ? 256u : 65536u;
    if (table_.Alloc(entries * 2) != 0)
        return 1;
    auto* t = static_cast<uint16_t*>(table_.Buffer());
    const uint32_t top = (uint32_t(1) << bits_) - 1;
    for (uint32_t v = 0; v < entries; ++v)
        t[v] = uint16_t(std::min(v, top));
    return 0;
}

void ChanLut::korrektur(void* image) {
    auto* t = static_cast<uint16_t*>(table_.Buffer());
    if (image == nullptr || t == nullptr || width_ <= 0 || height_ <= 0)
        return;
    double sums[4];
    for (int c = 0; c < 4; ++c)
        summe_nk(image, width_, entrySize_, c & 1, c >> 1, width_, height_, 2, 2, &sums[c], nullptr);
    if (calls_ == 0) {
        referenceLevel_ = 0;
        for (int c = 0; c < 4; ++c) {
            reference_[c] = sums[c];
            referenceLevel_ = std::max(referenceLevel_, sums[c]);
        }
    } else {
        const uint32_t top = (uint32_t(1) << bits_) - 1;
        // Rounded products beyond the entry size are held at its top instead of wrapping to dark values.
        const double entryTop = entrySize_ == 1 ? 255.0 : 65535.0;
        double factor = 0;
        for (int c = 0; c < 4; ++c) {
            if (sums[c] != 0)
                factor = reference_[c] / sums[c];
            // With a reference sum of 1000 and a current sum of 800 the factor is 1.25, so 100
            // gives 125.5 and is cut to 125. Entries above top stay as start filled them.
            for (uint32_t v = 0; v <= top; ++v)
                t[v] = uint16_t(std::min(double(v) * factor + 0.5, entryTop));
            anwendung_lut(image, width_, height_, bits_, c, t, image);
        }
    }
    ++calls_;
}

void ChanLut::ende() {
    table_.Free();
}

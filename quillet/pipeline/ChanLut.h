#pragma once
// Equalises the four Bayer cell positions of successive calibration images to the levels of the first one.

#include <cstdint>

#include "Toolkit_Orvanta/Common/TKMemory.h"

class ChanLut {
public:
    ChanLut() = default;
    ChanLut(const ChanLut&) = delete;
    ChanLut& operator=(const ChanLut&) = delete;

    // 0, or 1 when the table could not be had.
    int start(int width, int height, int bits);
    // The first image sets the reference sums; later ones are scaled, in place, to them.
    void korrektur(void* image);
    void ende();

    int calls() const { return calls_; }
    double referenceLevel() const { return referenceLevel_; }
    const double* referenceSums() const { return reference_; }

private:
    // 256 entries for up to 8 bits per pixel, else 65536; 16-bit words in both cases (the table form of the
    // channel lookup), the values limited to the entry size.
    TKMemory table_;
    int width_ = 0;
    int height_ = 0;
    int bits_ = 0;
    int entrySize_ = 0;
    int calls_ = 0;
    double referenceLevel_ = 0;
    double reference_[4] = {};
};

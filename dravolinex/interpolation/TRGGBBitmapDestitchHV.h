#pragma once

#include "dravolinex/interpolation/TRGGBBitmap.h"

#include <vector>

// Tile seam correction of a raw RGGB frame read out in six tiles (three across, two down) with their own gains:
// along every seam the channel ratio between both sides is measured at knots about every 40 pixels, smoothed and
// interpolated along the seam, and the pixels next to the seam are rescaled by a factor that falls back to 1 by
// 2/32768 per cell away from it. Values are moved or rescaled, never limited to a maximum grey value.
//
// Sound limits: a tile shorter than 80 pixels along its seam is left alone; the correction runs at most four
// rounds, each after the first on a copy rescaled so that the corrected values fit 16 bits; a value above 65535
// is stored as 65535 (only the last round's values are kept, so earlier rounds lose nothing by it); the walks
// never leave the image. A failed allocation of the work copy
// leaves the image unchanged and throws 2. The work copy is kept between calls of one size. One caller at a time.
class TRGGBBitmapDestitchHV : public TRGGBBitmap {
public:
    static constexpr int kRounds = 4;
    static constexpr int kUnity = 32768; // a gain of 1.0

    TRGGBBitmapDestitchHV(unsigned short* pixels, unsigned int w, unsigned int h) : TRGGBBitmap(pixels, w, h) {}
    virtual ~TRGGBBitmapDestitchHV() = default;

    // Corrects the image in place; returns the final maximum value (at most 65535).
    unsigned int hvDestitch();
    // The seam at the right edge (hor) or bottom edge (ver) of a tile; backwards rescales the tile's own side.
    void horDestitch(TRect tile, unsigned short* pixels, unsigned int* maximum, bool backwards);
    void verDestitch(TRect tile, unsigned short* pixels, unsigned int* maximum, bool backwards);
    // Channel ratios (side 1 over side 2, in 1/32768) between two parallel sample lines; all four 32768 when a
    // channel rejects more than 10 % of its samples or accepts none.
    Quadrupel<int> factorBetweenStartEnd(TPoint start1, TPoint end1, TPoint start2, TPoint end2,
                                         unsigned short* pixels);
    // Each inner factor becomes the mean of itself and its neighbours (the left one already smoothed).
    void averageFactors(Quadrupel<int>* factors, unsigned int count);
    // Rescales cells from start outward by step values per cell while the factors fade to 32768; raises
    // *maximum by every new value. Nothing happens for a width other than the image's, a zero step, a start
    // outside the image or a factor below 1.
    void interpolateLine(unsigned short* start, unsigned int w, Quadrupel<int> factors, int step,
                         unsigned int* maximum);

    // The six tiles (top row left to right, then the bottom row) as (x, y, width, height).
    void SeamTiles(TRect tiles[6]) const;

    int mode = 2; // bit 0 the two vertical seams (horDestitch), bit 1 the horizontal one (verDestitch)

private:
    // The knots along a seam of `length` pixels from `origin`; false when the tile is too short.
    bool Knots(int origin, int length);

    std::vector<unsigned short> copy_;
    std::vector<int> knots_;
    std::vector<Quadrupel<int>> factors_;
};

/*
 * Evens out brightness steps along the seams of a raw frame made of three by two tiles, separately
 * for each Bayer channel. For each seam, Knots places support points along it,
 * factorBetweenStartEnd measures the ratio across it around each point, averageFactors smooths the
 * ratios, and interpolateLine applies them to lines running away from the seam until they have
 * faded to unity. hvDestitch drives the passes and repeats them on a darkened frame when a
 * corrected value exceeds 16 bits. knots_, factors_ and copy_ are scratch members reused by each
 * pass, so one object serves one call at a time.
 */
#include "dravolinex/interpolation/TRGGBBitmapDestitchHV.h"

#include "dravolinex/foundation/Errors.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

namespace {

constexpr int kUnity = TRGGBBitmapDestitchHV::kUnity;

// Clearing the lowest bit rounds down for negative values too (-3 gives -4), which keeps a
// coordinate on the first pixel of a 2 x 2 cell.
int Even(long long v) {
    return static_cast<int>(v & ~1LL);
}

bool AllUnity(const Quadrupel<int>& f) {
    return f[0] == kUnity && f[1] == kUnity && f[2] == kUnity && f[3] == kUnity;
}

// One step of at most 2 toward the end coordinate.
int Toward(int from, int to) {
    return from + std::clamp(to - from, -2, 2);
}

} // namespace

// Tiles 0 to 2 are the upper row, 3 to 5 the lower. For W = 3000, t is 1016 and the tiles start at
// 0, 992 and 2008 with widths 992, 1016 and 992. An odd H leaves its extra row to the lower tiles.
void TRGGBBitmapDestitchHV::SeamTiles(TRect tiles[6]) const {
    const int W = static_cast<int>(width), H = static_cast<int>(height);
    const int t = (W + 48) / 3;
    const int h2 = Even(H / 2), hb = H - h2;
    const int xs[3] = {0, t - 24, 2 * t - 24};
    const int ws[3] = {t - 24, t, W - 2 * t + 24};
    for (int i = 0; i < 3; ++i) {
        tiles[i].Init(xs[i], 0, ws[i], h2);
        tiles[i + 3].Init(xs[i], h2, ws[i], hb);
    }
}

// Corrects the frame in place and returns the largest value met, limited to 65535. A frame without
// pixels or without a whole cell is left as it is.
unsigned int TRGGBBitmapDestitchHV::hvDestitch() {
    if (!data || width < 2 || height < 2)
        return maximum();
    const size_t n = size_t(width) * height;
    // Everything that may be allocated comes before the first change of a pixel.
    try {
        copy_.resize(n);
        // Knots asks for at most one entry per 40 pixels of a seam, so its assign calls stay
        // within this capacity and cannot throw halfway through a correction.
        const size_t knots = std::max(width, height) / 40 + 2;
        knots_.reserve(knots);
        factors_.reserve(knots);
    } catch (const std::bad_alloc&) {
        throw dlx::kErrNoMemory;
    }
    // The untouched samples; each further round starts from them again, so corrections of an
    // abandoned round do not add up.
    std::memcpy(copy_.data(), data, n * sizeof(unsigned short));

    TRect tiles[6];
    SeamTiles(tiles);
    const unsigned int first = maximum();
    unsigned int maxValue = first;
    unsigned long long scale = 1024; // of the copy, in 1/1024
    for (int round = 0; round < kRounds; ++round) {
        if (round > 0) {
            // Rescale the copy so that the largest corrected value of the last round would come out at 65520.
            scale = (scale * (67092480ULL / maxValue)) >> 10;
            // The constant above is 65520 * 1024. A largest value of 70000 gives the factor 958,
            // so a sample of 60000 restarts as 56132. Scale is multiplied on from round to round
            // because it always refers to the copy.
            for (size_t i = 0; i < n; ++i)
                data[i] = static_cast<unsigned short>(std::min<unsigned long long>((copy_[i] * scale) >> 10, 65535));
            // interpolateLine only ever raises the maximum, so the previous round's overflow has
            // to be dropped here.
            maxValue = first;
        }
        // Bit 0 selects the vertical seams at the right edges of tiles 0, 1, 3 and 4; tiles 2 and
        // 5 end at the frame's border. The sweep to the left runs first, and the second sweep
        // measures the changed pixels anew, so it corrects only what is left of the step.
        if (mode & 1) {
            for (bool backwards : {true, false})
                for (int i : {0, 1, 3, 4})
                    horDestitch(tiles[i], data, &maxValue, backwards);
        }
        // Bit 1 selects the horizontal seam under the upper tiles. Here the lower side is
        // corrected first, after the vertical seams are done.
        if (mode & 2) {
            for (bool backwards : {false, true})
                for (int i : {0, 1, 2})
                    verDestitch(tiles[i], data, &maxValue, backwards);
        }
        if (maxValue <= 65535)
            break;
    }
    // The first call of maximum cleared the flag, and the pixels have changed since.
    stale = true;
    return std::min(maxValue, 65535u);
}

// Fills knots_ with positions from origin to origin + length - 2 and sizes factors_ to match.
// Seams shorter than 80 pixels get no knots and stay uncorrected. A length of 992 gives 24 knots,
// at 0, 22, 66 and so on up to 968 and 990 from the origin, the two end intervals being about half
// as long as the others.
bool TRGGBBitmapDestitchHV::Knots(int origin, int length) {
    const int count = Even(static_cast<long long>(length / 40));
    if (count < 2)
        return false;
    knots_.assign(size_t(count), 0);
    factors_.assign(size_t(count), Quadrupel<int>{});
    const int last = count - 1;
    knots_[0] = origin;
    knots_[size_t(last)] = origin + length - 2;
    // With only two knots they are the seam's two ends.
    if (count >= 4) {
        const float s = static_cast<float>(length - 2) / static_cast<float>(count - 1);
        const int g = Even(static_cast<int>(s) / 2);
        knots_[1] = knots_[0] + g + 2;
        knots_[size_t(last - 1)] = knots_[size_t(last)] - g - 2;
        // Each step divides the distance still left by the intervals still left, so the rounding
        // to even positions does not build up toward the end.
        for (int i = 2; i <= count - 3; ++i)
            knots_[size_t(i)] =
                Even(knots_[size_t(i - 1)] + (knots_[size_t(last - 1)] - knots_[size_t(i - 1)]) / (count - 1 - i));
    }
    return true;
}

// Corrects one side of the horizontal seam at the tile's lower edge: the rows above it when
// backwards, those below otherwise. The knots run along x.
void TRGGBBitmapDestitchHV::verDestitch(TRect tile, unsigned short* pixels, unsigned int* maximum, bool backwards) {
    if (!pixels || !maximum)
        return;
    tile.IntegralRect();
    const int x = static_cast<int>(tile.x), y = static_cast<int>(tile.y);
    const int w = static_cast<int>(tile.width), h = static_cast<int>(tile.height);
    if (w <= 0 || h <= 0 || !Knots(x, w))
        return;
    const int count = static_cast<int>(knots_.size()), last = count - 1;
    const int yb = y + h - 2;
    // For a seam at row 1000, yb is 998, yA 1002 and yB 996. With the two pixels read around each
    // cell, the samples cover rows 1000 to 1005 and 994 to 999, so they touch the seam without
    // crossing it.
    const int yA = Even(yb + 4), yB = Even(yb - 2);
    for (int j = 0; j < count; ++j) {
        int a, b;
        if (j == 0) {
            a = knots_[0] + 2, b = (knots_[0] + knots_[1]) / 2;
        } else if (j < last) {
            a = (knots_[size_t(j - 1)] + knots_[size_t(j)]) / 2, b = (knots_[size_t(j)] + knots_[size_t(j + 1)]) / 2;
        } else {
            a = knots_[size_t(last)] - 2, b = (knots_[size_t(last)] + knots_[size_t(last - 1)]) / 2;
        }
        // Each knot is measured from midpoint to midpoint between its neighbours, the end knots
        // from two pixels inside the seam's end to the nearest midpoint.
        a = Even(a), b = Even(b);
        factors_[size_t(j)] = factorBetweenStartEnd(TPoint(float(a), float(yA)), TPoint(float(b), float(yA)),
                                                    TPoint(float(a), float(yB)), TPoint(float(b), float(yB)), pixels);
    }
    averageFactors(factors_.data(), unsigned(count));
    const int y0 = backwards ? y + h - 2 : y + h;
    // The sign matters beyond the direction: interpolateLine multiplies by the factor for a
    // negative step and divides for a positive one.
    const int step = (backwards ? -2 : 2) * static_cast<int>(width);
    if (y0 < 0 || y0 >= static_cast<int>(height))
        return;
    for (int j = 0; j < last; ++j) {
        const int pairs = (knots_[size_t(j + 1)] - knots_[size_t(j)]) / 2;
        Quadrupel<int> f = factors_[size_t(j)];
        for (int p = 0; p < pairs; ++p) {
            const int cx = knots_[size_t(j)] + 2 * p;
            if (cx >= 0 && cx < static_cast<int>(width))
                interpolateLine(Pixel(pixels, unsigned(cx), unsigned(y0)), width, f, step, maximum);
            // Moves f on by its share of the remaining difference, so the next knot's factor is
            // reached exactly: a difference of 10 over 4 pairs is spread as 2, 2, 3, 3.
            for (int c = 0; c < 4; ++c)
                f[c] += (factors_[size_t(j + 1)][c] - f[c]) / (pairs - p);
        }
    }
    // Each interval stops short of its right-hand knot, so the last one needs its own line.
    const int cx = knots_[size_t(last)];
    if (cx >= 0 && cx < static_cast<int>(width))
        interpolateLine(Pixel(pixels, unsigned(cx), unsigned(y0)), width, factors_[size_t(last)], step, maximum);
}

// The counterpart of verDestitch for the vertical seam at the tile's right edge: knots run along
// y, and the corrected lines run left when backwards, right otherwise.
void TRGGBBitmapDestitchHV::horDestitch(TRect tile, unsigned short* pixels, unsigned int* maximum, bool backwards) {
    if (!pixels || !maximum)
        return;
    tile.IntegralRect();
    const int x = static_cast<int>(tile.x), y = static_cast<int>(tile.y);
    const int w = static_cast<int>(tile.width), h = static_cast<int>(tile.height);
    if (w <= 0 || h <= 0 || !Knots(y, h))
        return;
    const int count = static_cast<int>(knots_.size()), last = count - 1;
    const int xb = x + w - 2;
    const int xA = Even(xb + 4), xB = Even(xb - 2);
    for (int j = 0; j < count; ++j) {
        int a, b;
        if (j == 0) {
            a = knots_[0] + 2, b = (knots_[0] + knots_[1]) / 2;
        } else if (j < last) {
            a = (knots_[size_t(j - 1)] + knots_[size_t(j)]) / 2, b = (knots_[size_t(j)] + knots_[size_t(j + 1)]) / 2;
        } else {
            a = knots_[size_t(last)] - 2, b = (knots_[size_t(last)] + knots_[size_t(last - 1)]) / 2;
        }
        a = Even(a), b = Even(b);
        // The right side comes first, so a factor is the right side's brightness over the left's.
        factors_[size_t(j)] = factorBetweenStartEnd(TPoint(float(xA), float(a)), TPoint(float(xA), float(b)),
                                                    TPoint(float(xB), float(a)), TPoint(float(xB), float(b)), pixels);
    }
    averageFactors(factors_.data(), unsigned(count));
    const int x0 = backwards ? x + w - 2 : x + w;
    const int step = backwards ? -2 : 2;
    if (x0 < 0 || x0 >= static_cast<int>(width))
        return;
    for (int j = 0; j < last; ++j) {
        const int pairs = (knots_[size_t(j + 1)] - knots_[size_t(j)]) / 2;
        Quadrupel<int> f = factors_[size_t(j)];
        for (int p = 0; p < pairs; ++p) {
            const int cy = knots_[size_t(j)] + 2 * p;
            if (cy >= 0 && cy < static_cast<int>(height))
                interpolateLine(Pixel(pixels, unsigned(x0), unsigned(cy)), width, f, step, maximum);
            for (int c = 0; c < 4; ++c)
                f[c] += (factors_[size_t(j + 1)][c] - f[c]) / (pairs - p);
        }
    }
    const int cy = knots_[size_t(last)];
    if (cy >= 0 && cy < static_cast<int>(height))
        interpolateLine(Pixel(pixels, unsigned(x0), unsigned(cy)), width, factors_[size_t(last)], step, maximum);
}

Quadrupel<int> TRGGBBitmapDestitchHV::factorBetweenStartEnd(TPoint start1, TPoint end1, TPoint start2, TPoint end2,
                                                            unsigned short* pixels) {
    Quadrupel<int> unity;
    for (int c = 0; c < 4; ++c)
        unity[c] = kUnity;
    if (!pixels)
        return unity;
    long long sums[4][10] = {}, counts[4][10] = {}, rejects[4] = {}, totals[4] = {};
    int x1 = static_cast<int>(start1.x), y1 = static_cast<int>(start1.y);
    int x2 = static_cast<int>(start2.x), y2 = static_cast<int>(start2.y);
    const int ex1 = static_cast<int>(end1.x), ey1 = static_cast<int>(end1.y);
    const int ex2 = static_cast<int>(end2.x), ey2 = static_cast<int>(end2.y);
    const int W = static_cast<int>(width), H = static_cast<int>(height);
    // A sample reads the cells two pixels around each of its cell's pixels.
    const auto inside = [&](int x, int y) { return x >= 2 && y >= 2 && x + 3 < W && y + 3 < H; };
    const auto at = [&](int x, int y) { return double(pixels[ptrdiff_t(y) * W + x]); };
    // Guarded against lines that never meet their end (each move is at most 2); ends within the image bound it.
    for (long long guard = 0; guard < 4LL * (W + H) + 8; ++guard) {
        if (inside(x1, y1) && inside(x2, y2)) {
            // True only for lines on either side of a horizontal seam; across a vertical seam both
            // lines share their rows and the nine samples weigh the same.
            const bool below = y1 > y2;
            for (int c = 0; c < 4; ++c) {
                const int px1 = x1 + (c & 1), py1 = y1 + (c >> 1), px2 = x2 + (c & 1), py2 = y2 + (c >> 1);
                double s1 = 0.0, s2 = 0.0;
                for (int dy = -2; dy <= 2; dy += 2)
                    for (int dx = -2; dx <= 2; dx += 2) {
                        s1 += at(px1 + dx, py1 + dy);
                        s2 += at(px2 + dx, py2 + dy);
                    }
                if (below) // the rows nearer the seam count twice
                    for (int dx = -2; dx <= 2; dx += 2) {
                        s1 += at(px1 + dx, py1 - 2);
                        s2 += at(px2 + dx, py2 + 2);
                    }
                ++totals[c];
                double r;
                if (s2 == 0.0) {
                    if (s1 != 0.0) {
                        ++rejects[c];
                        continue;
                    }
                    r = 1.0;
                } else {
                    r = s1 / s2;
                }
                if (r < 0.9 || r > 1.1) {
                    ++rejects[c];
                    continue;
                }
                const int bin = std::clamp(static_cast<int>((r - 0.9) * 45.0 + 0.5), 0, 9);
                // Rounded fixed point: a ratio of 1.01 adds 33096.
                sums[c][bin] += static_cast<long long>(r * 32768.0 + 0.5);
                ++counts[c][bin];
            }
        }
        // Three moves of up to 2 put the next sample 6 pixels on, just past the 6 pixels this one
        // covered. A segment of 44 pixels thus yields 8 samples where the frame's border does not
        // interfere.
        for (int m = 0; m < 3; ++m) {
            x1 = Toward(x1, ex1), y1 = Toward(y1, ey1);
            x2 = Toward(x2, ex2), y2 = Toward(y2, ey2);
        }
        if (x1 == ex1 && y1 == ey1)
            break;
    }
    // One channel with too many rejects discards the measurement for all four. The limit is
    // truncated: with 8 samples a single reject is enough, with 10 one is tolerated.
    for (int c = 0; c < 4; ++c)
        if (rejects[c] > (totals[c] * 10) / 100)
            return unity;
    Quadrupel<int> result;
    for (int c = 0; c < 4; ++c) {
        long long s = 0, k = 0;
        for (int b = 0; b < 10; ++b)
            s += sums[c][b], k += counts[c][b];
        // The bins are added up again, so the result is the mean of all accepted ratios; a channel
        // without samples gets unity.
        result[c] = k > 0 ? static_cast<int>(s / k) : kUnity;
    }
    return result;
}

// Smooths in place from front to back, so each mean includes the neighbour already smoothed: 100,
// 130, 100, 100 becomes 100, 110, 103, 100. The two end knots keep their values.
void TRGGBBitmapDestitchHV::averageFactors(Quadrupel<int>* factors, unsigned int count) {
    if (!factors || count < 3)
        return;
    for (unsigned int i = 1; i + 1 < count; ++i)
        for (int c = 0; c < 4; ++c)
            factors[i][c] =
                static_cast<int>((static_cast<long long>(factors[i - 1][c]) + factors[i][c] + factors[i + 1][c]) / 3);
}

void TRGGBBitmapDestitchHV::interpolateLine(unsigned short* start, unsigned int w, Quadrupel<int> f, int step,
                                            unsigned int* maximum) {
    if (AllUnity(f) || !start || !data || !maximum || w != width || step == 0)
        return;
    // The factor serves as a divisor below, so zero and negative values end the call before a
    // pixel changes.
    for (int c = 0; c < 4; ++c)
        if (f[c] < 1)
            return;
    const ptrdiff_t offset = start - data;
    const long long W = width, H = height;
    if (offset < 0 || offset >= W * H)
        return;
    long long x = offset % W, y = offset / W;
    // Steps of whole rows walk down or up the column, other steps along the row.
    const long long dy = step % W == 0 ? step / W : 0, dx = dy == 0 ? step : 0;
    const unsigned int offsets[4] = {0u, 1u, width, width + 1};
    while (x >= 0 && y >= 0 && x + 1 < W && y + 1 < H) {
        unsigned short* cell = data + y * W + x;
        for (int c = 0; c < 4; ++c) {
            const long long v = cell[offsets[c]];
            // The factor is the right or lower side over the other. With 1000 left and 1010 right
            // it is 1.01: a leftward step raises 1000 to about 1010, a rightward one lowers 1010
            // to about 1000.
            const long long nv = step >= 0 ? (v * kUnity) / f[c] : (v * f[c]) / kUnity;
            // Recorded before the limit to 16 bits is applied, which is how hvDestitch learns that
            // another round is needed.
            if (nv > static_cast<long long>(*maximum))
                *maximum = static_cast<unsigned int>(std::min<long long>(nv, 0xFFFFFFFFLL));
            cell[offsets[c]] = static_cast<unsigned short>(std::min<long long>(nv, 65535));
        }
        x += dx;
        y += dy;
        // Fades the gain by 2 units per cell and snaps to unity once within 2 of it, so it cannot
        // swing around it. A gain 328 above unity ends after 164 cells, or 328 pixels.
        for (int c = 0; c < 4; ++c)
            f[c] = f[c] > kUnity + 2 ? f[c] - 2 : (f[c] < kUnity - 2 ? f[c] + 2 : kUnity);
        if (AllUnity(f))
            break;
    }
}

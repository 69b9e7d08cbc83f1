/*
 * Measures mean and spread of the patches in a chart image from histograms of a window inside each
 * patch. The search functions derive the windows from the grid parameters, have
 * Bild2ByteBayerHistogramm2 or Bild2ByteHistogramm2 fill three histograms in a Work object, and
 * let AppendEvaluation reduce them to one triple for means and one for sigmas. Both lists restart
 * at count 0 and grow together, so equal indices belong to the same patch. A window that the Bayer
 * histogram refuses yields n = 0 and a zero triple, which keeps the later patches at their places.
 */
#include "dravolinex/colour/ChartSampling.h"

#include "dravolinex/foundation/SafeMath.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <vector>

namespace {

// The sampling functions histogram 0 .. 16383 in steps of 1: nb = 16385, 16386 ints per array.
constexpr int kMin = 0;
constexpr int kMax = 16383;
constexpr int kStep = 1;
constexpr int kCapacity = 16386;

// nb for the limits, or 0 when they describe no histogram.
long long BinCount(int min, int max, int step) {
    if (step < 1 || max < min)
        return 0;
    // Counts the value bins plus bin 0, which takes values below min. For 0 to 10 in steps of 4
    // this gives 4, with bins 1 to 3 holding 0-3, 4-7 and 8-10. Values above max go to index 4, so
    // arrays need nb + 1 elements.
    return (static_cast<long long>(max) - min) / step + 2;
}

int ToInt(long long v) {
    return dlx::ClampTo<int>(v, INT_MIN, INT_MAX);
}

void FillBinValues(int capacity, int* binValues, int min, int step) {
    for (int i = 0; i < capacity; ++i)
        binValues[i] = ToInt(static_cast<long long>(min) - step + static_cast<long long>(i) * step);
}

// The bin of value v; v - min is formed in 64 bits, since the limits may lie anywhere in the int range.
inline int BinOf(int v, int min, int max, int step, int nb) {
    if (v < min)
        return 0;
    if (v > max)
        return nb;
    return static_cast<int>((static_cast<long long>(v) - min) / step) + 1;
}

void ClearBins(int capacity, int* hist) {
    for (int i = 0; i < capacity; ++i)
        hist[i] = 0;
}

// Counts the pixels at columns c, c + 2, ... below col1 of one row.
inline void CountEveryOther(const uint16_t* row, int c, int col1, int* hist, int min, int max, int step, int nb) {
    for (int x = c; x < col1; x += 2) {
        const int v = row[x];
        ++hist[BinOf(v, min, max, step, nb)];
    }
}

// Even toward zero: row0 itself when even, else its neighbour nearer to zero.
int EvenTowardZero(int v) {
    return v - v % 2;
}

struct Work {
    std::vector<int> binValues = std::vector<int>(kCapacity, 0);
    std::vector<int> hist[3] = {std::vector<int>(kCapacity), std::vector<int>(kCapacity), std::vector<int>(kCapacity)};
    // The histogram functions return before clearing anything when they refuse a window, so the
    // counts are reset here for each patch.
    void Clear() {
        for (auto& h : hist)
            std::fill(h.begin(), h.end(), 0);
    }
};

// Bins 0 to n - 1 are evaluated, so pixels above kMax, which are counted at index n, stay out of
// both results.
void AppendEvaluation(Work& w, int n, FarbTripelVektor* means, FarbTripelVektor* sigmas) {
    double m[3], s[3];
    for (int k = 0; k < 3; ++k)
        HistogrammAuswertung2(n, w.binValues.data(), w.hist[k].data(), m[k], s[k]);
    means->AddFarbTripel(m[0], m[1], m[2]);
    sigmas->AddFarbTripel(s[0], s[1], s[2]);
}

struct Point {
    double row, col;
};

// Patch centres of the four-corner grid in output order; calls f(window rows, window cols) for each.
template <typename F> void ForEachCornerGridWindow(const ColorTableSearch_Prm& p, F f) {
    const int lines = p.lineCount;
    const int perLine = p.patchesPerLine;
    // A single line is the line through corners 0 and 2, a single patch the line's start: the step is then 0.
    const double d1 = lines > 1 ? lines - 1 : 0.0;
    const double d2 = perLine > 1 ? perLine - 1 : 0.0;
    for (int i = 0; i < lines; ++i) {
        Point a{p.corner0Row, p.corner0Col}, b{p.corner2Row, p.corner2Col};
        if (d1 > 0) {
            a.row = p.corner0Row + ((p.corner1Row - p.corner0Row) / d1) * i;
            a.col = p.corner0Col + ((p.corner1Col - p.corner0Col) / d1) * i;
            b.row = p.corner2Row + ((p.corner3Row - p.corner2Row) / d1) * i;
            b.col = p.corner2Col + ((p.corner3Col - p.corner2Col) / d1) * i;
        }
        for (int j = 0; j < perLine; ++j) {
            Point c = a;
            if (d2 > 0) {
                c.row = a.row + ((b.row - a.row) / d2) * j;
                c.col = a.col + ((b.col - a.col) / d2) * j;
            }
            f(dlx::SaturateToInt(c.row - p.halfRows), dlx::SaturateToInt(c.row + p.halfRows),
              dlx::SaturateToInt(c.col - p.halfCols), dlx::SaturateToInt(c.col + p.halfCols));
        }
    }
}

} // namespace

int Bild2ByteBayerHistogramm2(CI2Matrix* image, int row0, int row1, int col0, int col1, int capacity, int* binValues,
                              int* hist0, int* hist1, int* hist2, int min, int max, int step, int bayerPhase) {
    if (image == nullptr || image->empty() || row0 > row1 || col0 > col1 || row1 >= image->rows ||
        col1 >= image->columns)
        return 0;
    const long long nb = BinCount(min, max, step);
    if (nb == 0 || capacity < nb + 1 || binValues == nullptr || hist0 == nullptr || hist1 == nullptr ||
        hist2 == nullptr)
        return 0;
    // Bit 1 of the phase shifts the first cell down a row, bit 0 shifts it right a column. From
    // row 5, phase 0 starts at row 4 and phase 2 at row 5. A start of -1 rounds to 0 and passes
    // the check below; -2 does not.
    const int r = EvenTowardZero(row0) + ((bayerPhase >> 1) & 1);
    const int c = EvenTowardZero(col0) + (bayerPhase & 1);
    if (r < 0 || c < 0)
        return 0;

    FillBinValues(capacity, binValues, min, step);
    ClearBins(capacity, hist0);
    ClearBins(capacity, hist1);
    ClearBins(capacity, hist2);
    const int n = static_cast<int>(nb);
    // row1 < rows and col1 < columns, so every row and column below them lies in the image.
    for (int y = r; y < row1; y += 2) {
        const uint16_t* even = image->row(y);
        // Within each 2 x 2 cell the first site goes to hist0, the two on the other diagonal to
        // hist1 and the last to hist2, so hist1 gathers about twice as many counts.
        CountEveryOther(even, c, col1, hist0, min, max, step, n);
        CountEveryOther(even, c + 1, col1, hist1, min, max, step, n);
        if (y + 1 < row1) {
            const uint16_t* odd = image->row(y + 1);
            CountEveryOther(odd, c, col1, hist1, min, max, step, n);
            CountEveryOther(odd, c + 1, col1, hist2, min, max, step, n);
        }
    }
    return n;
}

int Bild2ByteHistogramm2(CI2Matrix* image, int row0, int row1, int col0, int col1, int capacity, int* binValues,
                         int* hist, int min, int max, int step) {
    if (image == nullptr || image->empty())
        return 0;
    const long long nb = BinCount(min, max, step);
    if (nb == 0 || capacity < nb + 1 || binValues == nullptr || hist == nullptr)
        return 0;
    // An empty window is accepted wherever it lies and returns n with cleared counts. Otherwise
    // row1 and col1 may equal the image size, while the Bayer form requires them to be smaller.
    const bool emptyWindow = row0 >= row1 || col0 >= col1;
    if (!emptyWindow && (row0 < 0 || col0 < 0 || row1 > image->rows || col1 > image->columns))
        return 0;

    FillBinValues(capacity, binValues, min, step);
    ClearBins(capacity, hist);
    const int n = static_cast<int>(nb);
    if (emptyWindow)
        return n;
    for (int y = row0; y < row1; ++y) {
        const uint16_t* row = image->row(y);
        for (int x = col0; x < col1; ++x) {
            ++hist[BinOf(row[x], min, max, step, n)];
        }
    }
    return n;
}

// Values are weighted by their counts and divided by N, not N - 1. Three counts at 10 and one at
// 14 give S1 = 44 and S2 = 496, so the mean is 11, the variance 124 - 121 = 3 and sigma about
// 1.73.
int HistogrammAuswertung2(int n, int* binValues, int* counts, double& mean, double& sigma) {
    double N = 0.0, S1 = 0.0, S2 = 0.0;
    for (int i = 0; i < n; ++i) {
        const double c = counts[i];
        const double v = binValues[i];
        N += c;
        S1 += v * c;
        S2 += c * v * v;
    }
    if (n < 1 || N <= 0.0) {
        mean = 0.0;
        sigma = 0.0;
        return 1;
    }
    mean = S1 / N;
    // Rounding can leave the variance of a single-valued histogram a hair below 0.
    sigma = std::sqrt(std::max(S2 / N - mean * mean, 0.0));
    return 1;
}

// Looks for a short run of bins that holds the given fraction of the counts, by sliding a window
// from s up to but excluding e. For hist = {0, 1, 5, 8, 2, 1} and fraction 0.5, a = 1, b = 5,
// total = 15 and target = 7; the first window covers bins 1 to 3 and shrinks to bin 3 alone, so
// low = high = 3.
int HistogrammBereich2(int n, int* hist, double fraction, int& low, int& high) {
    if (n < 1 || hist == nullptr) {
        low = 0;
        high = -1;
        return 1;
    }
    // Written as a negation so that NaN also becomes 0.
    if (!(fraction >= 0.0))
        fraction = 0.0;
    if (fraction > 1.0)
        fraction = 1.0;

    int a = 0;
    if (hist[0] == 0 && n > 1) {
        const int limit = std::min(n - 1, 30);
        a = limit;
        for (int i = 1; i < limit; ++i)
            if (hist[i] != 0) {
                a = i;
                break;
            }
    }
    int b = n - 1;
    const int bFloor = std::max(n - 31, 0);
    while (hist[b] == 0 && b > bFloor)
        --b;

    // The end bins are blanked so that counts piled up there carry no weight, and are put back
    // before returning. Both are saved before either is blanked, which matters when a and b are
    // the same bin.
    const int keepA = hist[a], keepB = hist[b];
    hist[a] = 0;
    hist[b] = 0;
    long long total = 0;
    for (int i = a; i < b; ++i)
        total += hist[i];
    const long long target = static_cast<long long>(static_cast<double>(total) * fraction);

    int bestS = a, bestE = a;
    if (target >= 1) {
        long long sum = 0;
        int e = a;
        while (sum < target && e < b)
            sum += hist[e++];
        bestE = e;
        int s = a;
        // The window never grows: an iteration either drops one bin and adds one, or only drops
        // one when the target is still met. A window that sets a new minimum therefore satisfies
        // the target.
        while (e < b) {
            sum -= hist[s++];
            if (sum < target)
                sum += hist[e++];
            if (e - s < bestE - bestS) {
                bestS = s;
                bestE = e;
            }
        }
    }
    low = bestS;
    // A target of 0 leaves both bounds at a, so high = a - 1 marks an empty range.
    high = bestE - 1;
    hist[a] = keepA;
    hist[b] = keepB;
    return 1;
}

int HistogrammAdd2(int n, int* h1, int* h2, int* h3, int* sum) {
    for (int i = 0; i < n; ++i)
        sum[i] = ToInt(static_cast<long long>(h1[i]) + h2[i] + h3[i]);
    return 1;
}

int HistogrammAdd2(int n, int* h1, int* h2, int* h3, int* h4, int* sum) {
    for (int i = 0; i < n; ++i)
        sum[i] = ToInt(static_cast<long long>(h1[i]) + h2[i] + h3[i] + h4[i]);
    return 1;
}

// Assigns the three coordinates of each axis by size, assuming the next patch begins after the
// first one ends: rows 300, 100, 180 become top 100, bottom 180 and next top 300.
// ColorCheckerTafelsuche does not sort by itself, so unordered coordinates must pass through here
// first.
int ColorCheckerTafelsuchePrmOrdnung(ColorCheckerTafelsuche_Prm* prm) {
    if (prm == nullptr)
        return -1;
    int rows[3] = {prm->patchTop, prm->patchBottom, prm->nextPatchTop};
    int cols[3] = {prm->patchLeft, prm->patchRight, prm->nextPatchLeft};
    std::sort(rows, rows + 3);
    std::sort(cols, cols + 3);
    prm->patchTop = rows[0];
    prm->patchBottom = rows[1];
    prm->nextPatchTop = rows[2];
    prm->patchLeft = cols[0];
    prm->patchRight = cols[1];
    prm->nextPatchLeft = cols[2];
    return 1;
}

int ColorCheckerTafelsuche(ColorCheckerTafelsuche_Prm* prm, CI2Matrix* image, FarbTripelVektor* means,
                           FarbTripelVektor* sigmas) {
    if (prm == nullptr || image == nullptr || means == nullptr || sigmas == nullptr)
        return -1;
    means->count = 0;
    sigmas->count = 0;
    if (prm->patchesAcross < 1 || prm->patchesDown < 1)
        return 1;
    // Wide arithmetic: the grid comes from the caller and may reach past the int range.
    const long long h = static_cast<long long>(prm->patchBottom) - prm->patchTop;
    const long long w = static_cast<long long>(prm->patchRight) - prm->patchLeft;
    const long long rowPitch = static_cast<long long>(prm->nextPatchTop) - prm->patchTop;
    const long long colPitch = static_cast<long long>(prm->nextPatchLeft) - prm->patchLeft;
    Work work;
    // Patches are output column by column: the one at column j and row i gets index j *
    // patchesDown + i.
    for (int j = 0; j < prm->patchesAcross; ++j) {
        const long long x = prm->patchLeft + j * colPitch;
        for (int i = 0; i < prm->patchesDown; ++i) {
            const long long y = prm->patchTop + i * rowPitch;
            work.Clear();
            // The window is the middle third of the patch, away from its edges: top 90 and bottom
            // 180 give rows 120 to 150, the end excluded.
            const int n =
                Bild2ByteBayerHistogramm2(image, ToInt(y + h / 3), ToInt(y + 2 * h / 3), ToInt(x + w / 3),
                                          ToInt(x + 2 * w / 3), kCapacity, work.binValues.data(), work.hist[0].data(),
                                          work.hist[1].data(), work.hist[2].data(), kMin, kMax, kStep, prm->bayerPhase);
            AppendEvaluation(work, n, means, sigmas);
        }
    }
    return 1;
}

int ColorTableSearch(ColorTableSearch_Prm* prm, CI2Matrix* image, FarbTripelVektor* means, FarbTripelVektor* sigmas) {
    if (prm == nullptr || image == nullptr || means == nullptr || sigmas == nullptr)
        return -1;
    means->count = 0;
    sigmas->count = 0;
    if (prm->lineCount < 1)
        return 1;
    Work work;
    ForEachCornerGridWindow(*prm, [&](int r0, int r1, int c0, int c1) {
        work.Clear();
        const int n =
            Bild2ByteBayerHistogramm2(image, r0, r1, c0, c1, kCapacity, work.binValues.data(), work.hist[0].data(),
                                      work.hist[1].data(), work.hist[2].data(), kMin, kMax, kStep, prm->bayerPhase);
        AppendEvaluation(work, n, means, sigmas);
    });
    return 1;
}

int ColorTableSearch(ColorTableSearch_Prm* prm, CI2Matrix* plane0, CI2Matrix* plane1, CI2Matrix* plane2,
                     FarbTripelVektor* means, FarbTripelVektor* sigmas) {
    if (prm == nullptr || plane0 == nullptr || plane1 == nullptr || plane2 == nullptr || means == nullptr ||
        sigmas == nullptr)
        return -1;
    means->count = 0;
    sigmas->count = 0;
    if (prm->lineCount < 1)
        return 1;
    Work work;
    CI2Matrix* planes[3] = {plane0, plane1, plane2};
    ForEachCornerGridWindow(*prm, [&](int r0, int r1, int c0, int c1) {
        work.Clear();
        int n = 0;
        // Each plane fills its own histogram under identical limits, so one binValues array serves
        // all three.
        for (int k = 0; k < 3; ++k)
            n = Bild2ByteHistogramm2(planes[k], r0, r1, c0, c1, kCapacity, work.binValues.data(), work.hist[k].data(),
                                     kMin, kMax, kStep);
        AppendEvaluation(work, n, means, sigmas);
    });
    return 1;
}

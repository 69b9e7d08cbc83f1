#include "dravolinex/colour/ChartSampling.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

// A 16-bit image with its own pixel storage.
struct Image {
    std::vector<uint16_t> pixels;
    CI2Matrix m;
    Image(int rows, int cols, uint16_t value = 0) : pixels(size_t(rows) * cols, value) {
        m.Init(rows, cols, pixels.data());
    }
    uint16_t& at(int r, int c) { return pixels[size_t(r) * m.columns + c]; }
};

ColorCheckerTafelsuche_Prm Grid(int top, int bottom, int nextTop, int down, int left, int right, int nextLeft,
                                int across, int phase = 0) {
    ColorCheckerTafelsuche_Prm p;
    p.patchTop = top;
    p.patchBottom = bottom;
    p.nextPatchTop = nextTop;
    p.patchesDown = down;
    p.patchLeft = left;
    p.patchRight = right;
    p.nextPatchLeft = nextLeft;
    p.patchesAcross = across;
    p.bayerPhase = phase;
    return p;
}

// Mean and population sigma of a list, computed directly.
void Direct(const std::vector<double>& v, double& mean, double& sigma) {
    double s = 0;
    for (double x : v)
        s += x;
    mean = v.empty() ? 0 : s / v.size();
    double q = 0;
    for (double x : v)
        q += (x - mean) * (x - mean);
    sigma = v.empty() ? 0 : std::sqrt(q / v.size());
}

} // namespace

TEST(ChartSamplingTest, UniformImageGivesItsValueAndNoSpread) {
    Image img(120, 160, 1000);
    auto p = Grid(0, 30, 40, 3, 0, 30, 40, 4, 2);
    FarbTripelVektor means(0), sigmas(0);
    means.AddFarbTripel(9, 9, 9); // emptied first
    ASSERT_EQ(ColorCheckerTafelsuche(&p, &img.m, &means, &sigmas), 1);
    ASSERT_EQ(means.count, 12);
    ASSERT_EQ(sigmas.count, 12);
    for (int i = 0; i < 12; ++i)
        for (int c = 0; c < 3; ++c) {
            EXPECT_EQ(means[i]->v[c], 1000.0);
            EXPECT_EQ(sigmas[i]->v[c], 0.0);
        }
}

TEST(ChartSamplingTest, ValuesAboveTheTopBinAreIgnored) {
    Image img(60, 60, 500);
    // Half of one patch window at 16384 and above: the mean stays that of the in-range pixels.
    for (int r = 10; r < 20; ++r)
        for (int c = 10; c < 20; ++c)
            if (c >= 14)
                img.at(r, c) = static_cast<uint16_t>(16384 + c);
    auto p = Grid(0, 30, 30, 1, 0, 30, 30, 1);
    FarbTripelVektor means(0), sigmas(0);
    ColorCheckerTafelsuche(&p, &img.m, &means, &sigmas);
    for (int c = 0; c < 3; ++c) {
        EXPECT_EQ(means[0]->v[c], 500.0);
        EXPECT_EQ(sigmas[0]->v[c], 0.0);
    }
    // A window holding only such values gives (0, 0).
    for (int r = 10; r < 20; ++r)
        for (int c = 10; c < 20; ++c)
            img.at(r, c) = 65535;
    ColorCheckerTafelsuche(&p, &img.m, &means, &sigmas);
    EXPECT_EQ(means[0]->v[1], 0.0);
    EXPECT_EQ(sigmas[0]->v[1], 0.0);
}

TEST(ChartSamplingTest, PatchesComeColumnByColumn) {
    // Patch (i, j) filled with 100 * (10 * i + j + 1).
    Image img(60, 90);
    for (int i = 0; i < 2; ++i)
        for (int j = 0; j < 3; ++j)
            for (int r = 0; r < 30; ++r)
                for (int c = 0; c < 30; ++c)
                    img.at(i * 30 + r, j * 30 + c) = static_cast<uint16_t>(100 * (10 * i + j + 1));
    auto p = Grid(0, 30, 30, 2, 0, 30, 30, 3);
    FarbTripelVektor means(0), sigmas(0);
    ColorCheckerTafelsuche(&p, &img.m, &means, &sigmas);
    ASSERT_EQ(means.count, 6);
    const int order[6][2] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}, {0, 2}, {1, 2}};
    for (int k = 0; k < 6; ++k)
        EXPECT_EQ(means[k]->v[0], 100.0 * (10 * order[k][0] + order[k][1] + 1)) << k;
}

TEST(ChartSamplingTest, MiddleThirdOfThePatchIsMeasured) {
    // Each row holds its own index, so the mean of the window rows tells which rows were measured.
    for (int bottom : {130, 131}) {
        Image img(200, 40);
        for (int r = 0; r < 200; ++r)
            for (int c = 0; c < 40; ++c)
                img.at(r, c) = static_cast<uint16_t>(r);
        auto p = Grid(100, bottom, 140, 1, 0, 30, 30, 1);
        FarbTripelVektor means(0), sigmas(0);
        ColorCheckerTafelsuche(&p, &img.m, &means, &sigmas);
        // Rows 110 .. 119: even rows in channel 0, odd rows in channel 2.
        EXPECT_EQ(means[0]->v[0], (110 + 112 + 114 + 116 + 118) / 5.0) << bottom;
        EXPECT_EQ(means[0]->v[2], (111 + 113 + 115 + 117 + 119) / 5.0) << bottom;
        EXPECT_EQ(means[0]->v[1], 114.5) << bottom;
    }
}

TEST(ChartSamplingTest, PhaseOneMapsTheChannels) {
    // R G R G ... over G B G B ...
    const uint16_t R = 1000, G1 = 2000, G2 = 3000, B = 4000;
    Image img(8, 8);
    for (int r = 0; r < 8; ++r)
        for (int c = 0; c < 8; ++c)
            img.at(r, c) = r % 2 == 0 ? (c % 2 == 0 ? R : G1) : (c % 2 == 0 ? G2 : B);
    std::vector<int> bins(16386), h0(16386), h1(16386), h2(16386);
    ASSERT_EQ(Bild2ByteBayerHistogramm2(&img.m, 0, 6, 0, 7, 16386, bins.data(), h0.data(), h1.data(), h2.data(), 0,
                                        16383, 1, 1),
              16385);
    EXPECT_EQ(h0[G1 + 1], 9);
    EXPECT_EQ(h1[R + 1], 9);
    EXPECT_EQ(h1[B + 1], 9);
    EXPECT_EQ(h2[G2 + 1], 9);
    EXPECT_EQ(h0[R + 1] + h0[B + 1] + h0[G2 + 1], 0);
    EXPECT_EQ(bins[0], -1);
    EXPECT_EQ(bins[G1 + 1], G1);
}

TEST(ChartSamplingTest, HistogramRefusalsLeaveTheArrays) {
    Image img(10, 12, 7);
    std::vector<int> bins(16386, -5), h0(16386, -5), h1(16386, -5), h2(16386, -5);
    // The plane form refuses a window reaching outside the image and a bad bin layout.
    EXPECT_EQ(Bild2ByteHistogramm2(&img.m, 0, 11, 0, 5, 16386, bins.data(), h0.data(), 0, 16383, 1), 0);
    EXPECT_EQ(Bild2ByteHistogramm2(&img.m, 0, 5, -1, 5, 16386, bins.data(), h0.data(), 0, 16383, 1), 0);
    EXPECT_EQ(Bild2ByteHistogramm2(&img.m, 0, 5, 0, 5, 16386, bins.data(), h0.data(), 0, 16383, 0), 0);
    EXPECT_EQ(Bild2ByteHistogramm2(&img.m, 0, 5, 0, 5, 100, bins.data(), h0.data(), 0, 16383, 1), 0);
    struct Case {
        int row0, row1, col0, col1, capacity, min, max, step, phase;
    };
    const Case cases[] = {
        {0, 10, 0, 5, 16386, 0, 16383, 1, 0}, // row1 equal to the row count
        {0, 5, 0, 12, 16386, 0, 16383, 1, 0}, // col1 equal to the column count
        {5, 4, 0, 5, 16386, 0, 16383, 1, 0},  // reversed rows
        {0, 5, 6, 5, 16386, 0, 16383, 1, 0},  // reversed columns
        {0, 5, 0, 5, 16385, 0, 16383, 1, 0},  // one int too few
        {0, 5, 0, 5, 16386, 0, 16383, 0, 0},  // step 0
        {0, 5, 0, 5, 16386, 0, 16383, -2, 0}, // negative step
        {0, 5, 0, 5, 16386, 100, 50, 1, 0},   // max below min
        {-2, 5, 0, 5, 16386, 0, 16383, 1, 0}, // first row negative
        {0, 5, -3, 5, 16386, 0, 16383, 1, 1}, // first column negative
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Bild2ByteBayerHistogramm2(&img.m, c.row0, c.row1, c.col0, c.col1, c.capacity, bins.data(), h0.data(),
                                            h1.data(), h2.data(), c.min, c.max, c.step, c.phase),
                  0);
    }
    EXPECT_EQ(bins[3], -5);
    EXPECT_EQ(h1[3], -5);
    EXPECT_EQ(h2[3], -5);
}

TEST(ChartSamplingTest, PlaneHistogramCountsEveryPixelOfTheWindow) {
    Image img(10, 12);
    for (int r = 0; r < 10; ++r)
        for (int c = 0; c < 12; ++c)
            img.at(r, c) = static_cast<uint16_t>(r * 12 + c);
    std::vector<int> bins(40), h(40);
    // Bins of width 5 over 10 .. 99: nb = 19.
    ASSERT_EQ(Bild2ByteHistogramm2(&img.m, 2, 10, 0, 12, 40, bins.data(), h.data(), 10, 99, 5), 19);
    EXPECT_EQ(bins[0], 5);
    EXPECT_EQ(bins[1], 10);
    EXPECT_EQ(h[0], 0);   // 24 .. 119: nothing below 10
    EXPECT_EQ(h[19], 20); // 100 .. 119 above max
    EXPECT_EQ(h[4], 5);   // 25 .. 29
    EXPECT_EQ(h[3], 1);   // 24
    // The window reaching the last row and column is allowed here.
    EXPECT_EQ(Bild2ByteHistogramm2(&img.m, 0, 10, 0, 12, 40, bins.data(), h.data(), 0, 16, 1), 18);
    EXPECT_EQ(Bild2ByteHistogramm2(&img.m, 0, 11, 0, 12, 40, bins.data(), h.data(), 0, 16, 1), 0);
    // Limits at the ends of the int range with a wide step: 3 + 2 bins, every value in the middle bin.
    ASSERT_EQ(
        Bild2ByteHistogramm2(&img.m, 0, 10, 0, 12, 40, bins.data(), h.data(), -2147483647 - 1, 2147483647, 1 << 30), 5);
    EXPECT_EQ(h[3], 120);
    // An empty window counts nothing even outside the image.
    EXPECT_EQ(Bild2ByteHistogramm2(&img.m, -5, -5, 0, 3, 40, bins.data(), h.data(), 0, 16, 1), 18);
    for (int i = 0; i < 19; ++i)
        EXPECT_EQ(h[i], 0);
}

TEST(ChartSamplingTest, MeansAndSigmasEqualADirectComputation) {
    Image img(40, 40);
    unsigned s = 12345;
    for (auto& p : img.pixels) {
        s = s * 1103515245u + 12345u;
        p = static_cast<uint16_t>((s >> 8) % 16383);
    }
    std::vector<int> bins(16386), h0(16386), h1(16386), h2(16386);
    const int n = Bild2ByteBayerHistogramm2(&img.m, 3, 30, 5, 27, 16386, bins.data(), h0.data(), h1.data(), h2.data(),
                                            0, 16383, 1, 3);
    std::vector<double> v0, v1, v2;
    // Phase 3 from the even origin (2, 4): channel 0 on odd rows and odd columns.
    for (int r = 3; r < 30; ++r)
        for (int c = 5; c < 27; ++c) {
            const bool oddRow = r % 2 == 1, oddCol = c % 2 == 1;
            (oddRow && oddCol ? v0 : (!oddRow && !oddCol ? v2 : v1)).push_back(img.at(r, c));
        }
    const std::vector<double>* want[3] = {&v0, &v1, &v2};
    int* got[3] = {h0.data(), h1.data(), h2.data()};
    for (int k = 0; k < 3; ++k) {
        double m, sg, dm, ds;
        HistogrammAuswertung2(n, bins.data(), got[k], m, sg);
        Direct(*want[k], dm, ds);
        EXPECT_NEAR(m, dm, 1e-9 * dm) << k;
        EXPECT_NEAR(sg, ds, 1e-6 * ds) << k;
    }
}

TEST(ChartSamplingTest, EvaluationOfAnEmptyHistogramIsZero) {
    int bins[4] = {1, 2, 3, 4}, counts[4] = {0, 0, 0, 0};
    double m = 7, sg = 7;
    EXPECT_EQ(HistogrammAuswertung2(4, bins, counts, m, sg), 1);
    EXPECT_EQ(m, 0.0);
    EXPECT_EQ(sg, 0.0);
    counts[2] = 5;
    HistogrammAuswertung2(0, bins, counts, m, sg);
    EXPECT_EQ(m, 0.0);
    HistogrammAuswertung2(4, bins, counts, m, sg);
    EXPECT_EQ(m, 3.0);
    EXPECT_EQ(sg, 0.0);
}

TEST(ChartSamplingTest, RangeSearchLeavesOutTheExtremeBins) {
    // 25 bins, counts in 10 .. 20.
    std::vector<int> h(25, 0);
    for (int i = 10; i <= 20; ++i)
        h[i] = 10;
    const std::vector<int> before = h;
    int low = -1, high = -1;
    EXPECT_EQ(HistogrammBereich2(25, h.data(), 1.0, low, high), 1);
    EXPECT_EQ(low, 10); // bins 10 and 20 hold nothing for the search
    EXPECT_EQ(high, 19);
    EXPECT_EQ(h, before);
    // Half of the 90 counts in 11 .. 19: the lowest window of five bins.
    HistogrammBereich2(25, h.data(), 0.5, low, high);
    EXPECT_EQ(low, 11);
    EXPECT_EQ(high, 15);

    // 16386 bins: the high end is searched only in the top 31 bins, so bin 16355 is the one left out.
    std::vector<int> big(16386, 0);
    for (int i = 10; i <= 20; ++i)
        big[i] = 10;
    HistogrammBereich2(16386, big.data(), 1.0, low, high);
    EXPECT_EQ(low, 11);
    EXPECT_EQ(high, 20);
}

TEST(ChartSamplingTest, RangeSearchFindsTheNarrowestRun) {
    std::vector<int> h = {0, 1, 1, 1, 20, 20, 1, 1, 1, 0};
    int low, high;
    HistogrammBereich2(10, h.data(), 0.8, low, high); // 40 of 45 counts in 2 .. 8 (1 and 9 left out)
    EXPECT_EQ(low, 4);
    EXPECT_EQ(high, 5);
    // Fractions outside [0, 1] are clamped; nothing to hold gives an empty run.
    HistogrammBereich2(10, h.data(), 7.0, low, high);
    EXPECT_EQ(low, 1);
    EXPECT_EQ(high, 7);
    HistogrammBereich2(10, h.data(), -1.0, low, high);
    EXPECT_EQ(high, low - 1);
    HistogrammBereich2(0, h.data(), 0.5, low, high);
    EXPECT_EQ(low, 0);
    EXPECT_EQ(high, -1);
    // A filled first bin is itself the low extreme left out: its count no longer counts, its place still does.
    std::vector<int> first = {5, 1, 1, 1, 20, 20, 1, 1, 1, 0};
    HistogrammBereich2(10, first.data(), 1.0, low, high);
    EXPECT_EQ(low, 0);
    EXPECT_EQ(high, 7);
}

TEST(ChartSamplingTest, HistogramSumsAndOrdering) {
    int a[3] = {1, 2, 3}, b[3] = {10, 20, 30}, c[3] = {100, 200, 300}, d[3] = {2147483647, 0, 0}, sum[3];
    EXPECT_EQ(HistogrammAdd2(3, a, b, c, sum), 1);
    EXPECT_EQ(sum[2], 333);
    EXPECT_EQ(HistogrammAdd2(3, a, b, c, d, sum), 1);
    EXPECT_EQ(sum[0], 2147483647); // saturated
    EXPECT_EQ(sum[1], 222);

    auto p = Grid(50, 10, 30, 1, 7, 3, 5, 1);
    EXPECT_EQ(ColorCheckerTafelsuchePrmOrdnung(&p), 1);
    EXPECT_EQ(p.patchTop, 10);
    EXPECT_EQ(p.patchBottom, 30);
    EXPECT_EQ(p.nextPatchTop, 50);
    EXPECT_EQ(p.patchLeft, 3);
    EXPECT_EQ(p.patchRight, 5);
    EXPECT_EQ(p.nextPatchLeft, 7);
}

TEST(ChartSamplingTest, RefusedWindowsGiveZeroTriples) {
    Image img(50, 50, 800);
    // Second patch down lies outside the image; a grid far outside the int range saturates and is refused too.
    auto p = Grid(0, 30, 40, 2, 0, 30, 40, 1);
    FarbTripelVektor means(0), sigmas(0);
    ColorCheckerTafelsuche(&p, &img.m, &means, &sigmas);
    ASSERT_EQ(means.count, 2);
    EXPECT_EQ(means[0]->v[0], 800.0);
    EXPECT_EQ(means[1]->v[0], 0.0);
    auto far = Grid(2000000000, 2100000000, 2147483647, 3, -2147483647, 2147483647, 0, 2);
    ColorCheckerTafelsuche(&far, &img.m, &means, &sigmas);
    ASSERT_EQ(means.count, 6);
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(means[i]->v[0], 0.0);
    auto none = Grid(0, 30, 30, 0, 0, 30, 30, 5);
    ColorCheckerTafelsuche(&none, &img.m, &means, &sigmas);
    EXPECT_EQ(means.count, 0);
}

namespace {

ColorTableSearch_Prm Corners(double r0, double c0, double r1, double c1, double r2, double c2, double r3, double c3,
                             int lines, int perLine, double half) {
    ColorTableSearch_Prm p;
    p.corner0Row = r0;
    p.corner0Col = c0;
    p.corner1Row = r1;
    p.corner1Col = c1;
    p.corner2Row = r2;
    p.corner2Col = c2;
    p.corner3Row = r3;
    p.corner3Col = c3;
    p.lineCount = lines;
    p.patchesPerLine = perLine;
    p.halfRows = half;
    p.halfCols = half;
    p.bayerPhase = 0;
    return p;
}

// Pixel value encodes its position coarsely: 1000 + 100 * (row / 20) + (col / 20).
Image Tiles(int rows, int cols) {
    Image img(rows, cols);
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c)
            img.at(r, c) = static_cast<uint16_t>(1000 + 100 * (r / 20) + c / 20);
    return img;
}

} // namespace

TEST(ChartSamplingTest, CornerGridOrderAndCentres) {
    Image img = Tiles(100, 120);
    // Centres at rows 10, 30, 50 and columns 10, 30, 50, 70.
    auto p = Corners(10, 10, 50, 10, 10, 70, 50, 70, 3, 4, 4);
    FarbTripelVektor means(0), sigmas(0);
    ASSERT_EQ(ColorTableSearch(&p, &img.m, &means, &sigmas), 1);
    ASSERT_EQ(means.count, 12);
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 4; ++j)
            EXPECT_EQ(means[i * 4 + j]->v[0], 1000 + 100 * i + j) << i << " " << j;

    // Three-plane form: planes hold the value, twice it and three times it.
    Image p1 = Tiles(100, 120), p2 = Tiles(100, 120);
    for (auto& v : p1.pixels)
        v = static_cast<uint16_t>(v * 2);
    for (auto& v : p2.pixels)
        v = static_cast<uint16_t>(v * 3);
    ASSERT_EQ(ColorTableSearch(&p, &img.m, &p1.m, &p2.m, &means, &sigmas), 1);
    ASSERT_EQ(means.count, 12);
    EXPECT_EQ(means[5]->v[0], 1101);
    EXPECT_EQ(means[5]->v[1], 2202);
    EXPECT_EQ(means[5]->v[2], 3303);
    EXPECT_EQ(sigmas[5]->v[2], 0.0);
}

TEST(ChartSamplingTest, CornerGridWithOneLineOrOnePatch) {
    Image img = Tiles(100, 120);
    FarbTripelVektor means(0), sigmas(0);
    // One line: through corners 0 and 2.
    auto line = Corners(30, 10, 90, 10, 30, 70, 90, 70, 1, 4, 4);
    ColorTableSearch(&line, &img.m, &means, &sigmas);
    ASSERT_EQ(means.count, 4);
    EXPECT_EQ(means[0]->v[0], 1100);
    EXPECT_EQ(means[3]->v[0], 1103);
    Image twice = Tiles(100, 120), thrice = Tiles(100, 120);
    ASSERT_EQ(ColorTableSearch(&line, &img.m, &twice.m, &thrice.m, &means, &sigmas), 1);
    ASSERT_EQ(means.count, 4);
    EXPECT_EQ(means[3]->v[2], 1103);
    // Two patches per line: the line's two ends.
    auto ends = Corners(10, 10, 50, 10, 10, 70, 50, 70, 3, 2, 4);
    ColorTableSearch(&ends, &img.m, &means, &sigmas);
    ASSERT_EQ(means.count, 6);
    EXPECT_EQ(means[1]->v[0], 1003);
    EXPECT_EQ(means[5]->v[0], 1203);
    // One patch per line: the line's start.
    auto column = Corners(10, 30, 50, 30, 10, 90, 50, 90, 3, 1, 4);
    ColorTableSearch(&column, &img.m, &means, &sigmas);
    ASSERT_EQ(means.count, 3);
    EXPECT_EQ(means[2]->v[0], 1201);
    // No lines: nothing; a NaN corner gives a refused window, not a crash.
    auto none = Corners(10, 10, 50, 10, 10, 70, 50, 70, 0, 4, 4);
    ColorTableSearch(&none, &img.m, &means, &sigmas);
    EXPECT_EQ(means.count, 0);
    auto nan = Corners(NAN, 10, 50, 10, 10, 70, 50, 1e300, 2, 2, 4);
    ColorTableSearch(&nan, &img.m, &means, &sigmas);
    EXPECT_EQ(means.count, 4);
}

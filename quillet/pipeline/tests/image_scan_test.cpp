// Multi-shot scan assembly: geometry, shot placement, level matching, step list split, the box mean and a
// scene assembled from sub-pixel shifted shots of the simulated sensor.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "platform/simbus/CameraModel.h"
#include "platform/simbus/Scene.h"
#include "platform/simbus/Sensor.h"
#include "quillet/pipeline/CImageScan.h"
#include "quillet/pipeline/ChanLut.h"
#include "quillet/pipeline/CImgpf.h"

namespace {

// A 16-bit plane with its row table.
struct Plane {
    int width, height;
    std::vector<uint16_t> px;
    // The entries point into px, so px must not be resized after construction, and a copied Plane
    // would still refer to the pixels of its source. That is why the code below hands planes
    // around by reference, by pointer or through table().
    std::vector<void*> rows;
    Plane(int w, int h, uint16_t fill = 0) : width(w), height(h), px(size_t(w) * size_t(h), fill), rows(size_t(h)) {
        for (int r = 0; r < h; ++r)
            rows[size_t(r)] = px.data() + size_t(r) * size_t(w);
    }
    uint16_t at(int r, int c) const { return px[size_t(r) * size_t(width) + size_t(c)]; }
    void** table() { return rows.data(); }
};

// A flat frame makes an output pixel tell which shot it came from. Callers keep the frame in a
// loop-local vector, so these tests rely on verkaemmung_add having finished with the pixels before
// it returns.
std::vector<uint16_t> constantFrame(int w, int h, uint16_t v) {
    return std::vector<uint16_t>(size_t(w) * size_t(h), v);
}

// getimageinfo answers with the state of the setup: -1 before the first setscanparam, 1 after the
// one that failed with 1, 0 once a geometry is accepted. The -7 start values show that a failed
// query leaves the width alone.
TEST(ImageScanGeometry, ErrorStatesAndSizes) {
    CImageScan s;
    int w = -7, h = -7, p = -7;
    EXPECT_EQ(s.getimageinfo(&w, &h, &p), -1);
    s.setsensortype(0);
    EXPECT_EQ(s.setscanparam(0, 100, 80, 12, 0, 0, 10, 10), 1);
    EXPECT_EQ(s.getimageinfo(&w, &h, &p), 1);
    EXPECT_EQ(w, -7);
    EXPECT_EQ(s.setscanparam(9, 100, 80, 12, 0, 0, 10, 10), 2);
    EXPECT_EQ(s.setscanparam(1, 100, 80, 12, 0, 0, 1, 10), 3);       // width 1
    // Columns 95 to 100 would be needed, but a sensor 100 wide ends at column 99; the sum 95 + 6 =
    // 101 is what exceeds the width.
    EXPECT_EQ(s.setscanparam(1, 100, 80, 12, 95, 0, 6, 10), 3);      // past the sensor
    EXPECT_EQ(s.setscanparam(1, 100, 80, 12, 0, -1, 10, 10), 3);
    // Type 4 takes 6 x 6 shots, so on a grey sensor a 10 x 8 window grows to 60 x 48 in a single
    // plane.
    EXPECT_EQ(s.setscanparam(4, 100, 80, 12, 0, 0, 10, 8), 0);
    EXPECT_EQ(s.getimageinfo(&w, &h, &p), 0);
    EXPECT_EQ(w, 60);
    EXPECT_EQ(h, 48);
    EXPECT_EQ(p, 1);
    EXPECT_EQ(s.getimgagetype(), 2);

    // Colour 2 x 2: the window is aligned to the Bayer cell.
    s.setsensortype(2);
    // The start is rounded down to an even pixel and so is the end: columns 3 to 13 become 2 to
    // 12, rows 5 to 12 become 4 to 12. The result is no larger than the window because a colour
    // plane gains only n / 2 = 1 per sensor pixel with 2 x 2 shots.
    EXPECT_EQ(s.setscanparam(1, 100, 80, 12, 3, 5, 10, 7), 0);
    EXPECT_EQ(s.getimageinfo(&w, &h, &p), 0);
    EXPECT_EQ(w, 10);  // x' = 2, w' = 12 - 2
    EXPECT_EQ(h, 8);   // y' = 4, h' = 12 - 4
    EXPECT_EQ(p, 3);
    EXPECT_EQ(s.getimgagetype(), 0);
    EXPECT_EQ(s.setscanparam(2, 100, 80, 12, 3, 5, 10, 7), 0);  // raw 3 x 3: no alignment
    EXPECT_EQ(s.getimageinfo(&w, &h, &p), 0);
    EXPECT_EQ(w, 30);
    EXPECT_EQ(h, 21);
    EXPECT_EQ(s.getimgagetype(), 1);

    // korrdim raises a dimension that is too small for the result and keeps one that is large
    // enough: 5 goes up to the result width 30, while 40 already covers the height 21.
    int kw = 5, kh = 40;
    EXPECT_EQ(s.korrdim(&kw, &kh), 1);
    EXPECT_EQ(kw, 30);
    EXPECT_EQ(kh, 40);
    EXPECT_EQ(s.testimagesize(100, 80, 12), 0);
    EXPECT_NE(s.testimagesize(100, 80, 14), 0);
    int x = 3, ww = 10;
    EXPECT_EQ(rohgroesse(&x, &ww), 2);
    EXPECT_EQ(ww, 10);
}

// Counting the visits per cell proves that an order is a permutation. A cell visited twice would
// leave another one without a shot, and the assembled image would have holes there.
TEST(ImageScanOrder, EveryOrderIsAWalkOfTheGrid) {
    for (int n : {2, 3, 4, 6}) {
        for (int o = 0; o < 8; ++o) {
            std::vector<int> seen(size_t(n * n), 0);
            for (int s = 0; s < n * n; ++s) {
                const int p = scanbildfolge(n, s, o);
                ASSERT_GE(p, 0);
                ASSERT_LT(p, n * n);
                ++seen[size_t(p)];
            }
            for (int v : seen)
                EXPECT_EQ(v, 1) << "n " << n << " order " << o;
        }
    }
    // Order 4 walks the columns where order 0 walks the rows.
    EXPECT_EQ(scanbildfolge(3, 1, 0), 1);
    // A cell number p stands for row p / n and column p % n, so the second shot goes to column 1
    // of row 0 in order 0 and to row 1 of column 0 (p = 3) in order 4. Order 1 starts at the last
    // cell, and an order outside 0 to 7, here 99, acts like order 0.
    EXPECT_EQ(scanbildfolge(3, 1, 4), 3);
    EXPECT_EQ(scanbildfolge(3, 0, 1), 8);
    EXPECT_EQ(scanbildfolge(3, 5, 99), 5);
}

// Grey 2 x 2 scan of constant shots s + 1: the result cell (row offset, column offset) shows the shot placed
// there.
std::vector<int> placedShots(int order) {
    CImageScan s;
    s.setsensortype(0);
    EXPECT_EQ(s.setscanparam(1, 4, 4, 12, 0, 0, 4, 4), 0);
    // setzscantype counts the orders from 1 while scanbildfolge counts them from 0, hence the + 1;
    // the other tests pair the two in the same way.
    s.setzscantype(order + 1);
    s.setznachbearbeitung(0, 1.0);
    Plane out(8, 8);
    EXPECT_EQ(s.setgrayimage(out.table(), 8, 8), 0);
    s.verkaemmung_start();
    for (int k = 0; k < 4; ++k) {
        // Levels start at 1 so that an unwritten cell, still 0 from the Plane fill, comes out of
        // the final subtraction as -1 and cannot be mistaken for shot 0.
        auto f = constantFrame(4, 4, uint16_t(k + 1));
        s.verkaemmung_add(f.data());
    }
    // The completeness query has to answer 1 as soon as the fourth shot is in, before
    // verkaemmung_ende is called.
    EXPECT_EQ(s.testverkaemmung_ende(), 1);
    s.verkaemmung_ende();
    return {out.at(0, 0) - 1, out.at(0, 1) - 1, out.at(1, 0) - 1, out.at(1, 1) - 1};
}

TEST(ImageScanOrder, ShotOffsetsForOrdersZeroAndFour) {
    // cells (0,0), (0,1), (1,0), (1,1)
    EXPECT_EQ(placedShots(0), (std::vector<int>{3, 2, 1, 0}));
    // The offset is the mirrored cell: row n - 1 - p / n, column n - 1 - p % n. In order 4 shot 1
    // has p = 2, which gives offset (1 - 1, 1 - 0) = (0, 1), and shot 0 with p = 0 ends up at (1,
    // 1).
    EXPECT_EQ(placedShots(4), (std::vector<int>{3, 1, 2, 0}));
}

TEST(ImageScanOrder, ShotsBeyondTheGridAreIgnored) {
    CImageScan s;
    s.setsensortype(0);
    ASSERT_EQ(s.setscanparam(1, 4, 4, 12, 0, 0, 4, 4), 0);
    s.setzscantype(1);
    s.setznachbearbeitung(0, 1.0);
    // The fill lies far above the shot levels, so the final check v <= 4 catches a cell that no
    // shot reached as well as one overwritten by the extra shots with levels 5 and 6.
    Plane out(8, 8, 0xBEEF);
    ASSERT_EQ(s.setgrayimage(out.table(), 8, 8), 0);
    s.verkaemmung_start();
    for (int k = 0; k < 6; ++k) {
        auto f = constantFrame(4, 4, uint16_t(k + 1));
        s.verkaemmung_add(f.data());
    }
    int shot = 0, total = 0;
    s.getschrittnr(&shot, &total);
    EXPECT_EQ(shot, 4);
    EXPECT_EQ(total, 4);
    // verkaemmung_ende has not been called here, so the pixels must already be in the target
    // planes when verkaemmung_add returns.
    for (uint16_t v : out.px)
        EXPECT_LE(v, 4);
}

TEST(ImageScanLevels, ModeZeroMeasuresNothing) {
    CImageScan s;
    s.setsensortype(0);
    ASSERT_EQ(s.setscanparam(1, 4, 4, 12, 0, 0, 4, 4), 0);
    s.setznachbearbeitung(0, 2.0);
    EXPECT_EQ(s.mode(), 0);
    // No shot has been added, and the four channel levels read as the 12-bit top, 2^12 - 1 = 4095.
    double lv[4];
    s.get_kanalmw(lv);
    for (double v : lv)
        EXPECT_EQ(v, 4095.0);
    EXPECT_EQ(s.test_mittelwert().exceeded, 0);
}

struct ToleranceCase {
    uint16_t low;
    bool matched;
};
class ImageScanTolerance : public ::testing::TestWithParam<ToleranceCase> {};

// Mode 2 with tolerance 0.05: three shots at 1000 and one at `low`; matching lifts the low shot to 1000.
TEST_P(ImageScanTolerance, MatchesOnlyPastTheTolerance) {
    CImageScan s;
    s.setsensortype(0);
    ASSERT_EQ(s.setscanparam(1, 4, 4, 12, 0, 0, 4, 4), 0);
    s.setzscantype(1);
    s.setznachbearbeitung(0, 0.05);
    ASSERT_EQ(s.mode(), 2);
    Plane out(8, 8);
    ASSERT_EQ(s.setgrayimage(out.table(), 8, 8), 0);
    s.verkaemmung_start();
    for (int k = 0; k < 4; ++k) {
        // The deviation is measured against the bright level: 951 is 0.049 below 1000 and stays,
        // 949 is 0.051 below and is matched. The inverse ratio would not fit the cases, since 1000
        // / 951 = 1.0515 would already be past 0.05.
        auto f = constantFrame(4, 4, k == 2 ? GetParam().low : 1000);
        s.verkaemmung_add(f.data());
    }
    EXPECT_EQ(s.test_mittelwert().exceeded, GetParam().matched ? 1 : 0);
    s.verkaemmung_ende();
    // shot 2 of order 0 sits at offsets (0, 1)
    const int v = out.at(0, 1);
    // Scaling may lose a fraction when the product is cut to an integer, so 999 is accepted for a
    // matched shot. An unmatched shot has to come through bit for bit.
    if (GetParam().matched) {
        EXPECT_GE(v, 999);
        EXPECT_LE(v, 1000);
    } else {
        EXPECT_EQ(v, GetParam().low);
    }
    EXPECT_EQ(out.at(1, 1), 1000);
    double lv[4];
    s.get_kanalmw(lv);
    // The level is the mean over the four shots as they were delivered, even though it is read
    // after matching: for low = 949 it is 3949 / 4 = 987.25, not 1000.
    EXPECT_DOUBLE_EQ(lv[0], (3 * 1000.0 + GetParam().low) / 4);
}

INSTANTIATE_TEST_SUITE_P(Scan, ImageScanTolerance,
                         ::testing::Values(ToleranceCase{960, false}, ToleranceCase{951, false},
                                           ToleranceCase{949, true}, ToleranceCase{900, true}));

TEST(ImageScanLevels, AlwaysMatchingEvensGreyShots) {
    CImageScan s;
    s.setsensortype(0);
    ASSERT_EQ(s.setscanparam(1, 4, 4, 12, 0, 0, 4, 4), 0);
    // With the first argument 1 the mode is 1 and the tolerance of 0.5 does not hold matching
    // back: 800 is raised together with 500 and 1000.
    s.setznachbearbeitung(1, 0.5);
    EXPECT_EQ(s.mode(), 1);
    Plane out(8, 8);
    ASSERT_EQ(s.setgrayimage(out.table(), 8, 8), 0);
    s.verkaemmung_start();
    // The factors to the brightest shot are whole numbers, 4, 8, 5 and 1, so the result can be
    // compared exactly instead of within a truncation margin.
    const uint16_t v[4] = {1000, 500, 800, 4000};
    for (uint16_t x : v) {
        auto f = constantFrame(4, 4, x);
        s.verkaemmung_add(f.data());
    }
    s.verkaemmung_ende();
    // All shots raised to the brightest; 4000 stays below the 12-bit top.
    for (uint16_t p : out.px)
        EXPECT_EQ(p, 4000);
}

// Shots of constant levels 1000 + step * s: matching raises every cell position of every slot to the brightest
// shot (the largest max / mean ratio is the same for all four positions), within the truncation.
struct MatchCase {
    // shots has to be the full grid of the type: 4 for type 1, 9 for type 2 and 16 for type 3. The
    // last shot is the brightest, at most 1000 + 40 * 15 = 1600 in the listed cases, well below
    // the 12-bit top.
    int sensor, type, shots, step;
};
class ImageScanMatching : public ::testing::TestWithParam<MatchCase> {};

TEST_P(ImageScanMatching, EveryShotIsRaisedToTheBrightest) {
    const MatchCase m = GetParam();
    CImageScan s;
    s.setsensortype(m.sensor);
    ASSERT_EQ(s.setscanparam(m.type, 8, 8, 12, 0, 0, 8, 8), 0);
    s.setzscantype(1);
    s.setznachbearbeitung(1, 0.0);
    int w, h, planes;
    ASSERT_EQ(s.getimageinfo(&w, &h, &planes), 0);
    // The three planes are allocated whatever the sensor is; grey and raw results use G alone, and
    // only the planes handed over are checked at the end.
    Plane R(w, h), G(w, h), B(w, h);
    if (planes == 3)
        ASSERT_EQ(s.setcolorimage(R.table(), G.table(), B.table(), w, h), 0);
    else
        ASSERT_EQ(s.setgrayimage(G.table(), w, h), 0);
    s.verkaemmung_start();
    for (int k = 0; k < m.shots; ++k) {
        auto f = constantFrame(8, 8, uint16_t(1000 + m.step * k));
        s.verkaemmung_add(f.data());
    }
    s.verkaemmung_ende();
    const int top = 1000 + m.step * (m.shots - 1);
    for (Plane* p : planes == 3 ? std::vector<Plane*>{&R, &G, &B} : std::vector<Plane*>{&G})
        for (uint16_t v : p->px) {
            // One count is allowed for truncation, and averaging two greens keeps within it: (1299
            // + 1300) >> 1 is 1299.
            ASSERT_GE(v, top - 1);
            ASSERT_LE(v, top);
        }
}

INSTANTIATE_TEST_SUITE_P(Scan, ImageScanMatching,
                         ::testing::Values(MatchCase{1, 1, 4, 100}, MatchCase{4, 3, 16, 40}, MatchCase{2, 2, 9, 50},
                                           MatchCase{0, 2, 9, 50}));

// The colour placement, written out from the description: position (jr, jc) of the window goes to row
// jr * n/2 + ro + i * n, column jc * n/2 + co + l * n of its plane; then the border columns / rows and the
// green mean.
void referenceColour(int n, int phase, int order, int W, int x, int y, int w, int h,
                     const std::vector<std::vector<uint16_t>>& shots, Plane& R, Plane& G, Plane& B) {
    // A plane is filled at n / 2 result pixels per sensor pixel, because a Bayer position recurs
    // every second pixel and n shots per direction fill the gap. The second green needs its own
    // plane until the mean at the end, as both greens cover the same result cells.
    const int e = n / 2, rw = R.width, rh = R.height;
    Plane G2(rw, rh);
    // The row is the Bayer phase, the column is 2 * jr + jc, the position inside the 2 x 2 cell.
    // In phase 0 the cell reads green, red in its first row and blue, green in its second.
    Plane* pos[4][4] = {{&G, &R, &B, &G2}, {&R, &G, &G2, &B}, {&G, &B, &R, &G2}, {&B, &G, &G2, &R}};
    for (int s = 0; s < n * n; ++s) {
        const int p = scanbildfolge(n, s, order), ro = n - 1 - p / n, co = n - 1 - p % n;
        for (int jr = 0; jr < 2; ++jr)
            for (int jc = 0; jc < 2; ++jc)
                for (int i = 0; jr + 2 * i < h; ++i)
                    for (int l = 0; jc + 2 * l < w; ++l) {
                        // For n = 4 and p = 5 both offsets are 3 - 1 = 2, so window row 5 (jr = 1,
                        // i = 2) lands in result row 1 * 2 + 2 + 2 * 4 = 12.
                        const int r = jr * e + ro + i * n, c = jc * e + co + l * n;
                        // Positions with jr or jc of 1 are moved by e and can run off the far
                        // edge. With n = 2 and h = 8, the last odd row with ro = 1 gives 1 + 1 + 6
                        // = 8, just past the last result row 7, and is dropped.
                        if (r < rh && c < rw)
                            pos[phase][2 * jr + jc]->px[size_t(r) * rw + c] =
                                shots[size_t(s)][size_t(y + jr + 2 * i) * W + x + jc + 2 * l];
                    }
    }
    // Positions 1 and 3 sit in the right column of the cell, so nothing lands left of column e,
    // and that border repeats column e.
    for (int k : {1, 3})
        for (int r = 0; r < rh; ++r)
            for (int c = 0; c < e; ++c)
                pos[phase][k]->px[size_t(r) * rw + c] = pos[phase][k]->px[size_t(r) * rw + e];
    // The same for the lower positions 2 and 3 above row e. The copy runs over the full width, so
    // the corner of position 3 takes its value from (e, e).
    for (int k : {2, 3})
        for (int r = 0; r < e; ++r)
            for (int c = 0; c < rw; ++c)
                pos[phase][k]->px[size_t(r) * rw + c] = pos[phase][k]->px[size_t(e) * rw + c];
    for (size_t i = 0; i < G.px.size(); ++i)
        G.px[i] = uint16_t((G.px[i] + G2.px[i]) >> 1);
}

struct ColourCase {
    int type, phase, order;
};
class ImageScanColour : public ::testing::TestWithParam<ColourCase> {};

TEST_P(ImageScanColour, MatchesTheWrittenOutPlacement) {
    const auto [type, phase, order] = GetParam();
    // Type 2 is left out because with a Bayer sensor it gives a raw mosaic and not three planes.
    const int n = type == 1 ? 2 : type == 3 ? 4 : 6;
    // The window start is odd on purpose, so the scan must align it: columns 3 to 12 become 2 to
    // 12 (width 10) and rows 1 to 9 become 0 to 8 (height 8).
    const int W = 14, H = 12, x = 3, y = 1, w = 9, h = 8;
    // The seed depends on the case, so a failing case can be repeated with the same pixels. Random
    // values make a misplaced pixel very likely to differ from the expected one.
    std::mt19937 rng(uint32_t(type * 100 + phase * 10 + order));
    std::vector<std::vector<uint16_t>> shots(size_t(n * n));
    for (auto& f : shots) {
        f.resize(size_t(W) * H);
        for (auto& v : f)
            v = uint16_t(rng() % 4096);
    }
    CImageScan s;
    s.setsensortype(phase + 1);
    ASSERT_EQ(s.setscanparam(type, W, H, 12, x, y, w, h), 0);
    s.setzscantype(order + 1);
    s.setznachbearbeitung(0, 1.0);
    int rw, rh, planes;
    ASSERT_EQ(s.getimageinfo(&rw, &rh, &planes), 0);
    ASSERT_EQ(planes, 3);
    // Targets larger than the result: only its top-left part is written.
    Plane R(rw + 1, rh + 2), G(rw + 1, rh + 2), B(rw + 1, rh + 2);
    ASSERT_EQ(s.setcolorimage(R.table(), G.table(), B.table(), rw + 1, rh + 2), 0);
    s.verkaemmung_start();
    for (auto& f : shots)
        s.verkaemmung_add(f.data());
    s.verkaemmung_ende();
    Plane eR(rw, rh), eG(rw, rh), eB(rw, rh);
    // rohgroesse changes start and size in place. The reference needs the aligned window because
    // its phase table assumes that the window starts on a cell boundary.
    int ax = x, aw = w, ay = y, ah = h;
    rohgroesse(&ax, &aw);
    rohgroesse(&ay, &ah);
    referenceColour(n, phase, order, W, ax, ay, aw, ah, shots, eR, eG, eB);
    for (int r = 0; r < rh; ++r)
        for (int c = 0; c < rw; ++c) {
            ASSERT_EQ(R.at(r, c), eR.at(r, c)) << "red at " << r << "," << c;
            ASSERT_EQ(G.at(r, c), eG.at(r, c)) << "green at " << r << "," << c;
            ASSERT_EQ(B.at(r, c), eB.at(r, c)) << "blue at " << r << "," << c;
        }
    // Column rw lies just right of the result in the wider target and must still hold the fill
    // value 0.
    for (int r = 0; r < rh + 2; ++r)
        EXPECT_EQ(R.at(r, rw), 0);
    s.speichfrei();
}

INSTANTIATE_TEST_SUITE_P(Scan, ImageScanColour,
                         ::testing::Values(ColourCase{1, 0, 0}, ColourCase{1, 1, 4}, ColourCase{1, 2, 3},
                                           ColourCase{1, 3, 7}, ColourCase{3, 0, 5}, ColourCase{3, 3, 1},
                                           ColourCase{4, 2, 2}, ColourCase{4, 1, 6}));

TEST(ImageScanRaw, NineShotsInterleaveAndFillRowAndColumnOne) {
    const int W = 6, H = 5;
    CImageScan s;
    s.setsensortype(1);
    ASSERT_EQ(s.setscanparam(2, W, H, 12, 1, 1, 4, 3), 0);
    s.setznachbearbeitung(0, 1.0);
    s.setzscantype(1);
    Plane out(12, 9);
    ASSERT_EQ(s.setgrayimage(out.table(), 12, 9), 0);
    s.verkaemmung_start();
    for (int k = 0; k < 9; ++k) {
        std::vector<uint16_t> f(size_t(W) * H);
        // The digits name the source: shot, row and column. The largest value, 845, fits easily
        // into 12 bits.
        for (int r = 0; r < H; ++r)
            for (int c = 0; c < W; ++c)
                f[size_t(r) * W + c] = uint16_t(k * 100 + r * 10 + c);
        s.verkaemmung_add(f.data());
    }
    s.verkaemmung_ende();
    // Shot p of order 0 lands at (2 * (2 - pr) + 3i, 2 * (2 - pc) + 3l).
    for (int k = 0; k < 9; ++k) {
        // Shots step by two result pixels and a shot's own pixels are three apart, so the starts
        // 4, 2, 0 fall into the remainders 1, 2, 0 and no two shots meet. The remainder 1 first
        // appears at row or column 4, which leaves row 1 and column 1 empty.
        const int r0 = 2 * (2 - k / 3), c0 = 2 * (2 - k % 3);
        for (int i = 0; r0 + 3 * i < 9; ++i)
            for (int l = 0; c0 + 3 * l < 12; ++l) {
                const int r = r0 + 3 * i, c = c0 + 3 * l;
                if (r == 1 || c == 1)
                    continue;
                // Shot 5 starts at (2, 0); with i = 1 and l = 2 the cell (5, 6) shows sensor pixel
                // (2, 3), as the window begins at (1, 1), and so holds 523.
                EXPECT_EQ(out.at(r, c), k * 100 + (1 + i) * 10 + 1 + l) << r << "," << c;
            }
    }
    for (int r = 0; r < 9; ++r)
        EXPECT_EQ(out.at(r, 1), out.at(r, 3));
    for (int c = 0; c < 12; ++c)
        EXPECT_EQ(out.at(1, c), out.at(3, c));
}

TEST(ImageScanInstall, PlanesSmallerThanTheResultAreRefused) {
    CImageScan s;
    s.setsensortype(1);
    Plane a(4, 4);
    EXPECT_EQ(s.setgrayimage(a.table(), 4, 4), 1);  // not configured
    ASSERT_EQ(s.setscanparam(1, 8, 8, 12, 0, 0, 4, 4), 0);
    EXPECT_EQ(s.setcolorimage(a.table(), a.table(), nullptr, 4, 4), 1);
    EXPECT_EQ(s.setcolorimage(a.table(), a.table(), a.table(), 3, 4), 1);
    // One plane may stand in for three here because no shot is added; only the size and null
    // checks are exercised.
    EXPECT_EQ(s.setcolorimage(a.table(), a.table(), a.table(), 4, 4), 0);
}

TEST(ImageScanSteps, ProcessListSplit) {
    CImageScan s;
    s.setsensortype(0);
    ASSERT_EQ(s.setscanparam(1, 8, 8, 12, 0, 0, 4, 4), 0);
    // The braces zero the structures, which also ends the step lists: a 0 entry marks the end, so
    // setting the first entry alone gives a list of one step.
    PROCESS_PARA_INTERN all{}, shot{}, after{};
    all.ProcessList[0] = 10;
    all.RawFactor[0] = 3.0;
    EXPECT_EQ(s.setprocesspara(&all, &shot, &after), 0);
    // Step 10 goes to the list for the assembled image. The shot list gets step 1, which the input
    // does not name, and raw factors of 1.0 in place of the caller's 3.0.
    EXPECT_EQ(shot.ProcessList[0], 1u);
    EXPECT_EQ(shot.ProcessList[1], 0u);
    for (double f : shot.RawFactor)
        EXPECT_EQ(f, 1.0);
    EXPECT_EQ(after.ProcessList[0], 10u);
    EXPECT_EQ(after.ProcessList[1], 0u);

    // A step without its parameter gives 2; a raw-only step on a grey scan is dropped silently.
    const uint32_t list[] = {2, 5, 7, 15, 32, 12, 0};
    std::memcpy(all.ProcessList, list, sizeof list);
    double m[9] = {};
    all.pColorMatrix = m;
    EXPECT_EQ(s.setprocesspara(&all, &shot, &after), 2);
    // The relative order of the steps survives the split: 32 follows 15 in the input but moves to
    // the shot list behind 2.
    EXPECT_EQ(shot.ProcessList[0], 2u);
    EXPECT_EQ(shot.ProcessList[1], 32u);
    EXPECT_EQ(shot.ProcessList[2], 0u);
    EXPECT_EQ(after.ProcessList[0], 15u);
    EXPECT_EQ(after.ProcessList[1], 0u);
    EXPECT_EQ(s.testoneshot(&all), 0);

    // Sensor setup and pTable2 both change before this second split. Steps 7 and 12 now reach the
    // list for the assembled image, while the return stays 2.
    s.setsensortype(1);
    ASSERT_EQ(s.setscanparam(2, 8, 8, 12, 0, 0, 4, 4), 0);
    all.pTable2 = m;
    EXPECT_EQ(s.setprocesspara(&all, &shot, &after), 2);
    EXPECT_EQ(after.ProcessList[0], 7u);
    EXPECT_EQ(after.ProcessList[1], 15u);
    EXPECT_EQ(after.ProcessList[2], 12u);
    EXPECT_EQ(s.testoneshot(&all), 1);
}

// The scene is a plane in scene pixels, which bilinear sampling reproduces exactly; shot (pr, pc) is taken
// with the sensor shifted by ((n - 1 - pc) / n, (n - 1 - pr) / n) pixels, so the assembled pixel (r, c) shows
// the scene at (c + n/2 - 1/2, r + n/2 - 1/2) in scene pixels.
class ImageScanScene : public ::testing::TestWithParam<int> {};

TEST_P(ImageScanScene, ShiftedShotsAssembleToTheSceneAtNTimesTheResolution) {
    const int type = GetParam();
    const int n = type == 1 ? 2 : type == 2 ? 3 : type == 3 ? 4 : 6;
    const int W = 12, H = 10;
    const double a0 = 900, ax = 7, ay = 13;
    // One scene pixel corresponds to one result pixel, so a sensor pixel spans n x n scene pixels.
    std::vector<float> rgb(size_t(n * W) * size_t(n * H) * 3);
    const float full = 16383.0f;
    for (int Y = 0; Y < n * H; ++Y)
        for (int X = 0; X < n * W; ++X)
            for (int c = 0; c < 3; ++c)
                rgb[(size_t(Y) * size_t(n * W) + size_t(X)) * 3 + size_t(c)] = float((a0 + ax * X + ay * Y) / full);
    simbus::Sensor sensor(simbus::testModel(W, H, 14, 1));
    simbus::SensorSettings st;
    // rgb is moved from and must not be read afterwards; the expected values further down come
    // from the plane formula instead.
    st.scene = simbus::Scene::fromPixels(n * W, n * H, std::move(rgb));
    ASSERT_NE(st.scene, nullptr);
    st.noise = false;
    st.dark = 0;
    st.responsivity = 1.0 / 1000.0;
    simbus::RenderRequest rq;
    rq.width = W;
    rq.height = H;

    CImageScan s;
    s.setsensortype(0);
    ASSERT_EQ(s.setscanparam(type, W, H, 14, 0, 0, W, H), 0);
    s.setzscantype(3);
    s.setznachbearbeitung(0, 1.0);
    Plane out(n * W, n * H);
    ASSERT_EQ(s.setgrayimage(out.table(), n * W, n * H), 0);
    s.verkaemmung_start();
    std::vector<uint8_t> bytes(size_t(W) * H * 2);
    std::vector<uint16_t> frame(size_t(W) * H);
    for (int k = 0; k < n * n; ++k) {
        // Order 2 here has to agree with setzscantype(3) above. Otherwise the shots would be taken
        // at other shifts than those the scan assumes when placing them.
        const int p = scanbildfolge(n, k, 2);
        // The shift repeats the placement offset as a fraction of a sensor pixel: for n = 2 and p
        // = 0 the sensor moves by 1/2 in both directions and the shot lands at offset (1, 1).
        st.shiftX = double(n - 1 - p % n) / n;
        st.shiftY = double(n - 1 - p / n) / n;
        sensor.render(st, rq, bytes.data());
        for (size_t i = 0; i < frame.size(); ++i)
            frame[i] = uint16_t(bytes[2 * i] | (bytes[2 * i + 1] << 8));
        s.verkaemmung_add(frame.data());
    }
    s.verkaemmung_ende();
    // The last n rows and columns are skipped because their sample points can lie beyond the
    // scene. For n = 2, column 23 would need X = 23.5 while the last scene column is 23.
    for (int r = 0; r < n * H - n; ++r)
        for (int c = 0; c < n * W - n; ++c) {
            const double X = c + n / 2.0 - 0.5, Y = r + n / 2.0 - 0.5;
            // For n = 2 the first pixel samples the scene at (0.5, 0.5) and must read 900 + 3.5 +
            // 6.5 = 910.
            const double expect = a0 + ax * X + ay * Y;
            ASSERT_NEAR(out.at(r, c), expect, 1.0) << "at " << r << "," << c;
        }
}

INSTANTIATE_TEST_SUITE_P(Scan, ImageScanScene, ::testing::Values(1, 2, 3, 4));

// ---- box mean

// Mean of the pixels of the window that lie inside, rounded down.
template <class T>
std::vector<T> referenceMean(int n, int a, const std::vector<T>& in, int w, int h) {
    std::vector<T> out(in.size());
    for (int k = 0; k < h; ++k)
        for (int d = 0; d < w; ++d) {
            uint64_t sum = 0, count = 0;
            // Even sizes reach one pixel further up and left: a = 4 covers rows k - 2 to k + 1, a
            // = 3 covers k - 1 to k + 1.
            for (int r = k - a / 2; r <= k + (a + 1) / 2 - 1; ++r)
                for (int c = d - n / 2; c <= d + (n + 1) / 2 - 1; ++c)
                    if (r >= 0 && r < h && c >= 0 && c < w) {
                        sum += in[size_t(r) * w + c];
                        ++count;
                    }
            // For sizes of at least 1 the window contains its own pixel, so count is not 0. Near
            // an edge the divisor shrinks with the window instead of counting outside pixels as 0.
            out[size_t(k) * w + d] = T(sum / count);
        }
    return out;
}

TEST(BoxMean, RowOfThree) {
    std::vector<uint16_t> row = {0, 3, 6};
    void* rows[1] = {row.data()};
    ASSERT_EQ(mittelw(3, 1, rows, rows, 3, 1, 2), 0);
    // The edge pixels average two values and the middle one three: 3 / 2 gives 1, 9 / 3 gives 3
    // and 9 / 2 gives 4.
    EXPECT_EQ(row, (std::vector<uint16_t>{1, 3, 4}));
}

struct BoxCase {
    int n, a, w, h, bytes;
    bool inPlace;
};
class BoxMean : public ::testing::TestWithParam<BoxCase> {};

TEST_P(BoxMean, EqualsTheWindowMean) {
    const BoxCase c = GetParam();
    std::mt19937 rng(uint32_t(c.n * 1000 + c.a * 10 + c.w));
    // The argument only selects the pixel type T; its value is not used. A failed ASSERT leaves
    // this lambda, not the test body.
    auto run = [&](auto zero) {
        using T = decltype(zero);
        std::vector<T> in(size_t(c.w) * c.h);
        for (auto& v : in)
            v = T(rng() % (c.bytes == 1 ? 256 : 65536));
        const auto expect = referenceMean<T>(c.n, c.a, in, c.w, c.h);
        std::vector<T> out = c.inPlace ? in : std::vector<T>(in.size(), T(0));
        std::vector<void*> src(size_t(c.h)), dst(size_t(c.h));
        for (int r = 0; r < c.h; ++r) {
            // For in-place cases both tables point at the same rows, so mittelw must not average
            // pixels it has already overwritten. The expected result was computed beforehand from
            // the separate input.
            src[size_t(r)] = (c.inPlace ? out.data() : in.data()) + size_t(r) * c.w;
            dst[size_t(r)] = out.data() + size_t(r) * c.w;
        }
        ASSERT_EQ(mittelw(c.n, c.a, src.data(), dst.data(), c.w, c.h, c.bytes), 0);
        for (size_t i = 0; i < out.size(); ++i)
            ASSERT_EQ(out[i], expect[i]) << "at row " << i / size_t(c.w) << " column " << i % size_t(c.w);
    };
    if (c.bytes == 1)
        run(uint8_t(0));
    else
        run(uint16_t(0));
}

// Besides ordinary windows the cases cover ones larger than the image: 200 x 200 over 7 x 5 gives
// the mean of the whole image everywhere, and a height of 70000 does not fit into 16 bits.
INSTANTIATE_TEST_SUITE_P(Scan, BoxMean,
                         ::testing::Values(BoxCase{3, 3, 17, 11, 2, false}, BoxCase{3, 3, 17, 11, 2, true},
                                           BoxCase{4, 2, 9, 8, 2, true}, BoxCase{15, 15, 40, 33, 2, true},
                                           BoxCase{5, 1, 7, 3, 1, true}, BoxCase{1, 6, 5, 13, 1, false},
                                           BoxCase{9, 7, 4, 3, 2, true}, BoxCase{1, 1, 6, 2, 2, false},
                                           BoxCase{2, 9, 1, 1, 2, true}, BoxCase{200, 200, 7, 5, 2, true},
                                           BoxCase{3, 70000, 5, 4, 2, false}));

TEST(BoxMean, GlaettungOverContiguousBuffers) {
    std::vector<uint16_t> in = {0, 10, 20, 30, 40, 50}, out(6);
    ASSERT_EQ(glaettung(1, 2, in.data(), 3, 2, 2, out.data()), 0);
    // With a window one wide and two high, the first row has no row above it and stays as it is;
    // the second averages with it, (0 + 30) / 2 = 15.
    EXPECT_EQ(out, (std::vector<uint16_t>{0, 10, 20, 15, 25, 35}));
}

TEST(ImagePlaneTable, ShiftedViewHoldsTheImageAndFreesTheFirstRows) {
    std::vector<uint16_t> img = {1, 2, 3, 4, 5, 6, 7, 8};  // 2 x 4
    std::vector<void*> rows(4);
    for (int r = 0; r < 4; ++r)
        rows[size_t(r)] = img.data() + 2 * r;
    CImgpf view;
    // Pixels move, not just pointers: rows[2] held 5 and 6 before the call and must hold 1 and 2
    // after it, while table()[2] still has to show 5 and 6.
    ASSERT_EQ(view.setzbildp(rows.data(), 2, 4, 2, 2), 0);
    ASSERT_EQ(view.length(), 4);
    EXPECT_EQ(view.table()[0], rows[2]);
    EXPECT_EQ(view.table()[1], rows[3]);
    for (int r = 0; r < 4; ++r) {
        EXPECT_EQ(static_cast<uint16_t*>(view.table()[r])[0], 2 * r + 1);
        EXPECT_EQ(static_cast<uint16_t*>(view.table()[r])[1], 2 * r + 2);
    }
    CImgpf plain;
    // img has been rearranged by the shifted view, so only the row address is checked here: row 3
    // begins at 3 * 2 = 6 pixels.
    plain.setzbild(img.data(), 2, 4, 2);
    EXPECT_EQ(plain.table()[3], static_cast<void*>(img.data() + 6));
}

TEST(ChannelLevels, LaterImagesAreScaledToTheFirst) {
    ChanLut lut;
    ASSERT_EQ(lut.start(4, 2, 12), 0);
    std::vector<uint16_t> first = {100, 200, 100, 200, 300, 400, 300, 400};
    lut.korrektur(first.data());
    EXPECT_EQ(lut.calls(), 1);
    // The fourth channel holds the largest values, and its two pixels sum to 400 + 400 = 800.
    EXPECT_EQ(lut.referenceLevel(), 800.0);
    // The correction works in both directions: three channels are at half level and get doubled,
    // while the fourth comes down from 4000 to 400.
    std::vector<uint16_t> second = {50, 100, 50, 100, 150, 4000, 150, 4000};
    lut.korrektur(second.data());
    EXPECT_EQ(second, (std::vector<uint16_t>{100, 200, 100, 200, 300, 400, 300, 400}));
    EXPECT_EQ(lut.calls(), 2);
    lut.ende();
}

TEST(ChannelLevels, EightBitProductsAreHeldAtTheTop) {
    ChanLut lut;
    ASSERT_EQ(lut.start(8, 2, 8), 0);
    std::vector<uint8_t> first = {100, 50, 100, 50, 100, 50, 100, 50, 30, 60, 30, 60, 30, 60, 30, 60};
    lut.korrektur(first.data());
    // The first channel sums to 200 against 400 in the first image, a factor of 2. Its 200 would
    // become 400 and is held at 255 instead of wrapping to 144, and its zeros stay 0.
    std::vector<uint8_t> second = {0, 25, 0, 25, 0, 25, 200, 25, 30, 60, 30, 60, 30, 60, 30, 60};
    lut.korrektur(second.data());
    EXPECT_EQ(second, (std::vector<uint8_t>{0, 50, 0, 50, 0, 50, 255, 50, 30, 60, 30, 60, 30, 60, 30, 60}));
}

TEST(ScanDebug, CallbackReceivesTheThreeValues) {
    EXPECT_EQ(debugausgabe(1, 2, 3), 0);
    // seen has to be static because a lambda without captures, the kind that converts to a
    // function pointer, cannot use an ordinary local. It has four elements because the callback
    // copies four integers.
    static int32_t seen[4];
    setdebugcallback([](int32_t* v) { std::memcpy(seen, v, sizeof seen); });
    EXPECT_EQ(debugausgabe(4, 5, 6), 1);
    EXPECT_EQ(seen[0], 4);
    EXPECT_EQ(seen[2], 6);
    EXPECT_EQ(seen[3], 0);
    // The callback outlives this test unless it is cleared, and later calls of debugausgabe would
    // then still write into seen.
    setdebugcallback(nullptr);
}

} // namespace

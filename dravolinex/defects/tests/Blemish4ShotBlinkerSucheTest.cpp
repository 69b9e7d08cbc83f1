/*
 * Tests the search for blinking pixels in four-shot planes, the extraction of marks into a defect
 * list, and black subtraction with repair. The scenes are flat or smooth images with a few bright
 * pixels set by hand, so that exact positions and counts can be expected. One test compares the
 * filter with a plain reference loop over random scenes instead. Refused calls are checked for
 * their error and, in several cases, for leaving the output as it was.
 */
#include "BlemishKorrekturTestSupport.h"

#include "dravolinex/defects/Blemish4ShotBlinkerSuche000.h"
#include "dravolinex/defects/BlinkerFilter4Shot.h"
#include "dravolinex/defects/BlinkerParameterIndex.h"
#include "dravolinex/foundation/Errors.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace {

using dfc::Image;
using dfc::Planes;
using dfc::ThrownBy;

// A blinking sensor pixel of a four-shot image: a 2 x 2 block of its plane.
void Block(Image& im, int row, int col, uint16_t v) {
    // The block extends one row down and one column right of the given position.
    for (int dy = 0; dy < 2; ++dy)
        for (int dx = 0; dx < 2; ++dx)
            im.at(row + dy, col + dx) = v;
}

TEST(BlinkerFilter4Shot, MarksTheBlockColumnOnThreeRowPairs) {
    // The block covers rows 5 and 6, so the row pairs starting at 4, 5 and 6 touch it. For pair 4
    // the column sums rise from 2000 to 4000 at column 7 and fall back at column 9. By the rule of
    // the reference loop below, the threshold is 6000 / 16 + 20 = 395, well under both steps of
    // 2000.
    Image in(12, 15, 1000), acc(12, 15, 0);
    Block(in, 5, 7, 3000);
    EXPECT_EQ(BlinkerFilter4Shot(1, 20, 4, in.get(), acc.get()), 0);
    for (int r = 0; r < 12; ++r)
        for (int c = 0; c < 15; ++c)
            EXPECT_EQ(acc.at(r, c), (r >= 4 && r <= 6 && c == 7) ? 1 : 0) << r << ", " << c;
    // Marks add up over calls and wrap in 16 bits.
    acc.at(5, 7) = 65535;
    // The second run adds 1 again: 65535 wraps to 0, while the untouched mark at row 4 goes from 1
    // to 2.
    BlinkerFilter4Shot(1, 20, 4, in.get(), acc.get());
    EXPECT_EQ(acc.at(5, 7), 0);
    EXPECT_EQ(acc.at(4, 7), 2);
    // One column narrower than the input, so the call must fail without writing.
    Image small(12, 14, 0);
    EXPECT_EQ(BlinkerFilter4Shot(1, 20, 4, in.get(), small.get()), -1);
    EXPECT_EQ(small.px, std::vector<uint16_t>(12 * 14, 0));
}

// The row-pair flip test as worded, over blocky random scenes, the smallest sizes and shifts past the word.
TEST(BlinkerFilter4Shot, MatchesThePlainRowPairTest) {
    // The fixed seed makes every run use the same scenes. The comma expression advances the seed
    // first and then returns it without its low 8 bits.
    uint32_t seed = 3;
    auto next = [&seed] { return seed = seed * 1664525u + 1013904223u, seed >> 8; };
    // The last two sizes have too few columns or only one row, so no mark is expected in them.
    const int sizes[][2] = {{2, 4}, {3, 5}, {9, 13}, {2, 3}, {1, 8}};
    for (const auto& sz : sizes)
        for (int shift : {0, 1, 4, 63, 70})
            for (int factor : {0, 1, 3}) {
                const int rows = sz[0], cols = sz[1];
                Image in(rows, cols, 0), acc(rows, cols, 0);
                for (auto& v : in.px) // flat stretches, steps and zeros
                    v = uint16_t(next() % 3 == 0 ? next() % 4000 : 1000);
                // Starting marks of 0 to 4 show that the filter adds to the image instead of
                // overwriting it.
                for (auto& v : acc.px)
                    v = uint16_t(next() % 5);
                Image want = acc;
                for (int r = 0; r + 1 < rows && cols >= 4; ++r) {
                    std::vector<long long> sum(static_cast<size_t>(cols)), d(static_cast<size_t>(cols), 0);
                    for (int c = 0; c < cols; ++c)
                        sum[size_t(c)] = in.at(r, c) + in.at(r + 1, c);
                    // A mark at m needs steps of opposite sign at m and m + 2, both larger than
                    // the threshold; the step between them raises that threshold.
                    for (int c = 1; c < cols; ++c)
                        d[size_t(c)] = sum[size_t(c)] - sum[size_t(c - 1)];
                    for (int m = 1; m <= cols - 3; ++m) {
                        const long long both = sum[size_t(m + 1)] + sum[size_t(m + 2)];
                        // Shifting a 64-bit value by 64 or more is undefined in C++, so large
                        // shifts are replaced by their mathematical result, 0. The inner step
                        // counts as at least 1.
                        const long long T = (shift >= 63 ? 0 : both >> shift) +
                                            factor * std::max(std::llabs(d[size_t(m + 1)]), 1LL);
                        // From column 2 on, a zero step counts as +1. That matters only when T is
                        // 0, as with factor 0 and a large shift: then a falling step at m + 2 is
                        // enough for a mark. At m = 1 the zero stays and the product rules a mark
                        // out.
                        const long long a = (m >= 2 && d[size_t(m)] == 0) ? 1 : d[size_t(m)], b = d[size_t(m + 2)];
                        if (std::llabs(a) > T && std::llabs(b) > T && a * b < 0)
                            want.at(r, m) = uint16_t(want.at(r, m) + 5);
                    }
                }
                ASSERT_EQ(BlinkerFilter4Shot(5, factor, shift, in.get(), acc.get()), 0);
                ASSERT_EQ(acc.px, want.px) << rows << "x" << cols << " shift " << shift << " factor " << factor;
            }
}

TEST(Blemish4ShotBlinkerSuche000, OneColourOnceInBothDirections) {
    // A block in one plane alone is reported; the same block in both red and green is not.
    struct Case {
        bool red, green;
        bool found;
    } cases[] = {{true, false, true}, {true, true, false}, {false, true, true}};
    for (const Case& cs : cases) {
        Planes p(17, 21, 1000, 1200, 900); // odd sizes
        if (cs.red)
            Block(p.r, 6, 8, 3000);
        if (cs.green)
            Block(p.g, 6, 8, 3500);
        // Both corners are inclusive, so 16 and 20 cover all 17 rows and 21 columns.
        CBereich all{0, 0, 16, 20};
        CBlemishPixel2 list(10000);
        // The list begins with an old point and an old column. The counts expected below show that
        // the search replaces the points and leaves the column entry.
        list.AnzPunktDefekte = list.PunktDefektListe->AddPunktDefekt(1, 1);
        list.AnzSpaltenDefekte = list.SpaltenDefektListe->AddSpaltenDefekt(3, 0, 5);
        Blemish4ShotBlinkerSuche000 k;
        EXPECT_EQ(k.Suchen(&all, p.r.get(), p.g.get(), p.b.get(), &list), 0);
        EXPECT_EQ(list.Zeilenanzahl, 17);
        EXPECT_EQ(list.Spaltenanzahl, 21);
        EXPECT_EQ(list.AnzSpaltenDefekte, 1);
        ASSERT_EQ(list.AnzPunktDefekte, cs.found ? 1 : 0) << cs.red << cs.green;
        if (cs.found) {
            EXPECT_EQ((*list.PunktDefektListe)[0].row, 6);
            EXPECT_EQ((*list.PunktDefektListe)[0].col, 8);
        }
    }
}

TEST(Blemish4ShotBlinkerSuche000, RegionMarksAndSums) {
    Planes p(17, 21, 1000, 1200, 900);
    Block(p.b, 9, 10, 4000);
    CBereich region{3, 2, 14, 18}; // 12 x 17
    Blemish4ShotBlinkerSuche000 k;
    // The array is indexed by the named constants; entries not set here stay 0.
    int block[21] = {};
    block[dlx::defects::kBlkFourShotFactor] = 20;
    block[dlx::defects::kBlkFourShotShift] = 4;
    block[dlx::defects::kBlkFourShotWeight] = 3;
    EXPECT_EQ(k.SetParameter(block, nullptr), 1);
    Image marks(12, 17, 5), sums(12, 17, 7);
    EXPECT_EQ(k.Suchen(&region, p.r.get(), p.g.get(), p.b.get(), marks.get()), 0);
    // Marks are relative to the region: plane position (9, 10) less the corner (3, 2) is (6, 8).
    // The weight 3 is added to the initial 5, giving 8.
    for (int r = 0; r < 12; ++r)
        for (int c = 0; c < 17; ++c)
            EXPECT_EQ(marks.at(r, c), (r == 6 && c == 8) ? 8 : 5) << r << ", " << c;
    EXPECT_EQ(k.SuchenE(&region, p.r.get(), p.g.get(), p.b.get(), sums.get()), 0);
    EXPECT_EQ(sums.at(6, 8), 16 + 2 * 16);
    // The start entry carries the previous search's region.
    EXPECT_STREQ(k.GetTimeTable()->texts[0], "Start Suche : 12 17 0 0 ");
    EXPECT_EQ(k.GetTimeTable()->count, 11);
}

TEST(Blemish4ShotBlinkerSuche000, RefusesBadRegionsAndSizes) {
    Planes p(10, 12, 1000, 1200, 900);
    Image odd(10, 11);
    CBlemishPixel2 list(10000);
    Blemish4ShotBlinkerSuche000 k;
    // Row 10 is one past the last row of a ten-row plane, so the first region must be refused,
    // while the second fits exactly.
    CBereich outside{0, 0, 10, 11}, all{0, 0, 9, 11};
    EXPECT_EQ(ThrownBy([&] { k.Suchen(&outside, p.r.get(), p.g.get(), p.b.get(), &list); }), dlx::kErrRefusedRadius);
    EXPECT_EQ(ThrownBy([&] { k.Suchen(&all, p.r.get(), odd.get(), p.b.get(), &list); }), dlx::kErrSizeMismatch);
    Image tooSmall(10, 11, 4);
    EXPECT_EQ(ThrownBy([&] { k.Suchen(&all, p.r.get(), p.g.get(), p.b.get(), tooSmall.get()); }),
              dlx::kErrSizeMismatch);
    // The unchanged 4s prove that the size is checked before anything is written.
    EXPECT_EQ(tooSmall.px, std::vector<uint16_t>(110, 4));
}

TEST(ExtractBlinkerPixel, OffsetsAndThreshold) {
    Image map(6, 7, 0);
    // The threshold is exclusive: with 8, the pixel holding 9 is taken and the one holding 8 is
    // not.
    map.at(3, 4) = 9;
    map.at(1, 1) = 8;
    map.at(0, 6) = 9; // first row, last column
    map.at(2, 0) = 12;
    CBlemishPixel2 list(10000);
    list.AnzPunktDefekte = list.PunktDefektListe->AddPunktDefekt(0, 0);
    // The column offset comes before the row offset: map position (0, 6) becomes row 0 + 20 and
    // column 6 + 10. The point added beforehand is gone, as just three entries remain.
    EXPECT_EQ(ExtractBlinkerPixel(8, map.get(), &list, 10, 20), 0);
    ASSERT_EQ(list.AnzPunktDefekte, 3);
    const int want[3][2] = {{20, 16}, {22, 10}, {23, 14}}; // raster order
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ((*list.PunktDefektListe)[i].row, want[i][0]) << i;
        EXPECT_EQ((*list.PunktDefektListe)[i].col, want[i][1]) << i;
    }
    EXPECT_EQ(ExtractBlinkerPixel(8, nullptr, &list, 0, 0), -1);
    // A missing map leaves the earlier result in the list.
    EXPECT_EQ(list.AnzPunktDefekte, 3);
}

TEST(SchwarzabzugMitBlinkerkorrektur, ClampsAndRepairsBrightPixels) {
    Image img = dfc::SmoothBayer(12, 13), black(12, 13, 150), out(12, 13, 0);
    // This pixel is darker than the black level of 150, so its difference must stop at 0 and not
    // wrap around.
    img.at(0, 0) = 100;
    // Above the limit of 16000, so it must be repaired; mere subtraction would leave 16233, which
    // the bound of 15233 below rejects.
    img.at(6, 6) = 16383;
    EXPECT_EQ(SchwarzabzugMitBlinkerkorrektur(16000, img.get(), black.get(), out.get()), 0);
    EXPECT_EQ(out.at(0, 0), 0);
    EXPECT_EQ(out.at(1, 1), img.at(1, 1) - 150);
    EXPECT_LT(out.at(6, 6), 16383 - 150 - 1000);
    // In place gives the same.
    Image same = img;
    // Input and output are the same image here, so the repair must not be disturbed by values
    // already written.
    SchwarzabzugMitBlinkerkorrektur(16000, same.get(), black.get(), same.get());
    EXPECT_EQ(same.px, out.px);
    Image small(12, 12, 3);
    EXPECT_EQ(SchwarzabzugMitBlinkerkorrektur(16000, img.get(), black.get(), small.get()), -1);
    EXPECT_EQ(SchwarzabzugMitBlinkerkorrektur(16000, nullptr, black.get(), out.get()), -1);
    EXPECT_EQ(SchwarzabzugMitBlinkerkorrektur(16000, img.get(), nullptr, out.get()), -1);
    EXPECT_EQ(small.px, std::vector<uint16_t>(144, 3));
}

} // namespace

/*
 * Checks how colour planes are assembled from raw shots taken at offset positions, and what
 * follows: border repetition, shot statistics, balance gains, green and colour averaging,
 * filtering and output. Small planes with flat or seeded random values go in as matrix views, and
 * the results are compared with a second computation written out in the test. Statistics give a
 * mean per shot class, the gain evaluation turns means into factors, and the balance applies them,
 * so tests that chain them keep that order. The scan operations answer 0 on success and -1 on
 * refusal.
 */
#include "dravolinex/interfaces/piezo/ScanAssembly.h"

#include "dravolinex/foundation/GaussFilter000.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <memory>
#include <random>
#include <vector>

namespace {

// A plane with its own pixels.
struct AssemblyImg {
    // Owns the samples; m only points into this vector, so whatever replaces the vector's storage
    // has to be followed by a new Init of m.
    std::vector<uint16_t> px;
    CI2Matrix m;
    AssemblyImg(int rows, int columns, uint16_t v = 0) : px(size_t(rows) * columns, v) {
        m.Init(rows, columns, px.data());
    }
    // A memberwise copy would leave the new m pointing at the pixels of o; Init ties it to the
    // copied vector.
    AssemblyImg(const AssemblyImg& o) : px(o.px) { m.Init(o.m.rows, o.m.columns, px.data()); }
    // Moving the vector leaves o.m untouched, so its rows and columns can still be read
    // afterwards. Being noexcept, this constructor is the one std::vector uses when it grows, as
    // in the push_back loops below.
    AssemblyImg(AssemblyImg&& o) noexcept : px(std::move(o.px)) { m.Init(o.m.rows, o.m.columns, px.data()); }
    AssemblyImg& operator=(const AssemblyImg& o) {
        px = o.px;
        m.Init(o.m.rows, o.m.columns, px.data());
        return *this;
    }
    uint16_t& at(int r, int c) { return px[size_t(r) * m.columns + c]; }
    // Lets a test write &raw where an operation wants a CI2Matrix*. The price is that the address
    // of the AssemblyImg itself has to be taken with std::addressof.
    CI2Matrix* operator&() { return &m; }
};

// Both bounds are inclusive. A seed repeats its plane on one standard library, but the
// distribution may give other numbers on another, so expectations are computed from the plane.
AssemblyImg Random(int rows, int columns, int lo, int hi, unsigned seed) {
    AssemblyImg p(rows, columns);
    std::mt19937 g(seed);
    std::uniform_int_distribution<int> d(lo, hi);
    for (auto& v : p.px)
        v = uint16_t(d(g));
    return p;
}

// Each of the four shots is a flat plane, so the value of an output pixel tells which shot
// supplied it: 10, 20, 30 or 40. Together the shots step through a 2 x 2 block, which puts red and
// blue on each inner pixel once and green twice.
TEST(ScanAssembly, TwoByTwoRotationFillsColoursOnceAndGreenTwice) {
    const int offsets[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    AssemblyImg R(8, 8), G(8, 8), B(8, 8);
    for (int s = 0; s < 4; ++s) {
        AssemblyImg raw(8, 8, uint16_t(10 * (s + 1)));
        RGBRotPosition pos(offsets[s][0], offsets[s][1], 2, 2);
        ASSERT_EQ(AssembleScanImage000(0, &pos, &raw, &R, &G, &B), 0);
    }
    auto shotValue = [&](int ox, int oy) {
        for (int s = 0; s < 4; ++s)
            if (offsets[s][0] == ox && offsets[s][1] == oy)
                return 10 * (s + 1);
        return -1;
    };
    // The rim is left out because not every shot reaches it: with phase 0 blue lands one column
    // right of red, so column 0 receives no blue at any offset.
    for (int y = 1; y < 6; ++y)
        for (int x = 1; x < 6; ++x) {
            // phase 0: red at the block origin, G1 one column right, G2 one row down, blue diagonal
            EXPECT_EQ(R.at(y, x), shotValue(x % 2, y % 2)) << y << "," << x;
            EXPECT_EQ(B.at(y, x), shotValue((x + 1) % 2, (y + 1) % 2)) << y << "," << x;
            // For y = 1, x = 2 red comes from offset (0, 1) and is 40, blue from (1, 0) and is 20,
            // and green is 30 + 10 = 40 from (1, 1) and (0, 0). The two green shots are diagonal
            // to each other, so a green pixel is 40 or 60.
            EXPECT_EQ(G.at(y, x), shotValue((x + 1) % 2, y % 2) + shotValue(x % 2, (y + 1) % 2)) << y << "," << x;
        }
}

// The parameter is the Bayer phase: its upper bit is red's row in the 2 x 2 cell and its lower bit
// red's column, so phase 2 has red at row 1, column 0.
class AssemblyPhase : public ::testing::TestWithParam<int> {};

TEST_P(AssemblyPhase, DefaultPositionReproducesTheMosaicAndLeavesTheLastTwoColumns) {
    const int phase = GetParam(), pr = phase >> 1, pc = phase & 1;
    const int rows = 8, cols = 10;
    AssemblyImg raw = Random(rows, cols, 0, 16383, 7 + phase);
    // R and B start at 7777 so that untouched pixels can be told from filled ones. The zero in the
    // greens makes the expected value the same whether a sample is stored or added.
    AssemblyImg R(rows, cols, 7777), G1(rows, cols, 0), G2(rows, cols, 0), B(rows, cols, 7777);
    RGBScanPosition pos;
    ASSERT_EQ(AssembleScanImage000(phase, &pos, &raw, &R, &G1, &G2, &B), 0);
    for (int y = 0; y < rows; ++y)
        for (int x = 0; x < cols; ++x) {
            // The last two rows stay untouched as well as the last two columns: of 8 x 10 pixels,
            // rows 0 to 5 and columns 0 to 7 are filled.
            const bool used = y < rows - 2 && x < cols - 2;
            const int ry = y % 2, rx = x % 2;
            const uint16_t v = raw.at(y, x);
            if (ry == pr && rx == pc) {
                EXPECT_EQ(R.at(y, x), used ? v : 7777) << y << "," << x;
            }
            if (ry == pr && rx != pc) {
                EXPECT_EQ(G1.at(y, x), used ? v : 0) << y << "," << x;
            }
            if (ry != pr && rx == pc) {
                EXPECT_EQ(G2.at(y, x), used ? v : 0) << y << "," << x;
            }
            if (ry != pr && rx != pc) {
                EXPECT_EQ(B.at(y, x), used ? v : 7777) << y << "," << x;
            }
        }
}

// Relative placement: red at the block origin, every other sample at its Bayer offset from red times the half x
// step, in rows as well; 000 adds both greens into G, 001 keeps only the green of red's row, 002 only the green of
// red's column.
TEST_P(AssemblyPhase, RelativePlacementPutsEverySampleAtItsOffsetFromRed) {
    const int phase = GetParam(), pr = phase >> 1, pc = phase & 1;
    // Large enough for the displaced samples: the last block starts at row 20, column 18, and a
    // shift of 2 either way keeps targets within rows 0 to 22 and columns 0 to 20. The nonzero
    // fill separates adding from storing.
    const int rows = 28, columns = 24, fill = 7;
    RGBRotPosition pos(2, 2, 4, 6); // half x step 2; the y step only spaces the blocks
    AssemblyImg raw(8, 10);
    // Each raw value encodes its position, since the column stays below 16: 152 = 100 + 16 * 3 + 4
    // can only come from row 3, column 4.
    for (int r = 0; r < 8; ++r)
        for (int c = 0; c < 10; ++c)
            raw.at(r, c) = uint16_t(100 + 16 * r + c);
    for (int form = 0; form < 3; ++form) {
        AssemblyImg R(rows, columns, fill), G(rows, columns, fill), B(rows, columns, fill);
        AssemblyImg eR = R, eG = G, eB = B;
        for (int i = 0; i < 4; ++i)
            for (int j = 0; j < 5; ++j) {
                const int orow = 2 + 6 * i, ocol = 2 + 4 * j;
                auto at = [&](int cr, int cc) { return raw.at(2 * i + cr, 2 * j + cc); };
                auto put = [&](AssemblyImg& e, int cr, int cc, bool add) {
                    // The distance to red is taken in cell units and scaled by 2 in both
                    // directions, and it can be negative: blue of phase 0 lands at (+2, +2) from
                    // red, blue of phase 3 at (-2, -2).
                    uint16_t& d = e.at(orow + 2 * (cr - pr), ocol + 2 * (cc - pc));
                    d = uint16_t(add ? d + at(cr, cc) : at(cr, cc));
                };
                put(eR, pr, pc, false);
                put(eB, 1 - pr, 1 - pc, false);
                // The greens of a block go to different pixels, so form 0 gives the fill plus one
                // sample: in phase 0 the first green, 101, lands at row 2, column 4 and reads 108
                // there. Form 1 stores it as plain 101.
                if (form != 2)
                    put(eG, pr, 1 - pc, form == 0); // green of red's row
                if (form != 1)
                    put(eG, 1 - pr, pc, form == 0); // green of red's column
            }
        const int rc = form == 0   ? AssembleScanImage000(phase, &pos, &raw, &R, &G, &B)
                       : form == 1 ? AssembleScanImage001(phase, &pos, &raw, &R, &G, &B)
                                   : AssembleScanImage002(phase, &pos, &raw, &R, &G, &B);
        ASSERT_EQ(rc, 0);
        EXPECT_EQ(R.px, eR.px) << "form " << form;
        EXPECT_EQ(G.px, eG.px) << "form " << form;
        EXPECT_EQ(B.px, eB.px) << "form " << form;
    }
}

TEST_P(AssemblyPhase, BorderMirrorStartsEachPlaneAtItsCellPosition) {
    const int phase = GetParam(), pr = phase >> 1, pc = phase & 1;
    // (x, y) of R, G1, G2, B in the cell
    const int ox[4] = {pc, 1 - pc, pc, 1 - pc}, oy[4] = {pr, pr, 1 - pr, 1 - pr};
    const int rows = 8, cols = 10;
    std::vector<AssemblyImg> planes;
    for (int k = 0; k < 4; ++k)
        planes.push_back(Random(rows, cols, 0, 4000, 30 + k));
    const std::vector<AssemblyImg> before = planes;
    RGBScanPosition pos;
    ASSERT_EQ(EvaluateScanBorderMirrow000(phase, &pos, &planes[0], &planes[1], &planes[2], &planes[3]), 0);
    for (int k = 0; k < 4; ++k) {
        AssemblyImg& p = planes[k];
        // With 8 x 10 planes the region ends at column 7 or 8 and row 5 or 6, so one more column
        // and row exist to take the repeated edge.
        const int lastCol = ox[k] + cols - 2 - 1, lastRow = oy[k] + rows - 2 - 1;
        for (int y = oy[k]; y <= lastRow; ++y)
            for (int x = ox[k]; x <= lastCol; ++x)
                ASSERT_EQ(p.at(y, x), const_cast<AssemblyImg&>(before[k]).at(y, x)) << k; // the region stays
        for (int y = oy[k]; y <= lastRow; ++y) {
            EXPECT_EQ(p.at(y, lastCol + 1), p.at(y, lastCol)) << k; // the edge repeated once outside
            // The left or upper edge has room for a repeat only if the region starts at 1; a plane
            // starting at 0 has nothing outside on that side.
            if (ox[k] == 1) {
                EXPECT_EQ(p.at(y, 0), p.at(y, 1)) << k;
            }
        }
        for (int x = 0; x < cols; ++x) {
            EXPECT_EQ(p.at(lastRow + 1, x), p.at(lastRow, x)) << k;
            if (oy[k] == 1) {
                EXPECT_EQ(p.at(0, x), p.at(1, x)) << k;
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Phases, AssemblyPhase, ::testing::Values(0, 1, 2, 3));

// The extra arguments are a limit and a plane of counters. Samples at or above 4000 count, the
// limit itself included, and two identical calls leave 2 in the counters, so they accumulate over
// the shots.
TEST(ScanAssembly, CountingFormCountsSaturatedSamplesAtTheirRawPosition) {
    AssemblyImg raw = Random(6, 6, 0, 100, 3);
    raw.at(1, 2) = 4000;
    raw.at(2, 2) = 4095;
    AssemblyImg R(6, 6), G1(6, 6), G2(6, 6), B(6, 6), counts(6, 6);
    RGBScanPosition pos;
    ASSERT_EQ(AssembleScanImage000(0, &pos, &raw, &R, &G1, &G2, &B, 4000, &counts), 0);
    ASSERT_EQ(AssembleScanImage000(0, &pos, &raw, &R, &G1, &G2, &B, 4000, &counts), 0);
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 6; ++x)
            EXPECT_EQ(counts.at(y, x), (y == 1 || y == 2) && x == 2 ? 2 : 0) << y << "," << x;
}

TEST(ScanAssembly, RefusalsWriteNothing) {
    AssemblyImg raw(6, 6, 5), R(6, 6, 1), G(6, 6, 1), B(6, 6, 1), G2(6, 6, 1);
    // An offset must stay below its step, so 2 with a step of 2 is out of range; 7 x 6 shots are
    // 42, more than the 40 entries of the class arrays; and a step of zero spans no shots.
    RGBScanPosition offsetTooBig(2, 0, 2, 2), tooMany(0, 0, 7, 6), zeroStep(0, 0, 0, 2);
    RGBScanPosition ok;
    RGBRotPosition rot(0, 2, 2, 2);
    EXPECT_EQ(AssembleScanImage000(4, &ok, &raw, &R, &G, &B), -1);
    EXPECT_EQ(AssembleScanImage000(-1, &ok, &raw, &R, &G, &G2, &B), -1);
    EXPECT_EQ(AssembleScanImage000(0, &offsetTooBig, &raw, &R, &G, &B), -1);
    EXPECT_EQ(AssembleScanImage000(0, &tooMany, &raw, &R, &G, &B), -1);
    EXPECT_EQ(AssembleScanImage000(0, &zeroStep, &raw, &R, &G, &B), -1);
    EXPECT_EQ(AssembleScanImage001(0, &rot, &raw, &R, &G, &B), -1);
    EXPECT_EQ(EvaluateScanBorderMirrow000(5, &ok, &R, &G, &G2, &B), -1);
    double S[4][40] = {};
    CBereich_Offset region;
    region.Init(0, 0, 5, 5);
    EXPECT_EQ(EvaluateScanStatistik000(&tooMany, &region, &R, &G, &G2, &B, 0, 100, 42, S[0], S[1], S[2], S[3]), -1);
    double F[4][40] = {};
    // Forty classes are the limit: 41 is refused while 40 passes, even though the zero means give
    // nothing to balance.
    EXPECT_EQ(EvaluateScanBalance000(41, 0, S[0], S[1], S[2], S[3], F[0], F[1], F[2], F[3]), -1);
    EXPECT_EQ(EvaluateScanBalance000(40, 0, S[0], S[1], S[2], S[3], F[0], F[1], F[2], F[3]), 0);
    EXPECT_EQ(EvaluateScanBalance001(41, 0, S[0], S[1], S[2], S[3], F[0], F[1], F[2]), -1);
    EXPECT_EQ(EvaluateScanBalance001(4, 0, S[0], S[1], S[2], S[3], F[0], F[1], nullptr), -1);
    // one plane of another size is enough for a refusal
    AssemblyImg wide(6, 7, 1);
    RGBRotPosition rotOk;
    EXPECT_EQ(AssembleScanImage001(0, &rotOk, &raw, &R, &G, &wide), -1);
    EXPECT_EQ(AssembleScanImage002(0, &rotOk, &raw, &R, &wide, &B), -1);
    EXPECT_EQ(EvaluateScanStatistik000(&ok, &region, &R, &wide, &G2, &B, 0, 100, 4, S[0], S[1], S[2], S[3]), -1);
    EXPECT_EQ(EvaluateScanStatistik000(&ok, &region, &R, &G, &G2, &wide, 0, 100, 4, S[0], S[1], S[2], S[3]), -1);
    EXPECT_EQ(ScanFilter004(&region, 4095, 1, 0, &R, &G, &G2, &wide), -1);
    EXPECT_EQ(ScanOut000(&region, &R, &G, &G2, &wide, &raw, &raw, &raw), -1);
    for (AssemblyImg* p : {std::addressof(R), std::addressof(G), std::addressof(B), std::addressof(G2)})
        for (uint16_t v : p->px)
            ASSERT_EQ(v, 1);
}

TEST(ScanBalance, EqualShotsGiveUnitGainsAndUnchangedPlanes) {
    std::vector<AssemblyImg> P;
    for (int k = 0; k < 4; ++k)
        P.push_back(Random(6, 8, 300, 3000, 50 + k));
    // one brightness per plane: every shot class sees the same mean
    for (AssemblyImg& p : P)
        for (auto& v : p.px)
            v = p.px[0];
    const std::vector<AssemblyImg> before = P;
    RGBScanPosition pos;
    CBereich_Offset whole;
    whole.Init(0, 0, 7, 5);
    double S[4][40], F[4][40];
    ASSERT_EQ(EvaluateScanStatistik000(&pos, &whole, &P[0], &P[1], &P[2], &P[3], 200, 4094, 4, S[0], S[1], S[2], S[3]),
              0);
    ASSERT_EQ(EvaluateScanBalance000(4, 100, S[0], S[1], S[2], S[3], F[0], F[1], F[2], F[3]), 0);
    // The gains are compared in the 13-bit fixed point of the balance, where 1 is 8192. The cast
    // truncates, so a gain even slightly under 1 would read 8191 and fail.
    for (int p = 0; p < 4; ++p)
        for (int k = 0; k < 4; ++k)
            EXPECT_EQ(static_cast<int>(F[p][k] * 8192), 8192);
    ASSERT_EQ(ScanBalance002(&pos, 100, 4095, 4, F[0], F[1], F[2], F[3], &P[0], &P[1], &P[2], &P[3]), 0);
    for (int p = 0; p < 4; ++p)
        EXPECT_EQ(P[p].px, before[p].px);
}

TEST(ScanBalance, DarkAndSaturatedPixelsStayOutOfTheStatistics) {
    // class 0 (even row, even column) holds 1000 and one pixel at the maximum, class 1 holds 500 and one under
    // 2 x black; classes 2 and 3 hold nothing usable.
    const int black = 100, maximum = 4095;
    AssemblyImg P1(4, 4, 0), P2(4, 4, 0), P3(4, 4, 0), P4(4, 4, 0);
    for (AssemblyImg* p : {std::addressof(P1), std::addressof(P2), std::addressof(P3), std::addressof(P4)}) {
        // The zeros filling the rest of the plane fall below 200 and are left out as well,
        // otherwise class 0 could not average exactly 1000.
        p->at(0, 0) = 1000;
        p->at(2, 2) = 1000;
        p->at(0, 2) = 4095;
        p->at(0, 1) = 500;
        p->at(2, 3) = 500;
        p->at(2, 1) = 150;
    }
    RGBScanPosition pos;
    CBereich_Offset whole;
    whole.Init(0, 0, 3, 3);
    double S[4][40], F[4][40];
    ASSERT_EQ(
        EvaluateScanStatistik000(&pos, &whole, &P1, &P2, &P3, &P4, 2 * black, maximum - 1, 4, S[0], S[1], S[2], S[3]),
        0);
    EXPECT_DOUBLE_EQ(S[0][0], 1000);
    EXPECT_DOUBLE_EQ(S[0][1], 500);
    EXPECT_DOUBLE_EQ(S[0][2], 0);
    EXPECT_DOUBLE_EQ(S[0][3], 0);
    ASSERT_EQ(EvaluateScanBalance000(4, black, S[0], S[1], S[2], S[3], F[0], F[1], F[2], F[3]), 0);
    EXPECT_DOUBLE_EQ(F[0][0], 1.0);
    // The brightest class is the reference and both means are taken above black: (1000 - 100) /
    // (500 - 100) = 2.25.
    EXPECT_DOUBLE_EQ(F[0][1], 900.0 / 400.0);
    EXPECT_DOUBLE_EQ(F[0][2], 1.0); // empty class: no gain, no division by zero
    ASSERT_EQ(ScanBalance002(&pos, black, maximum, 4, F[0], F[1], F[2], F[3], &P1, &P2, &P3, &P4), 0);
    // 2.25 is 18432 in fixed point, and 400 * 18432 >> 13 is exactly 900, to which black is added
    // back.
    EXPECT_EQ(P1.at(0, 1), 100 + ((400 * int64_t(900.0 / 400.0 * 8192)) >> 13)); // class 1 raised to 1000
    EXPECT_EQ(P1.at(1, 0), 0);                                                   // class 2 pixel left at its value
    EXPECT_EQ(P1.at(0, 0), 1000);
}

// Class 1 lies under black and class 2 exactly on it. Dividing would give 800 / -20 = -40 and a
// division by zero, so both keep 1; class 3 gets 800 / 400 = 2.
TEST(ScanBalance, MeanAtOrBelowBlackKeepsUnitGain) {
    double S[4][40] = {{900, 80, 100, 500}}, F[4][40];
    for (int p = 1; p < 4; ++p)
        for (int k = 0; k < 4; ++k)
            S[p][k] = S[0][k];
    ASSERT_EQ(EvaluateScanBalance000(4, 100, S[0], S[1], S[2], S[3], F[0], F[1], F[2], F[3]), 0);
    EXPECT_DOUBLE_EQ(F[0][1], 1.0);
    EXPECT_DOUBLE_EQ(F[0][2], 1.0);
    EXPECT_DOUBLE_EQ(F[0][3], 2.0);
}

TEST(ScanMittelung, EqualGreensGiveTheirValue) {
    AssemblyImg g = Random(6, 7, 0, 16383, 11);
    AssemblyImg g2 = g, W(6, 7), A(6, 7);
    CBereich region;
    region.Init(0, 0, 6, 5);
    ASSERT_EQ(ScanMittelungGruen000(&region, &g, &g2, &W, &A), 0);
    EXPECT_EQ(W.px, g.px);
    EXPECT_EQ(A.px, g.px);
}

// The colour refinement of one pixel from the words: second differences at distance 2, the estimate along the
// smoother direction of K, the weighted mean.
int RefColour(AssemblyImg& K, AssemblyImg& G, int y, int x, int shift, bool thresholded) {
    const long long k = K.at(y, x), g = G.at(y, x);
    const long long ch = std::llabs(2 * k - K.at(y, x - 2) - K.at(y, x + 2));
    const long long cv = std::llabs(2 * k - K.at(y - 2, x) - K.at(y + 2, x));
    const long long gh = std::llabs(2 * g - G.at(y, x - 2) - G.at(y, x + 2));
    const long long gv = std::llabs(2 * g - G.at(y - 2, x) - G.at(y + 2, x));
    // The estimate is green here plus the mean of colour minus green at the two neighbours: with g
    // = 500, colours 700 and 720 and greens 480 and 500 it is 500 + (1420 - 980) / 2 = 720.
    const long long eh = g + ((K.at(y, x - 2) + K.at(y, x + 2) - G.at(y, x - 2) - G.at(y, x + 2)) >> 1);
    const long long ev = g + ((K.at(y - 2, x) + K.at(y + 2, x) - G.at(y - 2, x) - G.at(y + 2, x)) >> 1);
    const long long c = ch <= cv ? ch : cv, gd = ch <= cv ? gh : gv, e = ch <= cv ? eh : ev;
    // The thresholded forms leave the pixel alone unless the colour difference clearly exceeds the
    // green one: for gd = 10 and shift 2, c = 40 keeps k and 41 refines it.
    if (thresholded && !(c > (gd << shift)))
        return int(k);
    if (gd + c == 0)
        return int(k);
    // The weights are crossed, so a rough colour beside a smooth green leans on the estimate: gd =
    // 10 and c = 30 give (10 * k + 30 * e) / 40. The estimate can leave the pixel range, for
    // instance 32766 with green 16383 between zeros and neighbouring colours of 16383, hence the
    // clamp.
    return int(std::clamp<long long>((gd * k + c * e) / (gd + c), 0, 16383));
}

TEST(ScanMittelung, ColourAveragingFollowsTheGreenDetail) {
    AssemblyImg K = Random(9, 10, 0, 16383, 21), G = Random(9, 10, 0, 16383, 22);
    CBereich whole;
    whole.Init(0, 0, 9, 8);
    for (int shift : {0, 2}) {
        AssemblyImg out0(9, 10), out2(9, 10);
        ASSERT_EQ(ScanMittelungFarbe000(&whole, 16383, &K, &G, &out0), 0);
        ASSERT_EQ(ScanMittelungFarbe002(&whole, 16383, shift, &K, &G, &out2), 0);
        for (int y = 0; y < 9; ++y)
            for (int x = 0; x < 10; ++x) {
                const bool inner = y >= 2 && y < 7 && x >= 2 && x < 8;
                EXPECT_EQ(out0.at(y, x), inner ? RefColour(K, G, y, x, 0, false) : K.at(y, x)) << y << "," << x;
                EXPECT_EQ(out2.at(y, x), inner ? RefColour(K, G, y, x, shift, true) : K.at(y, x)) << y << "," << x;
            }
    }
}

TEST(ScanOut, PlainOutputAveragesTheGreensOverTheRegion) {
    AssemblyImg P1 = Random(6, 6, 0, 999, 1), P2 = Random(6, 6, 0, 999, 2), P3 = Random(6, 6, 0, 999, 3),
                P4 = Random(6, 6, 0, 999, 4);
    const AssemblyImg g2 = P2, g3 = P3;
    AssemblyImg O1(3, 4), O2(3, 4), O3(3, 4);
    CBereich region;
    region.Init(1, 2, 4, 4); // columns 1..4, rows 2..4
    ASSERT_EQ(ScanOut000(&region, &P1, &P2, &P3, &P4, &O1, &O2, &O3), 0);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 4; ++x) {
            EXPECT_EQ(O1.at(y, x), P1.at(y + 2, x + 1));
            EXPECT_EQ(O2.at(y, x),
                      (const_cast<AssemblyImg&>(g2).at(y + 2, x + 1) + const_cast<AssemblyImg&>(g3).at(y + 2, x + 1)) >>
                          1);
            EXPECT_EQ(O3.at(y, x), P4.at(y + 2, x + 1));
        }
}

TEST(ScanOut, FiltersRunOnTinyPlanesAndKeepFlatPlanesFlat) {
    // A flat scene stays flat through every merge, refinement and smoothing.
    for (int variant = 0; variant < 5; ++variant) {
        AssemblyImg P1(8, 8, 700), P2(8, 8, 500), P3(8, 8, 500), P4(8, 8, 300);
        AssemblyImg O1(8, 8), O2(8, 8), O3(8, 8);
        CBereich whole;
        whole.Init(0, 0, 7, 7);
        int rc = -9;
        switch (variant) {
        case 0:
            rc = ScanFilter000(&whole, &P1, &P2, &P3, &P4, &O1, &O2, &O3);
            break;
        case 1:
            rc = ScanFilter001(&whole, 16383, &P1, &P2, &P3, &P4, &O1, &O2, &O3);
            break;
        case 2:
            rc = ScanFilter002(&whole, 16383, &P1, &P2, &P3, &P4, &O1, &O2, &O3);
            break;
        case 3:
            rc = ScanFilter003(&whole, 16383, 1, &P1, &P2, &P3, &P4, &O1, &O2, &O3);
            break;
        default:
            rc = ScanFilter004(&whole, 16383, 1, 1, &P1, &P2, &P3, &P4, &O1, &O2, &O3);
            break;
        }
        ASSERT_EQ(rc, 0) << variant;
        for (int i = 0; i < 64; ++i) {
            EXPECT_EQ(O1.px[i], 700) << variant;
            EXPECT_EQ(O2.px[i], 500) << variant;
            EXPECT_EQ(O3.px[i], 300) << variant;
        }
    }
    AssemblyImg P1(8, 8, 700), P2(8, 8, 500), P3(8, 8, 500), P4(8, 8, 300);
    CBereich whole;
    whole.Init(0, 0, 7, 7);
    // Without output planes the results replace the inputs: red in P1, the merged green in P2 and
    // blue in P4. Nothing is demanded of P3 afterwards.
    ASSERT_EQ(ScanFilter004(&whole, 16383, 0, 0, &P1, &P2, &P3, &P4), 0);
    for (int i = 0; i < 64; ++i) {
        EXPECT_EQ(P1.px[i], 700);
        EXPECT_EQ(P2.px[i], 500);
        EXPECT_EQ(P4.px[i], 300);
    }
}

TEST(ScanAssembly, CompletionDoublesTheLastGreenAndScalesColours) {
    AssemblyImg R(3, 3, 100), G(3, 3, 200), B(3, 3, 50);
    G.at(0, 2) = 150; // one green sample where two were expected
    ASSERT_EQ(ScanAssembleErgaenzung00(16383, &R, &G, &B), 0);
    // The lone green is doubled from 150 to 300, and the colours follow by the ratio to the
    // regular green, 300 / 200: red goes from 100 to 150 and blue from 50 to 75.
    EXPECT_EQ(G.at(0, 2), 300);
    EXPECT_EQ(R.at(0, 2), 100 * 2 * 150 / 200);
    EXPECT_EQ(B.at(0, 2), 50 * 2 * 150 / 200);
}

// The green that deviates less from its own smoothed plane weighs more: a flat G1 (its smoothing is itself) beside
// a busy G2 gives W = G1 wherever G2 deviates; A is always the mean. Then random greens against the words, over
// the whole planes and through a region of larger planes (the region copied out first).
TEST(ScanMittelung, GreenAveragingWeighsTheQuieterGreen) {
    {
        AssemblyImg g1(9, 10, 3000), g2 = Random(9, 10, 1000, 5000, 41), W(9, 10), A(9, 10);
        CBereich whole;
        whole.Init(0, 0, 9, 8);
        ASSERT_EQ(ScanMittelungGruen000(&whole, &g1, &g2, &W, &A), 0);
        AssemblyImg smooth2(9, 10);
        GaussFilter000 gauss;
        ASSERT_EQ(gauss.GaussMittelung(1, &g2, &smooth2), 1);
        for (int y = 0; y < 9; ++y)
            for (int x = 0; x < 10; ++x) {
                const int mean = (3000 + g2.at(y, x)) >> 1;
                // The flat green has deviation 0, so the weighted mean (p * db + q * 0) / db
                // collapses to 3000. Where g2 equals its smoothing too, both deviations are 0 and
                // the plain mean is used.
                EXPECT_EQ(W.at(y, x), g2.at(y, x) != smooth2.at(y, x) ? 3000 : mean) << y << "," << x;
                EXPECT_EQ(A.at(y, x), mean) << y << "," << x;
            }
    }
    struct Case {
        int rows, cols, c0, r0, c1, r1;
    } cases[] = {{9, 11, 0, 0, 10, 8}, {14, 16, 3, 2, 12, 10}, {8, 8, 1, 1, 6, 5}};
    for (const Case& cs : cases) {
        AssemblyImg g1 = Random(cs.rows, cs.cols, 500, 9000, 43 + cs.rows), g2 = Random(cs.rows, cs.cols, 500, 9000, 44);
        const int h = cs.r1 - cs.r0 + 1, w = cs.c1 - cs.c0 + 1;
        AssemblyImg W(h, w), A(h, w), a(h, w), b(h, w), sa(h, w), sb(h, w);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                // The smoothing must see only the region. Smoothing the larger plane and cutting
                // afterwards would mix in pixels from outside along the region's edge and give
                // other weights there.
                a.at(y, x) = g1.at(cs.r0 + y, cs.c0 + x);
                b.at(y, x) = g2.at(cs.r0 + y, cs.c0 + x);
            }
        GaussFilter000 gauss;
        ASSERT_EQ(gauss.GaussMittelung(1, &a, &sa), 1);
        ASSERT_EQ(gauss.GaussMittelung(1, &b, &sb), 1);
        CBereich region;
        region.Init(cs.c0, cs.r0, cs.c1, cs.r1);
        const AssemblyImg keep1 = g1, keep2 = g2;
        ASSERT_EQ(ScanMittelungGruen000(&region, &g1, &g2, &W, &A), 0);
        EXPECT_EQ(g1.px, keep1.px);
        EXPECT_EQ(g2.px, keep2.px);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const long long p = a.at(y, x), q = b.at(y, x);
                const long long da = std::llabs(p - sa.at(y, x)), db = std::llabs(q - sb.at(y, x));
                // Each green is weighted by the deviation of the other: p = 100, q = 200, da = 10
                // and db = 30 give (3000 + 2000) / 40 = 125, close to the quieter p.
                const long long want = da + db == 0 ? (p + q) >> 1 : (p * db + q * da) / (da + db);
                ASSERT_EQ(W.at(y, x), want) << cs.rows << "x" << cs.cols << " at " << y << "," << x;
                ASSERT_EQ(A.at(y, x), (p + q) >> 1);
            }
    }
}

// The in-place merge from its words: the area from row and column max(1, first) with the region's size, cut one
// before the plane's last row and column, row by row with the already merged left and upper neighbours.
TEST(ScanMittelung, InPlaceGreenMergeFollowsTheRasterOrder) {
    struct Case {
        int c0, r0, c1, r1;
    } cases[] = {{0, 0, 11, 9}, {2, 3, 7, 6}, {0, 4, 11, 9}, {5, 0, 11, 2}};
    for (const Case& cs : cases) {
        AssemblyImg g1 = Random(10, 12, 0, 16383, 51 + cs.c0), g2 = Random(10, 12, 0, 16383, 52 + cs.r0);
        AssemblyImg want = g1;
        const int r0 = std::max(1, cs.r0), c0 = std::max(1, cs.c0);
        // The bounds r1 and c1 are exclusive. A region starting at 0 is shifted rather than
        // shortened: rows 0 to 2 become rows 1 to 3, while rows 0 to 9 of 10 are cut to 1 to 8.
        const int r1 = std::min(r0 + (cs.r1 - cs.r0 + 1), 10 - 1), c1 = std::min(c0 + (cs.c1 - cs.c0 + 1), 12 - 1);
        for (int r = r0; r < r1; ++r)
            for (int c = c0; c < c1; ++c) {
                const long long a = want.at(r, c), b = g2.at(r, c);
                const long long da =
                    std::llabs(4 * a - want.at(r, c - 1) - want.at(r, c + 1) - want.at(r - 1, c) - want.at(r + 1, c));
                const long long db =
                    std::llabs(4 * b - g2.at(r, c - 1) - g2.at(r, c + 1) - g2.at(r - 1, c) - g2.at(r + 1, c));
                want.at(r, c) = uint16_t(da + db < 1 ? (a + b) >> 1 : (a * db + b * da) / (da + db));
            }
        CBereich region;
        region.Init(cs.c0, cs.r0, cs.c1, cs.r1);
        ASSERT_EQ(ScanMittelungGruen001(&region, &g1, &g2), 0);
        for (int r = 0; r < 10; ++r)
            for (int c = 0; c < 12; ++c)
                ASSERT_EQ(g1.at(r, c), want.at(r, c)) << "region from " << cs.r0 << "," << cs.c0 << " at " << r << ","
                                                      << c;
    }
}

// The colour-difference weight and the in-place form, pixel for pixel against their words (the in-place form
// reading its already refined left and upper neighbours), over a region away from the planes' origin.
TEST(ScanMittelung, ColourDifferenceAndInPlaceRefinement) {
    AssemblyImg K = Random(12, 13, 0, 16383, 61), G = Random(12, 13, 0, 16383, 62);
    CBereich region;
    region.Init(1, 2, 11, 10); // columns 1..11, rows 2..10
    const int h = 9, w = 11;
    AssemblyImg Gr(h, w), out(h, w);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            Gr.at(y, x) = G.at(y + 2, x + 1);
    ASSERT_EQ(ScanMittelungFarbe001(&region, 9000, &K, &Gr, &out), 0);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const int ky = y + 2, kx = x + 1;
            int want = K.at(ky, kx);
            // The margin of two is counted from the region's edge even though K has pixels beyond
            // it, because Gr ends there.
            if (y >= 2 && y < h - 2 && x >= 2 && x < w - 2) {
                auto k = [&](int dy, int dx) { return (long long)K.at(ky + dy, kx + dx); };
                auto g = [&](int dy, int dx) { return (long long)Gr.at(y + dy, x + dx); };
                const long long ch = std::llabs(2 * k(0, 0) - k(0, -2) - k(0, 2));
                const long long cv = std::llabs(2 * k(0, 0) - k(-2, 0) - k(2, 0));
                const bool hor = ch <= cv;
                const int dy = hor ? 0 : 2, dx = hor ? 2 : 0;
                const long long cd = hor ? ch : cv;
                const long long e = g(0, 0) + ((k(-dy, -dx) + k(dy, dx) - g(-dy, -dx) - g(dy, dx)) >> 1);
                // The weight of the pixel itself is the second difference of colour minus green.
                // Where colour runs parallel to green it is 0 and the estimate is taken alone.
                const long long wd = std::llabs(2 * (k(0, 0) - g(0, 0)) - (k(-dy, -dx) - g(-dy, -dx)) -
                                                (k(dy, dx) - g(dy, dx)));
                if (wd + cd != 0)
                    want = int(std::clamp<long long>((wd * k(0, 0) + cd * e) / (wd + cd), 0, 9000));
            }
            ASSERT_EQ(out.at(y, x), want) << y << "," << x;
        }

    for (int shift : {0, 1}) {
        AssemblyImg Kin = Random(12, 13, 0, 16383, 63 + shift), Gin = Random(12, 13, 0, 16383, 64);
        AssemblyImg want = Kin;
        // The loops cover the region, rows 2 to 10 and columns 1 to 11, shrunk by its margin of
        // two. RefColour reads want itself, so at distance 2 to the left and above it finds
        // refined values; the raster order matters.
        for (int r = 4; r <= 8; ++r)
            for (int c = 3; c <= 9; ++c)
                want.at(r, c) = uint16_t(RefColour(want, Gin, r, c, shift, true));
        ASSERT_EQ(ScanMittelungFarbe003(&region, 16383, shift, &Kin, &Gin), 0);
        EXPECT_EQ(Kin.px, want.px) << "shift " << shift;
    }
}

// The three-plane balances over a region of six shot classes (x step 3, y step 2): each output pixel from its
// class's fixed-point gain, greens balanced then averaged (000) or averaged then balanced with the green gain
// (001), and the gains of 001 from the green means.
TEST(ScanBalance, ThreePlaneFormsUseEachPixelsClassGain) {
    const int black = 64, maximum = 4095;
    RGBScanPosition pos(1, 0, 3, 2);
    std::vector<AssemblyImg> P;
    for (int k = 0; k < 4; ++k)
        P.push_back(Random(8, 10, 100, 4000, 70 + k));
    CBereich_Offset region;
    region.Init(2, 1, 8, 6); // columns 2..8, rows 1..6
    const int h = 6, w = 7;
    double F[4][40];
    for (int p = 0; p < 4; ++p)
        for (int k = 0; k < 6; ++k)
            F[p][k] = 0.7 + 0.1 * k + 0.05 * p;
    auto bal = [&](int v, double f) {
        // The gain is cut to 13 fractional bits first: 0.7 becomes 5734, and v = 1064 gives 64 +
        // (1000 * 5734 >> 13) = 64 + 699 = 763.
        const long long g = (long long)(f * 8192);
        return int(std::clamp<long long>(black + (((long long)v - black) * g >> 13), 0, maximum));
    };
    for (bool greensFirst : {false, true}) {
        AssemblyImg O1(h, w), O2(h, w), O3(h, w);
        // The 001 form takes three gain rows, so the blue gains F[3] go in its third place and one
        // green gain serves both greens.
        if (greensFirst)
            ASSERT_EQ(ScanBalance001(&pos, &region, black, maximum, 6, F[0], F[1], F[3], &P[0], &P[1], &P[2], &P[3],
                                     &O1, &O2, &O3),
                      0);
        else
            ASSERT_EQ(ScanBalance000(&pos, &region, black, maximum, 6, F[0], F[1], F[2], F[3], &P[0], &P[1], &P[2],
                                     &P[3], &O1, &O2, &O3),
                      0);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                // Classes count from the plane's origin, not from the region's: output (0, 0) is
                // row 1, column 2 and therefore class 2 + 3 = 5.
                const int r = y + 1, c = x + 2, k = c % 3 + (r % 2) * 3;
                ASSERT_EQ(O1.at(y, x), bal(P[0].at(r, c), F[0][k])) << y << "," << x;
                ASSERT_EQ(O3.at(y, x), bal(P[3].at(r, c), F[3][k]));
                // The two orders are not interchangeable, since each balance truncates and clamps
                // on its own and 000 uses a separate gain for the second green.
                const int g = greensFirst ? bal((P[1].at(r, c) + P[2].at(r, c)) >> 1, F[1][k])
                                          : (bal(P[1].at(r, c), F[1][k]) + bal(P[2].at(r, c), F[2][k])) >> 1;
                ASSERT_EQ(O2.at(y, x), g) << (greensFirst ? "001 " : "000 ") << y << "," << x;
            }
    }
    // the in-place form over the whole planes, class counted from row 0 and column 0
    std::vector<AssemblyImg> Q = P;
    ASSERT_EQ(ScanBalance002(&pos, black, maximum, 6, F[0], F[1], F[2], F[3], &Q[0], &Q[1], &Q[2], &Q[3]), 0);
    for (int p = 0; p < 4; ++p)
        for (int r = 0; r < 8; ++r)
            for (int c = 0; c < 10; ++c)
                ASSERT_EQ(Q[size_t(p)].at(r, c), bal(P[size_t(p)].at(r, c), F[p][c % 3 + (r % 2) * 3]))
                    << "002 plane " << p << " " << r << "," << c;
    double S[4][40] = {{900, 500, 700}, {800, 300, 600}, {400, 700, 200}, {300, 900, 1000}}, G[3][40];
    // Black is 100. Red's brightest mean is 900 and blue's 1000, so each colour has its own
    // reference shot: red of shot 1 gets 800 / 400 and blue of shot 0 gets 900 / 200.
    ASSERT_EQ(EvaluateScanBalance001(3, 100, S[0], S[1], S[2], S[3], G[0], G[1], G[2]), 0);
    // Green means 600, 500, 400: raised to the brightest, 600.
    EXPECT_DOUBLE_EQ(G[1][0], 1.0);
    EXPECT_DOUBLE_EQ(G[1][1], 500.0 / 400.0);
    EXPECT_DOUBLE_EQ(G[1][2], 500.0 / 300.0);
    EXPECT_DOUBLE_EQ(G[0][1], 800.0 / 400.0);
    EXPECT_DOUBLE_EQ(G[2][0], 900.0 / 200.0);
}

// Shot statistics over six classes and a region off the origin: each class's mean over the pixels whose four
// values lie in [low, high].
TEST(ScanBalance, StatisticsClassesFollowColumnAndRow) {
    std::vector<AssemblyImg> P;
    for (int k = 0; k < 4; ++k)
        P.push_back(Random(9, 11, 0, 4800, 80 + k));
    CBereich_Offset region;
    region.Init(1, 2, 9, 7);
    // three by two shots, and four shots along a line (a y step of one)
    for (const RGBScanPosition& pos : {RGBScanPosition(0, 1, 3, 2), RGBScanPosition(2, 0, 4, 1)}) {
        const int xs = pos.xStep, ys = pos.yStep, classes = xs * ys;
        RGBScanPosition p = pos;
        double S[4][40];
        ASSERT_EQ(EvaluateScanStatistik000(&p, &region, &P[0], &P[1], &P[2], &P[3], 200, 4700, classes, S[0], S[1],
                                           S[2], S[3]),
                  0);
        double sum[4][6] = {};
        int n[6] = {};
        for (int r = 2; r <= 7; ++r)
            for (int c = 1; c <= 9; ++c) {
                // A pixel counts for all planes or for none: one value out of range in a single
                // plane removes it from the four sums, which keeps the means comparable.
                bool in = true;
                for (int q = 0; q < 4; ++q)
                    in = in && P[size_t(q)].at(r, c) >= 200 && P[size_t(q)].at(r, c) <= 4700;
                if (!in)
                    continue;
                // Column and row count from the plane's origin: with 3 x 2 shots the region's
                // first pixel, row 2 and column 1, is class 1.
                const int k = c % xs + (r % ys) * xs;
                ++n[k];
                for (int q = 0; q < 4; ++q)
                    sum[q][k] += P[size_t(q)].at(r, c);
            }
        for (int q = 0; q < 4; ++q)
            for (int k = 0; k < classes; ++k) {
                ASSERT_GT(n[k], 0);
                EXPECT_DOUBLE_EQ(S[q][k], sum[q][k] / n[k]) << xs << "x" << ys << " plane " << q << " class " << k;
            }
    }
}

} // namespace


/*
 * Runs the four Interpolate_10_* methods of HFFarbinterpolationC000 through Call and compares
 * their planes with RefC, a second, plain implementation of the steps. In the parameterised test
 * both sides start from planes with the same fill value, so cells that should stay unwritten are
 * compared too. CForm picks the method, and PerGroup and RowFactor turn it into the numbers RefC
 * works with. The other tests pin down fixed values: sample positions, output sizes, flat frames,
 * clamping, and refused or clipped input. Parameters have to be set before Call. A refused call
 * returns 0 as well, so HasWorkArea tells the two apart.
 */
#include "dravolinex/interpolation/HFFarbinterpolationC000.h"
#include "dravolinex/testing/BayerTestKit.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace {

using dlx::testing::AsMatrix;
using dlx::testing::Plane;
using dlx::testing::PlanesEqual;
using dlx::testing::RandomRaw;
using dlx::testing::Region;

// The four forms: columns per group and colour, row factor.
enum class CForm { F10_4_11, F10_8_12, F10_2_11, F10_4_12 };
// The array is indexed with the enum value, so its order has to follow CForm; a form inserted in
// the middle without a name here would shift the names after it.
const char* CName(CForm f) {
    const char* n[] = {"10_4_1_1", "10_8_1_2", "10_2_1_1", "10_4_1_2"};
    return n[int(f)];
}
// Output columns per colour from ten raw columns: 50 raw columns give 20, 40, 10 and 20 in enum
// order, before 10_8 drops its last group.
int PerGroup(CForm f) {
    return f == CForm::F10_8_12 ? 8 : f == CForm::F10_2_11 ? 2 : 4;
}
// Distance between two measured output rows. With 2, the rows between them are averaged at the
// end, so n raw rows give 2n - 1 output rows: 12 give 23.
int RowFactor(CForm f) {
    return f == CForm::F10_8_12 || f == CForm::F10_4_12 ? 2 : 1;
}

int Call(HFFarbinterpolationC000& c, CForm f, CBereich_Offset* region, CI2Matrix* raw, CI2Matrix* R, CI2Matrix* G,
         CI2Matrix* B) {
    switch (f) {
    case CForm::F10_4_11:
        return c.Interpolate_10_4__1_1(region, raw, R, G, B);
    case CForm::F10_8_12:
        return c.Interpolate_10_8__1_2(region, raw, R, G, B);
    case CForm::F10_2_11:
        return c.Interpolate_10_2__1_1(region, raw, R, G, B);
    case CForm::F10_4_12:
        return c.Interpolate_10_4__1_2(region, raw, R, G, B);
    }
    // Reached only with a value outside the enum; -1 differs from the 0 the tests expect.
    return -1;
}

// The steps as written, on whole planes large enough for the interpolated part.
struct RefC {
    CForm form;
    bool fill;
    // Limits for the colour-difference results of red and blue only. Resampled values and the
    // green filters stay unclamped. The test sets hi to the same value as MaxGrauwert.
    int lo = 1, hi = 16383;

    // Source of position edge + 1 + i beyond a run of n values: the edge repeated (edge - i), reflecting again
    // where the border is wider than the run.
    static int mirror(int n, int i) {
        // The pattern repeats after 2n steps. For n = 4, i = 0 .. 8 gives 3, 2, 1, 0, 0, 1, 2, 3,
        // 3. The result lies in 0 .. n - 1, so a copy reads from the finished run; n must not be
        // 0.
        const int j = i % (2 * n);
        return j < n ? n - 1 - j : j - n;
    }
    // Rounds towards minus infinity, where a plain division would round towards zero: -3 gives -2,
    // not -1, and -4 gives -2.
    static int64_t floorHalf(int64_t v) { return v >= 0 ? v / 2 : -((-v + 1) / 2); }
    int64_t clampV(int64_t v) const { return v < lo ? lo : v > hi ? hi : v; }

    // One group of a (columns 0, 2, .., 8, then 10) and b (1, 3, .., 9, then 11).
    static std::vector<int64_t> groupA(const int64_t* a, int K) {
        // Samples lie at raw columns 0 and 5, the second being the mean of columns 4 and 6.
        if (K == 2)
            return {a[0], (a[2] + a[3]) / 2};
        if (K == 4)
            return {a[0], (a[1] + a[2]) / 2, (a[2] + a[3]) / 2, a[4]};
        // The eight samples lie at raw columns 0, 1.5, 3, 4, 5, 6.5, 8 and 9. The nested means
        // weight 1 to 3: a[0] = 0 and a[1] = 8 give (8 + 4) / 2 = 6. The last one needs a[5], the
        // first sample of the next group.
        return {a[0],
                (a[1] + (a[0] + a[1]) / 2) / 2,
                (a[1] + a[2]) / 2,
                a[2],
                (a[2] + a[3]) / 2,
                (a[3] + (a[3] + a[4]) / 2) / 2,
                a[4],
                (a[4] + a[5]) / 2};
    }
    static std::vector<int64_t> groupB(const int64_t* b, int K) {
        // The b samples start one raw column later, so the two means differ from groupA: here the
        // positions are 1 and 6.
        if (K == 2)
            return {b[0], (b[2] + b[3]) / 2};
        if (K == 4)
            return {b[0], b[1], (b[2] + b[3]) / 2, (b[3] + b[4]) / 2};
        // Positions 1, 2, 3, 4.5, 6, 7, 8 and 9.5. As in groupA the last value reads index 5,
        // which belongs to the next group.
        return {b[0],
                (b[0] + b[1]) / 2,
                b[1],
                (b[2] + (b[1] + b[2]) / 2) / 2,
                (b[2] + b[3]) / 2,
                b[3],
                (b[3] + b[4]) / 2,
                (b[4] + (b[4] + b[5]) / 2) / 2};
    }

    void run(const Plane& raw, CBereich_Offset reg, Plane& R, Plane& G, Plane& B) {
        const int K = PerGroup(form), f = RowFactor(form);
        auto even = [](int v) { return v - v % 2; };
        // Bit 1 of phase selects the row parity and bit 0 the column parity of the first sample.
        // If that lands before the region, a step of 2 keeps the colour: first row 3 with phase 1
        // gives 2, then 4, while first column 5 gives 4 + 1 = 5 and stays.
        int fr = even(reg.firstRow) + ((reg.phase >> 1) & 1), fc = even(reg.firstColumn) + (reg.phase & 1);
        if (fc < reg.firstColumn)
            fc += 2;
        if (fr < reg.firstRow)
            fr += 2;
        // Regions may start outside the frame. Steps of 2 keep the parity: first row -5 with phase
        // 2 gives -4 + 1 = -3, then -1, then 1.
        while (fr < 0)
            fr += 2;
        while (fc < 0)
            fc += 2;
        // Only whole row pairs and whole groups of ten columns are used, so 13 rows count as 12
        // and 57 columns as 50. The loops below then shrink both until they fit the frame behind
        // the moved start.
        int n = even(reg.lastRow - reg.firstRow + 1), m = ((reg.lastColumn - reg.firstColumn + 1) / 10) * 10;
        while (fr + n > raw.rows)
            n -= 2;
        while (fc + m > raw.columns)
            m -= 10;
        // 10_8 reads the sixth sample of a group, so the last group only serves as the right
        // neighbour of the one before it.
        if (form == CForm::F10_8_12)
            m -= 10;
        const int OC = R.columns, OR = R.rows;
        // Height and width of the interpolated part. With border fill the later column loops run
        // over the full output width C, because the border columns are already filled by resample.
        const int H = f == 1 ? n : 2 * n - 1, Wd = K * m / 10, C = fill ? OC : Wd;
        // A failed ASSERT leaves run, not the test, and gtest allows it only in functions
        // returning void.
        ASSERT_LE(H, OR);
        ASSERT_LE(Wd, OC);

        // Splits one raw row into its two colours: even offsets go to first, odd offsets to
        // second, both into output row y.
        auto resample = [&](int r, Plane& first, Plane& second, int y) {
            for (int g = 0; g < m / 10; ++g) {
                int64_t a[6], b[6];
                for (int i = 0; i < 6; ++i) {
                    const int c = fc + 10 * g + 2 * i; // i = 5: the next group, read by 10_8 only
                    // The zero is never used in a result: 4 and 2 columns per group don't read
                    // index 5, and for 10_8 the dropped group keeps the column inside the frame.
                    a[i] = c < raw.columns ? raw.at(r, c) : 0;
                    b[i] = c + 1 < raw.columns ? raw.at(r, c + 1) : 0;
                }
                const auto va = groupA(a, K), vb = groupB(b, K);
                for (int j = 0; j < K; ++j) {
                    first.at(y, K * g + j) = uint16_t(va[j]);
                    second.at(y, K * g + j) = uint16_t(vb[j]);
                }
            }
            // The border is copied before smoothRow runs, so the green border keeps unsmoothed
            // values. Swapping the two steps would change the expected planes.
            if (fill)
                for (int i = 0; Wd + i < OC; ++i) {
                    first.at(y, Wd + i) = first.at(y, mirror(Wd, i));
                    second.at(y, Wd + i) = second.at(y, mirror(Wd, i));
                }
        };
        auto smoothRow = [&](int y) {
            // Filters from a copy, so the left neighbour is the unsmoothed value and not the one
            // just written.
            std::vector<int64_t> orig(static_cast<size_t>(OC));
            for (int x = 0; x < OC; ++x)
                orig[size_t(x)] = G.at(y, x);
            // Columns 0 and Wd - 1 keep their values, as they lack a neighbour inside the
            // interpolated part.
            for (int x = 1; x <= Wd - 2; ++x)
                G.at(y, x) = uint16_t((orig[size_t(x - 1)] + 2 * orig[size_t(x)] + orig[size_t(x + 1)]) / 4);
        };
        for (int k = 0; 2 * k < n; ++k) {
            const int y = 2 * k * f;
            // The first row of a pair holds red and green, the second green and blue. Afterwards
            // green has its measured rows at 0, f, 2f and so on, red at the multiples of 2f, and
            // blue halfway between those.
            resample(fr + 2 * k, R, G, y);
            smoothRow(y);
            resample(fr + 2 * k + 1, G, B, y + f);
            smoothRow(y + f);
        }
        // Vertical green filter over the measured rows f, 2f, .. before row H - 2.
        std::vector<int64_t> prev(static_cast<size_t>(C));
        for (int x = 0; x < C; ++x)
            prev[size_t(x)] = G.at(0, x);
        // prev carries the unfiltered row above, since G already holds the filtered one. Row 0
        // stays as it is. For H = 12 and f = 1 rows 1 to 9 are filtered, for H = 23 and f = 2 the
        // even rows 2 to 20.
        for (int y = f; y < H - 2; y += f) {
            std::vector<int64_t> cur(static_cast<size_t>(C));
            for (int x = 0; x < C; ++x) {
                cur[size_t(x)] = G.at(y, x);
                G.at(y, x) = uint16_t((prev[size_t(x)] + 2 * cur[size_t(x)] + G.at(y + f, x)) / 4);
            }
            prev = cur;
        }
        // Colour differences.
        auto gv = [&](Plane& p, int y, int x) -> int64_t { return p.at(y, x); };
        // Row 0 has measured blue only below it, so a single difference is used. This and the
        // following steps rely on the green filters being finished.
        for (int x = 0; x < C; ++x)
            B.at(0, x) = uint16_t(clampV(gv(G, 0, x) + gv(B, f, x) - gv(G, f, x)));
        // The loop reads up to row y + 3f, which has to stay below H. With H = 23 and f = 2 the
        // last y is 16 and reads row 22; a limit of H - 2 would let y = 20 in and read row 26.
        const int end = f == 1 ? H - 2 : H - 4;
        int y = 0;
        for (; y < end; y += 2 * f)
            for (int x = 0; x < C; ++x) {
                // Missing red is green plus the mean of the red-green differences above and below,
                // and blue follows the same rule one step lower. Green 100 with differences 10 and
                // -13 gives 100 + floorHalf(-3) = 98.
                R.at(y + f, x) = uint16_t(clampV(gv(G, y + f, x) + floorHalf(gv(R, y + 2 * f, x) - gv(G, y + 2 * f, x) +
                                                                             gv(R, y, x) - gv(G, y, x))));
                B.at(y + 2 * f, x) =
                    uint16_t(clampV(gv(G, y + 2 * f, x) + floorHalf(gv(B, y + 3 * f, x) - gv(G, y + 3 * f, x) +
                                                                    gv(B, y + f, x) - gv(G, y + f, x))));
            }
        // y now stands at the last red row, so the final measured row has red above it only. For n
        // = 2 the loop is skipped and y is still 0.
        for (int x = 0; x < C; ++x)
            R.at(y + f, x) = uint16_t(clampV(gv(R, y, x) - gv(G, y, x) + gv(G, y + f, x)));
        // The rows in between come last, as they average the completed rows above and below in all
        // three planes.
        if (f == 2)
            for (int yo = 1; yo <= H - 2; yo += 2)
                for (Plane* p : {&G, &B, &R})
                    for (int x = 0; x < C; ++x)
                        p->at(yo, x) = uint16_t((gv(*p, yo - 1, x) + gv(*p, yo + 1, x)) / 2);
        // Rows are mirrored over the full width, so the corners come from the border columns
        // filled earlier.
        if (fill)
            for (Plane* p : {&R, &G, &B})
                for (int i = 0; H + i < OR; ++i)
                    for (int x = 0; x < OC; ++x)
                        p->at(H + i, x) = p->at(mirror(H, i), x);
    }
};

struct CCase {
    CForm form;
    int phase;
    bool fill;
    // True starts the region at row 3, column 5 instead of 0, 0; CCases sets it for the odd
    // phases.
    bool offsetRegion;
};

class HighFrameCAgainstReference : public ::testing::TestWithParam<CCase> {};

TEST_P(HighFrameCAgainstReference, EqualsTheSteps) {
    const CCase k = GetParam();
    const int rows = 13, W = 57; // odd sizes: the remainder of rows and columns is dropped
    // Phase 3 uses the full 16-bit range, where intermediate sums no longer fit into 16 bits.
    const int maxV = k.phase == 3 ? 65535 : 16383;
    // The seed differs for each of the 32 cases, from 0 to 31, so a failing case can be repeated
    // alone with the same data.
    Plane raw = RandomRaw(rows, W, maxV, unsigned(int(k.form) * 8 + k.phase * 2 + (k.fill ? 1 : 0)));
    const CBereich_Offset region =
        k.offsetRegion ? Region(3, 5, rows - 2, W - 3, k.phase) : Region(0, 0, 12, 56, k.phase);
    const int OR = 2 * rows + 3, OC = 8 * W / 10 + 5;
    Plane R(OR, OC, 7777), G(OR, OC, 7777), B(OR, OC, 7777);
    // The copies have to be taken before Call, while the planes still hold only the fill value.
    Plane wR = R, wG = G, wB = B;
    HFFarbinterpolationC000 c;
    c.MaxGrauwert = maxV;
    int fillInt = k.fill ? 1 : 0;
    c.SetParameter(&fillInt, nullptr);
    CI2Matrix mraw = AsMatrix(raw), mr = AsMatrix(R), mg = AsMatrix(G), mb = AsMatrix(B);
    CBereich_Offset reg = region;
    EXPECT_EQ(Call(c, k.form, &reg, &mraw, &mr, &mg, &mb), 0);
    // Needed besides the return value, because a refused call also returns 0.
    ASSERT_TRUE(c.HasWorkArea());
    RefC ref{k.form, k.fill};
    ref.hi = maxV;
    ref.run(raw, region, wR, wG, wB);
    EXPECT_TRUE(PlanesEqual(wG, G, "G"));
    EXPECT_TRUE(PlanesEqual(wR, R, "R"));
    EXPECT_TRUE(PlanesEqual(wB, B, "B"));
}

std::vector<CCase> CCases() {
    std::vector<CCase> out;
    for (CForm f : {CForm::F10_4_11, CForm::F10_8_12, CForm::F10_2_11, CForm::F10_4_12})
        for (int phase = 0; phase < 4; ++phase)
            for (bool fill : {false, true})
                out.push_back({f, phase, fill, phase % 2 == 1});
    return out;
}

INSTANTIATE_TEST_SUITE_P(All, HighFrameCAgainstReference, ::testing::ValuesIn(CCases()),
                         [](const ::testing::TestParamInfo<CCase>& i) {
                             // gtest accepts only letters, digits and underscores in these names,
                             // and they must be unique within the suite.
                             return std::string(CName(i.param.form)) + "_phase" + std::to_string(i.param.phase) +
                                    (i.param.fill ? "_fill" : "_nofill");
                         });

TEST(HighFrameC, GeometryOfTheFourForms) {
    // 10_4 on a raw row 0..9: the first plane 0, 3, 5, 8, the second 1, 3, 6, 8.
    Plane raw(2, 10);
    for (int c = 0; c < 10; ++c)
        raw.at(0, c) = uint16_t(c), raw.at(1, c) = uint16_t(c);
    Plane R(2, 4, 99), G(2, 4, 99), B(2, 4, 99);
    CI2Matrix mraw = AsMatrix(raw), mr = AsMatrix(R), mg = AsMatrix(G), mb = AsMatrix(B);
    HFFarbinterpolationC000 c;
    // Both filters are off to show the bare resampling. Horizontal smoothing would turn the third
    // green value into (3 + 2 * 6 + 8) / 4 = 5.
    c.horizontalGreenSmoothing = false;
    c.verticalGreenSmoothing = false;
    CBereich_Offset reg = Region(0, 0, 1, 9, 0);
    EXPECT_EQ(c.Interpolate_10_4__1_1(&reg, &mraw, &mr, &mg, &mb), 0);
    EXPECT_EQ(std::vector<uint16_t>(R.values.begin(), R.values.begin() + 4), (std::vector<uint16_t>{0, 3, 5, 8}));
    EXPECT_EQ(std::vector<uint16_t>(G.values.begin(), G.values.begin() + 4), (std::vector<uint16_t>{1, 3, 6, 8}));

    // Output sizes: 1:1 n x 4m/10 and 2m/10; 1:2 2n - 1 rows; 10_8 drops the last group.
    Plane big = RandomRaw(12, 47, 16383, 1);
    CI2Matrix mbig = AsMatrix(big);
    Plane P(40, 60, 5), Q(40, 60, 5), S(40, 60, 5);
    CI2Matrix mp = AsMatrix(P), mq = AsMatrix(Q), ms = AsMatrix(S);
    CBereich_Offset whole = Region(0, 0, 11, 46, 0);
    struct Want {
        CForm f;
        int rows, cols;
    };
    // From 12 x 47 raw values n = 12 and m = 40 remain; 10_8 goes on with m = 30, hence 8 * 30 /
    // 10 = 24 columns.
    for (const Want w : {Want{CForm::F10_4_11, 12, 16}, Want{CForm::F10_2_11, 12, 8}, Want{CForm::F10_4_12, 23, 16},
                         Want{CForm::F10_8_12, 23, 24}}) {
        Call(c, w.f, &whole, &mbig, &mp, &mq, &ms);
        EXPECT_EQ(c.OutRows(), w.rows) << CName(w.f);
        EXPECT_EQ(c.OutColumns(), w.cols) << CName(w.f);
        EXPECT_EQ(c.RawFirstRow(), 0);
        EXPECT_EQ(c.RawFirstColumn(), 0);
    }
    // Phase 3 moves the first row and column to 1; a region at odd coordinates keeps them.
    CBereich_Offset odd = Region(0, 0, 11, 46, 3);
    c.Interpolate_10_4__1_1(&odd, &mbig, &mp, &mq, &ms);
    EXPECT_EQ(c.RawFirstRow(), 1);
    EXPECT_EQ(c.RawFirstColumn(), 1);
    EXPECT_EQ(c.OutRows(), 10); // 12 rows from row 1 leave 10
    EXPECT_EQ(c.GetMaxRand(), 0);
}

TEST(HighFrameC, FlatFrameGivesFlatPlanesAndBorderFillOffKeepsTheRest) {
    for (CForm f : {CForm::F10_4_11, CForm::F10_8_12, CForm::F10_2_11, CForm::F10_4_12})
        for (bool fill : {true, false}) {
            Plane raw(14, 61, 2345);
            Plane R(40, 60, 9), G(40, 60, 9), B(40, 60, 9);
            CI2Matrix mraw = AsMatrix(raw), mr = AsMatrix(R), mg = AsMatrix(G), mb = AsMatrix(B);
            HFFarbinterpolationC000 c;
            int ints[1] = {fill ? 1 : 0};
            c.SetParameter(ints, nullptr);
            // Starts at -1, a value SetParameter was not given, so a GetParameter that writes
            // nothing is noticed.
            int back[1] = {-1};
            c.GetParameter(back, nullptr);
            EXPECT_EQ(back[0], ints[0]);
            CBereich_Offset reg = Region(0, 0, 13, 60, 0);
            Call(c, f, &reg, &mraw, &mr, &mg, &mb);
            // The border is wider than the interpolated part in places: 10_2 yields 12 of 60
            // columns, so the fill has to reflect several times.
            for (const Plane* p : {&R, &G, &B})
                for (int y = 0; y < 40; ++y)
                    for (int x = 0; x < 60; ++x) {
                        const bool inside = y < c.OutRows() && x < c.OutColumns();
                        ASSERT_EQ(p->at(y, x), inside || fill ? 2345 : 9) << CName(f) << " " << y << " " << x;
                    }
        }
}

TEST(HighFrameC, ClampsToTheLimits) {
    // A steep vertical colour change drives the differences below 1 and above the maximum.
    Plane raw(8, 20);
    for (int r = 0; r < 8; ++r)
        for (int c = 0; c < 20; ++c)
            raw.at(r, c) = uint16_t(r % 2 == 0 ? (c % 2 == 0 ? (r < 4 ? 16000 : 0) : 8000) : (c % 2 == 0 ? 8000 : 0));
    Plane R(8, 8, 0), G(8, 8, 0), B(8, 8, 0);
    CI2Matrix mraw = AsMatrix(raw), mr = AsMatrix(R), mg = AsMatrix(G), mb = AsMatrix(B);
    HFFarbinterpolationC000 c;
    int maxInts[1] = {12000};
    c.SetParameterA(maxInts, nullptr);
    int back[1] = {0};
    c.GetParameterA(back, nullptr);
    EXPECT_EQ(back[0], 12000);
    CBereich_Offset reg = Region(0, 0, 7, 19, 0);
    c.Interpolate_10_4__1_1(&reg, &mraw, &mr, &mg, &mb);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) {
            // Only the interpolated rows of each colour are checked, since the steps in RefC leave
            // measured samples unclamped: red in row 0 is 16000.
            if (y % 2 == 1) { // interpolated R rows
                ASSERT_LE(R.at(y, x), 12000);
            } else {
                ASSERT_GE(B.at(y, x), 1);
            }
        }
}

TEST(HighFrameC, RefusedAndClippedInputs) {
    Plane raw = RandomRaw(20, 60, 16383, 2);
    CI2Matrix mraw = AsMatrix(raw), empty;
    for (CForm f : {CForm::F10_4_11, CForm::F10_8_12, CForm::F10_2_11, CForm::F10_4_12}) {
        HFFarbinterpolationC000 c;
        Plane R(40, 50, 9), G(40, 50, 9), B(40, 49, 9);
        CI2Matrix mr = AsMatrix(R), mg = AsMatrix(G), mb = AsMatrix(B);
        CBereich_Offset whole = Region(0, 0, 19, 59, 0);
        CBereich_Offset narrow = Region(0, 0, 19, f == CForm::F10_8_12 ? 18 : 8, 0); // no whole group (10_8: two)
        CBereich_Offset flat = Region(4, 0, 4, 59, 0);                              // one row
        EXPECT_EQ(Call(c, f, &whole, &mraw, &mr, &mg, &mb), 0);                     // B narrower than R
        EXPECT_FALSE(c.HasWorkArea());
        // From here red also stands in for blue, so that the narrower B can't be the reason for
        // the refusal.
        EXPECT_EQ(Call(c, f, &whole, &empty, &mr, &mg, &mr), 0);
        EXPECT_EQ(Call(c, f, &whole, &mraw, &mr, nullptr, &mr), 0);
        EXPECT_EQ(Call(c, f, nullptr, &mraw, &mr, &mg, &mr), 0);
        EXPECT_EQ(Call(c, f, &narrow, &mraw, &mr, &mg, &mr), 0);
        EXPECT_FALSE(c.HasWorkArea());
        EXPECT_EQ(Call(c, f, &flat, &mraw, &mr, &mg, &mr), 0);
        EXPECT_FALSE(c.HasWorkArea());
        EXPECT_TRUE(PlanesEqual(Plane(40, 50, 9), R));
        EXPECT_TRUE(PlanesEqual(Plane(40, 50, 9), G));
        EXPECT_TRUE(PlanesEqual(Plane(40, 49, 9), B));
    }
    // Matrices smaller than the interpolated part, at every size from 1 x 1 (ASan checks every access), and
    // regions at the frame's corners and edges.
    for (CForm f : {CForm::F10_4_11, CForm::F10_8_12, CForm::F10_2_11, CForm::F10_4_12})
        for (int rows : {1, 2, 3, 4, 5, 9})
            for (int cols : {1, 3, 7, 17})
                for (const CBereich_Offset reg : {Region(0, 0, 19, 59, 1), Region(-5, -7, 40, 90, 2),
                                                  Region(17, 40, 19, 59, 3), Region(0, 49, 19, 59, 0)})
                    for (bool fill : {true, false}) {
                        // By the rule in RefC, Region(17, 40, 19, 59, 3) starts at raw 17, 41 and
                        // has room for one group only, as 41 + 20 exceeds 60. For 10_8 nothing is
                        // left then, and the call still has to return 0.
                        Plane R(rows, cols), G(rows, cols), B(rows, cols);
                        CI2Matrix mr = AsMatrix(R), mg = AsMatrix(G), mb = AsMatrix(B);
                        HFFarbinterpolationC000 c;
                        int ints[1] = {fill ? 1 : 0};
                        c.SetParameter(ints, nullptr);
                        CBereich_Offset a = reg;
                        EXPECT_EQ(Call(c, f, &a, &mraw, &mr, &mg, &mb), 0);
                        EXPECT_LE(c.OutRows(), rows);
                        EXPECT_LE(c.OutColumns(), cols);
                    }
}

} // namespace

/*
 * Checks the smear-removal functions by running each on a small frame and comparing the pixels
 * with a plain reference loop or with hand-worked numbers. AsMatrix wraps a Plane's pixels, so a
 * function under test changes the Plane itself, and an untouched copy has to be kept for the
 * comparison. The references come in two families: running ones walk down each column and carry an
 * estimate from row to row, while the others subtract one share of the whole column's sum. Forms()
 * pairs the functions with their references under one signature for the random-frame test; the
 * later tests cover inversion, saturation, clamping, refused settings and single rows.
 */
#include "dravolinex/interpolation/EntSchmierung.h"

#include "dravolinex/testing/BayerTestKit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace {

using dlx::testing::AsMatrix;
using dlx::testing::Plane;
using dlx::testing::PlanesEqual;

// ---- References written from the description, one plain loop each ----

int ClampMax(long long n, int max) {
    // Takes long long so that a wide intermediate value is compared with max before it is narrowed
    // to int.
    return n < 0 ? 0 : (n > max ? max : int(n));
}
// Rounds half up only for x >= -0.5; below that it truncates upwards, so -40 gives int(-39.5) =
// -39. This has no effect on pixels, because ClampMax turns each negative result into 0. The
// conversion is defined only while x + 0.5 fits an int, so the references need settings whose
// estimates stay bounded.
int RoundSmear(double x) {
    return int(x + 0.5);
} // truncation toward zero of x + 0.5

// Running sum: the estimate e holds the sum of the corrected values above, and each pixel loses f
// = d1 / d0 times that sum. Row 0 has nothing above it, so it is kept and starts the sum. The
// single variant does the arithmetic in float, in this order, because the comparison is exact and
// another precision or grouping could round differently.
Plane RefFormA(Plane p, double d0, double d1, int max, bool single) {
    const double fd = d1 / d0;
    const float ff = float(fd);
    std::vector<double> ed(p.columns);
    std::vector<float> ef(p.columns);
    for (int c = 0; c < p.columns; ++c)
        ed[c] = ef[c] = p.at(0, c);
    for (int r = 1; r < p.rows; ++r)
        for (int c = 0; c < p.columns; ++c) {
            if (single) {
                const float v = float(p.at(r, c)) - ff * ef[c];
                p.at(r, c) = uint16_t(ClampMax(RoundSmear(double(v)), max));
                // The sum takes v before rounding and clamping. Adding the stored pixel instead
                // would lose negative corrections and shift the rows below.
                ef[c] = ef[c] + v;
            } else {
                const double v = p.at(r, c) - fd * ed[c];
                p.at(r, c) = uint16_t(ClampMax(RoundSmear(v), max));
                ed[c] = ed[c] + v;
            }
        }
    return p;
}

// Form A rewritten without a sum: subtracting the equations of two neighbouring rows gives v = raw
// - previous raw + (1 - f) * previous v. Here q is the raw value above and e the unclamped
// corrected value above. In exact arithmetic both forms agree; their rounding can differ.
Plane RefFormB(Plane p, double d0, double d1, int max, bool single) {
    const double ad = 1.0 - d1 / d0;
    const float af = float(ad);
    std::vector<int> q(p.columns);
    std::vector<double> ed(p.columns);
    std::vector<float> ef(p.columns);
    for (int c = 0; c < p.columns; ++c)
        q[c] = p.at(0, c), ed[c] = ef[c] = p.at(0, c);
    for (int r = 1; r < p.rows; ++r)
        for (int c = 0; c < p.columns; ++c) {
            // The raw value must be saved before the pixel is overwritten, since the next row
            // needs it as q.
            const int raw = p.at(r, c);
            if (single) {
                const float v = float(raw - q[c]) + af * ef[c];
                p.at(r, c) = uint16_t(ClampMax(RoundSmear(double(v)), max));
                ef[c] = v;
            } else {
                const double v = double(raw - q[c]) + ad * ed[c];
                p.at(r, c) = uint16_t(ClampMax(RoundSmear(v), max));
                ed[c] = v;
            }
            q[c] = raw;
        }
    return p;
}

// Form B in integers: k is 1 - f in units of 1/1024, truncated, and e is kept in units of 1/16, so
// t is in units of 1/16384. With d0 = 16 and d1 = 1, k = 960; a column 100, 106 gives t = 6 *
// 16384 + 960 * 1600 = 1634304, stored as 99 while e = 1596, which is 99.75. The shift drops the
// fraction instead of rounding it.
Plane RefFixed(Plane p, double d0, double d1, int max) {
    const int k = int((1.0 - d1 / d0) * 1024);
    // 64-bit sums: the 32-bit ones of the description overflow for the stronger settings of these tests.
    std::vector<long long> q(p.columns), e(p.columns);
    for (int c = 0; c < p.columns; ++c)
        q[c] = p.at(0, c), e[c] = p.at(0, c) * 16;
    for (int r = 1; r < p.rows; ++r)
        for (int c = 0; c < p.columns; ++c) {
            const int raw = p.at(r, c);
            const long long t = (raw - q[c]) * 16384 + k * e[c];
            p.at(r, c) = uint16_t(ClampMax(t >> 14, max));
            q[c] = raw;
            e[c] = t >> 10;
        }
    return p;
}

// Form B in float with a repair for pixels at or above max. A repaired pixel is extrapolated from
// the rows two and four above, which have already been corrected and clamped when they are read
// here.
Plane RefSaturated(Plane p, double d0, double d1, int max) {
    const double f = d1 / d0;
    const float a = float(1.0 - f), b = float(f - 1.0);
    std::vector<float> q(p.columns), e(p.columns);
    for (int c = 0; c < p.columns; ++c)
        q[c] = e[c] = float(p.at(0, c));
    for (int r = 1; r < p.rows; ++r)
        for (int c = 0; c < p.columns; ++c) {
            const int raw = p.at(r, c);
            const float v = (float(raw) - q[c]) + a * e[c];
            // The repair needs row r - 4, so rows 0 to 3 take the ordinary path even when
            // saturated. A corrected value that is at least 8000 above the pixel two rows up is
            // also kept as it is.
            bool plain = raw < max || r < 4;
            if (!plain && v - float(p.at(r - 2, c)) >= 8000.0f)
                plain = true;
            if (plain) {
                p.at(r, c) = uint16_t(ClampMax(RoundSmear(double(v)), max));
                q[c] = float(raw);
                e[c] = v;
            } else {
                const int u2 = p.at(r - 2, c), u4 = p.at(r - 4, c);
                const int d = u2 - u4;
                // Only a rise of 8000 or more stops the extrapolation; a fall of any size is
                // continued and may go below 0, which the clamp then catches.
                const int w = d < 8000 ? u2 + d : u2;
                p.at(r, c) = uint16_t(ClampMax(w, max));
                // Sets q to the raw value that would have produced w, by solving w = raw - q + a *
                // e for raw with b = -a. The order matters: q needs the old e, so e is replaced
                // afterwards.
                q[c] = float(w) + q[c] + b * e[c];
                e[c] = float(w);
            }
        }
    return p;
}

// Solves a model in which each pixel carries f = d1 / d0 times the sum of all other true pixels of
// its column. For d0 = 4, d1 = 2 and a true column 100, 200, 300, the input is 350, 400, 450; then
// g = 2, h = 0.5, s = 600, and 2 * 350 - 600 = 100 comes back. The sum must be complete before the
// first pixel is overwritten.
Plane RefKodak(Plane p, double d0, double d1, int max) {
    const double g = d0 / (d0 - d1);
    const double h = (1.0 / ((d0 - d1) + p.rows * d1)) * (d1 * g);
    for (int c = 0; c < p.columns; ++c) {
        int s = 0;
        for (int r = 0; r < p.rows; ++r)
            s += p.at(r, c);
        s = int(s * h);
        for (int r = 0; r < p.rows; ++r)
            p.at(r, c) = uint16_t(ClampMax((long long)(p.at(r, c) * g - s), max));
    }
    return p;
}

// Form A with two factors: the input is scaled by s and the running sum is weighted by g. With bin
// = 1, n is 0, so s = 1, g = d1 / d0 and d2 drops out. Row 0 is scaled and rounded but not limited
// to max; it fits 16 bits as long as s <= 1, which holds for d0 > 0 and d2 >= 0.
Plane RefBinnedSum(Plane p, double d0, double d1, double d2, int bin, int max) {
    const double n = bin - 1;
    const double N = d0 + n * 0.5 * d2, s = d0 / N, g = (n * d2 + d1) / N;
    std::vector<double> e(p.columns);
    for (int c = 0; c < p.columns; ++c) {
        e[c] = p.at(0, c) * s;
        p.at(0, c) = uint16_t(RoundSmear(p.at(0, c) * s));
    }
    for (int r = 1; r < p.rows; ++r)
        for (int c = 0; c < p.columns; ++c) {
            const double v = p.at(r, c) * s - g * e[c];
            p.at(r, c) = uint16_t(ClampMax(RoundSmear(v), max));
            e[c] = e[c] + v;
        }
    return p;
}

// Subtracts the same offset from each pixel of a column: its sum divided by rows + t. With d0 =
// 20, d1 = 1, d2 = 2 and bin = 3, t = 20 / 5 = 4; for 4 rows and a column sum of 800 the offset is
// 100.
Plane RefBinnedMean(Plane p, double d0, double d1, double d2, int bin, int max) {
    const double t = d0 / ((bin - 1) * d2 + d1), h = 1.0 / (p.rows + t);
    for (int c = 0; c < p.columns; ++c) {
        int s = 0;
        for (int r = 0; r < p.rows; ++r)
            s += p.at(r, c);
        s = int(s * h);
        for (int r = 0; r < p.rows; ++r)
            p.at(r, c) = uint16_t(ClampMax(p.at(r, c) - s, max));
    }
    return p;
}

// Both lo and hi can occur, and a given seed repeats the same frame within a build.
Plane RandomFrame(int rows, int cols, int lo, int hi, unsigned seed) {
    Plane p(rows, cols);
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> d(lo, hi);
    for (auto& v : p.values)
        v = uint16_t(d(rng));
    return p;
}

// The smeared frame of a true scene: each pixel gets f times the sum of the true pixels above it.
Plane Smear(const Plane& truth, double f) {
    // The sum is taken over the true values, not the smeared ones, and row 0 stays unsmeared, as
    // the running forms assume. The result has to stay below 65536, or the conversion to 16 bits
    // wraps.
    Plane p = truth;
    for (int c = 0; c < truth.columns; ++c) {
        double sum = 0;
        for (int r = 0; r < truth.rows; ++r) {
            p.at(r, c) = uint16_t(std::lround(truth.at(r, c) + f * sum));
            sum += truth.at(r, c);
        }
    }
    return p;
}

// The arguments of run and ref are d0, d1, d2, bin and max, in that order. Forms without binning
// ignore d2 and bin.
struct SmearForm {
    std::string name;
    std::function<int(CI2Matrix*, double, double, double, int, int)> run;
    std::function<Plane(Plane, double, double, double, int, int)> ref;
};

std::vector<SmearForm> Forms() {
    using P = Plane;
    return {
        {"EntSchmierung000",
         [](CI2Matrix* m, double a, double b, double, int, int x) { return EntSchmierung000(m, a, b, x); },
         [](P p, double a, double b, double, int, int x) { return RefFormA(p, a, b, x, false); }},
        {"EntSchmierung001",
         [](CI2Matrix* m, double a, double b, double, int, int x) { return EntSchmierung001(m, a, b, x); },
         [](P p, double a, double b, double, int, int x) { return RefFormB(p, a, b, x, false); }},
        {"EntSchmierung002",
         [](CI2Matrix* m, double a, double b, double, int, int x) { return EntSchmierung002(m, a, b, x); },
         [](P p, double a, double b, double, int, int x) { return RefFormA(p, a, b, x, true); }},
        {"EntSchmierung003",
         [](CI2Matrix* m, double a, double b, double, int, int x) { return EntSchmierung003(m, a, b, x); },
         [](P p, double a, double b, double, int, int x) { return RefFormB(p, a, b, x, true); }},
        {"EntSchmierung004",
         [](CI2Matrix* m, double a, double b, double, int, int x) { return EntSchmierung004(m, a, b, x); },
         [](P p, double a, double b, double, int, int x) { return RefFixed(p, a, b, x); }},
        {"EntSchmierung005",
         [](CI2Matrix* m, double a, double b, double, int, int x) { return EntSchmierung005(m, a, b, x); },
         [](P p, double a, double b, double, int, int x) { return RefSaturated(p, a, b, x); }},
        {"KodakEntSchmierung000",
         [](CI2Matrix* m, double a, double b, double, int, int x) { return KodakEntSchmierung000(m, a, b, x); },
         [](P p, double a, double b, double, int, int x) { return RefKodak(p, a, b, x); }},
        {"BinningEntSchmierung000",
         [](CI2Matrix* m, double a, double b, double c, int n, int x) {
             return BinningEntSchmierung000(m, a, b, c, n, x);
         },
         [](P p, double a, double b, double c, int n, int x) { return RefBinnedSum(p, a, b, c, n, x); }},
        {"BinningEntSchmierung001",
         [](CI2Matrix* m, double a, double b, double c, int n, int x) {
             return BinningEntSchmierung001(m, a, b, c, n, x);
         },
         [](P p, double a, double b, double c, int n, int x) { return RefBinnedMean(p, a, b, c, n, x); }},
        {"KodakBinningEntSchmierung000",
         [](CI2Matrix* m, double a, double b, double c, int n, int x) {
             // Uses the reference of BinningEntSchmierung001, so both functions have to give
             // identical pixels.
             return KodakBinningEntSchmierung000(m, a, b, c, n, x);
         },
         [](P p, double a, double b, double c, int n, int x) { return RefBinnedMean(p, a, b, c, n, x); }},
    };
}

// Every form against its reference on random frames (values up to and above MAX, so that clamping, saturation
// and negative corrections all occur), at widths that cross the strip boundary.
TEST(EntSchmierung, EveryFormMatchesItsReference) {
    struct Setting {
        double d0, d1, d2;
        int bin;
    };
    // In each setting the running factors d1 / d0 and g lie between 0 and 2, so the estimates
    // cannot grow without bound and the references' int conversions stay defined. The first is the
    // harshest: d1 / d0 = 1.975 multiplies the previous estimate by -0.975 per row.
    const Setting settings[] = {
        {100.0, 197.5, 42.0, 7}, {16.0, 1.0, 2.0, 3}, {5000.0, 3.0, 1.5, 5}, {64.0, 0.0, 0.5, 3}};
    for (const SmearForm& form : Forms())
        for (const Setting& s : settings)
            for (const auto& [rows, cols] : {std::pair{9, 7}, std::pair{40, 1031}, std::pair{1, 5}}) {
                // About 1.2 % of the values (201 of 16584) reach max. That is some 500 pixels in
                // the 40 x 1031 frame but less than one on average in the 9 x 7 frame, so the
                // large frame is the one that exercises the repair.
                const Plane in = RandomFrame(rows, cols, 0, 16383 + 200, unsigned(rows * 31 + cols));
                Plane out = in;
                CI2Matrix m = AsMatrix(out);
                EXPECT_EQ(form.run(&m, s.d0, s.d1, s.d2, s.bin, 16383), 0);
                EXPECT_TRUE(PlanesEqual(form.ref(in, s.d0, s.d1, s.d2, s.bin, 16383), out, form.name.c_str()))
                    << "d0 " << s.d0 << " d1 " << s.d1 << " size " << rows << "x" << cols;
            }
}

// The running forms take the smear out of a frame smeared by their own model; 004 with a setting its 10-bit factor
// holds exactly.
TEST(EntSchmierung, RunningFormsInvertTheForwardModel) {
    const Plane truth = RandomFrame(60, 33, 200, 9000, 7);
    struct Case {
        const char* name;
        int (*run)(CI2Matrix*, double, double, int);
        double d0, d1;
        int tolerance;
    };
    // 004 cannot share the weak setting: 1 - 0.0002 truncates to 1023 / 1024, which acts like a
    // ratio of about 0.00098. With 16 and 1 the factor is exactly 960 / 1024, and the wider
    // tolerance leaves room for its dropped fractions.
    const Case cases[] = {{"000", EntSchmierung000, 100000.0, 20.0, 1}, {"001", EntSchmierung001, 100000.0, 20.0, 1},
                          {"002", EntSchmierung002, 100000.0, 20.0, 1}, {"003", EntSchmierung003, 100000.0, 20.0, 1},
                          {"004", EntSchmierung004, 16.0, 1.0, 2},      {"005", EntSchmierung005, 100000.0, 20.0, 1}};
    for (const Case& c : cases) {
        Plane p = Smear(truth, c.d1 / c.d0);
        CI2Matrix m = AsMatrix(p);
        // Smeared values stay below about 42200, so with max = 65535 nothing is clamped and 005
        // never enters its repair.
        c.run(&m, c.d0, c.d1, 65535);
        int worst = 0;
        for (size_t i = 0; i < p.values.size(); ++i)
            worst = std::max(worst, std::abs(int(p.values[i]) - int(truth.values[i])));
        EXPECT_LE(worst, c.tolerance) << c.name;
    }
    // The binned running form with B = 1 is the running sum.
    Plane a = Smear(truth, 0.01), b = a;
    // The smeared values reach at most 9000 + 0.01 * 59 * 9000 = 14310, below max. The 42.0 passed
    // as d2 must have no influence.
    CI2Matrix ma = AsMatrix(a), mb = AsMatrix(b);
    BinningEntSchmierung000(&ma, 100.0, 1.0, 42.0, 1, 16383);
    EntSchmierung000(&mb, 100.0, 1.0, 16383);
    EXPECT_TRUE(PlanesEqual(b, a, "binned B = 1"));
}

TEST(EntSchmierung, NoSmearChangesOnlyValuesAboveMax) {
    // All random values lie below the max of 1000 used here, so the two pixels set by hand are the
    // only ones above it.
    Plane in = RandomFrame(12, 10, 0, 999, 3);
    in.at(5, 4) = 1500;
    in.at(0, 2) = 1200; // row 0 stays as it is
    for (auto run : {EntSchmierung000, EntSchmierung001, EntSchmierung002, EntSchmierung003, EntSchmierung004}) {
        Plane p = in;
        CI2Matrix m = AsMatrix(p);
        run(&m, 100.0, 0.0, 1000);
        Plane expected = in;
        expected.at(5, 4) = 1000;
        EXPECT_TRUE(PlanesEqual(expected, p));
    }
    // 005: only the saturated pixel changes, and it is rebuilt from the pixels two and four rows above.
    Plane p = in;
    CI2Matrix m = AsMatrix(p);
    EntSchmierung005(&m, 100.0, 0.0, 1000);
    Plane expected = in;
    // Neighbouring values differ by less than 1000, so neither 8000 limit applies and the
    // extrapolation is always used. The rows below must stay equal to the input, which also checks
    // that the state is reset correctly after a repair.
    const int d = in.at(3, 4) - in.at(1, 4);
    expected.at(5, 4) = uint16_t(ClampMax(in.at(3, 4) + d, 1000));
    EXPECT_TRUE(PlanesEqual(expected, p));
}

// One column through 005 with D1 = 0 (every estimate is the raw value): the repair rule case by case.
TEST(EntSchmierung, SaturatedPixelRepair) {
    struct Case {
        const char* what;
        std::vector<int> column;
        int row, expected, max = 16383;
    };
    // In the third case the saturated value is only 7883 above u2, so the repair runs, but the
    // step 8500 - 100 = 8400 is too large to continue. In the fourth the gap is exactly 8000,
    // which already counts as unsaturated. In the last, row 6 becomes 9600 and row 7 gives 500 -
    // 9600 + 9600 = 500.
    const Case cases[] = {
        {"u2 + (u2 - u4)", {0, 0, 9000, 0, 9300, 0, 16383}, 6, 9600},
        {"falling: u2 + d with d < 0", {0, 0, 12000, 0, 11000, 0, 16383}, 6, 10000},
        {"difference 8000 or more: u2", {0, 0, 100, 0, 8500, 0, 16383}, 6, 8500},
        {"corrected value 8000 above u2: unsaturated", {0, 0, 0, 0, 8383, 0, 16383}, 6, 16383},
        {"row 3 has no rows four above: unsaturated", {0, 500, 0, 16383}, 3, 16383},
        {"negative repair clamps to 0", {0, 0, 7000, 0, 3000, 0, 10000}, 6, 0, 10000},
        {"the rows below continue from the repaired value", {0, 0, 9000, 0, 9300, 0, 16383, 500}, 7, 500},
    };
    for (const Case& c : cases) {
        Plane p(int(c.column.size()), 1);
        for (size_t r = 0; r < c.column.size(); ++r)
            p.at(int(r), 0) = uint16_t(c.column[r]);
        CI2Matrix m = AsMatrix(p);
        EntSchmierung005(&m, 100.0, 0.0, c.max);
        EXPECT_EQ(p.at(c.row, 0), c.expected) << c.what;
    }
}

// A pixel clamped to 0 still carries its negative corrected value into the estimate of the rows below.
TEST(EntSchmierung, ClampingDoesNotChangeTheEstimates) {
    Plane p(3, 1);
    p.at(0, 0) = 100, p.at(1, 0) = 10, p.at(2, 0) = 200;
    CI2Matrix m = AsMatrix(p);
    EntSchmierung000(&m, 2.0, 1.0, 16383); // f = 0.5: -40 (stored 0), then 200 - 0.5 * 60 = 170
    EXPECT_EQ(p.at(1, 0), 0);
    // If the stored 0 had been added to the sum instead of -40, this would be 200 - 0.5 * 100 =
    // 150.
    EXPECT_EQ(p.at(2, 0), 170);

    Plane q(3, 1);
    q.at(0, 0) = 100, q.at(1, 0) = 400, q.at(2, 0) = 400;
    CI2Matrix mq = AsMatrix(q);
    EntSchmierung001(&mq, 2.0, 1.0, 200); // a = 0.5: 300 + 50 = 350 (stored 200), then 0 + 175
    EXPECT_EQ(q.at(1, 0), 200);
    // Continuing from the stored 200 instead of 350 would give 100.
    EXPECT_EQ(q.at(2, 0), 175);
}

// Settings that would divide by zero or by a non-positive denominator leave the frame as it was.
TEST(EntSchmierung, ForbiddenSettingsLeaveTheFrameUnchanged) {
    const Plane in = RandomFrame(8, 9, 0, 16383, 11);
    struct Case {
        const char* what;
        std::function<void(CI2Matrix*)> run;
    };
    const double nan = std::nan("");
    // With bin = 7, the binned 000 cases give N = 6 - 6 = 0 and 6 - 15 = -9, and the binned 001
    // cases give denominators -12 + 12 = 0 and -12 + 1 = -11. In the 004 case the factor is about
    // -2e14, too large for an int.
    const Case cases[] = {
        {"000 D0 = 0", [](CI2Matrix* m) { EntSchmierung000(m, 0.0, 197.5, 16383); }},
        {"001 D0 = 0", [](CI2Matrix* m) { EntSchmierung001(m, 0.0, 197.5, 16383); }},
        {"002 D0 = 0", [](CI2Matrix* m) { EntSchmierung002(m, 0.0, 197.5, 16383); }},
        {"003 D0 = 0", [](CI2Matrix* m) { EntSchmierung003(m, 0.0, 197.5, 16383); }},
        {"004 D0 = 0", [](CI2Matrix* m) { EntSchmierung004(m, 0.0, 197.5, 16383); }},
        {"004 factor beyond 32 bits", [](CI2Matrix* m) { EntSchmierung004(m, 1e-9, 197.5, 16383); }},
        {"005 D0 = 0", [](CI2Matrix* m) { EntSchmierung005(m, 0.0, 197.5, 16383); }},
        {"003 NaN", [nan](CI2Matrix* m) { EntSchmierung003(m, 100.0, nan, 16383); }},
        {"Kodak D0 = 0", [](CI2Matrix* m) { KodakEntSchmierung000(m, 0.0, 197.5, 16383); }},
        {"Kodak D0 = D1", [](CI2Matrix* m) { KodakEntSchmierung000(m, 50.0, 50.0, 16383); }},
        {"binned 000 N = 0", [](CI2Matrix* m) { BinningEntSchmierung000(m, 6.0, 1.0, -2.0, 7, 16383); }},
        {"binned 000 N < 0", [](CI2Matrix* m) { BinningEntSchmierung000(m, 6.0, 1.0, -5.0, 7, 16383); }},
        {"binned 001 denominator 0", [](CI2Matrix* m) { BinningEntSchmierung001(m, 100.0, 12.0, -2.0, 7, 16383); }},
        {"binned 001 denominator < 0", [](CI2Matrix* m) { BinningEntSchmierung001(m, 100.0, 1.0, -2.0, 7, 16383); }},
        {"Kodak binned denominator < 0",
         [](CI2Matrix* m) { KodakBinningEntSchmierung000(m, 100.0, 1.0, -2.0, 7, 16383); }},
    };
    for (const Case& c : cases) {
        Plane p = in;
        CI2Matrix m = AsMatrix(p);
        c.run(&m);
        EXPECT_TRUE(PlanesEqual(in, p, c.what));
    }
    // (D0 - D1) + R * D1 = 0 with R = 8: D0 = -7 D1.
    Plane p = in;
    // Here D0 - D1 = -8, so g is still defined and only the denominator of h vanishes. The case
    // depends on the frame having 8 rows.
    CI2Matrix m = AsMatrix(p);
    KodakEntSchmierung000(&m, -7.0, 1.0, 16383);
    EXPECT_TRUE(PlanesEqual(in, p, "Kodak h denominator 0"));
    CI2Matrix empty;
    EXPECT_EQ(EntSchmierung003(&empty, 100.0, 1.0, 16383), 0);
    EXPECT_EQ(EntSchmierung003(nullptr, 100.0, 1.0, 16383), 0);
}

// An unstable setting (estimates growing without bound) never converts NaN or infinity to an int.
TEST(EntSchmierung, UnstableSettingsStayDefined) {
    // The four functions run one after another on the same frame, each on the previous result. At
    // fourfold growth a float overflows within about 60 rows, far fewer than 3000. The references
    // cannot be used here because RoundSmear would convert values outside the int range, so only
    // the upper limit is checked; row 0 meets it from the start.
    Plane p = RandomFrame(3000, 5, 1000, 16383, 5);
    CI2Matrix m = AsMatrix(p);
    EntSchmierung002(&m, 1.0, -3.0, 16383); // f = -3: the sum grows fourfold per row and overflows float
    EntSchmierung003(&m, 1.0, 5.0, 16383);  // a = -4
    EntSchmierung004(&m, 1.0, 5.0, 16383);
    EntSchmierung005(&m, 1.0, 5.0, 16383);
    for (uint16_t v : p.values)
        EXPECT_LE(v, 16383);
}

TEST(EntSchmierung, OneRowFrames) {
    const Plane in = RandomFrame(1, 6, 100, 1000, 2);
    // Only forms that copy row 0 belong in this list. Forms that subtract a share of the column
    // sum can change a single row as well.
    for (auto run :
         {EntSchmierung000, EntSchmierung001, EntSchmierung002, EntSchmierung003, EntSchmierung004, EntSchmierung005}) {
        Plane p = in;
        CI2Matrix m = AsMatrix(p);
        run(&m, 100.0, 197.5, 16383);
        EXPECT_TRUE(PlanesEqual(in, p));
    }
    Plane p = in;
    CI2Matrix m = AsMatrix(p);
    BinningEntSchmierung000(&m, 100.0, 197.5, 42.0, 7, 16383); // s = 100 / 226
    for (int c = 0; c < 6; ++c)
        EXPECT_EQ(p.at(0, c), int(in.at(0, c) * (100.0 / 226.0) + 0.5));
    // Row 0 of the binned running form is rescaled without the limit to max, but within 16 bits.
    Plane big(1, 2);
    // 60000 * 5 / 3 = 100000 has to stop at 65535 rather than at the max of 16383, and 100 * 5 / 3
    // rounds to 167.
    big.at(0, 0) = 60000, big.at(0, 1) = 100;
    CI2Matrix mb = AsMatrix(big);
    BinningEntSchmierung000(&mb, 100.0, 0.0, -40.0, 3, 16383); // N = 60, s = 5/3
    EXPECT_EQ(big.at(0, 0), 65535);
    EXPECT_EQ(big.at(0, 1), 167);
}

} // namespace

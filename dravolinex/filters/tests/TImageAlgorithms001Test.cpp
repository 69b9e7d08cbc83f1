/*
 * Checks the diffusion denoising steps against a slow model that works out each pixel separately.
 * The entries of kCases describe a step function by neighbour family, arithmetic form and row
 * choice; ReferenceSteps turns that description into expected values, while RunStep calls the
 * function through whichever pointer is set. Pixels travel as doubles in every form, so one exact
 * comparison serves them all. Table forms need a table filled by InitADLUT for the matching
 * neighbour kind and distance first. Further tests cover flat images, edges, clamping, the table
 * entries and refused arguments.
 */
#include "dravolinex/filters/TImageAlgorithms001.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <ostream>
#include <random>
#include <string>
#include <vector>

namespace {

using Alg = TImageAlgorithms001;
using Table = Alg::Table;
using StepFn = void (*)(TImage*, TImage*, double, double, unsigned int);
using LutFn = void (*)(TImage*, TImage*, double, Table*, unsigned int);

constexpr double kSqrt2 = 1.4142135623730951;

// N4 uses the axial neighbours, N42 the diagonal ones, N8 both. N8G is N8 with twice the distance
// along the row, and G takes left and right plus two pixels from one adjacent row.
enum class Fam { N4, N8, N42, N8G, G };
enum class Form { D, I, T };
enum class Adj { Below, Above };

// One of step and lut is set and the other is null; RunStep chooses by lut. A kScale of 2 means
// the function behaves like its base form with k doubled, so the factor goes to the reference and
// not to the call.
struct StepCase {
    const char* name;
    StepFn step; // floating-point and integer forms
    LutFn lut;   // table forms
    Fam fam;
    Form form;
    double kScale; // 2 for the shorthands
    // Chosen by the parity of the column x, and read for family G alone; the {} entries elsewhere
    // have no effect.
    Adj even, odd; // packed green steps
};

const StepCase kCases[] = {
    {"4NRBDouble", Alg::ADDenoiseStep_4NRBDouble, nullptr, Fam::N4, Form::D, 1, {}, {}},
    {"4NRBOptStep", Alg::ADDenoiseStep_4NRBOptStep, nullptr, Fam::N4, Form::I, 1, {}, {}},
    {"4NRBOptStepLUT", nullptr, Alg::ADDenoiseStep_4NRBOptStepLUT, Fam::N4, Form::T, 1, {}, {}},
    {"8NRBDouble", Alg::ADDenoiseStep_8NRBDouble, nullptr, Fam::N8, Form::D, 1, {}, {}},
    {"8NRBOptStep", Alg::ADDenoiseStep_8NRBOptStep, nullptr, Fam::N8, Form::I, 1, {}, {}},
    {"8NRBOptStepLUT", nullptr, Alg::ADDenoiseStep_8NRBOptStepLUT, Fam::N8, Form::T, 1, {}, {}},
    {"42NRBDouble", Alg::ADDenoiseStep_42NRBDouble, nullptr, Fam::N42, Form::D, 1, {}, {}},
    {"42NRBOptStep", Alg::ADDenoiseStep_42NRBOptStep, nullptr, Fam::N42, Form::I, 1, {}, {}},
    {"42NRBOptStepLUT", nullptr, Alg::ADDenoiseStep_42NRBOptStepLUT, Fam::N42, Form::T, 1, {}, {}},
    {"4NDouble", Alg::ADDenoiseStep_4NDouble, nullptr, Fam::N4, Form::D, 2, {}, {}},
    {"8NDouble", Alg::ADDenoiseStep_8NDouble, nullptr, Fam::N8, Form::D, 2, {}, {}},
    {"42NDouble", Alg::ADDenoiseStep_42NDouble, nullptr, Fam::N42, Form::D, 2, {}, {}},
    {"4NOptStep", Alg::ADDenoiseStep_4NOptStep, nullptr, Fam::N4, Form::I, 2, {}, {}},
    {"8NOptStep", Alg::ADDenoiseStep_8NOptStep, nullptr, Fam::N8, Form::I, 2, {}, {}},
    {"42NOptStep", Alg::ADDenoiseStep_42NOptStep, nullptr, Fam::N42, Form::I, 2, {}, {}},
    {"4NOptStepLUT", nullptr, Alg::ADDenoiseStep_4NOptStepLUT, Fam::N4, Form::T, 1, {}, {}},
    {"8NOptStepLUT", nullptr, Alg::ADDenoiseStep_8NOptStepLUT, Fam::N8, Form::T, 1, {}, {}},
    {"42NOptStepLUT", nullptr, Alg::ADDenoiseStep_42NOptStepLUT, Fam::N42, Form::T, 1, {}, {}},
    {"8NGDouble", Alg::ADDenoiseStep_8NGDouble, nullptr, Fam::N8G, Form::D, 1, {}, {}},
    {"8NGOptStep", Alg::ADDenoiseStep_8NGOptStep, nullptr, Fam::N8G, Form::I, 1, {}, {}},
    {"8NGOptStepLUT", nullptr, Alg::ADDenoiseStep_8NGOptStepLUT, Fam::N8G, Form::T, 1, {}, {}},
    {"4NGDouble1", Alg::ADDenoiseStep_4NGDouble1, nullptr, Fam::G, Form::D, 1, Adj::Below, Adj::Above},
    {"4NGDouble2", Alg::ADDenoiseStep_4NGDouble2, nullptr, Fam::G, Form::D, 1, Adj::Above, Adj::Below},
    {"42NGOptStep1", Alg::ADDenoiseStep_42NGOptStep1, nullptr, Fam::G, Form::I, 1, Adj::Below, Adj::Below},
    {"42NGOptStep2", Alg::ADDenoiseStep_42NGOptStep2, nullptr, Fam::G, Form::I, 1, Adj::Above, Adj::Below},
    {"42NGOptStep1LUT", nullptr, Alg::ADDenoiseStep_42NGOptStep1LUT, Fam::G, Form::T, 1, Adj::Below, Adj::Above},
    {"42NGOptStep2LUT", nullptr, Alg::ADDenoiseStep_42NGOptStep2LUT, Fam::G, Form::T, 1, Adj::Above, Adj::Below},
};

// GoogleTest finds this by argument-dependent lookup and prints the name instead of the raw bytes
// of the struct.
void PrintTo(const StepCase& c, std::ostream* os) {
    *os << c.name;
}

// The eight-neighbour kinds yield a table with two halves, the others a single one. Packed green
// steps share the diagonal kind.
TNBTyp KindOf(Fam f) {
    return (f == Fam::N8 || f == Fam::N8G) ? TNB8Neighbours : (f == Fam::N4 ? TNB4Axial : TNB4Diagonal);
}

// Row by row without padding, so pixel (y, x) is v[y * w + x].
struct ValueImg {
    int w, h;
    std::vector<double> v; // the pixel values, whatever the form
};

int64_t Clamp14(int64_t v) {
    return v < 0 ? 0 : (v > 16383 ? 16383 : v);
}

// The step written out pixel by pixel from its rules (neighbours, edge rules, fluxes, result), fluxes computed
// afresh for every pixel.
std::vector<double> ReferenceSteps(const StepCase& c, const ValueImg& im, double lambda, double k, const Table& tab,
                                   int n) {
    const int w = im.w, h = im.h;
    auto at = [&](int y, int x) { return im.v[size_t(y) * w + x]; };
    std::vector<double> out(im.v.size());
    const bool eight = c.fam == Fam::N8 || c.fam == Fam::N8G;
    // Eight-neighbour tables hold the diagonal fluxes in a second block of 65536 entries. With a
    // single block, diagonals read the same entries as axial neighbours.
    const int tabOff = eight ? 65536 : 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const double cv = at(y, x);
            double sd = 0;  // floating-point sum
            int64_t si = 0; // integer and table sums
            // Flux of neighbour value nv seen from centre value cc, added with the given sign.
            auto flux = [&](double nv, bool diag, double cc = -1, int sign = 1) {
                // A negative cc stands for the current pixel, which works because pixel values are
                // not negative.
                const double d = nv - (cc < 0 ? cv : cc);
                if (c.form == Form::D) {
                    // The threshold shrinks with distance: k = 25 gives 12.5 for n = 1 and 6.25
                    // for n = 2, divided by the root of two on diagonals. Family G ignores n.
                    double th = k / (2.0 * n), scale = 1;
                    if (c.fam == Fam::G)
                        th = k / kSqrt2;
                    else if (diag) {
                        th /= kSqrt2;
                        scale = c.fam == Fam::N42 ? 1 : kSqrt2;
                    }
                    // Beyond the threshold the flux is not cut to zero but jumps to k: with k = 25
                    // and n = 1, a difference of 12 gives 12 and one of 13 gives 25.
                    sd += sign * (std::fabs(d) <= th ? d * scale : (d >= 0 ? k : -k));
                } else if (c.form == Form::I) {
                    const int di = int(d);
                    // Squares are compared, so no root is needed. For k = 25 and n = 1, t is 625:
                    // the axial limit 156 admits differences up to 12, the diagonal limit 78 up to
                    // 8. Beyond the limit the integer flux is zero, unlike the floating-point one.
                    const int64_t t = int64_t((k / n) * (k / n));
                    int64_t lim = diag ? t >> 3 : t >> 2;
                    if (c.fam == Fam::G)
                        lim = int64_t(k * k) >> 1;
                    const bool small = int64_t(di) * di <= lim;
                    // 3/2 stands in for the root of two. The shift rounds down, so 3 gives 4 but
                    // -3 gives -5: swapping the two pixels does not just flip the sign.
                    si += sign * (small ? ((diag && eight) ? (3 * di) >> 1 : di) : 0);
                } else {
                    // The mask wraps negative differences into the upper part of the block: -1
                    // reads entry 65535, -32768 entry 32768.
                    si += sign * tab[size_t((diag ? tabOff : 0) + (int(d) & 0xFFFF))];
                }
            };
            if (c.fam == Fam::G) {
                const Adj a = (x & 1) ? c.odd : c.even;
                // The edges differ: above the first row the pixel's own row is used, below the
                // last row the one before it. An image of one row falls back to itself.
                const int ay = a == Adj::Above ? (y >= 1 ? y - 1 : y) : (y + 1 < h ? y + 1 : (y >= 1 ? y - 1 : y));
                const int l = x >= 1 ? x - 1 : 0;
                const int r = x + 1 < w ? x + 1 : (w >= 2 ? w - 2 : 0);
                // Left: the negated right flux of the previous pixel.
                if (x >= 1)
                    flux(cv, false, at(y, x - 1), -1);
                flux(at(y, r), false);
                flux(at(ay, l), false);
                flux(at(ay, r), false);
            } else {
                const int cn = c.fam == Fam::N8G ? 2 * n : n;
                // Decides what replaces a missing row. With own, the pixel's own row is used, so a
                // vertical neighbour adds nothing; otherwise row 0 stands in above and row h - 2
                // below. Columns do not follow this switch: they use column 0 and column w - 2.
                const bool own = (c.form == Form::D && c.fam != Fam::N8G) || (c.fam == Fam::N8 && c.form != Form::D);
                const int up = y >= n ? y - n : (own ? y : 0);
                const int dn = y + n <= h - 1 ? y + n : (own ? y : (h >= 2 ? h - 2 : 0));
                const int l = x >= cn ? x - cn : 0;
                const int r = x + cn <= w - 1 ? x + cn : (w >= 2 ? w - 2 : 0);
                if (c.fam != Fam::N42) {
                    // The order of these calls matters for the floating-point forms: the sums are
                    // compared exactly, and adding in another order can change the last bits.
                    flux(at(up, x), false);
                    flux(at(dn, x), false);
                    flux(at(y, l), false);
                    flux(at(y, r), false);
                }
                if (c.fam != Fam::N4) {
                    flux(at(up, l), true);
                    flux(at(up, r), true);
                    flux(at(dn, l), true);
                    flux(at(dn, r), true);
                }
            }
            double res;
            if (c.form == Form::D) {
                const double factor = (c.fam == Fam::N8 || c.fam == Fam::N8G) ? lambda / 2.0 : lambda;
                res = cv + factor * sd;
            } else if (c.form == Form::I) {
                const double wf = (c.fam == Fam::N8 || c.fam == Fam::N8G) ? lambda * 0.5 * 256.0 : lambda * 256.0;
                // The weight is rounded to 256ths: lambda 0.22 gives 56, or 28 when halved for
                // eight neighbours. A flux sum of 10 then moves a pixel by (560 + 128) >> 8 = 2.
                const int64_t wt = int64_t(wf + 0.5);
                res = double(Clamp14(int64_t(cv) + ((si * wt + 128) >> 8)));
            } else {
                // Lambda is already in the table entries, scaled by 65536, so a rounding shift is
                // enough here.
                res = double(Clamp14(int64_t(cv) + ((si + 32768) >> 16)));
            }
            out[size_t(y) * w + x] = res;
        }
    return out;
}

// Fills both buffers, so the same image serves steps that read data and steps that read
// doubleData.
void Load(TImage& t, const ValueImg& im) {
    t.SetImageParams(unsigned(im.w), unsigned(im.h), unsigned(im.w), 1, true);
    for (size_t i = 0; i < im.v.size(); ++i) {
        t.data[i] = uint16_t(im.v[i]);
        t.doubleData[i] = im.v[i];
    }
}

std::vector<double> RunStep(const StepCase& c, const ValueImg& im, double lambda, double k, Table* tab, int n) {
    TImage in, out;
    // The output starts as a copy of the input, which gives a pixel the step leaves alone a
    // defined value.
    Load(in, im);
    Load(out, im);
    if (c.lut)
        c.lut(&in, &out, k, tab, unsigned(n));
    else
        c.step(&in, &out, lambda, k, unsigned(n));
    std::vector<double> r(im.v.size());
    for (size_t i = 0; i < r.size(); ++i)
        r[i] = c.form == Form::D ? out.doubleData[i] : out.data[i];
    return r;
}

// Nine in ten values lie within 40 of each other and so fall on both sides of the thresholds used
// here; the rest spread over the 14-bit range and give large jumps of both signs.
ValueImg NoisyImg(int w, int h, uint32_t seed) {
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> small(1000, 1040), big(0, 16383), pick(0, 9);
    ValueImg im{w, h, std::vector<double>(size_t(w) * h)};
    for (auto& v : im.v)
        v = pick(rng) == 0 ? big(rng) : small(rng);
    return im;
}

// Reports the first difference as (row, column), or an empty string if there is none. Two NaNs at
// the same place count as equal. The vector got must be at least as long as want.
std::string Mismatch(const std::vector<double>& got, const std::vector<double>& want, int w) {
    for (size_t i = 0; i < want.size(); ++i)
        if (got[i] != want[i] && !(got[i] != got[i] && want[i] != want[i]))
            return "(" + std::to_string(i / w) + ", " + std::to_string(i % w) + "): got " + std::to_string(got[i]) +
                   ", want " + std::to_string(want[i]);
    return {};
}

class DiffusionStep : public ::testing::TestWithParam<StepCase> {};

} // namespace

TEST_P(DiffusionStep, MatchesTheRulesAtEverySizeAndDistance) {
    const StepCase& c = GetParam();
    const double lambda = 0.22, k = 25.0;
    // Includes images smaller than the distance, where several neighbours are missing at once, and
    // single rows and columns, where the w - 2 and h - 2 rules do not apply.
    const int sizes[][2] = {{1, 1}, {2, 1}, {1, 3}, {3, 2}, {7, 5}, {13, 11}, {16, 9}};
    for (int n = 1; n <= 3; ++n) {
        Table tab;
        Alg::InitADLUT(&tab, lambda, k, KindOf(c.fam), n, 1.0);
        // Also an arbitrary table: every index and sign of the table forms shows.
        std::mt19937 rng{static_cast<uint32_t>(n)};
        // 65536 is one grey level, so a single entry of this size can already change the result.
        std::uniform_int_distribution<int> any(-70000, 70000);
        Table odd(tab.size());
        for (auto& e : odd)
            e = any(rng);
        for (const auto& s : sizes)
            for (Table* t : {&tab, &odd}) {
                // The other forms do not use a table, so a second pass would repeat the first.
                if (t == &odd && c.form != Form::T)
                    continue;
                const ValueImg im = NoisyImg(s[0], s[1], uint32_t(s[0] * 31 + s[1] * 7 + n));
                const auto want = ReferenceSteps(c, im, lambda, k * c.kScale, *t, n);
                EXPECT_EQ(Mismatch(RunStep(c, im, lambda, k, t, n), want, s[0]), "")
                    << c.name << " " << s[0] << "x" << s[1] << " n " << n << (t == &odd ? " arbitrary table" : "");
            }
    }
}

TEST_P(DiffusionStep, FlatImagesStayFlat) {
    const StepCase& c = GetParam();
    Table tab;
    Alg::InitADLUT(&tab, 0.22, 12.0, KindOf(c.fam), 2, 1.0);
    // Zero differences give zero flux in all three forms, and these values lie within 14 bits, so
    // exact equality holds even for the doubles.
    for (double v : {0.0, 77.0, 16383.0}) {
        const ValueImg im{9, 6, std::vector<double>(54, v)};
        EXPECT_EQ(RunStep(c, im, 0.22, 12.0, &tab, 2), im.v) << c.name << " " << v;
    }
}

// A step far above the threshold: no flux in the integer forms, at most k per neighbour and step factor in the
// floating-point forms, at most the outer table entry per neighbour in the table forms.
TEST_P(DiffusionStep, StepEdgeAboveTheThreshold) {
    const StepCase& c = GetParam();
    const double lambda = 0.22, k = 12.0;
    ValueImg im{10, 6, std::vector<double>(60)};
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 10; ++x)
            im.v[size_t(y) * 10 + x] = x < 5 ? 1000 : 5000;
    Table tab;
    Alg::InitADLUT(&tab, lambda, k, KindOf(c.fam), 1, 1.0);
    const auto out = RunStep(c, im, lambda, k, &tab, 1);
    const bool eight = c.fam == Fam::N8 || c.fam == Fam::N8G;
    const int neighbours = c.fam == Fam::N4 || c.fam == Fam::N42 || c.fam == Fam::G ? 4 : 8;
    const double factor = eight ? lambda / 2 : lambda;
    for (size_t i = 0; i < out.size(); ++i) {
        const double moved = std::fabs(out[i] - im.v[i]);
        if (c.form == Form::I)
            ASSERT_EQ(moved, 0.0) << c.name << " at " << i;
        else if (c.form == Form::D)
            ASSERT_LE(moved, neighbours * c.kScale * k * factor + 1e-9) << c.name << " at " << i;
        else
            ASSERT_LE(moved, (neighbours * int64_t(std::abs(tab[30000])) + 32768) >> 16) << c.name << " at " << i;
    }
}

TEST_P(DiffusionStep, IntegerFormsClampToFourteenBits) {
    const StepCase& c = GetParam();
    if (c.form == Form::D)
        return; // the floating-point forms do not clamp
    Table tab;
    Alg::InitADLUT(&tab, 0.22, 12.0, KindOf(c.fam), 1, 1.0);
    // 40000 has bit 14 clear: a test of that bit alone would keep it.
    for (double v : {16384.0, 20000.0, 40000.0, 65535.0}) {
        const ValueImg im{5, 4, std::vector<double>(20, v)};
        EXPECT_EQ(RunStep(c, im, 0.22, 12.0, &tab, 1), std::vector<double>(20, 16383.0)) << c.name << " " << v;
    }
    // A strong pull below zero (lambda 4, a dark pixel among brighter ones that are still within the threshold).
    ValueImg dip{5, 5, std::vector<double>(25, 0.0)};
    // Index 12 is the centre of the 5x5 image. Its value 40 among zeros makes its differences -40,
    // well within k = 1000; in the 4N integer form the sum -160 times lambda 4 gives 40 - 640,
    // which must clamp to 0.
    dip.v[12] = 40;
    Table strong;
    Alg::InitADLUT(&strong, 4.0, 1000.0, KindOf(c.fam), 1, 1.0);
    const auto out = RunStep(c, dip, 4.0, 1000.0, &strong, 1);
    EXPECT_EQ(out[12], 0.0) << c.name;
}

// The generated test names must be unique and alphanumeric, which the name field of kCases has to
// respect.
INSTANTIATE_TEST_SUITE_P(AllSteps, DiffusionStep, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<StepCase>& i) { return std::string(i.param.name); });

// For distance 1 the axial fluxes of a pair can be computed once: up = -(down flux of the pixel above), left =
// -(right flux of the previous pixel). The steps give the same result as that shortcut.
TEST(DiffusionStepShortcut, PairwiseFluxEqualsFreshComputation) {
    const ValueImg im = NoisyImg(17, 12, 99);
    const int w = im.w, h = im.h;
    const double lambda = 0.22, k = 25.0;
    for (const StepCase& c : kCases) {
        // Table forms stay out, as no table is built here and RunStep gets a null pointer.
        if (!(c.fam == Fam::N4 || c.fam == Fam::N8) || c.form == Form::T || c.kScale != 1)
            continue;
        const bool own = c.form == Form::D || c.fam == Fam::N8;
        const double th = k / 2.0;
        const int64_t t = int64_t(k * k);
        auto fa = [&](double d) -> double {
            if (c.form == Form::D)
                return std::fabs(d) <= th ? d : (d >= 0 ? k : -k);
            return double(int64_t(d) * int64_t(d) <= (t >> 2) ? d : 0);
        };
        auto fd = [&](double d) -> double {
            if (c.form == Form::D)
                return std::fabs(d) <= th / kSqrt2 ? d * kSqrt2 : (d >= 0 ? k : -k);
            return double(int64_t(d) * int64_t(d) <= (t >> 3) ? (3 * int(d)) >> 1 : 0);
        };
        auto at = [&](int y, int x) { return im.v[size_t(y) * w + x]; };
        // Zero is right for the first row: the missing upper neighbour is replaced by the pixel
        // itself, whose difference is 0. The same holds for leftFlux at the start of a row.
        std::vector<double> upFlux(size_t(w), 0.0), want(im.v.size());
        for (int y = 0; y < h; ++y) {
            double leftFlux = 0;
            std::vector<double> downFlux(static_cast<size_t>(w), 0.0);
            for (int x = 0; x < w; ++x) {
                const double cv = at(y, x);
                const int dn = y + 1 <= h - 1 ? y + 1 : (own ? y : h - 2);
                const int up = y >= 1 ? y - 1 : (own ? y : 0);
                const int l = x >= 1 ? x - 1 : 0, r = x + 1 <= w - 1 ? x + 1 : w - 2;
                const double fu = upFlux[size_t(x)], fdn = fa(at(dn, x) - cv), fr = fa(at(y, r) - cv);
                double s = 0;
                // Same order of addition as in ReferenceSteps, needed for equal floating-point
                // sums.
                s += fu;
                s += fdn;
                s += leftFlux;
                s += fr;
                // Diagonal fluxes are computed afresh, since the integer 3/2 rounding does not
                // survive a change of sign.
                if (c.fam == Fam::N8) {
                    s += fd(at(up, l) - cv);
                    s += fd(at(up, r) - cv);
                    s += fd(at(dn, l) - cv);
                    s += fd(at(dn, r) - cv);
                }
                downFlux[size_t(x)] = -fdn;
                leftFlux = -fr;
                if (c.form == Form::D) {
                    want[size_t(y) * w + x] = cv + (c.fam == Fam::N8 ? lambda / 2.0 : lambda) * s;
                } else {
                    const int64_t wt = int64_t((c.fam == Fam::N8 ? lambda * 0.5 * 256.0 : lambda * 256.0) + 0.5);
                    want[size_t(y) * w + x] = double(Clamp14(int64_t(cv) + ((int64_t(s) * wt + 128) >> 8)));
                }
            }
            // Handed on after the whole row, because the pixels of this row still need the fluxes
            // of the row above.
            upFlux = downFlux;
        }
        EXPECT_EQ(Mismatch(RunStep(c, im, lambda, k, nullptr, 1), want, w), "") << c.name;
    }
}

TEST(DiffusionTable, EntriesFollowTheFluxOfTheirDifference) {
    const double lambda = 0.22, k = 12.0;
    // Here s is the expected divisor, n times factor, and lam the lambda per neighbour, halved for
    // the eight-neighbour kind.
    const struct {
        TNBTyp kind;
        int n;
        double factor;
        size_t size;
        double s, lam;
    } cases[] = {
        {TNB4Axial, 1, 1.0, 65536, 1.0, lambda},
        {TNB4Diagonal, 1, 2.0, 65536, 2.0 * kSqrt2, lambda},
        {TNB8Neighbours, 3, 1.0, 131072, 3.0, lambda / 2.0},
    };
    for (const auto& c : cases) {
        Table t(7, 5); // replaced, whatever it held
        Alg::InitADLUT(&t, lambda, k, c.kind, c.n, c.factor);
        ASSERT_EQ(t.size(), c.size);
        for (size_t half = 0; half < c.size / 65536; ++half) {
            const double s = half ? c.s * kSqrt2 : c.s;
            const double m = c.lam * 65536.0 / s;
            // Last difference that still counts as within the threshold. For k = 12 and s = 1 it
            // is 6; for s = 3 it is 2, and 1 in the diagonal half.
            const int lim = int((k / s) * 0.5 + 0.5);
            const int* e = t.data() + half * 65536;
            EXPECT_EQ(e[0], 0);
            // Adding 0.5 and truncating toward zero treats the signs differently: in the first
            // case 2 * m is 28835.84, so entry 1 is 28836 while entry 65535 is -28835.
            EXPECT_EQ(e[65535], int(-2.0 * m + 0.5)) << "flux of -1";
            EXPECT_EQ(e[1], int(2.0 * m + 0.5));
            EXPECT_EQ(e[lim], int(2.0 * lim * m + 0.5));
            EXPECT_EQ(e[lim + 1], int(k * m + 0.5)) << "beyond the limit";
            EXPECT_EQ(e[32767], int(k * m + 0.5));
            EXPECT_EQ(e[32768], int(-k * m + 0.5)) << "d = -32768";
        }
    }
}

// The value 9 marks pixels as untouched. The first call fails on differing heights; the next two
// use images of equal size, so the table alone is the reason for refusal.
TEST(DiffusionStepGuards, MismatchedImagesOrMissingBuffersWriteNothing) {
    TImage a(4, 3, 4, 1), b;
    a.SetImageParams(4, 3, 4, 1, true);
    b.SetImageParams(4, 2, 4, 1, true);
    for (unsigned i = 0; i < b.count; ++i)
        b.data[i] = 9;
    Alg::ADDenoiseStep_8NRBOptStep(&a, &b, 0.22, 12, 1);
    Table small(100);
    TImage c;
    c.SetImageParams(4, 3, 4, 1, true);
    for (unsigned i = 0; i < c.count; ++i)
        c.data[i] = 9;
    Alg::ADDenoiseStep_8NRBOptStepLUT(&a, &c, 0, &small, 1); // table too short for the eight-neighbour form
    Alg::ADDenoiseStep_4NRBOptStepLUT(&a, &c, 0, nullptr, 1);
    for (unsigned i = 0; i < b.count; ++i)
        EXPECT_EQ(b.data[i], 9);
    for (unsigned i = 0; i < c.count; ++i)
        EXPECT_EQ(c.data[i], 9);
}

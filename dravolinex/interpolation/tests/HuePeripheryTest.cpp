// The hue periphery D015, D017, D019: the hue form chosen by the clamp maximum, the integer T steps, the
// repeatable second green stage on D015 and the re-estimation tail on D017.

#include "dravolinex/interpolation/BMFarbinterpolationD013.h"
#include "dravolinex/interpolation/BMFarbinterpolationD015.h"
#include "dravolinex/interpolation/BMFarbinterpolationD017.h"
#include "dravolinex/interpolation/BMFarbinterpolationD019.h"
#include "dravolinex/testing/BayerTestKit.h"

#include "HueTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace {

using namespace dlx::testing;

// Region takes the last row and column inclusively, hence the - 1. The result is handed on
// unchanged, and the tests here require 0.
int RunWhole(BMFarbinterpolationD001& v, Plane& raw, Outputs& out, int phase = 0) {
    return RunV(v, raw, Region(0, 0, raw.rows - 1, raw.columns - 1, phase), out);
}

// The && stops at the first unequal plane, so a failure on red leaves green and blue uncompared.
bool SamePlanes(const Outputs& a, const Outputs& b) {
    return PlanesEqual(a.r, b.r, "red") && PlanesEqual(a.g, b.g, "green") && PlanesEqual(a.b, b.b, "blue");
}

// ---- D015: the hue form ----

// Records, for every integer hue step of pass 7, whether the float step would have written other values.
struct D015FormDiff : BMFarbinterpolationD015 {
    // Indices are offsets from red_->data. For a whole-frame run they equal y * columns + x, which
    // is how the test looks them up.
    std::set<ptrdiff_t> differs; // plane index of the site
    int integerCalls = 0;
    // This hides the base method rather than overriding it. It is reached because RunPasses hands
    // D015FormDiff to the pass templates as their type argument.
    void FarbtonInterpolationInt(uint16_t* hr, uint16_t* hb, const uint16_t* g) {
        ++integerCalls;
        const uint16_t r0 = *hr, b0 = *hb;
        // The float step runs first and its two values are only noted. The old hues are then put
        // back, so the integer step starts from the same state and its result is the one that
        // stays in the planes.
        FarbtonInterpolationFloat(hr, hb, g);
        const uint16_t rf = *hr, bf = *hb;
        *hr = r0;
        *hb = b0;
        // The qualified name is needed: an unqualified call would come back to this method and
        // recurse without end.
        BMFarbinterpolationD015::FarbtonInterpolationInt(hr, hb, g);
        if (*hr != rf || *hb != bf)
            differs.insert(hr - red_->data);
    }
    // differs is emptied for each run, whereas integerCalls keeps adding up over runs of the same
    // object.
    void RunPasses() override {
        differs.clear();
        RunGreenStages<D015FormDiff>(1);
        RunD013Tail<D015FormDiff>();
    }
};

// Compares D015 with D013 on both sides of the limit: 16384 is the first clamp maximum that takes
// the float form, 16383 the last that takes the integer form.
TEST(HueD015, FormFollowsTheClampMaximum) {
    const RgbImage truth = MakeScene(Scene::ZonePlate, 70, 76);
    Plane raw = Mosaic(truth, 0);
    // Wide data: the float form, D013's planes; only the text of pass 7 differs.
    for (const int maxValue : {16384, 65535}) {
        BMFarbinterpolationD013 d13;
        BMFarbinterpolationD015 d15;
        d13.MaxGrauwert = d15.MaxGrauwert = maxValue;
        Outputs a(70, 76), b(70, 76);
        ASSERT_EQ(RunWhole(d13, raw, a), 0);
        ASSERT_EQ(RunWhole(d15, raw, b), 0);
        EXPECT_TRUE(SamePlanes(a, b)) << maxValue;
        std::vector<std::string> t13 = Stages(d13.GetZeitTabelle()), t15 = Stages(d15.GetZeitTabelle());
        ASSERT_EQ(t13.size(), t15.size());
        EXPECT_EQ(CountOf(t15, "FarbtonInterpolationFloat..."), 1);
        // After this one label is swapped, the two timing lists must agree entry for entry, so any
        // other change in pass order or count still fails.
        std::replace(t13.begin(), t13.end(), std::string("FarbtonInterpolation..."),
                     std::string("FarbtonInterpolationFloat..."));
        EXPECT_EQ(t13, t15);
    }
    // 14-bit data (16383 itself included): the integer form; the planes differ from D013's only at the green
    // sites where the two forms give other values.
    BMFarbinterpolationD013 d13;
    D015FormDiff d15;
    Outputs a(70, 76), b(70, 76);
    ASSERT_EQ(RunWhole(d13, raw, a), 0);
    ASSERT_EQ(RunWhole(d15, raw, b), 0);
    EXPECT_GT(d15.integerCalls, 0);
    // Without a recorded difference the site check below would have nothing to permit, and the
    // scene would not tell the two forms apart.
    EXPECT_FALSE(d15.differs.empty());
    EXPECT_EQ(CountOf(Stages(d15.GetZeitTabelle()), "FarbtonInterpolationInt..."), 1);
    // The hue step writes red and blue only, so green has to match exactly whichever form ran.
    EXPECT_TRUE(PlanesEqual(a.g, b.g, "green"));
    int differing = 0;
    for (int y = 0; y < 70; ++y)
        for (int x = 0; x < 76; ++x)
            if (a.r.at(y, x) != b.r.at(y, x) || a.b.at(y, x) != b.b.at(y, x)) {
                ++differing;
                // The check runs one way: a differing pixel must be a recorded site, but a
                // recorded site may still end up equal. Differences stay local because the hue
                // step reads hues at distances 1 and 3, which from a green site are red or blue
                // sites.
                EXPECT_TRUE(d15.differs.count(ptrdiff_t(y) * 76 + x)) << y << "," << x;
            }
    EXPECT_GT(differing, 0);
    // The form is chosen anew in every call.
    BMFarbinterpolationD015 v;
    // The same object runs wide data first and 14-bit data second, so a form kept from the first
    // call would show up in the second timing list.
    v.MaxGrauwert = 65535;
    ASSERT_EQ(RunWhole(v, raw, b), 0);
    v.MaxGrauwert = 16383;
    ASSERT_EQ(RunWhole(v, raw, b), 0);
    EXPECT_EQ(CountOf(Stages(v.GetZeitTabelle()), "FarbtonInterpolationInt..."), 1);
}

// The integer hue step from its description, at a green site of a 7 x 7 neighbourhood (stride 7).
int ReferenceIntegerHue(const std::vector<uint16_t>& h, const std::vector<uint16_t>& g, int c, int oc) {
    // Everything is widened to long long because the last products outgrow 32 signed bits: ch can
    // reach 81917, and times a hue of 32767 that is about 2.7e9.
    const long long g0 = g[c];
    const long long du = std::llabs(g0 - g[c - oc]), dd = std::llabs(g0 - g[c + oc]);
    // The weights are crossed, so the neighbour whose green is closer to the centre counts more.
    // With du 10, dd 30 and hues 100 above and 200 below, hv is (10 * 200 + 30 * 100) / 40 = 125.
    // Two equal greens would divide by zero, hence the plain mean.
    const long long hv = du + dd <= 0 ? (h[c - oc] + h[c + oc]) / 2 : (du * h[c + oc] + dd * h[c - oc]) / (du + dd);
    const long long dr = std::llabs(g0 - g[c + 1]), dl = std::llabs(g0 - g[c - 1]);
    const long long hh = dr + dl <= 0 ? (h[c + 1] + h[c - 1]) / 2 : (dl * h[c + 1] + dr * h[c - 1]) / (dr + dl);
    const auto A = [](long long v) { return v < 0 ? -v : v; };
    // Roughness along the row: the bend around the estimate, the step between the near neighbours
    // and a quarter of the outer steps. The reach of 3 samples is why the window must be 7 x 7
    // with the site at its centre.
    const long long ch = A(h[c + 1] + h[c - 1] - 2 * hh) + A(h[c + 1] - h[c - 1]) +
                         (A(h[c + 3] - h[c + 1]) + A(h[c - 1] - h[c - 3])) / 4;
    const long long cv = A(h[c - oc] + h[c + oc] - 2 * hv) + A(h[c - oc] - h[c + oc]) +
                         (A(h[c - 3 * oc] - h[c - oc]) + A(h[c + oc] - h[c + 3 * oc])) / 4;
    // Crossed again: the rougher direction lends its weight to the other one. With ch 30, cv 10,
    // hv 100 and hh 200 the result is (3000 + 2000) / 40 = 125. Two perfectly flat directions fall
    // back to the mean.
    return static_cast<int>(ch + cv <= 0 ? (hv + hh) / 2 : (hv * ch + hh * cv) / (ch + cv));
}

// Calls the step directly on random windows and compares it with the reference, red and blue hue
// separately but with shared greens.
TEST(HueD015, IntegerHueStepFollowsItsRules) {
    BMFarbinterpolationD015 v;
    Plane raw(7, 7, 1000);
    Outputs out(7, 7);
    // The picture content is irrelevant here. The run only gives the object its column count,
    // which the step needs to find the rows above and below in the 7-wide arrays.
    ASSERT_EQ(RunWhole(v, raw, out), 0); // output columns 7
    std::mt19937 rng(11);
    std::uniform_int_distribution<int> hue(0, 32767), green(1, 16383), flat(0, 2);
    for (int i = 0; i < 20000; ++i) {
        std::vector<uint16_t> hr(49), hb(49), g(49);
        // Every fourth window draws from three adjacent values, so zero green differences, which
        // random 14-bit data would rarely give, occur often.
        const bool ties = i % 4 == 0; // equal greens and hues: the fallbacks
        for (int k = 0; k < 49; ++k) {
            hr[k] = static_cast<uint16_t>(ties ? 500 + flat(rng) : hue(rng));
            hb[k] = static_cast<uint16_t>(hue(rng));
            g[k] = static_cast<uint16_t>(ties ? 700 + flat(rng) : green(rng));
        }
        const int er = ReferenceIntegerHue(hr, g, 24, 7), eb = ReferenceIntegerHue(hb, g, 24, 7);
        // Index 24 is row 3, column 3, the centre. The step overwrites both hues there, so the
        // results are read back from the same place.
        v.FarbtonInterpolationInt(hr.data() + 24, hb.data() + 24, g.data() + 24);
        ASSERT_EQ(hr[24], er) << i;
        ASSERT_EQ(hb[24], eb) << i;
    }
}

// ---- D015: the inherited curvature steps ----

struct CurvatureProbe : BMFarbinterpolationD015 {
    // The weight is a member left behind by the last KruemmungsInterpolation1W or 1S call, so it
    // has to be read before the next of them runs.
    int Weight() const { return kruemmungsGewicht_; }
};

// The single-precision curvature estimate from its description: samples raised by 128 in float, sums,
// differences and absolute values in float, then trunc and the clamp 1 to 16383.
int ReferenceCurvature(const uint16_t* q, ptrdiff_t s, int& estimate) {
    // s is the distance between samples: 1 along a row, the raw column count along a column. The
    // added 128 keeps both divisors above zero even for an all-zero window.
    const float c = float(q[0]) + 128.0f, l = float(q[-s]) + 128.0f, r = float(q[s]) + 128.0f;
    const float ll = float(q[-2 * s]) + 128.0f, rr = float(q[2 * s]) + 128.0f;
    // The grouping of the terms is part of the rule. Float sums round differently in another
    // order, and a result near a whole number could then truncate to its neighbour.
    const float F = (l * (c + ll) + 2.0f * (l + r) * c) + r * (rr + c);
    // The comparison is strict, so a tie takes the second branch. For 1000 1000 2000 1000 1000 the
    // left side is 0 and the right 1000: the second branch gives 1278.16, truncated to 1278, less
    // 128 is 1150.
    if (std::fabs(r - l) > std::max(std::fabs(c - rr), std::fabs(c - ll))) {
        const float E = ((c + ll) * (c + ll) + (2.0f * c) * (4.0f * c)) + (c + rr) * (c + rr);
        estimate = static_cast<int>(std::trunc((c * (F + F)) / E)) - 128;
    } else {
        const float N = ((2.0f * l) * (2.0f * l) + (l + r) * (2.0f * (l + r))) + (2.0f * r) * (2.0f * r);
        estimate = static_cast<int>(std::trunc((N * c) / (F + F))) - 128;
    }
    // The caller gets the clamped value as the result and the unclamped one through estimate. An
    // all-zero window estimates 0 and returns 1.
    return std::clamp(estimate, 1, 16383);
}

TEST(HueD015, CurvatureStepsGiveTheSinglePrecisionValues) {
    // The S forms step by the raw column count, so the run below must use the same width as the
    // window's stride.
    constexpr int kColumns = 9;
    CurvatureProbe v;
    Plane raw(10, kColumns, 1000);
    Outputs out(10, kColumns);
    ASSERT_EQ(RunWhole(v, raw, out), 0); // raw columns 9 for the S forms, clamp 1 to 16383
    std::mt19937 rng(5);
    std::uniform_int_distribution<int> any(0, 65535), narrow(0, 16383), near(0, 3);
    // A 5 x 5 window at stride 9: the W forms read the centre row, the S forms the centre column.
    std::vector<uint16_t> w(5 * kColumns);
    const auto check = [&](int i) {
        const uint16_t* q = w.data() + 2 * kColumns + 2;
        int est = 0;
        const int ew = ReferenceCurvature(q, 1, est);
        // The weight is the step between the neighbours plus the distance from the centre to the
        // unclamped estimate. For 1000 1000 2000 1000 1000 it is 0 + |2000 - 1150| = 850. It must
        // be taken now because the column estimate reuses est.
        const int weightW = std::abs(q[1] - q[-1]) + std::abs(q[0] - est);
        const int es = ReferenceCurvature(q, kColumns, est);
        const int weightS = std::abs(q[kColumns] - q[-kColumns]) + std::abs(q[0] - est);
        ASSERT_EQ(v.KruemmungsInterpolationW(q), ew) << i;
        ASSERT_EQ(v.KruemmungsInterpolationS(q), es) << i;
        // The 1W and 1S forms return the same value as the plain forms and also leave the weight,
        // so each is followed at once by its weight check.
        ASSERT_EQ(v.KruemmungsInterpolation1W(q), ew) << i;
        ASSERT_EQ(v.Weight(), weightW) << i;
        ASSERT_EQ(v.KruemmungsInterpolation1S(q), es) << i;
        ASSERT_EQ(v.Weight(), weightS) << i;
    };
    // The worked examples: 1000 1000 2000 1000 1000 and |r - l| equal to max(|c - ll|, |c - rr|), both the
    // second branch.
    const std::vector<std::vector<int>> examples{{1000, 1000, 2000, 1000, 1000},
                                                 {100, 300, 200, 500, 300},
                                                 {0, 0, 0, 0, 0},
                                                 {65535, 65535, 65535, 65535, 65535},
                                                 {0, 65535, 0, 65535, 0}};
    for (size_t e = 0; e < examples.size(); ++e) {
        std::fill(w.begin(), w.end(), 0);
        // The five samples go into the centre row and the centre column alike, crossing at the
        // middle one, so both directions are tested on the same example.
        for (int k = 0; k < 5; ++k) {
            w[2 * kColumns + k] = static_cast<uint16_t>(examples[e][k]);
            w[k * kColumns + 2] = static_cast<uint16_t>(examples[e][k]);
        }
        // Negative numbers mark the fixed examples in a failure message, apart from the random
        // windows that count up from 0.
        check(-int(e) - 1);
    }
    // Three kinds of window take turns: full 16-bit values, which also reach the upper clamp,
    // 14-bit values, and nearly flat ones within 3 of a base, where ties in the branch test are
    // common.
    for (int i = 0; i < 100000; ++i) {
        const int base = narrow(rng);
        for (uint16_t& x : w)
            x = static_cast<uint16_t>(i % 3 == 0 ? any(rng) : (i % 3 == 1 ? narrow(rng) : base + near(rng)));
        check(i);
    }
}

// ---- D015: the T steps ----

// Runs passes 1 to 5 and then hands the object, with its planes in place, to a probe.
struct D015StepProbe : BMFarbinterpolationD015 {
    // Must be set before a run, since calling an empty std::function throws.
    std::function<void(D015StepProbe&)> probe;
    // The probe takes the place of the hue pass and the final pass, so it sees the work planes
    // exactly as pass 5 leaves them.
    void RunPasses() override {
        RunGreenStages<D015StepProbe>(1);
        Pass4<D015StepProbe>();
        Pass5<D015StepProbe>();
        probe(*this);
    }
    uint16_t* Work(int i) { return workPlanes_[i]->data; }
    const uint16_t* Raw() const { return rawPixels_; }
    int* Results() { return farbtonErgebnisse_; }
    int OutColumns() const { return outColumns_; }
};

struct Snapshot {
    // Holds the three work planes of n values each, then the red, green and blue outputs. Value i
    // of work plane k is therefore at k * n + i, which the step test relies on.
    std::vector<uint16_t> planes;
    std::vector<int> results;
};
Snapshot Take(D015StepProbe& p, const Outputs& out, size_t n) {
    Snapshot s;
    for (int i = 0; i < 3; ++i)
        s.planes.insert(s.planes.end(), p.Work(i), p.Work(i) + n);
    for (const Plane* q : {&out.r, &out.g, &out.b})
        s.planes.insert(s.planes.end(), q->values.begin(), q->values.end());
    s.results.assign(p.Results(), p.Results() + 8);
    return s;
}
// Indices (into the snapshot's planes, and 1000 + i into the results) where two snapshots differ.
std::set<long> Changed(const Snapshot& a, const Snapshot& b) {
    std::set<long> c;
    // Both snapshots must come from the same object and plane size, because the loop runs to the
    // length of the first.
    for (size_t i = 0; i < a.planes.size(); ++i)
        if (a.planes[i] != b.planes[i])
            c.insert(long(i));
    // Results are keyed from 1000000 upwards, far above the plane indices of a 40 x 40 frame, so
    // the two kinds cannot collide.
    for (size_t i = 0; i < 8; ++i)
        if (a.results[i] != b.results[i])
            c.insert(1000000 + long(i));
    return c;
}

// The integer merge from its description (32-bit products suffice for 14-bit data).
int ReferenceMerge(int ea, int wa, int eb, int wb) {
    // Halving comes first, so two weights of 0 or 1 both become 0 and give the mean. Otherwise the
    // lower weight wins influence: estimates 100 and 200 with weights 20 and 60 give (100 * 30 +
    // 10 * 200) / 40 = 125.
    const int a = wa >> 1, b = wb >> 1;
    return a + b >= 1 ? (ea * b + a * eb) / (a + b) : (ea + eb) / 2;
}

TEST(HueD015, TStepsChangeOnlyTheirNamesakesOutputs) {
    const RgbImage truth = MakeScene(Scene::ZonePlate, 40, 40);
    Plane raw = Mosaic(truth, 0);
    Outputs out(40, 40);
    D015StepProbe v;
    // An ASSERT in the lambda leaves only the lambda, and a probe that is not called checks
    // nothing. This flag lets the outer test notice the latter.
    bool probed = false;
    v.probe = [&](D015StepProbe& p) {
        probed = true;
        const size_t n = 40 * 40;
        const ptrdiff_t oc = p.OutColumns();
        ASSERT_EQ(oc, 40);
        int differingSteps = 0;
        // Red sites of phase 0 in the middle of the frame (raw and plane indices coincide).
        std::vector<ptrdiff_t> cells;
        for (int y = 14; y <= 24; y += 2)
            for (int x = 14; x <= 24; x += 2)
                cells.push_back(ptrdiff_t(y) * 40 + x);
        for (const ptrdiff_t o : cells) {
            using Step = std::function<void(bool)>;
            const std::vector<std::pair<const char*, Step>> steps{
                {"Rot",
                 [&](bool t) {
                     // The cast discards the T step's return value and gives both arms of the
                     // conditional the type void.
                     t ? (void)p.FarbtonAufRotBerechnungT(o, o)
                       : p.FarbtonAufRotBerechnung<BMFarbinterpolationD015>(o, o);
                 }},
                {"Blau",
                 [&](bool t) {
                     t ? (void)p.FarbtonAufBlauBerechnungT(o, o)
                       : p.FarbtonAufBlauBerechnung<BMFarbinterpolationD015>(o, o);
                 }},
                {"RotNeu",
                 [&](bool t) {
                     t ? (void)p.FarbtonAufRotBerechnungNeuT(o)
                       : p.FarbtonAufRotBerechnungNeu<BMFarbinterpolationD015>(o);
                 }},
                {"BlauNeu", [&](bool t) {
                     t ? (void)p.FarbtonAufBlauBerechnungNeuT(o)
                       : p.FarbtonAufBlauBerechnungNeu<BMFarbinterpolationD015>(o);
                 }}};
            for (const auto& [name, step] : steps) {
                // Taken afresh for each step, because the planes are not reset after the T step:
                // the next step starts from what this one left.
                const Snapshot before = Take(p, out, n);
                step(false);
                const Snapshot namesake = Take(p, out, n);
                // Back to the state before, then the T step.
                for (int i = 0; i < 3; ++i)
                    std::copy(before.planes.begin() + i * n, before.planes.begin() + (i + 1) * n, p.Work(i));
                // The eight results go back along with the work planes, so both variants start
                // from equal inputs and any difference comes from the step itself.
                std::copy(before.results.begin(), before.results.end(), p.Results());
                step(true);
                const Snapshot t = Take(p, out, n);
                // The outputs the namesake writes: four plane values or four results.
                std::set<long> outputs;
                const bool neu = std::string(name).find("Neu") != std::string::npos;
                const bool blue = std::string(name).rfind("Blau", 0) == 0;
                if (neu) {
                    // Red steps own results 0 to 3 and blue steps 4 to 7.
                    for (int k = 0; k < 4; ++k)
                        outputs.insert(1000000 + (blue ? 4 : 0) + k);
                } else {
                    // The blue site lies one row down and one column right of the cell's red site.
                    // For o = 574 (row 14, column 14) a red step may write 574 and 575, a blue
                    // step 615 and 616, in work planes 1 and 2.
                    const long p0 = blue ? long(o + oc + 1) : long(o);
                    for (const long plane : {1L, 2L}) {
                        outputs.insert(plane * long(n) + p0);
                        outputs.insert(plane * long(n) + p0 + 1);
                    }
                }
                // Only writes outside the permitted set fail. A permitted value that stays the
                // same is fine, as a step may compute what was already there.
                for (const long c : Changed(before, t))
                    EXPECT_TRUE(outputs.count(c)) << name << " T changed " << c;
                for (const long c : Changed(before, namesake))
                    EXPECT_TRUE(outputs.count(c)) << name << " changed " << c;
                if (!Changed(namesake, t).empty())
                    ++differingSteps;
            }
            // The red-site T step from the correlations and the integer merge.
            const uint16_t* x = p.Raw() + o;
            const uint16_t* w0 = p.Work(0);
            // The two calls follow the two diagonals: a stride of one row less one column, then
            // one row plus one column. Raw and plane strides are passed separately.
            const dlx::hue::Korrelation2 a = p.FarbKorrelation4_0(x, w0 + o, w0 + o + 1, 40 - 1, oc - 1);
            const dlx::hue::Korrelation2 b = p.FarbKorrelation4_0(x, w0 + o, w0 + o + 1, 40 + 1, oc + 1);
            // The first estimates of both diagonals are merged for the red site, the second ones
            // for the green site to its right.
            const int kh = ReferenceMerge(a.e1, a.w1, b.e1, b.w1), kv = ReferenceMerge(a.e2, a.w2, b.e2, b.w2);
            p.FarbtonAufRotBerechnungT(o, o);
            const uint32_t c = x[0], K = 32767;
            const uint32_t sh = c + uint32_t(kh) + w0[o], sv = c + uint32_t(kv) + w0[o + 1];
            // A hue is the component's share of the three-colour sum, scaled to 32767. With c
            // 1000, kh 500 and green 500 the sum is 2000, so plane 2 holds 8191 and plane 1 holds
            // 16383. A zero sum gives 0 instead of a division by zero.
            EXPECT_EQ(p.Work(2)[o], sh > 0 ? uint32_t(kh) * K / sh : 0u);
            EXPECT_EQ(p.Work(1)[o], sh > 0 ? K * c / sh : 0u);
            EXPECT_EQ(p.Work(2)[o + 1], sv > 0 ? uint32_t(kv) * K / sv : 0u);
        }
        // If the T steps and their namesakes agreed everywhere, the checks above could not tell
        // which of the two had run.
        EXPECT_GT(differingSteps, 0) << "the integer merge never mattered";
    };
    ASSERT_EQ(RunWhole(v, raw, out), 0);
    EXPECT_TRUE(probed);
}

TEST(HueD015, PassCountAndMargins) {
    BMFarbinterpolationD015 v;
    Plane raw(60, 60, 1000);
    Outputs out(60, 60);
    SetInts(v, 0, 1);
    EXPECT_EQ(v.GetMaxRand(), 18);
    ASSERT_EQ(RunWhole(v, raw, out), 0);
    const std::vector<std::string> zero = Stages(v.GetZeitTabelle());
    EXPECT_EQ(zero.size(), 9u); // set-up and 8 passes
    EXPECT_EQ(zero[7], "FarbtonInterpolationInt...");
    SetInts(v, 2, 1);
    EXPECT_EQ(v.GetMaxRand(), 18);
    ASSERT_EQ(RunWhole(v, raw, out), 0);
    // Each iteration adds two passes: 8 + 2 * 2 = 12, plus the set-up entry.
    EXPECT_EQ(v.GetZeitTabelle()->count, 13); // 12 passes
}

// ---- D017 ----

struct D017Recorder : BMFarbinterpolationD017 {
    std::vector<const uint16_t*> written;
    template <class Self> void GruenAufRotInterpolation1(ptrdiff_t r, ptrdiff_t o) {
        // The step is called per site, so a plane is noted only when the target changes. This
        // yields one entry per run as long as successive runs use different planes; otherwise the
        // length check in the test fails.
        if (written.empty() || written.back() != gruenZiel_)
            written.push_back(gruenZiel_);
        BMFarbinterpolationD017::GruenAufRotInterpolation1<Self>(r, o);
    }
    void RunPasses() override {
        written.clear();
        // Unlike the fixed 1 of D015, the number of second green runs comes from the parameter.
        RunGreenStages<D017Recorder>(secondGreenIterations_);
        RunD013Tail<D017Recorder>();
    }
    int PassCount() const { return passCount_; }
};

// No parameters are set, so this also pins down that the default run count of D017 is one, with
// the same timing list as D015.
TEST(HueD017, OneRunIsD015) {
    const RgbImage truth = MakeScene(Scene::ZonePlate, 70, 72);
    for (const int phase : {0, 3}) {
        Plane raw = Mosaic(truth, phase);
        BMFarbinterpolationD015 a;
        BMFarbinterpolationD017 b;
        Outputs oa(70, 72), ob(70, 72);
        ASSERT_EQ(RunWhole(a, raw, oa, phase), 0);
        ASSERT_EQ(RunWhole(b, raw, ob, phase), 0);
        EXPECT_TRUE(SamePlanes(oa, ob));
        EXPECT_EQ(Stages(a.GetZeitTabelle()), Stages(b.GetZeitTabelle()));
    }
}

TEST(HueD017, RunsAlternateThePlaneWrittenAndCountsClamp) {
    const RgbImage truth = MakeScene(Scene::Edges, 64, 64);
    Plane raw = Mosaic(truth, 0);
    D017Recorder v;
    for (int n = 1; n <= 3; ++n) {
        SetInts(v, 2, n);
        Outputs out(64, 64);
        ASSERT_EQ(RunWhole(v, raw, out), 0);
        ASSERT_EQ(v.written.size(), size_t(n));
        // The parity is counted from the last run, so the final green lands in the green plane
        // whatever n is, and the first target depends on n.
        for (int j = 0; j < n; ++j) // n 2: blue, green; n 3: green, blue, green
            EXPECT_EQ(v.written[j], (n - 1 - j) % 2 == 0 ? out.g.data() : out.b.data()) << "n " << n << " run " << j;
        const std::vector<std::string> t = Stages(v.GetZeitTabelle());
        EXPECT_EQ(CountOf(t, "GruenAufBlauInterpolation1..."), n);
        // Entry 0 is the set-up and 1 to 3 are the first passes, so n runs fill entries 4 to 3 +
        // n. With n = 3 pass 4 stands at entry 7.
        EXPECT_EQ(t[4 + n], "RotWertAnpassungAnGruenRichtung...") << "pass 4 at position " << 3 + n;
        EXPECT_EQ(CountOf(t, "FarbtonInterpolationInt..."), 1);
    }
    for (const int n : {9, 0, -3}) {
        SetInts(v, 2, n);
        int ints[9] = {};
        v.GetParameter(ints, nullptr);
        // The value is read back as stored: 9 is cut to 6, while 0 and -3 are raised to 1.
        EXPECT_EQ(ints[7], n > 6 ? 6 : 1) << n;
    }
    // ints[7] = 9: six runs.
    SetInts(v, 10, 9);
    EXPECT_EQ(v.GetMaxRand(), 18);
    // The 33 passes are 8 basic ones, 2 * 10 for the iterations and 5 extra green runs; passCount_
    // also counts the set-up.
    EXPECT_EQ(v.PassCount(), 34);
    Outputs out(64, 64);
    ASSERT_EQ(RunWhole(v, raw, out), 0);
    EXPECT_EQ(v.written.size(), 6u);
    EXPECT_EQ(v.GetZeitTabelle()->count, 1 + 33);
    // The margin must stay at 18 for every combination, so neither the iterations nor the repeated
    // green runs may widen it.
    for (int n = 0; n <= 6; ++n)
        for (const int N : {0, 1, 10}) {
            SetInts(v, N, n);
            EXPECT_EQ(v.GetMaxRand(), 18);
        }
}

// ---- D019 ----

// D019's sequence with the red plane kept after pass 5 and after the shifted hue pass.
struct D019Probe : BMFarbinterpolationD019 {
    std::vector<uint16_t> afterPass5, afterShifted;
    int y0 = 0, x0 = 0, rows = 0, columns = 0; // work area of the shifted pass in plane coordinates
    void RunPasses() override {
        RunGreenStages<D019Probe>(secondGreenIterations_);
        Pass4<D019Probe>();
        Pass5<D019Probe>();
        afterPass5 = Red();
        Pass7Hue<D019Probe>(0);
        Pass7Hue<D019Probe>(1);
        // These members are read straight after the shifted pass, before a later pass can set its
        // own work area.
        y0 = outRowOffset_;
        x0 = outColumnOffset_;
        rows = height_;
        columns = width_;
        afterShifted = Red();
        // The third hue pass goes back to the unshifted position and depends only on the count
        // being above zero, not on its size.
        if (iterationCount_ > 0)
            Pass7Hue<D019Probe>(0);
        Pass8<D019Probe>();
    }
    int PassCount() const { return passCount_; }
    std::vector<uint16_t> Red() const { return {red_->data, red_->data + size_t(outRows_) * size_t(outColumns_)}; }
};

TEST(HueD019, DefaultsGiveTheTimingListAndMargins) {
    const RgbImage truth = MakeScene(Scene::Gradient, 60, 64);
    Plane raw = Mosaic(truth, 1);
    D019Probe v;
    Outputs out(60, 64);
    ASSERT_EQ(RunWhole(v, raw, out, 1), 0);
    std::vector<std::string> t = Stages(v.GetZeitTabelle());
    ASSERT_EQ(t.size(), 11u); // set-up and 10 passes
    // The counts of passes 2 and 5 depend on the scene: compare their prefix.
    for (const int k : {2, 6}) {
        // rfind with start 0 matches only at the beginning, making this a prefix test. The entry
        // is then replaced by a fixed word so the whole list can be compared.
        EXPECT_EQ(t[k].rfind("FarbtonAufRotBerechnung... KntAnz ", 0), 0u) << t[k];
        t[k] = "counts";
    }
    const std::vector<std::string> expected{"ParameterInitUndCheck",
                                            "GruenAufBlauInterpolation...",
                                            "counts",
                                            "GruenWichtungAufRot...",
                                            "GruenAufBlauInterpolation1...",
                                            "RotWertAnpassungAnGruenRichtung...",
                                            "counts",
                                            "FarbtonInterpolationInt...",
                                            "FarbtonInterpolationInt...",
                                            "FarbtonInterpolationInt...",
                                            "FarbBerechnung..."};
    EXPECT_EQ(t, expected);
    EXPECT_EQ(v.GetMaxRand(), 18);
    EXPECT_EQ(v.PassCount(), 11);
    SetInts(v, 0, 1);
    EXPECT_EQ(v.GetMaxRand(), 18);
    EXPECT_EQ(v.PassCount(), 10);
    // Wide data: all three passes in float.
    v.MaxGrauwert = 65535;
    SetInts(v, 2, 1);
    ASSERT_EQ(RunWhole(v, raw, out, 1), 0);
    EXPECT_EQ(CountOf(Stages(v.GetZeitTabelle()), "FarbtonInterpolationFloat..."), 3);
    // n = 0 is stored as 1: one second green run, pass 4 after it.
    SetInts(v, 2, 0);
    ASSERT_EQ(RunWhole(v, raw, out, 1), 0);
    EXPECT_EQ(CountOf(Stages(v.GetZeitTabelle()), "GruenAufBlauInterpolation1..."), 1);
}

TEST(HueD019, IterationCountAndPeakThreshold) {
    const RgbImage truth = MakeScene(Scene::ZonePlate, 64, 68);
    Plane raw = Mosaic(truth, 0);
    BMFarbinterpolationD019 v;
    Outputs o0(64, 68), o1(64, 68), o10(64, 68), oT(64, 68);
    SetInts(v, 0, 1);
    ASSERT_EQ(RunWhole(v, raw, o0), 0);
    EXPECT_EQ(CountOf(Stages(v.GetZeitTabelle()), "FarbtonInterpolationInt..."), 2);
    EXPECT_EQ(v.GetZeitTabelle()->count, 1 + 9);
    SetInts(v, 1, 1);
    ASSERT_EQ(RunWhole(v, raw, o1), 0);
    SetInts(v, 10, 1);
    ASSERT_EQ(RunWhole(v, raw, o10), 0);
    // One and ten iterations must agree because the count acts as a switch here, while 0 drops a
    // hue pass and changes red.
    EXPECT_TRUE(SamePlanes(o1, o10));
    EXPECT_FALSE(PlanesEqual(o0.r, o1.r));
    EXPECT_EQ(CountOf(Stages(v.GetZeitTabelle()), "FarbtonGlaettung..."), 0);
    // The last argument sets the peak threshold to 0. With no smoothing pass in the list, it must
    // leave the planes unchanged.
    SetInts(v, 10, 1, 0);
    ASSERT_EQ(RunWhole(v, raw, oT), 0);
    EXPECT_TRUE(SamePlanes(o10, oT));
}

// The shifted pass leaves the red site of each row pair's first cell as pass 5 left it and writes the red site
// right of the last cell, which lies inside the planes.
TEST(HueD019, ShiftedPassWritesRightOfTheWorkArea) {
    const RgbImage truth = MakeScene(Scene::ZonePlate, 56, 60);
    Plane raw = Mosaic(truth, 0);
    for (const int n : {1, 2, 6}) {
        D019Probe v;
        SetInts(v, 2, n);
        Outputs out(56, 60);
        ASSERT_EQ(RunWhole(v, raw, out), 0);
        ASSERT_GT(v.rows, 0);
        ASSERT_GT(v.columns, 0);
        const int right = v.x0 + v.columns; // red site right of the last cell
        // Without this bound the index in the loop would run on into the next row and compare the
        // wrong pixel.
        ASSERT_LT(right, 60) << n;
        int changedRight = 0;
        // Red sites lie in every second row, so the loop visits one row of each pair.
        for (int y = v.y0; y < v.y0 + v.rows; y += 2) {
            const size_t first = size_t(y) * 60 + size_t(v.x0), last = size_t(y) * 60 + size_t(right);
            EXPECT_EQ(v.afterShifted[first], v.afterPass5[first]) << "row " << y;
            // Counts rows whose value changed. A single row may happen to get its old value again,
            // so only the total has to be above zero.
            changedRight += v.afterShifted[last] != v.afterPass5[last];
        }
        EXPECT_GT(changedRight, 0) << n;
    }
}

} // namespace

// The hue chain D013 -> D016 -> D018 and the colour-difference variants D030, D031, D032.

#include "dravolinex/interpolation/BMFarbinterpolationD013.h"
#include "dravolinex/interpolation/BMFarbinterpolationD016.h"
#include "dravolinex/interpolation/BMFarbinterpolationD018.h"
#include "dravolinex/interpolation/BMFarbinterpolationD030.h"
#include "dravolinex/interpolation/BMFarbinterpolationD031.h"
#include "dravolinex/testing/BayerTestKit.h"

#include "HueTestSupport.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

using namespace dlx::testing;

// Hashes red, then green, then blue, folding each 16-bit value in low byte first with a xor and a
// multiply. Taking the bytes by shifts keeps the result independent of the host's byte order. The
// plane order and both constants are baked into the golden values at the end of this file, so
// changing either means new expected hashes.
uint64_t Fnv(const Outputs& o) {
    uint64_t h = 1469598103934665603ull;
    for (const Plane* p : {&o.r, &o.g, &o.b})
        for (uint16_t v : p->values)
            for (int k = 0; k < 2; ++k) {
                h ^= (v >> (8 * k)) & 0xff;
                h *= 1099511628211ull;
            }
    return h;
}

// ---- D013 ----

struct D013Probe : BMFarbinterpolationD013 {
    // Gives the tests access to the first work plane, which the D013 passes use as their smoothing
    // mask.
    dlx::Plane16& Mask() { return workPlanes_[0]; }
};

TEST(HueD013, MaskFilledThresholdAndMarginsWithoutIterations) {
    D013Probe v;
    // Zero smoothing iterations, and a negative threshold that must come back from GetParameter as
    // 0 in ints[6].
    SetInts(v, 0, 1, -5);
    int ints[9] = {};
    v.GetParameter(ints, nullptr);
    EXPECT_EQ(ints[6], 0);
    EXPECT_EQ(ints[4], 0);
    EXPECT_EQ(v.GetMaxRand(), 18);
    const RgbImage truth = MakeScene(Scene::Edges, 64, 70);
    Plane raw = Mosaic(truth, 0);
    Outputs out(64, 70);
    ASSERT_EQ(RunV(v, raw, Region(0, 0, 63, 69, 0), out), 0);
    // Nothing after pass 5 touches the mask when no smoothing runs: every value of the plane is still 257.
    const CI2Matrix& m = *v.Mask();
    ASSERT_EQ(m.rows, 64);
    // Walks the plane as one contiguous block of rows times columns. The size_t cast makes the
    // product a pointer-sized one.
    EXPECT_TRUE(std::all_of(m.data, m.data + size_t(m.rows) * m.columns, [](uint16_t x) { return x == 257; }));
    const std::vector<std::string> t = Stages(v.GetZeitTabelle());
    EXPECT_EQ(t.size(), 9u); // set-up, passes 1, 2, 3, 1_1, 4, 5, 7, 8
    for (const std::string& s : t)
        EXPECT_EQ(s.find("FarbtonGlaettung"), std::string::npos) << s;
    // The margin must not grow with the iteration count, unlike that of D032 below, which widens
    // with each iteration.
    for (int n4 = 1; n4 <= 10; ++n4) {
        SetInts(v, n4, 1);
        EXPECT_EQ(v.GetMaxRand(), 18);
    }
}

TEST(HueD013, MaskedSmoothingStep) {
    BMFarbinterpolationD013 v;
    // A 5 x 5 hue plane (oc = 5 through a run's geometry is not needed: PikDetektion and FarbtonGlaettung take
    // the stride; FarbtonGlaettungM uses the object's output columns, 0 before any run -> use a run first).
    Plane raw(40, 40, 1000);
    Outputs out(40, 40);
    ASSERT_EQ(RunV(v, raw, Region(0, 0, 39, 39, 0), out), 0);
    // Must equal the column count of the outputs in the run above, because FarbtonGlaettungM takes
    // its row stride from that run and not from an argument.
    const ptrdiff_t oc = 40;
    std::vector<uint16_t> h(40 * 40, 1000), g(40 * 40, 500), m(40 * 40, 1);
    // Row 20, column 20 is far enough from the borders that the diagonal neighbours at oc + 1 and
    // oc - 1 stay inside the vectors.
    const ptrdiff_t c = 20 * oc + 20;
    // Peak measures: 100 along oc - 1, 40 along oc + 1; with the default threshold 100 neither exceeds it.
    h[c] = 1100;
    h[c + oc + 1] = h[c - oc - 1] = 1060;
    // The larger measure, 1100 - 1000 = 100, is exactly the threshold, so this pins the comparison
    // as strict. Without a peak the step returns 0 and clears the mask entry that was 1 before.
    EXPECT_EQ(v.FarbtonGlaettungM<BMFarbinterpolationD013>(h.data() + c, g.data() + c, m.data() + c), 0);
    EXPECT_EQ(m[c], 0);
    // Threshold 0: the two-pointer smoothing of the engine.
    SetInts(v, 2, 1, 0);
    // The previous call cleared this entry. It is set again so that the check below can tell a
    // mask left alone from one that was reset.
    m[c] = 1;
    EXPECT_EQ(v.FarbtonGlaettungM<BMFarbinterpolationD013>(h.data() + c, g.data() + c, m.data() + c),
              dlx::hue::FarbtonGlaettungPik(h.data() + c, g.data() + c, oc));
    EXPECT_EQ(m[c], 1);
    // The write step marks the four diagonal neighbours.
    std::vector<uint16_t> w(40 * 40, 0);
    // The mask starts at zero, so the four ones checked below can only come from this write step.
    std::fill(m.begin(), m.end(), 0);
    w[c] = 900;
    v.FarbtonGlaettung1M(w.data() + c, h.data() + c, m.data() + c);
    // The value moves from the first plane to the second: h[c] held 1100 before the call and w[c]
    // held 900.
    EXPECT_EQ(h[c], 900);
    for (const ptrdiff_t d : {-(oc + 1), oc + 1, -(oc - 1), oc - 1})
        EXPECT_EQ(m[c + d], 1);
}

TEST(HueD013, CorrelationBetweenEqualGuidesIsTheMean) {
    // The neighbours 300 and 500 surround an unused 0. Both directions have stride 1 and therefore
    // see the same pair, so both estimates are (300 + 500) / 2 = 400, and the expected w1 of 200
    // equals the distance between the two.
    const uint16_t x[3] = {300, 0, 500};
    const uint16_t g[3] = {700, 700, 700};
    const dlx::hue::Korrelation2 k =
        dlx::hue::FarbKorrelation4_0(x + 1, g + 1, g + 1, 1, 1, dlx::hue::Limits{}, GetInverseLut());
    EXPECT_EQ(k.e1, 400);
    EXPECT_EQ(k.e2, 400);
    EXPECT_EQ(k.w1, 200);
}

// Context for CancelWhen. The monitor holds only a pointer to it, so it has to live as long as the
// run it watches.
struct CancelAt {
    BMFarbinterpolationD001* v;
    int entries;
};
int CancelWhen(int, int, void* context) {
    const CancelAt* c = static_cast<CancelAt*>(context);
    // A pass adds its timing entry when it ends, so a count equal to entries means the following
    // pass is at work. A non-zero return requests the cancel.
    return c->v->GetZeitTabelle()->count == c->entries ? 1 : 0;
}

TEST(HueD013, CancelInPass7ReleasesAndPassesTheIntegerOn) {
    BMFarbinterpolationD013 v;
    SetInts(v, 0, 1);
    CancelAt at{&v, 7}; // ParameterInitUndCheck, passes 1, 2, 3, 1_1, 4, 5: pass 7 runs
    AblaufUeberwachung monitor(5);
    // Reporting each unit gives the callback a chance to run inside the chosen pass, and the large
    // maximum keeps the progress limit out of the way.
    monitor.reportInterval = 1;
    monitor.max = 1000000;
    monitor.context = &at;
    monitor.SetCountMsgmC(&CancelWhen);
    v.SetAblaufUeberwachung(&monitor);
    Plane raw(400, 400, 1000); // large enough for a progress unit per row pair
    Outputs out(400, 400);
    // Stays at -1 if nothing is thrown, which keeps a missing cancel distinguishable from the
    // expected 5, the integer given to the monitor.
    int thrown = -1;
    try {
        RunV(v, raw, Region(0, 0, 399, 399, 0), out);
    } catch (int e) {
        thrown = e;
    }
    EXPECT_EQ(thrown, 5);
    EXPECT_FALSE(v.WorkPlanesHeld());
    // Still seven entries: the cancelled pass adds none, and the table stays readable after the
    // exception.
    EXPECT_EQ(v.GetZeitTabelle()->count, 7);
}

// ---- D016 ----

// Records which plane each run of the second green stage writes.
struct D016Recorder : BMFarbinterpolationD016 {
    std::vector<const uint16_t*> written;
    // Hides the base method of the same name. It is a template and cannot be virtual, so the
    // stages reach it through the Self type that RunPasses hands them.
    template <class Self> void GruenAufRotInterpolation1(ptrdiff_t r, ptrdiff_t o) {
        // The method is called many times within one run, so an entry is added only when the
        // target plane changes. This yields one entry per run as long as consecutive runs write
        // different planes.
        if (written.empty() || written.back() != gruenZiel_)
            written.push_back(gruenZiel_);
        BMFarbinterpolationD016::GruenAufRotInterpolation1<Self>(r, o);
    }
    // Overridden so that D016Recorder is passed as Self; otherwise the recording method would not
    // be chosen. Clearing the list here makes it describe the latest run alone.
    void RunPasses() override {
        written.clear();
        RunGreenStages<D016Recorder>(secondGreenIterations_);
        RunD013Tail<D016Recorder>();
    }
};

TEST(HueD016, OneRunIsD013) {
    const RgbImage truth = MakeScene(Scene::ZonePlate, 90, 96);
    for (int phase = 0; phase < 4; ++phase) {
        Plane raw = Mosaic(truth, phase);
        BMFarbinterpolationD013 a;
        BMFarbinterpolationD016 b;
        Outputs oa(90, 96), ob(90, 96);
        ASSERT_EQ(RunV(a, raw, Region(0, 0, 89, 95, phase), oa), 0);
        ASSERT_EQ(RunV(b, raw, Region(0, 0, 89, 95, phase), ob), 0);
        EXPECT_TRUE(PlanesEqual(oa.r, ob.r, "red"));
        EXPECT_TRUE(PlanesEqual(oa.g, ob.g, "green"));
        EXPECT_TRUE(PlanesEqual(oa.b, ob.b, "blue"));
        // Equal timing texts show that both classes also went through the same passes in the same
        // order, not just that the pixels agree.
        EXPECT_EQ(Texts(a.GetZeitTabelle()), Texts(b.GetZeitTabelle()));
    }
}

TEST(HueD016, RunsAlternateThePlaneWrittenAndMarginsStay) {
    const RgbImage truth = MakeScene(Scene::Edges, 80, 80);
    Plane raw = Mosaic(truth, 0);
    D016Recorder v;
    for (int n = 1; n <= 6; ++n) {
        SetInts(v, 2, n);
        Outputs out(80, 80);
        ASSERT_EQ(RunV(v, raw, Region(0, 0, 79, 79, 0), out), 0);
        // An ASSERT, because the loop below indexes the list up to n - 1.
        ASSERT_EQ(v.written.size(), size_t(n));
        // The targets are counted back from the end. For n = 3 they are green, blue, green; for n
        // = 2 they are blue, green. The blue output serves as the intermediate plane until the
        // colours are computed.
        for (int j = 0; j < n; ++j) // the last run writes green
            EXPECT_EQ(v.written[j], (n - 1 - j) % 2 == 0 ? out.g.data() : out.b.data()) << "n " << n << " run " << j;
        EXPECT_EQ(CountOf(Stages(v.GetZeitTabelle()), "GruenAufBlauInterpolation1..."), n);
    }
    // All three values lie outside the accepted range 1 to 6: 9 is cut to 6, while 0 and -3 are
    // raised to 1.
    for (int n : {9, 0, -3}) {
        SetInts(v, 2, n);
        int ints[9] = {};
        v.GetParameter(ints, nullptr);
        EXPECT_EQ(ints[7], n > 6 ? 6 : 1) << n;
    }
    for (int n = 0; n <= 6; ++n)
        for (int N = 0; N <= 10; ++N) {
            SetInts(v, N, n);
            EXPECT_EQ(v.GetMaxRand(), 18);
        }
}

// ---- D018 ----

TEST(HueD018, HueInterpolationPassesFollowTheIterationCount) {
    const RgbImage truth = MakeScene(Scene::Gradient, 70, 76);
    Plane raw = Mosaic(truth, 1);
    BMFarbinterpolationD018 v;
    Outputs o0(70, 76), o1(70, 76), o10(70, 76);
    SetInts(v, 0, 1);
    ASSERT_EQ(RunV(v, raw, Region(0, 0, 69, 75, 1), o0), 0);
    EXPECT_EQ(CountOf(Stages(v.GetZeitTabelle()), "FarbtonInterpolation..."), 2);
    // Set-up, one run of the second green stage and eight further passes, which is one entry more
    // than D013 has without smoothing.
    EXPECT_EQ(v.GetZeitTabelle()->count, 1 + 1 + 8);
    EXPECT_EQ(v.GetMaxRand(), 18);
    SetInts(v, 1, 1);
    ASSERT_EQ(RunV(v, raw, Region(0, 0, 69, 75, 1), o1), 0);
    EXPECT_EQ(CountOf(Stages(v.GetZeitTabelle()), "FarbtonInterpolation..."), 3);
    SetInts(v, 10, 1);
    ASSERT_EQ(RunV(v, raw, Region(0, 0, 69, 75, 1), o10), 0);
    // Ten iterations give the same red and blue as one, so here the count acts as a switch between
    // zero and positive and not as a number of repetitions.
    EXPECT_TRUE(PlanesEqual(o1.r, o10.r, "red"));
    EXPECT_TRUE(PlanesEqual(o1.b, o10.b, "blue"));
    EXPECT_EQ(CountOf(Stages(v.GetZeitTabelle()), "FarbtonGlaettung..."), 0);
}

TEST(HueD018, GreenOnlyInterpolation) {
    const RgbImage truth = MakeScene(Scene::Edges, 60, 64);
    Plane raw = Mosaic(truth, 2);
    BMFarbinterpolationD018 v;
    for (int n = 1; n <= 3; ++n) {
        SetInts(v, 1, n);
        Outputs full(60, 64);
        ASSERT_EQ(RunV(v, raw, Region(0, 0, 59, 63, 2), full), 0);
        // Prefilled with 7, so a pixel inside the compared area that InterpolateGruen leaves
        // unwritten shows up as a difference.
        Plane green(60, 64, 7);
        CI2Matrix rm = AsMatrix(raw), G = AsMatrix(green);
        CBereich_Offset region = Region(0, 0, 59, 63, 2);
        ASSERT_EQ(v.InterpolateGruen(&region, &rm, &G), 0);
        // The full interpolation's green is the green stages' result.
        EXPECT_TRUE(PlanesEqual(full.g, green, 18, 18, 60 - 18, 64 - 18, "green"));
        // The green-only path stops after the second green stage: set-up and three passes, then
        // one entry per run. No hue interpolation or colour entry may appear.
        std::vector<std::string> expected{"ParameterInitUndCheck", "GruenAufBlauInterpolation...",
                                          "FarbtonAufRotBerechnung... KntAnz 0 ExtAnz 0", "GruenWichtungAufRot..."};
        for (int j = 0; j < n; ++j)
            expected.push_back("GruenAufBlauInterpolation1...");
        EXPECT_EQ(Stages(v.GetZeitTabelle()), expected);
    }
    // Progress counted over n + 4 passes with a positive iteration count, n + 3 without.
    {
        // Large enough that one additional pass changes the estimate by at least a whole unit,
        // which the strict comparison below relies on.
        Plane big(1000, 1000);
        CI2Matrix bm = AsMatrix(big);
        CBereich_Offset all = Region(0, 0, 999, 999, 0);
        SetInts(v, 1, 1);
        const int withIterations = v.GetMaxSendCountGruen(&all, &bm);
        SetInts(v, 0, 1);
        EXPECT_LT(v.GetMaxSendCountGruen(&all, &bm), withIterations);
    }
    // Refused set-up and cancel: the scratch planes go.
    Plane small(10, 10);
    CI2Matrix rm = AsMatrix(raw), S = AsMatrix(small);
    CBereich_Offset region = Region(0, 0, 59, 63, 2);
    // A 10 x 10 plane cannot take the 60 x 60 region, so the call is refused with 8 before the
    // monitor is attached.
    EXPECT_EQ(v.InterpolateGruen(&region, &rm, &S), 8);
    EXPECT_FALSE(v.ScratchPlanesHeld());
    // Three entries are the set-up and the first two passes, so the cancel falls into
    // GruenWichtungAufRot.
    CancelAt at{&v, 3};
    AblaufUeberwachung monitor(5);
    monitor.reportInterval = 1;
    monitor.max = 1000000;
    monitor.context = &at;
    monitor.SetCountMsgmC(&CancelWhen);
    v.SetAblaufUeberwachung(&monitor);
    Plane big(400, 400, 1000), green(400, 400);
    CI2Matrix bm = AsMatrix(big), G = AsMatrix(green);
    CBereich_Offset all = Region(0, 0, 399, 399, 2);
    int thrown = -1;
    try {
        v.InterpolateGruen(&all, &bm, &G);
    } catch (int e) {
        thrown = e;
    }
    EXPECT_EQ(thrown, 5);
    EXPECT_FALSE(v.ScratchPlanesHeld());
    EXPECT_FALSE(v.WorkPlanesHeld());
}

// ---- D030, D031, D032 ----

TEST(ColourDifference, DefaultsPassesAndMargins) {
    BMFarbinterpolationD032 v;
    EXPECT_EQ(v.GetMaxRand(), 26);
    const RgbImage truth = MakeScene(Scene::Noise, 90, 90);
    Plane raw = Mosaic(truth, 0);
    Outputs out(90, 90);
    ASSERT_EQ(RunV(v, raw, Region(0, 0, 89, 89, 0), out), 0);
    const std::vector<std::string> expected{"ParameterInitUndCheck",
                                            "GruenAufBlauInterpolation...",
                                            "FarbtonAufRotBerechnung... KntAnz 0 ExtAnz 0",
                                            "GruenWichtungAufRot...",
                                            "GruenAufBlauInterpolation1...",
                                            "FarbDifferenzAnpassung...",
                                            "FarbDifferenzKruemmungsreduktion...",
                                            "FarbDifferenzInterpolation...",
                                            "FarbDifferenzInterpolation Gruen...",
                                            "FarbDifferenzInterpolation Farbe...",
                                            "FarbDifferenzInterpolation Gruen...",
                                            "FarbAddition..."};
    EXPECT_EQ(Stages(v.GetZeitTabelle()), expected);
    SetInts(v, 0, 1);
    EXPECT_EQ(v.GetMaxRand(), 22);
    SetInts(v, 12, 1);
    // The three margins fit 22 + 4 * n: 26 for the default of one iteration, 22 for none and 62
    // for ten. The requested 12 is cut to 10, so callers must size their borders from GetMaxRand
    // and not from the number they asked for.
    EXPECT_EQ(v.GetMaxRand(), 62);
    EXPECT_EQ(v.IterationCount(), 10);
}

TEST(ColourDifference, WorkedExamplesOfTheSteps) {
    //  adaptation with s[0] = 1000 on g[0] = 900 (3 x 3 neighbourhood, row stride 3)
    uint16_t s[9], g[9];
    std::fill(s, s + 9, 900);
    std::fill(g, g + 9, 900);
    s[4] = 1000;
    // Differences are stored with an offset of 16383 so that negative ones fit into 16 unsigned
    // bits. Here 1000 - 900 = 100 is kept in full.
    EXPECT_EQ(dlx::cdiff::FarbDifferenzAnpassung(s + 4, g + 4, 3, 3), 16383.0 + 100); // flat: no error
    //  the same with a green error of 40 in both directions, no curvature: e = (eh + ev) / 2 = 40
    for (int k : {1, 3, 5, 7})
        s[k] = 860;
    // The neighbours lie 40 below their green, and that error is taken off the difference: 100 -
    // 40 = 60, stored as 16443.
    EXPECT_EQ(dlx::cdiff::FarbDifferenzAnpassung(s + 4, g + 4, 3, 3), 16443.0);
    //  and 150: the difference does not change sign
    for (int k : {1, 3, 5, 7})
        s[k] = 750;
    // The error of 150 exceeds the difference of 100. The result stops at zero, stored as 16383,
    // instead of becoming -50.
    EXPECT_EQ(dlx::cdiff::FarbDifferenzAnpassung(s + 4, g + 4, 3, 3), 16383.0);
    //  curvature reduction with five equal differences x
    uint16_t p[25];
    std::fill(p, p + 25, uint16_t(16383 + 77));
    uint16_t o = 0;
    // Strides 2 and 10 step two columns and two rows in the 5 x 5 block, to the next samples of
    // the same colour. Equal samples have no curvature, so the value passes through unchanged.
    dlx::cdiff::FarbDifferenzKruemmungsreduktion(p + 12, &o, 2, 10);
    EXPECT_EQ(o, 16383 + 77);
    //  ratio interpolation with all neighbour greens g0: the mean of the ratio means
    uint16_t q[9] = {0, 16383 + 30, 0, 16383 + 10, 0, 16383 + 50, 0, 16383 + 20, 0};
    uint16_t gg[9] = {400, 400, 400, 400, 400, 400, 400, 400, 400};
    dlx::cdiff::FarbDifferenzInterpolationVerhaeltnis(q + 4, gg + 4, 1, 3, GetInverseLut());
    // Left and right average (10 + 50) / 2 = 30, top and bottom (30 + 20) / 2 = 25. Their mean of
    // 27.5 is expected as 27, since the fraction is dropped.
    EXPECT_EQ(q[4], 16383 + (30 + 25) / 2);
    //  addition
    uint16_t d = 16383 - 20, gv = 10;
    dlx::cdiff::FarbAddition(&d, &gv, 16383);
    // -20 + 10 is negative and is held at 0.
    EXPECT_EQ(d, 0);
    d = 16383 + 100, gv = 16300;
    dlx::cdiff::FarbAddition(&d, &gv, 16383);
    // 100 + 16300 = 16400 is held at the limit passed as third argument.
    EXPECT_EQ(d, 16383);
}

// Obviously correct integer form of the D032 step, straight from its definition (32-bit for 14-bit data).
int ReferenceD032(const uint16_t* p, const uint16_t* g, ptrdiff_t a, ptrdiff_t b) {
    // A neighbour green of 0 counts as 1. The centre green g0 is used as it is.
    const auto one = [](int v) { return v == 0 ? 1 : v; };
    const int gAp = one(g[a]), gAm = one(g[-a]), gBp = one(g[b]), gBm = one(g[-b]), g0 = g[0];
    // Removes the storage offset. The centre p[0] is never read, so the reference gives the same
    // answer before and after the kernel overwrites that cell.
    const int dAp = p[a] - 16383, dAm = p[-a] - 16383, dBp = p[b] - 16383, dBm = p[-b] - 16383;
    const int uAp = std::abs(gAp - g0), uAm = std::abs(gAm - g0), uBp = std::abs(gBp - g0), uBm = std::abs(gBm - g0);
    // Each neighbour is weighted by the green distance of the opposite one, so the neighbour
    // closer to the centre green counts more. Differences 10 and 40 at distances 1 and 3 give (10
    // * 3 + 40 * 1) / 4 = 17. The division truncates towards zero while the shift rounds down, and
    // a rewrite has to keep both roundings.
    const int eA = uAp + uAm >= 1 ? (dAp * uAm + dAm * uAp) / (uAp + uAm) : (dAp + dAm) >> 1;
    const int eB = uBp + uBm >= 1 ? (dBp * uBm + dBm * uBp) / (uBp + uBm) : (dBp + dBm) >> 1;
    // Activity along one direction: half the second difference of green plus the full first
    // difference.
    const int cA = (std::abs(gAp + gAm - 2 * g0) >> 1) + std::abs(gAp - gAm);
    const int cB = (std::abs(gBp + gBm - 2 * g0) >> 1) + std::abs(gBp - gBm);
    // Each estimate is weighted by the activity of the other direction, so the smoother direction
    // dominates. The mask reproduces the wrap of a 16-bit store.
    return (16383 + (cA + cB >= 1 ? (eA * cB + eB * cA) / (cA + cB) : (eA + eB) / 2)) & 0xffff;
}

TEST(ColourDifference, IntegerKernelExamplesAndRandomInputs) {
    //  flat green: eA = floor(-1.5) = -2, result 16382
    uint16_t p[9] = {0, 16383, 0, 16383 - 3, 0, 16383, 0, 16383, 0};
    uint16_t g[9] = {500, 500, 500, 500, 500, 500, 500, 500, 500};
    dlx::cdiff::FarbDifferenzInterpolationGanzzahl(p + 4, g + 4, 1, 3);
    // Both activities are 0, so the plain mean applies: (-2 + 0) / 2 = -1.
    EXPECT_EQ(p[4], 16382);
    //  vertical gradient: only the horizontal estimate counts
    uint16_t q[9] = {0, 16383 + 40, 0, 16383 + 100, 0, 16383 + 300, 0, 16383 - 70, 0};
    uint16_t gg[9] = {0, 1200, 0, 1000, 1000, 1000, 0, 800, 0};
    dlx::cdiff::FarbDifferenzInterpolationGanzzahl(q + 4, gg + 4, 1, 3);
    // Horizontally the green is flat, giving activity 0 and the estimate (100 + 300) / 2 = 200.
    // Vertically the activity is 400 and the estimate -15, so the result is (200 * 400 - 15 * 0) /
    // 400 = 200.
    EXPECT_EQ(q[4], 16383 + 200);
    // The double-precision rewrite equals the integer definition everywhere in 14-bit data.
    std::mt19937 rng(7);
    // Stored differences from 1 to 32766 stand for -16382 to 16383, which keeps the 32-bit
    // products of the reference from overflowing.
    std::uniform_int_distribution<int> green(0, 16383), diff(1, 32766), near(-3, 3);
    for (int i = 0; i < 200000; ++i) {
        uint16_t pp[9], g9[9];
        const int base = green(rng);
        for (int k = 0; k < 9; ++k) {
            pp[k] = uint16_t(diff(rng));
            // Odd cases use unrelated greens. Even cases stay within 3 of a common base, which
            // makes small and zero denominators frequent and so exercises the branches for flat
            // green.
            g9[k] = uint16_t(i % 2 ? green(rng) : std::clamp(base + near(rng), 0, 16383));
        }
        const int expected = ReferenceD032(pp + 4, g9 + 4, 1, 3);
        dlx::cdiff::FarbDifferenzInterpolationGanzzahl(pp + 4, g9 + 4, 1, 3);
        ASSERT_EQ(pp[4], expected) << "case " << i;
    }
}

TEST(ColourDifference, FloatAndIntegerFormsDifferByAtMostOne) {
    const RgbImage truth = MakeScene(Scene::ZonePlate, 160, 170);
    Plane raw = Mosaic(truth, 3);
    BMFarbinterpolationD031 f;
    BMFarbinterpolationD032 i;
    Outputs of(160, 170), oi(160, 170);
    ASSERT_EQ(RunV(f, raw, Region(0, 0, 159, 169, 3), of), 0);
    ASSERT_EQ(RunV(i, raw, Region(0, 0, 159, 169, 3), oi), 0);
    int worst = 0;
    long differing = 0;
    for (size_t k = 0; k < of.r.values.size(); ++k)
        for (auto pr : {std::pair{of.r.values[k], oi.r.values[k]}, std::pair{of.b.values[k], oi.b.values[k]}}) {
            worst = std::max(worst, std::abs(int(pr.first) - int(pr.second)));
            // Counted for the failure message alone; the test limits the size of a difference, not
            // how many there are.
            differing += pr.first != pr.second;
        }
    EXPECT_LE(worst, 1) << differing << " values differ";
    // Green has to match exactly over the whole plane, borders included, so the two arithmetic
    // forms may differ in red and blue alone.
    EXPECT_TRUE(PlanesEqual(of.g, oi.g, "green"));
}

// Flat in, flat out over every phase and a range of sizes; ASan watches every access.
TEST(ColourDifference, WholeFramesOfEverySize) {
    struct Size {
        int rows, cols;
    };
    // With the default margin of 26 on each side, a frame needs more than 52 rows and columns to
    // have an interior. The first four sizes therefore check only that the run succeeds and stays
    // in bounds, while 53 x 61 leaves a single row of nine pixels.
    const Size sizes[] = {{1, 1}, {2, 2}, {5, 7}, {20, 20}, {53, 61}, {60, 58}, {130, 142}};
    BMFarbinterpolationD032 v;
    const int margin = v.GetMaxRand();
    for (const Size s : sizes)
        for (int phase = 0; phase < 4; ++phase) {
            Plane raw(s.rows, s.cols, 3000);
            // Starts at 0, so an interior pixel that was never written cannot pass for 3000.
            Outputs out(s.rows, s.cols, 0);
            ASSERT_EQ(RunV(v, raw, Region(0, 0, s.rows - 1, s.cols - 1, phase), out), 0);
            for (int y = margin; y < s.rows - margin; ++y)
                for (int x = margin; x < s.cols - margin; ++x)
                    ASSERT_TRUE(out.r.at(y, x) == 3000 && out.g.at(y, x) == 3000 && out.b.at(y, x) == 3000)
                        << s.rows << "x" << s.cols << " phase " << phase << " at " << y << "," << x;
        }
}

TEST(ColourDifference, FullSensorFrame) {
    constexpr int rows = 2672, cols = 4008;
    BMFarbinterpolationD032 v;
    Plane raw(rows, cols, 5000);
    Outputs out(rows, cols, 0);
    ASSERT_EQ(RunV(v, raw, Region(0, 0, rows - 1, cols - 1, 1), out), 0);
    const int m = v.GetMaxRand();
    // Checks one row in 97 but all its interior columns, which keeps a frame of about 10.7 million
    // pixels quick to verify. The step is odd, so the sampled rows alternate between the two kinds
    // of Bayer row.
    for (const Plane* p : {&out.r, &out.g, &out.b})
        for (int y = m; y < rows - m; y += 97)
            for (int x = m; x < cols - m; ++x)
                ASSERT_EQ(p->at(y, x), 5000) << y << "," << x;
}

TEST(ColourDifference, GoldenHashOfTheCameraVariant) {
    const RgbImage truth = MakeScene(Scene::Edges, 128, 160);
    BMFarbinterpolationD032 v;
    uint64_t hashes[4];
    for (int phase = 0; phase < 4; ++phase) {
        Plane raw = Mosaic(truth, phase);
        // The hash covers the entire planes, so the fill value matters: border pixels that no pass
        // writes must hold the same value in each run.
        Outputs out(128, 160, 0);
        ASSERT_EQ(RunV(v, raw, Region(0, 0, 127, 159, phase), out), 0);
        hashes[phase] = Fnv(out);
        // Printed before any comparison, so a mismatch leaves the new values for all four phases
        // in the log. The cast matches the %llx format on platforms where uint64_t is another
        // type.
        std::printf("D032 golden hash, Edges 128x160, phase %d: %016llx\n", phase, (unsigned long long)hashes[phase]);
    }
    // Reviewed: the outputs of this version, kept bit-identical by every later rewrite of the passes.
    const uint64_t expected[4] = {0x59f7cd9efdd8c472ull, 0x4784d575d5aea122ull, 0x8cfa40861cbd1fe4ull,
                                  0xc2ae3290555c165dull};
    for (int phase = 0; phase < 4; ++phase)
        EXPECT_EQ(hashes[phase], expected[phase]) << "phase " << phase;
}

} // namespace

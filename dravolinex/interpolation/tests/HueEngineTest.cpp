#include "dravolinex/interpolation/BMFarbinterpolationD001.h"
#include "dravolinex/interpolation/BMFarbinterpolationD004.h"
#include "dravolinex/interpolation/BMFarbinterpolationD008.h"
#include "dravolinex/interpolation/BMFarbinterpolationD012.h"
#include "dravolinex/interpolation/BMFarbinterpolationD018.h"
#include "dravolinex/interpolation/BMFarbinterpolationD019.h"
#include "dravolinex/interpolation/BMFarbinterpolationD031.h"
#include "dravolinex/testing/BayerTestKit.h"

#include "HueTestSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using dlx::testing::AsMatrix;
using dlx::testing::Plane;
using dlx::testing::Region;

// ---- Work area ----

struct AlignCase {
    int r0, c0, r1, c1, phase, rawRows, rawCols;
    dlx::BayerWorkArea expected;
};

TEST(BayerWorkArea, AlignsRegionsToTheRedSite) {
    const AlignCase cases[] = {
        {0, 0, 9, 9, 0, 100, 100, {0, 0, 10, 10, 0, 0}},
        {3, 3, 12, 12, 0, 100, 100, {4, 4, 8, 8, 1, 1}},
        {0, 0, 9, 9, 3, 100, 100, {1, 1, 8, 8, 1, 1}}, // 10 reduced to 8 so that the area ends at 8
        {0, 0, 9, 9, 1, 100, 100, {0, 1, 10, 8, 0, 1}},
        {0, 0, 99, 99, 0, 50, 40, {0, 0, 50, 40, 0, 0}}, // larger than the frame: pulled back in steps of 2
        {0, 0, 99, 99, 0, 51, 41, {0, 0, 50, 40, 0, 0}},
        {0, 0, 99, 99, 3, 50, 40, {1, 1, 48, 38, 1, 1}},
        {-5, -5, 20, 20, 0, 100, 100, {0, 0, 20, 20, 5, 5}},
        {4, 4, 4, 4, 0, 100, 100, {4, 4, 0, 0, 0, 0}}, // no complete cell
    };
    for (const AlignCase& c : cases) {
        const dlx::BayerWorkArea a = dlx::AlignBayerWorkArea(c.r0, c.c0, c.r1, c.c1, c.phase, c.rawRows, c.rawCols);
        SCOPED_TRACE(::testing::Message() << "region " << c.r0 << "," << c.c0 << "," << c.r1 << "," << c.c1 << " phase "
                                          << c.phase << " raw " << c.rawRows << "x" << c.rawCols);
        EXPECT_EQ(a.firstRow, c.expected.firstRow);
        EXPECT_EQ(a.firstColumn, c.expected.firstColumn);
        EXPECT_EQ(a.height, c.expected.height);
        EXPECT_EQ(a.width, c.expected.width);
        if (a.height > 0 && a.width > 0) {
            EXPECT_EQ(a.outRowOffset, c.expected.outRowOffset);
            EXPECT_EQ(a.outColumnOffset, c.expected.outColumnOffset);
        }
    }
    // Far-away regions stay in range and empty.
    const dlx::BayerWorkArea far = dlx::AlignBayerWorkArea(2000000000, -2000000000, 2100000000, 2100000000, 0, 10, 10);
    EXPECT_LE(far.height, 0);
}

// ---- Margins, parameters, progress estimate ----

TEST(HueEngine, MarginsFollowTheIterationCount) {
    BMFarbinterpolationD001 d1;
    EXPECT_EQ(d1.GetMaxRand(), 32);
    int ints[9] = {}, ints2[9] = {};
    double dbl[1] = {};
    ints[4] = 0;
    ints[5] = 1;
    d1.SetParameter(ints, dbl);
    EXPECT_EQ(d1.GetMaxRand(), 24);
    ints[4] = 15;
    d1.SetParameter(ints, dbl);
    d1.GetParameter(ints2, dbl);
    EXPECT_EQ(ints2[4], 10);
    EXPECT_EQ(d1.GetMaxRand(), 64);
    EXPECT_EQ(d1.PassCount(), 30);
    ints[4] = -3; // never below 0
    d1.SetParameter(ints, dbl);
    EXPECT_EQ(d1.GetMaxRand(), 24);

    BMFarbinterpolationD012 d12;
    EXPECT_EQ(d12.GetMaxRand(), 28);
    EXPECT_EQ(d12.PassCount(), 12);
    BMFarbinterpolationD004 d4;
    BMFarbinterpolationD008 d8;
    EXPECT_EQ(d4.GetMaxRand(), 32);
    EXPECT_EQ(d8.GetMaxRand(), 32);
    BMFarbinterpolationD000 base;
    EXPECT_EQ(base.GetMaxRand(), 20);
}

TEST(HueEngine, ProgressEstimate) {
    Plane raw(300, 300, 1000);
    CI2Matrix rm = AsMatrix(raw);
    CBereich_Offset region = Region(0, 0, 299, 299, 0);
    BMFarbinterpolationD000 base; // no passes
    EXPECT_EQ(base.GetMaxSendCount(&region, &rm), 1);

    // The estimate matches what a run reports, row pair by row pair.
    BMFarbinterpolationD001 d1;
    AblaufUeberwachung monitor(5);
    monitor.max = 1000000;
    d1.SetAblaufUeberwachung(&monitor);
    const int expected = d1.GetMaxSendCount(&region, &rm);
    Outputs out(300, 300);
    ASSERT_EQ(RunV(d1, raw, region, out), 0);
    EXPECT_NEAR(monitor.count, expected, 1);
    EXPECT_GT(expected, 40);

    // A region that vanishes after a few passes reports almost nothing, and so does the estimate.
    CBereich_Offset tiny = Region(0, 0, 11, 11, 0);
    EXPECT_EQ(d1.GetMaxSendCount(&tiny, &rm), 1);
}

TEST(HueEngine, HueOffsetAtLeastOneAfterARun) {
    BMFarbinterpolationD001 d1;
    int ints[9] = {};
    ints[4] = 2;
    ints[5] = -4;
    d1.SetParameter(ints, nullptr);
    Plane raw(40, 40, 1000);
    Outputs out(40, 40);
    ASSERT_EQ(RunV(d1, raw, Region(0, 0, 39, 39, 0), out), 0);
    int back[9] = {};
    d1.GetParameter(back, nullptr);
    EXPECT_EQ(back[5], 1);
    EXPECT_EQ(back[4], 2);
}

// ---- Whole runs ----

template <class V> std::unique_ptr<BMFarbinterpolationD001> MakeHue() {
    return std::make_unique<V>();
}

struct VariantCase {
    const char* name;
    std::function<std::unique_ptr<BMFarbinterpolationD001>()> make;
    int uniformRedBlue = 999; // red and blue of a uniform 1000 frame (the hue ratios round down)
    bool wholeMargin = false; // valid only inside GetMaxRand (the shifted hue passes leave an edge ring)
};

const VariantCase kVariants[] = {{"D001", MakeHue<BMFarbinterpolationD001>},
                                 {"D004", MakeHue<BMFarbinterpolationD004>},
                                 {"D008", MakeHue<BMFarbinterpolationD008>},
                                 {"D012", MakeHue<BMFarbinterpolationD012>},
                                 {"D013", MakeHue<BMFarbinterpolationD013>},
                                 {"D016", MakeHue<BMFarbinterpolationD016>},
                                 {"D018", MakeHue<BMFarbinterpolationD018>, 999, true},
                                 {"D030", MakeHue<BMFarbinterpolationD030>, 1000, true},
                                 {"D031", MakeHue<BMFarbinterpolationD031>, 1000, true},
                                 {"D032", MakeHue<BMFarbinterpolationD032>, 1000, true},
                                 {"D015", MakeHue<BMFarbinterpolationD015>},
                                 {"D017", MakeHue<BMFarbinterpolationD017>},
                                 {"D019", MakeHue<BMFarbinterpolationD019>, 999, true}};

class HueVariants : public ::testing::TestWithParam<VariantCase> {};

// Final area of a run over a full frame: every pass's border on each side, and the two one-column shifts.
struct Final {
    int y0, x0, y1, x1;
};
Final FinalArea(BMFarbinterpolationD001& v, int rows, int columns, bool wholeMargin) {
    if (wholeMargin) {
        const int m = v.GetMaxRand();
        return {m, m, rows - m, columns - m};
    }
    const int s = v.GetMaxRand() - 4;
    return {s, s + 2, rows - s, columns - s + 2};
}

TEST_P(HueVariants, UniformFrameGivesGreen1000AndRedBlue999) {
    auto v = GetParam().make();
    const uint16_t rb = static_cast<uint16_t>(GetParam().uniformRedBlue);
    Plane raw(80, 80, 1000);
    Outputs out(80, 80);
    ASSERT_EQ(RunV(*v, raw, Region(0, 0, 79, 79, 0), out), 0);
    const Final f = FinalArea(*v, 80, 80, GetParam().wholeMargin);
    ASSERT_LT(f.y0, f.y1);
    EXPECT_TRUE(dlx::testing::PlanesEqual(Plane(80, 80, 1000), out.g, f.y0, f.x0, f.y1, f.x1, "green"));
    EXPECT_TRUE(dlx::testing::PlanesEqual(Plane(80, 80, rb), out.r, f.y0, f.x0, f.y1, f.x1, "red"));
    EXPECT_TRUE(dlx::testing::PlanesEqual(Plane(80, 80, rb), out.b, f.y0, f.x0, f.y1, f.x1, "blue"));
    for (const std::string& t : Texts(v->GetZeitTabelle())) {
        if (t.rfind("FarbtonGlaettung1", 0) == 0) {
            EXPECT_EQ(t, "FarbtonGlaettung1... Anz 0  : 80 80 0 0 ") << "no smoothing";
        }
    }
}

// The same scene in the four phases: a frame with a leading column and/or row and the region on the original
// frame gives bit-identical planes, so the phase is honoured and nothing outside the region is read.
TEST_P(HueVariants, PhasesGiveIdenticalPlanes) {
    const auto scene = dlx::testing::MakeScene(dlx::testing::Scene::ZonePlate, 72, 76);
    const Plane raw0 = dlx::testing::Mosaic(scene, 0);
    Outputs ref(72, 76);
    {
        auto v = GetParam().make();
        Plane raw = raw0;
        ASSERT_EQ(RunV(*v, raw, Region(0, 0, 71, 75, 0), ref), 0);
    }
    for (int phase = 1; phase < 4; ++phase) {
        const int dy = phase >> 1, dx = phase & 1;
        Plane raw(72 + dy, 76 + dx, 12345);
        for (int y = 0; y < 72; ++y)
            for (int x = 0; x < 76; ++x)
                raw.at(y + dy, x + dx) = raw0.at(y, x);
        Outputs out(72, 76);
        auto v = GetParam().make();
        ASSERT_EQ(RunV(*v, raw, Region(dy, dx, 71 + dy, 75 + dx, phase), out), 0);
        SCOPED_TRACE(::testing::Message() << "phase " << phase);
        EXPECT_TRUE(dlx::testing::PlanesEqual(ref.r, out.r, "red"));
        EXPECT_TRUE(dlx::testing::PlanesEqual(ref.g, out.g, "green"));
        EXPECT_TRUE(dlx::testing::PlanesEqual(ref.b, out.b, "blue"));
    }
}

// Work planes stay between calls of one size, and results repeat bit for bit.
TEST_P(HueVariants, RepeatedCallsReuseWorkPlanesAndRepeatResults) {
    auto v = GetParam().make();
    const auto scene = dlx::testing::MakeScene(dlx::testing::Scene::Edges, 64, 64);
    Plane raw = dlx::testing::Mosaic(scene, 0);
    Outputs a(64, 64), b(64, 64, 7);
    ASSERT_EQ(RunV(*v, raw, Region(0, 0, 63, 63, 0), a), 0);
    EXPECT_TRUE(v->WorkPlanesHeld());
    ASSERT_EQ(RunV(*v, raw, Region(0, 0, 63, 63, 0), b), 0);
    const Final f = FinalArea(*v, 64, 64, GetParam().wholeMargin);
    EXPECT_TRUE(dlx::testing::PlanesEqual(a.g, b.g, f.y0, f.x0, f.y1, f.x1, "green"));
    EXPECT_TRUE(dlx::testing::PlanesEqual(a.r, b.r, f.y0, f.x0, f.y1, f.x1, "red"));
}

// Regions too small for the margins, empty regions and regions beyond the frame do nothing harmful: a region
// without a whole Bayer cell leaves the planes as they were, nothing is written outside the part of the region
// that lies on the frame, and every green written on a flat frame is the frame's value.
TEST_P(HueVariants, SmallAndOddRegions) {
    auto v = GetParam().make();
    Plane raw(30, 30, 500);
    struct Case {
        CBereich_Offset region;
        int onFrameRows, onFrameColumns; // output rows and columns that lie on the frame
    };
    for (const Case& c :
         {Case{Region(0, 0, 29, 29, 0), 30, 30}, Case{Region(3, 5, 14, 9, 2), 12, 5}, Case{Region(4, 4, 4, 4, 0), 0, 0},
          Case{Region(9, 9, 3, 3, 0), 0, 0}, Case{Region(20, 20, 59, 59, 1), 10, 10}}) {
        const int rows = std::max(1, int(c.region.height())), cols = std::max(1, int(c.region.width()));
        Outputs out(rows, cols, 3);
        EXPECT_EQ(RunV(*v, raw, c.region, out), 0);
        for (int y = 0; y < rows; ++y)
            for (int x = 0; x < cols; ++x) {
                const bool onFrame = y < c.onFrameRows && x < c.onFrameColumns;
                for (const Plane* p : {&out.r, &out.b}) {
                    if (!onFrame) {
                        ASSERT_EQ(p->at(y, x), 3) << "written off the frame at " << y << "," << x;
                    }
                }
                const uint16_t g = out.g.at(y, x);
                ASSERT_TRUE(g == 3 || (onFrame && g == 500)) << "green " << g << " at " << y << "," << x;
            }
    }
}

// Refused planes give 8 and leave the outputs as they were; a cancel from the monitor ends the run with the
// monitor's integer after the work planes went, and the object runs again afterwards.
int cancelAtEntries = 0;
CTimeTable* cancelTable = nullptr;
int CancelAtEntry(int, int) {
    return cancelTable && cancelTable->count >= cancelAtEntries ? 1 : 0;
}
TEST_P(HueVariants, RefusedPlanesAndCancel) {
    auto v = GetParam().make();
    Plane raw(60, 60, 1000);
    CBereich_Offset region = Region(0, 0, 59, 59, 0);
    CI2Matrix rm = AsMatrix(raw);
    {
        Outputs small(59, 60, 4);
        CI2Matrix R = AsMatrix(small.r), G = AsMatrix(small.g), B = AsMatrix(small.b);
        EXPECT_EQ(v->Interpolate(&region, &rm, &R, &G, &B), 8);
        EXPECT_EQ(v->Interpolate(&region, &rm, nullptr, &G, &B), 8);
        for (const Plane* p : {&small.r, &small.g, &small.b})
            EXPECT_TRUE(dlx::testing::PlanesEqual(Plane(59, 60, 4), *p, "untouched"));
    }
    AblaufUeberwachung monitor(5);
    monitor.reportInterval = 1;
    monitor.max = 1000000;
    monitor.SetCountMsg(&CancelAtEntry);
    v->SetAblaufUeberwachung(&monitor);
    cancelTable = v->GetZeitTabelle();
    cancelAtEntries = 4;          // during the second green stage or pass 4
    Plane bigRaw(200, 200, 1000); // large enough for a progress unit per row pair
    Outputs out(200, 200);
    const CBereich_Offset all = Region(0, 0, 199, 199, 0);
    int thrown = -1;
    try {
        RunV(*v, bigRaw, all, out);
    } catch (int e) {
        thrown = e;
    }
    cancelTable = nullptr;
    EXPECT_EQ(thrown, 5);
    EXPECT_FALSE(v->WorkPlanesHeld());
    monitor.SetCountMsg(nullptr);
    EXPECT_EQ(RunV(*v, bigRaw, all, out), 0);
}

INSTANTIATE_TEST_SUITE_P(All, HueVariants, ::testing::ValuesIn(kVariants),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(HueEngine, TimingTableOfOneRun) {
    BMFarbinterpolationD001 d1;
    Plane raw(100, 200, 1000);
    Outputs out(100, 200);
    ASSERT_EQ(RunV(d1, raw, Region(0, 0, 99, 199, 0), out), 0);
    const std::string s = " : 100 200 0 0 ";
    const std::vector<std::string> expected{
        "ParameterInitUndCheck" + s,
        "GruenAufBlauInterpolation..." + s,
        "FarbtonAufRotBerechnung... KntAnz 0 ExtAnz 0" + s,
        "GruenWichtungAufRot..." + s,
        "2. IP GruenAufBlauInterpolation..." + s,
        "FarbtonAufRotBerechnung... KntAnz 0 ExtAnz 0" + s,
        "2. IP GruenWichtungAufRot..." + s,
        "RotWertAnpassungAnGruenRichtung..." + s,
        "FarbtonAufRotBerechnung... KntAnz 0 ExtAnz 0" + s,
        "FarbtonGlaettung..." + s,
        "FarbtonGlaettung1... Anz 0 " + s,
        "FarbtonGlaettung..." + s,
        "FarbtonGlaettung1... Anz 0 " + s,
        "FarbtonInterpolation..." + s,
        "FarbBerechnung..." + s,
    };
    EXPECT_EQ(Texts(d1.GetZeitTabelle()), expected);
    for (int i = 0; i < d1.GetZeitTabelle()->count; ++i)
        EXPECT_EQ(d1.GetZeitTabelle()->ids[i], i);

    // Without smoothing: no smoothing entries.
    int ints[9] = {};
    ints[4] = 0;
    ints[5] = 1;
    d1.SetParameter(ints, nullptr);
    ASSERT_EQ(RunV(d1, raw, Region(0, 0, 99, 199, 0), out), 0);
    EXPECT_EQ(d1.GetZeitTabelle()->count, 11);

    // D012: one pass 1_1 entry in place of the second green estimation.
    BMFarbinterpolationD012 d12;
    ASSERT_EQ(RunV(d12, raw, Region(0, 0, 99, 199, 0), out), 0);
    const std::vector<std::string> t12 = Texts(d12.GetZeitTabelle());
    ASSERT_EQ(t12.size(), 13u);
    EXPECT_EQ(t12[3], "GruenWichtungAufRot..." + s);
    EXPECT_EQ(t12[4], "GruenAufBlauInterpolation1..." + s);
    EXPECT_EQ(t12[5], "RotWertAnpassungAnGruenRichtung..." + s);
    EXPECT_EQ(t12[12], "FarbBerechnung..." + s);
}

TEST(HueEngine, SmoothingCountIsReported) {
    BMFarbinterpolationD001 d1;
    const auto scene = dlx::testing::MakeScene(dlx::testing::Scene::Noise, 96, 96);
    Plane raw = dlx::testing::Mosaic(scene, 0);
    Outputs out(96, 96);
    ASSERT_EQ(RunV(d1, raw, Region(0, 0, 95, 95, 0), out), 0);
    const std::vector<std::string> t = Texts(d1.GetZeitTabelle());
    ASSERT_EQ(t.size(), 15u);
    EXPECT_NE(t[10], "FarbtonGlaettung1... Anz 0  : 96 96 0 0 ") << "noise has hue peaks";
}

// ---- Failures ----

// Fails the allocation of the given work plane (0, 1 or 2).
class FailingAlloc : public BMFarbinterpolationD001 {
public:
    int failAt = 1;
    int calls = 0;

protected:
    int CreateWorkPlane(dlx::Plane16& plane, int rows, int columns) override {
        if (calls++ == failAt)
            return 1;
        return BMFarbinterpolationD001::CreateWorkPlane(plane, rows, columns);
    }
};

TEST(HueEngine, AllocationFailureReturns2AndReleases) {
    FailingAlloc v;
    Plane raw(40, 40, 1000);
    Outputs out(40, 40, 9);
    EXPECT_EQ(RunV(v, raw, Region(0, 0, 39, 39, 0), out), 2);
    EXPECT_FALSE(v.WorkPlanesHeld());
    EXPECT_TRUE(dlx::testing::PlanesEqual(Plane(40, 40, 9), out.g, "green untouched"));
    // The next run starts clean.
    v.failAt = -1;
    EXPECT_EQ(RunV(v, raw, Region(0, 0, 39, 39, 0), out), 0);
}

int cancelAfter = 11;
int CancelOnCall(int, int) {
    return --cancelAfter <= 0 ? 1 : 0;
}

TEST(HueEngine, CancelDuringPass6ThrowsTheMonitorsIntegerAndReleasesWorkPlanes) {
    struct Case {
        std::unique_ptr<BMFarbinterpolationD001> v;
        int reports; // reports until the cancel: the first unit of pass 6 with about one unit per pass
        int entries; // timing entries written before pass 6
    };
    Case cases[2] = {{std::make_unique<BMFarbinterpolationD001>(), 14, 9},
                     {std::make_unique<BMFarbinterpolationD012>(), 11, 7}};
    for (Case& c : cases) {
        AblaufUeberwachung monitor(5);
        monitor.reportInterval = 1;
        monitor.max = 1000000;
        monitor.SetCountMsg(&CancelOnCall);
        c.v->SetAblaufUeberwachung(&monitor);
        Plane raw(200, 200, 1000);
        Outputs out(200, 200);
        cancelAfter = c.reports;
        int thrown = -1;
        try {
            RunV(*c.v, raw, Region(0, 0, 199, 199, 0), out);
        } catch (int e) {
            thrown = e;
        }
        EXPECT_EQ(thrown, 5);
        EXPECT_FALSE(c.v->WorkPlanesHeld());
        const CTimeTable* t = c.v->GetZeitTabelle();
        ASSERT_EQ(t->count, c.entries);
        EXPECT_EQ(std::string(t->texts[t->count - 1]).rfind("FarbtonAufRotBerechnung", 0), 0u) << "pass 5 was last";
        // And the object works again.
        monitor.SetCountMsg(nullptr);
        EXPECT_EQ(RunV(*c.v, raw, Region(0, 0, 199, 199, 0), out), 0);
    }
}

TEST(HueEngine, RefusesOutputsThatCannotTakeTheRegion) {
    BMFarbinterpolationD012 v;
    Plane raw(60, 60, 1000);
    CBereich_Offset region = Region(0, 0, 59, 59, 0);
    CI2Matrix rm = AsMatrix(raw);
    {
        Outputs small(59, 60, 4);
        CI2Matrix R = AsMatrix(small.r), G = AsMatrix(small.g), B = AsMatrix(small.b);
        EXPECT_EQ(v.Interpolate(&region, &rm, &R, &G, &B), 8);
        EXPECT_TRUE(dlx::testing::PlanesEqual(Plane(59, 60, 4), small.g, "green untouched"));
    }
    {
        Outputs out(60, 60);
        Plane narrowRed(60, 58);
        CI2Matrix R = AsMatrix(narrowRed), G = AsMatrix(out.g), B = AsMatrix(out.b);
        EXPECT_EQ(v.Interpolate(&region, &rm, &R, &G, &B), 8);
        CI2Matrix empty;
        EXPECT_EQ(v.Interpolate(&region, &rm, &empty, &G, &B), 8);
        EXPECT_EQ(v.Interpolate(&region, &rm, nullptr, &G, &B), 8);
        EXPECT_EQ(v.Interpolate(nullptr, &rm, &R, &G, &B), 8);
    }
}

// ---- Variant steps through the classes ----

TEST(HueVariantSteps, CorrelationExamples) {
    // Guide g and colour x laid out with both strides 1.
    const uint16_t gBelow[] = {50, 40, 50}, xBelow[] = {100, 0, 3333};
    const uint16_t gBetween[] = {10, 20, 30}, xBetween[] = {100, 0, 200};
    const uint16_t gZero[] = {0, 70, 0}, xZero[] = {100, 0, 301};
    BMFarbinterpolationD004 d4;
    EXPECT_EQ(d4.FarbKorrelation3(gBelow + 1, xBelow + 1, 1, 1), 80);
    EXPECT_EQ(d4.FarbKorrelation3(gBetween + 1, xBetween + 1, 1, 1), 150);
    BMFarbinterpolationD008 d8;
    EXPECT_EQ(d8.FarbKorrelation3(gZero + 1, xZero + 1, 1, 1), 200);
    EXPECT_EQ(d8.FarbKorrelation3(gBetween + 1, xBetween + 1, 1, 1), 150);
    BMFarbinterpolationD001 d1;
    EXPECT_EQ(d1.FarbKorrelation3(gZero + 1, xZero + 1, 1, 1), 200);
}

// Each variant changes the results of its predecessor on a real scene (D016 and D017 with their default single
// run are D013 and D015, compared directly elsewhere).
TEST(HueVariantSteps, EachVariantChangesTheResult) {
    const auto scene = dlx::testing::MakeScene(dlx::testing::Scene::Edges, 80, 80);
    Plane raw = dlx::testing::Mosaic(scene, 0);
    std::vector<Outputs> outs;
    for (const VariantCase& c : kVariants) {
        auto v = c.make();
        outs.emplace_back(80, 80);
        ASSERT_EQ(RunV(*v, raw, Region(0, 0, 79, 79, 0), outs.back()), 0);
    }
    for (size_t i = 1; i < outs.size(); ++i) {
        if (std::string(kVariants[i].name) == "D016" || std::string(kVariants[i].name) == "D017")
            continue;
        EXPECT_FALSE(dlx::testing::PlanesEqual(outs[i - 1].r, outs[i].r, 36, 36, 44, 44)) << kVariants[i].name;
    }
}

} // namespace

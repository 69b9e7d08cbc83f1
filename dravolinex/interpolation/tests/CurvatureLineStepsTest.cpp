// The curvature multi-pass line (014 to 040): flat fields, refusals, the steps' special cases, timing tables and
// progress.

#include "dravolinex/interpolation/BMFarbinterpolation014.h"
#include "dravolinex/interpolation/BMFarbinterpolation026.h"
#include "dravolinex/interpolation/BMFarbinterpolation030.h"
#include "dravolinex/interpolation/BMFarbinterpolation031.h"
#include "dravolinex/interpolation/BMFarbinterpolation033.h"
#include "dravolinex/interpolation/BMFarbinterpolation034.h"
#include "dravolinex/interpolation/BMFarbinterpolation035.h"
#include "dravolinex/interpolation/BMFarbinterpolation036.h"
#include "dravolinex/interpolation/BMFarbinterpolation037.h"
#include "dravolinex/interpolation/BMFarbinterpolation040.h"
#include "dravolinex/testing/BayerTestKit.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace dlx::testing;

struct StepVariant {
    const char* name;
    std::function<std::unique_ptr<BMFarbinterpolation014>()> make;
    int border, passes;
    bool hues; // 036 to 040: flat values land within 2 below
};

const std::vector<StepVariant>& Variants() {
    static const std::vector<StepVariant> v = {
        {"014", [] { return std::make_unique<BMFarbinterpolation014>(); }, 2, 5, false},
        {"026", [] { return std::make_unique<BMFarbinterpolation026>(); }, 2, 8, false},
        {"030", [] { return std::make_unique<BMFarbinterpolation030>(); }, 2, 8, false},
        {"031", [] { return std::make_unique<BMFarbinterpolation031>(); }, 2, 7, false},
        {"033", [] { return std::make_unique<BMFarbinterpolation033>(); }, 2, 8, false},
        {"034", [] { return std::make_unique<BMFarbinterpolation034>(); }, 2, 8, false},
        {"035", [] { return std::make_unique<BMFarbinterpolation035>(); }, 2, 8, false},
        {"036", [] { return std::make_unique<BMFarbinterpolation036>(); }, 4, 9, true},
        {"037", [] { return std::make_unique<BMFarbinterpolation037>(); }, 4, 9, true},
        {"040", [] { return std::make_unique<BMFarbinterpolation040>(); }, 4, 9, true},
    };
    return v;
}

struct StepPlanes {
    Plane raw, r, g, b;
    CI2Matrix rm, R, G, B;
    StepPlanes(int rows, int cols, uint16_t v, int outRows = 0, int outCols = 0)
        : raw(rows, cols, v), r(outRows ? outRows : rows, outCols ? outCols : cols, 3),
          g(outRows ? outRows : rows, outCols ? outCols : cols, 5),
          b(outRows ? outRows : rows, outCols ? outCols : cols, 7) {
        rm = AsMatrix(raw);
        R = AsMatrix(r);
        G = AsMatrix(g);
        B = AsMatrix(b);
    }
};

class LineVariants : public ::testing::TestWithParam<int> {
protected:
    const StepVariant& V() const { return Variants()[size_t(GetParam())]; }
};

std::string VariantName(const ::testing::TestParamInfo<int>& info) {
    return std::string("V") + Variants()[size_t(info.param)].name;
}

// Flat grey gives that grey over the valid area (and its mirror) for every phase and odd sizes.
TEST_P(LineVariants, FlatGreyStaysFlat) {
    const StepVariant& v = V();
    const int need = 2 * v.border * v.passes + 3;
    for (int phase = 0; phase < 4; ++phase)
        for (const uint16_t grey : {uint16_t(1), uint16_t(1000), uint16_t(9999), uint16_t(16383)}) {
            const int rows = need + 3, cols = need + 4; // odd and even
            StepPlanes p(rows, cols, grey);
            CBereich_Offset region = Region(0, 0, rows - 1, cols - 1, phase);
            auto variant = v.make();
            ASSERT_EQ(0, variant->Interpolate(&region, &p.rm, &p.R, &p.G, &p.B));
            // The valid area: the aligned area less every pass border (and the trimmed ring for the mirrors).
            const int s = v.border * v.passes + (v.hues || std::string(v.name) >= "034" ? 0 : 1) + 2;
            for (int y = s; y < rows - s; ++y)
                for (int x = s; x < cols - s; ++x)
                    for (const Plane* q : {&p.r, &p.g, &p.b}) {
                        const int got = q->at(y, x);
                        // The hue arithmetic truncates; the residual hue M - gt - b at the native sites carries
                        // the surplus, which can lift those by 1 (9999 gives 10000 there), and 16383 drops to 16380.
                        if (v.hues && grey == 1000)
                            ASSERT_TRUE(got >= 998 && got <= 1000) << v.name << " at " << y << "," << x << ": " << got;
                        else if (v.hues)
                            ASSERT_TRUE(got <= std::min(grey + 1, 16383) && got >= grey - 3 && got >= 1)
                                << v.name << " phase " << phase << " grey " << grey << " at " << y << "," << x << ": "
                                << got;
                        else
                            ASSERT_EQ(grey, got) << v.name << " phase " << phase << " at " << y << "," << x;
                    }
        }
}

// Refused calls (8) and areas too small (0) leave every plane as it was.
TEST_P(LineVariants, RefusalsAndSmallAreasWriteNothing) {
    const StepVariant& v = V();
    const int n = 2 * v.border * v.passes + 8;
    const auto unchanged = [](const StepPlanes& p) {
        for (const uint16_t x : p.r.values)
            if (x != 3)
                return false;
        for (const uint16_t x : p.g.values)
            if (x != 5)
                return false;
        for (const uint16_t x : p.b.values)
            if (x != 7)
                return false;
        for (const uint16_t x : p.raw.values)
            if (x != 500)
                return false;
        return true;
    };
    auto variant = v.make();
    {
        StepPlanes p(n, n, 500);
        CBereich_Offset region = Region(0, 0, n - 1, n - 1);
        EXPECT_EQ(8, variant->Interpolate(&region, &p.rm, &p.R, nullptr, &p.B));
        EXPECT_EQ(8, variant->Interpolate(&region, &p.rm, &p.R, &p.R, &p.B));
        EXPECT_EQ(8, variant->Interpolate(&region, &p.rm, &p.rm, &p.G, &p.B));
        EXPECT_EQ(8, variant->Interpolate(&region, nullptr, &p.R, &p.G, &p.B));
        EXPECT_EQ(8, variant->Interpolate(nullptr, &p.rm, &p.R, &p.G, &p.B));
        EXPECT_TRUE(unchanged(p));
    }
    {
        // Planes of different sizes, and planes smaller than the region's part inside the frame.
        StepPlanes p(n, n, 500, n - 1, n);
        Plane other(n, n, 5);
        CI2Matrix O = AsMatrix(other);
        CBereich_Offset region = Region(0, 0, n - 1, n - 1);
        EXPECT_EQ(8, variant->Interpolate(&region, &p.rm, &p.R, &O, &p.B));
        EXPECT_EQ(8, variant->Interpolate(&region, &p.rm, &p.R, &p.G, &p.B));
        EXPECT_TRUE(unchanged(p));
    }
    {
        // One cell short of what the passes need.
        const int m = 2 * (2 * v.border * v.passes + 2);
        StepPlanes p(m / 2 + 1, m, 500);
        CBereich_Offset region = Region(0, 0, m / 2, m - 1);
        EXPECT_EQ(0, variant->Interpolate(&region, &p.rm, &p.R, &p.G, &p.B));
        EXPECT_TRUE(unchanged(p));
    }
}

INSTANTIATE_TEST_SUITE_P(Line, LineVariants, ::testing::Range(0, int(Variants().size())), VariantName);

// ---- 014's steps

TEST(Curvature014, CurvatureInterpolationCasesAndZeroDenominator) {
    BMFarbinterpolation014 v;
    // Row B b c a A: a tie m = |a - b| takes the second ratio.
    {
        const uint16_t row[5] = {90, 100, 100, 120, 80}; // B b c a A: m = max(10, 20) = 20 = |a - b|
        const long long c = 100, a = 120, b = 100, s = a + b;
        const double second = double(s * s + 4 * (b * b + a * a)) / double(2 * (c * s + b * (c + 90) + a * (80 + c)));
        EXPECT_EQ(int(c * second), v.KruemmungsInterpolation(row + 2, 1));
    }
    {
        const uint16_t row[5] = {100, 50, 100, 150, 100}; // m = 0 < |a - b| = 100: the first ratio
        const long long c = 100, a = 150, b = 50, A = 100, B = 100;
        const double first = double(4 * c * (a + b) + 2 * b * B + 2 * a * A) /
                             double(6 * c * c + B * B + A * A + 2 * c * (A + B));
        EXPECT_EQ(int(c * first), v.KruemmungsInterpolation(row + 2, 1));
        EXPECT_EQ(int(std::fabs(double(a + b) - 2.0 * c * first) + 100), v.KrmAktivitaet);
    }
    {
        const uint16_t zero[5] = {0, 0, 0, 0, 0};
        EXPECT_EQ(0, v.KruemmungsInterpolation(zero + 2, 1));
    }
}

TEST(Curvature014, PeakThresholdIsDefinedBeforeTheFirstCall) {
    BMFarbinterpolation014 v;
    int ints[9] = {};
    double d[1] = {};
    v.GetParameter(ints, d);
    EXPECT_EQ(2000, ints[2]);
}

// A frame of grey 1000 with one structure planted at the centre red site; returns the planes after 014.
struct PlantedFrame {
    static constexpr int kN = 40, kY = 20, kX = 20; // (20, 20) is red in phase 0
    StepPlanes p{kN, kN, 1000};
    void Run(BMFarbinterpolation014& v) {
        CBereich_Offset region = Region(0, 0, kN - 1, kN - 1, 0);
        ASSERT_EQ(0, v.Interpolate(&region, &p.rm, &p.R, &p.G, &p.B));
    }
};

TEST(Curvature014, BrightRedPeakTakesRedMinusTheMeanDifference) {
    PlantedFrame f;
    f.p.raw.at(f.kY, f.kX) = 5000; // 4000 above its red neighbours, whose differences to green are 0
    BMFarbinterpolation014 v;
    f.Run(v);
    // Before the peak pass the green there is the direction-weighted estimate; the correction replaces it by
    // red minus the mean of the neighbours' differences (0).
    EXPECT_EQ(5000, f.p.g.at(f.kY, f.kX));
    EXPECT_EQ(5000, f.p.r.at(f.kY, f.kX));
}

TEST(Curvature014, SaturatedSideIsIgnoredAndColoursClampToFourteenBits) {
    // FarbKorrelation3 directly: g and r rows of three sites with the centre at index 1.
    BMFarbinterpolation014 v;
    {
        const uint16_t g[3] = {1000, 1000, 1000}, r[3] = {1100, 0, 16383};
        // The plus side is saturated: only the minus side's difference (100) counts.
        EXPECT_EQ(1100, v.FarbKorrelation3(g + 1, r + 1, 1, 1));
    }
    {
        const uint16_t g[3] = {16383, 1000, 1000}, r[3] = {2000, 0, 1300};
        EXPECT_EQ(1300, v.FarbKorrelation3(g + 1, r + 1, 1, 1));
    }
    {
        const uint16_t g[3] = {16383, 1000, 1000}, r[3] = {16383, 0, 16383};
        // Both saturated: both sides (differences 0 and 15383).
        EXPECT_EQ(1000 + 15383 / 2, v.FarbKorrelation3(g + 1, r + 1, 1, 1));
    }
    {
        // Clamped to [0, 16383], not to the clamp range of the object.
        v.MinGrauwert = 500;
        v.MaxGrauwert = 30000;
        const uint16_t g[3] = {20000, 100, 20000}, r[3] = {0, 0, 0};
        EXPECT_EQ(0, v.FarbKorrelation3(g + 1, r + 1, 1, 1));
        const uint16_t g2[3] = {100, 15000, 100}, r2[3] = {20000, 0, 20000};
        EXPECT_EQ(16383, v.FarbKorrelation3(g2 + 1, r2 + 1, 1, 1));
    }
}

// A variant that replaces one named step (the corner mean of pass 3) and re-instantiates the row runner that
// calls it: its value reaches the output's green at every red and blue site.
class MarkedCornerMean : public BMFarbinterpolation014 {
public:
    static constexpr uint16_t kMark = 4321;
    int EckenMittelungAufBayermaske() noexcept {
        zelleG_[0] = zelleG_[outColumns_ + 1] = kMark;
        return 1;
    }

protected:
    void GruenRichtungsmittelungZeile() override { GruenRichtungsmittelungZeileT<MarkedCornerMean>(); }
};

TEST(Curvature014, DerivedVariantsStepReachesTheOutput) {
    PlantedFrame base, marked;
    BMFarbinterpolation014 v;
    MarkedCornerMean m;
    base.Run(v);
    marked.Run(m);
    for (int y = 12; y < 28; ++y)
        for (int x = 12; x < 28; ++x) {
            const bool greenSite = (y + x) % 2 == 1;
            ASSERT_EQ(1000, base.p.g.at(y, x)) << y << " " << x;
            ASSERT_EQ(greenSite ? 1000 : MarkedCornerMean::kMark, marked.p.g.at(y, x)) << y << " " << x;
        }
}

// ---- 026 and 030

TEST(Curvature026, ColourRecursionSpecialCases) {
    BMFarbinterpolation026 v;
    // b1 = b2: the base term is b1, not b0.
    EXPECT_FLOAT_EQ(float(300) * float(500 + 700 - 2 * 200) / float(2 * 200) + 200.0f,
                    v.FarbRekursion(1, 500, 700, 300, 200, 200));
    EXPECT_EQ(42.0f, v.FarbRekursion(42, 500, 700, 300, 0, 0));
    // One neighbour of plane b at 0: only the other one's ratio counts.
    EXPECT_FLOAT_EQ(float(700 - 350) / 350.0f * (300.0f / 1.0f) + 300.0f, v.FarbRekursion(1, 500, 700, 300, 0, 350));
}

TEST(Curvature026, TenTimingEntries) {
    const int n = 2 * 2 * 8 + 6;
    StepPlanes p(n, n + 1, 800);
    CBereich_Offset region = Region(0, 0, n - 1, n);
    BMFarbinterpolation026 v;
    ASSERT_EQ(0, v.Interpolate(&region, &p.rm, &p.R, &p.G, &p.B));
    const CTimeTable* t = v.GetZeitTabelle();
    ASSERT_EQ(10, t->count);
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(i, t->ids[i]);
    EXPECT_STREQ("Start BMI", t->texts[0]);
    EXPECT_STREQ("Gruen Pik-Iteration", t->texts[5]);
    EXPECT_STREQ(" Bildcopy oder Randspiegelung", t->texts[9]);
    // A refused call leaves no entry of its own.
    EXPECT_EQ(8, v.Interpolate(&region, &p.rm, &p.R, &p.R, &p.B));
    EXPECT_EQ(0, v.GetZeitTabelle()->count);
}

// The first peak iteration against its fill values: a source within 100 of the fill is copied, not corrected.
class PeakProbe : public BMFarbinterpolation030 {
public:
    using BMFarbinterpolation026::PikKorrektur1;
    void Strides(int S, int T) {
        rawColumns_ = S;
        outColumns_ = T;
    }
};

TEST(Curvature030, PeakCorrectionBlendsOnlyWhenEveryEstimateIsFar) {
    PeakProbe v;
    v.Strides(9, 9);
    // 5 x 5 neighbourhood of one plane pair around the centre (index 40 of a 9 x 9 block).
    std::vector<uint16_t> g(81, 1000), r(81, 1000);
    g[40] = 2000;
    // Every directional recursion estimates 1000 (the neighbours' ratio 1 applied to r0 = 1000).
    const int out = v.PikKorrektur<PeakProbe>(r.data() + 40, g.data() + 40);
    EXPECT_EQ(int(1000.0f * (1.0f - 0.8f) + 2000.0f * 0.8f), out);
    // One direction (the rising diagonal) close to the centre: unchanged.
    g[40 - 2 * 9 + 2] = 2000;
    g[40 + 2 * 9 - 2] = 2000;
    EXPECT_EQ(2000, v.PikKorrektur<PeakProbe>(r.data() + 40, g.data() + 40));
}

// ---- 031 and 033

class ActivityProbe : public BMFarbinterpolation031 {
public:
    int ah = 0, av = 0;
    int KruemmungsInterpolation(const uint16_t*, ptrdiff_t d) noexcept {
        KrmAktivitaet = d == 1 ? ah : av;
        return d == 1 ? 1000 : 2000;
    }
    int Green() {
        rawColumns_ = 7;
        const uint16_t p[1] = {0};
        return GruenAusAktivitaet<ActivityProbe>(p);
    }
};

TEST(Curvature031, ActivityWeighting) {
    ActivityProbe v;
    v.ah = 0;
    v.av = 50;
    EXPECT_EQ(1500, v.Green());
    v.ah = 50;
    v.av = 0;
    EXPECT_EQ(2000, v.Green());
    v.ah = 30;
    v.av = 10;
    EXPECT_EQ((1000 * 10 + 30 * 2000) / 40, v.Green());
}

class ShortcutProbe : public BMFarbinterpolation033 {
public:
    void Estimate(const uint16_t* p, int S, uint16_t& h, uint16_t& v) {
        rawColumns_ = S;
        GruenSchaetzung<ShortcutProbe>(p, &h, &v);
    }
};

TEST(Curvature033, AgreeingGreensGiveTheirMean) {
    // 5 x 5 raw block, centre red 4000, greens 1000, 1040 (row) and 1010, 1070 (column): |2040 - 2080| < 100.
    std::vector<uint16_t> raw(25, 4000);
    raw[12 - 1] = 1000;
    raw[12 + 1] = 1040;
    raw[12 - 5] = 1010;
    raw[12 + 5] = 1070;
    ShortcutProbe v;
    uint16_t h = 0, vv = 0;
    v.Estimate(raw.data() + 12, 5, h, vv);
    EXPECT_EQ((2040 + 2080) / 4, h);
    EXPECT_EQ(h, vv);
    raw[12 + 5] = 1200; // |2040 - 2210| >= 100: the curvature interpolations
    v.Estimate(raw.data() + 12, 5, h, vv);
    EXPECT_NE(h, vv);
}

// ---- 034 and 035

TEST(Curvature034, EqualColourAndGreenGiveEqualPlanes) {
    // Quotients 0 (034) and differences 0 (035): red and blue equal green.
    for (int k = 0; k < 2; ++k) {
        std::unique_ptr<BMFarbinterpolation014> v;
        if (k == 0)
            v = std::make_unique<BMFarbinterpolation034>();
        else
            v = std::make_unique<BMFarbinterpolation035>();
        const int n = 2 * 2 * 8 + 7;
        StepPlanes p(n, n, 0);
        for (int y = 0; y < n; ++y)
            for (int x = 0; x < n; ++x)
                p.raw.at(y, x) = uint16_t(2000 + 5 * x + 3 * y); // a smooth ramp, the same in every colour
        CBereich_Offset region = Region(0, 0, n - 1, n - 1);
        ASSERT_EQ(0, v->Interpolate(&region, &p.rm, &p.R, &p.G, &p.B));
        for (int y = 18; y < n - 18; ++y)
            for (int x = 18; x < n - 18; ++x) {
                ASSERT_EQ(p.g.at(y, x), p.r.at(y, x)) << k << " at " << y << "," << x;
                ASSERT_EQ(p.g.at(y, x), p.b.at(y, x)) << k << " at " << y << "," << x;
            }
    }
}

TEST(Curvature035, ZeroGreenSumUsesOne) {
    BMFarbinterpolation035 v;
    const uint16_t g[3] = {0, 1000, 0};
    EXPECT_EQ(int(1000.0f * ((3.0f + 4.0f) / 1.0f + 1.0f)), v.FarbKorrelation5(g + 1, 1, 3.0f, 4.0f));
    EXPECT_EQ(-7.0f, v.FarbQuotient1(g, g + 1) + 993.0f);
    BMFarbinterpolation034 q;
    const uint16_t c[1] = {300}, zero[1] = {0};
    EXPECT_EQ(299.0f, q.FarbQuotient1(c, zero)); // against 1
}

// ---- 036 to 040

struct ReportLog {
    static std::vector<int> counts;
    static int cancelAt;
    static int Plain(int count, int) {
        counts.push_back(count);
        return cancelAt > 0 && int(counts.size()) >= cancelAt ? 1 : 0;
    }
};
std::vector<int> ReportLog::counts;
int ReportLog::cancelAt = 0;

TEST(Curvature036, FormattedTimingAndProgressAfterEveryRowPair) {
    const int n = 2 * 4 * 9 + 10;
    StepPlanes p(n, n + 3, 1000);
    CBereich_Offset region = Region(0, 0, n - 1, n + 2);
    BMFarbinterpolation036 v;
    ReportLog::counts.clear();
    ReportLog::cancelAt = 0;
    v.SetCountMsg(&ReportLog::Plain);
    v.SendCountIntervall = 1;
    v.MaxSendCount = v.GetMaxSendCount(&region, &p.rm);
    ASSERT_EQ(0, v.Interpolate(&region, &p.rm, &p.R, &p.G, &p.B));
    const CTimeTable* t = v.GetZeitTabelle();
    ASSERT_EQ(11, t->count);
    for (int i = 0; i < 11; ++i) {
        EXPECT_EQ(i, t->ids[i]);
        int a, b, c, d;
        const char* colon = std::strstr(t->texts[i], " : ");
        ASSERT_NE(nullptr, colon) << t->texts[i];
        EXPECT_EQ(4, std::sscanf(colon + 3, "%d %d %d %d", &a, &b, &c, &d)) << t->texts[i];
    }
    EXPECT_STREQ("Start BMI : 82 84 0 0", t->texts[0]);
    // Every report carries the running count; reports only come when a row pair completes a unit.
    ASSERT_FALSE(ReportLog::counts.empty());
    for (size_t i = 1; i < ReportLog::counts.size(); ++i)
        EXPECT_GT(ReportLog::counts[i], ReportLog::counts[i - 1]);
    EXPECT_EQ(v.SendCounter, ReportLog::counts.back());
    EXPECT_LE(v.SendCounter, v.MaxSendCount);
    // The remainder waits for the next call in the start unit.
    EXPECT_EQ(v.PixelRest * 1000 / 3861, v.PixelRestStart);
}

TEST(Curvature036, EveryRowPairOfEveryPassReports) {
    // Rows of 9500 columns: every row pair of every pass completes at least one unit of its pass's cost (at most
    // 18870 pixels), so with interval 1 each row pair reports once: 78 rows give 39 - 4k row pairs in pass k.
    StepPlanes p(78, 9500, 1000);
    CBereich_Offset region = Region(0, 0, 77, 9499);
    BMFarbinterpolation037 v;
    ReportLog::counts.clear();
    ReportLog::cancelAt = 0;
    v.SetCountMsg(&ReportLog::Plain);
    ASSERT_EQ(0, v.Interpolate(&region, &p.rm, &p.R, &p.G, &p.B));
    int rowPairs = 0;
    for (int k = 1; k <= 9; ++k)
        rowPairs += 39 - 4 * k;
    EXPECT_EQ(size_t(rowPairs), ReportLog::counts.size());
}

TEST(Curvature036, CancelEndsWithThreeAndKeepsTheOutside) {
    const int n = 2 * 4 * 9 + 10;
    // Planes larger than the region: everything outside the aligned area keeps its content.
    StepPlanes p(n + 4, n + 4, 1000, n + 4, n + 4);
    CBereich_Offset region = Region(2, 2, n + 1, n + 1);
    BMFarbinterpolation040 v;
    ASSERT_EQ(0, v.Interpolate(&region, &p.rm, &p.R, &p.G, &p.B));
    for (int y = 0; y < n + 4; ++y)
        for (int x = 0; x < n + 4; ++x)
            if (y >= n || x >= n) {
                ASSERT_EQ(3, p.r.at(y, x));
                ASSERT_EQ(5, p.g.at(y, x));
                ASSERT_EQ(7, p.b.at(y, x));
            }
    ReportLog::counts.clear();
    ReportLog::cancelAt = 3;
    v.SetCountMsg(&ReportLog::Plain);
    int code = 0;
    try {
        v.Interpolate(&region, &p.rm, &p.R, &p.G, &p.B);
    } catch (int c) {
        code = c;
    }
    EXPECT_EQ(3, code);
    EXPECT_EQ(3u, ReportLog::counts.size());
    // The object serves the next call as before.
    v.SetCountMsg(nullptr);
    EXPECT_EQ(0, v.Interpolate(&region, &p.rm, &p.R, &p.G, &p.B));
}

TEST(Curvature037, GreenEstimatesStayInsideTheClampRange) {
    BMFarbinterpolation037 v;
    v.MinGrauwert = 10;
    v.MaxGrauwert = 4000;
    const uint16_t cases[][5] = {{0, 16383, 0, 16383, 0}, {16383, 0, 16383, 0, 16383}, {1, 5000, 3, 9000, 2},
                                 {0, 0, 0, 0, 0},         {16383, 16383, 16383, 16383, 16383}};
    for (const auto& c : cases) {
        const int e = v.KruemmungsInterpolation(c + 2, 1);
        EXPECT_GE(e, 10);
        EXPECT_LE(e, 4000);
    }
}

} // namespace

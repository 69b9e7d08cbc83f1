// The camera's colour interpolation through the interface: core pass plus four mirrored border strips, checked
// against one D032 core run over the area widened by the strip margin on a copy of the raw frame padded with the
// same edge-skipping mirror.

#include "AllocationCounter.h"
#include "InterfaceTestSupport.h"
#include "dravolinex/interfaces/TolunMethodIds.h"
#include "dravolinex/interpolation/InterpolationParameterIndex.h"
#include "dravolinex/testing/BayerTestKit.h"

#include <cstring>
#include <string>

namespace {

using dlx::testing::Plane;
using dlx::testing::Region;
namespace ids = dlx::ids;

constexpr int kBorder = 26;              // D032's border width
constexpr int kMargin = 2 * kBorder + 2; // the strips' margin

// Position i of a side of n pixels mirrored without repeating the edge: -k reads k, n - 1 + k reads n - 1 - k,
// and the reflection goes on where the margin is not smaller than the side; a one-pixel side reads 0.
long long Mirror(long long i, long long n) {
    if (n == 1)
        return 0;
    while (i < 0 || i >= n)
        i = i < 0 ? -i : 2 * (n - 1) - i;
    return i;
}

Plane Padded(const Plane& raw, int pad) {
    Plane p(raw.rows + 2 * pad, raw.columns + 2 * pad);
    for (int y = 0; y < p.rows; ++y)
        for (int x = 0; x < p.columns; ++x)
            p.at(y, x) = raw.at(int(Mirror(y - pad, raw.rows)), int(Mirror(x - pad, raw.columns)));
    return p;
}

struct BorderRgb {
    Plane r, g, b;
    BorderRgb(int rows, int columns, uint16_t fill = 0)
        : r(rows, columns, fill), g(rows, columns, fill), b(rows, columns, fill) {}
};

// D032 alone over the area widened by the margin on the padded frame; the result cut back to the area.
BorderRgb ReferenceBorder(const Plane& raw, const CBereich_Offset& area) {
    const Plane padded = Padded(raw, kMargin);
    const int h = area.lastRow - area.firstRow + 1, w = area.lastColumn - area.firstColumn + 1;
    CBereich_Offset wide =
        Region(area.firstRow, area.firstColumn, area.lastRow + 2 * kMargin, area.lastColumn + 2 * kMargin, area.phase);
    BorderRgb out(h + 2 * kMargin, w + 2 * kMargin);
    Plane in = padded;
    CI2Matrix mi = dlx::testing::AsMatrix(in), mr = dlx::testing::AsMatrix(out.r), mg = dlx::testing::AsMatrix(out.g),
              mb = dlx::testing::AsMatrix(out.b);
    BMFarbinterpolationD032 d032;
    EXPECT_EQ(d032.Interpolate(&wide, &mi, &mr, &mg, &mb), 0);
    BorderRgb cut(h, w);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            cut.r.at(y, x) = out.r.at(y + kMargin, x + kMargin);
            cut.g.at(y, x) = out.g.at(y + kMargin, x + kMargin);
            cut.b.at(y, x) = out.b.at(y + kMargin, x + kMargin);
        }
    return cut;
}

Plane NoiseMosaic(int rows, int columns, int phase, unsigned seed = 3) {
    return dlx::testing::Mosaic(dlx::testing::MakeScene(dlx::testing::Scene::Noise, rows, columns, 16383, seed), phase);
}

// The raw frame in a buffer of exactly its size, so ASan sees any read outside it.
struct ExactRaw {
    std::unique_ptr<uint16_t[]> pixels;
    CI2Matrix m;
    explicit ExactRaw(const Plane& p) : pixels(new uint16_t[p.values.size()]) {
        std::memcpy(pixels.get(), p.data(), p.values.size() * sizeof(uint16_t));
        m.Init(p.rows, p.columns, pixels.get());
    }
};

struct BorderCase {
    const char* name;
    int rows, columns, phase;
    int r0, c0, r1, c1; // the area; -1 for the last row or column of the frame
};

class BayerBorder : public FreshInterface, public ::testing::WithParamInterface<BorderCase> {};

TEST_P(BayerBorder, EqualsOneCoreRunOnThePaddedFrame) {
    const BorderCase& c = GetParam();
    const Plane raw = NoiseMosaic(c.rows, c.columns, c.phase);
    const CBereich_Offset area =
        Region(c.r0, c.c0, c.r1 < 0 ? c.rows - 1 : c.r1, c.c1 < 0 ? c.columns - 1 : c.c1, c.phase);
    const int h = area.lastRow - area.firstRow + 1, w = area.lastColumn - area.firstColumn + 1;
    ExactRaw in(raw);
    BorderRgb out(h, w, 7);
    CI2Matrix mr = dlx::testing::AsMatrix(out.r), mg = dlx::testing::AsMatrix(out.g),
              mb = dlx::testing::AsMatrix(out.b);
    CBereich_Offset a = area;
    ASSERT_EQ(base_->BayermaskenInterpolation(ids::kBayerD032, &a, &in.m, &mr, &mg, &mb), 0);
    EXPECT_EQ(std::string(iface_->LastRan()), "BMFarbinterpolationD032");
    const BorderRgb want = ReferenceBorder(raw, area);
    EXPECT_TRUE(dlx::testing::PlanesEqual(want.r, out.r, "R"));
    EXPECT_TRUE(dlx::testing::PlanesEqual(want.g, out.g, "G"));
    EXPECT_TRUE(dlx::testing::PlanesEqual(want.b, out.b, "B"));
}

// clang-format off
const BorderCase kBorderCases[] = {
    {"WholePhase0", 71, 93, 0, 0, 0, -1, -1},
    {"WholePhase1", 71, 93, 1, 0, 0, -1, -1},
    {"WholePhase2", 70, 91, 2, 0, 0, -1, -1},
    {"WholePhase3", 73, 90, 3, 0, 0, -1, -1},
    {"AtLeftEdge", 120, 130, 1, 31, 0, 90, 66},
    {"AtRightEdge", 120, 130, 2, 30, 61, 91, -1},
    {"AtTopEdge", 120, 130, 3, 0, 33, 57, 100},
    {"AtBottomEdge", 120, 131, 0, 63, 32, -1, 98},
    {"Inside", 150, 160, 1, 57, 61, 99, 102},
    {"SmallerThanTheMargin", 30, 41, 0, 0, 0, -1, -1},
    {"TinyOddFrame", 9, 13, 3, 0, 0, -1, -1},
    {"OneRowStripOfAFrame", 40, 37, 2, 11, 0, 11, -1},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(Areas, BayerBorder, ::testing::ValuesIn(kBorderCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(FreshInterface, BorderWidthOf2133IsTheStripBorder) {
    EXPECT_EQ(base_->GetMaxBMIRand(ids::kBayerD032), kBorder);
}

TEST_F(FreshInterface, StepAndAlgorithmTablesOf2133) {
    const Plane raw = NoiseMosaic(80, 100, 0);
    ExactRaw in(raw);
    BorderRgb out(80, 100);
    CI2Matrix mr = dlx::testing::AsMatrix(out.r), mg = dlx::testing::AsMatrix(out.g),
              mb = dlx::testing::AsMatrix(out.b);
    CBereich_Offset a = Region(0, 0, 79, 99, 0);
    ASSERT_EQ(base_->BayermaskenInterpolation(ids::kBayerD032, &a, &in.m, &mr, &mg, &mb), 0);
    const auto steps = Steps(iface_->StepTable());
    ASSERT_EQ(steps.size(), 6u);
    EXPECT_EQ(steps[0], std::make_pair(0, std::string("Start : 80 100 0 0")));
    const char* prefixes[] = {"Kernbereich : 80 100 ", "Linker Rand : 188 134 ", "Rechter Rand : 188 134 ",
                              "Oberer Rand : 134 208 ", "Unterer Rand : 134 208 "};
    for (int i = 1; i < 6; ++i) {
        EXPECT_EQ(steps[size_t(i)].first, i);
        EXPECT_EQ(steps[size_t(i)].second.rfind(prefixes[i - 1], 0), 0u) << steps[size_t(i)].second;
    }
    // The algorithm table holds D032's own entries of the core pass.
    BMFarbinterpolationD032 alone;
    BorderRgb ref(80, 100);
    CI2Matrix rr = dlx::testing::AsMatrix(ref.r), rg = dlx::testing::AsMatrix(ref.g),
              rb = dlx::testing::AsMatrix(ref.b);
    CBereich_Offset a2 = Region(0, 0, 79, 99, 0);
    ASSERT_EQ(alone.Interpolate(&a2, &in.m, &rr, &rg, &rb), 0);
    const auto want = Steps(alone.GetZeitTabelle());
    const auto got = Steps(iface_->AlgorithmTable());
    ASSERT_GT(want.size(), 2u);
    EXPECT_EQ(got, want);
}

TEST_F(FreshInterface, BorderSwitchZeroLeavesZerosOutsideTheCore) {
    int ints[40] = {}, n = 0, d = 0;
    double doubles[11] = {};
    base_->GetParameterLen(ids::kParamInterpolation, n, d);
    base_->GetParameter(ids::kParamInterpolation, ints, doubles);
    ints[dlx::interp::kInterpBorderOn] = 0;
    base_->SetParameter(ids::kParamInterpolation, ints, doubles);
    const Plane raw = NoiseMosaic(90, 101, 1);
    ExactRaw in(raw);
    BorderRgb out(90, 101, 9);
    CI2Matrix mr = dlx::testing::AsMatrix(out.r), mg = dlx::testing::AsMatrix(out.g),
              mb = dlx::testing::AsMatrix(out.b);
    CBereich_Offset a = Region(0, 0, 89, 100, 1);
    ASSERT_EQ(base_->BayermaskenInterpolation(ids::kBayerD032, &a, &in.m, &mr, &mg, &mb), 0);
    const BorderRgb want = ReferenceBorder(raw, a);
    for (const Plane* plane : {&out.r, &out.g, &out.b})
        for (int y = 0; y < 90; ++y)
            for (int x = 0; x < 101; ++x) {
                const bool border = y < kBorder || y >= 90 - kBorder || x < kBorder || x >= 101 - kBorder;
                if (border) {
                    ASSERT_EQ(plane->at(y, x), 0) << y << "," << x;
                }
            }
    // Inside, the core pass alone is the reference.
    EXPECT_TRUE(dlx::testing::PlanesEqual(want.g, out.g, kBorder, kBorder, 90 - kBorder, 101 - kBorder, "G"));
    const auto steps = Steps(iface_->StepTable());
    ASSERT_EQ(steps.size(), 2u);
    EXPECT_EQ(steps[1].first, 1);
}

TEST_F(FreshInterface, NeverRunsTheSieveAndLeavesNoAuxiliaryPlane) {
    int ints[2] = {1, 1};
    base_->SetParameter(ids::kParamSieveSwitches, ints, nullptr);
    ASSERT_TRUE(iface_->SieveSwitch());
    const Plane raw = NoiseMosaic(64, 64, 2);
    ExactRaw in(raw);
    BorderRgb out(64, 64);
    CI2Matrix mr = dlx::testing::AsMatrix(out.r), mg = dlx::testing::AsMatrix(out.g),
              mb = dlx::testing::AsMatrix(out.b);
    CBereich_Offset a = Region(0, 0, 63, 63, 2);
    ASSERT_EQ(base_->BayermaskenInterpolation(ids::kBayerD032, &a, &in.m, &mr, &mg, &mb), 0);
    EXPECT_TRUE(dlx::testing::PlanesEqual(ReferenceBorder(raw, a).b, out.b, "B"));
    for (int k = 0; k < 3; ++k)
        EXPECT_EQ(iface_->AuxPlane(k).data, nullptr);
    EXPECT_FALSE(iface_->RunningFlag());
}

TEST_F(FreshInterface, CancelInTheCorePassReturns5WithoutKernbereich) {
    void* fn = reinterpret_cast<void*>(&CancelAtOnce);
    base_->SetParameter(ids::kParamProgressFn, &fn);
    int interval = 1;
    base_->SetParameter(ids::kParamReportInterval, &interval, nullptr);
    const Plane raw = NoiseMosaic(80, 80, 0);
    ExactRaw in(raw);
    BorderRgb out(80, 80);
    CI2Matrix mr = dlx::testing::AsMatrix(out.r), mg = dlx::testing::AsMatrix(out.g),
              mb = dlx::testing::AsMatrix(out.b);
    CBereich_Offset a = Region(0, 0, 79, 79, 0);
    EXPECT_EQ(base_->BayermaskenInterpolation(ids::kBayerD032, &a, &in.m, &mr, &mg, &mb), 5);
    const auto steps = Steps(iface_->StepTable());
    ASSERT_EQ(steps.size(), 1u);
    EXPECT_EQ(steps[0].second.rfind("Start", 0), 0u);
    EXPECT_FALSE(iface_->RunningFlag());
}

std::vector<std::pair<int, int>> gReports;
int Record(int count, int max) {
    gReports.emplace_back(count, max);
    return 0;
}

// One progress count runs across the core pass and the four strips, towards the total of core and strips.
TEST_F(FreshInterface, OneProgressCountAcrossCoreAndStrips) {
    void* fn = reinterpret_cast<void*>(&Record);
    base_->SetParameter(ids::kParamProgressFn, &fn);
    int interval = 1;
    base_->SetParameter(ids::kParamReportInterval, &interval, nullptr);
    const Plane raw = NoiseMosaic(100, 120, 3);
    ExactRaw in(raw);
    BorderRgb out(100, 120);
    CI2Matrix mr = dlx::testing::AsMatrix(out.r), mg = dlx::testing::AsMatrix(out.g),
              mb = dlx::testing::AsMatrix(out.b);
    CBereich_Offset a = Region(0, 0, 99, 119, 3);
    const int total = iface_->GetMaxSendCountMitRand(ids::kBayerD032, &a, &in.m);
    gReports.clear();
    ASSERT_EQ(base_->BayermaskenInterpolation(ids::kBayerD032, &a, &in.m, &mr, &mg, &mb), 0);
    ASSERT_GT(gReports.size(), 10u);
    int last = 0;
    for (const auto& [count, max] : gReports) {
        EXPECT_EQ(max, total);
        EXPECT_GE(count, last);
        last = count;
    }
    EXPECT_EQ(gReports.back().first, total);
    std::printf("progress: %zu reports, %d of %d units before completion\n", gReports.size(),
                gReports.size() > 1 ? gReports[gReports.size() - 2].first : 0, total);
}

// A second call of one frame size allocates nothing in the interface: all it could allocate is what D032 itself
// allocates when its work planes change size between the core, the left and right, and the top and bottom strips.
TEST_F(FreshInterface, SecondCallOfOneSizeAllocatesOnlyInTheVariant) {
    constexpr int H = 120, W = 160;
    const Plane raw = NoiseMosaic(H, W, 1);
    ExactRaw in(raw);
    BorderRgb out(H, W);
    CI2Matrix mr = dlx::testing::AsMatrix(out.r), mg = dlx::testing::AsMatrix(out.g),
              mb = dlx::testing::AsMatrix(out.b);
    CBereich_Offset a = Region(0, 0, H - 1, W - 1, 1);
    ASSERT_EQ(base_->BayermaskenInterpolation(ids::kBayerD032, &a, &in.m, &mr, &mg, &mb), 0);
    long long total = 0;
    {
        dlx::testing::AllocationCount count;
        ASSERT_EQ(base_->BayermaskenInterpolation(ids::kBayerD032, &a, &in.m, &mr, &mg, &mb), 0);
        total = count.Count();
    }
    // The same sequence of sizes on a D032 of its own, counted on its second round.
    BMFarbinterpolationD032 alone;
    const int sizes[3][2] = {
        {H, W}, {H + 2 * kMargin, kBorder + 2 * kMargin}, {kBorder + 2 * kMargin, W + 2 * kMargin}};
    auto round = [&] {
        for (const int k : {0, 1, 1, 2, 2}) {
            BorderRgb o(sizes[k][0], sizes[k][1]);
            Plane r = Padded(raw, kMargin);
            CI2Matrix ri = dlx::testing::AsMatrix(r), ro = dlx::testing::AsMatrix(o.r),
                      go = dlx::testing::AsMatrix(o.g), bo = dlx::testing::AsMatrix(o.b);
            CBereich_Offset wa = Region(0, 0, sizes[k][0] - 1, sizes[k][1] - 1, 1);
            ASSERT_EQ(alone.Interpolate(&wa, &ri, &ro, &go, &bo), 0);
        }
    };
    round();
    long long variant = 0;
    {
        // Only the variant's calls are counted, not the test's own planes.
        for (const int k : {0, 1, 1, 2, 2}) {
            BorderRgb o(sizes[k][0], sizes[k][1]);
            Plane r = Padded(raw, kMargin);
            CI2Matrix ri = dlx::testing::AsMatrix(r), ro = dlx::testing::AsMatrix(o.r),
                      go = dlx::testing::AsMatrix(o.g), bo = dlx::testing::AsMatrix(o.b);
            CBereich_Offset wa = Region(0, 0, sizes[k][0] - 1, sizes[k][1] - 1, 1);
            dlx::testing::AllocationCount count;
            ASSERT_EQ(alone.Interpolate(&wa, &ri, &ro, &go, &bo), 0);
            variant += count.Count();
        }
    }
    EXPECT_EQ(total, variant);
    // D032 keeps its work planes for the smaller strips too: nothing at all is allocated.
    EXPECT_EQ(total, 0);
    RecordProperty("allocations_per_frame", std::to_string(total));
    std::printf("2133 at %dx%d: %lld allocations per frame\n", H, W, total);
}

} // namespace

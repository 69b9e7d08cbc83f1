// High-frame-rate readouts through the pipeline: the one-shot step's interface operation per mode with the
// border repair after it, a line-skipped frame from the first step to the colour planes, and the line doubling
// of monochrome frames in the first step.

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "dravolinex/foundation/CBereich.h"
#include "dravolinex/foundation/CI2Matrix.h"
#include "dravolinex/interfaces/TolunInterpolationsInterface.h"
#include "quillet/pipeline/CImageProcessing.h"
#include "quillet/pipeline/CameraBayer.h"
#include "quillet/pipeline/PipelineSteps.h"
#include "quillet/pipeline/RawFactors.h"
#include "quillet/pipeline/tests/pipeline_fixtures.h"

namespace {

using pipeline_test::OwnedImage;
using pipeline_test::Params;

constexpr uint16_t kUntouched = 7777;

using Op = int (TolunInterpolationsInterface::*)(int, CBereich_Offset*, CI2Matrix*, CI2Matrix*, CI2Matrix*,
                                                 CI2Matrix*);
using I = TolunInterpolationsInterface;

// The readout table: mode, operation, method, column step, row factor, border widths (none: all 0).
struct Mode {
    int mode;
    Op op;
    int method, step, rowFactor;
    int border[4];
};
const Mode kModes[] = {
    {1, &I::HighframeInterpolation1, 3014, 6, 1, {8, 8, 8, 8}},
    {2, &I::HighframeInterpolation2, 3015, 3, 2, {12, 12, 6, 7}},
    {3, &I::HighframeInterpolation1_ICX282AQ_8s, 3014, 8, 1, {8, 8, 8, 8}},
    {4, &I::HighframeInterpolation2_ICX282AQ_8s, 3015, 4, 2, {12, 12, 6, 7}},
    {5, &I::HighframeInterpolation1_ICX282AQ_2s, 3014, 2, 1, {8, 8, 8, 8}},
    {6, &I::HighframeInterpolation2_ICX282AQ_2s, 3015, 1, 2, {12, 12, 6, 6}},
    {7, &I::HighframeInterpolation1_ICX285AQ_4s, 3014, 4, 1, {8, 8, 8, 8}},
    {8, &I::HighframeInterpolation2_ICX285AQ_4s, 3015, 2, 2, {12, 12, 6, 6}},
    {9, &I::HighframeInterpolation1_ICX629CQZ_4_10, 3014, 6, 1, {}},
    {10, &I::HighframeInterpolation2_ICX629CQZ_4_10, 3015, 6, 1, {}},
    {11, &I::HighframeInterpolation1_ICX629CQZ_4_20, 3014, 6, 1, {}},
    {12, &I::HighframeInterpolation2_ICX629CQZ_4_20, 3015, 6, 1, {}},
    {13, &I::HighframeInterpolation1_ICX629CQZ_2_10, 3014, 6, 1, {}},
    {14, &I::HighframeInterpolation2_ICX629CQZ_2_10, 3015, 6, 1, {}},
};

constexpr int kW = 120, kH = 40, kOutW = 120, kOutH = 80;

OwnedImage RandomFrame(int w, int h, unsigned seed, int bayerCode = 2) {
    OwnedImage raw = OwnedImage::Grey(w, h, 14, bayerCode);
    std::mt19937 rng(seed);
    for (auto& v : raw.grey) v = uint16_t(1 + rng() % 16000);
    return raw;
}

OwnedImage Untouched(int w, int h) {
    OwnedImage out = OwnedImage::Colour(w, h, 14);
    for (auto* p : {&out.red, &out.green, &out.blue}) std::fill(p->begin(), p->end(), kUntouched);
    return out;
}

// The mode's interface operation alone, on a second object with the same border setting.
OwnedImage InterfaceOnly(const Mode& m, int border, OwnedImage raw, int x = 0, int y = 0) {
    CImageProcessing ref;
    ref.set_oneshot_border(border);
    OwnedImage out = Untouched(kOutW, kOutH);
    CBereich_Offset area;
    area.Init(x, y, raw.rec.Width - 1, raw.rec.Height - 1);
    area.phase = bayer_phase(raw.rec.BayerCode);
    CI2Matrix mraw, r, g, b;
    mraw.Init(raw.rec.Height, raw.rec.Width, raw.grey.data());
    r.Init(kOutH, kOutW, out.red.data());
    g.Init(kOutH, kOutW, out.green.data());
    b.Init(kOutH, kOutW, out.blue.data());
    EXPECT_EQ((ref.interface()->*m.op)(m.method, &area, &mraw, &r, &g, &b), 0);
    return out;
}

void Repair(const Mode& m, const OwnedImage& raw, OwnedImage& out) {
    farbbildhfr_rand(bayer_type(raw.rec.BayerCode), raw.grey.data(), raw.rec.Width, raw.rec.Height, 14, 0, m.step,
                     m.rowFactor, out.red.data(), out.green.data(), out.blue.data(), kOutW, kOutH, m.border);
}

void ExpectSamePlanes(const OwnedImage& a, const OwnedImage& b, int mode) {
    EXPECT_EQ(a.red, b.red) << "mode " << mode;
    EXPECT_EQ(a.green, b.green) << "mode " << mode;
    EXPECT_EQ(a.blue, b.blue) << "mode " << mode;
}

TEST(HighFrameOneshot, EachModeRunsItsInterfaceOperation) {
    const OwnedImage raw = RandomFrame(kW, kH, 3);
    for (const Mode& m : kModes) {
        CImageProcessing ip;
        OwnedImage in = raw, out = Untouched(kOutW, kOutH);
        PROCESS_PARA_INTERN prm = Params({}, kW, kH);
        ASSERT_EQ(ip.ProcessOneshot(&in.rec, 7, &prm, &out.rec, m.mode, 0, 0), 0) << m.mode;
        ExpectSamePlanes(out, InterfaceOnly(m, 257, raw), m.mode);
        EXPECT_EQ(out.rec.Interpolated, 1);
        EXPECT_EQ(out.rec.BayerCode, 2);
        EXPECT_EQ(prm.ImagePart.Width, kOutW);
        EXPECT_EQ(prm.ImagePart.Height, kOutH);
        // Every plane written somewhere: the operation ran.
        EXPECT_NE(std::count(out.green.begin(), out.green.end(), kUntouched), long(out.green.size())) << m.mode;
    }
}

// Border value 0x200: block 3001 gets 0 (zeros outside the core), then the step repairs the border itself with
// the mode's widths; modes without widths are not repaired.
TEST(HighFrameOneshot, BorderValue0x200RepairsWithTheModesWidths) {
    const OwnedImage raw = RandomFrame(kW, kH, 4, 3);
    for (const Mode& m : kModes) {
        CImageProcessing ip;
        ip.set_oneshot_border(0x200);
        int ints[40] = {-1};
        double doubles[11] = {};
        ip.interface()->GetParameter(3001, ints, doubles);
        EXPECT_EQ(ints[0], 0);
        OwnedImage in = raw, out = Untouched(kOutW, kOutH);
        PROCESS_PARA_INTERN prm = Params({}, kW, kH);
        ASSERT_EQ(ip.ProcessOneshot(&in.rec, 8, &prm, &out.rec, m.mode, 0, 0), 0);
        OwnedImage want = InterfaceOnly(m, 0x200, raw);
        if (m.border[0] != 0) Repair(m, raw, want);
        ExpectSamePlanes(out, want, m.mode);
    }
    // 257 repairs nothing.
    CImageProcessing ip;
    OwnedImage in = raw, out = Untouched(kOutW, kOutH);
    PROCESS_PARA_INTERN prm = Params({}, kW, kH);
    ASSERT_EQ(ip.ProcessOneshot(&in.rec, 7, &prm, &out.rec, 2, 0, 0), 0);
    ExpectSamePlanes(out, InterfaceOnly(kModes[1], 257, raw), 2);
}

TEST(HighFrameOneshot, RegionAndImagesAreChecked) {
    CImageProcessing ip;
    OwnedImage in = RandomFrame(kW, kH, 5), out = Untouched(kOutW, kOutH);
    PROCESS_PARA_INTERN prm = Params({}, kW + 2, kH);
    EXPECT_EQ(ip.ProcessOneshot(&in.rec, 7, &prm, &out.rec, 2, 0, 0), 2);
    OwnedImage grey = OwnedImage::Grey(kOutW, kOutH, 14);
    prm = Params({}, kW, kH);
    EXPECT_EQ(ip.ProcessOneshot(&in.rec, 7, &prm, &grey.rec, 2, 0, 0), 2);
    EXPECT_EQ(ip.ProcessOneshot(&in.rec, 7, &prm, &out.rec, 15, 0, 0), 1);
}

// A line-skipped colour frame from the first step to the colour planes: raw factors, then the doubled readout.
TEST(HighFramePipeline, FrameThroughBothSteps) {
    const OwnedImage raw = RandomFrame(kW, kH, 6, 1);
    OwnedImage in = raw;
    OwnedImage target = Untouched(kOutW, kOutH);
    PROCESS_PARA_INTERN p = Params({1, 7}, kW, kH);
    const double f[4] = {1.1, 0.95, 1.0, 1.2};
    std::copy(f, f + 4, p.RawFactor);
    CImageProcessing ip;
    ASSERT_EQ(ip.ProcessImage0(&in.rec, &p, nullptr, &target.rec, 0, 0, 0), 0);
    std::vector<uint16_t> frame = raw.grey;
    for (int k = 0; k < 3; ++k) {
        ip.schritt1(2, frame.data(), 0, 0, kW, kH, 14, 14, 1, 1, &target.rec, 0, 0);
        ip.schritt2(&target.rec, 2, 0, 0);
    }
    EXPECT_EQ(target.rec.Interpolated, 1);

    OwnedImage corrected = raw;
    const int offsets[4] = {0, 0, 0, 0};
    rohfaktorlutc(nullptr, 0, f, offsets, raw.grey.data(), kW, kH, 14, 0, 0, kW, kH, 1, 1, corrected.grey.data(), kW,
                  kH);
    ExpectSamePlanes(target, InterfaceOnly(kModes[1], 257, corrected), 2);
}

// A monochrome frame read with horizontal subsampling 2 and half the buffer's rows: the first step writes an
// intermediate image of the frame's size, which the grey doubling (3015, mode 8) writes into the target.
TEST(HighFramePipeline, LineDoublingOfMonochromeFrames) {
    constexpr int W = 64, H = 20;
    const OwnedImage raw = RandomFrame(W, H, 7, 1);
    OwnedImage in = raw;
    OwnedImage target = OwnedImage::Grey(W, 2 * H, 14);
    std::fill(target.grey.begin(), target.grey.end(), kUntouched);
    PROCESS_PARA_INTERN p = Params({1}, W, H);
    CImageProcessing ip;
    ASSERT_EQ(ip.ProcessImage0(&in.rec, &p, nullptr, &target.rec, 0, 0, 0), 0);
    ASSERT_EQ(ip.plan()[1], kPlanOutput);
    std::vector<uint16_t> frame = raw.grey;
    ip.schritt1(2, frame.data(), 0, 0, W, H, 14, 14, 2, 1, &target.rec, 0, 1);

    // The intermediate: the same first step with subsampling 1 into a frame-sized image.
    OwnedImage mid = OwnedImage::Grey(W, H, 14);
    {
        OwnedImage in2 = raw;
        PROCESS_PARA_INTERN p2 = Params({1}, W, H);
        CImageProcessing plain;
        ASSERT_EQ(plain.ProcessImage0(&in2.rec, &p2, nullptr, &mid.rec, 0, 0, 0), 0);
        std::vector<uint16_t> frame2 = raw.grey;
        plain.schritt1(2, frame2.data(), 0, 0, W, H, 14, 14, 1, 1, &mid.rec, 0, 1);
    }
    std::vector<uint16_t> want(size_t(W) * 2 * H, kUntouched);
    CImageProcessing ref;
    CI2Matrix source, out;
    source.Init(H, W, mid.grey.data());
    out.Init(2 * H, W, want.data());
    CBereich_Offset area;
    area.Init(0, 0, W - 1, H - 1);
    area.phase = 0;
    EXPECT_EQ(ref.interface()->HighframeInterpolationGrau2_ICX285AQ_4s(3015, &area, &source, &out), 0);
    EXPECT_NE(std::count(want.begin(), want.end(), kUntouched), long(want.size()));
    EXPECT_EQ(target.grey, want);

    // Without subsampling, or with a frame as tall as the buffer, no doubling takes place.
    OwnedImage same = OwnedImage::Grey(W, H, 14);
    CImageProcessing direct;
    OwnedImage in3 = raw;
    PROCESS_PARA_INTERN p3 = Params({1}, W, H);
    ASSERT_EQ(direct.ProcessImage0(&in3.rec, &p3, nullptr, &same.rec, 0, 0, 0), 0);
    std::vector<uint16_t> frame3 = raw.grey;
    direct.schritt1(2, frame3.data(), 0, 0, W, H, 14, 14, 2, 1, &same.rec, 0, 1);
    EXPECT_NE(same.grey, std::vector<uint16_t>(same.grey.size(), 0));
}

} // namespace

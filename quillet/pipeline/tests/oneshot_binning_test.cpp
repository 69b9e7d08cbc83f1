// The binned forms of the one-shot step: binning A reconstructs with sub-sampling, binning B at full width, both
// through the binning adapter over the pipeline's interface; compared with the interface's binning operations
// called directly with the settings the step gives them.

#include "dravolinex/interfaces/TolunInterpolationsInterface.h"
#include "quillet/pipeline/CImageProcessing.h"
#include "quillet/pipeline/tests/allocation_counter.h"
#include "quillet/pipeline/tests/pipeline_fixtures.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace {

using pipeline_test::OwnedImage;
using pipeline_test::Params;

constexpr int W = 64, H = 48;

OwnedImage RawFrame(int bayerCode) {
    OwnedImage raw = OwnedImage::Grey(W, H, 14, bayerCode);
    std::mt19937 rng(7);
    for (auto& v : raw.grey)
        v = uint16_t(rng() % 16384);
    return raw;
}

// The interface's reconstruction alone: factor f, no low-pass, no defect columns.
OwnedImage Direct(const OwnedImage& raw, int factor, bool subsampling, int outWidth) {
    std::unique_ptr<TolunInterpolationsInterface> i(CreateTolunInterpolationsInterface(0x3fff));
    int settings[6] = {factor, 0, 1, 1, 2, 1};
    i->SetParameter(5001, settings, nullptr);
    OwnedImage out = OwnedImage::Colour(outWidth, H, 14);
    OwnedImage in = raw;
    CI2Matrix m, r, g, b;
    m.Init(H, W, in.grey.data());
    r.Init(H, outWidth, out.red.data());
    g.Init(H, outWidth, out.green.data());
    b.Init(H, outWidth, out.blue.data());
    const int phase = bayer_phase(raw.rec.BayerCode);
    if (subsampling)
        i->BinningInterpolation(5004, phase, &m, &r, &g, &b);
    else
        i->BinningInterpolationOhneSubsampling(5004, phase, &m, &r, &g, &b);
    return out;
}

struct BinnedCase {
    int code, binningA, binningB, bayerCode;
};

class OneshotBinning : public ::testing::TestWithParam<BinnedCase> {};

TEST_P(OneshotBinning, ReconstructsAsTheInterfaceDoes) {
    const BinnedCase c = GetParam();
    const int factor = c.binningA ? c.binningA : c.binningB;
    const int outWidth = c.binningA ? (W / c.binningA) & ~1 : W;
    OwnedImage raw = RawFrame(c.bayerCode);
    OwnedImage out = OwnedImage::Colour(outWidth, H, 14);
    PROCESS_PARA_INTERN prm = Params({}, W, H);
    CImageProcessing ip;
    ASSERT_EQ(ip.ProcessOneshot(&raw.rec, c.code, &prm, &out.rec, 0, c.binningA, c.binningB), 0);
    const OwnedImage want = Direct(raw, factor, c.binningA != 0, outWidth);
    EXPECT_EQ(out.red, want.red);
    EXPECT_EQ(out.green, want.green);
    EXPECT_EQ(out.blue, want.blue);
    EXPECT_NE(out.green, std::vector<uint16_t>(out.green.size(), 0)) << "nothing reconstructed";
    EXPECT_EQ(out.rec.Interpolated, 1);
    EXPECT_EQ(out.rec.BayerCode, c.bayerCode);
    EXPECT_EQ(prm.ImagePart.Width, outWidth);
    EXPECT_EQ(prm.ImagePart.Divisor, 1);
    // The frame stays as it was: no defect columns are corrected in it.
    EXPECT_EQ(raw.grey, RawFrame(c.bayerCode).grey);
}

// Codes 30 and 31 run as code 7 when a binning factor counts; binning A wins over binning B.
INSTANTIATE_TEST_SUITE_P(Forms, OneshotBinning,
                         ::testing::Values(BinnedCase{7, 3, 0, 1}, BinnedCase{8, 3, 0, 3}, BinnedCase{31, 5, 0, 2},
                                           BinnedCase{7, 0, 3, 1}, BinnedCase{30, 0, 5, 4}, BinnedCase{7, 3, 5, 1}));

TEST(OneshotBinningSteadyState, RepeatedBinnedFramesAllocateNothing) {
    OwnedImage raw = RawFrame(1);
    OwnedImage out = OwnedImage::Colour((W / 3) & ~1, H, 14);
    CImageProcessing ip;
    PROCESS_PARA_INTERN prm = Params({}, W, H);
    ASSERT_EQ(ip.ProcessOneshot(&raw.rec, 7, &prm, &out.rec, 0, 3, 0), 0);
    pipeline_test::AllocationCount count;
    for (int k = 0; k < 3; ++k) {
        prm = Params({}, W, H);
        ASSERT_EQ(ip.ProcessOneshot(&raw.rec, 7, &prm, &out.rec, 0, 3, 0), 0);
    }
    EXPECT_EQ(count.Count(), 0);
}

} // namespace

// The edge-adaptive mask member of the processing interface (6002): its settings from the noise block and the
// maximum grey value, the three noise forms against the filter run alone, and frames of one size without
// allocations.

#include "AllocationCounter.h"
#include "InterfaceTestSupport.h"
#include "dravolinex/filters/CNoisefilterTOLUN.h"
#include "dravolinex/foundation/tests/PlaneTestUtil.h"
#include "dravolinex/interfaces/TolunMethodIds.h"

#include <memory>
#include <random>
#include <string>
#include <vector>

using dlx::testing::Region;
using dlxtest::FirstMismatch;
using dlxtest::Pixels;

namespace {

constexpr int kTolun = dlx::ids::kNoiseTolun;

// Flat patches with small noise and steps between them, so every mask rule acts.
dlx::Plane16 EdgeScene(int rows, int cols, uint32_t seed) {
    std::mt19937 gen(seed);
    std::uniform_int_distribution<int> noise(-5, 5);
    dlx::Plane16 p(rows, cols);
    for (int y = 0; y < rows; ++y)
        for (int x = 0; x < cols; ++x)
            p->row(y)[x] = uint16_t((x < cols / 2 ? 1500 : 4200) + (y > rows / 2 ? 800 : 0) + noise(gen));
    return p;
}

struct EdgeMaskFrame {
    CBereich_Offset region = Region(2, 3, 18, 24);
    dlx::Plane16 in[3] = {EdgeScene(24, 30, 1), EdgeScene(24, 30, 2), EdgeScene(24, 30, 3)};
    dlx::Plane16 out[3] = {dlx::Plane16::Zeroed(17, 22), dlx::Plane16::Zeroed(17, 22), dlx::Plane16::Zeroed(17, 22)};

    int Run(TolunInterpolationsInterface& i, Form form) {
        switch (form) {
        case kBayer:
            return i.RauschFilterBM(kTolun, &region, in[0].get(), out[0].get());
        case kPlane:
            return i.RauschFilter(kTolun, &region, in[0].get(), out[0].get());
        default:
            return i.RauschFilter(kTolun, &region, in[0].get(), in[1].get(), in[2].get(), out[0].get(), out[1].get(),
                                  out[2].get());
        }
    }
    // What the filter alone gives with these settings.
    std::vector<uint16_t> Alone(Form form, int k, int maximum, double edge, int mask, bool table, double factor) {
        CNoisefilterTOLUN t;
        t.SetParameter(maximum, edge, mask, table, factor);
        auto want = dlx::Plane16::Zeroed(17, 22);
        if (form == kBayer)
            EXPECT_EQ(t.WorkBM(&region, in[k].get(), want.get()), 0);
        else
            EXPECT_EQ(t.Work(&region, in[k].get(), want.get()), 0);
        return Pixels(want.get());
    }
};

class EdgeMaskForms : public FreshInterface, public ::testing::WithParamInterface<Form> {};

// The block's ints 0, 1 and doubles 0, 1 and the maximum of 1999 reach the member; each form equals the filter
// run alone on the caller's region, also over the member's kept planes in a second frame.
TEST_P(EdgeMaskForms, EqualTheFilterRunAloneWithTheBlocksSettings) {
    const Form form = GetParam();
    EdgeMaskFrame f;
    for (int round = 0; round < 2; ++round) {
        ASSERT_EQ(f.Run(*base_, form), 0);
        EXPECT_STREQ(iface_->LastRan(), "CNoisefilterTOLUN");
        for (int k = 0; k < (form == kRgb ? 3 : 1); ++k)
            EXPECT_EQ(FirstMismatch(f.out[k].get(), f.Alone(form, k, 16383, 0.01, 5, false, 0.05)), "") << k;
    }
    Read block = Get(dlx::ids::kParamNoise);
    block.ints[0] = 3;
    block.ints[1] = 7;
    block.doubles[0] = 0.03;
    block.doubles[1] = 0.2;
    ASSERT_EQ(base_->SetParameter(dlx::ids::kParamNoise, block.ints.data(), block.doubles.data()), 0);
    int maximum = 8191;
    ASSERT_EQ(base_->SetParameter(dlx::ids::kParamMaxGrey, &maximum, nullptr), 0);
    ASSERT_EQ(f.Run(*base_, form), 0);
    for (int k = 0; k < (form == kRgb ? 3 : 1); ++k)
        EXPECT_EQ(FirstMismatch(f.out[k].get(), f.Alone(form, k, 8191, 0.03, 3, true, 0.2)), "") << k;
}

// A second frame of one size makes no allocation in any form.
TEST_P(EdgeMaskForms, FramesOfOneSizeAllocateNothing) {
    EdgeMaskFrame f;
    ASSERT_EQ(f.Run(*base_, GetParam()), 0);
    dlx::testing::AllocationCount count;
    ASSERT_EQ(f.Run(*base_, GetParam()), 0);
    EXPECT_EQ(count.Count(), 0);
}

// A failed allocation leaves the output as it was and the operation returns 0; the next call works again.
TEST_P(EdgeMaskForms, FailedAllocationLeavesTheOutput) {
    EdgeMaskFrame f;
    {
        dlx::testing::AllocationFailure fail(0);
        EXPECT_EQ(f.Run(*base_, GetParam()), 0);
    }
    EXPECT_EQ(Pixels(f.out[0].get()), std::vector<uint16_t>(17 * 22, 0));
    ASSERT_EQ(f.Run(*base_, GetParam()), 0);
    EXPECT_EQ(FirstMismatch(f.out[0].get(), f.Alone(GetParam(), 0, 16383, 0.01, 5, false, 0.05)), "");
}

INSTANTIATE_TEST_SUITE_P(Forms, EdgeMaskForms, ::testing::Values(kBayer, kPlane, kRgb), [](const auto& info) {
    return std::string(info.param == kBayer ? "Bayer" : info.param == kPlane ? "Plane" : "Rgb");
});

// The factory's maximum reaches the member with its other settings; a maximum below 1 set later is kept by the
// interface only; a refused mask size in the block leaves the member's.
TEST(EdgeMaskMember, MaximumAndSettingsFollowTheInterface) {
    std::unique_ptr<TolunInterpolationsInterface> base(CreateTolunInterpolationsInterface(4095));
    auto& iface = dynamic_cast<TolunInterpolationsInterface1&>(*base);
    const CNoisefilterTOLUN& t = *iface.Member<CNoisefilterTOLUN>();
    EXPECT_EQ(t.Maximum(), 4095);
    EXPECT_EQ(t.MaskSize(), 5);
    EXPECT_EQ(t.EdgeTable().size(), 4096u);
    int zero = 0;
    base->SetParameter(dlx::ids::kParamMaxGrey, &zero, nullptr);
    EXPECT_EQ(t.Maximum(), 4095);
    std::vector<int> ints(40, 0);
    std::vector<double> doubles(11, 0.0);
    base->GetParameter(dlx::ids::kParamNoise, ints.data(), doubles.data());
    EXPECT_EQ(ints[0], 5);
    EXPECT_EQ(ints[1], 0);
    EXPECT_EQ(doubles[0], 0.01);
    EXPECT_EQ(doubles[1], 0.05);
    for (int k = 31; k <= 34; ++k)
        EXPECT_EQ(ints[size_t(k)], 0) << k;
    ints[0] = 6;
    base->SetParameter(dlx::ids::kParamNoise, ints.data(), doubles.data());
    EXPECT_EQ(t.MaskSize(), 5);
}

} // namespace

// The noise operations of the processing interface: which filter runs for which id and form, the frame of step
// lines and busy flag, the colour-difference path, the kept diffusion filter, cancel and failed allocations.

#include "AllocationCounter.h"
#include "InterfaceTestSupport.h"
#include "dravolinex/filters/ADProcessing001.h"
#include "dravolinex/filters/CNoisefilterSUSAN.h"
#include "dravolinex/filters/RauschfilterLM003.h"
#include "dravolinex/filters/RauschfilterLM010.h"
#include "dravolinex/filters/RauschfilterLM013.h"
#include "dravolinex/foundation/ImageFunctions.h"
#include "dravolinex/foundation/tests/PlaneTestUtil.h"
#include "dravolinex/interfaces/TolunMethodIds.h"

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

using dlx::testing::Region;
using dlxtest::FirstMismatch;
using dlxtest::Pixels;
using dlxtest::RandomPlane;

namespace {

// Inputs, outputs and region of one call; whole-image inputs larger than the region.
struct NoiseFrame {
    CBereich_Offset region = Region(3, 5, 22, 30);
    dlx::Plane16 in[3] = {RandomPlane(28, 40, 11, kMax), RandomPlane(28, 40, 12, kMax), RandomPlane(28, 40, 13, kMax)};
    dlx::Plane16 out[3] = {dlx::Plane16::Zeroed(20, 26), dlx::Plane16::Zeroed(20, 26), dlx::Plane16::Zeroed(20, 26)};

    int Run(TolunInterpolationsInterface& i, Form form, int id) {
        switch (form) {
        case kBayer:
            return i.RauschFilterBM(id, &region, in[0].get(), out[0].get());
        case kPlane:
            return i.RauschFilter(id, &region, in[0].get(), out[0].get());
        default:
            return i.RauschFilter(id, &region, in[0].get(), in[1].get(), in[2].get(), out[0].get(), out[1].get(),
                                  out[2].get());
        }
    }
};

// A SUSAN filter with the interface's starting settings (block 6001 ints 2, 3, double 2; maximum 16383).
struct Susan : CNoisefilterSUSAN {
    Susan() { SetParameter(kMax, 1, 350.0, 3); }
};

// ADProcessing001 as a fresh object runs it for the interface: the block's settings, the region's phase, the
// region copied into the output, diffusion in place.
std::vector<uint16_t> FreshDiffusion(TolunInterpolationsInterface& i, Form form, NoiseFrame& f, int k) {
    std::vector<int> ints(40);
    std::vector<double> doubles(11);
    i.GetParameter(dlx::ids::kParamNoise, ints.data(), doubles.data());
    ADProcessing001 ad;
    ad.SetParameter(ints.data(), doubles.data());
    ad.SetParameter0(&f.region, kMax);
    const int rows = int(f.region.height()), cols = int(f.region.width());
    dlx::Plane16 planes[3] = {dlx::Plane16(rows, cols), dlx::Plane16(rows, cols), dlx::Plane16(rows, cols)};
    for (int p = 0; p < 3; ++p)
        BVA_CopyMatrix(&f.region, f.in[p].get(), planes[p].get());
    if (form == kBayer)
        ad.ExecuteADDenoiseFilterBayer(planes[0].get(), nullptr);
    else
        ad.ExecuteADDenoiseFilter(planes[0].get(), planes[1].get(), planes[2].get(), nullptr);
    return Pixels(planes[k].get());
}

// The blending filter of an id, fresh.
std::unique_ptr<RauschfilterLM000> MakeBlending(int id) {
    switch (id) {
    case 6005:
        return std::make_unique<RauschfilterLM000>();
    case 6007:
        return std::make_unique<RauschfilterLM001>();
    case 6008:
        return std::make_unique<RauschfilterLM002>();
    case 6009:
        return std::make_unique<RauschfilterLM003>();
    case 6010:
        return std::make_unique<RauschfilterLM010>();
    case 6011:
        return std::make_unique<RauschfilterLM013>();
    default:
        return nullptr;
    }
}

const char* BlendingName(int id) {
    switch (id) {
    case 6005:
        return "RauschfilterLM000";
    case 6007:
        return "RauschfilterLM001";
    case 6008:
        return "RauschfilterLM002";
    case 6009:
        return "RauschfilterLM003";
    case 6010:
        return "RauschfilterLM010";
    case 6011:
        return "RauschfilterLM013";
    default:
        return nullptr;
    }
}

// A fresh blending filter of the id with the interface's block, run directly on the region of the frame's inputs
// (cut out first when the inputs are larger). Plane k of the result.
std::vector<uint16_t> FreshBlending(TolunInterpolationsInterface& i, int id, Form form, NoiseFrame& f, int k) {
    std::vector<int> ints(40);
    std::vector<double> doubles(11);
    i.GetParameter(dlx::ids::kParamNoise, ints.data(), doubles.data());
    auto filter = MakeBlending(id);
    filter->SetParameter(ints.data(), doubles.data());
    const int rows = int(f.region.height()), cols = int(f.region.width());
    dlx::Plane16 in[3] = {dlx::Plane16(rows, cols), dlx::Plane16(rows, cols), dlx::Plane16(rows, cols)};
    dlx::Plane16 out[3] = {dlx::Plane16(rows, cols), dlx::Plane16(rows, cols), dlx::Plane16(rows, cols)};
    for (int p = 0; p < 3; ++p)
        BVA_CopyMatrix(&f.region, f.in[p].get(), in[p].get());
    const int rc = form == kBayer   ? filter->FilterungBayermask(in[0].get(), out[0].get())
                   : form == kPlane ? filter->Filterung(in[0].get(), out[0].get())
                                    : filter->Filterung(in[0].get(), in[1].get(), in[2].get(), out[0].get(),
                                                        out[1].get(), out[2].get());
    EXPECT_EQ(rc, 0);
    if (form == kBayer) // the last odd row or column is not the filter's
        for (int r = 0; r < rows; ++r)
            for (int c = 0; c < cols; ++c)
                if (r >= rows / 2 * 2 || c >= cols / 2 * 2)
                    out[0]->row(r)[c] = 0;
    return Pixels(out[k].get());
}

struct NoiseCase {
    int id;
    Form form;
    const char* ran;
};

std::string CaseName(const ::testing::TestParamInfo<NoiseCase>& info) {
    static const char* const forms[] = {"Bayer", "Plane", "Rgb"};
    return std::to_string(info.param.id) + forms[info.param.form];
}

std::vector<NoiseCase> AllCases() {
    std::vector<NoiseCase> cases;
    std::vector<int> idList = {5999, 7000};
    for (int id = 6002; id <= 6018; ++id)
        idList.push_back(id);
    for (const int id : idList)
        for (const Form form : {kBayer, kPlane, kRgb}) {
            const char* ran = "CNoisefilterSUSAN";
            if (id == 6002)
                ran = "CNoisefilterTOLUN";
            if (id == 6004 && form == kRgb)
                ran = "CNoisefilterSUSAN colour difference";
            if (id == 6006 && form != kPlane)
                ran = "ADProcessing001";
            if (BlendingName(id))
                ran = BlendingName(id);
            if (id >= 6016 && id <= 6018)
                ran = id == 6016   ? "RauschfilterKrmGlt000"
                      : id == 6017 ? "RauschfilterKrmGlt001"
                                   : "RauschfilterKrmGlt002";
            cases.push_back({id, form, ran});
        }
    return cases;
}

int gCancelAfter = 0;
int CancellingProgress(int, int) {
    return --gCancelAfter < 0 ? 1 : 0;
}

} // namespace

// Every id in every form names the filter it ran, and the SUSAN and blending runs equal their filter's own result
// (the blending filters on the region cut out of the larger inputs, the edge-adaptive member on the caller's
// region and planes).
class NoiseTable : public FreshInterface, public ::testing::WithParamInterface<NoiseCase> {};

TEST_P(NoiseTable, RunsTheFilterOfItsRowInAFrameOfTwoSteps) {
    const NoiseCase c = GetParam();
    NoiseFrame f;
    EXPECT_EQ(f.Run(*base_, c.form, c.id), 0);
    EXPECT_STREQ(iface_->LastRan(), c.ran);
    EXPECT_FALSE(iface_->BusyFlag());
    ASSERT_EQ(iface_->StepTable()->count, 2);
    EXPECT_EQ(iface_->StepTable()->ids[0], 0);
    EXPECT_EQ(iface_->StepTable()->ids[1], 1);
    EXPECT_EQ(StepText(iface_, 0), "Start : 19 25 3 5");
    EXPECT_EQ(StepText(iface_, 1), "Ende : 19 25 3 5");
    if (BlendingName(c.id)) {
        for (int k = 0; k < (c.form == kRgb ? 3 : 1); ++k)
            EXPECT_EQ(FirstMismatch(f.out[k].get(), FreshBlending(*base_, c.id, c.form, f, k)), "") << "plane " << k;
        EXPECT_EQ(iface_->AuxPlane(1).data, nullptr);
        return;
    }
    if (c.id == 6002) {
        CNoisefilterTOLUN t;
        t.SetParameter(kMax, 0.01, 5, false, 0.05);
        for (int k = 0; k < (c.form == kRgb ? 3 : 1); ++k) {
            auto want = dlx::Plane16::Zeroed(20, 26);
            if (c.form == kBayer)
                ASSERT_EQ(t.WorkBM(&f.region, f.in[k].get(), want.get()), 0);
            else
                ASSERT_EQ(t.Work(&f.region, f.in[k].get(), want.get()), 0);
            EXPECT_EQ(FirstMismatch(f.out[k].get(), Pixels(want.get())), "") << "plane " << k;
        }
        return;
    }
    if (std::string(c.ran) != "CNoisefilterSUSAN")
        return;
    Susan s;
    const int planes = c.form == kRgb ? 3 : 1;
    for (int k = 0; k < planes; ++k) {
        auto want = dlx::Plane16::Zeroed(20, 26);
        if (c.form == kBayer)
            ASSERT_EQ(s.WorkBM(&f.region, f.in[k].get(), want.get()), 0);
        else
            ASSERT_EQ(s.WorkCI(&f.region, f.in[k].get(), want.get()), 0);
        EXPECT_EQ(FirstMismatch(f.out[k].get(), Pixels(want.get())), "") << "plane " << k;
    }
}

INSTANTIATE_TEST_SUITE_P(Ids, NoiseTable, ::testing::ValuesIn(AllCases()), CaseName);

TEST_F(FreshInterface, NoiseStartLineCarriesTheRegionsDifferencesAndOrigin) {
    NoiseFrame f;
    f.region = Region(0, 0, 99, 149);
    f.in[0] = RandomPlane(100, 150, 3, kMax);
    f.out[0] = dlx::Plane16::Zeroed(100, 150);
    ASSERT_EQ(f.Run(*base_, kPlane, 6003), 0);
    EXPECT_EQ(StepText(iface_, 0), "Start : 99 149 0 0");
    EXPECT_EQ(StepText(iface_, 1), "Ende : 99 149 0 0");
}

// The member leaves an output of another size as it was and the operation still returns 0; so does a member whose
// radius setting was refused (above the largest window).
TEST_F(FreshInterface, NoiseMemberThatCannotRunLeavesTheOutput) {
    for (const Form form : {kBayer, kPlane, kRgb}) {
        NoiseFrame f;
        f.out[0] = dlx::Plane16::Zeroed(19, 26);
        EXPECT_EQ(f.Run(*base_, form, 6002), 0);
        EXPECT_EQ(Pixels(f.out[0].get()), std::vector<uint16_t>(19 * 26, 0));
    }
    auto block = Get(dlx::ids::kParamNoise);
    block.ints[3] = 1024;
    base_->SetParameter(dlx::ids::kParamNoise, block.ints.data(), block.doubles.data());
    EXPECT_TRUE(iface_->Member<CNoisefilterSUSAN>()->PlaneMask().empty());
    NoiseFrame f;
    EXPECT_EQ(f.Run(*base_, kPlane, 6003), 0);
    EXPECT_EQ(Pixels(f.out[0].get()), std::vector<uint16_t>(20 * 26, 0));
}

// 6004 on three planes: red and blue as differences to green (r - g + M + 1), SUSAN on the green alone, then red
// and blue rebuilt on the filtered green (d + g' - (M + 1), clamped to 0 .. M). No auxiliary plane is left.
TEST_F(FreshInterface, ColourDifferenceSusanEqualsItsParts) {
    NoiseFrame f;
    ASSERT_EQ(f.Run(*base_, kRgb, 6004), 0);
    const int rows = 20, cols = 26;
    auto green = dlx::Plane16(rows, cols);
    BVA_CopyMatrix(&f.region, f.in[1].get(), green.get());
    auto greenOut = dlx::Plane16::Zeroed(rows, cols);
    CBereich_Offset whole = Region(0, 0, rows - 1, cols - 1);
    Susan s;
    ASSERT_EQ(s.WorkCI(&whole, green.get(), greenOut.get()), 0);
    EXPECT_EQ(FirstMismatch(f.out[1].get(), Pixels(greenOut.get())), "");
    for (const int k : {0, 2}) {
        std::vector<uint16_t> want(size_t(rows) * cols);
        for (int y = 0; y < rows; ++y)
            for (int x = 0; x < cols; ++x) {
                const int v = f.in[k]->row(f.region.firstRow + y)[f.region.firstColumn + x];
                const int g = green->row(y)[x];
                const int gf = greenOut->row(y)[x];
                const int d = v - g + kMax + 1;
                want[size_t(y) * cols + x] = static_cast<uint16_t>(std::clamp(d + gf - (kMax + 1), 0, kMax));
            }
        EXPECT_EQ(FirstMismatch(f.out[k].get(), want), "") << "plane " << k;
    }
    EXPECT_EQ(iface_->AuxPlane(1).data, nullptr);
}

// The diffusion filter kept between calls gives a fresh object's result, also on new content, and a second call
// of one size allocates nothing.
TEST_F(FreshInterface, DiffusionKeptBetweenCallsEqualsAFreshFilterAndAllocatesNothing) {
    for (const Form form : {kBayer, kRgb}) {
        for (const uint32_t seed : {1u, 2u}) {
            NoiseFrame f;
            for (int k = 0; k < 3; ++k)
                f.in[k] = RandomPlane(28, 40, seed * 10 + k, kMax);
            f.region.phase = int(seed);
            long long allocations = -1;
            {
                dlx::testing::AllocationCount count;
                ASSERT_EQ(f.Run(*base_, form, 6006), 0);
                allocations = count.Count();
            }
            if (seed == 2) {
                EXPECT_EQ(allocations, 0) << "form " << form;
            }
            for (int k = 0; k < (form == kRgb ? 3 : 1); ++k)
                EXPECT_EQ(FirstMismatch(f.out[k].get(), FreshDiffusion(*base_, form, f, k)), "")
                    << "form " << form << " seed " << seed << " plane " << k;
        }
    }
    EXPECT_NE(iface_->KeptDiffusion(), nullptr);
}

// A refused iteration count leaves a fresh object's count in force, not the last call's.
TEST_F(FreshInterface, DiffusionSettingsRefusedByTheFilterTakeAFreshFiltersValue) {
    auto block = Get(dlx::ids::kParamNoise);
    block.ints[ADProcessing001::kIntIterations] = 2;
    base_->SetParameter(dlx::ids::kParamNoise, block.ints.data(), block.doubles.data());
    NoiseFrame f;
    ASSERT_EQ(f.Run(*base_, kRgb, 6006), 0);
    block.ints[ADProcessing001::kIntIterations] = -1;
    base_->SetParameter(dlx::ids::kParamNoise, block.ints.data(), block.doubles.data());
    NoiseFrame g;
    ASSERT_EQ(g.Run(*base_, kRgb, 6006), 0);
    EXPECT_EQ(FirstMismatch(g.out[0].get(), FreshDiffusion(*base_, kRgb, g, 0)), "");
}

// A region that leaves the input, or an output without the region's size, is refused before anything is written.
TEST_F(FreshInterface, DiffusionAndColourDifferenceRefuseARegionOutsideTheInput) {
    for (const auto& [form, id] : {std::pair{kBayer, 6006}, {kRgb, 6006}, {kRgb, 6004}}) {
        NoiseFrame f;
        f.region = Region(10, 20, 29, 45); // rows 10..29 of a 28-row input
        EXPECT_EQ(f.Run(*base_, form, id), 8) << id;
        EXPECT_EQ(Pixels(f.out[0].get()), std::vector<uint16_t>(20 * 26, 0)) << id;
        EXPECT_FALSE(iface_->BusyFlag());
    }
}

// A cancel from the progress function returns the monitor's 5 from the Bayer and three-plane forms, with the end
// line written and the busy flag clear; the kept filter is dropped and the next call on another size works.
TEST_F(FreshInterface, DiffusionCancelReturnsFiveAndTheNextCallStartsAfresh) {
    void* fn = reinterpret_cast<void*>(&CancellingProgress);
    base_->SetParameter(dlx::ids::kParamProgressFn, &fn);
    for (const Form form : {kBayer, kRgb}) {
        gCancelAfter = 3;
        NoiseFrame f;
        EXPECT_EQ(f.Run(*base_, form, 6006), 5);
        EXPECT_FALSE(iface_->BusyFlag());
        ASSERT_EQ(iface_->StepTable()->count, 2);
        EXPECT_EQ(StepText(iface_, 1), "Ende : 19 25 3 5");
        EXPECT_EQ(iface_->KeptDiffusion(), nullptr);
    }
    // The one-plane form runs SUSAN for 6006, which reports no progress.
    gCancelAfter = 0;
    NoiseFrame f;
    EXPECT_EQ(f.Run(*base_, kPlane, 6006), 0);

    void* none = nullptr;
    base_->SetParameter(dlx::ids::kParamProgressFn, &none);
    NoiseFrame g;
    g.region = Region(0, 0, 9, 11);
    for (auto& o : g.out)
        o = dlx::Plane16::Zeroed(10, 12);
    EXPECT_EQ(g.Run(*base_, kRgb, 6006), 0);
    EXPECT_EQ(FirstMismatch(g.out[2].get(), FreshDiffusion(*base_, kRgb, g, 2)), "");
}

// A failed allocation returns 2 from the forms that allocate, with the frame complete and nothing kept.
TEST_F(FreshInterface, NoiseFailedAllocationReturnsTwo) {
    for (const auto& [form, id] : {std::pair{kBayer, 6006}, {kRgb, 6006}, {kRgb, 6004}}) {
        NoiseFrame f;
        int result = -1;
        {
            dlx::testing::AllocationFailure fail(0);
            result = f.Run(*base_, form, id);
        }
        EXPECT_EQ(result, 2) << id;
        EXPECT_FALSE(iface_->BusyFlag());
        EXPECT_EQ(StepText(iface_, 1), "Ende : 19 25 3 5");
        if (id == 6006) {
            EXPECT_EQ(iface_->KeptDiffusion(), nullptr);
        }
        NoiseFrame g;
        EXPECT_EQ(g.Run(*base_, form, id), 0) << id;
    }
}

TEST_F(FreshInterface, NoiseFormsRefuseMissingArguments) {
    NoiseFrame f;
    EXPECT_EQ(base_->RauschFilterBM(6003, nullptr, f.in[0].get(), f.out[0].get()), 8);
    EXPECT_EQ(base_->RauschFilter(6003, &f.region, nullptr, f.out[0].get()), 8);
    EXPECT_EQ(base_->RauschFilter(6003, &f.region, f.in[0].get(), f.in[1].get(), f.in[2].get(), f.out[0].get(), nullptr,
                                  f.out[2].get()),
              8);
    EXPECT_EQ(iface_->StepTable()->count, 0);
}

namespace {

// Whole-frame images of the region's size, as the camera pipeline passes them: the filter reads them directly.
struct DirectFrame : NoiseFrame {
    explicit DirectFrame(uint32_t seed, int rows = 20, int cols = 26) {
        region = Region(0, 0, rows - 1, cols - 1);
        for (int k = 0; k < 3; ++k) {
            in[k] = RandomPlane(rows, cols, seed * 7 + k, kMax);
            out[k] = dlx::Plane16::Zeroed(rows, cols);
        }
    }
};

} // namespace

// Inputs of the output's size are filtered where they are (no auxiliary plane), with the blend of the filter run
// directly; the two-pass filters hand the caller's descriptors back in their shapes. The monitor's maximum is the
// filter's count (four times the one-plane count for a mosaic).
TEST_F(FreshInterface, BlendingDirectPathFiltersTheCallersPlanes) {
    for (const int id : {6005, 6009, 6011})
        for (const Form form : {kBayer, kPlane, kRgb}) {
            DirectFrame f(uint32_t(id + form), 40, 60);
            DirectFrame copy(uint32_t(id + form), 40, 60);
            ASSERT_EQ(f.Run(*base_, form, id), 0) << id << " form " << form;
            EXPECT_EQ(iface_->AuxPlane(1).data, nullptr);
            auto filter = MakeBlending(id);
            const int n = form == kRgb ? filter->GetMaxSendCount(nullptr, nullptr)
                                       : filter->GetMaxSendCount0(nullptr, nullptr) * (form == kBayer ? 4 : 1);
            EXPECT_EQ(iface_->Monitor().max, n);
            for (int k = 0; k < (form == kRgb ? 3 : 1); ++k) {
                EXPECT_EQ(f.in[k]->rows, 40);
                EXPECT_EQ(f.in[k]->columns, 60);
                EXPECT_EQ(f.out[k]->rows, 40);
                EXPECT_EQ(FirstMismatch(f.out[k].get(), FreshBlending(*base_, id, form, copy, k)), "")
                    << id << " form " << form << " plane " << k;
            }
        }
}

// The filter is kept between calls of one class: a second call of one size allocates nothing and gives a fresh
// filter's result on new content; another class replaces it. With the pipeline's settings, and for the
// two-dimensional forms also with the box mean as first low-pass.
TEST_F(FreshInterface, BlendingKeptBetweenCallsAllocatesNothing) {
    auto block = Get(dlx::ids::kParamNoise);
    block.ints[6] = 1, block.ints[7] = 1, block.ints[16] = 20;
    base_->SetParameter(dlx::ids::kParamNoise, block.ints.data(), block.doubles.data());
    for (const int id : {6005, 6007, 6008, 6009, 6010, 6011, -6005, -6007})
        for (const Form form : {kBayer, kPlane, kRgb})
            for (const uint32_t seed : {1u, 2u}) {
                if (id < 0 && seed == 1) {
                    block.ints[4] = 0;
                    base_->SetParameter(dlx::ids::kParamNoise, block.ints.data(), block.doubles.data());
                }
                DirectFrame f(seed + uint32_t(form) * 10), copy(seed + uint32_t(form) * 10);
                long long allocations = -1;
                {
                    dlx::testing::AllocationCount count;
                    ASSERT_EQ(f.Run(*base_, form, std::abs(id)), 0);
                    allocations = count.Count();
                }
                if (seed == 2) {
                    EXPECT_EQ(allocations, 0) << id << " form " << form;
                }
                EXPECT_EQ(FirstMismatch(f.out[0].get(), FreshBlending(*base_, std::abs(id), form, copy, 0)), "")
                    << id << " form " << form << " seed " << seed;
                EXPECT_STREQ(iface_->LastRan(), BlendingName(std::abs(id)));
            }
    DirectFrame f(3);
    ASSERT_EQ(f.Run(*base_, kPlane, 6011), 0);
    EXPECT_NE(dynamic_cast<const RauschfilterLM013*>(iface_->KeptBlending()), nullptr);
    ASSERT_EQ(f.Run(*base_, kPlane, 6009), 0);
    EXPECT_EQ(dynamic_cast<const RauschfilterLM013*>(iface_->KeptBlending()), nullptr);
    EXPECT_NE(dynamic_cast<const RauschfilterLM003*>(iface_->KeptBlending()), nullptr);
}

// A cancel returns the monitor's 5 from every form (the one-plane form passes it on too), with the end line, the
// busy flag clear and nothing kept; the next call, on the copy path of another size, works.
TEST_F(FreshInterface, BlendingCancelReturnsFiveInEveryForm) {
    void* fn = reinterpret_cast<void*>(&CancelAfterThree);
    base_->SetParameter(dlx::ids::kParamProgressFn, &fn);
    int one = 1;
    base_->SetParameter(dlx::ids::kParamReportInterval, &one, nullptr);
    for (const Form form : {kBayer, kPlane, kRgb}) {
        gUnits = 0;
        NoiseFrame f;
        EXPECT_EQ(f.Run(*base_, form, 6009), 5) << form;
        EXPECT_EQ(gUnits, 4);
        EXPECT_FALSE(iface_->BusyFlag());
        EXPECT_EQ(StepText(iface_, 1), "Ende : 19 25 3 5");
        EXPECT_EQ(iface_->KeptBlending(), nullptr);
        EXPECT_EQ(iface_->AuxPlane(0).data, nullptr);
        EXPECT_EQ(iface_->AuxPlane(1).data, nullptr);
    }
    void* none = nullptr;
    base_->SetParameter(dlx::ids::kParamProgressFn, &none);
    NoiseFrame g;
    g.region = Region(2, 3, 13, 18);
    for (auto& o : g.out)
        o = dlx::Plane16::Zeroed(12, 16);
    EXPECT_EQ(g.Run(*base_, kRgb, 6009), 0);
    EXPECT_EQ(FirstMismatch(g.out[2].get(), FreshBlending(*base_, 6009, kRgb, g, 2)), "");
}

// On the copy path a region that leaves the input or an output without the region's size is refused before
// anything is written; the filter's own refusals (a radius that does not fit) come back as its 7. A failed
// allocation gives 2 and keeps nothing.
TEST_F(FreshInterface, BlendingRefusalsAndFailedAllocations) {
    for (const Form form : {kBayer, kPlane, kRgb}) {
        NoiseFrame f;
        f.region = Region(10, 20, 29, 45);
        EXPECT_EQ(f.Run(*base_, form, 6005), 8);
        EXPECT_EQ(Pixels(f.out[0].get()), std::vector<uint16_t>(20 * 26, 0));
        NoiseFrame g;
        g.out[0] = dlx::Plane16::Zeroed(19, 26);
        EXPECT_EQ(g.Run(*base_, form, 6007), 8);
    }
    auto block = Get(dlx::ids::kParamNoise);
    block.ints[4] = 0, block.ints[5] = 20; // a box of 41 on 20 rows
    base_->SetParameter(dlx::ids::kParamNoise, block.ints.data(), block.doubles.data());
    NoiseFrame f;
    EXPECT_EQ(f.Run(*base_, kPlane, 6008), 7);
    EXPECT_EQ(iface_->KeptBlending(), nullptr);
    block.ints[5] = 1;
    base_->SetParameter(dlx::ids::kParamNoise, block.ints.data(), block.doubles.data());
    for (const Form form : {kBayer, kRgb}) {
        NoiseFrame h;
        int result = -1;
        {
            dlx::testing::AllocationFailure fail(0);
            result = h.Run(*base_, form, 6010);
        }
        EXPECT_EQ(result, 2);
        EXPECT_EQ(iface_->KeptBlending(), nullptr);
        EXPECT_FALSE(iface_->BusyFlag());
        NoiseFrame k;
        EXPECT_EQ(k.Run(*base_, form, 6010), 0);
    }
}

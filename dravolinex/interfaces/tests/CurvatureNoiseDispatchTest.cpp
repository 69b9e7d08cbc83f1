// The curvature-smoothing noise ids of the processing interface: the class of each id on the caller's planes or
// on the region cut out, the block's pass counts, the filter kept between calls, cancel and failed allocations.

#include "AllocationCounter.h"
#include "InterfaceTestSupport.h"
#include "dravolinex/filters/RauschfilterKrmGlt000.h"
#include "dravolinex/foundation/ImageFunctions.h"
#include "dravolinex/foundation/tests/PlaneTestUtil.h"
#include "dravolinex/interfaces/TolunMethodIds.h"

#include <memory>
#include <string>
#include <vector>

using dlx::testing::Region;
using dlxtest::FirstMismatch;
using dlxtest::Pixels;
using dlxtest::RandomPlane;

namespace {

// Inputs larger than the region (the copy path) or of the output's size (the caller's planes filtered directly).
struct CurvatureFrame {
    CBereich_Offset region;
    dlx::Plane16 in[3], out[3];

    CurvatureFrame(uint32_t seed, bool direct) {
        const int rows = direct ? 18 : 26, cols = direct ? 22 : 31;
        region = direct ? Region(0, 0, 17, 21) : Region(3, 5, 20, 26);
        for (int k = 0; k < 3; ++k) {
            in[k] = RandomPlane(rows, cols, seed * 3 + k, kMax);
            out[k] = dlx::Plane16::Zeroed(18, 22);
        }
    }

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

std::unique_ptr<RauschfilterKrmGlt000> Make(int id) {
    if (id == 6017)
        return std::make_unique<RauschfilterKrmGlt001>();
    if (id == 6018)
        return std::make_unique<RauschfilterKrmGlt002>();
    return std::make_unique<RauschfilterKrmGlt000>();
}

// A fresh filter of the id with the interface's block on the region cut out of the frame's inputs; plane k.
std::vector<uint16_t> Fresh(TolunInterpolationsInterface& i, int id, Form form, CurvatureFrame& f, int k) {
    std::vector<int> ints(40);
    std::vector<double> doubles(11);
    i.GetParameter(dlx::ids::kParamNoise, ints.data(), doubles.data());
    auto filter = Make(id);
    filter->SetParameter(ints.data(), doubles.data());
    const int rows = int(f.region.height()), cols = int(f.region.width());
    dlx::Plane16 in[3] = {dlx::Plane16(rows, cols), dlx::Plane16(rows, cols), dlx::Plane16(rows, cols)};
    dlx::Plane16 out[3] = {dlx::Plane16::Zeroed(rows, cols), dlx::Plane16::Zeroed(rows, cols),
                           dlx::Plane16::Zeroed(rows, cols)};
    for (int p = 0; p < 3; ++p)
        BVA_CopyMatrix(&f.region, f.in[p].get(), in[p].get());
    const int rc = form == kBayer   ? filter->FilterungBayermask(in[0].get(), out[0].get())
                   : form == kPlane ? filter->Filterung(in[0].get(), out[0].get())
                                    : filter->Filterung(in[0].get(), in[1].get(), in[2].get(), out[0].get(),
                                                        out[1].get(), out[2].get());
    EXPECT_EQ(rc, 0);
    return Pixels(out[k].get());
}

} // namespace

class CurvatureNoise : public FreshInterface {
protected:
    void SetCounts(int g, int r, int b, int offset) {
        auto block = Get(dlx::ids::kParamNoise);
        block.ints[31] = g, block.ints[32] = r, block.ints[33] = b, block.ints[34] = offset;
        base_->SetParameter(dlx::ids::kParamNoise, block.ints.data(), block.doubles.data());
    }
};

// The block's ints 31 to 34 start at 0: no pass, the colour planes recomposed (the input, clamped).
TEST_F(CurvatureNoise, BlockEntriesStartAtZero) {
    auto block = Get(dlx::ids::kParamNoise);
    for (int i = 31; i <= 34; ++i)
        EXPECT_EQ(block.ints[i], 0) << i;
    CurvatureFrame f(1, false);
    ASSERT_EQ(f.Run(*base_, kRgb, 6016), 0);
    for (int k = 0; k < 3; ++k) {
        dlx::Plane16 cut = dlx::Plane16::Zeroed(18, 22);
        BVA_CopyMatrix(&f.region, f.in[k].get(), cut.get());
        EXPECT_EQ(FirstMismatch(f.out[k].get(), Pixels(cut.get())), "") << k;
    }
}

// Every id and form on both paths equals its fresh filter on the region; the monitor's maximum is the filter's
// count (four times the one-plane count for a mosaic); the algorithm table carries the filter's steps.
TEST_F(CurvatureNoise, EachIdRunsItsClassOnBothPaths) {
    SetCounts(2, 3, 1, 4);
    for (const int id : {6016, 6017, 6018})
        for (const Form form : {kBayer, kPlane, kRgb})
            for (const bool direct : {false, true}) {
                CurvatureFrame f(uint32_t(id + form), direct), copy(uint32_t(id + form), direct);
                ASSERT_EQ(f.Run(*base_, form, id), 0) << id << " form " << form;
                const std::string name = "RauschfilterKrmGlt00" + std::to_string(id - 6016);
                EXPECT_STREQ(iface_->LastRan(), name.c_str());
                EXPECT_EQ(iface_->Monitor().max, form == kRgb ? 8 : form == kBayer ? 12 : 3);
                EXPECT_STREQ(iface_->AlgorithmTable()->texts[0], "Start Filterung : 18 18 0 0 ");
                EXPECT_EQ(iface_->AuxPlane(1).data, nullptr);
                EXPECT_EQ(StepText(iface_, 1), direct ? "Ende : 17 21 0 0" : "Ende : 17 21 3 5");
                for (int k = 0; k < (form == kRgb ? 3 : 1); ++k)
                    EXPECT_EQ(FirstMismatch(f.out[k].get(), Fresh(*base_, id, form, copy, k)), "")
                        << id << " form " << form << " direct " << direct << " plane " << k;
            }
}

// A second call of one class and size allocates nothing and gives a fresh filter's result; another id replaces
// the kept class.
TEST_F(CurvatureNoise, KeptBetweenCallsAllocatesNothing) {
    SetCounts(1, 2, 1, 1);
    for (const Form form : {kBayer, kPlane, kRgb})
        for (const uint32_t seed : {1u, 2u}) {
            CurvatureFrame f(seed + 10 * uint32_t(form), true), copy(seed + 10 * uint32_t(form), true);
            long long allocations = -1;
            {
                dlx::testing::AllocationCount count;
                ASSERT_EQ(f.Run(*base_, form, 6017), 0);
                allocations = count.Count();
            }
            if (seed == 2) {
                EXPECT_EQ(allocations, 0) << form;
            }
            EXPECT_EQ(FirstMismatch(f.out[0].get(), Fresh(*base_, 6017, form, copy, 0)), "") << form;
        }
    EXPECT_NE(dynamic_cast<const RauschfilterKrmGlt001*>(iface_->KeptCurvature()), nullptr);
    CurvatureFrame f(5, true);
    ASSERT_EQ(f.Run(*base_, kPlane, 6018), 0);
    EXPECT_NE(dynamic_cast<const RauschfilterKrmGlt002*>(iface_->KeptCurvature()), nullptr);
}

// A cancel gives the monitor's 5 and a failed allocation 2, each with the frame complete and nothing kept; refused
// shapes give 8 with nothing written.
TEST_F(CurvatureNoise, CancelFailedAllocationAndRefusals) {
    SetCounts(5, 5, 5, 1); // the one-plane form reports five times
    void* fn = reinterpret_cast<void*>(&CancelAfterThree);
    base_->SetParameter(dlx::ids::kParamProgressFn, &fn);
    int one = 1;
    base_->SetParameter(dlx::ids::kParamReportInterval, &one, nullptr);
    for (const Form form : {kBayer, kPlane, kRgb}) {
        gUnits = 0;
        CurvatureFrame f(7, false);
        EXPECT_EQ(f.Run(*base_, form, 6016), 5) << form;
        EXPECT_FALSE(iface_->BusyFlag());
        EXPECT_EQ(StepText(iface_, 1), "Ende : 17 21 3 5");
        EXPECT_EQ(iface_->KeptCurvature(), nullptr);
        EXPECT_EQ(iface_->AuxPlane(0).data, nullptr);
        EXPECT_EQ(iface_->AuxPlane(1).data, nullptr);
    }
    void* none = nullptr;
    base_->SetParameter(dlx::ids::kParamProgressFn, &none);
    for (const bool direct : {false, true}) {
        CurvatureFrame h(8, direct);
        int result = -1;
        {
            dlx::testing::AllocationFailure fail(0);
            result = h.Run(*base_, kBayer, 6018);
        }
        EXPECT_EQ(result, 2) << direct;
        EXPECT_EQ(iface_->KeptCurvature(), nullptr);
        EXPECT_FALSE(iface_->BusyFlag());
    }
    CurvatureFrame g(9, false);
    g.region = Region(10, 20, 27, 41); // leaves the input
    EXPECT_EQ(g.Run(*base_, kRgb, 6017), 8);
    EXPECT_EQ(Pixels(g.out[0].get()), std::vector<uint16_t>(18 * 22, 0));
    CurvatureFrame d(10, true);
    d.out[2] = dlx::Plane16::Zeroed(18, 21); // one output of another shape on the direct path
    const std::vector<uint16_t> before = Pixels(d.in[0].get());
    EXPECT_EQ(d.Run(*base_, kRgb, 6016), 8);
    EXPECT_EQ(Pixels(d.in[0].get()), before);
    EXPECT_EQ(Pixels(d.out[0].get()), std::vector<uint16_t>(18 * 22, 0));
}

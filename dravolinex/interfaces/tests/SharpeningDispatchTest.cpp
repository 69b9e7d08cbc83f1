// The sharpening operation of the processing interface: the class of each id against the filter run directly with
// the block, the region form's step lines, the filter kept between calls, refusals and cancels passed on.

#include "AllocationCounter.h"
#include "InterfaceTestSupport.h"
#include "dravolinex/filters/KantenGlaettung.h"
#include "dravolinex/filters/SchaerfeFilter.h"
#include "dravolinex/foundation/ImageFunctions.h"
#include "dravolinex/foundation/tests/PlaneTestUtil.h"
#include "dravolinex/interfaces/TolunMethodIds.h"

#include <memory>
#include <string>
#include <vector>

using dlxtest::FirstMismatch;
using dlxtest::Pixels;
using dlxtest::RandomPlane;

namespace {

struct SharpeningPlanes {
    dlx::Plane16 in[3], out[3];
    SharpeningPlanes(int rows, int cols, uint32_t seed, int outRows, int outCols) {
        for (int k = 0; k < 3; ++k) {
            in[k] = RandomPlane(rows, cols, seed * 3 + k, kMax);
            out[k] = dlx::Plane16::Zeroed(outRows, outCols);
        }
    }
    SharpeningPlanes(const SharpeningPlanes& o) {
        for (int k = 0; k < 3; ++k) {
            in[k] = dlx::Plane16(o.in[k]->rows, o.in[k]->columns);
            out[k] = dlx::Plane16(o.out[k]->rows, o.out[k]->columns);
            SchnelleBildCopy(const_cast<CI2Matrix*>(o.in[k].get()), in[k].get());
            SchnelleBildCopy(const_cast<CI2Matrix*>(o.out[k].get()), out[k].get());
        }
    }
    int Run(TolunInterpolationsInterface1& i, int id) {
        return i.SchaerfeFilter(id, in[0].get(), in[1].get(), in[2].get(), out[0].get(), out[1].get(), out[2].get());
    }
    int Run(TolunInterpolationsInterface& i, int id, CBereich_Offset* region) {
        return i.SchaerfeFilter(id, region, in[0].get(), in[1].get(), in[2].get(), out[0].get(), out[1].get(),
                                out[2].get());
    }
};

// The class of the id run directly with the block and the maximum on copies of the planes; returns plane k.
template <class Filter>
std::vector<uint16_t> DirectSharpen(std::vector<int> ints, const SharpeningPlanes& original, int k) {
    SharpeningPlanes p = original;
    Filter f;
    f.SetParameter(ints.data(), nullptr);
    int maximum[1] = {kMax};
    f.SetParameterQUBR(maximum, nullptr);
    CI2Matrix* q[6] = {p.in[0].get(), p.in[1].get(), p.in[2].get(), p.out[0].get(), p.out[1].get(), p.out[2].get()};
    if constexpr (requires { f.Schaerfung(q[0], q[1], q[2], q[3], q[4], q[5]); })
        EXPECT_EQ(f.Schaerfung(q[0], q[1], q[2], q[3], q[4], q[5]), 0);
    else
        EXPECT_EQ(f.Glaettung(q[0], q[1], q[2], q[3], q[4], q[5]), 0);
    return Pixels(p.out[k].get());
}

std::vector<uint16_t> DirectOf(int id, const std::vector<int>& ints, const SharpeningPlanes& p, int k) {
    switch (id) {
    case 11002:
        return DirectSharpen<SchaerfeFilter000>(ints, p, k);
    case 11004:
        return DirectSharpen<SchaerfeFilter002>(ints, p, k);
    case 11005:
        return DirectSharpen<SchaerfeFilter003>(ints, p, k);
    case 11006:
        return DirectSharpen<KantenGlaettung000>(ints, p, k);
    case 11007:
        return DirectSharpen<KantenGlaettung001>(ints, p, k);
    case 11008:
        return DirectSharpen<KantenGlaettung002>(ints, p, k);
    case 11009:
        return DirectSharpen<KantenGlaettung003>(ints, p, k);
    case 11010:
        return DirectSharpen<KantenGlaettung004>(ints, p, k);
    case 11011:
        return DirectSharpen<KantenGlaettung005>(ints, p, k);
    default:
        return DirectSharpen<SchaerfeFilter001>(ints, p, k);
    }
}

std::string NameOf(int id) {
    if (id >= 11006 && id <= 11011)
        return "KantenGlaettung00" + std::to_string(id - 11006);
    if (id >= 11002 && id <= 11005)
        return "SchaerfeFilter00" + std::to_string(id - 11002);
    return "SchaerfeFilter001";
}

int gSharpenReports = 0;
int CancelAfterTwo(int, int) {
    return ++gSharpenReports > 2 ? 1 : 0;
}

} // namespace

class Sharpening : public FreshInterface {
protected:
    std::vector<int> SetBlock(std::vector<int> ints) {
        ints.resize(40, 0);
        base_->SetParameter(dlx::ids::kParamSharpening, ints.data(), nullptr);
        return ints;
    }
};

// Each id runs its class with the block as set (the starting block and a changed one), the monitor counting to
// the class's announced units; 0, 11001 and unknown ids run 001.
TEST_F(Sharpening, EachIdRunsItsClassWithTheBlock) {
    const std::vector<std::vector<int>> blocks = {Get(dlx::ids::kParamSharpening).ints, {2, 3, 1, 2, 1, 1, 1, 0, 0, 1}};
    EXPECT_EQ(std::vector<int>(blocks[0].begin(), blocks[0].begin() + 10),
              (std::vector<int>{1, 1, 1, 1, 1, 0, 0, 1, 1, 1}));
    for (const auto& block : blocks) {
        const std::vector<int> ints = SetBlock(block);
        for (const int id : {0, 11001, 11002, 11003, 11004, 11005, 11006, 11007, 11008, 11009, 11010, 11011, 12345}) {
            SharpeningPlanes p(14, 15, uint32_t(id), 14, 15);
            const SharpeningPlanes copy = p;
            ASSERT_EQ(p.Run(*iface_, id), 0) << id;
            EXPECT_EQ(iface_->LastRan(), NameOf(id)) << id;
            for (int k = 0; k < 3; ++k)
                EXPECT_EQ(FirstMismatch(p.out[k].get(), DirectOf(id, ints, copy, k)), "") << id << " plane " << k;
            EXPECT_STREQ(iface_->AlgorithmTable()->texts[0], "Start Schaerfung : 1 1 0 0 ");
        }
    }
    SharpeningPlanes p(14, 15, 1, 14, 15);
    ASSERT_EQ(p.Run(*iface_, 11009), 0);
    EXPECT_EQ(iface_->Monitor().max, 6); // announced 6, reported 8
    EXPECT_EQ(iface_->Monitor().count, 6);
}

// The region form: the region cut out and sharpened; lines 0, 1, 2 with the last naming the id; the auxiliary
// planes gone; a region leaving an input gives 8 with the start and the end line.
TEST_F(Sharpening, RegionFormWritesThreeLinesAndCutsTheRegion) {
    CBereich_Offset region;
    region.Init(5, 3, 20, 14); // rows 3 to 14, columns 5 to 20
    SharpeningPlanes p(20, 26, 4, 12, 16), cut(12, 16, 4, 12, 16);
    for (int k = 0; k < 3; ++k)
        BVA_CopyMatrix(&region, p.in[k].get(), cut.in[k].get());
    ASSERT_EQ(p.Run(*base_, 11007, &region), 0);
    CTimeTable* steps = iface_->StepTable();
    ASSERT_EQ(steps->count, 3);
    EXPECT_STREQ(steps->texts[0], "Start : 12 16 3 5");
    EXPECT_STREQ(steps->texts[1], "CopyMatrix : 12 16 3 5");
    EXPECT_STREQ(steps->texts[2], "SchaerfeFilter 11007 : 12 16 3 5");
    EXPECT_EQ(steps->ids[2], 2);
    EXPECT_FALSE(iface_->BusyFlag());
    EXPECT_EQ(iface_->AuxPlane(0).data, nullptr);
    const std::vector<int> ints = Get(dlx::ids::kParamSharpening).ints;
    for (int k = 0; k < 3; ++k)
        EXPECT_EQ(FirstMismatch(p.out[k].get(), DirectOf(11007, ints, cut, k)), "") << k;

    region.Init(15, 3, 30, 14); // past the inputs' last column
    SharpeningPlanes q(20, 26, 5, 12, 16);
    EXPECT_EQ(q.Run(*base_, 11002, &region), 8);
    ASSERT_EQ(steps->count, 2);
    EXPECT_STREQ(steps->texts[1], "SchaerfeFilter 11002 : 12 16 3 15");
    EXPECT_EQ(steps->ids[1], 1);
    EXPECT_EQ(Pixels(q.out[0].get()), std::vector<uint16_t>(12 * 16, 0));
}

// A refused radius (7) and a cancel (5) come back from both forms, the inputs of a refusal untouched and nothing
// kept after either; planes of another shape give 8.
TEST_F(Sharpening, RefusalsAndCancelsComeBack) {
    SetBlock({6, 1, 0, 1, 0, 0, 0, 0, 0, 0}); // a box of 13 in 14 - 2 rows
    for (const int id : {11002, 11006}) {
        SharpeningPlanes p(14, 15, 2, 14, 15);
        const std::vector<uint16_t> before = Pixels(p.in[0].get());
        EXPECT_EQ(p.Run(*iface_, id), 7) << id;
        EXPECT_EQ(Pixels(p.in[0].get()), before);
        EXPECT_EQ(iface_->KeptSharpener(), nullptr);
        EXPECT_EQ(iface_->KeptEdgeSmoother(), nullptr);
        CBereich_Offset region;
        region.Init(0, 0, 14, 13);
        EXPECT_EQ(p.Run(*base_, id, &region), 7) << id;
    }
    SetBlock({1, 1, 0, 1, 0, 0, 0, 1, 1, 1});
    void* fn = reinterpret_cast<void*>(&CancelAfterTwo);
    base_->SetParameter(dlx::ids::kParamProgressFn, &fn);
    int one = 1;
    base_->SetParameter(dlx::ids::kParamReportInterval, &one, nullptr);
    for (const int id : {11003, 11011}) {
        gSharpenReports = 0;
        SharpeningPlanes p(14, 15, 3, 14, 15);
        EXPECT_EQ(p.Run(*iface_, id), 5) << id;
        EXPECT_EQ(iface_->KeptSharpener(), nullptr);
        EXPECT_EQ(iface_->KeptEdgeSmoother(), nullptr);
        gSharpenReports = 0;
        CBereich_Offset region;
        region.Init(0, 0, 14, 13);
        EXPECT_EQ(p.Run(*base_, id, &region), 5) << id;
        EXPECT_STREQ(iface_->StepTable()->texts[2], ("SchaerfeFilter " + std::to_string(id) + " : 14 15 0 0").c_str());
    }
    void* none = nullptr;
    base_->SetParameter(dlx::ids::kParamProgressFn, &none);
    SharpeningPlanes p(14, 15, 3, 14, 14);
    EXPECT_EQ(p.Run(*iface_, 11004), 8);
    EXPECT_EQ(iface_->SchaerfeFilter(11004, p.in[0].get(), nullptr, p.in[2].get(), p.out[0].get(), p.out[1].get(),
                                     p.out[2].get()),
              8);
}

// A second call of one class and size allocates nothing and equals a fresh filter; another family keeps its own.
TEST_F(Sharpening, KeptBetweenCallsAllocatesNothing) {
    const std::vector<int> ints = SetBlock({2, 1, 0, 1, 0, 1, 1, 1, 1, 0});
    for (const int id : {11005, 11011})
        for (const uint32_t seed : {1u, 2u}) {
            SharpeningPlanes p(16, 18, seed + uint32_t(id), 16, 18);
            const SharpeningPlanes copy = p;
            long long allocations = -1;
            {
                dlx::testing::AllocationCount count;
                ASSERT_EQ(p.Run(*iface_, id), 0);
                allocations = count.Count();
            }
            if (seed == 2) {
                EXPECT_EQ(allocations, 0) << id;
            }
            EXPECT_EQ(FirstMismatch(p.out[0].get(), DirectOf(id, ints, copy, 0)), "") << id;
        }
    EXPECT_NE(dynamic_cast<const SchaerfeFilter003*>(iface_->KeptSharpener()), nullptr);
    EXPECT_NE(dynamic_cast<const KantenGlaettung005*>(iface_->KeptEdgeSmoother()), nullptr);
}

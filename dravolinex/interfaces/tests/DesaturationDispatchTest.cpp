// The desaturation operation of the processing interface: the routine of each method id with block 12001 in its
// order, the brightness limit of 007 and 008, the step lines and the refusals.

#include "InterfaceTestSupport.h"
#include "dravolinex/filters/FarbEntsaettigung.h"
#include "dravolinex/foundation/tests/PlaneTestUtil.h"
#include "dravolinex/interfaces/TolunMethodIds.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

using dlx::testing::Region;
using dlxtest::FirstMismatch;
using dlxtest::Pixels;

namespace {

// Pixels near grey, some of them dark, so that every routine changes some.
struct DesaturationPlanes {
    dlx::Plane16 p[3] = {dlx::Plane16(10, 12), dlx::Plane16(10, 12), dlx::Plane16(10, 12)};
    explicit DesaturationPlanes(uint32_t seed) {
        std::mt19937 gen(seed);
        std::uniform_int_distribution<int> level(0, 16383), dev(-15, 15), kind(0, 2);
        for (int y = 0; y < 10; ++y)
            for (int x = 0; x < 12; ++x) {
                const int g = level(gen) / (kind(gen) == 0 ? 1000 : 1);
                p[1]->row(y)[x] = uint16_t(g);
                p[0]->row(y)[x] = uint16_t(std::clamp(g + dev(gen), 0, 16383));
                p[2]->row(y)[x] = uint16_t(std::clamp(g + dev(gen), 0, 16383));
            }
    }
    DesaturationPlanes(const DesaturationPlanes& o) : DesaturationPlanes(0) {
        for (int k = 0; k < 3; ++k)
            std::copy(o.p[k]->data, o.p[k]->data + 120, p[k]->data);
    }
};

using Routine = int (*)(CBereich*, const double*, DesaturationPlanes&);

// The routine with the block in the order the interface hands it over: (d0, d1, d2, d3, d4, d7, d5, d6) with the
// maximum for 001 to 006, (d2, d3, d4, d7, d5, d6) with trunc(trunc(d2) x d8) for 007 and 008.
template <auto F> int CallSix(CBereich* g, const double* d, DesaturationPlanes& p) {
    return F(g, 16383, d[0], d[1], d[2], d[3], d[4], d[7], d[5], d[6], p.p[0].get(), p.p[1].get(), p.p[2].get());
}
template <auto F> int Limited(CBereich* g, const double* d, DesaturationPlanes& p) {
    const int k = int(std::trunc(std::trunc(d[2]) * d[8]));
    return F(g, k, d[2], d[3], d[4], d[7], d[5], d[6], p.p[0].get(), p.p[1].get(), p.p[2].get());
}

struct DesaturationIdCase {
    int id;
    const char* ran;
    Routine routine;
};

const DesaturationIdCase kIds[] = {
    {12002, "FarbEntsaettigung001", CallSix<FarbEntsaettigung001>},
    {12003, "FarbEntsaettigung002", CallSix<FarbEntsaettigung002>},
    {12004, "FarbEntsaettigung003", CallSix<FarbEntsaettigung003>},
    {12005, "FarbEntsaettigung004", CallSix<FarbEntsaettigung004>},
    {12006, "FarbEntsaettigung005", CallSix<FarbEntsaettigung005>},
    {12007, "FarbEntsaettigung006", CallSix<FarbEntsaettigung006>},
    {12008, "FarbEntsaettigung007", Limited<FarbEntsaettigung007>},
    {12009, "FarbEntsaettigung008", Limited<FarbEntsaettigung008>},
    {12010, "FarbEntsaettigung003", CallSix<FarbEntsaettigung003>},
    {0, "FarbEntsaettigung003", CallSix<FarbEntsaettigung003>},
};

class DesaturationIds : public FreshInterface, public ::testing::WithParamInterface<DesaturationIdCase> {};

// Each id runs its routine in place inside the region with the block at its construction values, then with a
// changed block; the frame writes its start and end lines with the region's differences and origin.
TEST_P(DesaturationIds, RunTheirRoutineWithTheBlock) {
    const DesaturationIdCase c = GetParam();
    const double start[9] = {10.0, 10.0, 10.0, 0.5, 2.0, 0.0, 2.0, 0.5, 3.0};
    const double changed[9] = {60.0, 40.0, 80.0, 0.4, 2.5, 0.5, 1.5, 0.3, 20.0};
    for (const double* d : {start, changed}) {
        if (d == changed) {
            ASSERT_EQ(base_->SetParameter(dlx::ids::kParamDesaturation, nullptr, const_cast<double*>(d)), 0);
        }
        const DesaturationPlanes in(uint32_t(c.id));
        DesaturationPlanes got = in, want = in;
        CBereich_Offset g = Region(1, 2, 8, 10);
        ASSERT_EQ(base_->FarbEntsaettigung(c.id, &g, got.p[0].get(), got.p[1].get(), got.p[2].get()), 0);
        EXPECT_STREQ(iface_->LastRan(), c.ran);
        ASSERT_EQ(c.routine(&g, d, want), 0);
        for (int k = 0; k < 3; ++k)
            EXPECT_EQ(FirstMismatch(got.p[k].get(), Pixels(want.p[k].get())), "") << k;
        bool changedAny = false;
        for (int k = 0; k < 3; ++k)
            changedAny = changedAny || Pixels(got.p[k].get()) != Pixels(in.p[k].get());
        EXPECT_TRUE(changedAny);
        ASSERT_EQ(iface_->StepTable()->count, 2);
        EXPECT_EQ(std::string(iface_->StepTable()->texts[0]), "Start : 7 8 1 2");
        EXPECT_EQ(std::string(iface_->StepTable()->texts[1]), "Ende : 7 8 1 2");
        EXPECT_FALSE(iface_->BusyFlag());
    }
}

INSTANTIATE_TEST_SUITE_P(Ids, DesaturationIds, ::testing::ValuesIn(kIds),
                         [](const auto& info) { return "Id" + std::to_string(info.param.id); });

// With the block at its construction values 12008's brightness limit is trunc(10) x 3.0 = 30.
TEST_F(FreshInterface, DesaturationLimitOf007IsThirty) {
    DesaturationPlanes p(5);
    CBereich_Offset g = Region(0, 0, 9, 11);
    ASSERT_EQ(base_->FarbEntsaettigung(12008, &g, p.p[0].get(), p.p[1].get(), p.p[2].get()), 0);
    EXPECT_EQ(iface_->LastDesaturationLimit(), 30);
}

// A NaN, infinite or negative block double (d8 included for 007 and 008) leaves the planes and returns -1; a
// missing region or plane, or planes of other shapes, return 8. The end line is written in each case.
TEST_F(FreshInterface, DesaturationRefusalsLeaveThePlanes) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    for (const int id : {12002, 12004, 12007, 12008, 12009})
        for (const double bad : {nan, -1.0, std::numeric_limits<double>::infinity()}) {
            double d[9] = {10.0, 10.0, 10.0, 0.5, 2.0, 0.0, 2.0, 0.5, 3.0};
            d[id >= 12008 ? 8 : 3] = bad;
            base_->SetParameter(dlx::ids::kParamDesaturation, nullptr, d);
            const DesaturationPlanes in(9);
            DesaturationPlanes got = in;
            CBereich_Offset g = Region(0, 0, 9, 11);
            EXPECT_EQ(base_->FarbEntsaettigung(id, &g, got.p[0].get(), got.p[1].get(), got.p[2].get()), -1) << id;
            for (int k = 0; k < 3; ++k)
                EXPECT_EQ(Pixels(got.p[k].get()), Pixels(in.p[k].get())) << id;
            EXPECT_EQ(iface_->StepTable()->count, 2);
        }
    DesaturationPlanes p(1);
    dlx::Plane16 small(9, 12);
    CBereich_Offset g = Region(0, 0, 9, 11);
    EXPECT_EQ(base_->FarbEntsaettigung(12004, nullptr, p.p[0].get(), p.p[1].get(), p.p[2].get()), 8);
    EXPECT_EQ(base_->FarbEntsaettigung(12004, &g, p.p[0].get(), nullptr, p.p[2].get()), 8);
    EXPECT_EQ(base_->FarbEntsaettigung(12004, &g, p.p[0].get(), small.get(), p.p[2].get()), 8);
}

} // namespace

// Sieve and band-pass anti-moire through the interface: the member of each id with the interface's blocks against
// the filter run alone, the counts and timing tables, refusals and cancels, and the sieve step after a Bayer
// interpolation in the full and the direct form.

#include "InterfaceTestSupport.h"
#include "dravolinex/filters/BPMoireFilter.h"
#include "dravolinex/filters/RGBMoireFilter.h"
#include "dravolinex/foundation/tests/PlaneTestUtil.h"
#include "dravolinex/interfaces/TolunMethodIds.h"
#include "dravolinex/testing/BayerTestKit.h"

#include <memory>
#include <string>
#include <vector>

using dlxtest::FilledPlane;
using dlxtest::FirstMismatch;
using dlxtest::Pixels;

namespace {

constexpr int kSieveRows = 30, kSieveCols = 30;

// A colour sieve pattern over a smooth green: red and blue alternate cell by cell, green carries a saddle.
struct SieveSix {
    dlx::Plane16 in[3], out[3];
    explicit SieveSix(int rows = kSieveRows, int cols = kSieveCols) {
        for (int k = 0; k < 3; ++k) {
            in[k] = dlx::Plane16(rows, cols);
            out[k] = FilledPlane(rows, cols, 7);
        }
        for (int r = 0; r < rows; ++r)
            for (int c = 0; c < cols; ++c) {
                in[1]->row(r)[c] = uint16_t(3000 + 10 * r + 5 * c + ((r + c) % 2 ? 600 : 0) - (r % 2 ? 300 : 0));
                in[0]->row(r)[c] = uint16_t(((r / 2 + c / 2) % 2) ? 2500 : 3900);
                in[2]->row(r)[c] = uint16_t(((r / 2 + c / 2) % 2) ? 4100 : 2200);
            }
    }
    CI2Matrix* i(int k) { return in[k].get(); }
    CI2Matrix* o(int k) { return out[k].get(); }
    std::vector<uint16_t> px(int k) const { return Pixels(out[k].get()); }
};

CBereich_Offset Whole() {
    CBereich_Offset g;
    g.Init(0, 0, kSieveCols - 1, kSieveRows - 1);
    return g;
}

std::unique_ptr<RGBMoireFilter002> Sieve(int id, int max) {
    switch (id) {
    case 4003:
        return std::make_unique<RGBMoireFilter002>(max);
    case 4004:
        return std::make_unique<RGBMoireFilter003>(max);
    case 4006:
        return std::make_unique<RGBMoireFilter005>(max);
    case 4008:
        return std::make_unique<RGBMoireFilter007>(max);
    default:
        return std::make_unique<RGBMoireFilter006>(max);
    }
}

const char* SieveName(int id) {
    switch (id) {
    case 4003:
        return "RGBMoireFilter002";
    case 4004:
        return "RGBMoireFilter003";
    case 4006:
        return "RGBMoireFilter005";
    case 4008:
        return "RGBMoireFilter007";
    default:
        return "RGBMoireFilter006";
    }
}

} // namespace

// Each sieve id runs its member with the sieve block as set (4001 all eight ints, 007 reading ints 4 to 7) and
// the maximum of 1999, as the filter alone would; 4007 and 4008 start their own counter at the filter's units,
// the others count nothing.
TEST_F(FreshInterface, SieveIdsRunTheirMemberWithTheBlock) {
    int ints[40] = {150, 350, 3500, 4500, 100, 300, 3000, 4800};
    base_->SetParameter(dlx::ids::kParamSieve, ints, nullptr);
    int maximum[2] = {4095, 0};
    base_->SetParameter(dlx::ids::kParamMaxGrey, maximum, nullptr);
    for (const int id : {4003, 4004, 4005, 4006, 4007, 4008, 0}) {
        SieveSix got, want;
        CBereich_Offset g = Whole(), h = Whole();
        auto alone = Sieve(id, 4095);
        alone->SetParameter(ints, nullptr);
        ASSERT_EQ(alone->Korrektur(&h, want.i(0), want.i(1), want.i(2), want.o(0), want.o(1), want.o(2)), 0);
        ASSERT_EQ(base_->SiebMoireFilter(id, &g, got.i(0), got.i(1), got.i(2), got.o(0), got.o(1), got.o(2)), 0);
        EXPECT_STREQ(iface_->LastRan(), SieveName(id));
        for (int k = 0; k < 3; ++k)
            EXPECT_EQ(FirstMismatch(got.o(k), want.px(k)), "") << id << " plane " << k;
        const int units = id == 4007 || id == 4008 ? alone->GetMaxSendCount(&h, want.i(0)) : 0;
        EXPECT_EQ(iface_->Monitor().max, units) << id;
        if (id == 4007 || id == 4008) {
            EXPECT_GT(units, 1);
            EXPECT_EQ((id == 4007 ? static_cast<RGBMoireFilter000*>(iface_->Member<RGBMoireFilter006>())
                                  : iface_->Member<RGBMoireFilter007>())
                          ->MaxSendCount,
                      units);
        }
    }
    // The filters' own tables answer for their ids.
    for (const int id : {4003, 4004, 4006, 4007, 4008, 7002, 7003}) {
        EXPECT_NE(iface_->GetZeittabelleS(id), iface_->StepTable()) << id;
        EXPECT_EQ(iface_->GetZeittabelleK(id), iface_->GetZeittabelle(id)) << id;
    }
    EXPECT_EQ(iface_->GetZeittabelle(4003), iface_->Member<RGBMoireFilter002>()->GetZeitTabelle());
}

// Every sieve and band-pass member receives the usable maximum; 4002 and 4008 reach only their members.
TEST_F(FreshInterface, SieveBlocksAndMaximumReachTheirMembers) {
    int low[4] = {11, 12, 13, 14}, high[4] = {21, 22, 23, 24};
    base_->SetParameter(dlx::ids::kParamSieveLow, low, nullptr);
    base_->SetParameter(dlx::ids::kParamSieveHigh, high, nullptr);
    EXPECT_EQ(iface_->Member<RGBMoireFilter005>()->AchseInnen, 11);
    EXPECT_EQ(iface_->Member<RGBMoireFilter006>()->DiagonaleAussen, 14);
    EXPECT_EQ(iface_->Member<RGBMoireFilter007>()->AchseInnen, 21);
    int maximum[2] = {1000, 0};
    base_->SetParameter(dlx::ids::kParamMaxGrey2, maximum, nullptr);
    EXPECT_EQ(iface_->Member<RGBMoireFilter003>()->ObereGrenze, 1000);
    EXPECT_EQ(iface_->Member<BPMoireFilter013>()->MaxGrauwert, 1000);
}

// A cancel in the own counter of 006 (its count preset for 4007) comes back as 3; AddSiebMoireZeittabelle appends 006's
// entries.
TEST_F(FreshInterface, SieveCancelAndTimingEntries) {
    SieveSix a;
    CBereich_Offset g = Whole();
    ASSERT_EQ(base_->SiebMoireFilter(4007, &g, a.i(0), a.i(1), a.i(2), a.o(0), a.o(1), a.o(2)), 0);
    const int entries = iface_->Member<RGBMoireFilter006>()->GetZeitTabelle()->count;
    ASSERT_GT(entries, 0);
    CTimeTable table;
    table.AddEintrag(0, "before");
    EXPECT_EQ(iface_->AddSiebMoireZeittabelle(&table), 0);
    EXPECT_EQ(table.count, 1 + entries);
    EXPECT_EQ(iface_->AddSiebMoireZeittabelle(nullptr), 8);

    void* fn = reinterpret_cast<void*>(&StopAtOnce);
    base_->SetParameter(dlx::ids::kParamProgressFn, &fn);
    int one = 1;
    base_->SetParameter(dlx::ids::kParamReportInterval, &one, nullptr);
    SieveSix b(120, 120); // large enough for a progress unit in the first pass
    CBereich_Offset large;
    large.Init(0, 0, 119, 119);
    gCalls = 0;
    EXPECT_EQ(base_->SiebMoireFilter(4007, &large, b.i(0), b.i(1), b.i(2), b.o(0), b.o(1), b.o(2)), 3);
    EXPECT_EQ(gCalls, 1);
    EXPECT_EQ(base_->SiebMoireFilter(4005, &large, b.i(0), nullptr, b.i(2), b.o(0), b.o(1), b.o(2)), 8);
}

// 7002 runs BPMoireFilter011, every other id 013, each as the filter alone with block 7001; the monitor ends at
// the filter's units; windows that do not fit the region give 7 with nothing written.
TEST_F(FreshInterface, BandpassRunsTheMemberOfItsId) {
    int ints[40] = {1, 5, 50, 400};
    base_->SetParameter(dlx::ids::kParamBandpass, ints, nullptr);
    for (const int id : {7002, 7003, 0}) {
        SieveSix got, want;
        CBereich_Offset g = Whole(), h = Whole();
        std::unique_ptr<BPMoireFilter011> alone;
        if (id == 7002)
            alone = std::make_unique<BPMoireFilter011>();
        else
            alone = std::make_unique<BPMoireFilter013>();
        alone->SetParameter(ints, nullptr);
        const int units = alone->GetMaxSendCount(&h, want.i(0));
        ASSERT_EQ(alone->Korrektur(&h, want.i(0), want.i(1), want.i(2), want.o(0), want.o(1), want.o(2)), 0);
        ASSERT_EQ(base_->BandpassMoireFilter(id, &g, got.i(0), got.i(1), got.i(2), got.o(0), got.o(1), got.o(2)), 0);
        EXPECT_STREQ(iface_->LastRan(), id == 7002 ? "BPMoireFilter011" : "BPMoireFilter013");
        for (int k = 0; k < 3; ++k)
            EXPECT_EQ(FirstMismatch(got.o(k), want.px(k)), "") << id << " plane " << k;
        EXPECT_EQ(iface_->Monitor().max, units);
    }
    int wide[40] = {1, 20, 50, 400}; // k = 20 needs more than 30 rows
    base_->SetParameter(dlx::ids::kParamBandpass, wide, nullptr);
    SieveSix c;
    CBereich_Offset g = Whole();
    EXPECT_EQ(base_->BandpassMoireFilter(7003, &g, c.i(0), c.i(1), c.i(2), c.o(0), c.o(1), c.o(2)), 7);
    EXPECT_EQ(Pixels(c.o(0)), std::vector<uint16_t>(kSieveRows * kSieveCols, 7));
}

namespace {

struct SieveFrame {
    dlx::testing::Plane raw, r, g, b;
    CI2Matrix mraw, mr, mg, mb;
    CBereich_Offset area;
    SieveFrame(int rows, int columns, uint16_t fill = 3)
        : raw(dlx::testing::Mosaic(dlx::testing::MakeScene(dlx::testing::Scene::Gradient, rows, columns), 0)),
          r(rows, columns, fill), g(rows, columns, fill), b(rows, columns, fill) {
        mraw = dlx::testing::AsMatrix(raw);
        mr = dlx::testing::AsMatrix(r);
        mg = dlx::testing::AsMatrix(g);
        mb = dlx::testing::AsMatrix(b);
        area = dlx::testing::Region(0, 0, rows - 1, columns - 1, 0);
    }
};

} // namespace

// With the sieve switch the full operation interpolates into the auxiliary planes and the sieve filter (4007, or
// 4008 with the sieve variant) writes the outputs: the same as the interpolation without the switch followed by
// the filter alone; two more step lines; the auxiliary planes go. 2018 never sieves.
TEST_F(FreshInterface, FullOperationRunsTheSieveStepAfterTheInterpolation) {
    for (const int variant : {0, 1}) {
        std::unique_ptr<TolunInterpolationsInterface> plain(CreateTolunInterpolationsInterface(16383));
        SieveFrame want(40, 44), got(40, 44);
        ASSERT_EQ(plain->BayermaskenInterpolation(2015, &want.area, &want.mraw, &want.mr, &want.mg, &want.mb), 0);
        auto alone = Sieve(variant ? 4008 : 4007, 16383);
        SieveFrame sieved(40, 44);
        CBereich_Offset aux = want.area;
        ASSERT_EQ(alone->Korrektur(&aux, &want.mr, &want.mg, &want.mb, &sieved.mr, &sieved.mg, &sieved.mb), 0);

        int switches[2] = {1, variant};
        base_->SetParameter(dlx::ids::kParamSieveSwitches, switches, nullptr);
        ASSERT_EQ(base_->BayermaskenInterpolation(2015, &got.area, &got.mraw, &got.mr, &got.mg, &got.mb), 0);
        EXPECT_TRUE(dlx::testing::PlanesEqual(sieved.r, got.r, "R")) << variant;
        EXPECT_TRUE(dlx::testing::PlanesEqual(sieved.g, got.g, "G")) << variant;
        EXPECT_TRUE(dlx::testing::PlanesEqual(sieved.b, got.b, "B")) << variant;
        EXPECT_STREQ(iface_->LastRan(), variant ? "RGBMoireFilter007" : "RGBMoireFilter006");
        CTimeTable* steps = iface_->StepTable();
        ASSERT_GE(steps->count, 3);
        EXPECT_EQ(steps->ids[steps->count - 2], 6);
        EXPECT_EQ(std::string(steps->texts[steps->count - 2]).rfind("Siebmoire : 40 44 ", 0), 0u);
        EXPECT_EQ(steps->ids[steps->count - 1], 7);
        EXPECT_EQ(std::string(steps->texts[steps->count - 1]).rfind("SendCounter : 1 1 ", 0), 0u);
        EXPECT_EQ(iface_->AuxPlane(0).data, nullptr);
        EXPECT_FALSE(iface_->RunningFlag());
        EXPECT_EQ(iface_->Monitor().count, iface_->Monitor().max);
    }
    SieveFrame f(40, 44);
    ASSERT_EQ(base_->BayermaskenInterpolation(2018, &f.area, &f.mraw, &f.mr, &f.mg, &f.mb), 0);
    EXPECT_STREQ(iface_->LastRan(), "BMFarbinterpolation017");
}

// The direct form with the sieve switch: 2032 through 002, 2035 through 003, each equal to the variant alone and
// the sieve object on its planes; a variant that writes nothing (an area under its border) leaves the auxiliary
// planes zero, never what their memory held.
TEST_F(FreshInterface, DirectFormSievesItsSieveRows) {
    int switches[2] = {1, 1};
    base_->SetParameter(dlx::ids::kParamSieveSwitches, switches, nullptr);
    for (const int id : {2032, 2035, 2037}) {
        SieveFrame got(48, 52), straight(48, 52, 0), sieved(48, 52); // zero where the variant leaves its border
        std::unique_ptr<TolunInterpolationsInterface> plain(CreateTolunInterpolationsInterface(16383));
        ASSERT_EQ(plain->BayermaskenInterpolation(id, &straight.area, &straight.mraw, &straight.mr, &straight.mg,
                                                  &straight.mb, nullptr, nullptr, nullptr),
                  0);
        auto alone = Sieve(id == 2032 ? 4003 : 4004, 16383);
        CBereich_Offset aux = straight.area;
        ASSERT_EQ(alone->Korrektur(&aux, &straight.mr, &straight.mg, &straight.mb, &sieved.mr, &sieved.mg, &sieved.mb),
                  0);
        ASSERT_EQ(base_->BayermaskenInterpolation(id, &got.area, &got.mraw, &got.mr, &got.mg, &got.mb, nullptr, nullptr,
                                                  nullptr),
                  0);
        EXPECT_TRUE(dlx::testing::PlanesEqual(sieved.r, got.r, "R")) << id;
        EXPECT_TRUE(dlx::testing::PlanesEqual(sieved.b, got.b, "B")) << id;
        EXPECT_EQ(iface_->AuxPlane(1).data, nullptr);
        if (id == 2037) { // 036's border of 40 leaves nothing to interpolate here
            EXPECT_EQ(got.g.at(20, 20), 0);
        }
    }
}

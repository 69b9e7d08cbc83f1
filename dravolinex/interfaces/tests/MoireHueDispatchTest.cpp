// Sigma anti-moire and hue smoothing through the interface: the member of the id with the interface's blocks,
// the monitor count, the filters' timing tables, refusals and a cancel.

#include "InterfaceTestSupport.h"
#include "dravolinex/filters/FarbGlaettung001.h"
#include "dravolinex/filters/SigmaMoireFilter000.h"
#include "dravolinex/foundation/tests/PlaneTestUtil.h"

using dlxtest::FilledPlane;
using dlxtest::FirstMismatch;
using dlxtest::Pixels;
using dlxtest::RandomPlane;

namespace {

constexpr int kMoireRows = 30, kMoireCols = 33;

// A colour moire pattern: red and blue alternate by column over a smooth green.
struct MoireSix {
    dlx::Plane16 in[3], out[3];
    MoireSix() {
        for (int k = 0; k < 3; ++k) {
            in[k] = dlx::Plane16(kMoireRows, kMoireCols);
            out[k] = FilledPlane(kMoireRows, kMoireCols, 7);
        }
        for (int r = 0; r < kMoireRows; ++r)
            for (int c = 0; c < kMoireCols; ++c) {
                in[1]->row(r)[c] = uint16_t(3000 + 10 * r + 5 * c);
                in[0]->row(r)[c] = uint16_t(c % 2 ? 2500 : 3500);
                in[2]->row(r)[c] = uint16_t((c + r) % 2 ? 2000 : 3200);
            }
    }
    CI2Matrix* i(int k) { return in[k].get(); }
    CI2Matrix* o(int k) { return out[k].get(); }
};

} // namespace

// 8004 runs SigmaMoireFilter003, every other id 004, each as the filter alone with block 8001; the monitor ends at
// the filter's units.
TEST_F(FreshInterface, SigmaMoireRunsTheMemberOfItsId) {
    int ints[40] = {2, 40};
    double doubles[11] = {};
    base_->SetParameter(8001, ints, doubles);
    for (const int id : {8004, 8005, 0, 8001}) {
        MoireSix got, want;
        std::unique_ptr<SigmaMoireFilter000> alone;
        if (id == 8004)
            alone = std::make_unique<SigmaMoireFilter003>();
        else
            alone = std::make_unique<SigmaMoireFilter004>();
        alone->SetParameter(ints, doubles);
        ASSERT_EQ(alone->Korrektur(want.i(0), want.i(1), want.i(2), want.o(0), want.o(1), want.o(2)), 0);
        ASSERT_EQ(base_->SigmaMoireFilter(id, got.i(0), got.i(1), got.i(2), got.o(0), got.o(1), got.o(2)), 0);
        EXPECT_STREQ(iface_->LastRan(), id == 8004 ? "SigmaMoireFilter003" : "SigmaMoireFilter004");
        for (int k = 0; k < 3; ++k)
            EXPECT_EQ(FirstMismatch(got.o(k), Pixels(want.o(k))), "") << id << " plane " << k;
        EXPECT_NE(Pixels(got.o(0)), Pixels(got.i(0))) << id;
        EXPECT_EQ(iface_->Monitor().max, alone->GetMaxSendCount(nullptr, got.i(0)));
    }
    // The member keeps its work planes; a second call of one size repeats its result bit for bit.
    EXPECT_TRUE(iface_->Member<SigmaMoireFilter003>()->HoldsWorkPlanes());
    MoireSix a, b;
    base_->SigmaMoireFilter(8004, a.i(0), a.i(1), a.i(2), a.o(0), a.o(1), a.o(2));
    base_->SigmaMoireFilter(8004, b.i(0), b.i(1), b.i(2), b.o(0), b.o(1), b.o(2));
    EXPECT_EQ(Pixels(a.o(2)), Pixels(b.o(2)));
}

// 9003 runs FarbGlaettung002, every other id 001, each set from the interpolation block: at construction and
// after every 2000.
TEST_F(FreshInterface, HueSmoothingRunsTheMemberOfItsIdWithTheInterpolationBlock) {
    Read interp = Get(2000);
    EXPECT_EQ(iface_->Member<FarbGlaettung001>()->Iterations(), std::clamp(interp.ints[4], 0, 10));
    EXPECT_EQ(iface_->Member<FarbGlaettung002>()->Threshold(), std::max(interp.ints[6], 0));
    for (const int iterations : {interp.ints[4], 3}) {
        interp.ints[4] = iterations;
        interp.ints[6] = 50;
        base_->SetParameter(2000, interp.ints.data(), interp.doubles.data());
        for (const int id : {9002, 9003, 0}) {
            MoireSix got, want;
            std::unique_ptr<FarbGlaettung001> alone;
            if (id == 9003)
                alone = std::make_unique<FarbGlaettung002>();
            else
                alone = std::make_unique<FarbGlaettung001>();
            alone->SetParameter(interp.ints.data(), interp.doubles.data());
            ASSERT_EQ(alone->Glaettung(want.i(0), want.i(1), want.i(2), want.o(0), want.o(1), want.o(2)), 0);
            ASSERT_EQ(base_->FarbtonGlaettung(id, got.i(0), got.i(1), got.i(2), got.o(0), got.o(1), got.o(2)), 0);
            EXPECT_STREQ(iface_->LastRan(), id == 9003 ? "FarbGlaettung002" : "FarbGlaettung001");
            for (int k = 0; k < 3; ++k)
                EXPECT_EQ(FirstMismatch(got.o(k), Pixels(want.o(k))), "") << id << " plane " << k;
            EXPECT_EQ(iface_->Monitor().max, 2 * iterations + 4);
        }
    }
}

// The filters' own tables answer all three timing queries for their four ids.
TEST_F(FreshInterface, SigmaAndHueIdsGiveTheirFiltersTables) {
    const struct {
        int id;
        CTimeTable* table;
    } cases[] = {
        {8004, iface_->Member<SigmaMoireFilter003>()->ZeitTabelle()},
        {8005, iface_->Member<SigmaMoireFilter004>()->ZeitTabelle()},
        {9002, iface_->Member<FarbGlaettung001>()->ZeitTabelle()},
        {9003, iface_->Member<FarbGlaettung002>()->ZeitTabelle()},
    };
    for (const auto& c : cases) {
        ASSERT_NE(c.table, nullptr);
        EXPECT_EQ(base_->GetZeittabelle(c.id), c.table) << c.id;
        EXPECT_EQ(base_->GetZeittabelleS(c.id), c.table) << c.id;
        EXPECT_EQ(base_->GetZeittabelleK(c.id), c.table) << c.id;
    }
    MoireSix s;
    base_->SigmaMoireFilter(8004, s.i(0), s.i(1), s.i(2), s.o(0), s.o(1), s.o(2));
    EXPECT_GT(base_->GetZeittabelle(8004)->count, 0);
}

// Missing planes and planes of different shapes give 8 and leave the outputs; the filters keep nothing.
TEST_F(FreshInterface, SigmaAndHueRefuseMissingOrUnequalPlanes) {
    MoireSix s;
    auto narrow = FilledPlane(kMoireRows, kMoireCols - 1, 7);
    EXPECT_EQ(base_->SigmaMoireFilter(8004, s.i(0), nullptr, s.i(2), s.o(0), s.o(1), s.o(2)), 8);
    EXPECT_EQ(base_->FarbtonGlaettung(9002, s.i(0), s.i(1), s.i(2), nullptr, s.o(1), s.o(2)), 8);
    EXPECT_EQ(base_->SigmaMoireFilter(8005, s.i(0), s.i(1), s.i(2), s.o(0), narrow.get(), s.o(2)), 8);
    EXPECT_EQ(base_->FarbtonGlaettung(9003, s.i(0), s.i(1), s.i(2), s.o(0), narrow.get(), s.o(2)), 8);
    for (int k = 0; k < 3; ++k)
        EXPECT_EQ(Pixels(s.o(k)), std::vector<uint16_t>(size_t(kMoireRows) * kMoireCols, 7));
}

// A progress function that asks to stop at its first report: 5 from both filters, and it is not asked again
// after its answer.
TEST_F(FreshInterface, SigmaAndHueCancelReturnsTheMonitorsCode) {
    void* fn = reinterpret_cast<void*>(&StopAtOnce);
    base_->SetParameter(1002, &fn);
    int one[40] = {1};
    double none[11] = {};
    base_->SetParameter(1003, one, none);
    iface_->Monitor().pixelsPerUnit = 1;
    for (const int id : {8004, 8005}) {
        MoireSix s;
        gCalls = 0;
        EXPECT_EQ(base_->SigmaMoireFilter(id, s.i(0), s.i(1), s.i(2), s.o(0), s.o(1), s.o(2)), 5) << id;
        EXPECT_EQ(gCalls, 1) << id;
    }
    for (const int id : {9002, 9003}) {
        MoireSix s;
        gCalls = 0;
        EXPECT_EQ(base_->FarbtonGlaettung(id, s.i(0), s.i(1), s.i(2), s.o(0), s.o(1), s.o(2)), 5) << id;
        EXPECT_EQ(gCalls, 1) << id;
    }
}

// The dynamics operation: the object it keeps, when that object is replaced, and when the block and the maximum
// grey value reach it.

#include "InterfaceTestSupport.h"
#include "dravolinex/foundation/tests/PlaneTestUtil.h"
#include "dravolinex/interfaces/TolunMethodIds.h"
#include "dravolinex/interpolation/RGBDynamikanpassung000.h"
#include "dravolinex/interpolation/RGBDynamikanpassung001.h"

#include <typeinfo>

using dlxtest::FirstMismatch;
using dlxtest::Pixels;
using dlxtest::RandomPlane;
namespace ids = dlx::ids;

namespace {

// The step lines expected in the last test repeat these sizes as "6 10", so a change here must be
// made there too.
constexpr int kDynRows = 6, kDynColumns = 10, kDynLevel = 3000;
// A setting no block holds: while it stays, the object was neither replaced nor handed the block again.
constexpr double kMark = 0.375;

// Holds three planes that the operation changes in place. Seeds 1, 2 and 3 are fixed, so a test
// can rebuild the same input after a run has altered it.
class Dynamics : public FreshInterface {
protected:
    dlx::Plane16 planes_[3] = {RandomPlane(kDynRows, kDynColumns, 1, 16383),
                               RandomPlane(kDynRows, kDynColumns, 2, 16383),
                               RandomPlane(kDynRows, kDynColumns, 3, 16383)};
    int Run(int method) {
        return base_->RGBDynamikanpassung(method, kDynLevel, planes_[0].get(), planes_[1].get(), planes_[2].get());
    }
    // Gives null before the first run, since the interface then has no object. Mark and Marked use
    // the result unchecked, so a run has to come first.
    RGBDynamikanpassung000* Object() { return dynamic_cast<RGBDynamikanpassung000*>(iface_->Dynamics()); }
    void Mark() { Object()->Zielanteil = kMark; }
    // An exact comparison works because 0.375 is a sum of powers of two and is stored without
    // arithmetic.
    bool Marked() { return Object()->Zielanteil == kMark; }
};

// Each round looks for the mark set in the round before. After 14003, id 5 makes a new object, but
// after 14002 it keeps the one in place, because both ids stand for the same variant.
TEST_F(Dynamics, EachVariantChangeMakesANewObject) {
    EXPECT_EQ(iface_->Dynamics(), nullptr);
    EXPECT_EQ(iface_->DynamicsMethod(), -1);
    struct Step {
        int method;
        bool newObject;
    };
    // Any id but 14003 is the variant of 14002.
    for (const Step s :
         {Step{14002, true}, Step{14003, true}, Step{14002, true}, Step{5, false}, Step{14003, true}, Step{5, true}}) {
        ASSERT_EQ(Run(s.method), 0) << s.method;
        const bool single = s.method == 14003;
        EXPECT_EQ(iface_->DynamicsMethod(), single ? 14003 : 14002);
        ASSERT_NE(Object(), nullptr);
        // The single-id class derives from the other one, so a cast would accept both. Comparing
        // typeid tells them apart.
        EXPECT_EQ(typeid(*iface_->Dynamics()) == typeid(RGBDynamikanpassung001), single) << s.method;
        // This must be read before Mark below, which would otherwise hide a replaced object.
        EXPECT_EQ(Marked(), !s.newObject) << s.method;
        Mark();
    }
}

TEST_F(Dynamics, RepeatedCallsKeepTheObjectAndHandTheBlockOverOnce) {
    ASSERT_EQ(Run(14002), 0);
    RGBDynamikanpassungIfc* first = iface_->Dynamics();
    Mark();
    ASSERT_EQ(Run(14002), 0);
    // The address alone proves little, as a new object could land on a freed one's place. The mark
    // checked next rules that out.
    EXPECT_EQ(iface_->Dynamics(), first);
    EXPECT_TRUE(Marked()) << "unchanged settings were handed over again";
    // A changed block reaches the object at its next call, not before.
    double block[5] = {0.25, 0.5, 0.2989, 0.5866, 0.1145};
    // The call only stores the block. The object still shows the mark until the run after it,
    // which puts block[0], 0.25, into Zielanteil.
    base_->SetParameter(ids::kParamDynamics, nullptr, block);
    EXPECT_TRUE(Marked());
    ASSERT_EQ(Run(14002), 0);
    EXPECT_EQ(Object()->Zielanteil, 0.25);
    EXPECT_EQ(iface_->Dynamics(), first);
}

// Built without the fixture because the factory maximum has to be 4095, distinct from the 16383
// that a new object brings along.
TEST(DynamicsMaximum, OtherIdsHandTheMaximumOnlyWhenItWasSetAgain) {
    std::unique_ptr<TolunInterpolationsInterface> base(CreateTolunInterpolationsInterface(4095));
    auto& i = dynamic_cast<TolunInterpolationsInterface1&>(*base);
    dlx::Plane16 p[3] = {RandomPlane(kDynRows, kDynColumns, 1, 4095), RandomPlane(kDynRows, kDynColumns, 2, 4095),
                         RandomPlane(kDynRows, kDynColumns, 3, 4095)};
    auto run = [&](int method) { return base->RGBDynamikanpassung(method, 1000, p[0].get(), p[1].get(), p[2].get()); };
    // Fetches the object anew at each call, since a run may have replaced it.
    auto maximum = [&] { return dynamic_cast<RGBDynamikanpassung000&>(*i.Dynamics()).MaxGrauwert; };
    ASSERT_EQ(run(14002), 0);
    EXPECT_EQ(maximum(), 4095);
    ASSERT_EQ(run(14003), 0);
    EXPECT_EQ(maximum(), 16383); // the new object's own: the maximum was handed over already
    ASSERT_EQ(run(14002), 0);
    EXPECT_EQ(maximum(), 4095); // 14002 hands it with the block to every new object
    // 2047 matches neither the factory's value nor the object's own, so finding it after the run
    // proves that this call supplied it.
    int v = 2047;
    base->SetParameter(ids::kParamMaxGrey, &v, nullptr);
    ASSERT_EQ(run(14003), 0);
    EXPECT_EQ(maximum(), 2047);
    EXPECT_FALSE(i.MaxChanged());
}

// Each variant on the interface equals the variant run directly with the block and the maximum.
TEST_F(Dynamics, RunsTheVariantAsCalledDirectly) {
    for (const int method : {14002, 14003}) {
        dlx::Plane16 want[3] = {RandomPlane(kDynRows, kDynColumns, 1, 16383),
                                RandomPlane(kDynRows, kDynColumns, 2, 16383),
                                RandomPlane(kDynRows, kDynColumns, 3, 16383)};
        // The previous variant has overwritten the planes, so they are refilled from the seeds
        // used for the expected planes.
        for (int k = 0; k < 3; ++k)
            planes_[k] = RandomPlane(kDynRows, kDynColumns, uint32_t(k + 1), 16383);
        ASSERT_EQ(Run(method), 0);
        std::unique_ptr<RGBDynamikanpassung000> direct =
            method == 14003 ? std::make_unique<RGBDynamikanpassung001>() : std::make_unique<RGBDynamikanpassung000>();
        int ints[1] = {16383};
        // No block is set on the interface here, so these numbers have to equal the settings a
        // fresh interface starts with.
        double block[5] = {0.125, 0.5, 0.2989, 0.5866, 0.1145};
        direct->SetParameter(ints, block);
        direct->SetParameterAllgemein(ints, block);
        direct->DynamikanpassungMitEntsaettigung(kDynLevel, want[0].get(), want[1].get(), want[2].get());
        for (int k = 0; k < 3; ++k)
            EXPECT_EQ(FirstMismatch(planes_[k].get(), Pixels(want[k].get())), "") << method << " plane " << k;
        // Without this check, two runs that both left the planes untouched would also pass as
        // equal.
        EXPECT_NE(Pixels(planes_[0].get()), Pixels(RandomPlane(kDynRows, kDynColumns, 1, 16383).get()))
            << "not adapted";
    }
}

TEST_F(Dynamics, StepLinesBusyFlagAndMissingPlanes) {
    ASSERT_EQ(Run(14002), 0);
    CTimeTable* steps = iface_->StepTable();
    // One run leaves exactly two lines. The missing second plane further down is answered with 8
    // instead of a run.
    ASSERT_EQ(steps->count, 2);
    EXPECT_STREQ(steps->texts[0], "Start : 6 10 0 0");
    EXPECT_STREQ(steps->texts[1], "Ende : 6 10 0 0");
    EXPECT_FALSE(iface_->BusyFlag());
    EXPECT_EQ(base_->RGBDynamikanpassung(14002, kDynLevel, planes_[0].get(), nullptr, planes_[2].get()), 8);
}

} // namespace

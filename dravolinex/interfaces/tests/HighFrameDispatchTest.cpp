/*
 * Checks that the high-frame colour operations pick the right interpolation class for an id and a
 * mode, and that their pixels equal that class run alone. An entry operation fixes the mode and
 * records it in the interface, then runs the class; the core forms take no mode and rely on the
 * entry call before them. Further tests follow the border, which is zeroed, filled by strips or
 * left to the variant, together with the step lines each way leaves. The last test covers repeated
 * frames and failed allocations.
 */
#include "AllocationCounter.h"
#include "dravolinex/interfaces/TolunMethodIds.h"
#include "dravolinex/interfaces/tests/InterfaceTestSupport.h"
#include "dravolinex/interpolation/HFFarbinterpolationC000.h"
#include "dravolinex/testing/BayerTestKit.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

namespace ids = dlx::ids;
using dlx::testing::AsMatrix;
using dlx::testing::Plane;
using dlx::testing::PlanesEqual;
using dlx::testing::Region;

// The generator's sequence is fixed by the C++ standard, so a seed gives the same picture on every
// platform. The remainder keeps values within 0 to 16383, the fresh interface's maximum.
Plane RandomRaw14(int rows, int cols, unsigned seed) {
    Plane p(rows, cols);
    std::mt19937 rng(seed);
    for (auto& v : p.values)
        v = uint16_t(rng() % 16384);
    return p;
}

// The matrices refer to the planes' pixels, so what an operation writes through mr is read back
// from r. Keep the planes declared first, because members are initialised in declaration order and
// the matrices are made from them. Pixels that were not written keep the fill value and so take
// part in comparisons.
struct HighFrameRgb {
    Plane r, g, b;
    CI2Matrix mr, mg, mb;
    HighFrameRgb(int rows, int cols, uint16_t fill = 7)
        : r(rows, cols, fill), g(rows, cols, fill), b(rows, cols, fill), mr(AsMatrix(r)), mg(AsMatrix(g)),
          mb(AsMatrix(b)) {}
};

// Only the first int carries the border value and the rest are zero. An ASSERT in a void helper
// ends the helper alone, so the calling test carries on after a failure here.
void SetHighFrameBorder(TolunInterpolationsInterface* iface, int value) {
    int ints[40] = {value};
    double doubles[11] = {};
    ASSERT_EQ(iface->SetParameter(ids::kParamHighFrameBorder, ints, doubles), 0);
}

using Entry = int (TolunInterpolationsInterface::*)(int, CBereich_Offset*, CI2Matrix*, CI2Matrix*, CI2Matrix*,
                                                    CI2Matrix*);
using Core = int (TolunInterpolationsInterface1::*)(int, CBereich_Offset*, CI2Matrix*, CI2Matrix*, CI2Matrix*,
                                                    CI2Matrix*);

// The entry operation that sets the mode, the id, the class expected and the class run directly with the mode.
struct RowCase {
    const char* label;
    Entry entry;
    Core core;
    int id;
    // Compared with the class name the interface reports, after the entry call and again after the
    // core call.
    const char* ran;
    std::function<void(CBereich_Offset*, CI2Matrix*, CI2Matrix*, CI2Matrix*, CI2Matrix*)> direct;
};

// Captures the constructor arguments by value and builds a new object at each call, so no state
// passes from one run to the next. With no arguments the class is default-constructed, as for the
// two classes that take no mode.
template <class V, class... Args> auto DirectHighFrame(Args... args) {
    return [=](CBereich_Offset* a, CI2Matrix* raw, CI2Matrix* r, CI2Matrix* g, CI2Matrix* b) {
        V v(args...);
        v.Interpolate(a, raw, r, g, b);
    };
}

using I = TolunInterpolationsInterface;
using I1 = TolunInterpolationsInterface1;
// The same id can lead to different classes, depending on the mode of the entry operation. Id 3002
// runs HFFarbinterpolation001 at mode 12 but HFFarbinterpolationA001 at mode 16, and 3008 goes
// from HFFarbinterpolation007 to HFFarbinterpolationB001 in the same way. Id 7000 ends at the
// class of 3015, and the last row passes 3014 to a doubled form that uses its own class
// regardless.
const RowCase kRowCases[] = {
    {"Narrow3014", &I::HighframeInterpolation1, &I1::HighframeInterpolation1OhneRand, 3014, "HFFarbinterpolationA003",
     DirectHighFrame<HFFarbinterpolationA003>(12)},
    {"Narrow3002Mode12", &I::HighframeInterpolation1, &I1::HighframeInterpolation1OhneRand, 3002,
     "HFFarbinterpolation001", DirectHighFrame<HFFarbinterpolation001>()},
    {"Narrow3002Mode16", &I::HighframeInterpolation1_ICX282AQ_8s, &I1::HighframeInterpolation1OhneRand, 3002,
     "HFFarbinterpolationA001", DirectHighFrame<HFFarbinterpolationA001>(16)},
    {"Narrow3003Mode4", &I::HighframeInterpolation1_ICX282AQ_2s, &I1::HighframeInterpolation1OhneRand, 3003,
     "HFFarbinterpolationA001", DirectHighFrame<HFFarbinterpolationA001>(4)},
    {"Narrow3004Mode8", &I::HighframeInterpolation1_ICX285AQ_4s, &I1::HighframeInterpolation1OhneRand, 3004,
     "HFFarbinterpolationA002", DirectHighFrame<HFFarbinterpolationA002>(8)},
    {"Narrow3014Mode10", &I::HighframeInterpolation1_ICX629CQZ_2_10, &I1::HighframeInterpolation1OhneRand, 3014,
     "HFFarbinterpolationA003", DirectHighFrame<HFFarbinterpolationA003>(10)},
    {"Doubled3015", &I::HighframeInterpolation2, &I1::HighframeInterpolation2OhneRand, 3015, "HFFarbinterpolationB008",
     DirectHighFrame<HFFarbinterpolationB008>(12)},
    {"Doubled3008Mode12", &I::HighframeInterpolation2, &I1::HighframeInterpolation2OhneRand, 3008,
     "HFFarbinterpolation007", DirectHighFrame<HFFarbinterpolation007>()},
    {"Doubled3008Mode16", &I::HighframeInterpolation2_ICX282AQ_8s, &I1::HighframeInterpolation2OhneRand, 3008,
     "HFFarbinterpolationB001", DirectHighFrame<HFFarbinterpolationB001>(16)},
    {"Doubled3010Mode4", &I::HighframeInterpolation2_ICX282AQ_2s, &I1::HighframeInterpolation2OhneRand, 3010,
     "HFFarbinterpolationB002", DirectHighFrame<HFFarbinterpolationB002>(4)},
    {"Doubled3011Mode8", &I::HighframeInterpolation2_ICX285AQ_4s, &I1::HighframeInterpolation2OhneRand, 3011,
     "HFFarbinterpolationB004", DirectHighFrame<HFFarbinterpolationB004>(8)},
    {"Doubled3012", &I::HighframeInterpolation2, &I1::HighframeInterpolation2OhneRand, 3012, "HFFarbinterpolationB006",
     DirectHighFrame<HFFarbinterpolationB006>(12)},
    {"Doubled3013", &I::HighframeInterpolation2, &I1::HighframeInterpolation2OhneRand, 3013, "HFFarbinterpolationB007",
     DirectHighFrame<HFFarbinterpolationB007>(12)},
    {"Doubled3009", &I::HighframeInterpolation2, &I1::HighframeInterpolation2OhneRand, 3009, "HFFarbinterpolationB001",
     DirectHighFrame<HFFarbinterpolationB001>(12)},
    {"Doubled7000", &I::HighframeInterpolation2, &I1::HighframeInterpolation2OhneRand, 7000, "HFFarbinterpolationB008",
     DirectHighFrame<HFFarbinterpolationB008>(12)},
    {"TenColumnDoubledAnyId", &I::HighframeInterpolation2_ICX629CQZ_2_10, &I1::HighframeInterpolation2xOhneRand, 3014,
     "HFFarbinterpolationD002", DirectHighFrame<HFFarbinterpolationD002>(10)},
};

class HighFrameRows : public FreshInterface, public ::testing::WithParamInterface<RowCase> {};

TEST_P(HighFrameRows, RunTheirVariant) {
    const RowCase& k = GetParam();
    Plane raw = RandomRaw14(40, 160, 5);
    CI2Matrix mraw = AsMatrix(raw);
    // The entry operation sets the mode and runs its class; the core form then equals the class run directly.
    HighFrameRgb whole(90, 90);
    // Both ends of a region are included, so rows 0 to 39 and columns 0 to 159 cover the whole 40
    // by 160 picture.
    CBereich_Offset a = Region(0, 0, 39, 159, 1);
    // This call has to come before the core call below, which has no mode argument and works with
    // the mode set here. Its pixels are not compared.
    EXPECT_EQ((base_.get()->*k.entry)(k.id, &a, &mraw, &whole.mr, &whole.mg, &whole.mb), 0);
    EXPECT_STREQ(iface_->LastRan(), k.ran);
    HighFrameRgb got(90, 90), want(90, 90);
    // The operations take the region through a non-const pointer, so each run gets its own copy.
    // The area starts away from the origin to bring the offsets into the comparison.
    CBereich_Offset a1 = Region(2, 3, 37, 150, 2), a2 = a1;
    EXPECT_EQ(std::invoke(k.core, iface_, k.id, &a1, &mraw, &got.mr, &got.mg, &got.mb), 0);
    EXPECT_STREQ(iface_->LastRan(), k.ran);
    k.direct(&a2, &mraw, &want.mr, &want.mg, &want.mb);
    EXPECT_TRUE(PlanesEqual(want.r, got.r, "R"));
    EXPECT_TRUE(PlanesEqual(want.g, got.g, "G"));
    EXPECT_TRUE(PlanesEqual(want.b, got.b, "B"));
}

// The labels become part of the test names, so they must be unique and hold only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Ids, HighFrameRows, ::testing::ValuesIn(kRowCases),
                         [](const ::testing::TestParamInfo<RowCase>& i) { return std::string(i.param.label); });

TEST_F(FreshInterface, HighFrameBorderWidthsAndMaximum) {
    // The width depends on the id alone here, as no frame has been run and no mode chosen.
    for (int id : {3002, 3003, 3004, 3014})
        EXPECT_EQ(base_->GetMaxBMIRand(id), 8) << id;
    EXPECT_EQ(base_->GetMaxBMIRand(3008), 10);
    for (int id : {3009, 3010, 3011, 3012, 3013, 3015})
        EXPECT_EQ(base_->GetMaxBMIRand(id), 6) << id;
    EXPECT_EQ(iface_->Member<HFFarbinterpolationB008>()->MaxGrauwert, 16383);
    int ints[40] = {1000};
    double doubles[11] = {};
    // One call reaches classes of different families although none of them has run yet. A new
    // member that is left out of this hand-over would keep its old maximum.
    base_->SetParameter(ids::kParamMaxGrey, ints, doubles);
    EXPECT_EQ(iface_->Member<HFFarbinterpolationA003>()->MaxGrauwert, 1000);
    EXPECT_EQ(iface_->Member<HFFarbinterpolation007>()->MaxGrauwert, 1000);
    EXPECT_EQ(iface_->Member<HFFarbinterpolationD002>()->MaxGrauwert, 1000);
}

TEST_F(FreshInterface, HighFrameGeometryIsRecordedAndFactorsKept) {
    Plane raw = RandomRaw14(30, 120, 1);
    CI2Matrix mraw = AsMatrix(raw);
    HighFrameRgb out(60, 60);
    CBereich_Offset a = Region(0, 0, 29, 119, 0);
    // The record is replaced as a whole by the next entry call. Its first number is the mode, 10
    // here and 12 after the second call, matching what the two members report below.
    base_->HighframeInterpolation2_ICX629CQZ_2_10(3015, &a, &mraw, &out.mr, &out.mg, &out.mb);
    EXPECT_EQ(std::vector<int>(iface_->HighFrameGeometry(), iface_->HighFrameGeometry() + 5),
              (std::vector<int>{10, 2, 10, 4, 4}));
    base_->HighframeInterpolation1(3014, &a, &mraw, &out.mr, &out.mg, &out.mb);
    EXPECT_EQ(std::vector<int>(iface_->HighFrameGeometry(), iface_->HighFrameGeometry() + 5),
              (std::vector<int>{12, 1, 6, 4, 4}));
    EXPECT_EQ(iface_->Member<HFFarbinterpolationA003>()->Mode(), 12);
    // The later call at mode 12 went to another class, so this member still has the 10 from its
    // own run.
    EXPECT_EQ(iface_->Member<HFFarbinterpolationD002>()->Mode(), 10);
    // A missing region and a missing grey output are both answered with 8.
    EXPECT_EQ(base_->HighframeInterpolation1(3014, nullptr, &mraw, &out.mr, &out.mg, &out.mb), 8);
    EXPECT_EQ(base_->HighframeInterpolationGrau2_ICX285AQ_4s(3015, &a, &mraw, nullptr), 8);
}

// Border value 0: the core pass on the fitted area and zeros in the outer border of the id's width; the step
// table holds Start and Kernbereich. Border value 1: the strips fill the border (a flat frame stays flat).
TEST_F(FreshInterface, HighFrameBorderZeroAndStrips) {
    Plane raw = RandomRaw14(48, 192, 9);
    CI2Matrix mraw = AsMatrix(raw);
    SetHighFrameBorder(base_.get(), 0);
    // Starts at 9, so a zero found in the border must have been written there. The 192 raw columns
    // give 32 output columns, six to one.
    HighFrameRgb out(48, 32, 9);
    CBereich_Offset a = Region(0, 0, 47, 191, 0);
    ASSERT_EQ(base_->HighframeInterpolation1(3014, &a, &mraw, &out.mr, &out.mg, &out.mb), 0);
    HighFrameRgb core(48, 32, 9);
    CBereich_Offset a2 = a;
    // Runs after the entry call and so uses its mode 12. The result supplies the expected inner
    // pixels.
    iface_->HighframeInterpolation1OhneRand(3014, &a2, &mraw, &core.mr, &core.mg, &core.mb);
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 32; ++x) {
            // The width for 3014 is 8, so rows 0 to 7 and 40 to 47 and columns 0 to 7 and 24 to 31
            // are border. Rows 8 to 39 and columns 8 to 23 remain for the comparison with the core
            // pass.
            const bool border = y < 8 || y >= 40 || x < 8 || x >= 24;
            for (const auto& [p, q] :
                 {std::pair{&out.r, &core.r}, std::pair{&out.g, &core.g}, std::pair{&out.b, &core.b}})
                ASSERT_EQ(p->at(y, x), border ? 0 : q->at(y, x)) << y << "," << x;
        }
    auto steps = Steps(iface_->StepTable());
    ASSERT_EQ(steps.size(), 2u);
    EXPECT_EQ(steps[0], std::make_pair(0, std::string("Start")));
    EXPECT_EQ(steps[1], std::make_pair(1, std::string("Kernbereich")));

    // The grey form leaves its border as the core wrote it.
    Plane grey(96, 96, 9);
    CI2Matrix mgrey = AsMatrix(grey);
    // The border value is still 0, yet the corner keeps its starting 9, so the grey form does no
    // zeroing. At this entry's mode, id 3015 runs HFFarbinterpolationB001 and not the
    // HFFarbinterpolationB008 it gets at mode 12.
    base_->HighframeInterpolationGrau2_ICX285AQ_4s(3015, &a, &mraw, &mgrey);
    EXPECT_EQ(grey.at(0, 0), 9);
    EXPECT_STREQ(iface_->LastRan(), "HFFarbinterpolationB001");

    SetHighFrameBorder(base_.get(), 1);
    Plane flat(48, 192, 3000);
    CI2Matrix mflat = AsMatrix(flat);
    struct Form {
        Entry entry;
        int rows, cols;
    };
    // The sizes follow from whole groups of raw columns. At mode 12, 192 columns make 16 groups
    // and give 32 columns, or 64 when doubled; at mode 4, 48 groups give 192. At mode 10 only 19
    // groups fit, giving 76 columns, and the last two raw columns are left over.
    for (const Form f : {Form{&I::HighframeInterpolation1, 48, 32}, Form{&I::HighframeInterpolation2, 96, 64},
                         Form{&I::HighframeInterpolation2_ICX282AQ_2s, 96, 192},
                         Form{&I::HighframeInterpolation2_ICX629CQZ_2_10, 96, 76}}) {
        // The planes start at 9, so a pixel that neither the core nor a strip reaches shows up
        // against the expected 3000.
        HighFrameRgb o(f.rows, f.cols, 9);
        ASSERT_EQ((base_.get()->*f.entry)(3015, &a, &mflat, &o.mr, &o.mg, &o.mb), 0);
        for (const Plane* p : {&o.r, &o.g, &o.b})
            for (int y = 0; y < f.rows; ++y)
                for (int x = 0; x < f.cols; ++x)
                    ASSERT_EQ(p->at(y, x), 3000) << iface_->LastRan() << " " << y << "," << x;
        steps = Steps(iface_->StepTable());
        // At least the start line, the core line and four strips. Lines about failed border copies
        // may add to that.
        ASSERT_GE(steps.size(), 6u);
        const std::pair<int, std::string> strips[] = {
            {1, "Kernbereich"}, {2, "Linker Rand"}, {3, "Rechter Rand"}, {4, "Oberer Rand"}, {5, "Unterer Rand"}};
        // Begins behind the start line at index 0.
        size_t at = 1;
        for (const auto& s : strips) {
            // Lines reporting a failed border copy may stand between the strips and are passed
            // over, so their number does not matter. The strips themselves must still come in this
            // order with these numbers.
            while (at < steps.size() && steps[at].second == "Randcopy - Fehler")
                ++at;
            ASSERT_LT(at, steps.size());
            EXPECT_EQ(steps[at++], s);
        }
    }
}

// These entries run a class of their own that handles the border itself. The comparison object is
// new in each round, so a setting left over from an earlier round in the interface would show as a
// difference.
TEST_F(FreshInterface, TenColumnFormsRunAFreshVariant) {
    Plane raw = RandomRaw14(20, 100, 4);
    CI2Matrix mraw = AsMatrix(raw);
    using Op = int (HFFarbinterpolationC000::*)(CBereich_Offset*, CI2Matrix*, CI2Matrix*, CI2Matrix*, CI2Matrix*);
    struct Form {
        Entry entry;
        Op op;
    };
    // The outer loop makes the second half of the rounds start from an interface that has already
    // run with the other border value.
    for (int border : {0, 1})
        for (const Form f :
             {Form{&I::HighframeInterpolation1_ICX629CQZ_4_10, &HFFarbinterpolationC000::Interpolate_10_4__1_1},
              Form{&I::HighframeInterpolation2_ICX629CQZ_4_10, &HFFarbinterpolationC000::Interpolate_10_8__1_2},
              Form{&I::HighframeInterpolation1_ICX629CQZ_4_20, &HFFarbinterpolationC000::Interpolate_10_2__1_1},
              Form{&I::HighframeInterpolation2_ICX629CQZ_4_20, &HFFarbinterpolationC000::Interpolate_10_4__1_2}}) {
            SetHighFrameBorder(base_.get(), border);
            HighFrameRgb got(50, 90), want(50, 90);
            CBereich_Offset a = Region(0, 0, 19, 99, 1), a2 = a;
            EXPECT_EQ((base_.get()->*f.entry)(3014, &a, &mraw, &got.mr, &got.mg, &got.mb), 0);
            EXPECT_STREQ(iface_->LastRan(), "HFFarbinterpolationC000");
            HFFarbinterpolationC000 c;
            // The border setting goes to the variant as a flag. That is why the step table below
            // has just two lines for either value, with none for strips.
            c.borderFill = border != 0;
            (c.*f.op)(&a2, &mraw, &want.mr, &want.mg, &want.mb);
            EXPECT_TRUE(PlanesEqual(want.r, got.r, "R"));
            EXPECT_TRUE(PlanesEqual(want.g, got.g, "G"));
            EXPECT_TRUE(PlanesEqual(want.b, got.b, "B"));
            const auto steps = Steps(iface_->StepTable());
            ASSERT_EQ(steps.size(), 2u);
            EXPECT_EQ(steps[1], std::make_pair(1, std::string("Kernbereich")));
            // A region without a whole group: 0, nothing written.
            HighFrameRgb none(50, 90, 5);
            // Columns 0 to 8 are nine, one short of a group of ten. The call still returns 0, and
            // the green plane must keep its fill of 5.
            CBereich_Offset thin = Region(0, 0, 19, 8, 0);
            EXPECT_EQ((base_.get()->*f.entry)(3015, &thin, &mraw, &none.mr, &none.mg, &none.mb), 0);
            EXPECT_TRUE(PlanesEqual(Plane(50, 90, 5), none.g));
        }
}

// Frame after frame of one size: the strips' work images are kept, the variants allocate nothing; a failed
// allocation of the work images gives 2.
TEST_F(FreshInterface, HighFrameFramesOfOneSizeAllocateNothing) {
    Plane raw = RandomRaw14(48, 192, 12);
    CI2Matrix mraw = AsMatrix(raw);
    HighFrameRgb out(96, 64);
    CBereich_Offset a = Region(0, 0, 47, 191, 0);
    // The first frame may allocate the work images, so it runs before counting begins.
    ASSERT_EQ(base_->HighframeInterpolation2(3015, &a, &mraw, &out.mr, &out.mg, &out.mb), 0);
    HighFrameRgb ten(40, 80);
    {
        dlx::testing::AllocationCount count;
        for (int k = 0; k < 3; ++k)
            ASSERT_EQ(base_->HighframeInterpolation2(3015, &a, &mraw, &out.mr, &out.mg, &out.mb), 0);
        // This entry has not run before on this interface, so even its first frame must manage
        // without an allocation. Its output planes are made ahead of the counter for the same
        // reason.
        ASSERT_EQ(base_->HighframeInterpolation1_ICX629CQZ_4_10(3014, &a, &mraw, &ten.mr, &ten.mg, &ten.mb), 0);
        EXPECT_EQ(count.Count(), 0);
    }
    // A new interface is needed because the other one already holds its work images and would have
    // nothing left to allocate. It is built before the failure begins, so that only the operation
    // meets it.
    auto fresh = std::unique_ptr<TolunInterpolationsInterface>(CreateTolunInterpolationsInterface(16383));
    int result = -1;
    {
        dlx::testing::AllocationFailure fail(0);
        // The result is stored and checked after the scope ends, so that the test framework's own
        // allocations are not made to fail.
        result = fresh->HighframeInterpolation2(3015, &a, &mraw, &out.mr, &out.mg, &out.mb);
    }
    EXPECT_EQ(result, 2);
}

} // namespace

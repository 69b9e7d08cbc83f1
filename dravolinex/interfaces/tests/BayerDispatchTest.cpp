// The Bayer dispatch tables of the interface: which variant each id runs in the core form (and so in the full,
// core-and-border and strip forms), in the direct form and in the green forms.

#include "InterfaceTestSupport.h"
#include "dravolinex/interfaces/TolunMethodIds.h"
#include "dravolinex/testing/BayerTestKit.h"

#include <string>

namespace {

using dlx::testing::Plane;
using dlx::testing::Region;

struct DispatchCase {
    int id;
    const char* ran; // null: nothing runs
};

std::string DispatchCaseName(const ::testing::TestParamInfo<DispatchCase>& info) {
    return std::to_string(info.param.id);
}

struct DispatchFrame {
    Plane raw, r, g, b;
    CI2Matrix mraw, mr, mg, mb;
    CBereich_Offset area;
    DispatchFrame(int rows, int columns)
        : raw(dlx::testing::Mosaic(dlx::testing::MakeScene(dlx::testing::Scene::Gradient, rows, columns), 0)),
          r(rows, columns, 3), g(rows, columns, 3), b(rows, columns, 3) {
        mraw = dlx::testing::AsMatrix(raw);
        mr = dlx::testing::AsMatrix(r);
        mg = dlx::testing::AsMatrix(g);
        mb = dlx::testing::AsMatrix(b);
        area = Region(0, 0, rows - 1, columns - 1, 0);
    }
};

class CoreTable : public FreshInterface, public ::testing::WithParamInterface<DispatchCase> {};

TEST_P(CoreTable, RunsTheVariantOfItsRow) {
    DispatchFrame f(48, 52);
    EXPECT_EQ(iface_->BayermaskenInterpolationOhneRand(GetParam().id, &f.area, &f.mraw, &f.mr, &f.mg, &f.mb), 0);
    EXPECT_STREQ(iface_->LastRan(), GetParam().ran);
}

// Ids of variants not built yet take the default row until their variant joins.
INSTANTIATE_TEST_SUITE_P(
    Rows, CoreTable,
    ::testing::Values(DispatchCase{2019, "BMFarbinterpolation017_ZBS01"},
                      DispatchCase{2020, "BMFarbinterpolation017_ZBS02"},
                      DispatchCase{2021, "BMFarbinterpolation017_ZBS03"}, DispatchCase{2042, "BMFarbinterpolation041"},
                      DispatchCase{2043, "BMFarbinterpolation042"}, DispatchCase{2044, "BMFarbinterpolation043"},
                      DispatchCase{2105, "BMFarbinterpolationD004"}, DispatchCase{2109, "BMFarbinterpolationD008"},
                      DispatchCase{2113, "BMFarbinterpolationD012"}, DispatchCase{2114, "BMFarbinterpolationD013"},
                      DispatchCase{2117, "BMFarbinterpolationD016"}, DispatchCase{2119, "BMFarbinterpolationD018"},
                      DispatchCase{2116, "BMFarbinterpolationD015"}, DispatchCase{2118, "BMFarbinterpolationD017"},
                      DispatchCase{2120, "BMFarbinterpolationD019"}, DispatchCase{2131, "BMFarbinterpolationD030"},
                      DispatchCase{2132, "BMFarbinterpolationD031"}, DispatchCase{2133, "BMFarbinterpolationD032"},
                      DispatchCase{2018, "BMFarbinterpolation017"}, DispatchCase{2015, "BMFarbinterpolation014"},
                      DispatchCase{2027, "BMFarbinterpolation026"}, DispatchCase{2032, "BMFarbinterpolation031"},
                      DispatchCase{2034, "BMFarbinterpolation033"}, DispatchCase{2035, "BMFarbinterpolation034"},
                      DispatchCase{2036, "BMFarbinterpolation035"}, DispatchCase{2037, "BMFarbinterpolation036"},
                      DispatchCase{2038, "BMFarbinterpolation037"}, DispatchCase{2041, "BMFarbinterpolation040"},
                      DispatchCase{1015, "BMFarbinterpolation017"}, DispatchCase{2039, "BMFarbinterpolation017"},
                      DispatchCase{1, "BMFarbinterpolation017"}, DispatchCase{0, "BMFarbinterpolation017"}),
    DispatchCaseName);

// The core form's variant writes the same planes as the variant run on its own.
TEST_F(FreshInterface, CoreFormOutputIsTheVariantsOwn) {
    DispatchFrame f(40, 44), alone(40, 44);
    ASSERT_EQ(iface_->BayermaskenInterpolationOhneRand(2113, &f.area, &f.mraw, &f.mr, &f.mg, &f.mb), 0);
    BMFarbinterpolationD012 d012;
    d012.MaxGrauwert = 16383;
    ASSERT_EQ(d012.Interpolate(&alone.area, &alone.mraw, &alone.mr, &alone.mg, &alone.mb), 0);
    EXPECT_TRUE(dlx::testing::PlanesEqual(alone.g, f.g, "G"));
    EXPECT_TRUE(dlx::testing::PlanesEqual(alone.r, f.r, "R"));
}

class DirectTable : public FreshInterface, public ::testing::WithParamInterface<DispatchCase> {};

TEST_P(DirectTable, RunsTheVariantOfItsRowStraightIntoTheOutputs) {
    DispatchFrame f(48, 52);
    const int rc = base_->BayermaskenInterpolation(GetParam().id, &f.area, &f.mraw, &f.mr, &f.mg, &f.mb, nullptr,
                                                   nullptr, nullptr);
    EXPECT_EQ(rc, 0);
    EXPECT_STREQ(iface_->LastRan(), GetParam().ran);
    EXPECT_NE(f.g.at(20, 20), 3);
    for (int k = 0; k < 3; ++k)
        EXPECT_EQ(iface_->AuxPlane(k).data, nullptr);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, DirectTable,
    ::testing::Values(DispatchCase{2018, "BMFarbinterpolation017"}, DispatchCase{2042, "BMFarbinterpolation041"},
                      DispatchCase{2043, "BMFarbinterpolation042"}, DispatchCase{2044, "BMFarbinterpolation043"},
                      DispatchCase{2105, "BMFarbinterpolationD004"}, DispatchCase{2109, "BMFarbinterpolationD008"},
                      DispatchCase{2113, "BMFarbinterpolationD012"}, DispatchCase{2114, "BMFarbinterpolationD013"},
                      DispatchCase{2117, "BMFarbinterpolationD016"}, DispatchCase{2119, "BMFarbinterpolationD018"},
                      DispatchCase{2116, "BMFarbinterpolationD015"}, DispatchCase{2118, "BMFarbinterpolationD017"},
                      DispatchCase{2120, "BMFarbinterpolationD019"}, DispatchCase{2131, "BMFarbinterpolationD030"},
                      DispatchCase{2132, "BMFarbinterpolationD031"}, DispatchCase{2133, "BMFarbinterpolationD032"},
                      DispatchCase{2027, "BMFarbinterpolation026"},
                      // The sieve rows, straight while the sieve switch is clear (036, 037 and 040 need a
                      // larger frame than this one for their border of 40).
                      DispatchCase{2032, "BMFarbinterpolation031"}, DispatchCase{2034, "BMFarbinterpolation033"},
                      DispatchCase{2035, "BMFarbinterpolation034"}, DispatchCase{2036, "BMFarbinterpolation035"},
                      // 014 is the default: 2015 and every id not listed.
                      DispatchCase{2015, "BMFarbinterpolation014"}, DispatchCase{2019, "BMFarbinterpolation014"},
                      DispatchCase{2039, "BMFarbinterpolation014"}, DispatchCase{1, "BMFarbinterpolation014"}),
    DispatchCaseName);

// 1015 runs the older 14 with the two scratch planes and reports its area mapping.
TEST_F(FreshInterface, DirectFormRunsTheOlderCurvatureWithScratchPlanes) {
    DispatchFrame f(48, 52);
    dlx::testing::Plane x(48, 52, 0), y(48, 52, 0);
    CI2Matrix mx = dlx::testing::AsMatrix(x), my = dlx::testing::AsMatrix(y);
    CBereichsAbbildung map;
    EXPECT_EQ(base_->BayermaskenInterpolation(1015, &f.area, &f.mraw, &f.mr, &f.mg, &f.mb, &mx, &my, &map), 1);
    EXPECT_STREQ(iface_->LastRan(), "BMFarbinterpolation14");
    EXPECT_NE(f.g.at(20, 20), 3);
    EXPECT_EQ(map.source.frameRows, 48);
    EXPECT_EQ(map.source.firstRow, 2);
    // Without scratch planes it refuses and writes nothing.
    DispatchFrame g(48, 52);
    EXPECT_EQ(base_->BayermaskenInterpolation(1015, &g.area, &g.mraw, &g.mr, &g.mg, &g.mb, nullptr, nullptr, nullptr),
              8);
    EXPECT_EQ(g.g.at(20, 20), 3);
}

// Green: D018's green pass whatever the id, core and strips; the flags are set only during the call.
TEST_F(FreshInterface, GreenFormsRunD018AndClearTheirFlags) {
    for (const int id : {2119, 2133, 7}) {
        DispatchFrame f(50, 61);
        ASSERT_EQ(base_->BayermaskenInterpolationGruen(id, &f.area, &f.mraw, &f.mg), 0) << id;
        EXPECT_STREQ(iface_->LastRan(), "BMFarbinterpolationD018");
        EXPECT_FALSE(iface_->RunningFlag());
        EXPECT_FALSE(iface_->GreenFlag());
        const CTimeTable* steps = iface_->StepTable();
        ASSERT_EQ(steps->count, 6) << id;
        for (int i = 0; i < 6; ++i)
            EXPECT_EQ(steps->ids[i], i);
        EXPECT_EQ(std::string(steps->texts[0]), "Start : 50 61 0 0");
        EXPECT_EQ(std::string(steps->texts[4]).rfind("Oberer Rand", 0), 0u);
        // The strips fill the border: no pixel keeps the fill value.
        for (int y = 0; y < 50; ++y)
            for (int x = 0; x < 61; ++x)
                ASSERT_NE(f.g.at(y, x), 3) << id << ": " << y << "," << x;
    }
}

// A cancel is returned as the code of whoever counted: 017's own counter gives 3, the monitor of the hue variants 5.
TEST_F(FreshInterface, CancelReturnsTheCountersCode) {
    void* fn = reinterpret_cast<void*>(&CancelAtOnce);
    base_->SetParameter(dlx::ids::kParamProgressFn, &fn);
    int interval = 1;
    base_->SetParameter(dlx::ids::kParamReportInterval, &interval, nullptr);
    for (const auto& [id, code] : {std::pair{2018, 3}, std::pair{2117, 5}}) {
        DispatchFrame f(240, 260); // 017 counts a unit per 10000 pixels
        EXPECT_EQ(base_->BayermaskenInterpolation(id, &f.area, &f.mraw, &f.mr, &f.mg, &f.mb), code) << id;
        EXPECT_FALSE(iface_->RunningFlag());
        EXPECT_EQ(iface_->StepTable()->count, 1) << id;
    }
}

// The strip form reports a strip's work size; one strip at a time writes only its target rectangle.
TEST_F(FreshInterface, StripFormWritesOnlyItsTarget) {
    DispatchFrame f(70, 80);
    const int b = base_->GetMaxBMIRand(2133), m = 2 * b + 2;
    ASSERT_EQ(iface_->BayermaskenInterpolationRand(2, 2133, &f.area, &f.mraw, &f.mr, &f.mg, &f.mb), 0);
    EXPECT_EQ(iface_->LastStripRows(), b + 2 * m);
    EXPECT_EQ(iface_->LastStripColumns(), 80 + 2 * m);
    for (int y = 0; y < 70; ++y)
        for (int x = 0; x < 80; ++x) {
            const bool target = y >= 70 - b;
            ASSERT_EQ(f.g.at(y, x) != 3, target) << y << "," << x;
        }
    // Any other side number is the left strip.
    DispatchFrame left(70, 80);
    ASSERT_EQ(iface_->BayermaskenInterpolationRand(9, 2133, &left.area, &left.mraw, &left.mr, &left.mg, &left.mb), 0);
    EXPECT_EQ(iface_->LastStripColumns(), b + 2 * m);
    EXPECT_NE(left.g.at(35, 0), 3);
    EXPECT_EQ(left.g.at(35, b), 3);
}

} // namespace

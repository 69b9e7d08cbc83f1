// The interface's auxiliary planes: sizes, the area with the phase of a plane starting at the region's first
// pixel, and repeated creates and deletes.

#include "InterfaceTestSupport.h"
#include "dravolinex/testing/BayerTestKit.h"

namespace {

using dlx::testing::Region;

TEST_F(FreshInterface, AuxiliaryAreaTakesThePhaseOfTheRegionsFirstPixel) {
    CI2Matrix plane;
    plane.rows = 30;
    plane.columns = 40;
    struct Case {
        int r0, c0, phase, want;
    };
    for (const Case c : {Case{3, 5, 0, 3}, Case{2, 4, 0, 0}, Case{2, 4, 2, 2}, Case{1, 0, 2, 0}, Case{0, 7, 1, 0}}) {
        CBereich_Offset region = Region(c.r0, c.c0, c.r0 + 29, c.c0 + 39, c.phase);
        region.flag = true;
        ASSERT_EQ(iface_->CreateAntiMoireBildStrukturen(&region, &plane), 0);
        const CBereich_Offset& a = iface_->AuxArea();
        EXPECT_EQ(a.phase, c.want) << c.r0 << "," << c.c0;
        EXPECT_TRUE(a.flag);
        EXPECT_EQ(a.firstRow, 0);
        EXPECT_EQ(a.firstColumn, 0);
        EXPECT_EQ(a.lastRow, 29);
        EXPECT_EQ(a.lastColumn, 39);
        for (int k = 0; k < 3; ++k) {
            EXPECT_NE(iface_->AuxPlane(k).data, nullptr);
            EXPECT_EQ(iface_->AuxPlane(k).rows, 30);
            EXPECT_EQ(iface_->AuxPlane(k).columns, 40);
        }
    }
    EXPECT_EQ(iface_->DeleteAntiMoireBildStrukturen(), 0);
    for (int k = 0; k < 3; ++k)
        EXPECT_EQ(iface_->AuxPlane(k).data, nullptr);
}

TEST_F(FreshInterface, GreenAuxiliaryPlaneHasTheRegionsSize) {
    CBereich_Offset region = Region(10, 20, 109, 219, 3);
    ASSERT_EQ(iface_->CreateGruenHilfsbild(&region), 0);
    EXPECT_EQ(iface_->AuxPlane(1).rows, 100);
    EXPECT_EQ(iface_->AuxPlane(1).columns, 200);
    EXPECT_EQ(iface_->AuxPlane(0).data, nullptr);
    const CBereich_Offset& a = iface_->AuxArea();
    EXPECT_EQ(a.lastRow, 99);
    EXPECT_EQ(a.lastColumn, 199);
    EXPECT_EQ(a.phase, 0); // the phase is left as it was
    ASSERT_EQ(iface_->CreateRGBHilfsbilder(&region), 0);
    for (int k = 0; k < 3; ++k)
        EXPECT_EQ(iface_->AuxPlane(k).rows, 100);
}

// Creates without deletes in between and deletes of either kind one after the other neither leak nor free twice
// (the sanitizer build watches).
TEST_F(FreshInterface, RepeatedCreatesAndDeletesAreSafe) {
    CI2Matrix plane;
    plane.rows = 8;
    plane.columns = 9;
    CBereich_Offset region = Region(0, 0, 7, 8, 1);
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(iface_->CreateAntiMoireBildStrukturen(&region, &plane), 0);
        ASSERT_EQ(iface_->CreateGruenHilfsbild(&region), 0);
        ASSERT_EQ(iface_->CreateRGBHilfsbilder(&region), 0);
    }
    EXPECT_EQ(iface_->DeleteAntiMoireBildStrukturen(), 0);
    EXPECT_EQ(iface_->DeleteHilfsbilder(), 0);
    ASSERT_EQ(iface_->CreateRGBHilfsbilder(&region), 0);
    // The destructor frees what is left.
}

} // namespace

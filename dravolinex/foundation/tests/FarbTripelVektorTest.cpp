#include "dravolinex/foundation/FarbTripelVektor.h"

#include <gtest/gtest.h>

TEST(FarbTripelVektorTest, GrowsBy250AndAnswersTripleZeroOutsideTheCount) {
    CIE_XYZVektor v(0);
    EXPECT_EQ(v.capacity, 0);
    EXPECT_EQ(v.count, 0);
    EXPECT_EQ(v.AddXYZ(1, 2, 3), 1);
    EXPECT_EQ(v.capacity, 250);
    for (int i = 1; i < 250; ++i)
        v.AddXYZ(i, 0, 0);
    EXPECT_EQ(v.capacity, 250);
    EXPECT_EQ(v.AddXYZ(9, 9, 9), 251);
    EXPECT_EQ(v.capacity, 500);
    EXPECT_EQ(v.GetElement(250)->v[0], 9);
    EXPECT_EQ(v.GetElement(-1), v.GetElement(0));
    EXPECT_EQ(v.GetElement(v.count), v.GetElement(0));
    EXPECT_EQ(v[7], v.GetElement(7));
    EXPECT_EQ(v.GetElement(0)->v[2], 3);

    // A vector without storage still answers a (zero) triple.
    Sensor_RGBVektor none(-5);
    EXPECT_EQ(none.capacity, 0);
    EXPECT_EQ(none.GetElement(0)->v[0], 0);
    EXPECT_EQ(none.GetElement(3)->v[1], 0);
}

TEST(FarbTripelVektorTest, CreateResizesTheStorageAndKeepsTheCountInside) {
    CIE_LabVektor v(4);
    EXPECT_EQ(v.capacity, 4);
    for (int i = 0; i < 4; ++i)
        v.AddLab(i + 1, 0, 0);
    EXPECT_EQ(v.capacity, 4);
    EXPECT_EQ(v.Create(10), 10);
    EXPECT_EQ(v.capacity, 10);
    EXPECT_EQ(v.count, 4);
    EXPECT_EQ(v.GetElement(3)->v[0], 4);
    v.count = 10;
    EXPECT_EQ(v.GetElement(9)->v[0], 0); // new triples are zero
    v.count = 4;

    // Shrinking below the count lowers the count, so the next append stays inside the storage.
    EXPECT_EQ(v.Create(2), 2);
    EXPECT_EQ(v.count, 2);
    EXPECT_EQ(v.AddLab(7, 7, 7), 3);
    EXPECT_EQ(v.capacity, 252);
    EXPECT_EQ(v.GetElement(1)->v[0], 2);
    EXPECT_EQ(v.GetElement(2)->v[0], 7);

    EXPECT_EQ(v.Create(0), 0);
    EXPECT_EQ(v.count, 0);
    EXPECT_EQ(v.GetElement(0)->v[0], 0);

    // A count set past the storage by a caller never leads a lookup or an append outside it.
    v.count = 40;
    EXPECT_EQ(v.GetElement(39), v.GetElement(0));
    EXPECT_EQ(v.AddLab(1, 1, 1), 41);
    EXPECT_GE(v.capacity, 41);
}

TEST(FarbTripelVektorTest, ChromaticityAppends) {
    CIE_xYyVektor xyy(1);
    xyy.AddXYZ(0.5, 1, 0.5);
    xyy.AddXYZ(0, 0, 0);
    EXPECT_DOUBLE_EQ(xyy.GetElement(0)->v[0], 0.25);
    EXPECT_DOUBLE_EQ(xyy.GetElement(0)->v[1], 1);
    EXPECT_DOUBLE_EQ(xyy.GetElement(0)->v[2], 0.5);
    EXPECT_EQ(xyy.GetElement(1)->v[0], 0);

    CIE_xIyVektor xiy(0);
    xiy.AddXYZ(0.5, 1, 0.5);
    EXPECT_DOUBLE_EQ(xiy.GetElement(0)->v[1], 2);

    CIE_XYZVektor xyz(0);
    xyz.AddxYy(0.25, 1, 0.5);
    xyz.AddxYy(0.3, 0, 0.3); // Y not above 0
    EXPECT_DOUBLE_EQ(xyz.GetElement(0)->v[0], 0.5);
    EXPECT_DOUBLE_EQ(xyz.GetElement(0)->v[1], 1);
    EXPECT_DOUBLE_EQ(xyz.GetElement(0)->v[2], 0.5);
    EXPECT_EQ(xyz.GetElement(1)->v[0], 0);
    EXPECT_EQ(xyz.GetElement(1)->v[2], 0);
}

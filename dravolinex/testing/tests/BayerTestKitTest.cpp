/*
 * Checks the shared test helpers against results worked out by hand: the mosaicker in its four
 * phases, the plane comparison and its message, the PSNR formula, the PNG reader with the crop,
 * and the value range of the synthetic scenes. The cases share no state, so their order does not
 * matter. Only the photograph case needs files on disk; the others build their input in memory.
 */
#include "dravolinex/testing/BayerTestKit.h"

#include <gtest/gtest.h>

namespace {

using namespace dlx::testing;

TEST(BayerTestKit, MosaicPutsRedWherePhaseSays) {
    RgbImage img = MakeRgb(4, 4);
    for (auto& v : img.r.values)
        v = 1;
    for (auto& v : img.g.values)
        v = 2;
    for (auto& v : img.b.values)
        v = 3;
    for (int phase = 0; phase < 4; ++phase) {
        const Plane raw = Mosaic(img, phase);
        // Phase 2 gives ry 1 and rx 0: red at (1, 0), blue at (0, 1), green at (1, 1) and (0, 0).
        const int ry = phase >> 1, rx = phase & 1;
        EXPECT_EQ(raw.at(ry, rx), 1) << phase;
        EXPECT_EQ(raw.at(ry ^ 1, rx ^ 1), 3) << phase;
        EXPECT_EQ(raw.at(ry, rx ^ 1), 2) << phase;
        EXPECT_EQ(raw.at(ry ^ 1, rx), 2) << phase;
        EXPECT_EQ(raw.at(ry + 2, rx + 2), 1) << phase;
    }
}

TEST(BayerTestKit, ComparisonNamesTheFirstMismatch) {
    Plane a(3, 5, 7), b(3, 5, 7);
    EXPECT_TRUE(PlanesEqual(a, b));
    b.at(1, 3) = 9;
    b.at(2, 0) = 9;
    const ::testing::AssertionResult r = PlanesEqual(a, b, "green");
    ASSERT_FALSE(r);
    EXPECT_STREQ(r.message(), "green: first mismatch at row 1, column 3: 9 instead of 7 (2 mismatches)");
    // The end row is exclusive, so only row 0 is compared and the changes in rows 1 and 2 stay
    // outside.
    EXPECT_TRUE(PlanesEqual(a, b, 0, 0, 1, 5));
}

TEST(BayerTestKit, PsnrOfAKnownError) {
    RgbImage t = MakeRgb(2, 2, 100);
    Plane r(2, 2, 100), g(2, 2, 100), b(2, 2, 110); // squared error 100 in a third of the samples
    // Four pixels with a blue error of 10 sum to 400 over 12 samples, a mean of 100 / 3.
    EXPECT_NEAR(ColourPsnr(t, r, g, b, 0, 0, 2, 2, 1000), 10.0 * std::log10(1e6 / (100.0 / 3.0)), 1e-9);
    EXPECT_TRUE(std::isinf(ColourPsnr(t, r, g, Plane(2, 2, 100), 0, 0, 2, 2, 1000)));
}

TEST(BayerTestKit, ReadsTheScenePhotographs) {
    RgbImage img;
    std::string error;
    ASSERT_TRUE(ReadPng(SceneDir() + "/" + SceneFiles()[0], img, &error)) << error;
    EXPECT_GE(img.columns(), 300);
    EXPECT_GE(img.rows(), 300);
    const RgbImage c = Crop(img, 64, 80);
    EXPECT_EQ(c.rows(), 64);
    EXPECT_EQ(c.columns(), 80);
    EXPECT_FALSE(ReadPng(SceneDir() + "/missing.png", img, &error));
    EXPECT_NE(error.find("missing.png"), std::string::npos);
}

TEST(BayerTestKit, ScenesStayInRange) {
    for (const Scene s : {Scene::Flat, Scene::Gradient, Scene::Edges, Scene::ZonePlate, Scene::Bars, Scene::Noise}) {
        const RgbImage img = MakeScene(s, 31, 37, 4095);
        for (const Plane* p : {&img.r, &img.g, &img.b})
            for (const uint16_t v : p->values)
                ASSERT_TRUE(v >= 1 && v <= 4095) << SceneName(s);
    }
}

} // namespace

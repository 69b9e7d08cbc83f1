// Colour PSNR of the hue-based variants on the scene photographs, printed for comparison between variants and
// families. Only a sanity floor is asserted: the figures are for comparison, not a target.

#include "dravolinex/interpolation/BMFarbinterpolationD001.h"
#include "dravolinex/interpolation/BMFarbinterpolationD004.h"
#include "dravolinex/interpolation/BMFarbinterpolationD008.h"
#include "dravolinex/interpolation/BMFarbinterpolationD012.h"
#include "dravolinex/testing/BayerTestKit.h"

#include "HueTestSupport.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace {

using namespace dlx::testing;

TEST(HueQuality, SceneColourPsnrOf14BitMosaics) {
    BMFarbinterpolationD001 d1;
    BMFarbinterpolationD004 d4;
    BMFarbinterpolationD008 d8;
    BMFarbinterpolationD012 d12;
    std::printf("colour PSNR [dB], central %dx%d, 14 bits (x64), phase 0, border %d excluded\n", kCrop, kCrop, kBorder);
    std::printf("%-18s %8s %8s %8s %8s\n", "scene", "D012", "D008", "D004", "D001");
    for (const std::string& name : SceneFiles()) {
        RgbImage img;
        std::string error;
        ASSERT_TRUE(ReadPng(SceneDir() + "/" + name, img, &error)) << error;
        RgbImage truth = Crop(img, kCrop, kCrop);
        Scale(truth, 64);
        const double p12 = Psnr(d12, truth, 0), p8 = Psnr(d8, truth, 0), p4 = Psnr(d4, truth, 0),
                     p1 = Psnr(d1, truth, 0);
        std::printf("%-18s %8.2f %8.2f %8.2f %8.2f\n", name.c_str(), p12, p8, p4, p1);
        // Hue ratios suffer where a colour is near 0 beside a bright green (smarties: about 21 dB).
        for (const double p : {p12, p8, p4, p1})
            EXPECT_GT(p, 15.0) << name;
    }
}

TEST(HueQuality, SyntheticScenesInEveryPhase) {
    BMFarbinterpolationD012 d12;
    for (const Scene s : {Scene::Flat, Scene::Gradient, Scene::Edges, Scene::ZonePlate, Scene::Bars, Scene::Noise}) {
        const RgbImage truth = MakeScene(s, 130, 142);
        std::printf("%-10s D012:", SceneName(s));
        for (int phase = 0; phase < 4; ++phase) {
            const double p = Psnr(d12, truth, phase);
            std::printf(" %7.2f", p);
            EXPECT_GT(p, 20.0) << SceneName(s) << " phase " << phase;
        }
        std::printf("\n");
    }
}

} // namespace

// Colour PSNR of the colour-difference interpolation (the camera's colour road) against the hue variant D012
// and a plain bilinear interpolation, on the scene photographs in all four phases.

#include "dravolinex/interpolation/BMFarbinterpolationD012.h"
#include "dravolinex/interpolation/BMFarbinterpolationD031.h"
#include "dravolinex/testing/BayerTestKit.h"

#include "HueTestSupport.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace {

using namespace dlx::testing;

double BilinearPsnr(const RgbImage& truth, int phase) {
    const RgbImage out = BilinearDemosaic(Mosaic(truth, phase), phase);
    return ColourPsnr(truth, out.r, out.g, out.b, kBorder, kBorder, truth.rows() - kBorder, truth.columns() - kBorder,
                      16383);
}

TEST(ColourDifferenceQuality, SceneColourPsnrBesideHueAndBilinear) {
    BMFarbinterpolationD012 d12;
    BMFarbinterpolationD032 d32;
    // Every figure the test computes is printed, so that a note can quote the run as it is.
    std::printf("colour PSNR [dB], central %dx%d, 14 bits (x64), border %d excluded; each phase, then the mean of "
                "phases 0-3\n",
                kCrop, kCrop, kBorder);
    std::printf("%-18s %-31s %-31s %-31s %8s %8s %8s\n", "scene", "D032 phase 0 1 2 3", "D012 phase 0 1 2 3",
                "bilinear phase 0 1 2 3", "D032", "D012", "bilinear");
    for (const std::string& name : SceneFiles()) {
        RgbImage img;
        std::string error;
        ASSERT_TRUE(ReadPng(SceneDir() + "/" + name, img, &error)) << error;
        RgbImage truth = Crop(img, kCrop, kCrop);
        Scale(truth, 64);
        double q32[4], q12[4], qb[4];
        double p32 = 0, p12 = 0, pb = 0;
        for (int phase = 0; phase < 4; ++phase) {
            q32[phase] = Psnr(d32, truth, phase);
            q12[phase] = Psnr(d12, truth, phase);
            qb[phase] = BilinearPsnr(truth, phase);
            p32 += q32[phase] / 4;
            p12 += q12[phase] / 4;
            pb += qb[phase] / 4;
        }
        std::printf("%-18s", name.c_str());
        for (const double* q : {q32, q12, qb})
            std::printf(" %7.2f %7.2f %7.2f %7.2f", q[0], q[1], q[2], q[3]);
        std::printf(" %8.2f %8.2f %8.2f\n", p32, p12, pb);
        // The nearest-green weighting of the difference interpolation gives most of a flat neighbourhood's
        // weight to one neighbour, so bilinear can win on smooth, saturated scenes: only a floor is asserted.
        EXPECT_GT(p32, 24.0) << name;
    }
}

} // namespace

// The colour pipeline's matrix and tables against the formulas, worked out here from their words.

#include "capture/ImgLib/CImageBuffer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

// Nearest integer, halves away from zero.
int roundHalfAway(double v) {
    return int(v < 0 ? -std::floor(-v + 0.5) : std::floor(v + 0.5));
}

// The 8-bit table of a pipeline that is the identity but for per-channel gains (gamma 1, levels
// 0..255, contrast and brightness 1): round(min(gain · i / 4096, 1) · 255).
void expectLiveGains(const CImageBuffer& b, const double (&gains)[3]) {
    int mismatches = 0;
    for (int c = 0; c < 3; ++c)
        for (int i = 0; i < CImageBuffer::kLiveLutEntries && mismatches < 5; ++i) {
            const double w = gains[c] * (i / 4096.0);
            const int want = roundHalfAway((w < 1 ? w : 1) * 255);
            if (b.GetLutLive(c, i) != want) {
                ADD_FAILURE() << "lutLive[" << c << "][" << i << "] = " << int(b.GetLutLive(c, i)) << ", want " << want;
                ++mismatches;
            }
        }
}

// The same for levels lo .. hi (a linear ramp from lo to hi, clipped) and one gain for all channels.
void expectLiveLevels(const CImageBuffer& b, double lo, double hi) {
    int mismatches = 0;
    for (int c = 0; c < 3; ++c)
        for (int i = 0; i < CImageBuffer::kLiveLutEntries && mismatches < 5; ++i) {
            const double x = i / 4096.0;
            const double y = x <= lo ? 0.0 : (x >= hi ? 1.0 : (x - lo) / (hi - lo));
            const int want = roundHalfAway(y * 255);
            if (std::abs(b.GetLutLive(c, i) - want) > (std::abs(y * 255 - std::floor(y * 255) - 0.5) < 1e-9 ? 1 : 0)) {
                ADD_FAILURE() << "lutLive[" << c << "][" << i << "] = " << int(b.GetLutLive(c, i)) << ", want " << want;
                ++mismatches;
            }
        }
}

TEST(ColourPipeline, GalleryDefaultsAreTheIdentityUpToQuantisation) {
    CImageBuffer b;
    b.SetGamma(1.0f);
    for (int c = 0; c < 3; ++c) {
        for (int i = 0; i < CImageBuffer::kLutEntries; ++i)
            ASSERT_EQ(b.GetLut(c, i), float(i) / 4096) << c << " " << i;
        for (int r = 0; r < 3; ++r)
            EXPECT_EQ(b.GetColorMatrix(c, r), c == r ? 1.0f : 0.0f);
    }
    expectLiveGains(b, {1, 1, 1});
    // The constructor's defaults (gamma 0.5) are not the identity: 0.5 goes through the exponent curve.
    CImageBuffer d;
    EXPECT_NEAR(d.GetLut(0, 2048), (std::sqrt(113.0) - 1) / 14, 1e-6);
}

TEST(ColourPipeline, LevelsAtTheTopGiveAnAllZeroLiveTable) {
    CImageBuffer b;
    b.SetLevel_Lo(255);
    b.SetLevel_Hi(255);
    for (int c = 0; c < 3; ++c)
        for (int i = 0; i < CImageBuffer::kLiveLutEntries; ++i)
            ASSERT_EQ(b.GetLutLive(c, i), 0) << c << " " << i;
}

TEST(ColourPipeline, BalanceSaturationAndGreyMode) {
    CImageBuffer b;
    b.SetGamma(1.0f);
    const float balance[3] = {0.3f, 0.0f, -0.3f};
    b.SetColorBalance(balance);
    // W = tan(π (1 + b) / 4): (tan 0.325π, 1, tan 0.175π) ≈ (1.6319, 1, 0.6128).
    const double w[3] = {std::tan((M_PI * double(0.3f) + M_PI) * 0.25), 1.0,
                         std::tan((M_PI * double(-0.3f) + M_PI) * 0.25)};
    EXPECT_NEAR(w[0], 1.6319, 1e-4);
    EXPECT_NEAR(w[2], 0.6128, 1e-4);
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            EXPECT_EQ(b.GetColorMatrix(i, j), i == j ? float(w[i]) : 0.0f);
    // The 8-bit road's gains: the float diagonal over its largest, (1, 0.6128, 0.3755).
    const double m = double(float(w[0]));
    const double gains[3] = {1.0, double(float(w[1])) / m, double(float(w[2])) / m};
    EXPECT_NEAR(gains[2], 0.3755, 1e-4);
    expectLiveGains(b, gains);
    // With the gain 0.5 the gains halve.
    b.SetGain(0.5f);
    expectLiveGains(b, {0.5 * gains[0], 0.5 * gains[1], 0.5 * gains[2]});
    // Grey mode: identity matrix, the gain for every channel.
    b.SetGrayMode(1);
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            EXPECT_EQ(b.GetColorMatrix(i, j), i == j ? 1.0f : 0.0f);
    expectLiveGains(b, {0.5, 0.5, 0.5});
    // Saturation 1 (no balance): 2 on the diagonal, -0.5 elsewhere.
    CImageBuffer s;
    s.SetSaturation(1.0f);
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            EXPECT_EQ(s.GetColorMatrix(i, j), i == j ? 2.0f : -0.5f);
}

TEST(ColourPipeline, WhiteBalanceFactorsAndRefusals) {
    struct Case {
        float white[3];
        float want[3];
    } const cases[] = {{{1, 2, 4}, {4, 2, 1}}, {{2, 2, 2}, {1, 1, 1}}, {{3, 1, 2}, {1, 3, 1.5f}}};
    for (const Case& c : cases) {
        CImageBuffer b;
        b.SetWhiteBalance(c.white);
        for (int k = 0; k < 3; ++k)
            EXPECT_EQ(b.GetWhiteBalanceScale(k), c.want[k]);
    }
    // A component not above 0 is refused: the factors and the tables stay.
    CImageBuffer b;
    b.SetGamma(1.0f);
    const float first[3] = {1, 2, 4};
    b.SetWhiteBalance(first);
    const float before = b.GetLut(0, 100);
    for (const float bad : {0.0f, -1.0f, std::nanf("")}) {
        const float white[3] = {1, bad, 1};
        b.SetWhiteBalance(white);
        EXPECT_EQ(b.GetWhiteBalanceScale(0), 4.0f);
        EXPECT_EQ(b.GetWhiteBalanceScale(1), 2.0f);
        EXPECT_EQ(b.GetLut(0, 100), before);
    }
    // The factors are applied last and clipped: red × 4 reaches 1.0 at a quarter.
    EXPECT_EQ(b.GetLut(0, 1024), 1.0f);
    EXPECT_EQ(b.GetLut(0, 512), 0.5f);
    EXPECT_EQ(b.GetLutLive(2, 2048), 128);
}

TEST(ColourPipeline, ALargestDiagonalOfZeroGivesEqualGains) {
    // A balance of -1 gives tan(0) = 0 for every channel: the 8-bit gains are the gain, not NaN.
    CImageBuffer b;
    b.SetGamma(1.0f);
    const float balance[3] = {-1.0f, -1.0f, -1.0f};
    b.SetColorBalance(balance);
    EXPECT_NEAR(b.GetColorMatrix(0, 0), 0.0f, 1e-7);
    expectLiveGains(b, {1, 1, 1});
}

TEST(ColourPipeline, FloatRoadLevelsAndBlackAdjustment) {
    CImageBuffer b;
    b.SetGamma(1.0f);
    b.SetLevel_Lo(51);  // 0.2
    b.SetLevel_Hi(204); // 0.8
    ASSERT_EQ(b.Allocate(1, 4), noErr);
    vImage_Buffer f[3], *fp[3] = {&f[0], &f[1], &f[2]};
    b.Get_PlanarF(fp);
    const float in[4] = {0.5f, 0.35f, 0.1f, 0.9f};
    for (int c = 0; c < 3; ++c)
        std::copy(in, in + 4, static_cast<float*>(f[c].data));
    b.ApplyLut();
    const float* r = static_cast<float*>(f[0].data);
    EXPECT_NEAR(r[0], 0.5f, 1e-6);
    EXPECT_NEAR(r[1], 0.25f, 1e-6);
    EXPECT_EQ(r[2], 0.0f);
    EXPECT_EQ(r[3], 1.0f);
    // The 8-bit table takes the same levels.
    expectLiveLevels(b, double(float(51 / 255.0)), double(float(204 / 255.0)));
    // The black adjustment moves the low level only for grey pictures: (0.5 - 0.3) / 0.5 = 0.4.
    b.SetBlackAdjustment(0.1f);
    std::copy(in, in + 4, static_cast<float*>(f[1].data));
    b.ApplyLut();
    EXPECT_NEAR(static_cast<float*>(f[1].data)[0], 0.5f, 1e-6);
    b.SetGrayMode(1);
    std::copy(in, in + 4, static_cast<float*>(f[1].data));
    b.ApplyLut();
    EXPECT_NEAR(static_cast<float*>(f[1].data)[0], 0.4f, 1e-6);
    expectLiveLevels(b, double(float(51 / 255.0)) + double(0.1f), double(float(204 / 255.0)));
}

} // namespace

#pragma once

// Outputs, runs and timing texts shared by the tests of the hue engine and its variants.

#include "dravolinex/interpolation/BMFarbinterpolationD001.h"
#include "dravolinex/testing/BayerTestKit.h"

#include <algorithm>
#include <string>
#include <vector>

// The three output planes of a run.
struct Outputs {
    dlx::testing::Plane r, g, b;
    Outputs(int rows, int columns, uint16_t fill = 0)
        : r(rows, columns, fill), g(rows, columns, fill), b(rows, columns, fill) {}
};

inline int RunV(BMFarbinterpolationD001& v, dlx::testing::Plane& raw, CBereich_Offset region, Outputs& out) {
    CI2Matrix rm = dlx::testing::AsMatrix(raw), R = dlx::testing::AsMatrix(out.r), G = dlx::testing::AsMatrix(out.g),
              B = dlx::testing::AsMatrix(out.b);
    return v.Interpolate(&region, &rm, &R, &G, &B);
}

// The texts of a timing table, and the same without the sizes that UpdateZeitTabelle appends.
inline std::vector<std::string> Texts(CTimeTable* t) {
    std::vector<std::string> v;
    for (int i = 0; i < t->count; ++i)
        v.emplace_back(t->texts[i]);
    return v;
}
inline std::vector<std::string> Stages(CTimeTable* t) {
    std::vector<std::string> v;
    for (std::string s : Texts(t))
        v.push_back(s.substr(0, s.find(" : ")));
    return v;
}

inline long CountOf(const std::vector<std::string>& v, const std::string& s) {
    return std::count(v.begin(), v.end(), s);
}

// The engine's parameters with ints 4, 6 and 7 as given.
inline void SetInts(BMFarbinterpolationD001& v, int n4, int n7, int n6 = 100) {
    int ints[9] = {0, 0, 0, 0, n4, 1, n6, n7, 0};
    double d[1] = {0};
    v.SetParameter(ints, d);
}

// The photographs' quality runs: the central kCrop x kCrop window of each, kBorder pixels excluded from the
// comparison (beyond every variant's margin, 26 for D032).
inline constexpr int kCrop = 256;
inline constexpr int kBorder = 32;

// Colour PSNR of the variant on the mosaic of truth with the given phase.
inline double Psnr(BMFarbinterpolationD001& v, const dlx::testing::RgbImage& truth, int phase) {
    dlx::testing::Plane raw = dlx::testing::Mosaic(truth, phase);
    const int rows = truth.rows(), cols = truth.columns();
    dlx::testing::Plane r(rows, cols), g(rows, cols), b(rows, cols);
    CI2Matrix rm = dlx::testing::AsMatrix(raw), R = dlx::testing::AsMatrix(r), G = dlx::testing::AsMatrix(g),
              B = dlx::testing::AsMatrix(b);
    CBereich_Offset region = dlx::testing::Region(0, 0, rows - 1, cols - 1, phase);
    EXPECT_EQ(v.Interpolate(&region, &rm, &R, &G, &B), 0);
    return dlx::testing::ColourPsnr(truth, r, g, b, kBorder, kBorder, rows - kBorder, cols - kBorder, 16383);
}

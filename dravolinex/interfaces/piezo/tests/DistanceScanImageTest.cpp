#include "dravolinex/interfaces/piezo/DistanceScanImage.h"

#include "PiezoScenes.h"
#include "dravolinex/interfaces/TolunInterpolationsInterface.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <vector>

namespace {

class Measurement : public ::testing::Test {
protected:
    void SetUp() override {
        ip_.reset(CreateTolunInterpolationsInterface(16383));
        region_.Init(6, 6, 89, 89);
    }
    // Block 11001 with fewer edge pixels required than a 84 x 84 region can offer by default.
    template <class D> void Configure(D& d, int estimator = 0, int minSamples = 0) {
        int ints[7] = {100, 2000, minSamples, 80, 0, 1, estimator};
        double doubles[4] = {0, 255, 0, 255};
        d.SetParameter(ints, doubles);
    }
    template <class D> int Measure(D& d, const Shot& a, const Shot& b, double& dx, double& dy) {
        Shot x = a, y = b;
        try {
            return d.DistanceMeasure(&region_, &x.m, &y.m, dx, dy);
        } catch (int code) {
            return code;
        }
    }
    std::unique_ptr<TolunInterpolationsInterface> ip_;
    CBereich_Offset region_;
};

TEST_F(Measurement, IdenticalShotsGiveNoShift) {
    const Shot a(96, 96, Scene(0, 0));
    for (int est : {0, 1}) {
        DistanceScanImage004 d(ip_.get());
        Configure(d, est);
        double dx = 7, dy = 7;
        ASSERT_EQ(Measure(d, a, a, dx, dy), 0) << est;
        EXPECT_EQ(dx, 0.0);
        EXPECT_EQ(dy, 0.0);
    }
    DistanceScanImage005 axis(ip_.get());
    Configure(axis);
    double dx = 7, dy = 7;
    ASSERT_EQ(Measure(axis, a, a, dx, dy), 0);
    EXPECT_EQ(dx, 0.0);
    EXPECT_EQ(dy, 0.0);
}

TEST_F(Measurement, SceneMovedOnePixelRight) {
    const Shot a(96, 96, Scene(0, 0)), b(96, 96, Scene(1, 0));
    std::vector<std::unique_ptr<DistanceScanImage002>> objects;
    for (int est : {0, 1}) {
        auto d = std::make_unique<DistanceScanImage004>(ip_.get());
        Configure(*d, est);
        double dx = 0, dy = 0;
        ASSERT_EQ(Measure(*d, a, b, dx, dy), 0);
        EXPECT_NEAR(dx, -1.0, 0.1) << "estimator " << est;
        EXPECT_NEAR(dy, 0.0, 0.1) << "estimator " << est;
    }
    // The axis method reads a y-dominant pixel's x part as y shift: its scene keeps the two axes apart.
    auto separable = [](double sx) {
        return [=](double x, double y) { return 4000 + 1500 * std::sin((x - sx) / 7.0) + 1500 * std::cos(y / 9.0); };
    };
    const Shot c(96, 96, separable(0)), e(96, 96, separable(1));
    for (int variant : {5, 6}) {
        std::unique_ptr<DistanceScanImage005> axis = variant == 5 ? std::make_unique<DistanceScanImage005>(ip_.get())
                                                                  : std::make_unique<DistanceScanImage006>(ip_.get());
        Configure(*axis);
        double dx = 0, dy = 0;
        ASSERT_EQ(Measure(*axis, c, e, dx, dy), 0) << variant;
        EXPECT_NEAR(dx, -1.0, 0.1) << variant;
        EXPECT_NEAR(dy, 0.0, 0.1) << variant;
    }
}

TEST_F(Measurement, SubPixelShiftIsFollowed) {
    // An analytic scene moved by (0.4, -0.3): the gradient method follows within 0.05 px.
    const Shot a(96, 96, Scene(0, 0)), b(96, 96, Scene(0.4, -0.3));
    DistanceScanImage004 d(ip_.get());
    Configure(d);
    double dx = 0, dy = 0;
    ASSERT_EQ(Measure(d, a, b, dx, dy), 0);
    EXPECT_NEAR(dx, -0.4, 0.05);
    EXPECT_NEAR(dy, 0.3, 0.05);
}

TEST_F(Measurement, TooLittleStructureGivesNine) {
    const Shot flat(96, 96, [](double, double) { return 3000.0; });
    const Shot step(96, 96, [](double x, double) { return x < 48 ? 1000.0 : 6000.0; });
    const Shot xOnly(96, 96, [](double x, double) { return 4000 + 1500 * std::sin(x / 7.0); });
    const Shot scene(96, 96, Scene(0, 0)), moved(96, 96, Scene(1, 0));
    double dx, dy;
    DistanceScanImage004 grad(ip_.get());
    Configure(grad);
    EXPECT_EQ(Measure(grad, flat, flat, dx, dy), 9);
    EXPECT_EQ(Measure(grad, step, step, dx, dy), 9); // a sharp step has no edge pixels
    DistanceScanImage005 axis(ip_.get());
    Configure(axis);
    EXPECT_EQ(Measure(axis, xOnly, xOnly, dx, dy), 9); // no samples for y
    DistanceScanImage004 strict(ip_.get());
    Configure(strict, 0, 1 << 30); // no bin holds that many samples
    EXPECT_EQ(Measure(strict, scene, moved, dx, dy), 9);
}

TEST_F(Measurement, RefusedArgumentsDoNoWork) {
    const Shot a(96, 96, Scene(0, 0));
    Shot x = a;
    DistanceScanImage004 d(ip_.get());
    Configure(d);
    CBereich_Offset outside;
    outside.Init(0, 0, 96, 95);
    double dx = 5, dy = 5;
    EXPECT_EQ(d.DistanceMeasure(&outside, &x.m, &x.m, dx, dy), -1);
    int ints[7] = {100, 2000, 0, 80, 0, 201, 0};
    d.SetParameter(ints, nullptr);
    EXPECT_EQ(d.DistanceMeasure(&region_, &x.m, &x.m, dx, dy), -1);
    EXPECT_EQ(dx, 5);
    std::vector<PiezoPxlPos> t(2), m(2);
    double means[2];
    EXPECT_EQ(d.PositionsKorrektur(&region_, 1, 2, &x.m, t.data(), m.data(), means), -1);
    EXPECT_EQ(d.GetMaxSendCount(3, 2), 20);
}

TEST_F(Measurement, DiagnosticImagesDrawTheFittedShift) {
    // Self-test: the second green image is the region moved 2 columns right, so the scene appears moved 2 left.
    Shot a(96, 96, Scene(0, 0)), b(96, 96, Scene(1, 0));
    std::vector<uint16_t> px(64 * 64, 77);
    CI2Matrix out;
    out.Init(64, 64, px.data());
    DistanceScanImage004 d(ip_.get());
    Configure(d);
    CBereich_Offset region = region_;
    ASSERT_EQ(d.GradientenVerschiebungsHistogramm(&region, &a.m, 2, 0, &out), 0);
    EXPECT_NEAR(d.dx, 2.0, 0.15);
    EXPECT_NEAR(d.dy, 0.0, 0.15);
    EXPECT_EQ(region.firstColumn, region_.firstColumn + 2 + 2); // narrowed by 2, then moved by 2
    EXPECT_EQ(region.lastColumn, region_.lastColumn - 2 + 2);
    // the diameter's end, D = (2, 0), lies two quarters right of the centre
    const int endRow = int(32 + d.dy * 16), endCol = int(32 + d.dx * 16);
    // the diameter runs from the origin to D: drawn there unless bin counts already lie on it
    EXPECT_NE(px[endRow * 64 + std::min(endCol, 63)], 0);
    EXPECT_NE(px[32 * 64 + 32], 0);
    EXPECT_EQ(px[0], 0); // cleared first
    ASSERT_EQ(d.GradientenVerschiebungsHistogramm(&region_, &a.m, &b.m, &out), 0);
    EXPECT_NEAR(d.dx, -1.0, 0.1);
    int drawn = 0;
    for (uint16_t v : px)
        drawn += v == 1000;
    EXPECT_GT(drawn, 20);
    EXPECT_THROW(d.VerschiebungsKreis(&region_, &a.m, &b.m, &out), int); // the smoothed set stays empty
    try {
        d.VerschiebungsKreis(&region_, &a.m, &b.m, &out);
    } catch (int code) {
        EXPECT_EQ(code, 9);
    }
}

class Ramp : public ::testing::TestWithParam<std::pair<int, int>> {};

TEST_P(Ramp, EdgeMarksCodeTheGradientDirection) {
    const auto [dir, code] = GetParam();
    const double sx[4] = {40, 0, -40, 0}, sy[4] = {0, 40, 0, -40};
    const Shot raw(110, 110, [&](double x, double y) { return 5000 + sx[dir] * (x - 55) + sy[dir] * (y - 55); });
    Shot r = raw;
    std::unique_ptr<TolunInterpolationsInterface> ip(CreateTolunInterpolationsInterface(16383));
    DistanceScanImage004 d(ip.get());
    CBereich_Offset whole;
    whole.Init(0, 0, 109, 109);
    std::vector<uint16_t> g(110 * 110), k(110 * 110, 9);
    CI2Matrix green, marks;
    green.Init(110, 110, g.data());
    marks.Init(110, 110, k.data());
    const int n = d.KantenMarkierung(&whole, &r.m, &green, &marks);
    EXPECT_GE(n, 10000);
    // Every mark carries the ramp's direction code; the green interpolation's one-step errors may leave a few
    // pixels unmarked.
    int right = 0, other = 0;
    for (int y = 2; y < 108; ++y)
        for (int x = 2; x < 108; ++x) {
            const uint16_t v = k[y * 110 + x];
            right += v == code;
            other += v != code && v != 0;
        }
    EXPECT_EQ(other, 0);
    EXPECT_GE(right, 106 * 106 * 9 / 10);
    EXPECT_EQ(k[0], 9); // the outermost rows and columns are not written
}

INSTANTIATE_TEST_SUITE_P(Directions, Ramp,
                         ::testing::Values(std::pair{0, 100}, std::pair{1, 300}, std::pair{2, 500}, std::pair{3, 700}));

int gCounts = 0;
int CountProgress(int, int) {
    ++gCounts;
    return 0;
}

TEST_F(Measurement, GridOfThreeByTwoIsMeasuredWithTwentyCounts) {
    // Shot (i, j) shows the scene moved by (i, j) pixels: each is measured about one pixel from its neighbour.
    std::vector<Shot> shots;
    std::vector<PiezoPxlPos> target, measured(6);
    for (int j = 0; j < 2; ++j)
        for (int i = 0; i < 3; ++i) {
            shots.emplace_back(96, 96, Scene(i, j));
            target.emplace_back(40 + 20 * i, 40 + 20 * j, i, j);
        }
    std::vector<CI2Matrix> planes;
    for (auto& s : shots)
        planes.push_back(s.m);
    AblaufUeberwachung monitor(5);
    monitor.reportInterval = 1;
    monitor.SetCountMsg(&CountProgress);
    gCounts = 0;
    DistanceScanImage004 d(ip_.get());
    Configure(d);
    d.SetAblaufUeberwachung(&monitor);
    double means[6] = {};
    ASSERT_EQ(d.PositionsKorrektur(&region_, 3, 2, planes.data(), target.data(), measured.data(), means), 0);
    EXPECT_EQ(gCounts, 20);
    EXPECT_EQ(d.ZeitTabelle()->count, 20);
    for (int k = 0; k < 6; ++k) {
        EXPECT_NEAR(measured[k].pixelX, k % 3, 0.15) << k;
        EXPECT_NEAR(measured[k].pixelY, k / 3, 0.15) << k;
        EXPECT_GT(means[k], 3000);
        EXPECT_EQ(target[k].piezoX, std::trunc(target[k].piezoX)); // rounded by the position update
    }
}

} // namespace

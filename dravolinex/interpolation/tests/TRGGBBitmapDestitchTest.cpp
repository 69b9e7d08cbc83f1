#include "dravolinex/interpolation/TRGGBBitmapDestitchHV.h"
#include "dravolinex/testing/BayerTestKit.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace {

using dlx::testing::Plane;
using dlx::testing::PlanesEqual;

Quadrupel<int> All(int v) {
    Quadrupel<int> q;
    for (int c = 0; c < 4; ++c)
        q[c] = v;
    return q;
}

// A frame whose value is level(x, y) times a per-channel base (so that the four channels differ).
Plane LevelFrame(int w, int h, const std::function<double(int, int)>& level) {
    Plane p(h, w);
    const int base[4] = {1000, 2000, 1500, 3000};
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            p.at(y, x) = uint16_t(std::lround(base[(x & 1) + 2 * (y & 1)] * level(x, y)));
    return p;
}

TEST(TRGGBBitmap, ValueTypesAndStatistics) {
    TRect r(1.5f, 2.25f, 10.0f, 4.0f);
    EXPECT_EQ(r.IntegralRect(), 0);
    EXPECT_EQ(r.x, 1.0f);
    EXPECT_EQ(r.y, 2.0f);
    EXPECT_EQ(r.MaxX(), 11.5f);
    EXPECT_EQ(r.MaxY(), 6.25f);
    TPoint p;
    EXPECT_EQ(p.Init(3, 4), 0);
    EXPECT_EQ(p.x, 3.0f);

    Plane img(4, 4, 100);
    img.at(0, 0) = 900; // channel 0
    img.at(3, 3) = 50;  // channel 3
    img.at(1, 0) = 400; // channel 2, its minimum rises to 100 elsewhere
    TRGGBBitmap bmp(img.data(), 4, 4);
    EXPECT_EQ(bmp.maximum(), 900u);
    EXPECT_EQ(bmp.minimum(), 100u) << "the largest of the channel minima";
    EXPECT_EQ(bmp.determineMaximums(), 1) << "nothing stale";
    bmp.stale = true;
    EXPECT_EQ(bmp.determineMaximums(), 0);
    EXPECT_EQ(bmp.channelMinima[3], 50);
    EXPECT_EQ(bmp.channelOffset(3), 5u);
}

TEST(TRGGBBitmapDestitchHV, TilesOfAWidthOf1200) {
    Plane img(200, 1200);
    TRGGBBitmapDestitchHV d(img.data(), 1200, 200);
    TRect t[6];
    d.SeamTiles(t);
    const float xs[3] = {0, 392, 808}, ws[3] = {392, 416, 392};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(t[i].x, xs[i]);
        EXPECT_EQ(t[i].width, ws[i]);
        EXPECT_EQ(t[i].height, 100.0f);
        EXPECT_EQ(t[i + 3].y, 100.0f);
        EXPECT_EQ(t[i + 3].height, 100.0f);
    }
    EXPECT_EQ(d.mode, 2);
}

TEST(TRGGBBitmapDestitchHV, EqualTilesChangeNothing) {
    Plane img = LevelFrame(1200, 400, [](int, int) { return 1.0; });
    const Plane before = img;
    TRGGBBitmapDestitchHV d(img.data(), 1200, 400);
    d.mode = 3;
    EXPECT_EQ(d.hvDestitch(), 3000u);
    EXPECT_TRUE(PlanesEqual(before, img));
}

TEST(TRGGBBitmapDestitchHV, FactorBetweenTwoLines) {
    // Rows from 16 down are 5 % brighter; the line at row 20 against the line at row 12.
    Plane img = LevelFrame(64, 40, [](int, int y) { return y >= 16 ? 1.05 : 1.0; });
    TRGGBBitmapDestitchHV d(img.data(), 64, 40);
    const Quadrupel<int> f =
        d.factorBetweenStartEnd(TPoint(4, 20), TPoint(40, 20), TPoint(4, 12), TPoint(40, 12), img.data());
    for (int c = 0; c < 4; ++c)
        EXPECT_NEAR(f[c], 34406, 2) << c; // the channel values are rounded to integers
    // Channel 0 with a ratio of 1.5 over more than 10 % of the samples: every factor is 1.0.
    for (int y = 16; y < 40; y += 2)
        for (int x = 4; x < 20; x += 2)
            img.at(y, x) = 1500;
    EXPECT_EQ(d.factorBetweenStartEnd(TPoint(4, 20), TPoint(40, 20), TPoint(4, 12), TPoint(40, 12), img.data()),
              All(32768));
    // Two zero sums make a ratio of 1.
    Plane zero(40, 64, 0);
    TRGGBBitmapDestitchHV z(zero.data(), 64, 40);
    EXPECT_EQ(z.factorBetweenStartEnd(TPoint(4, 20), TPoint(40, 20), TPoint(4, 12), TPoint(40, 12), zero.data()),
              All(32768));
}

TEST(TRGGBBitmapDestitchHV, AFactorOf105FadesOutOver819Cells) {
    const int w = 1700;
    Plane img(2, w, 10000);
    TRGGBBitmapDestitchHV d(img.data(), w, 2);
    unsigned int maximum = 0;
    d.interpolateLine(img.data(), w, All(34406), 2, &maximum);
    EXPECT_EQ(img.at(0, 0), 10000 * 32768 / 34406);
    EXPECT_EQ(maximum, unsigned(10000 * 32768 / 32770)) << "raised by the last, least rescaled cell";
    EXPECT_NE(img.at(1, 2 * 818 + 1), 10000) << "cell 818 is the last one rescaled";
    EXPECT_EQ(img.at(0, 2 * 819), 10000);
    // Backwards the factor multiplies.
    Plane up(2, w, 10000);
    TRGGBBitmapDestitchHV u(up.data(), w, 2);
    u.interpolateLine(up.data() + 1000, w, All(34406), -2, &maximum);
    EXPECT_EQ(up.at(0, 1000), 10000LL * 34406 / 32768);
    EXPECT_EQ(up.at(0, 0), 10000LL * (34406 - 2 * 500) / 32768) << "the walk stops at the image border";
    // Unit factors, a foreign width and a zero step change nothing.
    Plane same(2, 8, 500);
    TRGGBBitmapDestitchHV s(same.data(), 8, 2);
    s.interpolateLine(same.data(), 8, All(32768), 2, &maximum);
    s.interpolateLine(same.data(), 9, All(40000), 2, &maximum);
    s.interpolateLine(same.data(), 8, All(40000), 0, &maximum);
    EXPECT_TRUE(PlanesEqual(Plane(2, 8, 500), same));
}

TEST(TRGGBBitmapDestitchHV, AveragingUsesTheSmoothedLeftNeighbour) {
    Quadrupel<int> f[4] = {All(30), All(60), All(90), All(0)};
    TRGGBBitmapDestitchHV d(nullptr, 0, 0);
    d.averageFactors(f, 4);
    EXPECT_EQ(f[1], All(60));
    EXPECT_EQ(f[2], All(50)); // (60 + 90 + 0) / 3
    EXPECT_EQ(f[0], All(30));
    EXPECT_EQ(f[3], All(0));
}

// A gain step across a seam is measured and levelled next to the seam; the mode word picks the seams.
TEST(TRGGBBitmapDestitchHV, ModesAndLevelling) {
    const int w = 1200, h = 400;
    const Plane vertical = LevelFrame(w, h, [](int x, int) { return x >= 392 && x < 808 ? 1.06 : 1.0; });
    const Plane horizontal = LevelFrame(w, h, [](int, int y) { return y >= 200 ? 1.06 : 1.0; });
    for (int mode : {1, 2}) {
        for (const Plane* in : {&vertical, &horizontal}) {
            Plane img = *in;
            TRGGBBitmapDestitchHV d(img.data(), w, h);
            d.mode = mode;
            d.hvDestitch();
            const bool matching = (mode == 1) == (in == &vertical);
            EXPECT_EQ(matching, !PlanesEqual(*in, img)) << "mode " << mode;
            if (mode == 2 && matching) {
                // The rows next to the seam meet (channel 0 at column 600).
                EXPECT_NEAR(img.at(198, 600), img.at(200, 600), 10);
                EXPECT_EQ(img.at(0, 600), in->at(0, 600)) << "far rows outside the fade-out keep their values";
            }
        }
    }
}

TEST(TRGGBBitmapDestitchHV, ShortTilesAreLeftAlone) {
    const Plane in = LevelFrame(150, 150, [](int x, int y) { return (x > 60 ? 1.05 : 1.0) * (y >= 74 ? 1.05 : 1.0); });
    Plane img = in;
    TRGGBBitmapDestitchHV d(img.data(), 150, 150);
    d.mode = 3;
    d.hvDestitch();
    EXPECT_TRUE(PlanesEqual(in, img));
    unsigned int maximum = 0;
    d.verDestitch(TRect(0, 0, 60, 74), img.data(), &maximum, false);
    EXPECT_TRUE(PlanesEqual(in, img));
}

// Corrected values above 65535 make the correction run again on a rescaled copy: the loop ends, the stored values
// stay bright (nothing wraps) and the result fits 16 bits.
TEST(TRGGBBitmapDestitchHV, OverflowRunsARescaledPass) {
    const int w = 1200, h = 200;
    Plane img(h, w);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            img.at(y, x) = uint16_t(y >= 100 && y < 112 ? 58700 : 64000); // the lower tile darker at the seam
    TRGGBBitmapDestitchHV d(img.data(), w, h);
    const unsigned int result = d.hvDestitch();
    EXPECT_LE(result, 65535u);
    EXPECT_GT(result, 64000u);
    int low = 65535;
    for (int y = 112; y < 140; ++y)
        for (int x = 0; x < w; ++x)
            low = std::min<int>(low, img.at(y, x));
    EXPECT_GT(low, 55000) << "no corrected value wrapped";
    EXPECT_LT(img.at(20, 600), 64000) << "the copy was rescaled";
}

} // namespace

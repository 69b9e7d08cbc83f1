#include "dravolinex/defects/CSinBlinkerPixel.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using Blinker = CSinBlinkerPixel<unsigned short>;

struct Frame {
    int w, h;
    std::vector<unsigned short> px;
    Frame(int w_, int h_, unsigned short v) : w(w_), h(h_), px(size_t(w_) * h_, v) {}
    unsigned short& at(int r, int c) { return px[size_t(r) * w + c]; }
};

TEST(CSinBlinkerPixel, Levels) {
    Blinker b(14);
    EXPECT_EQ(b.Maximum, 16383);
    EXPECT_EQ(b.Halb, 8191);
    EXPECT_EQ(b.UntererPegel, 819);
    EXPECT_EQ(b.ObererPegel, 15563);
}

TEST(CSinBlinkerPixel, BrightSingle) {
    struct Case {
        unsigned short v, want;
    } cases[] = {{4000, 1000}, {1900, 1900}, {2002, 1000}, {2001, 2001}};
    for (const Case& cs : cases) {
        Frame f(16, 16, 1000);
        f.at(8, 8) = cs.v;
        Blinker b(14);
        EXPECT_EQ(b.RemoveBlinkerPixelOnBayerImage(16, 16, f.px.data(), BlinkerHell, 0.5f), 0);
        EXPECT_EQ(f.at(8, 8), cs.want) << cs.v;
        f.at(8, 8) = 1000;
        for (unsigned short v : f.px)
            ASSERT_EQ(v, 1000);
    }
}

TEST(CSinBlinkerPixel, VerticalPairFoundAtTheUpperPixel) {
    Frame f(16, 16, 1000);
    f.at(6, 8) = 4000;
    f.at(8, 8) = 4100;
    Blinker b(14);
    b.RemoveBlinkerPixelOnBayerImage(16, 16, f.px.data(), BlinkerHell, 0.5f);
    EXPECT_EQ(f.at(6, 8), 1000);
    EXPECT_EQ(f.at(8, 8), 1000);
    // The upper one brighter: no pair at the upper pixel, and the lower one has a bright neighbour above.
    Frame g(16, 16, 1000);
    g.at(6, 8) = 4100;
    g.at(8, 8) = 4000;
    b.RemoveBlinkerPixelOnBayerImage(16, 16, g.px.data(), BlinkerHell, 0.5f);
    EXPECT_EQ(g.at(6, 8), 4100);
    EXPECT_EQ(g.at(8, 8), 4000);
}

TEST(CSinBlinkerPixel, DarkPass) {
    struct Case {
        unsigned short field, want;
    } cases[] = {{700, 700}, {1000, 300}};
    for (const Case& cs : cases) {
        Frame f(16, 16, cs.field);
        f.at(8, 8) = 300;
        Blinker b(14);
        b.RemoveBlinkerPixelOnBayerImage(16, 16, f.px.data(), BlinkerDunkel, 0.5f);
        EXPECT_EQ(f.at(8, 8), cs.want) << cs.field;
    }
}

TEST(CSinBlinkerPixel, CornerTakesInsideNeighbours) {
    Frame f(16, 16, 1000);
    f.at(0, 0) = 9000;
    f.at(0, 2) = 900;
    f.at(2, 0) = 1000;
    f.at(2, 2) = 1400;
    Blinker b(14);
    b.RemoveBlinkerPixelOnBayerImage(16, 16, f.px.data(), BlinkerHell, 0.5f);
    EXPECT_EQ(f.at(0, 0), 1100);
}

TEST(CSinBlinkerPixel, SmallImagesAndBrightValuesStayInside) {
    for (auto [w, h] : {std::pair{1, 1}, {2, 3}, {5, 5}, {7, 3}, {3, 9}}) {
        Frame f(w, h, 1000);
        f.at(h / 2, w / 2) = 65535; // above the 14-bit tables
        Blinker b(14);
        EXPECT_EQ(b.RemoveBlinkerPixelOnBayerImage(w, h, f.px.data(), BlinkerHellUndDunkel, 0.5f), 0);
        if (w >= 3 && h >= 3) {
            EXPECT_EQ(f.at(h / 2, w / 2), 1000) << w << " x " << h;
        }
    }
}

TEST(CSinBlinkerPixel, BadSettingsChangeNothing) {
    Frame f(16, 16, 1000);
    f.at(8, 8) = 4000;
    const auto before = f.px;
    Blinker b(14);
    EXPECT_EQ(b.RemoveBlinkerPixelOnBayerImage(16, 16, nullptr, BlinkerHell, 0.5f), 3);
    EXPECT_EQ(b.RemoveBlinkerPixelOnBayerImage(16, 16, f.px.data(), BlinkerHell, 0.0f), 3);
    EXPECT_EQ(b.RemoveBlinkerPixelOnBayerImage(16, 16, f.px.data(), blinkertype(7), 0.5f), 0);
    EXPECT_EQ(f.px, before);
    Frame out(16, 16, 7);
    const auto outBefore = out.px;
    EXPECT_EQ(b.RemoveBlinkerPixelOnBayerImage(16, 16, f.px.data(), out.px.data(), 9, 0.5f, 8, 0.5f), 3);
    EXPECT_EQ(b.RemoveBlinkerPixelOnBayerImage(16, 16, f.px.data(), out.px.data(), 8, 0.5f, 9, 0.5f), 3);
    EXPECT_EQ(b.RemoveBlinkerPixelOnBayerImage(16, 16, f.px.data(), out.px.data(), 8, -1.0f, 8, 0.5f), 3);
    EXPECT_EQ(b.RemoveBlinkerPixelOnBayerImage(16, 16, f.px.data(), out.px.data(), 8, 0.5f, 8, 0.0f), 3);
    EXPECT_EQ(b.RemoveBlinkerPixelOnBayerImage(16, 16, nullptr, out.px.data(), 8, 0.5f, 8, 0.5f), 3);
    EXPECT_EQ(out.px, outBefore);
}

TEST(CSinBlinkerPixel, Median8) {
    EXPECT_EQ(Blinker::median8(18, 0, 14, 3, 19, 7, 10, 8), 9);
    EXPECT_EQ(Blinker::median8(5, 5, 5, 5, 5, 5, 5, 5), 5);
}

TEST(CSinBlinkerPixel, TwoImageFormMedianOfBrightPixels) {
    const int w = 15, h = 13;
    Frame in(w, h, 1000), out(w, h, 7);
    in.at(6, 7) = 4000;
    in.at(4, 5) = 1500; // one neighbour of (6, 7): the median moves, p still above half of each
    in.at(9, 9) = 1999;
    Blinker b(14);
    EXPECT_EQ(b.RemoveBlinkerPixelOnBayerImage(w, h, in.px.data(), out.px.data(), 8, 0.5f, 8, 0.5f), 0);
    for (int r = 0; r < h; ++r)
        for (int c = 0; c < w; ++c) {
            const bool inner = r >= 3 && r <= h - 4 && c >= 3 && c <= w - 4;
            // Every inner pixel above half of each neighbour takes its neighbours' median; (4, 5) is not above
            // half of its neighbour 4000 and is copied.
            const int want = !inner ? 7 : (r == 4 && c == 5) ? 1500 : 1000;
            EXPECT_EQ(out.at(r, c), want) << r << ", " << c;
        }
    Frame tiny(6, 6, 1000), tinyOut(6, 6, 7);
    EXPECT_EQ(b.RemoveBlinkerPixelOnBayerImage(6, 6, tiny.px.data(), tinyOut.px.data(), 8, 0.5f, 8, 0.5f), 0);
    for (unsigned short v : tinyOut.px)
        EXPECT_EQ(v, 7);
}

} // namespace

// What the graphics draw, read back from headless renders (y down, antialiasing off, the fixed text
// metrics: a character 0.6 of the size wide and 1.2 of it tall, painted as a box from the top).

#include "MeasureFixture.h"
#include "capture/windows/measure/GraphicLine.h"
#include "capture/windows/measure/GraphicScale.h"

#include <cmath>
#include <cstdlib>
#include <utility>
#include <vector>

namespace {

constexpr uint32_t kWhite = 0xFFFFFF;
constexpr RGBColor kRed{65535, 0, 0}, kBlue{0, 0, 65535};

class Drawing : public MeasureTest {
protected:
    void SetUp() override {
        MeasureTest::SetUp();
        prefs_->lineWidth.value = 2;
        prefs_->lineColor.SetValue(kRed);
        prefs_->fontColor.SetValue(kBlue);
        prefs_->fontSize.value = 10;  // a character 6 × 12 at zoom 1
        prefs_->showLength.value = 0;
        c_ = QuartzStandInCreateImageContext(240, 140, true);
        clear();
    }
    void TearDown() override {
        CGContextRelease(c_);
        MeasureTest::TearDown();
    }
    void clear() {
        CGContextSetGrayFillColor(c_, 1, 1);
        CGContextFillRect(c_, CGRectMake(0, 0, 240, 140));
    }
    uint32_t rgb(int x, int y) const { return QuartzStandInGetPixel(c_, size_t(x), size_t(y)) & 0xFFFFFF; }
    bool white(int x, int y) const { return rgb(x, y) == kWhite; }
    // The runs of painted pixels along a row (or a column), as [first, last].
    std::vector<std::pair<int, int>> runs(int fixed, int from, int to, bool alongRow) const {
        std::vector<std::pair<int, int>> out;
        for (int i = from; i < to; ++i) {
            const bool inked = !white(alongRow ? i : fixed, alongRow ? fixed : i);
            if (inked && (out.empty() || out.back().second != i - 1))
                out.push_back({i, i});
            else if (inked)
                out.back().second = i;
        }
        return out;
    }
    void draw(CGraphic& g, float zoom = 1, unsigned long number = 0) {
        g.Draw(number, prefs_.get(), c_, 1, zoom, 1000, false, 0);
    }
    CGContextRef c_ = nullptr;
};

// |a − b| ≤ 1 in each channel.
::testing::AssertionResult near(uint32_t got, int r, int g, int b) {
    const int gr = int(got >> 16 & 0xFF), gg = int(got >> 8 & 0xFF), gb = int(got & 0xFF);
    if (std::abs(gr - r) <= 1 && std::abs(gg - g) <= 1 && std::abs(gb - b) <= 1)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "(" << gr << ", " << gg << ", " << gb << ") is not (" << r << ", " << g
                                         << ", " << b << ")";
}

// A bar (10, 20)-(110, 40) with lines 2 wide: its segments probed along its middle row, and the hollow
// segments' borders.
TEST_F(Drawing, FramedBarsAlternateSolidAndHollowSegments) {
    struct Case {
        int32_t subdivisions;
        std::vector<std::pair<int, bool>> solidAt;  // x on row 30
    } cases[] = {
        {5, {{10, true}, {20, true}, {29, true}, {30, false}, {40, false}, {60, true}, {80, false}, {100, true},
             {109, true}, {110, false}, {9, false}}},
        {4, {{20, true}, {34, true}, {35, false}, {47, false}, {72, true}, {97, false}, {107, false}, {108, true},
             {109, true}}},
        {2, {{20, true}, {59, true}, {60, false}, {107, false}, {108, true}}},
        {3, {{25, true}, {60, false}, {95, true}, {109, true}}},
        {1, {{20, true}, {60, true}, {100, true}}},
        {0, {{20, true}, {60, true}, {100, true}}},  // below 1: one segment
        {-4, {{60, true}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.subdivisions << " subdivisions");
        clear();
        prefs_->subdivisons.value = c.subdivisions;
        CGraphic_ScaleHor bar(CGPointMake(10, 20), CGPointMake(110, 40));
        draw(bar);
        for (auto [x, solid] : c.solidAt)
            EXPECT_EQ(!white(x, 30), solid) << "x " << x;
        EXPECT_TRUE(near(rgb(20, 30), 255, 0, 0));
    }
    // The hollow segment 2 of 5 keeps a border one line width thick at top and bottom.
    prefs_->subdivisons.value = 5;
    clear();
    CGraphic_ScaleHor bar(CGPointMake(10, 20), CGPointMake(110, 40));
    draw(bar);
    EXPECT_EQ(runs(40, 15, 45, false), (std::vector<std::pair<int, int>>{{20, 21}, {38, 39}}));
}

TEST_F(Drawing, FramedVerticalBarsRunDownwards) {
    prefs_->subdivisons.value = 4;
    CGraphic_ScaleVer bar(CGPointMake(20, 10), CGPointMake(40, 110));
    draw(bar);
    // Segments of 25 down the middle column; the last one hollow with a bottom border of one line width.
    EXPECT_EQ(runs(30, 5, 115, false), (std::vector<std::pair<int, int>>{{10, 34}, {60, 84}, {108, 109}}));
    EXPECT_EQ(runs(45, 15, 45, true), (std::vector<std::pair<int, int>>{{20, 21}, {38, 39}}));
}

TEST_F(Drawing, TickedBarsHaveOneTickMoreThanSegmentsInsideTheBox) {
    prefs_->subdivisons.value = 5;
    prefs_->showFrame.value = 0;
    for (int lw : {2, 4}) {
        SCOPED_TRACE(testing::Message() << "lines " << lw << " wide");
        prefs_->lineWidth.value = lw;
        clear();
        CGraphic_ScaleHor bar(CGPointMake(10, 20), CGPointMake(110, 40));
        draw(bar);
        // Across the top part of the box (the baseline is at the middle): 6 ticks, the first centred at
        // min x + lw/2, the last at max x − lw/2.
        const auto ticks = runs(22, 0, 140, true);
        ASSERT_EQ(ticks.size(), 6u);
        EXPECT_EQ(ticks.front(), std::make_pair(10, 10 + lw - 1));
        EXPECT_EQ(ticks.back(), std::make_pair(110 - lw, 109));
        EXPECT_EQ(runs(60, 15, 45, false), (std::vector<std::pair<int, int>>{{30 - lw / 2, 29 + lw / 2}}));  // baseline
        EXPECT_EQ(runs(10, 15, 45, false), (std::vector<std::pair<int, int>>{{20, 39}}));  // a tick, box high

        clear();
        CGraphic_ScaleVer vertical(CGPointMake(20, 10), CGPointMake(40, 110));
        draw(vertical);
        const auto across = runs(22, 0, 140, false);
        ASSERT_EQ(across.size(), 6u);
        EXPECT_EQ(across.front(), std::make_pair(10, 10 + lw - 1));
        EXPECT_EQ(across.back(), std::make_pair(110 - lw, 109));
        EXPECT_EQ(runs(60, 15, 45, true), (std::vector<std::pair<int, int>>{{30 - lw / 2, 29 + lw / 2}}));
    }
}

TEST_F(Drawing, HandlesAreInTheRotatedLineColourAlsoInTheGrayRendering) {
    CGraphicList list(prefs_.get(), nullptr);
    auto* bar = new CGraphic_ScaleHor(CGPointMake(10, 20), CGPointMake(110, 40));
    auto* line = new CGraphic_Line(CGPointMake(20, 80), CGPointMake(120, 80));
    list.AddGraphic(bar);
    list.AddGraphic(line);
    list.Draw(c_, 1, 1, false);
    EXPECT_TRUE(white(8, 18));  // not selected: no handles
    list.HandleSelectAll();
    list.Draw(c_, 0, 1, false);
    EXPECT_TRUE(white(8, 18));  // not asked for
    // Red rotated is green, at 0.35 less opacity: over white and over the red bar.
    list.Draw(c_, 1, 1, false);
    for (auto [x, y] : {std::pair{8, 18}, {112, 18}, {8, 42}, {112, 42}, {18, 78}, {122, 82}})
        EXPECT_TRUE(near(rgb(x, y), 89, 255, 89)) << x << ", " << y;
    EXPECT_TRUE(white(6, 18));   // the square is 6 wide, centred on the corner
    EXPECT_TRUE(white(13, 18));
    EXPECT_TRUE(near(rgb(60, 30), 255, 0, 0));
    // In the gray rendering the graphics are gray and the handles stay green.
    clear();
    list.DrawGraphic(bar, c_, 1, 1);
    EXPECT_TRUE(near(rgb(60, 30), 76, 76, 76));
    EXPECT_TRUE(near(rgb(8, 18), 89, 255, 89));
    // Drag feedback moves the selection and draws it gray with handles.
    clear();
    list.HandleTracking(CGPointMake(100, 0), c_, 1);
    EXPECT_TRUE(CGPointEqualToPoint(bar->start, CGPointMake(110, 20)));
    EXPECT_TRUE(near(rgb(160, 30), 76, 76, 76));
    EXPECT_TRUE(near(rgb(108, 18), 89, 255, 89));
    EXPECT_TRUE(near(rgb(170, 80), 76, 76, 76));  // the line, moved too
    // The feedback labels carry the graphics' positions.
    prefs_->showLength.value = 1;
    prefs_->showID.value = 1;
    list.HandleTracking(CGPointMake(0, 0), c_, 1);
    char text[32] = {};
    ASSERT_TRUE(QuartzStandInGetLastText(c_, text, sizeof text, nullptr));
    EXPECT_STREQ(text, "2: 100 px");
}

TEST_F(Drawing, GrayLevelsWeighRedGreenAndBlue) {
    struct Case {
        RGBColor colour;
        double level;  // 0.299 r + 0.587 g + 0.114 b
    } cases[] = {
        {{65535, 0, 0}, 0.299},        {{0, 65535, 0}, 0.587}, {{0, 0, 65535}, 0.114},
        {{65535, 65535, 65535}, 1.0},  {{0, 0, 0}, 0.0},
        {{32768, 16384, 65535}, 0.299 * 32768 / 65535 + 0.587 * 16384 / 65535 + 0.114},
    };
    for (const Case& c : cases) {
        prefs_->lineColor.SetValue(c.colour);
        CGraphic_ScaleHor bar(CGPointMake(10, 20), CGPointMake(110, 40));
        bar.Draw(0, prefs_.get(), c_, 0, 1, 1000, true, 0);
        const int v = int(std::lround(255 * c.level));
        EXPECT_TRUE(near(rgb(20, 30), v, v, v)) << c.level;
    }
    // The label's colour too, and the opacities less fade.
    prefs_->showLength.value = 1;
    CGraphic_ScaleHor bar(CGPointMake(10, 20), CGPointMake(110, 40));
    bar.Draw(0, prefs_.get(), c_, 0, 1, 1000, true, 0);
    EXPECT_TRUE(near(rgb(43, 10), 29, 29, 29));
    prefs_->lineColor.SetValue(kRed);
    prefs_->lineTransparency.value = 0.75f;
    clear();
    bar.Draw(0, prefs_.get(), c_, 0, 1, 1000, false, 0.25f);
    EXPECT_TRUE(near(rgb(20, 30), 255, 128, 128));
}

// Labels: "100 px" is 36 × 12 at 10 points; lines are 2 wide.
TEST_F(Drawing, ABarsLabelIsCentredOverItOrBesideAVerticalOne) {
    prefs_->showLength.value = 1;
    CGraphic_ScaleHor bar(CGPointMake(10, 20), CGPointMake(110, 40));
    draw(bar);
    // Box (42, 6) 36 × 12: the characters' boxes from its top down 9 (the ascent), the space left out.
    EXPECT_EQ(runs(10, 30, 90, true), (std::vector<std::pair<int, int>>{{42, 59}, {66, 77}}));
    EXPECT_EQ(runs(44, 0, 20, false), (std::vector<std::pair<int, int>>{{6, 14}}));
    EXPECT_TRUE(near(rgb(43, 10), 0, 0, 255));
    char text[32] = {};
    ASSERT_TRUE(QuartzStandInGetLastText(c_, text, sizeof text, nullptr));
    EXPECT_STREQ(text, "100 px");

    CGraphic_ScaleVer vertical(CGPointMake(150, 10), CGPointMake(160, 110));
    draw(vertical);
    // Box (160 + 2 + 1, 60 − 6): right of the bar, centred on its middle.
    EXPECT_EQ(runs(58, 150, 240, true), (std::vector<std::pair<int, int>>{{150, 159}, {163, 180}, {187, 198}}));
    EXPECT_EQ(runs(165, 40, 80, false), (std::vector<std::pair<int, int>>{{54, 62}}));

    // At zoom 2 the font is 20 points and the line 4 wide: box (120 − 36, 40 − 28) 72 × 24.
    clear();
    draw(bar, 2);
    EXPECT_EQ(runs(86, 0, 40, false), (std::vector<std::pair<int, int>>{{12, 29}}));
    EXPECT_EQ(runs(20, 60, 180, true).front().first, 84);
    FMFontFamily font = 0;
    SInt16 size = 0;
    CarbonStandInGetPortTextFont(&font, &size, nullptr);
    EXPECT_EQ(font, prefs_->fontID.value);
    EXPECT_EQ(size, 20);
}

TEST_F(Drawing, ALineIsLabelledAboveWhenFlatAndRightOfItsMiddleWhenSteep) {
    prefs_->showLength.value = 1;
    CGraphic_Line flat(CGPointMake(10, 50), CGPointMake(110, 50));
    draw(flat);
    EXPECT_EQ(runs(44, 20, 70, false), (std::vector<std::pair<int, int>>{{36, 44}, {49, 50}}));
    EXPECT_EQ(runs(40, 0, 120, true), (std::vector<std::pair<int, int>>{{42, 59}, {66, 77}}));

    // (100, 10)-(120, 110): 102 px long; box at (110 + 2 + 20·12·0.5/100, 60 − 6), clear of the line.
    clear();
    CGraphic_Line steep(CGPointMake(100, 10), CGPointMake(120, 110));
    draw(steep);
    const auto row = runs(58, 100, 160, true);
    ASSERT_EQ(row.size(), 3u);
    EXPECT_TRUE(near(rgb(row[0].first, 58), 255, 0, 0));  // the line
    EXPECT_LE(row[0].second, 111);
    EXPECT_EQ(row[1], std::make_pair(113, 130));  // "102" from 113.2
    EXPECT_TRUE(near(rgb(115, 58), 0, 0, 255));
    EXPECT_EQ(runs(140, 0, 140, false), (std::vector<std::pair<int, int>>{{54, 62}}));  // in the "p"
    char text[32] = {};
    ASSERT_TRUE(QuartzStandInGetLastText(c_, text, sizeof text, nullptr));
    EXPECT_STREQ(text, "102 px");
}

// The opacities less fade: the line's, the handles' (0.35 less again) and the label's.
TEST_F(Drawing, FadeIsTakenFromEveryOpacity) {
    prefs_->showLength.value = 1;
    CGraphic_ScaleHor bar(CGPointMake(10, 20), CGPointMake(110, 40));
    bar.selected = 1;
    bar.Draw(0, prefs_.get(), c_, 1, 1, 1000, false, 0.25f);
    EXPECT_TRUE(near(rgb(60, 30), 255, 64, 64));     // red at 0.75
    EXPECT_TRUE(near(rgb(8, 18), 153, 255, 153));    // green at 0.4
    EXPECT_TRUE(near(rgb(43, 10), 64, 64, 255));     // blue at 0.75
}

// The label's face: the family of FontID (an unknown font: the default family), FontSize × zoom
// truncated to whole points, at least 1.
TEST_F(Drawing, TheLabelFontIsTheFamilyOfFontIDAtTheZoomedSize) {
    prefs_->showLength.value = 1;
    struct Case {
        int32_t fontID, fontSize;
        float zoom;
        FMFontFamily family;
        SInt16 size;
    } cases[] = {{4, 10, 1, 4, 10},  {20, 12, 1.5f, 20, 18}, {22, 12, 1.3f, 22, 15},
                 {99, 10, 1, 3, 10}, {-1, 10, 1, 3, 10},     {3, 10, 0.05f, 3, 1}};
    for (const Case& c : cases) {
        prefs_->fontID.value = c.fontID;
        prefs_->fontSize.value = c.fontSize;
        CGraphic_ScaleHor bar(CGPointMake(10, 20), CGPointMake(110, 40));
        draw(bar, c.zoom);
        FMFontFamily family = 0;
        SInt16 size = 0;
        CarbonStandInGetPortTextFont(&family, &size, nullptr);
        EXPECT_EQ(family, c.family) << c.fontID;
        EXPECT_EQ(size, c.size) << c.fontID;
    }
}

TEST_F(Drawing, WithoutShowLengthNoLabelIsDrawn) {
    CGraphic_ScaleHor bar(CGPointMake(10, 20), CGPointMake(110, 40));
    CGraphic_Line line(CGPointMake(10, 100), CGPointMake(110, 100));
    draw(bar);
    draw(line, 1, 3);
    EXPECT_FALSE(QuartzStandInGetLastText(c_, nullptr, 0, nullptr));
    EXPECT_TRUE(runs(10, 0, 240, true).empty());
    EXPECT_TRUE(runs(90, 0, 240, true).empty());
    // A graphic without preferences draws nothing.
    CGContextRef other = QuartzStandInCreateImageContext(20, 20, true);
    bar.Draw(0, nullptr, other, 1, 1, 1000, false, 0);
    EXPECT_EQ(QuartzStandInGetPixel(other, 10, 10), 0u);
    CGContextRelease(other);
}

} // namespace

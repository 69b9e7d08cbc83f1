// Histogram counts, the frame rate, the colour readout and the histogram view with its level slider.

#include "capture/framework/views/CFPS.h"
#include "capture/framework/views/CHistogram.h"
#include "capture/framework/views/HIColorView.h"
#include "capture/framework/views/HIDoubleSlider.h"
#include "capture/framework/views/HIHistogramView.h"

#include "Toolkit_Orvanta/Common/tk_time.h"
#include "platform/carbon/MacWindows.h"
#include "platform/carbon/testing/Driver.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

using carbon::testing::kDefaultSignature;

// Opens the inherited counts_ table to the tests, so that a count can be planted in one bin
// without building an image for it.
struct Counts : CHistogram {
    void set(int channel, int bin, uint32_t n) { counts_[channel][bin] = n; }
};

TEST(Histogram, MaximumOverTheColourTablesAndABinRange) {
    Counts h;
    h.set(0, 5, 1000); // alpha never counts
    h.set(1, 0, 7);
    h.set(2, 10, 9);
    h.set(3, 255, 40);
    // The upper bound is exclusive: 0..255 misses the 40 in bin 255 and answers 9, while 0..256
    // finds it. Bounds outside the table are cut to it, so -3..999 equals 0..256. An empty or
    // reversed range such as 10..10 or 20..10 answers 0.
    struct {
        int low, high;
        uint32_t max;
    } cases[] = {{0, 256, 40}, {0, 255, 9}, {-3, 999, 40}, {10, 10, 0}, {11, 255, 0}, {1, 11, 9},
                 {0, 1, 7},    {5, 0, 0},   {20, 10, 0}};
    for (auto c : cases)
        EXPECT_EQ(h.GetMaximum(c.low, c.high), c.max) << c.low << ".." << c.high;
    // A new histogram has to start from zeroed tables, since it can be read before an image was
    // counted.
    EXPECT_EQ(CHistogram().GetMaximum(0, 256), 0u);
}

// Bins counted by hand: bin = floor(v * 256), below 0 in bin 0, 1.0 and above in bin 255, NaN nowhere.
TEST(Histogram, PlanarFloatCountsIntoTheChannelsTable) {
    const float nan = std::nanf("");
    // Two rows of three samples, rows 4 floats apart: the 7 is padding, never read.
    float rows[8] = {0.0f, 0.5f, 1.0f, 7, -1, 0.00390625f, 2.0f, nan};
    // The fields after the data are height, then width, then bytes per row. With a width of 3 and
    // a stride of 4 floats, both the 7 and the NaN lie in padding here.
    vImage_Buffer plane{rows, 2, 3, 4 * sizeof(float)};
    Counts h;
    // Planted in a bin that no sample falls in. It must read 0 afterwards, which shows that the
    // channel's table is cleared before counting.
    h.set(2, 9, 5);
    h.CalcHistogram(&plane, 2);
    std::vector<uint32_t> expected(256, 0);
    expected[0] = 2;   // 0 and -1
    expected[1] = 1;   // 1/256
    expected[128] = 1; // 0.5
    expected[255] = 2; // 1.0 and 2.0
    for (int bin = 0; bin < 256; ++bin)
        ASSERT_EQ(h.GetValue(2, bin), expected[bin]) << "bin " << bin;
    // Only the table of the channel passed in is written, so its neighbour stays at zero.
    for (int bin = 0; bin < 256; ++bin)
        ASSERT_EQ(h.GetValue(1, bin), 0u);
    // Row 1 with the NaN after it as one row of four: the NaN is not counted.
    vImage_Buffer nanRow{rows + 4, 1, 4, 4 * sizeof(float)};
    // With the width now 4 the NaN is a real sample. The other three still land as before: -1 in
    // bin 0, 1/256 in bin 1 and 2.0 in bin 255.
    h.CalcHistogram(&nanRow, 3);
    EXPECT_EQ(h.GetValue(3, 0), 1u);
    EXPECT_EQ(h.GetValue(3, 1), 1u);
    EXPECT_EQ(h.GetValue(3, 255), 1u);
    // A channel past the tables, and a refused image, leave everything as it was.
    h.CalcHistogram(&plane, 4);
    // Three floats need 12 bytes but the row has only 8, so the image is refused.
    vImage_Buffer shortRows{rows, 2, 3, 2 * sizeof(float)};
    h.CalcHistogram(&shortRows, 2);
    h.CalcHistogram(nullptr, 2);
    // The counts of the first call survive all three refusals, so the arguments must be checked
    // before the table is cleared.
    EXPECT_EQ(h.GetValue(2, 0), 2u);
    EXPECT_EQ(h.GetValue(2, 255), 2u);
}

TEST(Histogram, ArgbCountsEachByteIntoItsTable) {
    // Two rows of two pixels A R G B, rows 12 bytes apart (one pixel of padding).
    const uint8_t bytes[24] = {255, 10, 20, 30, 255, 10, 21, 255, 9, 9, 9, 9,
                               0,   0,  20, 30, 128, 255, 0, 0,   9, 9, 9, 9};
    vImage_Buffer picture{const_cast<uint8_t*>(bytes), 2, 2, 12};
    Counts h;
    // Bin 9 is also the value of the padding bytes, so the 0 expected there later covers both the
    // clearing and the skipped padding.
    h.set(1, 9, 3);
    h.CalcHistogram(&picture);
    struct {
        int channel, bin;
        uint32_t count;
    } expected[] = {{0, 255, 2}, {0, 0, 1},   {0, 128, 1}, {1, 10, 2}, {1, 0, 1}, {1, 255, 1},
                    {2, 20, 2},  {2, 21, 1},  {2, 0, 1},   {3, 30, 2}, {3, 255, 1}, {3, 0, 1}};
    // Sums the expected counts for each channel. Four pixels give four counts, so once the table
    // and the histogram both add up to 4, no count can sit in a bin the table doesn't name.
    uint32_t total[4] = {};
    for (auto e : expected) {
        EXPECT_EQ(h.GetValue(e.channel, e.bin), e.count) << e.channel << "/" << e.bin;
        total[e.channel] += e.count;
    }
    for (int c = 0; c < 4; ++c) {
        uint32_t all = 0;
        for (int bin = 0; bin < 256; ++bin)
            all += h.GetValue(c, bin);
        EXPECT_EQ(all, 4u) << c; // the padding (9s) never counts
        EXPECT_EQ(total[c], 4u);
    }
    EXPECT_EQ(h.GetValue(1, 9), 0u); // cleared first
    EXPECT_EQ(h.GetMaximum(0, 256), 2u);
    // Four pixels of 4 bytes need 16 bytes a row and only 12 are given. The refusal must leave the
    // earlier counts in place.
    vImage_Buffer refused{const_cast<uint8_t*>(bytes), 2, 4, 12};
    h.CalcHistogram(&refused);
    EXPECT_EQ(h.GetValue(1, 10), 2u);
}

// The clock of the frame rate test, moved by hand. realMs hands ticks back unchanged, so one tick
// is one millisecond.
double gNow = 0;
double manualTicks(void*) {
    return gNow;
}
double realMs(void*, double ms) {
    return ms;
}

TEST(FrameRate, SixFramesFortyMillisecondsApartGiveTwentyFive) {
    tk_timebase base{manualTicks, realMs, nullptr};
    // Installed before StartFPS, so that the start and all later readings come from the same
    // clock.
    tk_timebase_install(&base);
    gNow = 1000;
    CFPS fps;
    fps.StartFPS();
    double rate = 0;
    for (int frame = 1; frame <= 6; ++frame) {
        gNow += 40;
        // The start at 1000 opens the first interval, so the first frame at 1040 already has a
        // rate: 1000 / 40 = 25.
        rate = fps.GetFPS();
        EXPECT_TRUE(std::isfinite(rate));
        EXPECT_DOUBLE_EQ(rate, 25); // the intervals there are
    }
    gNow += 10; // one short interval among six
    // The window holds six intervals, so the new one pushes out one of the 40s: 5 * 40 + 10 = 210
    // ms, a mean of 35 ms and about 28.57 frames a second.
    EXPECT_NEAR(fps.GetFPS(), 1000.0 / (210.0 / 6), 1e-9);
    CFPS still;
    still.StartFPS();
    EXPECT_EQ(still.GetFPS(), 0); // no time passed: no rate, not infinity
    // Ends the use of base while that local still exists.
    tk_timebase_install(nullptr);
}

// Gives each test a shown window of its own. The views under test look up their items in it by
// control ID, so a test creates the items first and the view after them.
class Views : public ::testing::Test {
protected:
    void SetUp() override {
        driver_.onFailure([](const std::string& t) { ADD_FAILURE() << "driver: " << t; });
        // A Rect is top, left, bottom, right: the window is 500 wide and 300 high.
        Rect bounds{100, 100, 400, 600};
        ASSERT_EQ(CreateNewWindow(kDocumentWindowClass, 0, &bounds, &window_), noErr);
        ShowWindow(window_);
    }
    // Disposing of the window also disposes of the controls left in it, so tests needn't release
    // what item() returns.
    void TearDown() override { DisposeWindow(window_); }
    // Makes a placeholder that a view can find by its number: an edit field, or a pane that
    // accepts embedded views. The HIRect's x and y change places on the way into the Rect.
    ControlRef item(SInt32 number, HIRect frame, bool edit = false) {
        Rect r{SInt16(frame.origin.y), SInt16(frame.origin.x), SInt16(CGRectGetMaxY(frame)),
               SInt16(CGRectGetMaxX(frame))};
        ControlRef c = nullptr;
        if (edit)
            CreateEditUnicodeTextControl(window_, &r, CFSTR(""), false, nullptr, &c);
        else
            CreateUserPaneControl(window_, &r, kControlSupportsEmbedding, &c);
        ControlID id{kDefaultSignature, number};
        SetControlID(c, &id);
        return c;
    }
    carbon::testing::Driver driver_;
    WindowRef window_ = nullptr;
};

// Takes one byte out of an ARGB pixel: shift 16 is red, 8 green and 0 blue.
uint32_t channel(uint32_t argb, int shift) {
    return (argb >> shift) & 0xff;
}

TEST_F(Views, ColourReadoutPlacesItsTextsAndClearsOnce) {
    item(77, CGRectMake(10, 250, 260, 15));
    CColorView readout(window_, 77);
    // The ten texts: label 10 wide, value 23, 2 apart, from x 4; the swatch after them, 46 wide.
    std::vector<double> xs;
    ControlRef base = nullptr;
    ControlID id{kDefaultSignature, 77};
    GetControlByID(window_, &id, &base);
    // The readout puts one container into the base item, and the texts and the swatch are that
    // container's children.
    HIViewRef p = HIViewGetFirstSubview(base);
    ASSERT_NE(p, nullptr);
    for (HIViewRef v = HIViewGetFirstSubview(p); v; v = HIViewGetNextView(v)) {
        HIRect f;
        HIViewGetFrame(v, &f);
        EXPECT_EQ(f.origin.y, 2);
        EXPECT_EQ(f.size.height, 11);
        xs.push_back(f.origin.x);
    }
    // Each label and value pair takes 10 + 2 + 23 + 2 = 37. Five pairs from 4 end at 4 + 185 =
    // 189, where the swatch begins, the eleventh child.
    EXPECT_EQ(xs, (std::vector<double>{4, 16, 41, 53, 78, 90, 115, 127, 152, 164, 189}));

    const Pixel white{255, 255, 255};
    // A Point is vertical first, so 12 is shown as y and 345 as x.
    readout.SetColorView(Point{12, 345}, &white);
    auto pixels = driver_.renderPixels(window_);
    // Samples inside the swatch: 20 into its width of 46 and 5 down its height of 11, offset by
    // the origin of the base item.
    const uint32_t swatch = pixels.at(10 + 189 + 20, 250 + 2 + 5);
    for (int shift : {16, 8, 0})
        EXPECT_NEAR(int(channel(swatch, shift)), 254, 1); // 255/256, not full
    std::vector<std::string> texts;
    for (HIViewRef v = HIViewGetFirstSubview(p); v; v = HIViewGetNextView(v)) {
        CFStringRef s = nullptr;
        // The swatch is a child too but has no static text, so it is passed over and ten strings
        // remain. Each string read belongs to the caller and is released.
        if (GetControlData(v, 0, kControlStaticTextCFStringTag, sizeof s, &s, nullptr) == noErr && s) {
            char buf[32];
            CFStringGetCString(s, buf, sizeof buf, kCFStringEncodingUTF8);
            texts.push_back(buf);
            CFRelease(s);
        }
    }
    EXPECT_EQ(texts, (std::vector<std::string>{"x:", "345", "y:", "12", "r:", "255", "g:", "255", "b:", "255"}));
    readout.ResetColorView();
    auto cleared = driver_.renderPixels(window_);
    EXPECT_NE(cleared.at(10 + 189 + 20, 257), swatch); // transparent again
    // A second reset changes nothing: not even the texts a caller set meanwhile.
    HIViewRef xValue = HIViewGetNextView(HIViewGetFirstSubview(p));
    CFStringRef mark = CFSTR("kept");
    SetControlData(xValue, 0, kControlStaticTextCFStringTag, sizeof mark, &mark);
    // Nothing was shown since the last reset, so this one must return without touching the texts.
    readout.ResetColorView();
    CFStringRef now = nullptr;
    GetControlData(xValue, 0, kControlStaticTextCFStringTag, sizeof now, &now, nullptr);
    EXPECT_TRUE(CFEqual(now, CFSTR("kept")));
    CFRelease(now);
    // Showing a colour arms the reset again, and the next one does empty the text.
    readout.SetColorView(Point{1, 1}, &white);
    readout.ResetColorView();
    GetControlData(xValue, 0, kControlStaticTextCFStringTag, sizeof now, &now, nullptr);
    EXPECT_EQ(CFStringGetLength(now), 0);
    CFRelease(now);
}

// Collects the level callbacks in order. The view gets its address as the user data that
// levelChanged receives.
struct Levels {
    std::vector<std::pair<long, long>> calls;
};

void levelChanged(long lo, long hi, void* data) {
    static_cast<Levels*>(data)->calls.emplace_back(lo, hi);
}

// Returns an edit field's text, or an empty string when the control hands back none.
std::string fieldText(ControlRef c) {
    CFStringRef s = nullptr;
    GetControlData(c, 0, kControlEditTextCFStringTag, sizeof s, &s, nullptr);
    char buf[32] = {};
    if (s) {
        CFStringGetCString(s, buf, sizeof buf, kCFStringEncodingUTF8);
        CFRelease(s);
    }
    return buf;
}

TEST_F(Views, HistogramViewFindsItsItemsAndReportsLevelChanges) {
    for (long n : {2020L, 4020L}) {
        // A view with number n looks for items -n (histogram), -(n + 1) (slider), -(n + 2) (low
        // field) and -(n + 3) (high field). Two bases show that the numbers are derived from n.
        ControlRef box = item(SInt32(-n), CGRectMake(10, 10, 256, 100));
        ControlRef sliderBox = item(SInt32(-(n + 1)), CGRectMake(10, 115, 256, 30));
        ControlRef lowField = item(SInt32(-(n + 2)), CGRectMake(10, 150, 50, 20), true);
        ControlRef highField = item(SInt32(-(n + 3)), CGRectMake(216, 150, 50, 20), true);
        Levels levels;
        {
            CHistogramView view(window_, n, true, 10, 240, levelChanged, &levels);
            ASSERT_NE(view.sliderView(), nullptr);
            EXPECT_EQ(HIViewGetSuperview(view.histogramView()), box);
            EXPECT_EQ(HIViewGetSuperview(view.sliderView()), sliderBox);
            EXPECT_EQ(fieldText(lowField), "10");
            EXPECT_EQ(fieldText(highField), "240");
            EXPECT_EQ(view.GetLevel_Lo(), 10);
            EXPECT_EQ(view.GetLevel_Hi(), 240);
            // The slider's own handler (it redraws) still runs after the view's.
            HIViewSetNeedsDisplay(view.sliderView(), false);
            // False selects the low value. The change has to reach the low field and the callback.
            SetControlHiLoValue(view.sliderView(), 30, false);
            EXPECT_EQ(fieldText(lowField), "30");
            // Exactly one call: setting the initial 10 and 240 did not report a change.
            EXPECT_EQ(levels.calls, (std::vector<std::pair<long, long>>{{30, 240}}));
            EXPECT_TRUE(HIViewGetNeedsDisplay(view.sliderView()));
            view.SetLevels(5, 200);
            EXPECT_EQ(fieldText(highField), "200");
            EXPECT_EQ(view.GetLevel_Hi(), 200);
        }
        // The view has left its scope by now, so it is destroyed before the items it was attached
        // to.
        for (ControlRef c : {box, sliderBox, lowField, highField})
            DisposeControl(c);
    }
}

TEST_F(Views, AHistogramViewWithoutSliderHidesItAndItsFieldsAndReadsZero) {
    ControlRef box = item(-2020, CGRectMake(10, 10, 256, 100));
    ControlRef sliderBox = item(-2021, CGRectMake(10, 115, 256, 30));
    ControlRef lowField = item(-2022, CGRectMake(10, 150, 50, 20), true);
    ControlRef highField = item(-2023, CGRectMake(216, 150, 50, 20), true);
    CHistogramView view(window_, 2020, false, 10, 240, levelChanged, nullptr);
    EXPECT_EQ(view.sliderView(), nullptr);
    EXPECT_EQ(view.GetLevel_Lo(), 0);
    EXPECT_EQ(view.GetLevel_Hi(), 0);
    // Must do nothing without a slider. The user data is null, so a callback from here would crash
    // in levelChanged.
    view.SetLevels(1, 2);
    for (ControlRef c : {sliderBox, lowField, highField})
        EXPECT_FALSE(HIViewIsVisible(c));
    EXPECT_TRUE(HIViewIsVisible(box));
}

// Bins 0..255 of a 256-wide view: red rises to the full height at bin 100, green at bin 200, blue is flat
// at half the height.
TEST_F(Views, HistogramDrawsItsGroundBandAndTranslucentCurves) {
    Counts counts;
    for (int i = 0; i < 256; ++i) {
        // Red fills bins 0 to 100 and green 150 to 255. Between them only blue remains, at 500 of
        // a maximum of 1000, so half the height.
        counts.set(1, i, i <= 100 ? 1000 : 0);
        counts.set(2, i, i >= 150 ? 1000 : 0);
        counts.set(3, i, 500);
    }
    HIViewRef view = nullptr;
    ASSERT_EQ(HIHistogramViewCreate(&view), noErr);
    HIRect frame = CGRectMake(20, 20, 256, 100);
    HIViewSetFrame(view, &frame);
    HIViewAddSubview(HIViewGetRoot(window_), view);
    // Renders the window anew on every call, so each sample sees the latest settings. The view's
    // origin is added and y is flipped: px(50, 80) reads (70, 40).
    auto px = [&](double x, double yFromBottom) {
        return driver_.renderPixels(window_).at(20 + x, 20 + 100 - yFromBottom);
    };
    EXPECT_EQ(px(128, 50) & 0xffffff, 0xffffffu); // no histogram: white ground, no band
    SetHIHistogramLo(view, 128);
    // The low level 128 shades x below about 128.5, so 60 is inside the band and 200 outside.
    // Blending gives 178.5 + 30.6, about 209.
    const uint32_t band = px(60, 90), open = px(200, 90);
    EXPECT_EQ(open & 0xffffff, 0xffffffu);
    EXPECT_NEAR(int(channel(band, 8)), int(std::lround(255 * 0.7 + 0.4 * 255 * 0.3)), 2); // grey 0.4 at 0.3
    EXPECT_EQ(px(129, 90) & 0xffffff, 0xffffffu); // the band ends at 128/255 of the width
    // Takes the band away, which would otherwise tint the samples on the left.
    SetHIHistogramLo(view, 0);
    SetHIHistogramView(view, &counts);
    // Above blue's half height only red (left) or green (right) covers.
    const uint32_t red = px(50, 80), green = px(220, 80), blue = px(125, 25), none = px(125, 80);
    EXPECT_GT(channel(red, 16), channel(red, 8) + 40);
    EXPECT_GT(channel(green, 8), channel(green, 16) + 40);
    EXPECT_GT(channel(blue, 0), channel(blue, 16) + 40);
    EXPECT_EQ(none & 0xffffff, 0xffffffu);
    // Gray mode draws table 1 alone, so the area that was green turns white.
    SetHIHistogramGrayMode(view, true);
    const uint32_t grey = px(50, 80);
    EXPECT_EQ(channel(grey, 16), channel(grey, 0));
    EXPECT_EQ(px(220, 80) & 0xffffff, 0xffffffu); // one curve: red's table
    Counts empty;
    SetHIHistogramView(view, &empty); // a scale maximum of 0: no curve
    EXPECT_EQ(px(50, 5) & 0xffffff, 0xffffffu);
    // The view stays in the window until TearDown, after both histograms are gone, so it is
    // detached from them here.
    SetHIHistogramView(view, nullptr);
}

} // namespace

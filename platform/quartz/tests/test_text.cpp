/*
 * Tests text drawing and measuring through the HITheme calls, first against fixed glyph metrics
 * and then against real fonts. Tests on the FixedText fixture can predict exact positions, because
 * the fixture switches the fixed metrics on before the body and off after it. They draw into a
 * small white image, then compare the recorded text and origin, or single pixels, with worked-out
 * values. The CairoText tests run without the fixture and check relations between sizes instead of
 * exact numbers. The metrics switch and the current port font are shared state outside any
 * context, so a test that changes them has to put them back.
 */
#include <string>

#include "QuartzTestSupport.h"
#include "platform/quartz/HITheme.h"

using qtest::pixelIs;

namespace {

CFStringRef cfstr(const char* s) { return CFStringCreateWithCString(nullptr, s, kCFStringEncodingUTF8); }

// Builds a valid baseline that tests then spoil or adjust one field at a time. The members are
// filled by position, so the values must follow the order in which the struct declares them.
HIThemeTextInfo info(HIThemeTextHorizontalFlush h, HIThemeTextVerticalFlush v,
                     HIThemeTextTruncation t = kHIThemeTextTruncationNone) {
    HIThemeTextInfo i = {0, kThemeStateActive, kThemeViewsFont, h, v, kHIThemeTextBoxOptionNone, t, 1, false, 0};
    return i;
}

// Fixed metrics at the views font's 10 points: advance 6, ascent 9, descent 3.
class FixedText : public qtest::LeakCheck {
protected:
    // The base set-up runs first and its tear-down last, so the metrics switch is changed and
    // restored inside the span the base class covers.
    void SetUp() override {
        qtest::LeakCheck::SetUp();
        QuartzStandInUseFixedTextMetrics(true);
    }
    void TearDown() override {
        // Without this the CairoText tests, which assert that fixed metrics are off, would fail
        // when run after a fixture test.
        QuartzStandInUseFixedTextMetrics(false);
        qtest::LeakCheck::TearDown();
    }
    // Returns a context the caller must release. The fill colour is left at opaque black after the
    // white background is painted, so text drawn next shows as 0 on 255.
    CGContextRef white(size_t w, size_t h, bool flipped = true) {
        CGContextRef c = QuartzStandInCreateImageContext(w, h, flipped);
        CGContextSetGrayFillColor(c, 1, 1);
        CGContextFillRect(c, CGRectMake(0, 0, double(w), double(h)));
        CGContextSetGrayFillColor(c, 0, 1);
        return c;
    }
};

// The painted box of "abc" spans device x [x0, x1) and y [y0, y1): check its four edges.
::testing::AssertionResult spans(CGContextRef c, int x0, int x1, int y0, int y1) {
    // The edges are probed along the middle row and the middle column. For x0 = 31, x1 = 49, y0 =
    // 14, y1 = 23 the probes run along row 18 and column 40.
    const int my = (y0 + y1) / 2, mx = (x0 + x1) / 2;
    // Each edge gets a pair of probes, the last black pixel inside and the first white one
    // outside, so a box one pixel too large fails as surely as one too small. The box therefore
    // needs a white margin of at least one pixel within the image. The first failing probe is
    // returned with its own message.
    for (auto r : {pixelIs(c, size_t(x0), size_t(my), 0, 0, 0), pixelIs(c, size_t(x0 - 1), size_t(my), 255, 255, 255),
                   pixelIs(c, size_t(x1 - 1), size_t(my), 0, 0, 0), pixelIs(c, size_t(x1), size_t(my), 255, 255, 255),
                   pixelIs(c, size_t(mx), size_t(y0), 0, 0, 0), pixelIs(c, size_t(mx), size_t(y0 - 1), 255, 255, 255),
                   pixelIs(c, size_t(mx), size_t(y1 - 1), 0, 0, 0), pixelIs(c, size_t(mx), size_t(y1), 255, 255, 255)})
        if (!r)
            return r;
    return ::testing::AssertionSuccess();
}

// "abc" measures 18 by 12 in a box of 60 by 20. Centred, x is (60 - 18) / 2 = 21 and the baseline
// is (20 - 12) / 2 + 9 = 13. Flush right gives x = 60 - 18 = 42, and flush bottom puts the
// baseline at 20 - 3 = 17.
TEST_F(FixedText, PlacementByFlushness) {
    struct Case {
        HIThemeTextHorizontalFlush h;
        HIThemeTextVerticalFlush v;
        double x, baseline;  // in the box's frame
    } cases[] = {
        {kHIThemeTextHorizontalFlushLeft, kHIThemeTextVerticalFlushTop, 0, 9},
        {kHIThemeTextHorizontalFlushCenter, kHIThemeTextVerticalFlushCenter, 21, 13},
        {kHIThemeTextHorizontalFlushRight, kHIThemeTextVerticalFlushBottom, 42, 17},
        {kHIThemeTextHorizontalFlushCenter, kHIThemeTextVerticalFlushTop, 21, 9},
    };
    CFStringRef s = cfstr("abc");
    const HIRect box = CGRectMake(10, 10, 60, 20);
    for (const auto& k : cases) {
        // Both orientations share the same expectations, so an inverted context must give the same
        // origin in the box's frame and the same device pixels, not a mirrored result.
        for (bool flipped : {true, false}) {
            SCOPED_TRACE(::testing::Message() << "flush " << k.h << "/" << k.v << (flipped ? " view" : " inverted"));
            CGContextRef c = white(80, 40, flipped);
            HIThemeTextInfo i = info(k.h, k.v);
            // In a y-up context the same screen box is (10, 40 − 30) and the orientation says so.
            HIRect b = flipped ? box : CGRectMake(10, 10, 60, 20);
            ASSERT_EQ(HIThemeDrawTextBox(s, &b, &i, c,
                                         flipped ? kHIThemeOrientationNormal : kHIThemeOrientationInverted),
                      noErr);
            char text[32];
            CGPoint origin;
            // The recorded origin is relative to the box: the box starts at 10, 10, yet the flush
            // left case expects x = 0.
            ASSERT_TRUE(QuartzStandInGetLastText(c, text, sizeof text, &origin));
            EXPECT_STREQ(text, "abc");
            EXPECT_EQ(origin.x, k.x);
            EXPECT_EQ(origin.y, k.baseline);
            // Moves the expected origin to device pixels by adding the box's offset, then goes up
            // by the ascent to the top of the glyphs. The centred case gives x0 = 10 + 21 = 31 and
            // y0 = 10 + 13 - 9 = 14.
            int x0 = 10 + int(k.x), y0 = 10 + int(k.baseline) - 9;
            // The painted box is 9 rows high, not 12: the glyph boxes cover the ascent and leave
            // the descent below the baseline white.
            EXPECT_TRUE(spans(c, x0, x0 + 18, y0, y0 + 9));
            CGContextRelease(c);
        }
    }
    CFRelease(s);
}

// A width of 60 holds ten glyphs of 6. When the text is longer, the ellipsis takes one place and
// nine characters remain; middle truncation splits them five before and four after. A width of 61
// gains nothing, while 66 holds one more glyph, which goes to the tail.
TEST_F(FixedText, TruncationKeepsWhatFits) {
    struct Case {
        const char* text;
        double width;
        HIThemeTextTruncation where;
        const char* shown;
        bool happened;
    } cases[] = {
        {"abcdefghijklmnop", 60, kHIThemeTextTruncationMiddle, "abcde\u2026mnop", true},
        {"abcdefghijklmnop", 61, kHIThemeTextTruncationMiddle, "abcde\u2026mnop", true},
        {"abcdefghijklmnop", 66, kHIThemeTextTruncationMiddle, "abcde\u2026lmnop", true},
        {"abcdefghijklmnop", 60, kHIThemeTextTruncationEnd, "abcdefghi\u2026", true},
        {"abcdefghijklmnop", 60, kHIThemeTextTruncationStart, "\u2026hijklmnop", true},
        {"abcdefghijklmnop", 60, kHIThemeTextTruncationNone, "abcdefghijklmnop", false},
        {"abcdefghij", 60, kHIThemeTextTruncationMiddle, "abcdefghij", false},  // exactly fits
        {"abcdefghijk", 60, kHIThemeTextTruncationMiddle, "abcde\u2026hijk", true},
        {"abcdef", 3, kHIThemeTextTruncationMiddle, "\u2026", true},  // narrower than the ellipsis
        {"line\nbreak", 200, kHIThemeTextTruncationMiddle, "line break", false},
        // A character outside the BMP is one glyph, never split.
        {"\U0001F600\U0001F600\U0001F600\U0001F600\U0001F600\U0001F600\U0001F600\U0001F600\U0001F600\U0001F600"
         "\U0001F600",
         60, kHIThemeTextTruncationEnd,
         "\U0001F600\U0001F600\U0001F600\U0001F600\U0001F600\U0001F600\U0001F600\U0001F600\U0001F600\u2026", true},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.text);
        CFStringRef s = cfstr(k.text);
        CGContextRef c = white(200, 20);
        HIThemeTextInfo i = info(kHIThemeTextHorizontalFlushCenter, kHIThemeTextVerticalFlushTop, k.where);
        // Preset to the opposite of the expected answer, so the check below passes only if the
        // call writes the flag in both the true and the false case.
        i.truncationHappened = !k.happened;
        HIRect box = CGRectMake(0, 0, k.width, 14);
        ASSERT_EQ(HIThemeDrawTextBox(s, &box, &i, c, kHIThemeOrientationNormal), noErr);
        char text[128];
        ASSERT_TRUE(QuartzStandInGetLastText(c, text, sizeof text, nullptr));
        EXPECT_STREQ(text, k.shown);
        EXPECT_EQ(bool(i.truncationHappened), k.happened);
        CGFloat w = 0;
        // A fresh info keeps the measuring call independent of what the draw wrote into the first
        // one.
        HIThemeTextInfo j = info(kHIThemeTextHorizontalFlushCenter, kHIThemeTextVerticalFlushTop, k.where);
        ASSERT_EQ(HIThemeGetTextDimensions(s, k.width, &j, &w, nullptr, nullptr), noErr);
        // Truncated text must measure no wider than the limit, except that the lone ellipsis still
        // takes 6 when the limit is 3. Without truncation the text may exceed the limit, so the
        // bound is set out of reach.
        EXPECT_LE(w, k.where == kHIThemeTextTruncationNone ? 1e9 : std::max(k.width, 6.0));
        CGContextRelease(c);
        CFRelease(s);
    }
    // The gallery cell's label: middle truncation, centred, ellipsis drawn as a low box.
    CFStringRef s = cfstr("abcdefghijklmnop");
    CGContextRef c = white(80, 20);
    HIThemeTextInfo i = info(kHIThemeTextHorizontalFlushCenter, kHIThemeTextVerticalFlushTop,
                             kHIThemeTextTruncationMiddle);
    HIRect box = CGRectMake(10, 2, 60, 14);
    ASSERT_EQ(HIThemeDrawTextBox(s, &box, &i, c, kHIThemeOrientationNormal), noErr);
    // The ten glyphs fill the box from x = 10, so the five head glyphs end at 40 and the ellipsis
    // covers 40 to 46; x = 43 is its middle. The baseline is at 2 + 9 = 11, which puts row 10 just
    // above it and row 6 well up in the glyph area.
    EXPECT_TRUE(pixelIs(c, 10 + 30 + 3, 2 + 4, 255, 255, 255)) << "above the ellipsis";
    EXPECT_TRUE(pixelIs(c, 10 + 30 + 3, 2 + 8, 0, 0, 0)) << "the ellipsis";
    // The fifth glyph covers 34 to 40. Black at x = 37 in row 6 shows that ordinary glyphs do
    // reach the height at which the ellipsis leaves white.
    EXPECT_TRUE(pixelIs(c, 10 + 27, 2 + 4, 0, 0, 0)) << "the last head glyph";
    CGContextRelease(c);
    CFRelease(s);
}

TEST_F(FixedText, DimensionsFontsAndErrors) {
    CFStringRef s = cfstr("abc");
    HIThemeTextInfo i = info(kHIThemeTextHorizontalFlushLeft, kHIThemeTextVerticalFlushTop);
    CGFloat w = 0, h = 0, base = 0;
    // A width of 0 sets no limit, so the natural size comes back. The height is 9 + 3 = 12, and
    // the baseline is reported as minus the descent, measured from the bottom.
    ASSERT_EQ(HIThemeGetTextDimensions(s, 0, &i, &w, &h, &base), noErr);
    EXPECT_EQ(w, 18);
    EXPECT_EQ(h, 12);
    EXPECT_EQ(base, -3);
    // A nonzero fontSize overrides the size the font id implies: at 20 points the advance doubles
    // to 12, and 3 * 12 = 36.
    i.fontSize = 20;
    ASSERT_EQ(HIThemeGetTextDimensions(s, 0, &i, &w, &h, nullptr), noErr);
    EXPECT_EQ(w, 36);
    i.fontSize = 0;
    i.fontID = kThemeCurrentPortFont;
    // With fontSize back at 0 the port font's size counts: 40 points give an advance of 24, and 3
    // * 24 = 72.
    QuartzStandInSetCurrentPortFont(40, true);
    ASSERT_EQ(HIThemeGetTextDimensions(s, 0, &i, &w, nullptr, nullptr), noErr);
    EXPECT_EQ(w, 72);
    // Puts the shared port font back to 12 points before later tests can see it.
    QuartzStandInSetCurrentPortFont(12, false);
    i.fontID = kThemeMiniSystemFont;
    ASSERT_EQ(HIThemeGetTextDimensions(s, 0, &i, &w, nullptr, nullptr), noErr);
    // At 0.6 of the size per glyph, 5.4 corresponds to 9 points. The tolerance is there because
    // 5.4 has no exact binary form.
    EXPECT_NEAR(w, 3 * 5.4, 1e-9);

    CGContextRef c = white(10, 10);
    HIRect box = CGRectMake(0, 0, 10, 10);
    HIThemeTextInfo bad = info(kHIThemeTextHorizontalFlushLeft, kHIThemeTextVerticalFlushTop);
    bad.fontID = 77;
    EXPECT_EQ(HIThemeDrawTextBox(s, &box, &bad, c, kHIThemeOrientationNormal), paramErr);
    bad = info(kHIThemeTextHorizontalFlushLeft, kHIThemeTextVerticalFlushTop);
    bad.version = 2;
    EXPECT_EQ(HIThemeGetTextDimensions(s, 0, &bad, &w, nullptr, nullptr), paramErr);
    HIThemeTextInfo ok = info(kHIThemeTextHorizontalFlushLeft, kHIThemeTextVerticalFlushTop);
    EXPECT_EQ(HIThemeDrawTextBox(nullptr, &box, &ok, c, kHIThemeOrientationNormal), paramErr);
    EXPECT_EQ(HIThemeDrawTextBox(s, nullptr, &ok, c, kHIThemeOrientationNormal), paramErr);
    EXPECT_EQ(HIThemeDrawTextBox(s, &box, nullptr, c, kHIThemeOrientationNormal), paramErr);
    EXPECT_EQ(HIThemeDrawTextBox(s, &box, &ok, nullptr, kHIThemeOrientationNormal), paramErr);
    // A live Core Foundation object of another type, so the refusal must come from a type check
    // and not from a null check.
    CGColorSpaceRef notAString = CGColorSpaceCreateDeviceRGB();
    EXPECT_EQ(HIThemeDrawTextBox(notAString, &box, &ok, c, kHIThemeOrientationNormal), paramErr);
    CGColorSpaceRelease(notAString);
    // The rejected draws share this context, so a call that drew first and reported its error
    // afterwards would leave a recorded text here.
    EXPECT_FALSE(QuartzStandInGetLastText(c, nullptr, 0, nullptr)) << "nothing was drawn";
    CGContextRelease(c);
    CFRelease(s);
}

TEST(CairoText, DrawsDejaVuInTheFillColour) {
    // Guards the premise: with fixed metrics on, both strings would measure the same and the
    // comparison below would say nothing about the font.
    ASSERT_FALSE(QuartzStandInUsesFixedTextMetrics());
    CFStringRef narrow = cfstr("iiii"), wide = cfstr("WWWW");
    HIThemeTextInfo i = info(kHIThemeTextHorizontalFlushLeft, kHIThemeTextVerticalFlushTop);
    CGFloat wn = 0, ww = 0, h = 0;
    ASSERT_EQ(HIThemeGetTextDimensions(narrow, 0, &i, &wn, &h, nullptr), noErr);
    ASSERT_EQ(HIThemeGetTextDimensions(wide, 0, &i, &ww, nullptr, nullptr), noErr);
    EXPECT_LT(wn, ww);
    EXPECT_GT(h, 10);  // DejaVu Sans at 10 points: about 11.6
    EXPECT_LT(h, 14);
    CGContextRef c = QuartzStandInCreateImageContext(60, 20, true);
    CGContextSetRGBFillColor(c, 1, 0, 0, 1);
    HIRect box = CGRectMake(5, 2, 50, 14);
    ASSERT_EQ(HIThemeDrawTextBox(wide, &box, &i, c, kHIThemeOrientationNormal), noErr);
    int inked = 0, outside = 0;
    for (size_t y = 0; y < 20; ++y)
        for (size_t x = 0; x < 60; ++x) {
            qtest::Px p = qtest::px(c, x, y);
            // The box 5, 2, 50, 14 covers columns 5 to 54 and rows 2 to 15.
            bool in = x >= 5 && x < 55 && y >= 2 && y < 16;
            // This image gets no white background, so alpha alone tells painted pixels from
            // untouched ones.
            if (p.a > 0) {
                (in ? inked : outside)++;
                // Holds for antialiased edge pixels too: partial coverage lowers alpha and red but
                // must not bring in green.
                EXPECT_EQ(p.g, 0);
            }
        }
    EXPECT_GT(inked, 20);
    EXPECT_EQ(outside, 0);
    CGContextRelease(c);
    // With antialiasing off every glyph pixel is fully painted or not at all.
    c = QuartzStandInCreateImageContext(60, 20, true);
    CGContextSetShouldAntialias(c, false);
    CGContextSetGrayFillColor(c, 0, 1);
    ASSERT_EQ(HIThemeDrawTextBox(wide, &box, &i, c, kHIThemeOrientationNormal), noErr);
    int partial = 0;
    inked = 0;
    for (size_t y = 0; y < 20; ++y)
        for (size_t x = 0; x < 60; ++x) {
            // Alpha is what shows coverage here, since black text on an unpainted image has zero
            // colour values either way.
            int a = qtest::px(c, x, y).a;
            inked += a == 255;
            partial += a > 0 && a < 255;
        }
    EXPECT_GT(inked, 20);
    EXPECT_EQ(partial, 0);
    CGContextRelease(c);
    CFRelease(narrow);
    CFRelease(wide);
}

// Font id 200 follows the face the current port names: a monospaced family widens "iiii", slant and weight
// are kept, and the plain setter goes back to DejaVu Sans.
TEST(CairoText, PortFontFollowsTheFamily) {
    CFStringRef narrow = cfstr("iiii");
    HIThemeTextInfo i = info(kHIThemeTextHorizontalFlushLeft, kHIThemeTextVerticalFlushTop);
    i.fontID = kThemeCurrentPortFont;
    CGFloat sans = 0, mono = 0;
    // Sets the port font first, so the sans width does not depend on what an earlier test left
    // behind.
    QuartzStandInSetCurrentPortFont(12, false);
    ASSERT_EQ(HIThemeGetTextDimensions(narrow, 0, &i, &sans, nullptr, nullptr), noErr);
    QuartzStandInSetCurrentPortFontFace("DejaVu Sans Mono", 12, true, true);
    ASSERT_EQ(HIThemeGetTextDimensions(narrow, 0, &i, &mono, nullptr, nullptr), noErr);
    // Both measurements use 12 points, so the gap comes from the face: a narrow "i" gets a
    // full-width cell in the monospaced one.
    EXPECT_GT(mono, sans * 1.5);
    char family[64] = {};
    CGFloat size = 0;
    bool bold = false, italic = false;
    ASSERT_TRUE(QuartzStandInGetCurrentPortFont(family, sizeof family, &size, &bold, &italic));
    EXPECT_STREQ(family, "DejaVu Sans Mono");
    EXPECT_EQ(size, 12);
    EXPECT_TRUE(bold);
    EXPECT_TRUE(italic);
    // The whole call is dropped, not just the size: bold is passed as false here but still reads
    // true below.
    QuartzStandInSetCurrentPortFontFace("DejaVu Sans Mono", 0, false, false);  // a size of 0 is ignored
    // A buffer of 5 takes four characters and the terminator. A cut name still counts as success,
    // and a null out pointer is skipped.
    ASSERT_TRUE(QuartzStandInGetCurrentPortFont(family, 5, &size, &bold, nullptr));
    EXPECT_STREQ(family, "Deja");
    EXPECT_TRUE(bold);
    // Also returns the shared port font to its plain state for whatever test runs next.
    QuartzStandInSetCurrentPortFont(12, false);
    ASSERT_TRUE(QuartzStandInGetCurrentPortFont(family, sizeof family, nullptr, nullptr, &italic));
    EXPECT_STREQ(family, "DejaVu Sans");
    EXPECT_FALSE(italic);
    CFRelease(narrow);
}

} // namespace

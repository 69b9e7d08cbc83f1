// The font-to-family mapping and the current port's text font, which the theme text boxes of font id 200
// draw in.

#include "platform/carbon/Fonts.h"
#include "platform/quartz/HITheme.h"
#include "platform/quartz/QuartzStandIn.h"

#include <gtest/gtest.h>

#include <string>

namespace {

class PortFont : public ::testing::Test {
protected:
    void TearDown() override {
        TextFont(applFont);
        TextSize(0);
        TextFace(normal);
    }
    static std::string quartzFace(CGFloat* size = nullptr, bool* isBold = nullptr, bool* isItalic = nullptr) {
        char family[64] = {};
        QuartzStandInGetCurrentPortFont(family, sizeof family, size, isBold, isItalic);
        return family;
    }
};

TEST_F(PortFont, FontsMapToTheirFamilyInThePlainFace) {
    struct Case {
        FMFont font;
        OSStatus status;
        FMFontFamily family;
    } cases[] = {
        {3, noErr, 3}, {4, noErr, 4}, {20, noErr, 20}, {22, noErr, 22},
        {0, kFMInvalidFontErr, kInvalidFontFamily}, {5, kFMInvalidFontErr, kInvalidFontFamily},
        {0x10003, kFMInvalidFontErr, kInvalidFontFamily},  // not a 16-bit family id
    };
    for (const Case& c : cases) {
        FMFontFamily family = 99;
        FMFontStyle style = 99;
        EXPECT_EQ(FMGetFontFamilyInstanceFromFont(c.font, &family, &style), c.status) << c.font;
        EXPECT_EQ(family, c.family) << c.font;
        EXPECT_EQ(style, normal) << c.font;
    }
    EXPECT_EQ(FMGetFontFamilyInstanceFromFont(4, nullptr, nullptr), noErr);
}

TEST_F(PortFont, TheTextFontReachesTheCurrentPortFontOfTheThemeTextBoxes) {
    TextFont(4);  // Monaco
    TextSize(40);
    TextFace(bold | italic);
    FMFontFamily font = 0;
    SInt16 size = 0;
    StyleParameter face = 0;
    CarbonStandInGetPortTextFont(&font, &size, &face);
    EXPECT_EQ(font, 4);
    EXPECT_EQ(size, 40);
    EXPECT_EQ(face, bold | italic);
    CGFloat points = 0;
    bool isBold = false, isItalic = false;
    EXPECT_EQ(quartzFace(&points, &isBold, &isItalic), "DejaVu Sans Mono");
    EXPECT_EQ(points, 40);
    EXPECT_TRUE(isBold);
    EXPECT_TRUE(isItalic);

    // Measured with the fixed metrics: 0.6 of 40 points a character.
    QuartzStandInUseFixedTextMetrics(true);
    HIThemeTextInfo info = {0, kThemeStateActive, kThemeCurrentPortFont, kHIThemeTextHorizontalFlushCenter,
                            kHIThemeTextVerticalFlushTop, kHIThemeTextBoxOptionStronglyVertical,
                            kHIThemeTextTruncationNone, 0, false, 0};
    CGFloat w = 0, h = 0;
    EXPECT_EQ(HIThemeGetTextDimensions(CFSTR("abc"), 0, &info, &w, &h, nullptr), noErr);
    QuartzStandInUseFixedTextMetrics(false);
    EXPECT_EQ(w, 72);
    EXPECT_EQ(h, 48);

    // Unknown families and sizes of 0 or less fall back to the defaults.
    TextFont(77);
    TextSize(-3);
    TextFace(4);  // underline: kept, not drawn
    CarbonStandInGetPortTextFont(&font, &size, &face);
    EXPECT_EQ(font, kCarbonStandInDefaultFontID);
    EXPECT_EQ(size, 12);
    EXPECT_EQ(face, 4);
    EXPECT_EQ(quartzFace(&points, &isBold, &isItalic), "DejaVu Sans");
    EXPECT_FALSE(isBold);
    EXPECT_FALSE(isItalic);
    TextFont(20);
    EXPECT_EQ(quartzFace(), "DejaVu Serif");

    // A size of 0 is the default size, as on the Mac; 1 point is kept.
    struct SizeCase {
        SInt16 asked, kept;
    } sizes[] = {{1, 1}, {0, 12}, {-1, 12}, {9, 9}};
    for (const SizeCase& c : sizes) {
        TextSize(40);
        TextSize(c.asked);
        CarbonStandInGetPortTextFont(nullptr, &size, nullptr);
        EXPECT_EQ(size, c.kept) << c.asked;
    }
}

} // namespace

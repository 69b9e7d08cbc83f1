/*
 * Checks font lookup by name and id, ATSUI styles, the font panel and the Fixed conversions. The
 * panel tests share one path: a style and a target are given with SetFontInfoForSelection,
 * FPShowHideFontPanel toggles the panel, and a choice comes back as a Carbon event that fontEvent
 * records in a Selections. One panel test makes its choice through the driver alone, the other
 * works the panel's controls and compares rendered pixels. Plain tests at the end cover a caller
 * written in C and the rounding of Fixed values.
 */
#include "ToolboxFixture.h"
#include "platform/carbon/ATSUnicode.h"
#include "platform/carbon/FontPanel.h"
#include "platform/carbon/Fonts.h"

#include <gtest/gtest-spi.h>

#include <string>
#include <vector>

// Defined in C, so it needs C linkage here for the names to match when linking.
extern "C" int carbon_c_caller_reads_defaults(void);

namespace {

class Fonts : public Toolbox {
protected:
    // The panel is reset ahead of the base teardown. Showing and hiding is a toggle, so a panel
    // left open by one test would turn the next test's show into a hide.
    void TearDown() override {
        CarbonStandInResetFontPanel();
        Toolbox::TearDown();
    }
};

// Pascal strings with the length in the first byte. The hex escape ends at the first character
// that is not a hex digit, which holds for G, t and N; a name starting with a letter from A to F
// would be swallowed into the escape.
const unsigned char kGeneva[] = "\x06Geneva";
const unsigned char kTimes[] = "\x05times";
const unsigned char kUnknown[] = "\x06Nofont";

TEST_F(Fonts, FamiliesByNameWithTheDefaultForUnknownOnes) {
    EXPECT_EQ(FMGetFontFamilyFromName(kGeneva), kCarbonStandInDefaultFontID);
    // The lower-case spelling still finds Times, so the lookup ignores case.
    EXPECT_EQ(FMGetFontFamilyFromName(kTimes), 20);
    // The Font Manager lookup falls back to the default family for an unknown name, while the
    // ATSUI lookup further down reports kATSUInvalidFontErr for the same name.
    EXPECT_EQ(FMGetFontFamilyFromName(kUnknown), kCarbonStandInDefaultFontID);
    ATSUFontID id = 0;
    EXPECT_EQ(ATSUFindFontFromName("Geneva", 6, kFontFamilyName, kFontMacintoshPlatform, kFontRomanScript,
                                   kFontNoLanguageCode, &id),
              noErr);
    EXPECT_EQ(id, ATSUFontID(kCarbonStandInDefaultFontID));
    EXPECT_EQ(ATSUFindFontFromName("Nofont", 6, kFontFamilyName, kFontNoPlatformCode, kFontNoScriptCode,
                                   kFontNoLanguageCode, &id),
              kATSUInvalidFontErr);
    Str255 name;
    ASSERT_EQ(FMGetFontFamilyName(4, name), noErr);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(name + 1), name[0]), "Monaco");
    EXPECT_EQ(FMGetFontFamilyName(999, name), kFMInvalidFontFamilyErr);
}

// The measurement page's reading of a full name: the length for any platform, then the Unicode record
// into that many bytes plus one, else the Macintosh record as Mac Roman.
std::string fullName(ATSUFontID id, OSStatus* status) {
    // The status goes out through the pointer, so the caller can tell why a name came back empty:
    // id 999 gives "" together with kATSUInvalidFontErr. The first call passes no buffer and only
    // measures.
    ByteCount length = 0;
    *status = ATSUFindFontName(id, kFontFullName, kFontNoPlatformCode, kFontNoScriptCode, kFontNoLanguageCode, 0,
                               nullptr, &length, nullptr);
    if (*status != noErr)
        return {};
    std::vector<char> buffer(length + 1);
    ByteCount got = 0;
    *status = ATSUFindFontName(id, kFontFullName, kFontUnicodePlatform, kFontNoScriptCode, kFontNoLanguageCode,
                               length + 1, buffer.data(), &got, nullptr);
    if (*status != noErr)
        return {};
    // The length is in bytes and a UniChar takes two, so 12 bytes make the 6 characters of
    // "Geneva".
    CFStringRef s =
        CFStringCreateWithCharacters(nullptr, reinterpret_cast<const UniChar*>(buffer.data()), CFIndex(got / 2));
    char out[256] = "";
    CFStringGetCString(s, out, sizeof out, kCFStringEncodingUTF8);
    CFRelease(s);
    return out;
}

TEST_F(Fonts, FullNamesByCodeFourAndNoneForAnUnknownId) {
    OSStatus s = 0;
    EXPECT_EQ(fullName(20, &s), "Times Roman");
    EXPECT_EQ(s, noErr);
    EXPECT_EQ(fullName(kCarbonStandInDefaultFontID, &s), "Geneva");
    EXPECT_EQ(fullName(999, &s), "");
    EXPECT_EQ(s, kATSUInvalidFontErr);
    char roman[32] = "";
    ByteCount got = 0;
    ASSERT_EQ(ATSUFindFontName(20, kFontFullName, kFontMacintoshPlatform, kFontRomanScript, kFontNoLanguageCode,
                               sizeof roman - 1, roman, &got, nullptr),
              noErr);
    // The string is built from the returned length, so the check does not rest on a terminator
    // being written.
    EXPECT_EQ(std::string(roman, got), "Times Roman");
    // A known font lacking the requested name gives a different error from an unknown font.
    EXPECT_EQ(ATSUFindFontName(20, kFontCopyrightName, kFontNoPlatformCode, kFontNoScriptCode, kFontNoLanguageCode, 0,
                               nullptr, &got, nullptr),
              kATSUNoFontNameErr);
}

// Tags, sizes and values are parallel arrays, and each value is passed by address. These are
// locals, yet the tests read the attributes back after this returns, so the style must hold
// copies. The caller disposes of the style.
ATSUStyle style(ATSUFontID font, Fixed size) {
    ATSUStyle s = nullptr;
    ATSUCreateStyle(&s);
    const ATSUAttributeTag tags[] = {kATSUFontTag, kATSUSizeTag};
    const ByteCount sizes[] = {sizeof font, sizeof size};
    const ATSUAttributeValuePtr values[] = {&font, &size};
    EXPECT_EQ(ATSUSetAttributes(s, 2, tags, sizes, values), noErr);
    return s;
}

TEST_F(Fonts, StylesKeepFontAndSizeAndRefuseUnknownFonts) {
    ATSUStyle s = style(21, Long2Fix(14));
    ATSUFontID font = 0;
    Fixed size = 0;
    EXPECT_EQ(ATSUGetAttribute(s, kATSUFontTag, sizeof font, &font, nullptr), noErr);
    EXPECT_EQ(ATSUGetAttribute(s, kATSUSizeTag, sizeof size, &size, nullptr), noErr);
    EXPECT_EQ(font, 21u);
    EXPECT_EQ(Fix2Long(size), 14);
    ATSUFontID bad = 999;
    Fixed bigger = Long2Fix(30);
    // The valid size comes before the refused font on purpose. A setter that applied attributes as
    // it went would leave 30 behind, so reading 14 afterwards shows that all are checked before
    // any is set.
    const ATSUAttributeTag tags[] = {kATSUSizeTag, kATSUFontTag};
    const ByteCount sizes[] = {sizeof bigger, sizeof bad};
    const ATSUAttributeValuePtr values[] = {&bigger, &bad};
    EXPECT_EQ(ATSUSetAttributes(s, 2, tags, sizes, values), kATSUInvalidFontErr);
    ATSUGetAttribute(s, kATSUSizeTag, sizeof size, &size, nullptr);
    EXPECT_EQ(Fix2Long(size), 14) << "nothing is set when one attribute is refused";
    ATSUDisposeStyle(s);
    ATSUCreateStyle(&s);
    // An unset attribute reports kATSUNotSetErr but still writes the default. The variable held 21
    // from the earlier read, so the next check proves that the write took place.
    EXPECT_EQ(ATSUGetAttribute(s, kATSUFontTag, sizeof font, &font, nullptr), kATSUNotSetErr);
    EXPECT_EQ(font, ATSUFontID(kCarbonStandInDefaultFontID));
    ATSUDisposeStyle(s);
}

struct Selections {
    std::vector<std::pair<UInt32, SInt32>> chosen; // font id, whole points
    int closed = 0;
};

// Shared by both panel tests. Every kind other than the closing one is read as a selection, so it
// should be installed only for those two font events.
OSStatus fontEvent(EventHandlerCallRef, EventRef e, void* data) {
    auto* s = static_cast<Selections*>(data);
    if (GetEventKind(e) == kEventFontPanelClosed) {
        ++s->closed;
        return noErr;
    }
    // Preset to 0 because the results of the reads are ignored; a missing parameter then shows up
    // as 0 in the recorded pair.
    ATSUFontID id = 0;
    Fixed size = 0;
    GetEventParameter(e, kEventParamATSUFontID, typeATSUFontID, nullptr, sizeof id, nullptr, &id);
    GetEventParameter(e, kEventParamATSUFontSize, typeATSUSize, nullptr, sizeof size, nullptr, &size);
    s->chosen.emplace_back(id, Fix2Long(size));
    return noErr;
}

TEST_F(Fonts, ThePanelReportsChoicesToItsTargetOnly) {
    WindowRef w = nullptr;
    const Rect b = qdRect(100, 100, 300, 200);
    CreateNewWindow(kDocumentWindowClass, 0, &b, &w);
    Selections seen;
    const EventTypeSpec t[] = {{kEventClassFont, kEventFontSelection}, {kEventClassFont, kEventFontPanelClosed}};
    InstallWindowEventHandler(w, fontEvent, 2, t, &seen, nullptr);

    EXPECT_FALSE(FPIsFontPanelVisible());
    // The driver is expected to report a test failure itself when no panel is shown. The macro
    // captures that failure and checks its text, so it does not fail this test.
    EXPECT_NONFATAL_FAILURE(driver_.chooseFont(21, 18), "the font panel is not visible");
    ATSUStyle s = style(20, Long2Fix(12));
    ASSERT_EQ(SetFontInfoForSelection(kFontSelectionATSUIType, 1, &s, GetWindowEventTarget(w)), noErr);
    FPShowHideFontPanel();
    EXPECT_TRUE(FPIsFontPanelVisible());
    ATSUFontID font = 0;
    Fixed size = 0;
    // The panel opens on the style that was set before it was shown, font 20 at 12 points.
    EXPECT_TRUE(CarbonStandInFontPanelSelection(&font, &size));
    EXPECT_EQ(font, 20u);
    EXPECT_EQ(size, Long2Fix(12));
    EXPECT_EQ(driver_.chooseFont(21, 18), noErr);
    EXPECT_EQ(seen.chosen, (std::vector<std::pair<UInt32, SInt32>>{{21, 18}}));

    SetFontInfoForSelection(kFontSelectionATSUIType, 1, &s, nullptr); // the window closed: no target
    driver_.chooseFont(22, 9);
    EXPECT_EQ(seen.chosen.size(), 1u);
    // The target is given again before the panel is hidden, since the closing event is also
    // delivered to the target and closed is expected to reach 1.
    SetFontInfoForSelection(kFontSelectionATSUIType, 1, &s, GetWindowEventTarget(w));
    FPShowHideFontPanel();
    EXPECT_EQ(seen.closed, 1);
    EXPECT_EQ(SetFontInfoForSelection(kFontSelectionQDType, 1, &s, nullptr), fontPanelSelectionStyleErr);
    ATSUDisposeStyle(s);
    DisposeWindow(w);
}

TEST_F(Fonts, OnScreenThePanelListsTheFamiliesAndApplies) {
    WindowRef w = nullptr;
    const Rect b = qdRect(100, 100, 300, 200);
    CreateNewWindow(kDocumentWindowClass, 0, &b, &w);
    Selections seen;
    const EventTypeSpec t[] = {{kEventClassFont, kEventFontSelection}};
    InstallWindowEventHandler(w, fontEvent, 1, t, &seen, nullptr);
    ATSUStyle s = style(20, Long2Fix(12));
    SetFontInfoForSelection(kFontSelectionATSUIType, 1, &s, GetWindowEventTarget(w));
    FPShowHideFontPanel();
    WindowRef panel = CarbonStandInFontPanelWindow();
    ASSERT_NE(panel, nullptr);
    const OSType sig = kCarbonStandInFontPanelSignature;
    EXPECT_EQ(driver_.title(panel, 102, sig), "Times");
    // Radios have ids of 100 plus the family's index, while the list's value counts from 1. Times
    // is control 102, index 2, hence value 3.
    EXPECT_EQ(driver_.value(panel, kCarbonStandInFontPanelListID, sig), 3) << "the selection's family is on";
    EXPECT_EQ(driver_.text(panel, kCarbonStandInFontPanelSizeID, sig), "12");
    // Each family's name is drawn in that family: the radios ask for it, and the installed serif of
    // Times draws its name otherwise than the sans serif of Helvetica would.
    for (ItemCount i = 0; i < CarbonStandInFontCount(); ++i) {
        ControlFontStyleRec face{};
        GetControlData(driver_.control(panel, SInt32(100 + i), sig), 0, kControlFontStyleTag, sizeof face, &face,
                       nullptr);
        EXPECT_TRUE(face.flags & kControlUseFontMask) << i;
        EXPECT_EQ(UInt32(face.font), CarbonStandInFontAt(i)->id) << i;
    }
    EXPECT_STREQ(CarbonStandInFontInstalledFamily(20), "DejaVu Serif");
    EXPECT_STREQ(CarbonStandInFontInstalledFamily(4), "DejaVu Sans Mono");
    EXPECT_STREQ(CarbonStandInFontInstalledFamily(9999), "");
    {
        ControlRef times = driver_.control(panel, 102, sig);
        // Renders the panel twice, with Times in its own face and then in font 21, and counts the
        // pixels that differ. The old style is restored before the panel is used further.
        const carbon::testing::Pixels serif = driver_.renderPixels(panel);
        const ControlFontStyleRec sans{kControlUseFontMask, 21, 0, 0, 0, 0, {}, {}};
        ControlFontStyleRec was{};
        GetControlData(times, 0, kControlFontStyleTag, sizeof was, &was, nullptr);
        SetControlFontStyle(times, &sans);
        const carbon::testing::Pixels other = driver_.renderPixels(panel);
        SetControlFontStyle(times, &was);
        HIRect r{};
        HIViewGetBounds(times, &r);
        // The pixels cover the whole panel, so the control's bounds are first converted to window
        // coordinates.
        HIViewConvertRect(&r, times, nullptr);
        long differ = 0;
        // The first 16 units across are left out, so that the count rests on the drawn name rather
        // than on the control's left edge.
        for (double y = r.origin.y; y < r.origin.y + r.size.height; ++y)
            for (double x = r.origin.x + 16; x < r.origin.x + r.size.width; ++x)
                differ += serif.at(x, y) != other.at(x, y);
        EXPECT_GT(differ, 20) << "Times is drawn in a face of its own";
    }
    driver_.click(panel, 103, sig); // Helvetica
    driver_.click(panel, kCarbonStandInFontPanelSizeID, sig);
    // Two backspaces take out the "12" already in the field; without them the typed 18 would be
    // added to the old digits.
    driver_.key(panel, 8);
    driver_.key(panel, 8);
    driver_.type(panel, kCarbonStandInFontPanelSizeID, "18", sig);
    driver_.click(panel, kCarbonStandInFontPanelApplyID, sig);
    // Exactly one pair is recorded although the family was clicked earlier, so clicks and typing
    // only prepare a choice and Apply sends it.
    EXPECT_EQ(seen.chosen, (std::vector<std::pair<UInt32, SInt32>>{{21, 18}}));
    FPShowHideFontPanel();
    EXPECT_EQ(CarbonStandInFontPanelWindow(), nullptr);
    ATSUDisposeStyle(s);
    DisposeWindow(w);
}

TEST(CHeaders, ACallerInCReachesTheDialogsAndFonts) {
    // One int carries two results: the default font id in the hundreds and the length of the name,
    // 11 characters, below them.
    EXPECT_EQ(carbon_c_caller_reads_defaults(), kCarbonStandInDefaultFontID * 100 + 11); // "Times Roman"
}

TEST(FixedPoint, ConvertsWithRoundingAndSaturation) {
    EXPECT_EQ(Long2Fix(18), 18 << 16);
    EXPECT_EQ(Fix2Long(Long2Fix(-7)), -7);
    // Halves round away from zero: 1.5 gives 2 and -1.5 gives -2, while 0x17fff, just under 1.5,
    // gives 1.
    EXPECT_EQ(Fix2Long(0x00018000), 2); // 1.5
    EXPECT_EQ(Fix2Long(0x00017fff), 1);
    EXPECT_EQ(Fix2Long(-0x00018000), -2);
    // The whole part of a Fixed goes up to 32767, so 40000 is held at the largest value instead of
    // wrapping to a negative one.
    EXPECT_EQ(Long2Fix(40000), Fixed(0x7FFFFFFF));
}

} // namespace

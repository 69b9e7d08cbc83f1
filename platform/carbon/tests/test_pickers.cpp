/*
 * Drives the colour picker and help tags through the fixture's driver, first with scripted answers
 * and then with the picker's own window on screen. The on-screen run needs a user while PickColor
 * is still waiting, so a posted event carries the clicks and typing. The help tag test sets
 * content on a button and reads it back as text.
 */
#include "ToolboxFixture.h"
#include "platform/carbon/ColorPicker.h"
#include "platform/carbon/MacHelp.h"

#include <gtest/gtest-spi.h>

#include <functional>
#include <string>

namespace {

using Pickers = Toolbox;

bool same(const RGBColor& a, const RGBColor& b) {
    return a.red == b.red && a.green == b.green && a.blue == b.blue;
}

TEST_F(Pickers, PickColorAnswersTheScriptedColourOrLeavesItOnCancel) {
    const RGBColor start{0xDD6B, 0x08C2, 0x06A2};
    const Point where{-1, -1};
    const unsigned char empty[] = "";
    // Starts as neither the start colour nor the answer, so a match can only come from PickColor
    // writing it.
    RGBColor out{1, 2, 3};
    driver_.answerColor(RGBColor{0, 0x64AF, 0x11B0});
    EXPECT_TRUE(PickColor(where, empty, &start, &out));
    EXPECT_TRUE(same(out, RGBColor{0, 0x64AF, 0x11B0}));
    EXPECT_TRUE(same(driver_.lastColorAsked(), start));
    driver_.cancelColor();
    EXPECT_FALSE(PickColor(where, empty, &start, &out));
    EXPECT_TRUE(same(out, RGBColor{0, 0x64AF, 0x11B0}));
    // An answer serves one call, so this third call finds none left and the driver reports a
    // failure. Its text gives the start colour in decimal: 0xDD6B is 56683.
    EXPECT_NONFATAL_FAILURE(EXPECT_FALSE(PickColor(where, empty, &start, &out)),
                            "unscripted color-picker: prompt \"\" colour 56683 2242 1698");
}

// The user data points to the caller's std::function, so that object has to outlive the installed
// handler.
OSStatus runPosted(EventHandlerCallRef, EventRef, void* data) {
    (*static_cast<std::function<void()>*>(data))();
    return noErr;
}

TEST_F(Pickers, OnScreenThePickerTakesTypedComponents) {
    driver_.scriptModal(false);
    std::function<void()> user = [&] {
        WindowRef w = FrontNonFloatingWindow();
        ControlRef green = driver_.control(w, kCarbonStandInColorGreenID, kCarbonStandInColorSignature);
        const ControlEditTextSelectionRec all{0, 32767};
        for (const char* typed : {"70000", "4096"}) { // the first is out of range: refused with a beep
            driver_.click(w, kCarbonStandInColorGreenID, kCarbonStandInColorSignature);
            // Selects the whole field first, so the paste replaces the old number instead of
            // adding to it.
            SetControlData(green, 0, kControlEditTextSelectionTag, sizeof all, &all);
            driver_.paste(w, kCarbonStandInColorGreenID, typed, kCarbonStandInColorSignature);
            driver_.click(w, kCarbonStandInColorOKID, kCarbonStandInColorSignature);
        }
    };
    const EventTypeSpec t[] = {{fourCharCode("test"), fourCharCode("call")}};
    EventHandlerRef h = nullptr;
    InstallApplicationEventHandler(runPosted, 1, t, &user, &h);
    EventRef e = nullptr;
    CreateEvent(nullptr, fourCharCode("test"), fourCharCode("call"), 0, 0, &e);
    // Posted before PickColor is called, since that call does not return until OK is accepted; the
    // event waits in the queue until the picker's loop takes it.
    PostEventToQueue(GetMainEventQueue(), e, kEventPriorityStandard);
    ReleaseEvent(e);
    const RGBColor start{10, 20, 30};
    RGBColor out{};
    const long beeps = driver_.beeps();
    EXPECT_TRUE(PickColor(Point{-1, -1}, reinterpret_cast<const unsigned char*>("\x04Line"), &start, &out));
    RemoveEventHandler(h);
    driver_.scriptModal(true);
    // Only green was typed, so red 10 and blue 30 come through from the start colour. The single
    // beep belongs to 70000, which is above the 65535 a component can hold.
    EXPECT_TRUE(same(out, RGBColor{10, 4096, 30}));
    EXPECT_EQ(driver_.beeps(), beeps + 1);
}

TEST_F(Pickers, TheDriverReadsHelpTagsAsTheyWouldShow) {
    WindowRef w = nullptr;
    const Rect b = qdRect(100, 100, 300, 200);
    CreateNewWindow(kDocumentWindowClass, 0, &b, &w);
    ControlRef c = nullptr;
    const Rect r = qdRect(10, 10, 80, 20);
    CreatePushButtonControl(w, &r, nullptr, &c);
    const ControlID id{carbon::testing::kDefaultSignature, 301};
    SetControlID(c, &id);
    // As the application sets a static help tag: a localized key and an empty second entry.
    HMHelpContentRec rec{};
    rec.version = kMacHelpVersion;
    rec.tagSide = kHMDefaultSide;
    rec.content[kHMMinimumContentIndex].contentType = kHMCFStringLocalizedContent;
    rec.content[kHMMinimumContentIndex].u.tagCFString = cfs("k_Help_Overexposure");
    rec.content[kHMMaximumContentIndex].contentType = kHMNoContent;
    ASSERT_EQ(HMSetControlHelpContent(c, &rec), noErr);
    // The tag is read after this release, so the control must not depend on the caller's
    // reference.
    CFRelease(rec.content[0].u.tagCFString);
    EXPECT_EQ(driver_.helpTag(w, 301), "k_Help_Overexposure") << "no strings table: the key itself";
    rec.content[0].contentType = kHMCFStringContent;
    rec.content[0].u.tagCFString = cfs("Plain");
    ASSERT_EQ(HMSetControlHelpContent(c, &rec), noErr);
    CFRelease(rec.content[0].u.tagCFString);
    EXPECT_EQ(driver_.helpTag(w, 301), "Plain");
    rec.content[0].contentType = kHMNoContent;
    HMSetControlHelpContent(c, &rec);
    EXPECT_NONFATAL_FAILURE(driver_.helpTag(w, 301), "has no help tag");
    DisposeWindow(w);
}

} // namespace

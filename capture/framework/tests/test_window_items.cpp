/*
 * Checks the helpers that reach a window's controls by number. The fixture builds a fresh "Items"
 * window from the main nib for each test; a test then changes a control through a helper and reads
 * it back through the Control Manager, the driver or the matching getter. Output variables often
 * start with a value that differs from the expected one, so that a call that writes nothing is
 * noticed. The base fixture is set up before the window is built and torn down after it is gone,
 * because the nib is found through the application bundle.
 */
#include "UtilFixture.h"
#include "capture/framework/util/MenuItems.h"
#include "capture/framework/util/WindowItems.h"
#include "platform/carbon/MacHelp.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

namespace {

class WindowItems : public Utilities {
protected:
    void SetUp() override {
        Utilities::SetUp();
        IBNibRef nib = nullptr;
        // The bundle comes from a Get function and is not owned here, unlike the nib reference,
        // which is disposed of below.
        ASSERT_EQ(CreateNibReferenceWithCFBundle(CFBundleGetBundleWithIdentifier(kApplicationBundleIdentifier),
                                                 CFSTR("main"), &nib),
                  noErr);
        ASSERT_EQ(CreateWindowFromNib(nib, CFSTR("Items"), &window_), noErr);
        // The finished window no longer needs the nib.
        DisposeNibReference(nib);
    }
    void TearDown() override {
        // Null when an ASSERT ended SetUp early; TearDown runs even then.
        if (window_)
            DisposeWindow(window_);
        Utilities::TearDown();
    }
    std::string text(SInt32 number) { return take(GetWindowItemText(window_, number)); }
    // Reads the whole style record, so a test can see whether a setter changed more than its own
    // part.
    ControlFontStyleRec fontStyle(SInt32 number) {
        ControlFontStyleRec style{};
        EXPECT_EQ(GetControlData(GetWindowItem(window_, number), 0, kControlFontStyleTag, sizeof style, &style, nullptr),
                  noErr);
        return style;
    }
    WindowRef window_ = nullptr;
};

// The callbacks here do nothing; the tests need them as valid addresses to install.
void noAction(ControlRef, ControlPartCode) {}
ControlKeyFilterResult noFilter(ControlRef, SInt16*, SInt16*, EventModifiers*) {
    return kControlKeyFilterPassKey;
}
void noValidation(ControlRef) {}

// A number that no control carries must be harmless in every helper called here: setters leave the
// window as it was, getters give null, 0 or false. A value of 0 therefore does not tell a missing
// control from one that stands at 0.
TEST_F(WindowItems, AMissingNumberChangesNothingAndAnswersNothing) {
    constexpr SInt32 kMissing = 99;
    // The window's dump is compared as a whole after all the setters, so a change to a wrong
    // control shows as well.
    const std::string before = driver_.dump(window_);
    const RGBColor colour{1, 2, 3};
    Str255 name;
    setPascal(name, "x");
    EnableWindowItem(window_, kMissing, true);
    DisableWindowItem(window_, kMissing, true);
    HideWindowItem(window_, kMissing);
    ShowWindowItem(window_, kMissing, true);
    SetFocus(window_, kMissing);
    SelectAllText(window_, kMissing);
    MySetControlValue(window_, kMissing, 3);
    MySetControlAction(window_, kMissing, noAction);
    MySetControlReference(window_, kMissing, 7);
    SetControlKeyFilter(window_, kMissing, noFilter);
    SetControlValidator(window_, kMissing, noValidation);
    SetStaticHelpContent(window_, kMissing, CFSTR("k_Help_Key"));
    SetButtonPict(window_, kMissing, 128);
    SetButtonIcon(window_, kMissing, 128);
    SetWindowItemText(window_, kMissing, CFSTR("t"));
    ClearWindowItemText(window_, kMissing);
    SetWindowItemTextFromNumber(window_, kMissing, 5);
    SetWindowItemTextFromNumber(window_, kMissing, 5, 3);
    SetWindowItemTextFromFloat(window_, kMissing, 1.5f);
    SetWindowItemTextExposure(window_, kMissing, 10.0f);
    SetWindowItemTextTrunc(window_, kMissing, truncMiddle);
    SetWindowItemText_Color(window_, kMissing, &colour);
    SetWindowItemText_Green(window_, kMissing);
    SetWindowItemText_Red(window_, kMissing);
    DeleteAllMenuItems(window_, kMissing);
    AppendMenuItem(window_, kMissing, CFSTR("item"));
    SetWindowItemMenu(window_, kMissing, SInt16(1));
    SetWindowItemMenu(window_, kMissing, fourCharCode("TIFF"), true);
    // These two take the control itself, so null plays the part of the missing number.
    SetEditTextSelection(nullptr, 0, 1);
    SetControlString(nullptr, name);
    EXPECT_EQ(driver_.dump(window_), before);

    EXPECT_EQ(GetWindowItem(window_, kMissing), nullptr);
    EXPECT_FALSE(IsWindowItemEnabled(window_, kMissing));
    EXPECT_FALSE(IsVisibleWindowItem(window_, kMissing));
    EXPECT_EQ(MyGetControlValue(window_, kMissing), 0);
    EXPECT_EQ(GetWindowItemText(window_, kMissing), nullptr);
    EXPECT_EQ(GetWindowItemMenue(window_, kMissing), nullptr);
    EXPECT_EQ(GetWindowItemMenuItem(window_, kMissing), 0);
    // The start values 'none' and 7 must survive: without a control this getter leaves its outputs
    // untouched.
    OSType type = fourCharCode("none");
    Boolean is16 = 7;
    GetWindowItemMenu(window_, kMissing, &type, &is16);
    EXPECT_EQ(type, fourCharCode("none"));
    EXPECT_EQ(is16, 7);
    // Unlike the getter above, this one does write: name held "x" and must now have the length
    // byte 0.
    GetControlString(nullptr, name);
    EXPECT_EQ(name[0], 0);
    EXPECT_EQ(GetNumberFromGontrol(nullptr), 0);
    EXPECT_EQ(GetWindowItem(nullptr, 1), nullptr);
}

TEST_F(WindowItems, StatesValuesAndReferences) {
    DisableWindowItem(window_, 4, true);
    EXPECT_FALSE(IsWindowItemEnabled(window_, 4));
    EnableWindowItem(window_, 4, false);
    EXPECT_TRUE(IsWindowItemEnabled(window_, 4));
    HideWindowItem(window_, 5);
    EXPECT_FALSE(IsVisibleWindowItem(window_, 5));
    ShowWindowItem(window_, 5, true);
    EXPECT_TRUE(IsVisibleWindowItem(window_, 5));

    MySetControlValue(window_, 8, 60);
    EXPECT_EQ(MyGetControlValue(window_, 8), 60);
    // Read through the driver too, so that a setter and getter wrong in the same way would not
    // pass.
    EXPECT_EQ(driver_.value(window_, 8), 60);

    // The reference is as wide as a pointer, so an object's address must come back whole.
    int object = 0;
    MySetControlReference(window_, 4, reinterpret_cast<intptr_t>(&object));
    EXPECT_EQ(GetControlReference(GetWindowItem(window_, 4)), reinterpret_cast<intptr_t>(&object));
    MySetControlAction(window_, 8, noAction);
    EXPECT_EQ(GetControlAction(GetWindowItem(window_, 8)), noAction);

    // Control 1 stands for the window's content: it follows the window into the inactive state and
    // back.
    Window_Deactivate(window_, true);
    EXPECT_FALSE(IsControlActive(GetWindowItem(window_, 1)));
    Window_Activate(window_, false);
    EXPECT_TRUE(IsControlActive(GetWindowItem(window_, 1)));

    ControlRef moved = GetWindowItem(window_, 7);
    // Gives the control a new number in place: 70 finds the same control and 7 finds nothing.
    SetWindowItem(moved, 70);
    EXPECT_EQ(GetWindowItem(window_, 70), moved);
    EXPECT_EQ(GetWindowItem(window_, 7), nullptr);
}

TEST_F(WindowItems, FocusSelectsAllText) {
    // 0 means that no control has the focus.
    EXPECT_EQ(GetFocus(window_), 0);
    for (int round = 0; round < 2; ++round) { // a second call on the focused field selects all again
        SetFocus(window_, 1);
        EXPECT_EQ(GetFocus(window_), 1);
        // -1 is no real selection, so the 0 and 2 below must come from the control.
        ControlEditTextSelectionRec selection{-1, -1};
        GetControlData(GetWindowItem(window_, 1), 0, kControlEditTextSelectionTag, sizeof selection, &selection,
                       nullptr);
        EXPECT_EQ(selection.selStart, 0);
        EXPECT_EQ(selection.selEnd, 2); // 0 to 32767, kept within "42"
        // Shrinks the selection to a caret after the first character. The second round passes only
        // if SetFocus selects again although the field already has the focus.
        SetEditTextSelection(GetWindowItem(window_, 1), 1, 1);
    }
    SelectAllText(window_, 2);
    EXPECT_EQ(GetFocus(window_), 1); // the focus stays
    ControlEditTextSelectionRec selection{-1, -1};
    GetControlData(GetWindowItem(window_, 2), 0, kControlEditTextSelectionTag, sizeof selection, &selection, nullptr);
    // Field 2 is selected to its fifth character while the focus remains in field 1.
    EXPECT_EQ(selection.selEnd, 5);
}

TEST_F(WindowItems, TextsOfNumbersFloatsAndExposures) {
    // The cases run in this order on one control, each over the text of the one before, so the
    // last really has something to clear. With a third argument the number is padded with zeros: 7
    // in 3 places is 007. Exposures are given in milliseconds: 1000 still reads in ms, while
    // 1000.5 is above the limit, is divided by 1000 and shows as 1.00 sec.
    const struct {
        // The lambdas capture the fixture, so a plain function pointer could not hold them.
        std::function<void()> set;
        const char* expected;
    } cases[] = {
        {[&] { SetWindowItemText(window_, 3, CFSTR("plain")); }, "plain"},
        {[&] { SetWindowItemTextFromNumber(window_, 3, -42); }, "-42"},
        {[&] { SetWindowItemTextFromNumber(window_, 3, 7, 3); }, "007"},
        {[&] { SetWindowItemTextFromFloat(window_, 3, 2.5f); }, "2.50"},
        {[&] { SetWindowItemTextExposure(window_, 3, 1000.0f); }, "1000 ms"},
        {[&] { SetWindowItemTextExposure(window_, 3, 1000.5f); }, "1.00 sec"},
        {[&] { SetWindowItemTextExposure(window_, 3, 1500.0f); }, "1.50 sec"},
        {[&] { ClearWindowItemText(window_, 3); }, ""},
    };
    for (const auto& c : cases) {
        c.set();
        EXPECT_EQ(text(3), c.expected);
    }

    SetWindowItemTextTrunc(window_, 3, truncMiddle);
    SInt32 trunc = 0;
    // Starts as true because SetWindowItemTextTrunc must also switch the label to a single line.
    Boolean multiline = true;
    ControlRef label = GetWindowItem(window_, 3);
    GetControlData(label, 0, kControlStaticTextTruncTag, sizeof trunc, &trunc, nullptr);
    GetControlData(label, 0, kControlStaticTextIsMultilineTag, sizeof multiline, &multiline, nullptr);
    EXPECT_EQ(trunc, truncMiddle);
    EXPECT_FALSE(multiline);

    // A Pascal string: the first byte is the length, so "42" is stored as 2, '4', '2'.
    Str255 p;
    ControlRef field = GetWindowItem(window_, 1);
    GetControlString(field, p);
    EXPECT_EQ(pascal(p), "42");
    EXPECT_EQ(GetNumberFromGontrol(field), 42);
    setPascal(p, "-17");
    SetControlString(field, p);
    EXPECT_EQ(text(1), "-17");
    EXPECT_EQ(GetNumberFromGontrol(field), -17);
    // Puts a text in first, so that the null string below is seen to clear the field.
    SetWindowItemText(window_, 1, CFSTR("x"));
    SetWindowItemText(window_, 1, nullptr);
    EXPECT_EQ(text(1), "");
}

TEST_F(WindowItems, TextColoursKeepTheFontStyle) {
    ControlFontStyleRec style{};
    // Font and justification are marked as set, but not the colour. The colour helpers must add
    // their flag to these two; writing a new record would lose font and alignment.
    style.flags = kControlUseFontMask | kControlUseJustMask;
    style.font = kControlFontMiniSystemFont;
    style.just = 1;
    ASSERT_EQ(SetControlFontStyle(GetWindowItem(window_, 3), &style), noErr);
    const struct {
        void (*set)(WindowRef, SInt32);
        RGBColor colour;
    } cases[] = {{SetWindowItemText_Green, {0x0000, 0x64AF, 0x11B0}}, {SetWindowItemText_Red, {0xDD6B, 0x08C2, 0x06A2}}};
    // Red is applied over green: the flags stay the same and only the colour changes.
    for (const auto& c : cases) {
        c.set(window_, 3);
        const ControlFontStyleRec now = fontStyle(3);
        EXPECT_EQ(now.flags, kControlUseFontMask | kControlUseJustMask | kControlUseForeColorMask);
        EXPECT_EQ(now.font, kControlFontMiniSystemFont);
        EXPECT_EQ(now.just, 1);
        EXPECT_EQ(now.foreColor.red, c.colour.red);
        EXPECT_EQ(now.foreColor.green, c.colour.green);
        EXPECT_EQ(now.foreColor.blue, c.colour.blue);
    }
}

TEST_F(WindowItems, HelpTagsAndButtonContents) {
    SetStaticHelpContent(window_, 4, CFSTR("k_Help_Key"));
    HMHelpContentRec help{};
    ASSERT_EQ(HMGetControlHelpContent(GetWindowItem(window_, 4), &help), noErr);
    // The key is stored as localized content, to be looked up when the tag shows; the second,
    // longer text stays empty.
    EXPECT_EQ(help.content[0].contentType, UInt32(kHMCFStringLocalizedContent));
    EXPECT_EQ(utf8(help.content[0].u.tagCFString), "k_Help_Key");
    EXPECT_EQ(help.content[1].contentType, UInt32(kHMNoContent));
    EXPECT_EQ(help.tagSide, kHMDefaultSide);

    ControlRef bevel = GetWindowItem(window_, 7);
    ControlButtonContentInfo content{};
    // The bundle's resource file must be open for picture 128 to be found, and stay open until the
    // picture is released.
    const ResFileRefNum map = CFBundleOpenBundleResourceMap(CFBundleGetBundleWithIdentifier(kApplicationBundleIdentifier));
    SetButtonPict(window_, 7, 128);
    GetControlData(bevel, 0, kControlBevelButtonContentTag, sizeof content, &content, nullptr);
    EXPECT_EQ(content.contentType, UInt32(kControlContentPictHandle));
    ASSERT_NE(content.u.picture, nullptr);
    // The Resource Manager gives the same handle for a resource already in memory, so equal
    // handles prove that the button holds the resource itself.
    EXPECT_EQ(content.u.picture, GetPicture(128)); // the loaded resource
    SetButtonIcon(window_, 7, 6600);
    GetControlData(bevel, 0, kControlBevelButtonContentTag, sizeof content, &content, nullptr);
    // The icon is kept by its resource ID, not as a loaded handle like the picture.
    EXPECT_EQ(content.contentType, UInt32(kControlContentIconSuiteRes));
    EXPECT_EQ(content.u.resID, 6600);
    // The button shows the icon by now and no longer refers to the picture, so the handle can go,
    // and it goes before its file is closed.
    ReleaseResource(reinterpret_cast<Handle>(GetPicture(128)));
    CFBundleCloseBundleResourceMap(CFBundleGetBundleWithIdentifier(kApplicationBundleIdentifier), map);
}

TEST_F(WindowItems, PopupMenus) {
    MenuRef menu = GetWindowItemMenue(window_, 6);
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(CountMenuItems(menu), 3);
    // The cast picks the overload that selects by item position; the one with a type and a flag
    // searches the item properties.
    SetWindowItemMenu(window_, 6, SInt16(2));
    EXPECT_EQ(GetWindowItemMenuItem(window_, 6), 2);

    // Exporter entries: type and 16-bit flag as item properties.
    const struct {
        OSType type;
        UInt8 is16;
    } entries[] = {{fourCharCode("TIFF"), 0}, {fourCharCode("TIFF"), 1}, {fourCharCode("PNGf"), 0}};
    // Items count from 1 and entries from 0. The sizes 4 and 1 match OSType and UInt8.
    for (MenuItemIndex item = 1; item <= 3; ++item) {
        SetMenuItemProperty(menu, item, kExporterPropertyCreator, kExporterFileTypeTag, 4, &entries[item - 1].type);
        SetMenuItemProperty(menu, item, kExporterPropertyCreator, kExporter16BitTag, 1, &entries[item - 1].is16);
    }
    // Items 1 and 2 are both TIFF, so type and flag must both match to reach item 2.
    SetWindowItemMenu(window_, 6, fourCharCode("TIFF"), true);
    EXPECT_EQ(GetWindowItemMenuItem(window_, 6), 2);
    SetWindowItemMenu(window_, 6, fourCharCode("PNGf"), false);
    EXPECT_EQ(GetWindowItemMenuItem(window_, 6), 3);
    OSType type = 0;
    // Starts opposite to the expected false.
    Boolean is16 = true;
    GetWindowItemMenu(window_, 6, &type, &is16);
    EXPECT_EQ(type, fourCharCode("PNGf"));
    EXPECT_FALSE(is16);
    SetWindowItemMenu(window_, 6, fourCharCode("PNGf"), true); // no such entry: the selection stays
    EXPECT_EQ(GetWindowItemMenuItem(window_, 6), 3);
    SetWindowItemMenu(window_, 6, fourCharCode("JPEG"), false);
    EXPECT_EQ(GetWindowItemMenuItem(window_, 6), 3);

    DeleteAllMenuItems(window_, 6);
    // Read through the menu fetched at the start: the menu is emptied, not replaced.
    EXPECT_EQ(CountMenuItems(menu), 0);
    EXPECT_EQ(GetControl32BitMaximum(GetWindowItem(window_, 6)), 0);
    AppendMenuItem(window_, 6, CFSTR("First"));
    AppendMenuItem(window_, 6, CFSTR("Second"));
    // The control's maximum has to follow the item count, or the new items could not be selected
    // by value.
    EXPECT_EQ(GetControl32BitMaximum(GetWindowItem(window_, 6)), 2);
    CFStringRef second = nullptr;
    CopyMenuItemTextAsCFString(menu, 2, &second);
    EXPECT_EQ(take(second), "Second");
}

TEST_F(WindowItems, ContextMenusComeFromTheMainNib) {
    MenuRef menu = InstallContextMenu(CFSTR("Context"));
    ASSERT_NE(menu, nullptr);
    SInt16 font = 0;
    UInt16 size = 0;
    GetMenuFont(menu, &font, &size);
    EXPECT_EQ(font, 3);
    EXPECT_EQ(size, 9);
    EXPECT_EQ(CountMenuItems(menu), 2);
    // InstallContextMenu also puts the menu into the menu list, where its ID finds it.
    EXPECT_EQ(GetMenuRef(GetMenuID(menu)), menu);
    // First off the list, then the release: the ID is read from the menu, which must still exist.
    DeleteMenu(GetMenuID(menu));
    ReleaseMenu(menu);

    // The nib is there but the menu is not; below, the nib is missing too. Both give null.
    EXPECT_EQ(InstallContextMenu(CFSTR("NoSuchMenu")), nullptr);
    useBundle("Bare.app"); // no nib at all
    EXPECT_EQ(InstallContextMenu(CFSTR("Context")), nullptr);
}

} // namespace

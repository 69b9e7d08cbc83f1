// The menu bar made from a nib (submenus, the root menu), its commands switched and chosen, and the
// nib's refusals of submenus that cannot be made.

#include "ToolboxFixture.h"
#include "platform/carbon/testing/NibBuilder.h"

#include <string>
#include <vector>

namespace {

using namespace carbon::testing;

// Fixture for tests that describe a nib in memory, turn it into a nib reference and make the menu
// bar from it.
class MenuBar : public Toolbox {
protected:
    // The bar goes before the base class tears down, so the menus a test installed are no longer
    // in use by then.
    void TearDown() override {
        ClearMenuBar();
        Toolbox::TearDown();
    }
    // The data is released as soon as the reference exists. The caller owns the returned nib and
    // disposes of it; if creation fails the test is marked failed and the result is null.
    static IBNibRef nibOf(const NibBuilder& b) {
        CFDataRef data = b.copyData();
        IBNibRef nib = nullptr;
        EXPECT_EQ(CarbonStandInCreateNibReferenceFromData(data, &nib), noErr);
        CFRelease(data);
        return nib;
    }
    // The submenu is given by the name under which a menu is added to the builder, not by its
    // title or ID.
    static NibMenuItem item(const char* title, const char* command, const char* submenu = "") {
        NibMenuItem i;
        i.title = title;
        i.command = command;
        i.submenu = submenu;
        return i;
    }
    // A bar of two menus; "Edit" holds a submenu with a second "sall" item.
    static NibBuilder barNib() {
        // IDs 128 and 129 hang directly from the bar, while 130 is reached only through item 2 of
        // Edit. Menus may name others that are added later, as "MenuBar" does here. The tests
        // below rely on these item positions.
        NibBuilder b;
        b.menu("MenuBar", NibMenu{1, "", {item("File", "", "File"), item("Edit", "", "Edit")}});
        b.menu("File", NibMenu{128, "File", {item("Save", "SAVE"), item("Quit", "quit")}});
        b.menu("Edit", NibMenu{129, "Edit", {item("Select All", "sall"), item("More", "", "More")}});
        b.menu("More", NibMenu{130, "More", {item("Reset", "RESE"), item("Select All again", "sall")}});
        return b;
    }
};

TEST_F(MenuBar, TheNibsMenuBarIsTheRootAndItsMenusAreInTheList) {
    IBNibRef nib = nibOf(barNib());
    ASSERT_EQ(SetMenuBarFromNib(nib, CFSTR("MenuBar")), noErr);
    // The nib goes before the menus are looked at, so the checks below also show that the bar does
    // not need it any more.
    DisposeNibReference(nib);
    // The root is acquired with a reference of its own, which ReleaseMenu gives back below.
    MenuRef root = AcquireRootMenu();
    ASSERT_NE(root, nullptr);
    ASSERT_EQ(CountMenuItems(root), 2);
    MenuRef file = nullptr, edit = nullptr, more = nullptr;
    // Item indexes start at 1, so File is item 1 and Edit is item 2.
    GetMenuItemHierarchicalMenu(root, 1, &file);
    GetMenuItemHierarchicalMenu(root, 2, &edit);
    ASSERT_NE(edit, nullptr);
    GetMenuItemHierarchicalMenu(edit, 2, &more);
    EXPECT_EQ(GetMenuRef(128), file);
    EXPECT_EQ(GetMenuRef(129), edit);
    EXPECT_EQ(GetMenuID(more), 130);
    EXPECT_EQ(GetMenuRef(130), nullptr); // a submenu is not a menu of the bar
    ReleaseMenu(root);

    // A second bar replaces the first and its menus.
    NibBuilder other;
    other.menu("Bar", NibMenu{1, "", {item("Tools", "", "Tools")}});
    other.menu("Tools", NibMenu{140, "Tools", {item("Go", "go  ")}});
    nib = nibOf(other);
    ASSERT_EQ(SetMenuBarFromNib(nib, CFSTR("Bar")), noErr);
    EXPECT_EQ(GetMenuRef(128), nullptr);
    EXPECT_NE(GetMenuRef(140), nullptr);
    // A name the nib lacks leaves the bar.
    EXPECT_EQ(SetMenuBarFromNib(nib, CFSTR("Nothing")), kIBCarbonRuntimeCantFindObject);
    EXPECT_NE(GetMenuRef(140), nullptr);
    DisposeNibReference(nib);
}

// Each nib holds a menu whose submenus cannot all be made. Both ways of making it must give the
// same error, leave no menu behind and install no bar.
TEST_F(MenuBar, SubmenusThatCannotBeMadeFailTheMenu) {
    struct Case {
        const char* what;
        NibBuilder nib;
    };
    std::vector<Case> cases;
    {
        NibBuilder b;
        b.menu("A", NibMenu{1, "", {item("a", "", "A")}});
        cases.push_back({"itself", b});
    }
    {
        NibBuilder b;
        b.menu("A", NibMenu{1, "", {item("b", "", "B")}});
        b.menu("B", NibMenu{2, "", {item("a", "", "A")}});
        cases.push_back({"a cycle", b});
    }
    {
        NibBuilder b;
        b.menu("A", NibMenu{1, "", {item("x", "", "Missing")}});
        cases.push_back({"a missing menu", b});
    }
    {
        // Twenty levels of two references each: too deep, and far too many menus to make.
        NibBuilder b;
        // M0 to M19 each name the next menu twice, and M20 ends the chain. Made in full, that is
        // 2^20 = 1,048,576 copies of M20 alone, so the refusal has to come before the tree is
        // built.
        for (int i = 0; i < 20; ++i) {
            const std::string next = "M" + std::to_string(i + 1);
            b.menu("M" + std::to_string(i),
                   NibMenu{SInt32(i + 1), "", {item("l", "", next.c_str()), item("r", "", next.c_str())}});
        }
        b.menu("M20", NibMenu{21, "", {item("leaf", "leaf")}});
        cases.push_back({"a deep tree", b});
    }
    for (auto& c : cases) {
        IBNibRef nib = nibOf(c.nib);
        CFArrayRef names = CarbonStandInCopyNibMenuNames(nib);
        // The menu tried is the first name listed. The deep tree depends on this being M0: M20 has
        // no submenu, so starting there would leave nothing to refuse.
        auto first = static_cast<CFStringRef>(CFArrayGetValueAtIndex(names, 0));
        MenuRef m = nullptr;
        EXPECT_EQ(CreateMenuFromNib(nib, first, &m), kIBCarbonRuntimeObjectNotOfRequestedType) << c.what;
        EXPECT_EQ(m, nullptr) << c.what;
        EXPECT_EQ(SetMenuBarFromNib(nib, first), kIBCarbonRuntimeObjectNotOfRequestedType) << c.what;
        CFRelease(names);
        DisposeNibReference(nib);
    }
    // A failure can come after some menus of the tree were made. The live count being back at
    // menus_ shows that those were released too.
    EXPECT_EQ(CarbonStandInLiveMenuCount(), menus_);
    MenuRef root = AcquireRootMenu();
    EXPECT_EQ(root, nullptr);
}

TEST_F(MenuBar, CommandsSwitchTheFirstItemFoundDepthFirst) {
    IBNibRef nib = nibOf(barNib());
    ASSERT_EQ(SetMenuBarFromNib(nib, CFSTR("MenuBar")), noErr);
    DisposeNibReference(nib);
    MenuRef edit = GetMenuRef(129), more = nullptr;
    GetMenuItemHierarchicalMenu(edit, 2, &more);
    ASSERT_NE(more, nullptr);
    // "sall" is item 1 of Edit and item 2 of More: the search from the root meets Edit's first.
    EXPECT_EQ(DisableMenuCommand(nullptr, fourCharCode("sall")), noErr);
    EXPECT_FALSE(IsMenuItemEnabled(edit, 1));
    EXPECT_TRUE(IsMenuItemEnabled(more, 2));
    // The query stops at the same first match as the switch, so it answers false although the item
    // in More is still enabled.
    EXPECT_FALSE(IsMenuCommandEnabled(nullptr, fourCharCode("sall")));
    // A search from the submenu finds its own.
    EXPECT_EQ(DisableMenuCommand(more, fourCharCode("sall")), noErr);
    EXPECT_FALSE(IsMenuItemEnabled(more, 2));
    // Deep in the bar.
    EXPECT_EQ(DisableMenuCommand(nullptr, fourCharCode("RESE")), noErr);
    EXPECT_FALSE(IsMenuItemEnabled(more, 1));
    EXPECT_EQ(EnableMenuCommand(nullptr, fourCharCode("RESE")), noErr);
    EXPECT_TRUE(IsMenuCommandEnabled(nullptr, fourCharCode("RESE")));
    // An unknown command is an error when switched, but merely counts as not enabled when asked
    // about.
    EXPECT_EQ(EnableMenuCommand(nullptr, fourCharCode("none")), menuItemNotFoundErr);
    EXPECT_FALSE(IsMenuCommandEnabled(nullptr, fourCharCode("none")));
}

// Holds what hearCommand read from the latest event. The zero command means that nothing was
// heard, which the last checks of the test below use.
struct Heard {
    UInt32 command = 0, attributes = 0;
    MenuRef menu = nullptr;
    MenuItemIndex item = 0;
};

// Records the command and then declines the event. Returning noErr would end its journey at the
// window, and the application's handler would hear nothing.
OSStatus hearCommand(EventHandlerCallRef, EventRef e, void* data) {
    auto* h = static_cast<Heard*>(data);
    HICommand c{};
    GetEventParameter(e, kEventParamDirectObject, typeHICommand, nullptr, sizeof c, nullptr, &c);
    h->command = c.commandID;
    h->attributes = c.attributes;
    h->menu = c.menu.menuRef;
    h->item = c.menu.menuItemIndex;
    return eventNotHandledErr;
}

TEST_F(MenuBar, AChosenCommandGoesToTheFocusWindowThenTheApplicationWithTheBarMenuHighlighted) {
    IBNibRef nib = nibOf(barNib());
    ASSERT_EQ(SetMenuBarFromNib(nib, CFSTR("MenuBar")), noErr);
    DisposeNibReference(nib);
    WindowRef w = nullptr;
    const Rect b = qdRect(100, 100, 200, 100);
    ASSERT_EQ(CreateNewWindow(kDocumentWindowClass, 0, &b, &w), noErr);
    // No call here sets the focus, so the test counts on the shown window having it.
    ShowWindow(w);
    Heard inWindow, inApp;
    const EventTypeSpec spec{kEventClassCommand, kEventCommandProcess};
    EventHandlerRef h1 = nullptr, h2 = nullptr;
    InstallWindowEventHandler(w, hearCommand, 1, &spec, &inWindow, &h1);
    InstallEventHandler(GetApplicationEventTarget(), hearCommand, 1, &spec, &inApp, &h2);

    ASSERT_TRUE(driver_.chooseMenuCommand(fourCharCode("RESE")));
    EXPECT_EQ(inWindow.command, UInt32(fourCharCode("RESE")));
    EXPECT_EQ(inApp.command, UInt32(fourCharCode("RESE")));
    EXPECT_EQ(inApp.attributes, UInt32(kHICommandFromMenu));
    MenuRef more = nullptr;
    GetMenuItemHierarchicalMenu(GetMenuRef(129), 2, &more);
    EXPECT_EQ(inApp.menu, more);
    EXPECT_EQ(inApp.item, 1);
    // RESE sits in More (130), but the highlight belongs to the menu of the bar through which it
    // is reached, which is Edit (129).
    EXPECT_EQ(CarbonStandInHilitedMenu(), 129); // the bar's Edit menu holds it
    HiliteMenu(0);
    EXPECT_EQ(CarbonStandInHilitedMenu(), 0);

    // A disabled command cannot be chosen, and one the bar lacks neither.
    DisableMenuCommand(nullptr, fourCharCode("SAVE"));
    std::vector<std::string> failures;
    // Refusals arrive through this callback, so the expected count of 2 is one for the disabled
    // SAVE and one for the unknown command.
    driver_.onFailure([&](const std::string& t) { failures.push_back(t); });
    // RESE is still recorded from the first choice. Clearing it lets the final check show that
    // neither refused command sent an event.
    inApp.command = 0;
    EXPECT_FALSE(driver_.chooseMenuCommand(fourCharCode("SAVE")));
    EXPECT_FALSE(driver_.chooseMenuCommand(fourCharCode("none")));
    EXPECT_EQ(failures.size(), 2u);
    EXPECT_EQ(inApp.command, 0u);

    RemoveEventHandler(h1);
    RemoveEventHandler(h2);
    DisposeWindow(w);
}

} // namespace

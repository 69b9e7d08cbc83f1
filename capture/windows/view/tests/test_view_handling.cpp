// Rotation and zoom buttons and context menus, one table: the owner's state, the key, the menu answer and
// the calls the owner gets.
#include "capture/framework/tests/PrefsFixture.h"
#include "capture/windows/view/ViewHandling.h"
#include "platform/carbon/Appearance.h"
#include "platform/carbon/Events.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Runs CViewHandling against an owner that only records. Each case sets the owner's rotation, zoom
// and flips, installs a scripted answer for menus, presses or releases Command, calls one handler
// and compares the recorded strings in order. The change callbacks store nothing, so a later call
// in the same test sees the old state until the test sets the fields itself. The responder and the
// key state live outside the test objects and have to be reset after use.
class RecordingViewOwner : public CViewHandlingCallbackIF {
public:
    Rotation GetRotation() override { return rotation; }
    void RotationChanged(Rotation r) override { calls.push_back("rotation " + std::to_string(int(r))); }
    // Matches no step of the zoom menu, so a zoom of 0.4 shows no check mark there.
    float CalcOptimalZoom() override { return 0.4f; }
    float GetZoom() override { return zoom; }
    // std::to_string prints six decimals, so 0.125 is recorded as "zoom 0.125000".
    void ZoomChanged(float z) override { calls.push_back("zoom " + std::to_string(z)); }
    unsigned char GetFlipHor() override { return flipHor; }
    void FlipHorChanged(unsigned char on) override { calls.push_back("flipHor " + std::to_string(int(on))); }
    unsigned char GetFlipVer() override { return flipVer; }
    void FlipVerChanged(unsigned char on) override { calls.push_back("flipVer " + std::to_string(int(on))); }

    Rotation rotation = kRotationNone;
    float zoom = 1.0f;
    unsigned char flipHor = 0, flipVer = 0;
    std::vector<std::string> calls;
};

// Answers every menu with the scripted item and notes which items were checked when it was shown.
struct MenuScript {
    // Menu items count from 1; 0 stands for a menu closed without a choice.
    MenuItemIndex answer = 0;
    int asked = 0;
    // Holds the marks of the last menu shown only, as each new menu clears it.
    std::vector<int> checked;

    // Static, so that it can be passed as a plain function pointer; the script comes back through
    // data. The object of each request is taken as a menu without a check, so install it only
    // where menus are the only modal requests.
    static SInt32 respond(const CarbonStandInModalRequest* request, void* data) {
        auto* s = static_cast<MenuScript*>(data);
        ++s->asked;
        auto* menu = static_cast<MenuRef>(request->object);
        s->checked.clear();
        for (MenuItemIndex i = 1; i <= CountMenuItems(menu); ++i) {
            CharParameter mark = 0;
            // The mark is a character, and 0 means that the item has none.
            GetItemMark(menu, i, &mark);
            if (mark != 0)
                s->checked.push_back(i);
        }
        // The handler receives this as the item the user picked.
        return s->answer;
    }
};

enum class Act { RotationButton, ZoomIn, ZoomOut, RotationMenu, ZoomMenu };

// One row: the owner's state before the call, the input, and what must come out. Buttons ignore
// answer, and calls must match in order as well as in content.
struct ViewCase {
    const char* name;
    Act act;
    Rotation rotation;
    float zoom;
    bool command;
    MenuItemIndex answer;
    std::vector<std::string> calls;
    std::vector<int> checked;  // menus only
};

// Formats as ZoomChanged does, because the calls are compared as text.
std::string zoomCall(float z) {
    return "zoom " + std::to_string(z);
}

class ViewHandlingTest : public PrefsTest {
protected:
    void TearDown() override {
        // The responder points at a MenuScript on the test's stack, so it must not stay installed
        // once the test body has ended.
        CarbonStandInSetModalResponder(nullptr, nullptr);
        CarbonStandInClearKeys();
        PrefsTest::TearDown();
    }
};

}  // namespace

// The button steps the rotation down by one and wraps: 2 gives 1, 0 gives 3. A rotation's menu
// item is its value plus 1, so kRotationHalf is checked at item 3. With Command a new rotation is
// followed by the fitting zoom, but picking the current one calls nothing. From 1.3, which is
// between two steps, zooming goes to the neighbours 2 and 1.
TEST_F(ViewHandlingTest, ButtonsAndMenus) {
    const Point where{100, 200};
    // Zoom menu: items 1 to 15 the steps, 16 a separator, 17 in, 18 out, 19 fit.
    const std::vector<ViewCase> cases = {
        {"rotation 0 gives 3", Act::RotationButton, kRotationNone, 1.0f, false, 0, {"rotation 3"}, {}},
        {"rotation 1 gives 0", Act::RotationButton, kRotationQuarter, 1.0f, false, 0, {"rotation 0"}, {}},
        {"rotation with Command fits", Act::RotationButton, kRotationHalf, 1.0f, true, 0,
         {"rotation 1", zoomCall(0.4f)}, {}},
        {"zoom in at 8 keeps 8", Act::ZoomIn, kRotationNone, 8.0f, false, 0, {zoomCall(8.0f)}, {}},
        {"zoom out at 1/8 keeps it", Act::ZoomOut, kRotationNone, 0.125f, false, 0, {zoomCall(0.125f)}, {}},
        {"zoom in from 1.3", Act::ZoomIn, kRotationNone, 1.3f, false, 0, {zoomCall(2.0f)}, {}},
        {"zoom out from 1.3", Act::ZoomOut, kRotationNone, 1.3f, false, 0, {zoomCall(1.0f)}, {}},
        {"zoom in with Command fits", Act::ZoomIn, kRotationNone, 1.0f, true, 0, {zoomCall(0.4f)}, {}},
        {"zoom out with Command fits", Act::ZoomOut, kRotationNone, 1.0f, true, 0, {zoomCall(0.4f)}, {}},
        {"menu: another rotation", Act::RotationMenu, kRotationQuarter, 1.0f, false, 4, {"rotation 3"}, {2}},
        {"menu: another rotation with Command", Act::RotationMenu, kRotationNone, 1.0f, true, 3,
         {"rotation 2", zoomCall(0.4f)}, {1}},
        {"menu: back to no rotation", Act::RotationMenu, kRotationHalf, 1.0f, false, 1, {"rotation 0"}, {3}},
        {"menu: the current rotation", Act::RotationMenu, kRotationHalf, 1.0f, false, 3, {}, {3}},
        {"menu: the current rotation with Command", Act::RotationMenu, kRotationHalf, 1.0f, true, 3, {}, {3}},
        {"menu: flip horizontally", Act::RotationMenu, kRotationNone, 1.0f, false, 6, {"flipHor 1"}, {1}},
        {"menu: flip vertically", Act::RotationMenu, kRotationThreeQuarters, 1.0f, false, 7, {"flipVer 1"}, {4}},
        {"menu: the unused item", Act::RotationMenu, kRotationNone, 1.0f, false, 5, {}, {1}},
        {"menu: rotation cancelled", Act::RotationMenu, kRotationNone, 1.0f, false, 0, {}, {1}},
        {"menu: a zoom step", Act::ZoomMenu, kRotationNone, 1.0f, false, 10, {zoomCall(3.0f)}, {8}},
        {"menu: zoom in", Act::ZoomMenu, kRotationNone, 0.75f, false, 17, {zoomCall(1.0f)}, {7}},
        {"menu: zoom out", Act::ZoomMenu, kRotationNone, 1.3f, false, 18, {zoomCall(1.0f)}, {}},
        {"menu: fit", Act::ZoomMenu, kRotationNone, 2.0f, false, 19, {zoomCall(0.4f)}, {9}},
        {"menu: the smallest step is checked", Act::ZoomMenu, kRotationNone, 0.125f, false, 0, {}, {1}},
        {"menu: no check after fit", Act::ZoomMenu, kRotationNone, 0.4f, false, 0, {}, {}},
    };
    for (const ViewCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A new owner, handler and script for each row, so no recorded call or mark carries over.
        RecordingViewOwner owner;
        owner.rotation = c.rotation;
        owner.zoom = c.zoom;
        CViewHandling handling(&owner);
        MenuScript script;
        script.answer = c.answer;
        CarbonStandInSetModalResponder(&MenuScript::respond, &script);
        // Set for false as well, so each row states the key explicitly.
        CarbonStandInSetKeyDown(55, c.command);  // Command
        switch (c.act) {
        case Act::RotationButton: handling.HandleButton_Rotation(); break;
        case Act::ZoomIn: handling.HandleButton_ZoomIn(); break;
        case Act::ZoomOut: handling.HandleButton_ZoomOut(); break;
        case Act::RotationMenu: handling.HandleContextMenu_Rotation(where); break;
        case Act::ZoomMenu: handling.HandleContextMenu_Zoom(where); break;
        }
        CarbonStandInClearKeys();
        EXPECT_EQ(owner.calls, c.calls);
        // Buttons open no menu, so their rows leave the script unchecked.
        if (c.act == Act::RotationMenu || c.act == Act::ZoomMenu) {
            // A cancelled menu counts too: it was shown once and then called nothing.
            EXPECT_EQ(script.asked, 1);
            EXPECT_EQ(script.checked, c.checked);
        }
    }
}

// Picking a flip passes on the opposite of what the owner reports: with flipVer at 1, item 7 gives
// "flipVer 0".
TEST_F(ViewHandlingTest, FlipsAreCheckedAsTheOwnerHasThemAndTheCheckMarksGoAfterwards) {
    RecordingViewOwner owner;
    owner.rotation = kRotationHalf;
    owner.flipHor = 1;
    owner.flipVer = 1;
    CViewHandling handling(&owner);
    MenuScript script;
    script.answer = 7;
    CarbonStandInSetModalResponder(&MenuScript::respond, &script);
    handling.HandleContextMenu_Rotation(Point{0, 0});
    // Item 3 is the half turn; 6 and 7 are the two flips.
    EXPECT_EQ(script.checked, (std::vector<int>{3, 6, 7}));
    // The first pick was only recorded, so the owner still reports both flips as on, and item 6
    // asks to switch flipHor off.
    script.answer = 6;
    handling.HandleContextMenu_Rotation(Point{0, 0});
    EXPECT_EQ(owner.calls, (std::vector<std::string>{"flipVer 0", "flipHor 0"}));
    owner.rotation = kRotationNone;
    owner.flipHor = 0;
    owner.flipVer = 0;
    // Cancelled, so this showing only reads the marks. Those left from before, 3, 6 and 7, must be
    // gone.
    script.answer = 0;
    handling.HandleContextMenu_Rotation(Point{0, 0});  // the kept menu, its marks as they are now
    EXPECT_EQ(script.checked, (std::vector<int>{1}));
    owner.zoom = 2.0f;
    handling.HandleContextMenu_Zoom(Point{0, 0});
    // Zoom 2 checks item 9 and 0.5 checks item 6; finding 6 alone proves that the earlier mark was
    // taken off.
    owner.zoom = 0.5f;
    handling.HandleContextMenu_Zoom(Point{0, 0});
    EXPECT_EQ(script.checked, (std::vector<int>{6}));
}

TEST_F(ViewHandlingTest, AMissingMenuCallsNothing) {
    // A bundle whose nib has neither menu.
    const std::string bundle = prefsFolder() + "/Bare.app/Contents";
    std::filesystem::create_directories(bundle + "/Resources");
    spit(bundle + "/Resources/main.nib",
         "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict><key>format</key>"
         "<integer>1</integer><key>menus</key><dict/><key>windows</key><dict/></dict></plist>\n");
    // Set before the handler is created and used, so its menus are looked for in the bare bundle.
    CFStandInSetBundleRoot(kApplicationBundleIdentifier, bundle.c_str());
    RecordingViewOwner owner;
    CViewHandling handling(&owner);
    MenuScript script;
    script.answer = 1;
    CarbonStandInSetModalResponder(&MenuScript::respond, &script);
    handling.HandleContextMenu_Rotation(Point{0, 0});
    handling.HandleContextMenu_Zoom(Point{0, 0});
    // Needed beside the empty calls: item 1 is the current rotation, which would call nothing even
    // if the menu did appear.
    EXPECT_EQ(script.asked, 0);
    EXPECT_TRUE(owner.calls.empty());
    // Later tests need the real bundle back. The checks above are EXPECT, not ASSERT, so a failure
    // still reaches this line.
    CFStandInSetBundleRoot(kApplicationBundleIdentifier,
                           ORV_SOURCE_DIR "/capture/resources/OrvantaCapture.app/Contents");
}

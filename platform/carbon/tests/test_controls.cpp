/*
 * Runs the window, control, nib and menu layer from the outside: tests build a nib or create
 * controls directly, act on them through the driver or raw mouse calls, and compare values, text
 * and logged events. The nib tests share one fixture window, written to a bundle on disk and
 * loaded back, whose control ids the other tests refer to by number. Handlers write to a log
 * passed as their user data, while callbacks without such a parameter go through file-scope or
 * static pointers that must be set first. Windows and menus are released before a test ends
 * because the fixture counts what is still alive.
 */
#include "ToolboxFixture.h"
#include "platform/carbon/testing/NibBuilder.h"
#include "platform/simbus/simbus_time.h"

#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <vector>

namespace {

using carbon::testing::NibBuilder;
using carbon::testing::NibControl;
using carbon::testing::NibMenu;
using carbon::testing::NibWindow;
using Controls = Toolbox;

// Fills in just the kind, id and frame; the caller sets titles, ranges and commands on the
// returned copy where a control needs them.
NibControl ctl(const char* kind, SInt32 id, double x, double y, double w, double h) {
    NibControl c;
    c.kind = kind;
    c.id = id;
    c.frame = CGRectMake(x, y, w, h);
    return c;
}

// A window with one control of every standard kind (and a custom view), in a bundle on disk.
NibBuilder fixtureNib() {
    // Values and ids here are relied on by the tests below, so changing one means changing the
    // expected log lines and numbers there.
    NibWindow w;
    w.title = "Fixture";
    w.bounds = CGRectMake(50, 60, 640, 480);
    auto check = ctl("check", 101, 10, 10, 100, 18);
    check.title = "Check";
    auto group = ctl("radio-group", 200, 10, 40, 100, 60);
    // Radios 201, 202 and 203 sit at 0, 20 and 40 within the group, not within the window.
    for (int i = 0; i < 3; ++i)
        group.subviews.push_back(ctl("radio", 201 + i, 0, 20 * i, 100, 18));
    // The group's value is the index of the chosen radio, counted from 1, so radio 202 starts out
    // on.
    group.value = 2;
    auto arrows = ctl("little-arrows", 300, 120, 10, 13, 22);
    // One below the maximum, so a held press reaches the end after a single step and the driver
    // test can see it stop there.
    arrows.value = 9;
    arrows.minimum = 0;
    arrows.maximum = 10;
    auto popup = ctl("popup", 400, 120, 40, 120, 20);
    // Refers to the menu by the name under which it is added to the builder below.
    popup.menu = "Sizes";
    auto push = ctl("push", 500, 250, 10, 80, 20);
    push.title = "Prefs";
    push.command = "pref";
    auto edit1 = ctl("edit-text", 600, 10, 120, 100, 22);
    auto edit2 = ctl("edit-text", 601, 120, 120, 100, 22);
    auto edit3 = ctl("edit-text", 602, 230, 120, 100, 22);
    // Disabled so that the Tab test has a text field to skip after 601.
    edit3.enabled = false;
    auto disabled = ctl("push", 700, 340, 10, 80, 20);
    // Serves the driver test as the control that must refuse a click.
    disabled.enabled = false;
    auto pane = ctl("user-pane", 800, 10, 160, 300, 100);
    auto inner = ctl("static-text", 801, 5, 5, 100, 16);
    inner.text = "Label";
    pane.subviews.push_back(inner);
    pane.subviews.push_back(ctl("progress", 802, 5, 30, 100, 12));
    auto groupBox = ctl("group", 900, 320, 160, 200, 100);
    groupBox.subviews.push_back(ctl("bevel", 901, 5, 5, 40, 40));
    auto tabs = ctl("tabs", 1000, 10, 280, 300, 24);
    tabs.maximum = 6;
    auto slider = ctl("slider", 1100, 330, 280, 200, 20);
    slider.maximum = 100;
    auto scroll = ctl("scroll-view", 1200, 10, 320, 200, 100);
    w.controls = {check, group, arrows, popup, push, edit1, edit2, edit3, disabled, pane, groupBox, tabs, slider,
                  scroll};
    NibMenu sizes;
    sizes.id = 130;
    sizes.title = "Sizes";
    sizes.items = {{"Small", "smal"}, {"Medium", "medi"}, {"Large", "larg"}};
    NibBuilder b;
    b.window("Fixture", w).menu("Sizes", sizes);
    return b;
}

// Owns a temporary bundle directory for one test. It writes the nib there, finds the bundle by its
// identifier and removes the directory at the end of the scope.
struct Bundle {
    std::string root;
    CFBundleRef bundle = nullptr;
    Bundle(const NibBuilder& b, const char* nibName) {
        char tmpl[] = "/tmp/carbon-nib-XXXXXX";
        // mkdtemp replaces the six X characters in the array itself, which is why the template is
        // not a constant string.
        root = mkdtemp(tmpl);
        // The identifier ends with the six characters mkdtemp chose: a directory ending in Ab12Cd
        // gives com.example.nibtest.Ab12Cd. Lookup goes by identifier, so two bundles in one
        // process must not share one.
        EXPECT_TRUE(b.writeBundle(root, "com.example.nibtest." + root.substr(root.size() - 6), nibName));
        CFStringRef id = cfs(("com.example.nibtest." + root.substr(root.size() - 6)).c_str());
        // A Get call, so the bundle reference is not owned here and is not released. The bundle
        // has to be on disk before this line.
        bundle = CFBundleGetBundleWithIdentifier(id);
        CFRelease(id);
    }
    ~Bundle() { std::system(("rm -rf '" + root + "'").c_str()); }
};

// Loads and shows the window named Fixture. Returns null if loading failed, which callers check
// before going on; otherwise the caller disposes of the window.
WindowRef openFixture(Bundle& b) {
    IBNibRef nib = nullptr;
    CFStringRef name = cfs("main");
    EXPECT_EQ(CreateNibReferenceWithCFBundle(b.bundle, name, &nib), noErr);
    CFRelease(name);
    WindowRef w = nullptr;
    CFStringRef wn = cfs("Fixture");
    EXPECT_EQ(CreateWindowFromNib(nib, wn, &w), noErr);
    CFRelease(wn);
    // The window does not depend on the nib reference after this, so each test has just the window
    // left to release.
    DisposeNibReference(nib);
    if (w)
        ShowWindow(w);
    return w;
}

TEST_F(Controls, AFixtureNibsWindowHasEveryControlWithItsID) {
    Bundle b(fixtureNib(), "main");
    ASSERT_NE(b.bundle, nullptr);
    WindowRef w = openFixture(b);
    ASSERT_NE(w, nullptr);
    struct Want {
        SInt32 id;
        const char* kind;
    } want[] = {{101, "check"},         {200, "radio-group"}, {201, "radio"},       {203, "radio"},
                {300, "little-arrows"}, {400, "popup"},       {500, "push"},        {600, "edit-text"},
                {602, "edit-text"},     {800, "user-pane"},   {801, "static-text"}, {802, "progress"},
                {900, "group"},         {901, "bevel"},       {1000, "tabs"},       {1100, "slider"},
                {1200, "scroll-view"}};
    // Goes by id in both directions: finds the control from its id, then reads the id back from
    // the control. Children such as 801 and 901 are found from the window without naming their
    // parent.
    for (const auto& k : want) {
        ControlRef c = nullptr;
        const ControlID id{carbon::testing::kDefaultSignature, k.id};
        ASSERT_EQ(GetControlByID(w, &id, &c), noErr) << k.id;
        EXPECT_STREQ(CarbonStandInViewKind(c), k.kind) << k.id;
        ControlID back{};
        GetControlID(c, &back);
        EXPECT_EQ(back.id, k.id);
        EXPECT_EQ(back.signature, carbon::testing::kDefaultSignature);
    }
    EXPECT_EQ(driver_.window("Fixture"), w);
    EXPECT_EQ(driver_.text(w, 801), "Label");
    EXPECT_EQ(driver_.value(w, 200), 2);
    // Packs the three radio states into one number, hundreds for 201, tens for 202 and units for
    // 203. The stored group value 2 turns on just 202, giving 10.
    EXPECT_EQ(driver_.value(w, 201) * 100 + driver_.value(w, 202) * 10 + driver_.value(w, 203), 10);
    // The nib sets no maximum for the pop-up; the 3 comes from the number of items in its menu.
    EXPECT_EQ(GetControl32BitMaximum(driver_.control(w, 400)), 3);
    UInt32 cmd = 0;
    GetControlCommandID(driver_.control(w, 500), &cmd);
    EXPECT_EQ(cmd, fourCharCode("pref"));
    // The dump names every control.
    const std::string dump = driver_.dump(w);
    EXPECT_NE(dump.find("check 'ZQAM' 101"), std::string::npos) << dump;
    EXPECT_NE(dump.find("static-text 'ZQAM' 801"), std::string::npos) << dump;
    DisposeWindow(w);
}

TEST_F(Controls, NibNamesThatAreMissingOrMalformedGiveNullAndLeaveNothing) {
    Bundle b(fixtureNib(), "main");
    IBNibRef nib = nullptr;
    CFStringRef missing = cfs("nothing");
    EXPECT_EQ(CreateNibReferenceWithCFBundle(b.bundle, missing, &nib), kIBCarbonRuntimeCantFindNibFile);
    EXPECT_EQ(nib, nullptr);
    CFStringRef main = cfs("main");
    ASSERT_EQ(CreateNibReferenceWithCFBundle(b.bundle, main, &nib), noErr);
    // Starts as a non-null value, so finding null afterwards proves that the failed call cleared
    // it.
    WindowRef w = reinterpret_cast<WindowRef>(1);
    EXPECT_EQ(CreateWindowFromNib(nib, missing, &w), kIBCarbonRuntimeCantFindObject);
    EXPECT_EQ(w, nullptr);
    MenuRef m = nullptr;
    EXPECT_EQ(CreateMenuFromNib(nib, missing, &m), kIBCarbonRuntimeCantFindObject);
    EXPECT_EQ(m, nullptr);
    CFStringRef sizes = cfs("Sizes");
    ASSERT_EQ(CreateMenuFromNib(nib, sizes, &m), noErr);
    EXPECT_EQ(CountMenuItems(m), 3);
    MenuCommand cmd = 0;
    // Item numbers start at 1, so 2 is Medium.
    GetMenuItemCommandID(m, 2, &cmd);
    EXPECT_EQ(cmd, fourCharCode("medi"));
    ReleaseMenu(m);
    DisposeNibReference(nib);
    // A control deep in the tree with a bad frame fails the whole window.
    NibWindow bad;
    // The bad control is nested and a good button comes before it, so loading can fail after part
    // of the window has been made. The fixture's live counts then catch whatever was left behind.
    auto pane = ctl("user-pane", 1, 0, 0, 100, 100);
    auto inner = ctl("push", 2, 0, 0, 10, 10);
    inner.frame.size.width = -5;
    pane.subviews.push_back(inner);
    bad.controls = {ctl("push", 3, 0, 0, 10, 10), pane};
    NibMenu badMenu;
    // The first item is valid for the same reason: the menu may already be partly built when the
    // second is refused.
    badMenu.items = {{"Fine", "okay"}, {"Five", "five!"}}; // a command of five characters
    NibBuilder nb;
    nb.window("Bad", bad).menu("BadMenu", badMenu);
    CFDataRef data = nb.copyData();
    // Builds the nib reference from memory, so no bundle is needed for malformed content. It
    // succeeds because the fault lies inside the objects; the failure shows when each object is
    // asked for.
    ASSERT_EQ(CarbonStandInCreateNibReferenceFromData(data, &nib), noErr);
    CFRelease(data);
    CFStringRef badName = cfs("Bad");
    EXPECT_EQ(CreateWindowFromNib(nib, badName, &w), kIBCarbonRuntimeObjectNotOfRequestedType);
    EXPECT_EQ(w, nullptr);
    CFStringRef badMenuName = cfs("BadMenu");
    EXPECT_EQ(CreateMenuFromNib(nib, badMenuName, &m), kIBCarbonRuntimeObjectNotOfRequestedType);
    EXPECT_EQ(m, nullptr);
    CFRelease(badMenuName);
    DisposeNibReference(nib);
    // Not a nib at all.
    for (const char* text : {"<plist><array/></plist>", "garbage", "<plist><dict><key>format</key><integer>2"
                                                                   "</integer></dict></plist>"}) {
        CFDataRef d = CFDataCreate(nullptr, reinterpret_cast<const UInt8*>(text), CFIndex(strlen(text)));
        EXPECT_EQ(CarbonStandInCreateNibReferenceFromData(d, &nib), kIBCarbonRuntimeObjectNotOfRequestedType);
        EXPECT_EQ(nib, nullptr);
        CFRelease(d);
    }
    // Released at the end because missing and main are used or kept across several calls above.
    for (CFStringRef s : {missing, main, sizes, badName})
        CFRelease(s);
}

// ---- The driver, one table ----

struct Log {
    std::vector<std::string> lines;
    int actions = 0;
    int validations = 0;
    std::string validatedText;
};
// Reaches the log from validate and countAction, whose signatures have no user data. It must be
// set before a control with these callbacks is used.
Log* gLog = nullptr;

OSStatus logHit(EventHandlerCallRef, EventRef e, void* data) {
    auto* log = static_cast<Log*>(data);
    ControlRef c = nullptr;
    ControlPartCode part = 0;
    GetEventParameter(e, kEventParamDirectObject, typeControlRef, nullptr, sizeof(c), nullptr, &c);
    GetEventParameter(e, kEventParamControlPart, typeControlPartCode, nullptr, sizeof(part), nullptr, &part);
    ControlID id{};
    GetControlID(c, &id);
    log->lines.push_back("hit " + std::to_string(id.id) + " part " + std::to_string(part) + " value " +
                         std::to_string(GetControl32BitValue(c)));
    // Passes the event on, so that logging a hit does not stop what follows from it, such as the
    // push button's command.
    return eventNotHandledErr;
}

OSStatus logCommand(EventHandlerCallRef, EventRef e, void* data) {
    HICommand cmd{};
    GetEventParameter(e, kEventParamDirectObject, typeHICommand, nullptr, sizeof(cmd), nullptr, &cmd);
    static_cast<Log*>(data)->lines.push_back("cmd " + carbon::testing::fourCC(cmd.commandID));
    // Takes the command, so it goes no further than this handler.
    return noErr;
}

// Refuses any change that would bring an 'x'.
OSStatus refuseX(EventHandlerCallRef, EventRef e, void*) {
    CFStringRef candidate = nullptr;
    GetEventParameter(e, kEventParamCandidateText, typeCFStringRef, nullptr, sizeof(candidate), nullptr, &candidate);
    CFStringRef x = cfs("x");
    const bool refuse = CFStringFind(candidate, x, 0).location != kCFNotFound;
    CFRelease(x);
    return refuse ? OSStatus(userCanceledErr) : OSStatus(eventNotHandledErr);
}

// Looks at one character at a time and blocks it before it reaches the text, so typing a1b leaves
// ab.
ControlKeyFilterResult noDigits(ControlRef, SInt16*, SInt16* charCode, EventModifiers*) {
    return (*charCode >= '0' && *charCode <= '9') ? ControlKeyFilterResult(kControlKeyFilterBlockKey)
                                                  : ControlKeyFilterResult(kControlKeyFilterPassKey);
}

// Copies the text as it stands when the callback runs, which lets the test check that validation
// comes after the change. The string from GetControlData belongs to the caller and is released
// here.
void validate(ControlRef c) {
    ++gLog->validations;
    CFStringRef s = nullptr;
    GetControlData(c, 0, kControlEditTextCFStringTag, sizeof(s), &s, nullptr);
    char buf[128] = "";
    CFStringGetCString(s, buf, sizeof buf, kCFStringEncodingUTF8);
    CFRelease(s);
    gLog->validatedText = buf;
}

void countAction(ControlRef, ControlPartCode) {
    ++gLog->actions;
}

// The rows run in order on one window and build on each other: text typed in one row is still
// there in the next, and the action count keeps rising. Moving or removing a row changes what
// later ones should expect.
TEST_F(Controls, DriverTable) {
    Bundle b(fixtureNib(), "main");
    WindowRef w = openFixture(b);
    ASSERT_NE(w, nullptr);
    Log log;
    gLog = &log;
    const EventTypeSpec hit{kEventClassControl, kEventControlHit};
    InstallWindowEventHandler(w, logHit, 1, &hit, &log, nullptr);
    const EventTypeSpec command{kEventClassCommand, kEventCommandProcess};
    // Kept because this handler is installed on the application and not on the window, so
    // disposing of the window would not remove it.
    EventHandlerRef appHandler = nullptr;
    InstallApplicationEventHandler(logCommand, 1, &command, &log, &appHandler);
    ControlRef edit = driver_.control(w, 600);
    const EventTypeSpec change{kEventClassTextField, kEventTextShouldChangeInRange};
    InstallControlEventHandler(edit, refuseX, 1, &change, nullptr, nullptr);
    ControlKeyFilterUPP filter = noDigits;
    // The filter is passed by address with its size, as the data behind the tag is the function
    // pointer itself.
    SetControlData(edit, 0, kControlEditTextKeyFilterTag, sizeof(filter), &filter);
    ControlEditTextValidationUPP validator = validate;
    SetControlData(edit, 0, kControlEditTextValidationProcTag, sizeof(validator), &validator);
    SetControlAction(driver_.control(w, 300), countAction);
    auto& d = driver_;

    // One step: act does something, check looks at the state, and log is what the handlers must
    // have written by the end of both.
    struct Row {
        const char* name;
        std::function<void()> act;
        std::vector<std::string> log;
        std::function<void()> check;
    };
    const std::vector<Row> rows = {
        {"check box toggles before its hit event",
         [&] { d.click(w, 101); },
         {"hit 101 part 11 value 1"},
         [&] { EXPECT_EQ(d.value(w, 101), 1); }},
        {"check box toggles back", [&] { d.click(w, 101); }, {"hit 101 part 11 value 0"}, [] {}},
        {"radio group takes the index and reports the hit as its own",
         [&] { d.click(w, 203); },
         {"hit 200 part 12 value 3"},
         [&] {
             // The click on 203 gave the group the value 3, the index of that radio, and the hit
             // named the group, 200, instead of the radio.
             EXPECT_EQ(d.value(w, 200), 3);
             d.click(w, 202);
             EXPECT_EQ(d.value(w, 200), 2);
             EXPECT_EQ(d.value(w, 203), 0);
             // Drops the line logged by the extra click above, since the log is compared after
             // check has run.
             log.lines.pop_back();
             // Setting the group from code turns the radios but logs no hit. Value 1 turns on 201
             // alone, which the packed number shows as 100.
             SetControl32BitValue(d.control(w, 200), 1);
             EXPECT_EQ(d.value(w, 201) * 100 + d.value(w, 202) * 10 + d.value(w, 203), 100);
         }},
        {"arrows up, held, stop at the maximum",
         [&] { d.clickPart(w, 300, kControlUpButtonPart, 2); },
         {"hit 300 part 20 value 10"},
         [&] {
             // Starting from 9 the value can take one step only, to the maximum of 10.
             EXPECT_EQ(d.value(w, 300), 10);
             // The press counts once and the two repeats once each, so the action runs even when
             // the value can go no higher.
             EXPECT_EQ(log.actions, 3);
         }},
        {"arrows down",
         [&] { d.clickPart(w, 300, kControlDownButtonPart); },
         {"hit 300 part 21 value 9"},
         [&] { EXPECT_EQ(log.actions, 4); }},
        {"a pop-up selects", [&] { d.choosePopup(w, 400, 2); }, {"hit 400 part 10 value 2"}, [] {}},
        {"a pop-up left without a choice sends no hit",
         [&] {
             // An answer of 0 closes the menu without a choice, and the value stays at the 2
             // chosen in the row before.
             d.answerNext("popup-menu", 0);
             d.click(w, 400);
         },
         {},
         [&] { EXPECT_EQ(d.value(w, 400), 2); }},
        {"the command id reaches the application",
         [&] { d.click(w, 500); },
         {"hit 500 part 10 value 0", "cmd pref"},
         [] {}},
        {"a disabled control takes no click",
         [&] {
             // Sends driver failures to the log, because here a failure is the expected result. It
             // stays in force for the next row too, whose check puts back the callback that fails
             // the test.
             d.onFailure([&](const std::string& t) { log.lines.push_back("failed: " + t); });
             EXPECT_FALSE(d.click(w, 700));
         },
         {"failed: control 'ZQAM' 700 is disabled"},
         [] {}},
        {"an unscripted pop-up fails with its text",
         [&] { d.click(w, 400); },
         {"failed: unscripted popup-menu: menu 130 \"Sizes\": [Small] [Medium] [Large]"},
         [&] { d.onFailure([](const std::string& t) { ADD_FAILURE() << "driver: " << t; }); }},
        {"the key filter blocks digits",
         [&] { d.type(w, 600, "a1b"); },
         {"hit 600 part 5 value 0"},
         [&] { EXPECT_EQ(d.text(w, 600), "ab"); }},
        {"the should-change handler refuses an x",
         [&] { d.type(w, 600, "cxd"); },
         {"hit 600 part 5 value 0"},
         [&] { EXPECT_EQ(d.text(w, 600), "abcd"); }},
        {"the validator runs after a paste",
         [&] { d.paste(w, 600, "-pasted"); },
         {},
         [&] {
             // The paste goes in at the end of abcd, left by the two typing rows, and the
             // validator must have seen the finished text.
             EXPECT_EQ(d.text(w, 600), "abcd-pasted");
             EXPECT_EQ(log.validatedText, "abcd-pasted");
         }},
        {"a refused paste changes nothing and validates nothing",
         [&] {
             // The count is compared before and after because earlier rows have already raised it.
             const int before = log.validations;
             EXPECT_FALSE(d.paste(w, 600, "xx"));
             EXPECT_EQ(log.validations, before);
         },
         {},
         [&] { EXPECT_EQ(d.text(w, 600), "abcd-pasted"); }},
        {"Tab moves the focus in order and skips the disabled text",
         [&] {
             // The focus is still on 600 from the typing and pasting rows; this step depends on
             // them.
             EXPECT_EQ(d.focus(w).id, 600);
             d.key(w, '\t');
             EXPECT_EQ(d.focus(w).id, 601);
             // From 601 the next text would be 602, but it is disabled, so the focus wraps round
             // to 600.
             d.key(w, '\t');
         },
         {},
         [&] {
             EXPECT_EQ(d.focus(w).id, 600);
             // Shift reverses the order: going back from the first field wraps to 601, again
             // passing over 602.
             d.key(w, '\t', shiftKey);
             EXPECT_EQ(d.focus(w).id, 601);
         }},
        {"pages select by part", [&] { d.clickPart(w, 1000, 4); }, {"hit 1000 part 4 value 4"}, [] {}},
        {"a disabled group disables what it holds",
         [&] { DisableControl(d.control(w, 800)); },
         {},
         [&] {
             // The child was not disabled itself; it reports the state of the pane that holds it,
             // and comes back when the pane is enabled.
             EXPECT_FALSE(d.enabled(w, 801));
             EnableControl(d.control(w, 800));
             EXPECT_TRUE(d.enabled(w, 801));
             // Visibility works the same way: bevel 901 is not visible while its group is hidden.
             // The group is shown again so that the window is left as it was.
             HideControl(d.control(w, 900));
             EXPECT_FALSE(d.visible(w, 901));
             ShowControl(d.control(w, 900));
         }},
    };
    // The order matters: clear the log, act, check, then compare. A check that causes events of
    // its own has to remove their lines before it returns.
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        log.lines.clear();
        row.act();
        row.check();
        EXPECT_EQ(log.lines, row.log);
    }
    // The log is a local variable, so the pointer must not outlive this test.
    gLog = nullptr;
    RemoveEventHandler(appHandler);
    DisposeWindow(w);
}

// ---- Keys and the standard handler ----

TEST_F(Controls, KeysReachTheStandardHandlerThroughTheChain) {
    struct Case {
        const char* name;
        OSStatus answer;
        bool callNext;
        std::string text;    // after the key
        std::string seen;    // what the handler read after CallNextEventHandler
    } cases[] = {
        {"a handler passing the key on lets the standard handler edit", eventNotHandledErr, false, "ab", ""},
        {"a handler taking the key keeps it from the text", noErr, false, "a", ""},
        {"CallNextEventHandler applies the key before the handler reads", noErr, true, "ab", "ab"},
        {"CallNextEventHandler then passing on does not apply it twice", eventNotHandledErr, true, "ab", "ab"},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        // A fresh window for each case keeps one case's text and handlers out of the next.
        WindowRef w = nullptr;
        const Rect wb = qdRect(0, 0, 200, 100), eb = qdRect(10, 10, 100, 22);
        CreateNewWindow(kDocumentWindowClass, 0, &wb, &w);
        ShowWindow(w);
        ControlRef edit = nullptr;
        CFStringRef a = cfs("a");
        CreateEditUnicodeTextControl(w, &eb, a, false, nullptr, &edit);
        CFRelease(a);
        // Carries the case and the control to the handler, which is a lambda without captures so
        // that it can be passed as a plain function pointer.
        struct Probe {
            const Case* k;
            ControlRef edit;
            std::string seen;
        } probe{&k, edit, ""};
        auto handler = [](EventHandlerCallRef call, EventRef e, void* data) -> OSStatus {
            auto* p = static_cast<Probe*>(data);
            if (p->k->callNext) {
                // Runs the rest of the chain at once, so the standard handler has already inserted
                // the key when the text is read below. That is how seen becomes ab and not a.
                CallNextEventHandler(call, e);
                CFStringRef s = nullptr;
                GetControlData(p->edit, 0, kControlEditTextCFStringTag, sizeof(s), &s, nullptr);
                char buf[64] = "";
                CFStringGetCString(s, buf, sizeof buf, kCFStringEncodingUTF8);
                CFRelease(s);
                p->seen = buf;
            }
            // After CallNextEventHandler, returning eventNotHandledErr must not run the chain
            // again; if it did, the text would be abb.
            return p->k->answer;
        };
        const EventTypeSpec key{kEventClassKeyboard, kEventRawKeyDown};
        InstallControlEventHandler(edit, handler, 1, &key, &probe, nullptr);
        SetKeyboardFocus(w, edit, kControlEditTextPart);
        // Puts the insertion point after the existing a, so the typed b gives ab and not ba.
        const ControlEditTextSelectionRec end{1, 1};
        SetControlData(edit, 0, kControlEditTextSelectionTag, sizeof(end), &end);
        driver_.key(w, 'b');
        CFStringRef s = nullptr;
        GetControlData(edit, 0, kControlEditTextCFStringTag, sizeof(s), &s, nullptr);
        char buf[64] = "";
        CFStringGetCString(s, buf, sizeof buf, kCFStringEncodingUTF8);
        CFRelease(s);
        EXPECT_EQ(std::string(buf), k.text);
        EXPECT_EQ(probe.seen, k.seen);
        DisposeWindow(w);
    }
}

// ---- Little arrows held down ----

// A pointer held still for `held` readings, each a tick of the manual clock later, then released.
struct HeldPointer {
    HIPoint at;
    int held = 0, readings = 0;
    static Boolean read(WindowRef, HIPoint* p, Boolean* released, void* data) {
        auto* h = static_cast<HeldPointer*>(data);
        // One sixtieth of a second in whole microseconds, 16666.
        simbus_time_advance_us(1000000 / 60);
        *p = h->at;
        *released = ++h->readings > h->held;
        // The button counts as released once the readings exceed held: with held 2, the first two
        // readings report it down and the third up; with held 0, the first already reports it up.
        return true;
    }
};

TEST_F(Controls, HeldLittleArrowsRepeatAfterTheDelayAtTheirRate) {
    WindowRef w = nullptr;
    const Rect wb = qdRect(0, 0, 100, 100);
    CreateNewWindow(kDocumentWindowClass, 0, &wb, &w);
    ShowWindow(w);
    ControlRef arrows = nullptr;
    const Rect ab = qdRect(10, 10, 13, 22);
    // The range of 0 to 1000 with a step of 1, reset to 0 for each case, makes the value equal to
    // the number of steps taken.
    ASSERT_EQ(CreateLittleArrowsControl(w, &ab, 0, 0, 1000, 1, &arrows), noErr);
    // Set before the first press, because the delay and the rate are measured on this clock.
    simbus_time_set_manual(1);
    // Held for that many ticks: the press's step, one at 30 ticks, then one every 6.
    for (const auto& [ticks, steps] :
         std::vector<std::pair<int, int>>{{0, 1}, {1, 1}, {29, 1}, {30, 2}, {35, 2}, {36, 3}, {42, 4}, {60, 7}}) {
        // For 30 ticks or more the count is 2 + (ticks - 30) / 6, rounded down: 35 gives 2, 42
        // gives 4 and 60 gives 7.
        SetControl32BitValue(arrows, 0);
        // The control spans 10 to 32 from top to bottom, so 14 falls in its upper half, on the up
        // arrow.
        HeldPointer pointer{CGPointMake(16, 14), ticks};
        CarbonStandInSetPointerSource(&HeldPointer::read, &pointer);
        // Tracking runs to the release inside this call, so the pointer source can be removed and
        // the value read straight after it.
        CarbonStandInMouseDown(w, CGPointMake(16, 14), 0, 1);
        CarbonStandInSetPointerSource(nullptr, nullptr);
        EXPECT_EQ(GetControl32BitValue(arrows), steps) << "held " << ticks << " ticks";
    }
    simbus_time_set_manual(0);
    DisposeWindow(w);
}

// ---- Slider thumbs ----

TEST_F(Controls, SliderThumbsSitAtBothEndsInBothOrientations) {
    WindowRef w = nullptr;
    const Rect wb = qdRect(0, 0, 400, 400);
    CreateNewWindow(kDocumentWindowClass, 0, &wb, &w);
    ShowWindow(w);
    // The thumb travels the length of the view less its own length. A plain thumb is 16 long, so
    // on a track of 200 the value 50 gives (200 - 16) / 2 = 92. Across, 11 in a view of 20 leaves
    // 4.5 on either side, and 4 is used. A vertical slider has its minimum at the bottom, so value
    // 0 sits at 184. A pointed thumb is 20 long, which makes the travel 180.
    struct Case {
        Rect bounds;
        SInt32 value;
        HIRect thumb; // view coordinates
        UInt16 orientation;
    } cases[] = {
        {qdRect(10, 10, 200, 20), 0, CGRectMake(0, 4, 16, 11), kControlSliderDoesNotPoint},
        {qdRect(10, 10, 200, 20), 100, CGRectMake(184, 4, 16, 11), kControlSliderDoesNotPoint},
        {qdRect(10, 10, 200, 20), 50, CGRectMake(92, 4, 16, 11), kControlSliderDoesNotPoint},
        {qdRect(10, 10, 20, 200), 0, CGRectMake(4, 184, 11, 16), kControlSliderDoesNotPoint},
        {qdRect(10, 10, 20, 200), 100, CGRectMake(4, 0, 11, 16), kControlSliderDoesNotPoint},
        // A pointed thumb is the larger one, cut to the view's 20 across.
        {qdRect(10, 10, 200, 20), 0, CGRectMake(0, 0, 20, 20), kControlSliderPointsDownOrRight},
        {qdRect(10, 10, 200, 20), 100, CGRectMake(180, 0, 20, 20), kControlSliderPointsDownOrRight},
        {qdRect(10, 10, 200, 30), 50, CGRectMake(90, 4, 20, 21), kControlSliderPointsUpOrLeft},
        {qdRect(10, 10, 20, 200), 0, CGRectMake(0, 180, 20, 20), kControlSliderPointsDownOrRight},
    };
    for (const auto& k : cases) {
        ControlRef s = nullptr;
        ASSERT_EQ(CreateSliderControl(w, &k.bounds, k.value, 0, 100, k.orientation, 0, false, nullptr, &s), noErr);
        HIRect t;
        ASSERT_EQ(HIViewGetPartBounds(s, kControlIndicatorPart, &t), noErr);
        // Compares the four numbers at once, so a failure prints the whole rectangle.
        EXPECT_EQ(std::vector<double>({t.origin.x, t.origin.y, t.size.width, t.size.height}),
                  std::vector<double>({k.thumb.origin.x, k.thumb.origin.y, k.thumb.size.width, k.thumb.size.height}))
            << "value " << k.value << (k.bounds.bottom - k.bounds.top > 100 ? " vertical" : " horizontal");
        RgnHandle rgn = NewRgn();
        ASSERT_EQ(GetControlRegion(s, kControlIndicatorPart, rgn), noErr);
        Rect r;
        GetRegionBounds(rgn, &r);
        // The region includes the control's left edge of 10 in the window, while the part bounds
        // are relative to the view; the two calls differ by that offset.
        EXPECT_EQ(r.left, 10 + int(k.thumb.origin.x));
        DisposeRgn(rgn);
        DisposeControl(s);
    }
    // Dragging the thumb past either end of the track stops at min and max, with the action per value.
    ControlRef h = nullptr, v = nullptr;
    const Rect hb = qdRect(10, 10, 200, 20), vb = qdRect(250, 10, 20, 200);
    int actions = 0;
    gLog = nullptr;
    CreateSliderControl(w, &hb, 50, 0, 100, 0, 0, true, nullptr, &h);
    CreateSliderControl(w, &vb, 50, 0, 100, 0, 0, true, nullptr, &v);
    // The driver finds controls by id, so sliders made in code need one before they can be
    // dragged.
    const ControlID hid{carbon::testing::kDefaultSignature, 1}, vid{carbon::testing::kDefaultSignature, 2};
    SetControlID(h, &hid);
    SetControlID(v, &vid);
    // The action has no user data and a lambda passed as a function pointer cannot capture, so the
    // count is reached through a static pointer.
    static int* counter = nullptr;
    counter = &actions;
    SetControlAction(h, [](ControlRef, ControlPartCode part) {
        EXPECT_EQ(part, kControlIndicatorPart);
        ++*counter;
    });
    // Points are in the slider's own coordinates. At value 50 the thumb runs from 92 to 108, so
    // the press at 100 lands on its centre; the two moves that follow change the value once each,
    // hence two actions.
    driver_.drag(w, 1, {CGPointMake(100, 10), CGPointMake(150, 10), CGPointMake(500, 10)});
    EXPECT_EQ(GetControl32BitValue(h), 100);
    EXPECT_EQ(actions, 2);
    // The thumb is now at the far end, 184 to 200, so the drag has to start from its new centre at
    // 192.
    driver_.drag(w, 1, {CGPointMake(192, 10), CGPointMake(-300, 10)});
    EXPECT_EQ(GetControl32BitValue(h), 0);
    // Vertical, so dragging up past the top leads to the maximum. The next drag picks the thumb up
    // at 8, its centre at the top, and goes down to the minimum.
    driver_.drag(w, 2, {CGPointMake(10, 100), CGPointMake(10, -100)});
    EXPECT_EQ(GetControl32BitValue(v), 100);
    driver_.drag(w, 2, {CGPointMake(10, 8), CGPointMake(10, 400)});
    EXPECT_EQ(GetControl32BitValue(v), 0);
    DisposeWindow(w);
}

// ---- HIObject subclasses ----

struct Instance {
    ControlRef self;
    SInt32 low = 0;
    std::vector<std::string>* log;
    std::vector<Point> tracked;
};
// Kept outside the instances so that the test can still read them after the objects are gone; it
// resets both at its start.
std::vector<std::string> gObjectLog;
int gDestructs = 0;

// Handles the whole life of the class and its control events. During construction there is no
// instance yet, so me must not be used in that branch.
OSStatus viewClass(EventHandlerCallRef, EventRef e, void* data) {
    auto* me = static_cast<Instance*>(data);
    const UInt32 cls = GetEventClass(e), kind = GetEventKind(e);
    if (cls == kEventClassHIObject && kind == kEventHIObjectConstruct) {
        HIObjectRef self = nullptr;
        GetEventParameter(e, kEventParamHIObjectInstance, typeHIObjectRef, nullptr, sizeof(self), nullptr, &self);
        auto* inst = new Instance{(ControlRef)self, 0, &gObjectLog, {}};
        // Replaces the object reference in the event with the instance pointer. This is how the
        // runtime learns what to hand back as data later and what HIObjectDynamicCast returns for
        // this class.
        SetEventParameter(e, kEventParamHIObjectInstance, typeVoidPtr, sizeof(inst), &inst);
        return noErr;
    }
    if (cls == kEventClassHIObject && kind == kEventHIObjectInitialize) {
        // Reads a value the creator put in the initialisation event; low begins at 0 from
        // construction.
        GetEventParameter(e, fourCharCode("LOVL"), typeSInt32, nullptr, sizeof(me->low), nullptr, &me->low);
        return noErr;
    }
    if (cls == kEventClassHIObject && kind == kEventHIObjectDestruct) {
        ++gDestructs;
        // The matching delete for the new in the construct branch; me is gone after this line.
        delete me;
        return noErr;
    }
    if (cls == kEventClassControl && kind == kEventControlHitTest) {
        // A nonzero part says the view was hit, which lets tracking begin. It differs from the 7
        // set after tracking, so the test can tell which of the two the hit event reports.
        ControlPartCode part = 1;
        SetEventParameter(e, kEventParamControlPart, typeControlPartCode, sizeof(part), &part);
        return noErr;
    }
    if (cls == kEventClassControl && kind == kEventControlTrack) {
        Point p;
        MouseTrackingResult r = 0;
        // Stores the point before looking at the result, so the place where the button was
        // released is recorded as well.
        do {
            TrackMouseLocation(GetWindowPort(HIViewGetWindow(me->self)), &p, &r);
            me->tracked.push_back(p);
        } while (r != kMouseTrackingMouseReleased);
        // The part left in the event becomes the part of the hit that follows.
        ControlPartCode part = 7;
        SetEventParameter(e, kEventParamControlPart, typeControlPartCode, sizeof(part), &part);
        return noErr;
    }
    if (cls == kEventClassControl && kind == kEventControlDraw) {
        CGContextRef ctx = nullptr;
        GetEventParameter(e, kEventParamCGContextRef, typeCGContextRef, nullptr, sizeof(ctx), nullptr, &ctx);
        me->log->push_back(ctx ? "draw with context" : "draw without context");
        return noErr;
    }
    return eventNotHandledErr;
}

TEST_F(Controls, HIObjectSubclassesGetTheirEventsAndFreeTheirInstanceData) {
    CFStringRef id = cfs("com.example.test.HIDoubleSlider");
    // Lists control events only. The construct, initialize and destruct events reach the handler
    // without being asked for, as the value of low and the destruct count show.
    const EventTypeSpec events[] = {{kEventClassControl, kEventControlHitTest},
                                    {kEventClassControl, kEventControlTrack},
                                    {kEventClassControl, kEventControlDraw}};
    HIObjectClassRef cls = nullptr;
    ASSERT_EQ(HIObjectRegisterSubclass(id, kHIViewClassID, 0, viewClass, 3, events, nullptr, &cls), noErr);
    gDestructs = 0;
    gObjectLog.clear();
    WindowRef w = nullptr;
    const Rect wb = qdRect(0, 0, 300, 300);
    CreateNewWindow(kDocumentWindowClass, 0, &wb, &w);
    ShowWindow(w);
    EventRef init = nullptr;
    // Parameters for the new object travel in this event; the second object below is made without
    // one.
    CreateEvent(nullptr, kEventClassHIObject, kEventHIObjectInitialize, 0, 0, &init);
    const SInt32 low = 17;
    SetEventParameter(init, fourCharCode("LOVL"), typeSInt32, sizeof(low), &low);
    HIObjectRef a = nullptr, b = nullptr;
    ASSERT_EQ(HIObjectCreate(id, init, &a), noErr);
    ASSERT_EQ(HIObjectCreate(id, nullptr, &b), noErr);
    ReleaseEvent(init);
    EXPECT_TRUE(HIObjectIsOfClass(a, id));
    // An object counts as a member of its base class as well as of its own.
    EXPECT_TRUE(HIObjectIsOfClass(a, kHIViewClassID));
    auto* inst = static_cast<Instance*>(HIObjectDynamicCast(a, id));
    ASSERT_NE(inst, nullptr);
    EXPECT_EQ(inst->low, 17);
    CFStringRef other = cfs("com.example.other");
    EXPECT_EQ(HIObjectDynamicCast(a, other), nullptr);
    // For the system base classes the cast gives the object reference itself, and for the test's
    // own class it gives the instance data.
    EXPECT_EQ(HIObjectDynamicCast(a, kHIViewClassID), static_cast<void*>(a));
    EXPECT_EQ(HIObjectDynamicCast(a, kHIObjectClassID), static_cast<void*>(a));
    HIObjectRef none = nullptr;
    EXPECT_EQ(HIObjectCreate(other, nullptr, &none), paramErr);
    EXPECT_EQ(none, nullptr);
    CFRelease(other);
    ControlRef va = (ControlRef)a;
    HIRect f = CGRectMake(20, 30, 100, 50);
    HIViewSetFrame(va, &f);
    const ControlID cid{carbon::testing::kDefaultSignature, 42};
    SetControlID(va, &cid);
    // From here the window holds the first object and destroys it on disposal. The second is never
    // placed in a window, so it needs a DisposeControl of its own.
    ASSERT_EQ(HIViewAddSubview(HIViewGetRoot(w), va), noErr);
    Log log;
    const EventTypeSpec hit{kEventClassControl, kEventControlHit};
    InstallWindowEventHandler(w, logHit, 1, &hit, &log, nullptr);
    // Hit test, then track through TrackMouseLocation (window port coordinates), then the hit.
    driver_.drag(w, 42, {CGPointMake(5, 5), CGPointMake(10, 6), CGPointMake(30, 7)});
    // Three points but two tracked: the first is the press, which starts tracking, and the loop
    // sees the other two. The view is at 20, 30, so the point 10, 6 is read in the port as 30, 36.
    ASSERT_EQ(inst->tracked.size(), 2u);
    EXPECT_EQ(inst->tracked[0].h, 30);
    EXPECT_EQ(inst->tracked[0].v, 36);
    EXPECT_EQ(inst->tracked[1].h, 50);
    EXPECT_EQ(log.lines, std::vector<std::string>{"hit 42 part 7 value 0"});
    // The drawing seam hands the context through.
    CarbonStandInDrawView(HIViewGetRoot(w), reinterpret_cast<CGContextRef>(&log));
    EXPECT_EQ(gObjectLog, std::vector<std::string>{"draw with context"});
    // Refused while objects of the class exist. The same call succeeds at the end, once both have
    // been destroyed.
    EXPECT_EQ(HIObjectUnregisterClass(cls), paramErr); // objects are alive
    DisposeControl((ControlRef)b);
    DisposeWindow(w);
    EXPECT_EQ(gDestructs, 2);
    EXPECT_EQ(HIObjectUnregisterClass(cls), noErr);
    CFRelease(id);
}

// ---- Views, data and menus ----

TEST_F(Controls, TreeGeometryValuesAndData) {
    WindowRef w = nullptr;
    const Rect wb = qdRect(0, 0, 300, 300), pb = qdRect(50, 40, 200, 200), cb = qdRect(10, 10, 60, 20);
    CreateNewWindow(kDocumentWindowClass, 0, &wb, &w);
    ControlRef pane = nullptr, text = nullptr, button = nullptr;
    CreateUserPaneControl(w, &pb, kControlSupportsEmbedding, &pane);
    // Created without a window; it gets one when it is added to the pane below.
    CreateStaticTextControl(nullptr, &cb, nullptr, nullptr, &text);
    CreatePushButtonControl(w, &cb, nullptr, &button);
    // A push button cannot hold other views, and neither can the static text below; the pane can
    // because it was made with the embedding feature.
    EXPECT_EQ(HIViewAddSubview(button, text), errControlIsNotEmbedder);
    ASSERT_EQ(HIViewAddSubview(pane, text), noErr);
    EXPECT_EQ(HIViewGetSuperview(text), pane);
    EXPECT_EQ(HIViewGetWindow(text), w);
    EXPECT_EQ(HIViewGetFirstSubview(HIViewGetRoot(w)), pane);
    EXPECT_EQ(HIViewGetNextView(pane), button);
    EXPECT_EQ(HIViewAddSubview(text, pane), errControlIsNotEmbedder);
    EXPECT_EQ(HIViewAddSubview(pane, pane), paramErr);
    HIPoint p = CGPointMake(1, 2);
    // A null destination means window coordinates: 1 + 10 + 50 = 61 across and 2 + 10 + 40 = 52
    // down.
    HIViewConvertPoint(&p, text, nullptr);
    EXPECT_EQ(p.x, 61);
    EXPECT_EQ(p.y, 52);
    // Shifts what the pane holds by 5 each way, so the same point is now at 56, 47 in the window.
    // Less the button's origin of 10, 10, that is 46, 37.
    HIViewSetBoundsOrigin(pane, 5, 5);
    p = CGPointMake(1, 2);
    HIViewConvertPoint(&p, text, button);
    EXPECT_EQ(p.x, 46);
    EXPECT_EQ(p.y, 37);
    HIViewRef found = nullptr;
    EXPECT_EQ(HIViewFindByID(HIViewGetRoot(w), kHIViewWindowContentID, &found), noErr);
    EXPECT_EQ(found, HIViewGetRoot(w));
    // Values stay within min and max; the 16-bit forms read the nearest end.
    SetControl32BitMaximum(button, 100000);
    // 70000 does not fit in 16 bits, so GetControlValue gives 32767 while the 32-bit call keeps
    // the full number.
    SetControl32BitValue(button, 70000);
    EXPECT_EQ(GetControl32BitValue(button), 70000);
    EXPECT_EQ(GetControlValue(button), 32767);
    // Lowering the maximum pulls the current value down with it, from 70000 to 10.
    SetControl32BitMaximum(button, 10);
    EXPECT_EQ(GetControl32BitValue(button), 10);
    SetControl32BitValue(button, -4);
    EXPECT_EQ(GetControl32BitValue(button), 0);
    // Data tags.
    CFStringRef hello = cfs("hello");
    EXPECT_EQ(SetControlData(text, 0, kControlStaticTextCFStringTag, sizeof(hello), &hello), noErr);
    CFRelease(hello);
    char bytes[16] = {};
    Size size = 0;
    // The text was set as a CFString and is read here as plain bytes under another tag; the
    // returned size gives its length.
    EXPECT_EQ(GetControlData(text, 0, kControlStaticTextTextTag, sizeof bytes, bytes, &size), noErr);
    EXPECT_EQ(std::string(bytes, size_t(size)), "hello");
    const SInt32 middle = truncMiddle;
    EXPECT_EQ(SetControlData(text, 0, kControlStaticTextTruncTag, sizeof(middle), &middle), noErr);
    // The tag takes a 32-bit value, so a size of 2 is refused before the tag's meaning comes into
    // it. The button below refuses the tag itself.
    EXPECT_EQ(SetControlData(text, 0, kControlStaticTextTruncTag, 2, &middle), errDataSizeMismatch);
    EXPECT_EQ(SetControlData(button, 0, kControlStaticTextTruncTag, sizeof(middle), &middle), errDataNotSupported);
    const Boolean single = false;
    EXPECT_EQ(SetControlData(text, 0, kControlStaticTextIsMultilineTag, sizeof(single), &single), noErr);
    // Titles and menus.
    CFStringRef t = cfs("OK");
    SetControlTitleWithCFString(button, t);
    CFStringRef back = nullptr;
    CopyControlTitleAsCFString(button, &back);
    EXPECT_TRUE(CFEqual(back, t));
    CFRelease(back);
    MenuRef m = nullptr;
    CreateNewMenu(5, 0, &m);
    MenuItemIndex i = 0;
    AppendMenuItemTextWithCFString(m, t, 0, fourCharCode("okay"), &i);
    // Inserting after item 0 puts this one first and moves the item with the okay command to place
    // 2, which the checks below rely on.
    InsertMenuItemTextWithCFString(m, t, 0, 0, 0);
    EXPECT_EQ(CountMenuItems(m), 2);
    const SInt16 sixteen = 16;
    // A property is stored per item under a creator and a tag, so item 1 still has none.
    EXPECT_EQ(SetMenuItemProperty(m, 2, fourCharCode("ZQAM"), fourCharCode("16  "), sizeof(sixteen), &sixteen), noErr);
    SInt16 got = 0;
    ByteCount actual = 0;
    EXPECT_EQ(GetMenuItemProperty(m, 2, fourCharCode("ZQAM"), fourCharCode("16  "), sizeof(got), &actual, &got), noErr);
    EXPECT_EQ(got, 16);
    EXPECT_EQ(GetMenuItemProperty(m, 1, fourCharCode("ZQAM"), fourCharCode("16  "), sizeof(got), &actual, &got),
              menuPropertyNotFoundErr);
    CheckMenuItem(m, 2, true);
    CharParameter mark = 0;
    GetItemMark(m, 2, &mark);
    EXPECT_EQ(mark, checkMark);
    MenuItemIndex at = 0;
    EXPECT_EQ(GetIndMenuItemWithCommandID(m, fourCharCode("okay"), 1, nullptr, &at), noErr);
    EXPECT_EQ(at, 2);
    // The answer must be queued before the menu is opened, because ContextualMenuSelect returns
    // with the choice already made.
    driver_.answerNext("context-menu", 2);
    UInt32 type = 0;
    MenuID mid = 0;
    MenuItemIndex item = 0;
    EXPECT_EQ(ContextualMenuSelect(m, Point{0, 0}, false, 0, nullptr, nullptr, &type, &mid, &item), noErr);
    EXPECT_EQ(item, 2);
    EXPECT_EQ(mid, 5);
    // Asks for five items where there are two; the call removes those that exist.
    DeleteMenuItems(m, 1, 5);
    EXPECT_EQ(CountMenuItems(m), 0);
    ReleaseMenu(m);
    CFRelease(t);
    // Cursor, beeps and the mouse are recorded.
    SetThemeCursor(kThemeIBeamCursor);
    EXPECT_EQ(driver_.cursor(), UInt32(kThemeIBeamCursor));
    SysBeep(1);
    EXPECT_EQ(driver_.beeps(), 1);
    // The true argument moves the mouse to the given point, which the next call reads back in
    // global coordinates.
    CGPostMouseEvent(CGPointMake(300, 200), true, 1, false);
    Point g;
    GetGlobalMouse(&g);
    EXPECT_EQ(g.h, 300);
    EXPECT_EQ(g.v, 200);
    DisposeWindow(w);
}

} // namespace

namespace {

// Carries the menu into the handler and its findings back out.
struct ContextLog {
    MenuRef menu = nullptr;
    ControlRef control = nullptr;
    HIPoint where{0, 0};
    MenuItemIndex chosen = 0;
    int clicks = 0;
};

OSStatus onContextClick(EventHandlerCallRef, EventRef e, void* data) {
    auto* log = static_cast<ContextLog*>(data);
    ++log->clicks;
    GetEventParameter(e, kEventParamDirectObject, typeControlRef, nullptr, sizeof(log->control), nullptr, &log->control);
    GetEventParameter(e, kEventParamMouseLocation, typeHIPoint, nullptr, sizeof(log->where), nullptr, &log->where);
    // The menu is opened from inside the handler, so the choice is known by the time the driver's
    // click returns.
    ContextualMenuSelect(log->menu, Point{0, 0}, false, 0, nullptr, nullptr, nullptr, nullptr, &log->chosen);
    return noErr;
}

} // namespace

TEST_F(Controls, AContextualClickReachesTheViewUnderTheMouseAndItsMenu) {
    Bundle b(fixtureNib(), "main");
    WindowRef w = openFixture(b);
    ASSERT_NE(w, nullptr);
    ContextLog log;
    ASSERT_EQ(CreateNewMenu(9, 0, &log.menu), noErr);
    for (const char* t : {"Copy", "Paste"}) {
        CFStringRef s = cfs(t);
        AppendMenuItemTextWithCFString(log.menu, s, 0, 0, nullptr);
        CFRelease(s);
    }
    // Installed on the window: the event passes up from the view under the mouse.
    const EventTypeSpec spec{kEventClassControl, kEventControlContextualMenuClick};
    InstallWindowEventHandler(w, onContextClick, 1, &spec, &log, nullptr);
    ControlRef check = driver_.control(w, 101);
    // The last argument is the item to choose from the menu, counted from 1.
    ASSERT_TRUE(driver_.contextClick(w, 101, 2));
    EXPECT_EQ(log.clicks, 1);
    EXPECT_EQ(log.control, check);
    // The check box is 100 by 18, which puts its centre at 50, 9 whatever its place in the window.
    EXPECT_EQ(log.where.x, 50); // the control's centre, in its own coordinates
    EXPECT_EQ(log.where.y, 9);
    EXPECT_EQ(log.chosen, 2);
    EXPECT_EQ(GetControl32BitValue(check), 0) << "a contextual click is no click";
    // Nothing scripted: the driver reports the unscripted menu, nothing is chosen.
    std::vector<std::string> seen;
    // The missing script is expected here, so the report is collected instead of failing the test.
    driver_.onFailure([&](const std::string& t) { seen.push_back(t); });
    ASSERT_TRUE(driver_.contextClick(w, 101));
    // The handler ran again and replaced the earlier choice of 2 with 0, meaning nothing was
    // chosen.
    EXPECT_EQ(log.chosen, 0);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_NE(seen[0].find("unscripted context-menu"), std::string::npos) << seen[0];
    ReleaseMenu(log.menu);
    DisposeWindow(w);
}

TEST_F(Controls, MenuFontsAndHierarchicalMenusAreKept) {
    MenuRef bar = nullptr, sub = nullptr;
    ASSERT_EQ(CreateNewMenu(31, 0, &bar), noErr);
    ASSERT_EQ(CreateNewMenu(32, 0, &sub), noErr);
    // Font and size are stored on the menu itself and must come back unchanged.
    EXPECT_EQ(SetMenuFont(sub, 3, 10), noErr);
    SInt16 font = 0;
    UInt16 size = 0;
    EXPECT_EQ(GetMenuFont(sub, &font, &size), noErr);
    EXPECT_EQ(font, 3);
    EXPECT_EQ(size, 10);
    InsertMenu(bar, 0);
    // Puts the submenu in the menu list without showing it as a title in the bar, so that it can
    // be found by its id.
    InsertMenu(sub, kInsertHierarchicalMenu);
    EXPECT_EQ(GetMenuRef(31), bar);
    EXPECT_EQ(GetMenuRef(32), sub);
    // Takes the menu off the list but does not free it, so the ReleaseMenu calls below are still
    // needed for the references from CreateNewMenu.
    DeleteMenu(32);
    DeleteMenu(31);
    EXPECT_EQ(GetMenuRef(32), nullptr);
    ReleaseMenu(sub);
    ReleaseMenu(bar);
}

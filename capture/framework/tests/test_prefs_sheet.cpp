// The preferences sheet over a working copy, through the headless driver: the frame, and each page.

#include "PrefsFixture.h"
#include "capture/framework/prefs/CPrefsData.h"
#include "capture/framework/prefs/CPrefsGroups.h"
#include "capture/framework/util/AppleEvents.h"
#include "capture/framework/util/FilesAliases.h"
#include "capture/framework/util/MenuItems.h"
#include "capture/framework/util/WindowItems.h"
#include "capture/framework/windows/CPrefsWindow.h"
#include "platform/carbon/FontPanel.h"
#include "platform/carbon/Processes.h"
#include "platform/carbon/testing/Driver.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>
#include <vector>

namespace {

constexpr OSType kTIFF = 0x54494646; // 'TIFF'


// RGBColor is a plain struct without a comparison operator, so the tests compare the three
// channels as a vector, which gtest can also print when they differ.
std::vector<int> rgb(const RGBColor& c) { return {c.red, c.green, c.blue}; }

// Show() does not return until the sheet is closed, so a test hands its steps to show() or soon()
// as a closure. A timer runs the closure from inside the sheet's own loop, and the closure has to
// end with a click that closes the sheet, otherwise Show() keeps waiting.
class Sheet : public PrefsTest {
protected:
    void SetUp() override {
        PrefsTest::SetUp();
        prefs_ = std::make_unique<CPrefsData>();
        prefs_->Default();
        Rect bounds{60, 60, 600, 760};
        ASSERT_EQ(CreateNewWindow(kDocumentWindowClass, 0, &bounds, &parent_), noErr);
        ShowWindow(parent_);
        CPrefsWindow::GetInstance().Init(nullptr);
        // A failure inside the driver is turned into a test failure here, so steps whose result a
        // test ignores, such as a bare click, still get reported.
        driver_.onFailure([](const std::string& t) { ADD_FAILURE() << "driver: " << t; });
    }
    // gtest runs this even when the ASSERT in SetUp has stopped early, hence the test of parent_.
    // The font panel is reset first, while the window and the preferences it may have served still
    // exist.
    void TearDown() override {
        CarbonStandInResetFontPanel();
        prefs_.reset();
        if (parent_)
            DisposeWindow(parent_);
        PrefsTest::TearDown();
    }
    static CPrefsWindow& sheet() { return CPrefsWindow::GetInstance(); }
    // Read afresh on each call because the window exists just while the sheet is showing. Call it
    // from within the closure; after Show() it gives null, as show() checks.
    WindowRef w() const { return CPrefsWindow::GetInstance().window; }

    // Shows the sheet on page, runs f inside its loop (f ends it with a button); the answer.
    UInt8 show(PrefsMode page, std::function<void()> f, PrefsMode* left = nullptr) {
        // Queued before Show(), since nothing after that call runs until the sheet has closed.
        soon(std::move(f));
        // Show() takes the page by address: it reads the page to open and writes back the page
        // that was showing at the end, which the caller gets through left.
        PrefsMode mode = page;
        const UInt8 answer = sheet().Show(prefs_.get(), &mode);
        if (left)
            *left = mode;
        EXPECT_EQ(sheet().window, nullptr) << "the window goes with the showing";
        return answer;
    }
    // There is one pending slot, so a second call before the timer fires would replace the first
    // closure. Calling it from inside a running closure works, because fire() has emptied the slot
    // by then.
    void soon(std::function<void()> f) {
        pending_ = std::move(f);
        InstallEventLoopTimer(GetMainEventLoop(), 0, 0, fire, this, &timer_);
    }
    static void fire(EventLoopTimerRef t, void* data) {
        auto* self = static_cast<Sheet*>(data);
        // The timer goes first and the closure is moved into a local. The closure usually runs a
        // whole nested loop or queues another one through soon(), which overwrites pending_ and
        // timer_ while this one is still running.
        RemoveEventLoopTimer(t);
        auto f = std::move(self->pending_);
        f();
    }
    // The user's click on a page's segment, and on a radio of a group (the group's id times ten plus the
    // radio's index from 1).
    void page(SInt16 n) { ASSERT_TRUE(driver_.clickPart(w(), 1000, n)); }
    // For example choose(440, 2) clicks control 4402. The ASSERT leaves just this helper, so the
    // calling closure carries on after a failure and can still close the sheet.
    void choose(SInt32 group, SInt16 index) { ASSERT_TRUE(driver_.click(w(), group * 10 + index)); }
    // Keys to the focus, one at a time, after selecting all of the field.
    void retype(SInt32 field, const std::string& s) {
        SetFocus(w(), field);
        for (char ch : s)
            driver_.key(w(), ch);
    }
    // Joins the four controls base + 1 to base + 4 as hours, minutes, seconds and milliseconds:
    // fields(4600) reads 4601 to 4604 and gives "00:00:03:333" for 3333 ms.
    std::string fields(SInt32 base) {
        std::string s;
        for (SInt32 i = 1; i <= 4; ++i)
            s += (i > 1 ? ":" : "") + driver_.text(w(), base + i);
        return s;
    }
    // Takes the window as a parameter because the filter editor is a window of its own, opened
    // while the sheet is still up.
    void retypeIn(WindowRef window, SInt32 field, const std::string& text) {
        SetFocus(window, field);
        for (char ch : text)
            driver_.key(window, ch);
    }
    // A reference into prefs_, the same object that show() passes to the sheet. Tests can
    // therefore change a value under the open sheet and see what it stores before any button is
    // pressed.
    CTimeLapsePrefs& tl() { return *prefs_->GetTimeLapsePrefs(); }
    CUIPrefs& ui() { return *prefs_->GetUIPrefs(); }

    carbon::testing::Driver driver_;
    std::unique_ptr<CPrefsData> prefs_;
    WindowRef parent_ = nullptr;
    std::function<void()> pending_;
    EventLoopTimerRef timer_ = nullptr;
};

// ---------------------------------------------------------------------------------------- frame

TEST_F(Sheet, OpensOnTheGivenPageAndGivesBackTheLastOne) {
    PrefsMode left = 0;
    EXPECT_EQ(show(
                  3,
                  [&] {
                      ASSERT_NE(w(), nullptr);
                      EXPECT_TRUE(driver_.visible(w(), 3));
                      EXPECT_FALSE(driver_.visible(w(), 1));
                      EXPECT_EQ(driver_.value(w(), 1000), 3);
                      // Controls of pages 5 and 6 are looked up while page 3 shows: the pages
                      // share one window and are hidden or shown, not built on demand.
                      EXPECT_NE(GetWindowItem(w(), 506), nullptr) << "the measurement view moved in";
                      EXPECT_NE(GetWindowItem(w(), 601), nullptr) << "the fluorescence view moved in";
                      page(6);
                      EXPECT_TRUE(driver_.visible(w(), 601));
                      EXPECT_FALSE(driver_.visible(w(), 3));
                      // Button 20 cancels and makes Show() answer 2. The last page is reported all
                      // the same, so left is 6 and not the 3 it opened with.
                      driver_.click(w(), 20);
                  },
                  &left),
              2);
    EXPECT_EQ(left, 6);
}

TEST_F(Sheet, ResetRestoresOnlyTheCurrentPage) {
    // A value on the page to be reset and one on another page. The threshold has to differ from
    // its default, or the check that the text changed after the reset would fail.
    ui().overExposureThreshold.value = 100;
    prefs_->GetImageInfoPrefs()->author.SetValue(CFSTR("Ann"));
    show(3, [&] {
        EXPECT_EQ(driver_.text(w(), 304), "100");
        driver_.click(w(), 30);
        EXPECT_NE(driver_.text(w(), 304), "100");
        EXPECT_EQ(driver_.text(w(), 102), "Ann");
        driver_.click(w(), 10);
    });
    // Compared with a freshly defaulted object instead of a literal, so a change of the default
    // does not break the test.
    CUIPrefs defaults;
    defaults.Default();
    EXPECT_EQ(ui().overExposureThreshold.value, defaults.overExposureThreshold.value);
    EXPECT_EQ(utf8(prefs_->GetImageInfoPrefs()->author.GetValue()), "Ann");
}

TEST_F(Sheet, OkCopiesThePagesBack) {
    // Emptied first, so that the name found after OK can only have come from the typed text.
    prefs_->GetImageInfoPrefs()->author.SetValue(CFSTR(""));
    show(1, [&] {
        driver_.type(w(), 102, "Ann");
        driver_.click(w(), 101);
        driver_.click(w(), 10);
    });
    EXPECT_EQ(utf8(prefs_->GetImageInfoPrefs()->author.GetValue()), "Ann");
    EXPECT_TRUE(prefs_->GetImageInfoPrefs()->useAuthor.value);
}

TEST_F(Sheet, DealPrefsRunsTheWindowOnACopyAndKeepsThePage) {
    CPrefs prefs;
    prefs.GetAppPrefs().prefsWindowMode.value = 3;
    const RGBColor before = prefs.GetPrefsData().GetUIPrefs()->overExposureColor.GetValue();
    const RGBColor green{0, 0xFFFF, 0};
    // The cancelled run comes first and the accepted one second, on the same CPrefs. The second
    // run thus also shows that the page survived the cancel: it opens on 2, where the first run
    // left off, and not on 3.
    for (SInt32 button : {20, 10}) {
        soon([&] {
            EXPECT_EQ(driver_.value(w(), 1000), button == 20 ? 3 : 2);
            if (button == 20) {
                // The answer is laid down before the click, because the click on 302 asks for the
                // colour and waits for it.
                driver_.answerColor(green);
                driver_.click(w(), 302);
                page(2);
            } else {
                driver_.type(w(), 201, "X");
            }
            driver_.click(w(), button);
        });
        EXPECT_EQ(prefs.DealPrefs(), button == 10);
        EXPECT_EQ(prefs.GetAppPrefs().prefsWindowMode.value, 2);
    }
    EXPECT_EQ(rgb(prefs.GetPrefsData().GetUIPrefs()->overExposureColor.GetValue()), rgb(before)) << "cancelled";
    // The second run asks for no colour, so this is still the question from the first run: the
    // picker was offered the stored colour as its starting point.
    EXPECT_EQ(rgb(driver_.lastColorAsked()), rgb(before));
    // The typed character is added to the end of the existing prefix, so just the last character
    // is checked.
    EXPECT_EQ(utf8(prefs.GetPrefsData().GetAcquirePrefs()->prefix.GetValue()).back(), 'X');
}

TEST_F(Sheet, TenShowingsLeaveNoWindowPictureOrProcedureBehind) {
    // Goes through pages 1 to 6 and then 1 to 4 again, cancelling on even rounds and accepting on
    // odd ones, so both ways out are covered. The check that the window is gone is made in show()
    // after each round.
    for (int i = 0; i < 10; ++i)
        show(1 + i % 6, [&] { driver_.click(w(), i % 2 ? 10 : 20); });
    SUCCEED() << "the fixture and the leak checker count what is left";
}

// ---------------------------------------------------------------------------------------- user interface

TEST_F(Sheet, TheThresholdArrowsKeepUnderBelowOver) {
    // The two thresholds start as neighbours. Lowering 200 would reach 199 and raising 199 would
    // reach 200, so both clicks must be refused; moving them apart gives 201 and 198.
    ui().overExposureThreshold.value = 200;
    ui().underExposureThreshold.value = 199;
    show(3, [&] {
        driver_.clickPart(w(), 303, kControlDownButtonPart);
        driver_.clickPart(w(), 313, kControlUpButtonPart);
        EXPECT_EQ(driver_.text(w(), 304), "200");
        EXPECT_EQ(driver_.text(w(), 314), "199");
        driver_.clickPart(w(), 303, kControlUpButtonPart);
        driver_.clickPart(w(), 313, kControlDownButtonPart);
        EXPECT_EQ(driver_.text(w(), 304), "201");
        EXPECT_EQ(driver_.text(w(), 314), "198");
        // Delete is the fluorescence page's only.
        EventRef e = nullptr;
        CreateEvent(nullptr, kEventClassKeyboard, kEventRawKeyDown, 0, 0, &e);
        const char del = 127;
        SetEventParameter(e, kEventParamKeyMacCharCodes, typeChar, 1, &del);
        // HandleKey is called directly with a built event. The error code means the sheet leaves
        // the key to others, as it should on page 3.
        EXPECT_EQ(sheet().HandleKey(e), eventNotHandledErr);
        ReleaseEvent(e);
        driver_.click(w(), 20);
    });
    // The sheet was cancelled, yet the new values are in prefs_. The arrows write to the object
    // given to Show() at once; undoing that on cancel is left to DealPrefs(), which hands the
    // sheet a copy.
    EXPECT_EQ(ui().overExposureThreshold.value, 201) << "stored at once";
    EXPECT_EQ(ui().underExposureThreshold.value, 198);
}

// ---------------------------------------------------------------------------------------- acquisition

class Acquisition : public Sheet {
protected:
    // The fixture disposes its aliases while prefs_ still exists, which relies on the preferences
    // not owning the handles passed to SetValue().
    void TearDown() override {
        for (AliasHandle a : aliases_)
            DisposeHandle(reinterpret_cast<Handle>(a));
        Sheet::TearDown();
    }
    // A new alias of the path (kept until the test ends).
    Handle aliasOf(const std::string& path) {
        // The path has to exist at this moment, because an FSRef names an existing file or folder.
        // A test that wants a dangling alias removes the target afterwards.
        const FSRef r = ref(path);
        AliasHandle a = nullptr;
        EXPECT_EQ(FSNewAlias(nullptr, &r, &a), noErr);
        aliases_.push_back(a);
        return reinterpret_cast<Handle>(a);
    }
    static std::string pathText(const FSRef& r) { return take(GetPathName(&r)); }
    std::vector<AliasHandle> aliases_;
};

TEST_F(Acquisition, TheSixteenBitEntryHasNoOptions) {
    show(2, [&] {
        // The menu holds two entries for the same type, told apart by the last argument. Their
        // positions are read back from the control instead of being written down here, so the
        // order of the menu may change.
        SetWindowItemMenu(w(), 202, kTIFF, true);
        const SInt16 sixteen = GetWindowItemMenuItem(w(), 202);
        SetWindowItemMenu(w(), 202, kTIFF, false);
        const SInt16 eight = GetWindowItemMenuItem(w(), 202);
        ASSERT_NE(sixteen, eight);
        driver_.choosePopup(w(), 202, sixteen);
        EXPECT_FALSE(driver_.enabled(w(), 203));
        driver_.choosePopup(w(), 202, eight);
        EXPECT_TRUE(driver_.enabled(w(), 203));
        driver_.click(w(), 10);
    });
    // The stored field is a signed integer, so both sides are brought to OSType for the
    // comparison.
    EXPECT_EQ(OSType(prefs_->GetAcquirePrefs()->exporterType.value), OSType(kTIFF));
    EXPECT_FALSE(prefs_->GetAcquirePrefs()->is16Bit.value);
}

TEST_F(Acquisition, TheExporterOptionsAreStoredAtOnce) {
    prefs_->GetAcquirePrefs()->exporterType.value = int32_t(kTIFF);
    prefs_->GetAcquirePrefs()->is16Bit.value = false;
    // Cleared beforehand so that a handle found after the click must come from the dialog. The
    // check is made while the sheet is still open, and the sheet is then cancelled.
    prefs_->GetAcquirePrefs()->exporterSettings.SetValue(nullptr);
    show(2, [&] {
        ASSERT_TRUE(driver_.enabled(w(), 203));
        driver_.answerNext("exporter-settings", 1);
        driver_.click(w(), 203);
        EXPECT_NE(prefs_->GetAcquirePrefs()->exporterSettings.value, nullptr);
        driver_.click(w(), 20);
    });
}

TEST_F(Acquisition, DefaultFolderAfterOkStoresNoAlias) {
    const std::string folder = root_ + "/shots";
    std::filesystem::create_directories(folder);
    prefs_->GetAcquirePrefs()->autoSaveTarget.SetValue(aliasOf(folder));
    const std::string home = std::getenv("HOME") ? std::getenv("HOME") : "";
    // The default folder depends on HOME, so HOME points into the test's own directory, with a
    // Desktop folder there to be found. The old value is put back at the end because the
    // environment is shared by the whole process.
    setenv("HOME", root_.c_str(), 1);
    std::filesystem::create_directories(root_ + "/Desktop");
    FSRef desktop{};
    ASSERT_EQ(GetDefaultFolder(&desktop), noErr);
    show(2, [&] {
        EXPECT_EQ(driver_.text(w(), 211), folder);
        driver_.click(w(), 213);
        EXPECT_EQ(driver_.text(w(), 211), pathText(desktop));
        driver_.click(w(), 10);
    });
    // No alias stands for the default folder. The field showed the resolved desktop path, but
    // storing that path would tie the preference to one place.
    EXPECT_EQ(prefs_->GetAcquirePrefs()->autoSaveTarget.value, nullptr);
    setenv("HOME", home.c_str(), 1);
}

TEST_F(Acquisition, AnApplicationThatIsGoneIsNotApplicableAndBeeps) {
    const std::string app = root_ + "/Gone.app";
    std::filesystem::create_directories(app + "/Contents/MacOS");
    prefs_->GetAcquirePrefs()->autoOpenTarget.SetValue(aliasOf(app));
    // Removed after the alias was made, which leaves a stored alias that no longer resolves, a
    // state different from having no alias.
    std::filesystem::remove_all(app);
    show(2, [&] {
        EXPECT_EQ(driver_.text(w(), 221), take(MyCFCopyLocalizedString(CFSTR("k_NotApplicable_Key"))));
        const long beeps = driver_.beeps();
        for (SInt32 button : {224, 225, 226, 227})
            driver_.click(w(), button);
        // One beep for each of the four buttons, so none of them stayed silent and none beeped
        // twice.
        EXPECT_EQ(driver_.beeps(), beeps + 4);
        driver_.click(w(), 20);
    });
}

#ifdef CARBON_ARGV_RECORDER
// The bundle's executable is a copy of a small recorder program, and the test reads what that
// program writes to argv.txt. It is compiled in just when the build supplies the recorder's path.
TEST_F(Acquisition, LaunchStartsTheApplicationOnceWithAnArgumentVector) {
    const std::string record = root_ + "/argv.txt";
    const std::string app = root_ + "/Recorder.app";
    std::filesystem::create_directories(app + "/Contents/MacOS");
    std::filesystem::copy_file(CARBON_ARGV_RECORDER, app + "/Contents/MacOS/Recorder");
    // Set before the launch, because a child process receives its environment when it is started.
    setenv("CARBON_ARGV_RECORD", record.c_str(), 1);
    prefs_->GetAcquirePrefs()->autoOpenTarget.SetValue(aliasOf(app));
    show(2, [&] {
        EXPECT_EQ(driver_.text(w(), 221), app);
        long beeps = driver_.beeps();
        // Buttons 226 and 227 need a running application and beep without one, so they are tried
        // before 225 launches it.
        driver_.click(w(), 226);
        driver_.click(w(), 227);
        EXPECT_EQ(driver_.beeps(), beeps + 2) << "not running";
        beeps = driver_.beeps();
        driver_.click(w(), 225);
        EXPECT_EQ(driver_.beeps(), beeps);
        driver_.click(w(), 20);
    });
    std::string text;
    // The launched process writes its record in its own time. The loop looks every 2 ms, up to
    // 2500 times, so it waits about 5 seconds at most; it counts on slurp() giving an empty text
    // until there is something to read.
    for (int i = 0; i < 2500 && text.empty(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        text = slurp(record);
    }
    unsetenv("CARBON_ARGV_RECORD");
    EXPECT_EQ(text, "argc 0\n") << "started once, with no arguments and no shell";
    const FSRef appRef = ref(app);
    ProcessSerialNumber psn{};
    // If the process is still listed, it is waited for, so that it does not outlive the test and
    // its directory.
    if (FindProcessApp(&appRef, &psn)) {
        EXPECT_TRUE(CarbonStandInWaitForProcessExit(&psn, 5.0));
    }
}
#endif

TEST_F(Acquisition, CancelDropsEverythingStoredMeanwhile) {
    CPrefs prefs;
    CPrefsData& data = prefs.GetPrefsData();
    CPrefsData before;
    // A snapshot taken before the sheet runs, to be compared with the real preferences after the
    // cancel.
    before = data;
    const std::string folder = root_ + "/series";
    std::filesystem::create_directories(folder);
    const std::string viewer = root_ + "/Viewer.app";
    std::filesystem::create_directories(viewer + "/Contents/MacOS");
    prefs.GetAppPrefs().prefsWindowMode.value = 2;
    soon([&] {
        driver_.answerNext("exporter-settings", 1);
        // Puts the popup on the 8-bit entry, the one whose options button 203 is enabled.
        SetWindowItemMenu(w(), 202, kTIFF, false);
        driver_.click(w(), 203);
        driver_.chooseFolder(folder);
        driver_.click(w(), 212);
        EXPECT_EQ(driver_.text(w(), 211), folder);
        driver_.chooseApplication(viewer);
        driver_.click(w(), 222);
        EXPECT_EQ(driver_.text(w(), 221), viewer);
        page(3);
        driver_.answerColor(RGBColor{1, 2, 3});
        driver_.click(w(), 312);
        driver_.clickPart(w(), 313, kControlDownButtonPart);
        page(4);
        driver_.chooseFolder(folder);
        driver_.click(w(), 412);
        EXPECT_EQ(driver_.text(w(), 411), folder);
        driver_.click(w(), 20);
    });
    EXPECT_FALSE(prefs.DealPrefs());
    // Both objects are written to dictionaries and compared as a whole. Whatever PutToDict()
    // writes is covered without naming fields here, so new preferences join the check by
    // themselves.
    CFMutableDictionaryRef a = CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks,
                                                         &kCFTypeDictionaryValueCallBacks);
    CFMutableDictionaryRef b = CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks,
                                                         &kCFTypeDictionaryValueCallBacks);
    data.PutToDict(a);
    before.PutToDict(b);
    EXPECT_TRUE(CFEqual(a, b)) << "every group as it was";
    CFRelease(a);
    CFRelease(b);
    // The page is the one thing a cancel keeps: the sheet opened on 2 and was left on 4.
    EXPECT_EQ(prefs.GetAppPrefs().prefsWindowMode.value, 4);
}

// ---------------------------------------------------------------------------------------- time lapse

struct Lapse {
    // More than a label: the loop compares it with "minimal interval off" to decide the starting
    // state, so renaming that row changes what it tests.
    const char* name;
    // Which quantity is held fixed: 0 the total time, 1 the interval, 2 the number of images.
    int32_t locked;
    // Total time and interval in milliseconds.
    int64_t t, i;
    int32_t n;
    // Takes a Sheet because TimeLapse is declared further down; the rows cast it back to reach
    // key() and step().
    std::function<void(Sheet&)> edit;
    int64_t wantT, wantI;
    int32_t wantN;
};

class TimeLapse : public Sheet {
protected:
    void SetUp() override {
        Sheet::SetUp();
        // With the minimal interval on, the time fields are empty and disabled, so the tests start
        // with it off.
        tl().useMinimalInterval.value = false;
    }

public:
    // Public, unlike the helpers of Sheet, because the edits in the table call these through a
    // TimeLapse reference, which protected access would not allow.
    void key(SInt32 field, const std::string& s) { retype(field, s); }
    // With focus 0 no field has the keyboard, and the arrows of a time then act on its
    // milliseconds.
    void step(SInt32 focus, SInt32 arrows, ControlPartCode part) {
        if (focus)
            SetFocus(w(), focus);
        else
            ClearKeyboardFocus(w());
        driver_.clickPart(w(), arrows, part);
    }
    void minimalOff() { choose(440, 2); }
    SInt32 focus() { return driver_.focus(w()).id; }
};

TEST_F(TimeLapse, TheThirdQuantityFollowsOrTheEditIsRefused) {
    // The rule is total = interval times images, with whole-number division. Images locked at 10:
    // one minute becomes 1:40, so 100000 / 10 = 10000. Interval locked at 2000: 120000 / 2000 = 60
    // images. Locked at 3: 10000 / 3 = 3333. An edit leading to an interval of 0 or to 32768
    // images leaves all three values as they were. In the last row 5 ms cannot hold an interval of
    // 400, so the interval drops to 1 and the images become 5 / 1 = 5.
    const Lapse cases[] = {
        {"images locked, total typed", 2, 60000, 6000, 10, [](Sheet& s) { static_cast<TimeLapse&>(s).key(4503, "40"); },
         100000, 10000, 10},
        {"interval locked, total up a minute", 1, 60000, 2000, 30,
         [](Sheet& s) { static_cast<TimeLapse&>(s).step(4502, 4505, kControlUpButtonPart); }, 120000, 2000, 60},
        {"total locked, interval down to 0", 0, 10000, 1, 10000,
         [](Sheet& s) { static_cast<TimeLapse&>(s).step(0, 4605, kControlDownButtonPart); }, 10000, 1, 10000},
        {"images up past 32767", 1, 32767, 1, 32767,
         [](Sheet& s) { static_cast<TimeLapse&>(s).step(0, 4702, kControlUpButtonPart); }, 32767, 1, 32767},
        {"total up so T / I is past 32767", 1, 32767, 1, 32767,
         [](Sheet& s) { static_cast<TimeLapse&>(s).step(4504, 4505, kControlUpButtonPart); }, 32767, 1, 32767},
        {"images locked at 3, total typed", 2, 5000, 1666, 3, [](Sheet& s) { static_cast<TimeLapse&>(s).key(4503, "10"); },
         10000, 3333, 3},
        {"minimal interval off", 1, 5, 400, 10, [](Sheet& s) { static_cast<TimeLapse&>(s).minimalOff(); }, 5, 1, 5},
    };
    show(4, [&] {
        for (const Lapse& c : cases) {
            SCOPED_TRACE(c.name);
            tl().lockedItem.value = c.locked;
            tl().useMinimalInterval.value = std::string(c.name) == "minimal interval off";
            tl().Set_TimeLapse_TotalTime(uint64_t(c.t));
            tl().Set_TimeLapse_IntervalTime(uint64_t(c.i));
            tl().images.value = c.n;
            // The values were set behind the sheet's back. The fields have to be filled again
            // first, because typing changes one field and the others are taken as shown.
            sheet().TimeLapse_PrefsToWindow();
            c.edit(*this);
            EXPECT_EQ(int64_t(tl().Get_TimeLapse_TotalTime()), c.wantT);
            EXPECT_EQ(int64_t(tl().Get_TimeLapse_IntervalTime()), c.wantI);
            EXPECT_EQ(tl().images.value, c.wantN);
        }
        // These look at what the last row of the table left behind, 5 ms, 1 ms and 5 images, so a
        // row added after it changes them.
        EXPECT_EQ(fields(4500), "00:00:00:005");
        EXPECT_EQ(fields(4600), "00:00:00:001");
        EXPECT_EQ(driver_.text(w(), 4701), "5");
        driver_.click(w(), 20);
    });
}

TEST_F(TimeLapse, ShownValuesFollowTheCalculation) {
    tl().lockedItem.value = 2;
    tl().Set_TimeLapse_TotalTime(5000);
    tl().Set_TimeLapse_IntervalTime(1666);
    tl().images.value = 3;
    show(4, [&] {
        key(4503, "10");
        EXPECT_EQ(fields(4600), "00:00:03:333");
        EXPECT_FALSE(driver_.enabled(w(), 4701)) << "the locked quantity";
        driver_.click(w(), 20);
    });
}

TEST_F(TimeLapse, LocksShowTheirIconAndTheMovieSettingsAreStoredAtOnce) {
    tl().lockedItem.value = 0;
    tl().saveAsMovie.value = false;
    show(4, [&] {
        const auto icon = [&](SInt32 button) {
            ControlButtonContentInfo info{};
            GetControlData(GetWindowItem(w(), button), 0, kControlBevelButtonContentTag, sizeof info, &info, nullptr);
            // Gives 0 when the button holds no icon resource, which matches neither 6600 (open)
            // nor 6601 (locked) and so fails the checks.
            return info.contentType == kControlContentIconSuiteRes ? info.u.resID : SInt16(0);
        };
        EXPECT_EQ(icon(4506), 6601);
        EXPECT_EQ(icon(4606), 6600);
        EXPECT_FALSE(driver_.enabled(w(), 450));
        driver_.click(w(), 4703);
        // One click moves the lock: the total's icon opens, the images' icon closes, and the
        // fields of the total become editable.
        EXPECT_EQ(tl().lockedItem.value, 2);
        EXPECT_EQ(icon(4506), 6600);
        EXPECT_EQ(icon(4703), 6601);
        EXPECT_TRUE(driver_.enabled(w(), 4501));
        EXPECT_FALSE(driver_.enabled(w(), 421));
        choose(420, 2);
        EXPECT_TRUE(tl().saveAsMovie.value);
        ASSERT_TRUE(driver_.enabled(w(), 421));
        driver_.answerNext("compression-settings", 1);
        driver_.click(w(), 421);
        EXPECT_NE(tl().movieSettings.value, nullptr);
        choose(430, 3);
        // Radios count from 1 and the stored value from 0, so the third radio gives 2.
        EXPECT_EQ(tl().dealProtocol.value, 2);
        driver_.click(w(), 20);
    });
}

TEST_F(TimeLapse, AStoredCountOfNoImagesIsNeverDividedBy) {
    // With the images locked the interval is total / images, so 0 would divide by zero and -3
    // would give a negative time. Both calculations must return false and leave the total, the
    // interval and the count untouched, bad count included.
    for (int32_t n : {0, -3}) {
        tl().Set_TimeLapse_TotalTime(5000);
        tl().Set_TimeLapse_IntervalTime(700);
        tl().images.value = n;
        tl().lockedItem.value = 2;
        show(4, [&] {
            EXPECT_FALSE(sheet().TimeLapse_Calc_Interval());
            EXPECT_FALSE(sheet().TimeLapse_Recalculate());
            EXPECT_EQ(tl().Get_TimeLapse_IntervalTime(), 700u);
            EXPECT_EQ(tl().Get_TimeLapse_TotalTime(), 5000u);
            EXPECT_EQ(tl().images.value, n);
            driver_.click(w(), 20);
        });
    }
}

TEST_F(TimeLapse, TypingKeepsEachFieldInItsRange) {
    tl().lockedItem.value = 2;
    tl().Set_TimeLapse_TotalTime(5 * 60000);
    tl().Set_TimeLapse_IntervalTime(30000);
    tl().images.value = 10;
    show(4, [&] {
        long beeps = driver_.beeps();
        driver_.type(w(), 4502, "6");  // 05 -> 056
        // The field is rewritten from the accepted number, which drops the leading zero.
        EXPECT_EQ(driver_.text(w(), 4502), "56");
        EXPECT_EQ(tl().totalTime.GetValue().minutes, 56);
        EXPECT_EQ(driver_.beeps(), beeps);
        driver_.type(w(), 4502, "7");  // 567
        // 567 is more than an hour holds in minutes, so the sheet beeps and puts back both text
        // and value.
        EXPECT_GT(driver_.beeps(), beeps);
        EXPECT_EQ(driver_.text(w(), 4502), "56");
        EXPECT_EQ(tl().totalTime.GetValue().minutes, 56);

        tl().lockedItem.value = 1;
        // The lock was changed directly in the preferences, so the controls have to be told. Until
        // then the images field is disabled, as the images were the locked quantity.
        sheet().TimeLapse_EnableTimeSettings();
        beeps = driver_.beeps();
        retype(4701, "0");
        EXPECT_GT(driver_.beeps(), beeps);
        EXPECT_EQ(tl().images.value, 10);
        EXPECT_EQ(driver_.text(w(), 4701), "10");

        beeps = driver_.beeps();
        driver_.type(w(), 4503, "x");
        // Exactly one beep, since the letter is stopped before it reaches the field and no range
        // check follows.
        EXPECT_EQ(driver_.beeps(), beeps + 1) << "the key filter";

        // Pasting goes round the key filter. Text that is not a number stays visible but is not
        // taken over, so the hours remain 0.
        driver_.paste(w(), 4501, "12a");
        EXPECT_EQ(driver_.text(w(), 4501).find("12a") != std::string::npos, true) << "left alone";
        EXPECT_EQ(tl().totalTime.GetValue().hours, 0);

        ClearKeyboardFocus(w());
        driver_.clickPart(w(), 4505, kControlUpButtonPart);
        // Without a focus the arrows choose the milliseconds field and focus it. The step is 1 ms
        // on top of 56 minutes, giving 3360001.
        EXPECT_EQ(driver_.focus(w()).id, 4504);
        EXPECT_EQ(tl().Get_TimeLapse_TotalTime(), 56u * 60000 + 1);
        EXPECT_EQ(driver_.text(w(), 4504), "001");

        choose(440, 1);
        EXPECT_TRUE(tl().useMinimalInterval.value);
        for (SInt32 f : {4501, 4502, 4503, 4504, 4601, 4602, 4603, 4604}) {
            EXPECT_EQ(driver_.text(w(), f), "") << f;
            EXPECT_FALSE(driver_.enabled(w(), f)) << f;
        }
        for (SInt32 lock : {4506, 4606, 4703})
            EXPECT_FALSE(driver_.visible(w(), lock));
        // The largest count allowed. It is stored key by key, and 3, 32, 327 and 3276 on the way
        // are valid counts too.
        retype(4701, "32767");
        EXPECT_EQ(tl().images.value, 32767);
        driver_.click(w(), 20);
    });
}

// ---------------------------------------------------------------------------------------- measurement

TEST_F(Sheet, TheFontPanelReportsOnlyToPageFive) {
    CMeasurementPrefs& m = *prefs_->GetMeasurementPrefs();
    m.fontID.value = 20;
    m.fontSize.value = 12;
    show(5, [&] {
        EXPECT_EQ(driver_.text(w(), 506), "Times Roman - 12");
        driver_.click(w(), 501);
        ASSERT_TRUE(FPIsFontPanelVisible());
        // While page 5 shows, the panel sends its choices to the sheet's window.
        EXPECT_EQ(CarbonStandInFontPanelTarget(), GetWindowEventTarget(w()));
        driver_.chooseFont(4, 18);
        EXPECT_EQ(driver_.text(w(), 506), "Monaco - 18");
        page(1);
        // The panel is still open, but page 5 is no longer showing, so this choice must be ignored
        // and 4 and 18 kept.
        driver_.chooseFont(21, 24);
        EXPECT_EQ(m.fontID.value, 4);
        EXPECT_EQ(m.fontSize.value, 18);
        driver_.click(w(), 20);
    });
    // The window is gone by now; a target left in place would send the next choice to a disposed
    // window.
    EXPECT_EQ(CarbonStandInFontPanelTarget(), nullptr) << "the panel no longer reports to the closed sheet";
    m.fontID.value = 9999;
    show(5, [&] {
        // The size is 18, not the initial 12, because the first showing had already written it to
        // prefs_ before it was cancelled.
        EXPECT_EQ(driver_.text(w(), 506), " - 18") << "a font without a name";
        driver_.click(w(), 20);
    });
}

TEST_F(Sheet, ColourButtonsCopyAndArrowsStayInRange) {
    CMeasurementPrefs& m = *prefs_->GetMeasurementPrefs();
    const RGBColor red{0xFFFF, 0, 0}, blue{0, 0, 0xFFFF};
    m.lineColor.SetValue(red);
    m.fontColor.SetValue(blue);
    // Line width starts at its upper limit of 20 and the subdivisions at their lower limit of 1.
    // The first pair of clicks must do nothing; the second pair goes the other way and gives 19
    // and 2.
    m.lineWidth.value = 20;
    m.subdivisons.value = 1;
    show(5, [&] {
        driver_.click(w(), 511);
        EXPECT_EQ(rgb(m.lineColor.GetValue()), rgb(blue));
        // After the first copy both colours are blue. One is set back to red, or the copy in the
        // other direction would have nothing to show.
        m.fontColor.SetValue(red);
        driver_.click(w(), 512);
        EXPECT_EQ(rgb(m.fontColor.GetValue()), rgb(blue));
        driver_.clickPart(w(), 503, kControlUpButtonPart);
        driver_.clickPart(w(), 507, kControlDownButtonPart);
        EXPECT_EQ(driver_.text(w(), 504), "20");
        EXPECT_EQ(driver_.text(w(), 508), "1");
        driver_.clickPart(w(), 503, kControlDownButtonPart);
        driver_.clickPart(w(), 507, kControlUpButtonPart);
        EXPECT_EQ(driver_.text(w(), 504), "19");
        EXPECT_EQ(driver_.text(w(), 508), "2");
        driver_.click(w(), 20);
    });
    EXPECT_EQ(m.lineWidth.value, 19);
    EXPECT_EQ(m.subdivisons.value, 2);
}

// ---------------------------------------------------------------------------------------- fluorescence

class Filters : public Sheet {
protected:
    // Three filters to start with. The list control numbers its rows from 1 and GetFilter() counts
    // from 0, so row 2 is GetFilter(1), FITC.
    void SetUp() override {
        Sheet::SetUp();
        const std::pair<const char*, float> dyes[] = {{"DAPI", 460}, {"FITC", 520}, {"TRITC", 570}};
        for (const auto& d : dyes) {
            CFStringRef name = CFStringCreateWithCString(nullptr, d.first, kCFStringEncodingUTF8);
            fl().AddObject(new CFilter(name, d.second, true));
            // Releases the reference that CFStringCreateWithCString gave to this code. The filters
            // themselves are not deleted here; they are left to the list.
            CFRelease(name);
        }
    }
    CFluorescencePrefs& fl() { return *prefs_->GetFluorescencePrefs(); }
    ControlRef list() { return GetWindowItem(w(), 601); }
    std::string name(unsigned long i) { return utf8(fl().GetFilter(i)->name.GetValue()); }
    // Column identifiers of the filter list, used to address a cell together with its row.
    static constexpr UInt32 kName = 0x32303030, kWave = 0x33303030, kSwatch = 0x34303030;
};

TEST_F(Filters, ASixthFilterIsRefused) {
    // Brings the list to its limit of five.
    fl().AddObject(new CFilter(CFSTR("Cy5"), 670, true));
    fl().AddObject(new CFilter(CFSTR("GFP"), 510, true));
    show(6, [&] {
        const long beeps = driver_.beeps();
        driver_.click(w(), 602);
        // The refusal comes before the editor opens, which is why no closure is queued to close
        // one.
        EXPECT_EQ(driver_.beeps(), beeps + 1);
        driver_.click(w(), 20);
    });
    EXPECT_EQ(fl().GetNumObjects(), 5u);
}

TEST_F(Filters, InPlaceEditsAreChecked) {
    show(6, [&] {
        // An alert waits for its button, so the answer has to be ready before the edit that raises
        // it.
        driver_.answerAlert(kAlertStdAlertOKButton);
        driver_.editCell(w(), 601, 1, kName, "FITC");
        EXPECT_EQ(name(0), "DAPI");
        driver_.editCell(w(), 601, 1, kName, "fitc");
        EXPECT_EQ(name(0), "fitc") << "another case is another name";
        // The values just outside the range of 390 to 690; the limits themselves are accepted
        // further down.
        for (const char* nm : {"389", "691"}) {
            driver_.answerAlert(kAlertStdAlertOKButton);
            driver_.editCell(w(), 601, 2, kWave, nm);
            EXPECT_EQ(fl().GetFilter(1)->wavelength.value, 520);
        }
        // One alert for the duplicate name and two for the wavelengths, so the accepted edit to
        // "fitc" raised none.
        ASSERT_EQ(driver_.alerts().size(), 3u);
        EXPECT_EQ(driver_.alerts()[0].message, take(MyCFCopyLocalizedString(CFSTR("k_FilterName_NotUnique"))));
        EXPECT_EQ(driver_.alerts()[0].kind, "alert");
        EXPECT_EQ(driver_.alerts()[2].message, take(MyCFCopyLocalizedString(CFSTR("k_Wavelength_OutOfRange"))));
        driver_.editCell(w(), 601, 2, kWave, "390");
        EXPECT_EQ(fl().GetFilter(1)->wavelength.value, 390);
        driver_.editCell(w(), 601, 3, kWave, "690");
        EXPECT_EQ(fl().GetFilter(2)->wavelength.value, 690);
        driver_.click(w(), 10);
    });
}

TEST_F(Filters, BackspaceEditsACellOrDeletesTheSelectedFilter) {
    show(6, [&] {
        EventRef e = nullptr;
        CreateEvent(nullptr, kEventClassKeyboard, kEventRawKeyDown, 0, 0, &e);
        const char backspace = 8;
        SetEventParameter(e, kEventParamKeyMacCharCodes, typeChar, 1, &backspace);
        const DataBrowserItemID two = 2;
        SetDataBrowserSelectedItems(list(), 1, &two, kDataBrowserItemsAssign);
        ASSERT_EQ(SetDataBrowserEditItem(list(), 2, kName), noErr);
        EXPECT_TRUE(sheet().CellEditing());
        // While a cell is being edited the sheet must let backspace through to the text. Handling
        // it here would delete the whole selected filter instead of a character.
        EXPECT_EQ(sheet().HandleKey(e), eventNotHandledErr);
        driver_.key(w(), 8);
        EXPECT_EQ(take(CarbonStandInCopyDataBrowserEditText(list())), "") << "the selected text went";
        driver_.answerAlert(kAlertStdAlertOKButton);
        // Moving the edit to no item ends it, and that is when the new text is checked and the
        // alert appears.
        SetDataBrowserEditItem(list(), kDataBrowserNoItem, 0);
        EXPECT_FALSE(sheet().CellEditing());
        ASSERT_EQ(driver_.alerts().size(), 1u);
        EXPECT_EQ(driver_.alerts()[0].message, take(MyCFCopyLocalizedString(CFSTR("k_FilterName_Empty"))));
        EXPECT_EQ(fl().GetNumObjects(), 3u);
        EXPECT_EQ(name(1), "FITC") << "an empty name is refused";
        // A click in this column selects the row without opening an editor, so the same key event
        // now deletes the filter.
        driver_.clickCell(w(), 601, 2, 0x31303030);
        EXPECT_EQ(driver_.focus(w()).id, 601);
        EXPECT_EQ(sheet().HandleKey(e), noErr);
        EXPECT_EQ(fl().GetNumObjects(), 2u);
        // TRITC moves up into the freed place. Nothing is selected after that, so button 603 is
        // disabled.
        EXPECT_EQ(name(1), "TRITC");
        EXPECT_FALSE(driver_.enabled(w(), 603));
        ReleaseEvent(e);
        driver_.click(w(), 20);
    });
}

TEST_F(Filters, TheEditorCancelledAfterAddLeavesTheListAndADoubleClickOpensIt) {
    show(6, [&] {
        // The editor runs its own loop inside the click on 602. Its steps are queued first, and
        // the click returns once they have closed the editor.
        soon([&] {
            WindowRef editor = FrontNonFloatingWindow();
            EXPECT_EQ(driver_.text(editor, 2002), "390");
            driver_.click(editor, 2);
        });
        driver_.click(w(), 602);
        EXPECT_EQ(fl().GetNumObjects(), 3u);
        // The rows of the control are counted as well as the filters, since a cancelled add could
        // leave a row without a filter behind it.
        ItemCount rows = 0;
        GetDataBrowserItemCount(list(), kDataBrowserNoItem, false, kDataBrowserItemNoState, &rows);
        EXPECT_EQ(rows, 3u);
        soon([&] {
            WindowRef editor = FrontNonFloatingWindow();
            EXPECT_EQ(driver_.text(editor, 2001), "TRITC");
            driver_.click(editor, 2);
        });
        // The last argument is the number of clicks; the double click opens the editor on the
        // existing filter of row 3.
        driver_.clickCell(w(), 601, 3, 0x31303030, 2);
        soon([&] {
            WindowRef editor = FrontNonFloatingWindow();
            retypeIn(editor, 2001, "Cy3");
            retypeIn(editor, 2002, "550");
            driver_.click(editor, 1);
        });
        driver_.click(w(), 602);
        EXPECT_EQ(fl().GetNumObjects(), 4u);
        EXPECT_EQ(name(3), "Cy3");
        // The added filter becomes row 4 and is selected.
        EXPECT_TRUE(IsDataBrowserItemSelected(list(), 4));
        driver_.click(w(), 10);
    });
}

TEST_F(Filters, TheSwatchColumnShowsTheFilterColour) {
    show(6, [&] {
        HIRect cell{};
        ASSERT_EQ(CarbonStandInGetDataBrowserCellBounds(list(), 2, kSwatch, &cell), noErr);
        // The bounds come in the list's coordinates, while the picture is of the whole window.
        HIViewConvertRect(&cell, list(), HIViewGetRoot(w()));
        const carbon::testing::Pixels px = driver_.renderPixels(w());
        RGBColor want{};
        fl().GetFilter(1)->GetRGBColor(&want);
        const uint32_t got = px.at(cell.origin.x + cell.size.width / 2, cell.origin.y + cell.size.height / 2);
        // Colour channels have 16 bits and pixels 8, so the upper byte of each channel is kept:
        // 0xFFFF becomes 0xFF. The mask drops the pixel's top byte, which is not part of the
        // colour.
        EXPECT_EQ(got & 0xFFFFFF, (uint32_t(want.red >> 8) << 16) | (uint32_t(want.green >> 8) << 8) | (want.blue >> 8));
        driver_.click(w(), 20);
    });
}

}  // namespace

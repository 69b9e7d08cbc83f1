// The application object over Stelmar's double and recording mode objects: start and exit, the system
// check, camera events, the menu bar's commands, keys and mouse moves by the focus window, and the
// fluorescence and drawer events. The application's objects are process-wide and live on, so each case
// that starts the application runs in a process of its own.
#include "capture/framework/camera/CCameraManager.h"
#include "capture/framework/interfaces/AppGlobals.h"
#include "capture/framework/prefs/CPrefsGroups.h"
#include "capture/framework/tests/CameraFixture.h"
#include "capture/framework/util/TextNumbers.h"
#include "capture/framework/util/WindowItems.h"
#include "capture/framework/windows/CCameraDrawer.h"
#include "capture/framework/windows/CPrefsWindow.h"
#include "capture/framework/windows/CSplash.h"
#include "capture/windows/app/AppEvents.h"
#include "capture/windows/app/Application.h"
#include "capture/windows/app/OrvantaApp.h"
#include "capture/windows/main/tests/LoopSteps.h"
#include "capture/windows/main/tests/ModeRecorders.h"
#include "capture/windows/measure/MeasurementDrawer.h"
#include "capture/windows/timelapse/TimeLapseDrawer.h"
#include "platform/carbon/Gestalt.h"
#include "platform/carbon/Icons.h"
#include "platform/carbon/Menus.h"
#include "platform/simbus/simbus_time.h"

#include <algorithm>
#include <cstdio>
#include <unistd.h>

namespace {

// Packs the four characters with the first in the top byte, so "ACQU" becomes 0x41435155. The
// parameter is a reference to an array of five, so a literal of another length does not compile.
// The uint8_t casts keep a negative char from spreading its sign into the higher bytes.
constexpr MenuCommand cmd(const char (&s)[5]) {
    return (MenuCommand(uint8_t(s[0])) << 24) | (MenuCommand(uint8_t(s[1])) << 16) |
           (MenuCommand(uint8_t(s[2])) << 8) | MenuCommand(uint8_t(s[3]));
}

// A window object of its own over a nib window, noting what reaches it.
class NotingWindow : public CWindow {
public:
    NotingWindow() : CWindow(CFSTR("main"), CFSTR("Splash")) {}
    // Answers noErr, while the key case expects eventNotHandledErr from the application for this
    // window. The two differ so that the case can tell that the window was called and its answer
    // not passed on.
    OSStatus HandleKey(EventRef) override {
        notes.push_back("other.HandleKey");
        return noErr;
    }
    OSStatus HandleMouseMoved(EventRef) override {
        notes.push_back("other.HandleMouseMoved");
        return noErr;
    }
    CallLog notes;
};

// Returns at once and leaves both arguments untouched, so the "pref" command runs through without
// a dialog waiting for input.
SInt32 cancellingPrefsDialog(CPrefsIF&, SInt32*) {
    return 0;
}

}  // namespace

class ApplicationTest : public CameraTest {
protected:
    void SetUp() override {
        // A child process runs the test program afresh, so no singleton of another case reaches it.
        GTEST_FLAG_SET(death_test_style, "threadsafe");
        CameraTest::SetUp();
        // With the clock set to manual, time moves when a case advances it, as settleCameraEvents
        // does, and not with the speed of the machine.
        simbus_time_set_manual(1);
        UseRecordingModeObjects(&log_, &live_, &gallery_);
    }
    void TearDown() override {
        // The makers were set up with the addresses of this fixture's members, so they are taken
        // away before those members go.
        CMainWindow::SetModeObjectMakers(nullptr, nullptr);
        CameraTest::TearDown();
    }
    // Runs the case in a child process of its own, which ends with the case's verdict.
    // (ORV_APP_TESTS_IN_PROCESS=1 runs it here instead, one case at a time, to read its failures.)
    void inOwnProcess(const std::function<void()>& body) {
        const auto checked = [&] {
            const long caps = long(CarbonStandInSafetyCapExpiries());
            // A failed ASSERT leaves only the body's own function. The two checks below still run,
            // and the failure still counts in the verdict.
            body();
            EXPECT_EQ(long(CarbonStandInSafetyCapExpiries()), caps) << "a loop ran into the safety cap";
            EXPECT_EQ(driver_.failures(), std::vector<std::string>{});
        };
        if (std::getenv("ORV_APP_TESTS_IN_PROCESS")) {
            checked();
            return;
        }
        // Only the child runs the body; the parent just looks at the exit status, so nothing the
        // body changes is seen here afterwards. HasFailure has to be turned into exit status 1, or
        // failed expectations in the child would go unnoticed. The output is flushed by hand
        // because _exit does not flush it, and _exit also skips the destructors of static objects
        // and the fixture's TearDown.
        EXPECT_EXIT(
            {
                checked();
                const bool failed = ::testing::Test::HasFailure();
                std::fflush(stdout);
                std::fflush(stderr);
                _exit(failed ? 1 : 0);
            },
            ::testing::ExitedWithCode(0), "");
    }
    // Makes the application and starts it.
    void start() {
        // Cameras and stored preferences that a case wants the application to find at its start
        // must be set up before this.
        app_ = new COrvantaApp;
        app_->Init();
        // Drops the calls made while starting, so that a case sees only those it causes itself.
        log_.clear();
    }
    void stop() {
        // Called by the case and not by TearDown, which the child process does not reach. It also
        // lets a case look at what the exit leaves behind.
        app_->Exit();
        delete app_;
        app_ = nullptr;
    }
    // Runs the steps one after the other from the application event loop, which the last one must end.
    void inLoop(std::vector<std::function<void()>> steps) {
        // Taken before the move, after which the size of the vector can't be relied on. Fewer
        // steps run than were given means that the loop ended too early.
        const size_t count = steps.size();
        EXPECT_EQ(LoopSteps().run(std::move(steps)), count);
    }
    static CMainWindow& mainWindow() { return CMainWindow::GetInstance(); }
    static uint64_t currentGuid() {
        CCamera* c = CCameraManager::GetInstance().GetCurrentCamera();
        // 0 stands for no current camera, so the GUIDs given to the simulated cameras must not be
        // 0.
        return c ? c->GetGUID() : 0;
    }
    // Camera events of the double pass the manager's debounce.
    void settleCameraEvents() {
        // The order matters: the double first hands over its events, the loop then takes them in,
        // and only after that does the clock move on. Three times the delay leaves a notice held
        // back by the debounce well past due.
        stelmar_fake::drain();
        driver_.runUntilIdle();
        driver_.advance(CCameraManager::kNoticeDelay * 3);
    }
    // Sends the command straight to the application's target. With queuedToo the same event also
    // waits in the main queue, which shows whether the handler takes it out of there.
    static OSStatus sendCommand(MenuCommand command, bool queuedToo, bool* stillQueued) {
        EventRef e = nullptr;
        CreateEvent(nullptr, kEventClassCommand, kEventCommandProcess, GetCurrentEventTime(), 0, &e);
        HICommand hc{};
        hc.commandID = command;
        SetEventParameter(e, kEventParamDirectObject, typeHICommand, sizeof hc, &hc);
        if (queuedToo)
            PostEventToQueue(GetMainEventQueue(), e, kEventPriorityStandard);
        const OSStatus s = SendEventToEventTarget(e, GetApplicationEventTarget());
        // Asked before the clean-up below, which would remove the event itself and hide what the
        // handler did.
        if (stillQueued)
            *stillQueued = IsEventInQueue(GetMainEventQueue(), e);
        // An event left here would be handled a second time by the next loop that runs.
        if (queuedToo && IsEventInQueue(GetMainEventQueue(), e))
            RemoveEventFromQueue(GetMainEventQueue(), e);
        ReleaseEvent(e);
        return s;
    }
    // Without a directObject the parameter is left out altogether, not set to null. The drawer
    // case uses this to send a window event that names no window.
    static OSStatus sendToApp(UInt32 eventClass, UInt32 kind, WindowRef directObject = nullptr) {
        EventRef e = nullptr;
        CreateEvent(nullptr, eventClass, kind, GetCurrentEventTime(), 0, &e);
        if (directObject)
            SetEventParameter(e, kEventParamDirectObject, typeWindowRef, sizeof directObject, &directObject);
        const OSStatus s = SendEventToEventTarget(e, GetApplicationEventTarget());
        ReleaseEvent(e);
        return s;
    }

    // Shared by the live and gallery recorders, so it also keeps the order of calls between the
    // two.
    CallLog log_;
    RecordingLiveWindow* live_ = nullptr;
    RecordingGalleryWindow* gallery_ = nullptr;
    // Null except between start() and stop().
    COrvantaApp* app_ = nullptr;
};

TEST_F(ApplicationTest, StartsWithTheFirstCameraWhenTheStoredOneIsGoneAndStoresTheCurrentOneOnExit) {
    inOwnProcess([&] {
        {
            // A CPrefs of its own, gone before the application starts, so the GUID reaches the
            // application by way of the written preferences.
            CPrefs stored;
            stored.GetAppPrefs().cameraID.value = 0x55;
            stored.Write();
        }
        stelmar_fake::addCamera(fakeCamera(0x78));
        stelmar_fake::addCamera(fakeCamera(0x79));
        EXPECT_EQ(application, nullptr);
        start();
        ASSERT_NE(application, nullptr);
        EXPECT_EQ(gIsInitialized.load(), 1);
        // No camera has the stored 0x55, so the choice falls on 0x78, the first one added.
        EXPECT_EQ(currentGuid(), 0x78u);
        EXPECT_EQ(CarbonStandInRegisteredIconCount(), 6u);
        // The splash was shown with the versions and is hidden again; the main window is shown in live mode.
        ASSERT_NE(CSplash::GetInstance().window, nullptr);
        EXPECT_FALSE(IsWindowVisible(CSplash::GetInstance().window));
        EXPECT_NE(driver_.text(CSplash::GetInstance().window, 6), "");
        EXPECT_TRUE(IsWindowVisible(mainWindow().window));
        EXPECT_EQ(mainWindow().GetMode(), kMainWindowModeLive);
        // Another camera becomes current only through the menu of the live view; Exit stores the current one.
        CCameraManager::GetInstance().SetCurrentCamera(CCameraManager::GetInstance().GetCameraByGUID(0x79));
        stop();
        EXPECT_EQ(application, nullptr);
        EXPECT_EQ(gIsInitialized.load(), 0);
        EXPECT_EQ(CarbonStandInRegisteredIconCount(), 0u);
        EXPECT_EQ(CCameraManager::GetInstance().GetNumObjects(), 0u);
        // A fresh object reads the preferences back, so 0x79 must really have been written and
        // isn't just a value left in memory.
        CPrefs readBack;
        readBack.Read();
        EXPECT_EQ(readBack.GetAppPrefs().cameraID.value, 0x79);
    });
}

TEST_F(ApplicationTest, BelowTenFourOnlyTheStopAlertShows) {
    inOwnProcess([&] {
        // The version is in binary-coded decimal: 0x1039 is 10.3.9, the last value before 10.4
        // (0x1040) that has single digits in both lower places.
        CarbonStandInSetGestalt(gestaltSystemVersion, 0x1039, noErr);
        const ItemCount windows = CarbonStandInWindowCount();
        // The answer has to be ready beforehand, as RunOrvantaCapture does not return while the
        // alert is up.
        driver_.answerAlert(kAlertStdAlertOKButton);
        EXPECT_EQ(RunOrvantaCapture(), 0);
        ASSERT_EQ(driver_.alerts().size(), 1u);
        EXPECT_EQ(driver_.alerts()[0].kind, "alert");
        EXPECT_EQ(driver_.alerts()[0].message, take(MyCFCopyLocalizedString(CFSTR("kSystemRequired_Key"))));
        EXPECT_EQ(driver_.alerts()[0].explanation, "");
        EXPECT_EQ(application, nullptr);
        // An unchanged count shows that not even the splash window was made.
        EXPECT_EQ(CarbonStandInWindowCount(), windows);
    });
}

TEST_F(ApplicationTest, OnlyTheCurrentCameraCountsAndItsBusResetShowsTheMessageAndQuits) {
    inOwnProcess([&] {
        stelmar_fake::addCamera(fakeCamera(0x78));
        start();
        ASSERT_EQ(currentGuid(), 0x78u);
        stelmar_fake::addCamera(fakeCamera(0x79), true);
        settleCameraEvents();
        EXPECT_EQ(currentGuid(), 0x78u);
        EXPECT_EQ(CCameraManager::GetInstance().GetNumObjects(), 2u);
        log_.clear();
        stelmar_fake::removeCamera(0x79);
        settleCameraEvents();
        EXPECT_EQ(currentGuid(), 0x78u);
        // Removing 0x79 while 0x78 is current must reach neither the live view nor the gallery,
        // and the next line checks that it raises no alert.
        EXPECT_EQ(log_, CallLog{});
        EXPECT_TRUE(driver_.alerts().empty());

        driver_.answerAlert(kAlertStdAlertOKButton);
        // The step sends no quit of its own. The loop can only end in time because answering the
        // bus reset message quits the application; otherwise the safety cap would end it and fail
        // the case.
        inLoop({[&] {
            stelmar_fake::busReset();
            settleCameraEvents();
        }});
        ASSERT_EQ(driver_.alerts().size(), 1u);
        EXPECT_EQ(driver_.alerts()[0].kind, "sheet");
        EXPECT_EQ(driver_.alerts()[0].parent, mainWindow().window);
        EXPECT_EQ(driver_.alerts()[0].message, take(MyCFCopyLocalizedString(CFSTR("k_BusReset_Message"))));
        stop();
    });
}

TEST_F(ApplicationTest, TheCameraMenuSwitchesItsSevenCommandsAndQuitWaitsForTheGallery) {
    inOwnProcess([&] {
        start();
        const struct {
            const char* command;
            bool switched;
        } kCommands[] = {{"ACQU", true}, {"GALE", true}, {"abou", true},  {"pref", true}, {"quit", true},
                         {"LOAD", true}, {"SAVE", true}, {"RESE", false}, {"sall", false}};
        // Off comes first and again after on, so switching off is checked both from the starting
        // state and from the enabled one. "RESE" and "sall" have to stay enabled in all three
        // rounds.
        for (unsigned char on : {0, 1, 0}) {
            application->EnableCameraMenu(on);
            // The table holds plain pointers while cmd wants an array of five, so each pointer is
            // cast back to the literal's own array type.
            for (const auto& c : kCommands)
                EXPECT_EQ(bool(IsMenuCommandEnabled(nullptr, cmd(*reinterpret_cast<const char(*)[5]>(c.command)))),
                          on || !c.switched)
                    << c.command << " on " << int(on);
        }
        // The last round left the commands off, and "GALE" and "quit" are chosen from the menu
        // below.
        application->EnableCameraMenu(1);

        ASSERT_TRUE(driver_.chooseMenuCommand(cmd("GALE")));
        EXPECT_EQ(mainWindow().GetMode(), kMainWindowModeGallery);
        EXPECT_EQ(CarbonStandInHilitedMenu(), 0);
        // The gallery refuses to stop, so the first quit must leave the loop running. The second
        // step, reached only in that case, lets it stop and quits again; hence StopGallery is
        // asked twice.
        gallery_->mayStop = false;
        bool running = false;
        inLoop({[&] { EXPECT_TRUE(driver_.chooseMenuCommand(cmd("quit"))); },
                [&] {
                    running = true;
                    gallery_->mayStop = true;
                    EXPECT_TRUE(driver_.chooseMenuCommand(cmd("quit")));
                }});
        EXPECT_TRUE(running);
        EXPECT_EQ(std::count(log_.begin(), log_.end(), "gallery.StopGallery(0)"), 2);
        stop();
    });
}

TEST_F(ApplicationTest, ResetWithoutCameraCallsNoCameraAboutShowsTheVersionsAndPreferencesLeaveTheQueue) {
    inOwnProcess([&] {
        start();
        ASSERT_EQ(CCameraManager::GetInstance().GetCurrentCamera(), nullptr);
        CPrefsIF& prefs = CPrefs::GetInstance().GetPrefsData();
        prefs.GetAcquirePrefs()->prefix.SetValue(CFSTR("Changed"));
        // Marks the calls made on the camera double so far. "RESE" must put the prefix back to
        // "Image" and reset the live window without adding one, as there is no camera to talk to.
        const size_t calls = callCount();
        ASSERT_TRUE(driver_.chooseMenuCommand(cmd("RESE")));
        EXPECT_EQ(utf8(prefs.GetAcquirePrefs()->prefix.GetValue()), "Image");
        EXPECT_EQ(callsSince(calls), std::vector<std::string>{});
        EXPECT_EQ(std::count(log_.begin(), log_.end(), "live.ResetWindow"), 1);

        // The About box runs until it is clicked; its four texts are the versions.
        WindowRef splash = CSplash::GetInstance().window;
        std::string texts[4];
        EventLoopTimerRef timer = nullptr;
        // The timer takes a plain function, which can't capture anything, so what it needs travels
        // through this struct. It must outlive the timer's firing, which happens inside
        // sendCommand below.
        struct Click {
            carbon::testing::Driver* driver;
            WindowRef splash;
            std::string* texts;
        } click{&driver_, splash, texts};
        // With a delay of 0 the timer is due as soon as a loop runs, which is the About box's own.
        // It has to be installed first, since sendCommand returns only once the box has been
        // closed.
        InstallEventLoopTimer(
            GetMainEventLoop(), 0, 0,
            [](EventLoopTimerRef t, void* data) {
                auto* c = static_cast<Click*>(data);
                RemoveEventLoopTimer(t);
                const SInt32 ids[4] = {2, 6, 7, 8};
                for (int i = 0; i < 4; ++i)
                    c->texts[i] = c->driver->text(c->splash, ids[i]);
                c->driver->mouseDown(c->splash, {400, 200});
            },
            &click, &timer);
        const long caps = long(CarbonStandInSafetyCapExpiries());
        EXPECT_EQ(sendCommand(cmd("abou"), false, nullptr), noErr);
        EXPECT_EQ(long(CarbonStandInSafetyCapExpiries()), caps);  // the click ended it
        EXPECT_FALSE(IsWindowVisible(splash));
        for (const std::string& t : texts)
            EXPECT_FALSE(t.empty());
        // rfind gives 0 only when the version stands at the very start of the text and nowhere
        // later, so more may follow it.
        EXPECT_EQ(texts[0].rfind(utf8(static_cast<CFStringRef>(CFBundleGetValueForInfoDictionaryKey(
                                     CFBundleGetBundleWithIdentifier(kApplicationBundleIdentifier),
                                     CFSTR("CFBundleShortVersionString"))))),
                  0u);

        // The preferences dialog (cancelled here) between halting and restarting the live image; the command
        // event goes from the queue too.
        CPrefs::SetPrefsDialog(cancellingPrefsDialog);
        bool queued = false;
        // Typed into the field but not yet taken over by the preferences. The command must fetch
        // it before the dialog opens, so "Typed" is kept although the dialog is cancelled, and the
        // cancel must not set the prefix in the live view again.
        SetWindowItemText(mainWindow().window, 2040, CFSTR("Typed"));
        log_.clear();
        EXPECT_EQ(sendCommand(cmd("pref"), true, &queued), noErr);
        EXPECT_FALSE(queued);
        EXPECT_EQ(utf8(prefs.GetAcquirePrefs()->prefix.GetValue()), "Typed");
        EXPECT_EQ(std::count(log_.begin(), log_.end(), "live.SetPrefixString"), 0);
        // An unknown command is left to others, and stays queued.
        EXPECT_EQ(sendCommand(cmd("zzzz"), true, &queued), eventNotHandledErr);
        EXPECT_TRUE(queued);
        stop();
    });
}

TEST_F(ApplicationTest, KeysAndMovesGoByTheFocusWindow) {
    inOwnProcess([&] {
        start();
        // An odd value that comes back unchanged only if the main window's answer to the key is
        // passed on as it is.
        live_->keyAnswer = -1234;
        NotingWindow other;
        ASSERT_NE(other.window, nullptr);
        ShowWindow(other.window);
        WindowRef prefsWindow = CPrefsWindow::GetInstance().window;
        const struct {
            const char* focus;
            WindowRef window;
            SInt16 kind;
            OSStatus key, move;
            CallLog seen;
        } kCases[] = {
            {"main window", mainWindow().window, kApplicationWindowKind, -1234, noErr,
             {"live.HandleKey", "live.HandleMouseMoved"}},
            {"other application window", other.window, kApplicationWindowKind, eventNotHandledErr,
             eventNotHandledErr, {"other.HandleKey", "other.HandleMouseMoved"}},
            {"other window of another kind", other.window, kDialogWindowKind, eventNotHandledErr,
             eventNotHandledErr, {}},
        };
        for (const auto& c : kCases) {
            // The last two rows use the same window and differ in its kind alone. So it is the
            // kind that decides whether its handlers are called.
            SetWindowKind(other.window, c.kind);
            SetUserFocusWindow(c.window);
            ASSERT_EQ(GetUserFocusWindow(), c.window) << c.focus;
            log_.clear();
            other.notes.clear();
            EXPECT_EQ(sendToApp(kEventClassKeyboard, kEventRawKeyDown), c.key) << c.focus;
            EXPECT_EQ(sendToApp(kEventClassMouse, kEventMouseMoved), c.move) << c.focus;
            // Both logs are joined into one list, so a call that reached the wrong object fails
            // the comparison too.
            CallLog seen = log_;
            seen.insert(seen.end(), other.notes.begin(), other.notes.end());
            EXPECT_EQ(seen, c.seen) << c.focus;
        }
        // The preferences window and the measurement drawer answer for themselves; nothing reaches the
        // main window's objects.
        for (WindowRef w : {prefsWindow, CMeasurementDrawer::GetInstance()->window}) {
            if (!w)
                continue;
            ShowWindow(w);
            SetUserFocusWindow(w);
            log_.clear();
            sendToApp(kEventClassKeyboard, kEventRawKeyDown);
            EXPECT_EQ(log_, CallLog{});
            HideWindow(w);
        }
        // Gives up the focus before the application goes, so that it does not stay on one of the
        // windows used above.
        SetUserFocusWindow(nullptr);
        stop();
    });
}

TEST_F(ApplicationTest, FluorescenceEventsSwitchTheModeAndClosedDrawersResetTheirButtons) {
    inOwnProcess([&] {
        start();
        EXPECT_EQ(sendToApp(kEventClassOrvanta, kEventKindToGallery), noErr);
        EXPECT_EQ(mainWindow().GetMode(), kMainWindowModeGallery);
        EXPECT_EQ(sendToApp(kEventClassOrvanta, kEventKindToLive), noErr);
        EXPECT_EQ(mainWindow().GetMode(), kMainWindowModeLive);

        WindowRef w = mainWindow().window;
        // The fluorescence drawer is listed twice because it has two buttons, 2023 and 4023, and
        // both must follow it.
        const struct {
            WindowRef drawer;
            SInt32 button;
        } kDrawers[] = {{CCameraDrawer::GetInstance().window, 2000},
                        {CMeasurementDrawer::GetInstance()->window, 2022},
                        {CFluorescenceDrawer::GetInstance().window, 2023},
                        {CFluorescenceDrawer::GetInstance().window, 4023},
                        {CTimeLapseDrawer::GetInstance().window, 2024}};
        for (const auto& d : kDrawers) {
            ASSERT_NE(d.drawer, nullptr);
            // Set to 1 first, so that the 0 found afterwards must come from the event.
            MySetControlValue(w, d.button, 1);
            EXPECT_EQ(sendToApp(kEventClassWindow, kEventWindowDrawerClosed, d.drawer), noErr);
            EXPECT_EQ(MyGetControlValue(w, d.button), 0) << d.button;
        }
        EXPECT_EQ(sendToApp(kEventClassWindow, kEventWindowDrawerOpened, CFluorescenceDrawer::GetInstance().window),
                  noErr);
        EXPECT_EQ(MyGetControlValue(w, 2023), 1);
        EXPECT_EQ(MyGetControlValue(w, 4023), 1);
        EXPECT_EQ(sendToApp(kEventClassWindow, kEventWindowDrawerClosing, w), noErr);
        // With no window in the event there is no drawer to match, and the event must not count as
        // handled.
        EXPECT_NE(sendToApp(kEventClassWindow, kEventWindowDrawerClosed), noErr);
        stop();
    });
}

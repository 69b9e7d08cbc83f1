// The calibration drawer against Stelmar's double and the recording fakes of the application and the live
// image: what it shows for each kind of camera, its switches, and how a job hands the camera back.
#include "CalibrationFixture.h"
#include "capture/framework/testing/RecordingFakes.h"
#include "capture/framework/windows/CCameraDrawer.h"
#include "capture/framework/windows/ControlHit.h"
#include "stelmar/StelmarTypes.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <filesystem>

namespace {

constexpr OSType kFontTag = 0x666f6e74;  // 'font'

class Drawer : public CalibrationTest {
protected:
    void SetUp() override {
        CalibrationTest::SetUp();
        // Copied into a string at once, since setenv may invalidate the pointer getenv gave.
        // hadTz_ keeps an unset variable apart from an empty one, so TearDown can restore either.
        const char* tz = std::getenv("TZ");
        oldTz_ = tz ? tz : "";
        hadTz_ = tz != nullptr;
        // fileDate() works with gmtime_r, so local time is made UTC for the dates the drawer shows
        // to agree with it.
        setenv("TZ", "UTC", 1);
        tzset();
        drawer_ = std::make_unique<CCameraDrawer>();
        ASSERT_NE(drawer_->window, nullptr);
        drawer_->Init(app_, prefs_.GetAppPrefs());
        // The drawer needs its parent before it can open. Edge 8 is the bottom one, which the
        // first test finds as the preferred edge.
        ASSERT_EQ(SetDrawerParent(drawer_->window, front_), noErr);
        ASSERT_EQ(OpenDrawer(drawer_->window, 8, false), noErr);
        // An odd value that the scanner test must find again in the library's parameters, as proof
        // that the exposure came from the live image.
        live_.exposureTicks = 777;
    }
    void TearDown() override {
        // The drawer holds plain pointers to the camera and the live image, so it goes first.
        // Member destruction alone would take the camera before the drawer, because camera_ is
        // declared later.
        drawer_.reset();
        camera_.reset();
        if (hadTz_)
            setenv("TZ", oldTz_.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
        CalibrationTest::TearDown();
    }
    // Swaps in a new camera. The old one is destroyed by the assignment while the drawer still
    // points at it, so nothing may use the drawer before ToGUI has run. Both recorders are cleared
    // at the end, so a test sees just the calls it causes itself. The reference is good until the
    // next show().
    CCamera& show(const stelmar_fake::FakeCamera& fake) {
        camera_ = openCamera(fake);
        drawer_->ToGUI(camera_.get(), &live_);
        app_.Clear();
        live_.Clear();
        return *camera_;
    }
    WindowRef w() const { return drawer_->window; }
    std::string text(SInt32 n) { return driver_.text(w(), n); }
    bool enabled(SInt32 n) { return driver_.enabled(w(), n); }
    // The text colour of a static text: 'g' green, 'r' red, '-' neither.
    char colour(SInt32 n) {
        ControlFontStyleRec style{};
        // Without the foreground flag the colour field says nothing, so the text counts as
        // uncoloured. Otherwise green and red are compared with one another, not with fixed
        // shades.
        if (GetControlData(GetWindowItem(w(), n), 0, kFontTag, sizeof style, &style, nullptr) != noErr ||
            !(style.flags & kControlUseForeColorMask))
            return '-';
        if (style.foreColor.green > style.foreColor.red)
            return 'g';
        return style.foreColor.red > style.foreColor.green ? 'r' : '-';
    }
    // The medium date of a block file's last change, as "Dec 18, 2026" in UTC.
    std::string fileDate(const std::string& blockFileSuffix) {
        for (const std::string& name : prefsFiles()) {
            if (name.find(blockFileSuffix) == std::string::npos)
                continue;
            struct stat st{};
            EXPECT_EQ(stat((appFolder() + "/" + name).c_str(), &st), 0);
            std::tm tm{};
            gmtime_r(&st.st_mtime, &tm);
            char month[8];
            std::strftime(month, sizeof month, "%b", &tm);
            return std::string(month) + " " + std::to_string(tm.tm_mday) + ", " + std::to_string(tm.tm_year + 1900);
        }
        ADD_FAILURE() << "no file for " << blockFileSuffix;
        return "";
    }
    // Stores a block without running a job and without setting the camera's availability flag. The
    // tests look at its presence and date, not its bytes.
    void write(CFStringRef block) {
        const std::string bytes(72, 'b');
        ASSERT_EQ(camera_->WriteData(block, bytes.data(), bytes.size()), noErr);
    }

    CPrefs prefs_;
    FakeApplicationCallback app_;
    FakeLiveImage live_;
    std::unique_ptr<CCameraDrawer> drawer_;
    std::unique_ptr<CCamera> camera_;
    std::string oldTz_;
    bool hadTz_ = false;
};

// Type 2, the colour scanner with the four scan modes, with the 1360 x 1024 frame from which the
// region in the scanner test follows.
stelmar_fake::FakeCamera colourScanner(uint64_t guid) {
    return stelmar_fake::FakeCamera{guid, 2, 1, "OrvantaT100", true, 1360, 1024, 12, true};
}

// ---------------------------------------------------------------------------------------- filling

TEST_F(Drawer, ToGUIFillsTheTextsAndClearGUIEmptiesAndDisablesAsListed) {
    // Built as a bottom drawer whose height alone may change.
    EXPECT_EQ(GetDrawerPreferredEdge(w()), OptionBits(8));
    HISize minimum{}, maximum{};
    ASSERT_EQ(GetWindowResizeLimits(w(), &minimum, &maximum), noErr);
    EXPECT_EQ(minimum.width, maximum.width);
    EXPECT_EQ(minimum.height, 10);
    EXPECT_EQ(maximum.height, 10000);
    CCamera& c = show(colourScanner(0x700));
    EXPECT_EQ(text(1002), take(c.GetModelString()));
    EXPECT_EQ(text(1003), take(c.GetSernumString()));
    EXPECT_EQ(text(1004), take(c.GetFirmwareString()));
    EXPECT_EQ(text(1031), take(c.GetFPGAString()));
    EXPECT_EQ(text(1032), take(c.GetGUIDString()));
    EXPECT_EQ(text(1032), "0x700");
    EXPECT_NE(text(1004), "");
    // 1006, 1008 and 1022 are left out: they depend on stored blocks, and this camera has none.
    for (SInt32 n : {1005, 1018, 1019, 1020, 1021, 1027, 1028, 1029, 1030})
        EXPECT_TRUE(enabled(n)) << n;

    // Texts that cannot be had are emptied.
    stelmar_fake::setResult("tvrGetSerialNumberString", TVR_FAILED);
    stelmar_fake::setResult("tvrGetFirmwareVersionFromCamera", TVR_FAILED);
    drawer_->ToGUI(camera_.get(), &live_);
    EXPECT_EQ(text(1003), "");
    EXPECT_EQ(text(1004), "");
    EXPECT_EQ(text(1002), "OrvantaT100");

    // Gives ClearGUI something to undo: with the black block stored, its date text and the buttons
    // 1006 and 1008 come on, and the two switches are set.
    write(CFSTR("blackshading"));
    camera_->UseCooling.value = 1;
    camera_->ApplyBlackShading.value = 1;
    drawer_->ToGUI(camera_.get(), &live_);
    EXPECT_EQ(driver_.value(w(), 1028), 1);
    drawer_->ClearGUI();
    for (SInt32 n : {1002, 1003, 1004, 1031, 1032, 1007, 1010, 1023, 1024, 1025, 1026})
        EXPECT_EQ(text(n), "") << n;
    for (SInt32 n : {1005, 1006, 1008, 1009, 1011, 1012, 1018, 1019, 1020, 1021, 1022, 1027, 1028, 1029, 1030})
        EXPECT_FALSE(enabled(n)) << n;
    for (SInt32 n : {1027, 1028, 1029, 1030})
        EXPECT_EQ(driver_.value(w(), n), 0) << n;
    // Without a camera a click does nothing.
    EnableWindowItem(w(), 1005, true);
    // ClearGUI has just disabled the button. Enabling it by hand lets the click through, so that
    // it is the missing camera that stops the job.
    const size_t from = callCount();
    driver_.click(w(), 1005);
    EXPECT_TRUE(callsSince(from).empty());
}

TEST_F(Drawer, TheTypeTableMakesTheColourFlagAndTheScannerTypesAgree) {
    for (int32_t i = 0; i < stelmar_type_count(); ++i) {
        const StelmarCameraType* t = stelmar_type_at(i);
        SCOPED_TRACE(t->model);
        const uint32_t scans = t->modes & ((1u << 7) | (1u << 8) | (1u << 9) | (1u << 10));
        if (t->type == 2) {
            EXPECT_EQ(t->colour, 1);
            EXPECT_EQ(scans, (1u << 7) | (1u << 8) | (1u << 9) | (1u << 10));
        } else if (t->type == 3) {
            EXPECT_EQ(t->colour, 0);
            EXPECT_EQ(scans, (1u << 9) | (1u << 10));
        } else {
            EXPECT_EQ(scans, 0u);
        }
    }
    // So the buttons (by colour) and the state texts (by type) name the same modes.
    for (int i = 0; i < 4; ++i) {
        // Holds because the type table ties colour to type 2 and monochrome to type 3, as checked
        // above; a colour type 3 would get buttons that do not match its state texts.
        EXPECT_EQ(CCameraDrawer::ScanButtonMode(true, i), CCameraDrawer::ScanStateMode(2, i));
        EXPECT_EQ(CCameraDrawer::ScanButtonMode(false, i), CCameraDrawer::ScanStateMode(3, i));
    }
}

TEST_F(Drawer, ScannerButtonsAndStatesFollowTheCamera) {
    const struct {
        int type;
        const char* model;
        // The T102 case is a colour camera without scan modes: colour alone must not enable the
        // scan buttons.
        bool colour;
        const char* buttons;  // 1018..1021 enabled
        const char* states;   // 1023..1026: f factory, - empty
        bool showRect;
    } cases[] = {{2, "OrvantaT100", true, "1111", "ffff", true},
                 {3, "OrvantaT121", false, "1100", "ff--", true},
                 {1, "OrvantaT102", true, "0000", "----", false}};
    uint64_t guid = 0x710;
    for (const auto& k : cases) {
        SCOPED_TRACE(k.model);
        stelmar_fake::FakeCamera fake = fakeCamera(++guid, k.type, k.type == 1 ? 2 : 1, k.model, k.colour);
        show(fake);
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(enabled(1018 + i), k.buttons[i] == '1') << 1018 + i;
            const std::string s = text(1023 + i);
            if (k.states[i] == 'f') {
                EXPECT_EQ(s, "Factory calibration");
                EXPECT_EQ(colour(1023 + i), 'r');
            } else {
                EXPECT_EQ(s, "") << 1023 + i;
            }
        }
        EXPECT_EQ(enabled(1027), k.showRect);
        EXPECT_FALSE(enabled(1022));
    }
    // The monochrome camera's third and fourth buttons do nothing, even when enabled.
    show(fakeCamera(++guid, 3, 1, "OrvantaT121", false));
    for (SInt32 n : {1020, 1021}) {
        // Enabled by hand to get the click past the control; the handler itself has to know that
        // this camera has no such mode.
        EnableWindowItem(w(), n, true);
        const size_t from = callCount();
        EXPECT_TRUE(driver_.click(w(), n));
        EXPECT_EQ(countOf(callsSince(from), "tvrCalibrateScanner"), 0);
    }
    EXPECT_TRUE(app_.Calls().empty());
    EXPECT_TRUE(live_.Calls().empty());
}

TEST_F(Drawer, StoredReferencesShowTheirDateInGreenAndTheWhiteButtonNeedsABlackBlock) {
    CCamera& c = show(colourScanner(0x720));
    EXPECT_FALSE(enabled(1008));
    EXPECT_FALSE(enabled(1006));
    EXPECT_EQ(text(1007), "Not available");
    EXPECT_EQ(colour(1007), 'r');

    write(CFSTR("blackshading"));
    write(CFSTR("scanner16"));
    drawer_->ToGUI(&c, &live_);
    EXPECT_TRUE(enabled(1008));
    EXPECT_TRUE(enabled(1006));
    EXPECT_EQ(text(1007), "Available (" + fileDate("blackshading") + ")");
    EXPECT_EQ(colour(1007), 'g');
    EXPECT_EQ(text(1010), "Not available");
    EXPECT_EQ(text(1025), "User calibration (" + fileDate("scanner16") + ")");
    EXPECT_EQ(colour(1025), 'g');
    EXPECT_EQ(text(1023), "Factory calibration");
    EXPECT_TRUE(enabled(1022));

    // Deleting the black block takes the white button with it.
    c.SetBlackShadingAvailable(true);
    // The flag was set by hand because write() stores just the block. The click must undo both,
    // and the live image is told through ChangeLiveBools.
    EXPECT_TRUE(driver_.click(w(), 1006));
    EXPECT_FALSE(c.HasData(CFSTR("blackshading"), nullptr));
    EXPECT_FALSE(c.IsBlackShadingAvailable());
    EXPECT_FALSE(enabled(1008));
    EXPECT_EQ(text(1007), "Not available");
    EXPECT_EQ(colour(1007), 'r');
    EXPECT_EQ(live_.Names(), std::vector<std::string>{"ChangeLiveBools"});

    // Deleting the scanner calibrations returns the camera to its factory positions.
    const size_t from = callCount();
    EXPECT_TRUE(driver_.click(w(), 1022));
    // Deleting the file does not change the table the camera is using, so the library has to be
    // told to reset it.
    EXPECT_EQ(countOf(callsSince(from), "tvrResetScannerPositions"), 1);
    EXPECT_FALSE(c.HasData(CFSTR("scanner16"), nullptr));
    EXPECT_EQ(text(1025), "Factory calibration");
    EXPECT_FALSE(enabled(1022));
}

// ---------------------------------------------------------------------------------------- hits

// A control hit as the toolbox sends it, to the control's target; the status the handlers left.
OSStatus sendHit(WindowRef w, SInt32 n) {
    ControlRef c = GetWindowItem(w, n);
    EventRef e = nullptr;
    CreateEvent(nullptr, kEventClassControl, kEventControlHit, 0, 0, &e);
    SetEventParameter(e, kEventParamDirectObject, typeControlRef, sizeof c, &c);
    const OSStatus s = SendEventToEventTarget(e, GetControlEventTarget(c));
    ReleaseEvent(e);
    return s;
}

TEST_F(Drawer, TheColourButtonsAreSwallowedAndTheStaticTextsLeftUnhandled) {
    show(colourScanner(0x730));
    EnableWindowItem(w(), 1011, true);
    EnableWindowItem(w(), 1012, true);
    const size_t from = callCount();
    EXPECT_TRUE(driver_.click(w(), 1011));
    EXPECT_TRUE(driver_.click(w(), 1012));
    // Handled without effect: noErr ends the hit here, while the static texts answer
    // eventNotHandledErr so that it can go on to other handlers.
    for (SInt32 n : {1011, 1012})
        EXPECT_EQ(sendHit(w(), n), noErr) << n;
    for (SInt32 n : {1002, 1007, 1010, 1023, 1026, 1031})
        EXPECT_EQ(sendHit(w(), n), eventNotHandledErr) << n;
    EXPECT_TRUE(callsSince(from).empty());
    EXPECT_TRUE(app_.Calls().empty());
    EXPECT_TRUE(live_.Calls().empty());
}

TEST_F(Drawer, TheHelpButtonsShowTheirTitleAndHelpFile) {
    show(colourScanner(0x735));
    const char* titles[] = {"Black Shading", "White Shading", "Colour Calibration", "Scanner Calibration"};
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(titles[i]);
        std::string title, help;
        // The info window runs inside the click below, so its contents have to be read from here.
        // The watcher waits until the window is visible, reads it and closes it with item 1.
        watch([&] {
            WindowRef info = CarbonStandInFindWindowByName("Info");
            if (!info || !IsWindowVisible(info))
                return;
            // Stopped before the window is closed, so the watcher cannot run again on a window
            // that is going away.
            stopWatching();
            CFStringRef t = nullptr;
            CopyWindowTitleAsCFString(info, &t);
            title = take(t);
            help = driver_.text(info, 30);
            driver_.click(info, 1);
        });
        EXPECT_TRUE(driver_.click(w(), 1014 + i));
        stopWatching();
        EXPECT_EQ(title, titles[i]);
        EXPECT_FALSE(help.empty());
    }
    EXPECT_TRUE(app_.Calls().empty());
}

TEST_F(Drawer, TheSwitchesGoThroughTheWrapperAndTheLiveImage) {
    CCamera& c = show(colourScanner(0x740));
    c.ApplyBlackShading.value = 0;
    c.ApplyWhiteShading.value = 0;
    drawer_->ToGUI(&c, &live_);
    // Clicked twice, since the switch has to pass both its states on to the camera's cooler, not
    // just keep them in UseCooling.
    EXPECT_TRUE(driver_.click(w(), 1028));
    EXPECT_EQ(c.UseCooling.value, 1);
    EXPECT_EQ(stelmar_fake::peltierOf(0x740), 1);
    EXPECT_TRUE(driver_.click(w(), 1028));
    EXPECT_EQ(c.UseCooling.value, 0);
    EXPECT_EQ(stelmar_fake::peltierOf(0x740), 0);
    EXPECT_TRUE(driver_.click(w(), 1029));
    EXPECT_EQ(c.ApplyBlackShading.value, 1);
    EXPECT_TRUE(driver_.click(w(), 1030));
    EXPECT_EQ(c.ApplyWhiteShading.value, 1);
    EXPECT_TRUE(driver_.click(w(), 1027));
    EXPECT_EQ(c.ShowScannerCalibrationRect.value, 1);
    // Black and white shading concern the live image and account for the two calls; cooling and
    // the rectangle go without one. Slot 8 belongs to the black switch and slot 7 to the white
    // one, following the order of the clicks.
    ASSERT_EQ(live_.Calls().size(), 2u);
    EXPECT_EQ(live_.Calls()[0].slot, 8);
    EXPECT_EQ(live_.Calls()[1].slot, 7);
    EXPECT_TRUE(app_.Calls().empty());
}

// ---------------------------------------------------------------------------------------- jobs

TEST_F(Drawer, AJobDisablesTheMenuAndTheDrawerAndGivesBothBack) {
    show(colourScanner(0x750));
    // Holds the job in the middle, so that the watcher can look at the disabled drawer.
    // drawerActive starts as true, so a watcher that did not run cannot pass for a disabled
    // drawer.
    stelmar_fake::block("tvrGetBlackRef");
    bool drawerActive = true, released = false;
    std::vector<std::string> appDuring;
    carbon::testing::Pixels during;
    watch([&] {
        if (!released && stelmar_fake::blocked("tvrGetBlackRef") == 1) {
            drawerActive = IsControlActive(HIViewGetRoot(w()));
            during = driver_.renderPixels(w());
            appDuring = app_.Names();
            released = true;
            stelmar_fake::release("tvrGetBlackRef");
        }
    });
    EXPECT_TRUE(driver_.click(w(), 1005));
    stopWatching();
    ASSERT_TRUE(released);
    EXPECT_FALSE(drawerActive);
    EXPECT_EQ(appDuring, std::vector<std::string>{"EnableCameraMenu"});
    EXPECT_TRUE(IsControlActive(HIViewGetRoot(w())));
    // Dimmed while the job ran: no text in full black, as there is again after it.
    const auto black = [](const carbon::testing::Pixels& p) {
        return std::count(p.argb.begin(), p.argb.end(), 0xFF000000u);
    };
    ASSERT_FALSE(during.argb.empty());
    EXPECT_EQ(black(during), 0);
    // The same count after the job proves that the zero above came from dimming and not from a
    // drawer that has no black text.
    EXPECT_GT(black(driver_.renderPixels(w())), 100);
    EXPECT_EQ(app_.Names(), (std::vector<std::string>{"EnableCameraMenu", "EnableCameraMenu", "StopCamera", "StartCamera"}));
    // The first call switches the menu off with 0, the second on with 1, and the camera is stopped
    // and started after that.
    EXPECT_EQ(app_.Calls()[0].integers, std::vector<long long>{0});
    EXPECT_EQ(app_.Calls()[1].integers, std::vector<long long>{1});
    EXPECT_EQ(live_.Names(), std::vector<std::string>{"HaltLiveImage"});
    EXPECT_TRUE(driver_.alerts().empty());
    EXPECT_EQ(text(1007).rfind("Available (", 0), 0u);
    EXPECT_TRUE(enabled(1008));
}

TEST_F(Drawer, AFailureShowsTheCameraMessageOrTheSystemOneAndCancelShowsNothing) {
    const struct {
        const char* failing;
        tvrErr code;  // scripted; 0: the block write fails with a full disk
        long message; // the code whose message is shown; 0: no alert
        bool camera;  // a camera message
    } cases[] = {{"tvrGetBlackRef", TVR_FAILED, TVR_FAILED, true},
                 {nullptr, 0, dskFulErr, false},
                 {"tvrGetBlackRef", TVR_ABORTERR, 0, false}};
    uint64_t guid = 0x760;
    for (const auto& k : cases) {
        SCOPED_TRACE(k.message);
        show(colourScanner(++guid));
        // The alert list grows across the cases, so the check is on the increase.
        const size_t alerts = driver_.alerts().size();
        if (k.failing)
            stelmar_fake::setResult(k.failing, k.code, 1);
        else
            CPrefsFile::InjectWriteFailure(ENOSPC);
        // Queued before the click, because the alert waits for its answer inside it.
        if (k.message)
            driver_.answerAlert(kAlertStdAlertOKButton);
        EXPECT_TRUE(driver_.click(w(), 1005));
        if (!k.message) {
            EXPECT_EQ(driver_.alerts().size(), alerts);
        } else {
            ASSERT_EQ(driver_.alerts().size(), alerts + 1);
            const std::string expected =
                k.camera ? take(ErrorString_Camera(k.message)) : take(ErrorString_System(SInt32(k.message)));
            EXPECT_EQ(driver_.alerts().back().message, expected);
            EXPECT_EQ(driver_.alerts().back().kind, "sheet");
        }
        // The same in the three cases: after a black job the menu comes back and the camera is
        // restarted even on failure or cancel.
        EXPECT_EQ(app_.Names(), (std::vector<std::string>{"EnableCameraMenu", "EnableCameraMenu", "StopCamera", "StartCamera"}));
    }
    EXPECT_EQ(take(ErrorString_Camera(dskFulErr)), "<null>") << "the system message stands in";
}

TEST_F(Drawer, AFailedWhiteShadingRestartsOnlyTheLiveImage) {
    const struct {
        tvrErr library;
        // Success and cancel restart the whole camera; a failure goes back to the live image
        // alone.
        bool restartsCamera;
    } cases[] = {{TVR_NOERR, true}, {TVR_ABORTERR, true}, {TVR_FAILED, false}};
    uint64_t guid = 0x770;
    for (const auto& k : cases) {
        SCOPED_TRACE(k.library);
        CCamera& c = show(colourScanner(++guid));
        // The fraction is cut off, not rounded: 2 ms are 2000 ticks and lead to the 1900 below,
        // while 3 ms would give 2850.
        c.Exposure.value = 2.9f;  // 2 ms
        ASSERT_EQ(tvrGetBlackRef(guid, nullptr, nullptr), TVR_NOERR);
        write(CFSTR("blackshading"));
        // The white button is enabled by the stored black block, which the drawer sees at this
        // refill.
        drawer_->ToGUI(&c, &live_);
        app_.Clear();
        live_.Clear();
        if (k.library != TVR_NOERR)
            stelmar_fake::setResult("tvrGetWhiteRef", k.library, 1);
        if (k.library == TVR_FAILED)
            driver_.answerAlert(kAlertStdAlertOKButton);
        EXPECT_TRUE(driver_.click(w(), 1008));
        if (k.library == TVR_NOERR) {
            EXPECT_EQ(stelmar_fake::whiteTicks(), 1900u);  // 2 ms of 1 us ticks, 95 %
        }
        std::vector<std::string> appWants{"EnableCameraMenu", "EnableCameraMenu"};
        std::vector<std::string> liveWants{"HaltLiveImage"};
        if (k.restartsCamera) {
            appWants.push_back("StopCamera");
            appWants.push_back("StartCamera");
        } else {
            liveWants.push_back("StartLiveImage");
            EXPECT_EQ(live_.Calls().back().slot, 1);
            EXPECT_EQ(live_.Calls().back().integers, std::vector<long long>{0});
        }
        EXPECT_EQ(app_.Names(), appWants);
        EXPECT_EQ(live_.Names(), liveWants);
        EXPECT_EQ(text(1010).rfind("Available (", 0) == 0, k.library == TVR_NOERR);
    }
}

TEST_F(Drawer, AScannerCalibrationTakesTheSettingsRectangleAndTheLiveExposure) {
    CCamera& c = show(colourScanner(0x780));
    c.ScannerCalibrationRect.SetValue(CGRectMake(0, 0, 300, 200));
    // Button 1019 is the second one and stands for SCAN9. The 300 x 200 rectangle gives left (1360
    // - 300) / 2 = 530 and bottom (1024 + 200) / 2 = 612.
    EXPECT_TRUE(driver_.click(w(), 1019));
    const tvrAcquisParams p = stelmar_fake::scannerParams();
    EXPECT_EQ(p.mode, TVR_MODE_SCAN9);
    EXPECT_EQ(p.exposureTicks, 777u);
    EXPECT_EQ(p.region.left, 530);
    EXPECT_EQ(p.region.bottom, 612);
    // The live image is halted, asked for its exposure and then started again. Unlike after a
    // black job the camera itself is not restarted, as the two lone menu calls show.
    EXPECT_EQ(live_.Names(), (std::vector<std::string>{"HaltLiveImage", "GetCurrentExposureTicks", "StartLiveImage"}));
    EXPECT_EQ(app_.Names(), (std::vector<std::string>{"EnableCameraMenu", "EnableCameraMenu"}));
    EXPECT_EQ(text(1024).rfind("User calibration (", 0), 0u);
    EXPECT_TRUE(enabled(1022));
}

TEST_F(Drawer, RendersWithAColourScannerCamera) {
    show(colourScanner(0x790));
    // A black block and one of the four scanner calibrations give green and red texts side by side
    // in the picture.
    write(CFSTR("blackshading"));
    write(CFSTR("scanner4"));
    drawer_->ToGUI(camera_.get(), &live_);
    auto dir = std::filesystem::path(ORV_TEST_OUTPUT_DIR) / "capture-windows";
    std::filesystem::create_directories(dir);
    EXPECT_TRUE(driver_.renderWindow(w(), (dir / "Drawer_Calibration.png").string()));
    const carbon::testing::Pixels pixels = driver_.renderPixels(w());
    ASSERT_FALSE(pixels.argb.empty());
    // Counts pixels unlike the first one; more than one in a hundred must differ for the drawer to
    // count as drawn.
    size_t distinct = 0;
    for (uint32_t p : pixels.argb)
        distinct += p != pixels.argb[0];
    EXPECT_GT(distinct, pixels.argb.size() / 100) << "renders blank";
}

}  // namespace

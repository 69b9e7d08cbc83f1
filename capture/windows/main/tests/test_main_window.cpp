// The main window over recording mode objects and drawers of its own: the routing of control hits, the
// modes, the drawers and the window's place on UI's 1920 x 1200 screen, closing, quitting and the bus reset.
#include "LoopSteps.h"
#include "ModeRecorders.h"
#include "capture/framework/camera/CCameraManager.h"
#include "capture/framework/camera/CModels.h"
#include "capture/framework/prefs/CPrefs.h"
#include "capture/framework/prefs/CPrefsGroups.h"
#include "capture/framework/tests/CameraFixture.h"
#include "capture/framework/util/TextNumbers.h"
#include "capture/framework/util/WindowItems.h"
#include "capture/framework/windows/CCameraDrawer.h"
#include "capture/windows/measure/MeasurementDrawer.h"
#include "capture/windows/timelapse/TimeLapseDrawer.h"

#include <functional>
#include <memory>

namespace {

// The structure region is the whole frame with the title bar. The tests also set the window's
// bounds by this region, so values read here compare directly with those put in.
Rect structureOf(WindowRef w) {
    Rect r{};
    GetWindowBounds(w, kWindowStructureRgn, &r);
    return r;
}

// Gives "left,top widthxheight", so left 300, top 200, right 1300, bottom 922 reads "300,200
// 1000x722". Comparing texts makes a failed expectation show both rectangles, where Rect itself
// has no equality operator.
std::string rectText(const Rect& r) {
    return std::to_string(r.left) + "," + std::to_string(r.top) + " " + std::to_string(r.right - r.left) + "x" +
           std::to_string(r.bottom - r.top);
}

// True only for the finished state: a drawer still opening or closing does not count as open.
bool isOpen(WindowRef drawer) {
    return GetDrawerState(drawer) == kWindowDrawerOpen;
}

}  // namespace

// Builds a real main window with real preferences, models, camera manager and drawers, and puts
// recorders in place of the mode objects and the fluorescence drawer. A test calls init first,
// since live_ and gallery_ are null until Init has run the makers, then acts on the window and
// compares log_, the controls and the window bounds.
class MainWindowTest : public CameraTest {
protected:
    void SetUp() override {
        CameraTest::SetUp();
        simbus_time_set_manual(1);
        // Has to come before any Init, which would otherwise build the application's own mode
        // objects and leave live_ and gallery_ null.
        UseRecordingModeObjects(&log_, &live_, &gallery_);
        prefs_ = std::make_unique<CPrefs>();
        models_ = std::make_unique<CModels>();
        manager_ = std::make_unique<CCameraManager>();
        cameraDrawer_ = std::make_unique<CCameraDrawer>();
        measurementDrawer_ = std::make_unique<CMeasurementDrawer>();
        fluorescenceDrawer_ = std::make_unique<RecordingFluorescenceDrawer>(&log_);
        timeLapseDrawer_ = std::make_unique<CTimeLapseDrawer>();
        main_ = std::make_unique<CMainWindow>();
        // A fatal failure here makes the framework skip the test body, so the tests can use w_
        // unchecked.
        ASSERT_NE(main_->window, nullptr);
        w_ = main_->window;
    }
    void TearDown() override {
        // The main window goes first because it holds plain references to the drawers, manager,
        // models and preferences below, and its mode objects were given them too.
        main_.reset();
        cameraDrawer_.reset();
        measurementDrawer_.reset();
        fluorescenceDrawer_.reset();
        timeLapseDrawer_.reset();
        manager_.reset();
        models_.reset();
        prefs_.reset();
        // The makers outlive the fixture and hold pointers to its members, so they are dropped
        // before those members disappear.
        CMainWindow::SetModeObjectMakers(nullptr, nullptr);
        CameraTest::TearDown();
    }
    CAppPrefs& appPrefs() { return prefs_->GetAppPrefs(); }
    CPrefsIF& prefsIF() { return prefs_->GetPrefsData(); }
    // Init with the window's structure at that place (left, top, width, height) and that mode.
    void init(Rect bounds = qdRect(100, 60, 1000, 722), SInt32 mode = 1) {
        // Init reads place and mode from the preferences, so both are written before it is called.
        appPrefs().mainWindowPos.SetValue(bounds);
        appPrefs().mainWindowMode.value = mode;
        main_->Init(app_, appPrefs(), prefsIF(), *models_, *manager_, *cameraDrawer_, *measurementDrawer_,
                    *fluorescenceDrawer_, *timeLapseDrawer_);
        ShowWindow(w_);
        // Drops whatever Init and showing the window logged, so a test starts from an empty log.
        log_.clear();
    }
    // A camera of the double, current in the manager.
    CCamera* attachCamera() {
        // The fake camera is added before the manager's Init so that it can be found there and
        // fetched as index 0. The manager, not the main window, is told which camera is current.
        stelmar_fake::addCamera(fakeCamera(0x78));
        manager_->Init(&managerCallbacks_, *models_);
        CCamera* camera = manager_->GetCameraByIndex(0);
        manager_->SetCurrentCamera(camera);
        return camera;
    }
    // A control hit as the control reports it (to the control, then up to the window).
    OSStatus hit(ControlRef control) {
        // The event goes to the control's own target and travels up to the window's handler when
        // the control leaves it unhandled. No mouse tracking takes place, so a test sets the
        // control's value beforehand. The status is what the last handler asked gave back:
        // eventNotHandledErr when nobody took the hit.
        EventRef e = nullptr;
        CreateEvent(nullptr, kEventClassControl, kEventControlHit, 0, 0, &e);
        SetEventParameter(e, kEventParamDirectObject, typeControlRef, sizeof control, &control);
        const OSStatus s = SendEventToEventTarget(e, GetControlEventTarget(control));
        ReleaseEvent(e);
        return s;
    }
    // Runs the steps one after the other from the application event loop, which the last one must end.
    void inLoop(std::vector<std::function<void()>> steps) {
        // Taken before the vector is moved away. A loop that ends before its last step shows up as
        // a smaller count.
        const size_t count = steps.size();
        EXPECT_EQ(LoopSteps().run(std::move(steps)), count);
    }

    CallLog log_;
    // Written by the makers during Init and owned by the main window; a second init replaces both
    // objects and these pointers with them.
    RecordingLiveWindow* live_ = nullptr;
    RecordingGalleryWindow* gallery_ = nullptr;
    FakeApplicationCallback app_;
    FakeCameraMgrCallback managerCallbacks_;
    std::unique_ptr<CPrefs> prefs_;
    std::unique_ptr<CModels> models_;
    std::unique_ptr<CCameraManager> manager_;
    std::unique_ptr<CCameraDrawer> cameraDrawer_;
    std::unique_ptr<CMeasurementDrawer> measurementDrawer_;
    std::unique_ptr<RecordingFluorescenceDrawer> fluorescenceDrawer_;
    std::unique_ptr<CTimeLapseDrawer> timeLapseDrawer_;
    // Declared after the objects it refers to, so that even plain member destruction, which runs
    // in reverse, would take it down before them.
    std::unique_ptr<CMainWindow> main_;
    WindowRef w_ = nullptr;
};

TEST_F(MainWindowTest, EveryListedControlReachesItsActionWithTheValueItTakes) {
    init();
    // Each control's value is set to 70000 (its maximum raised): a 16-bit value reads 32767.
    const struct {
        // The 4000 numbers are hit while the window is still in live mode and yet reach the
        // gallery object: a hit is routed by the control's number and not by the current mode.
        SInt32 id;
        const char* call;
    } routes[] = {
        {2002, "live.Handle_Button_Exposure(32767)"}, {2003, "live.HandleButton_ZoomIn"},
        {2004, "live.HandleButton_ZoomOut"}, {2005, "live.Handle_Button_Hand(32767)"},
        {2006, "live.HandleButton_Rotation"}, {2007, "live.Handle_Button_Crop(32767)"},
        {2008, "live.Handle_Button_Balance(32767)"}, {2009, "live.Handle_Button_ResetBalance"},
        {2010, "live.Handle_Button_Capture"}, {2011, "live.Handle_Slider_Exposure_Cam"},
        {2012, "live.Handle_Slider_Gain_Cam"}, {2015, "live.Handle_Button_AutoExposure"},
        {2016, "live.Handle_Menu_LiveResolution(70000)"}, {2026, "live.Handle_Button_Gray"},
        {2027, "live.Handle_Menu_CaptureResolution(70000)"}, {2031, "live.Handle_Button_StopCapture"},
        {2033, "live.Handle_Slider_Saturation_Cam"}, {2035, "live.Handle_Slider_Gamma"},
        {2038, "live.Handle_Check_MinimizeGain"}, {2042, "live.Handle_Slider_ColorBalance_Red"},
        {2043, "live.Handle_Slider_ColorBalance_Green"}, {2044, "live.Handle_Slider_ColorBalance_Blue"},
        {2048, "live.Handle_Slider_Contrast"}, {2050, "live.Handle_Slider_Brightness"},
        {2052, "live.Handle_Button_GraphTool_Live(32767)"}, {2053, "live.Handle_Menu_GraphTool_Live(32767)"},
        {2054, "live.Reset_Contrast"}, {2055, "live.Reset_Brightness"}, {2056, "live.Reset_Gamma"},
        {2057, "live.Reset_Saturation"}, {2058, "live.Reset_ColorBalance_Red"},
        {2059, "live.Reset_ColorBalance_Green"}, {2060, "live.Reset_ColorBalance_Blue"},
        {2061, "live.Reset_HistogramLevels"}, {2063, "live.Handle_MenuButton_Camera"},
        {4002, "gallery.Handle_Button_Exposure(32767)"}, {4003, "gallery.HandleButton_ZoomIn"},
        {4004, "gallery.HandleButton_ZoomOut"}, {4005, "gallery.Handle_Button_Hand(32767)"},
        {4006, "gallery.HandleButton_Rotation"}, {4007, "gallery.Handle_Button_Crop(32767)"},
        {4008, "gallery.Handle_Button_Balance(32767)"}, {4009, "gallery.Handle_Button_ResetBalance"},
        {4026, "gallery.Handle_Button_Gray"}, {4027, "gallery.ChangeGallery"}, {4054, "gallery.Reset_Contrast"},
        {4055, "gallery.Reset_Brightness"}, {4056, "gallery.Reset_Gamma"}, {4057, "gallery.Reset_Saturation"},
        {4058, "gallery.Reset_ColorBalance_Red"}, {4059, "gallery.Reset_ColorBalance_Green"},
        {4060, "gallery.Reset_ColorBalance_Blue"}, {4061, "gallery.Reset_HistogramLevels"},
    };
    for (const auto& r : routes) {
        ControlRef c = GetWindowItem(w_, r.id);
        ASSERT_NE(c, nullptr) << r.id;
        // The maximum is raised first because a control's value is limited to its maximum. 70000
        // tells the ways of reading it apart: 32 bits give 70000, the 16-bit call pins to 32767,
        // and plain truncation would give 70000 - 65536 = 4464.
        SetControl32BitMaximum(c, 100000);
        SetControl32BitValue(c, 70000);
        log_.clear();
        EXPECT_EQ(hit(c), noErr) << r.id;
        // The whole log is compared, so a second call caused by the same hit fails as well.
        EXPECT_EQ(log_, CallLog{r.call}) << r.id;
    }
    // The main window's own: the drawer buttons open their drawers, the selectors set the mode.
    const struct {
        // Both 2023 and 4023 stand for the fluorescence drawer, one button in each view.
        SInt32 id;
        WindowRef drawer;
    } buttons[] = {{2000, cameraDrawer_->window},
                   {2022, measurementDrawer_->window},
                   {2023, fluorescenceDrawer_->window},
                   {2024, timeLapseDrawer_->window},
                   {4023, fluorescenceDrawer_->window}};
    for (const auto& b : buttons) {
        EXPECT_EQ(hit(GetWindowItem(w_, b.id)), noErr);
        EXPECT_TRUE(isOpen(b.drawer)) << b.id;
        // Closed directly rather than by its button, so the next button starts with no drawer
        // open; false makes the call wait until the drawer is shut.
        CloseDrawer(b.drawer, false);
    }
    log_.clear();
    // The selector's value is the wanted mode and has to be set before the hit, as a pop-up would
    // have done. The way back through 4063 works because the gallery recorder agrees to stop by
    // default.
    SetControl32BitValue(GetWindowItem(w_, 2062), 2);
    EXPECT_EQ(hit(GetWindowItem(w_, 2062)), noErr);
    EXPECT_EQ(main_->GetMode(), kMainWindowModeGallery);
    SetControl32BitValue(GetWindowItem(w_, 4063), 1);
    EXPECT_EQ(hit(GetWindowItem(w_, 4063)), noErr);
    EXPECT_EQ(main_->GetMode(), kMainWindowModeLive);

    // Unlisted numbers and other signatures are not the window's.
    log_.clear();
    // These controls do exist in the window, so the refusal comes from routing and not from a
    // missing item. The numbers of the two views do not run fully parallel: the selector is 2062
    // in one and 4063 in the other, and 4062 has no action.
    for (SInt32 id : {2001, 2013, 2040, 2041, 4001, 4062, 4100}) {
        ControlRef c = GetWindowItem(w_, id);
        ASSERT_NE(c, nullptr) << id;
        EXPECT_EQ(hit(c), eventNotHandledErr) << id;
    }
    ControlRef reset = GetWindowItem(w_, 2009);
    // Same number, different signature: 2009 alone must not be enough to reach the reset action.
    const ControlID foreign{0x41424344, 2009};  // 'ABCD'
    SetControlID(reset, &foreign);
    EXPECT_EQ(hit(reset), eventNotHandledErr);
    EXPECT_TRUE(log_.empty());
    const ControlID own{kWindowItemSignature, 2009};
    // Put back because the pointer click below needs the button to work again.
    SetControlID(reset, &own);

    // And through the pointer: a click on the button and a choice in the pop-up.
    EXPECT_TRUE(driver_.click(w_, 2009));
    EXPECT_TRUE(driver_.choosePopup(w_, 2062, 2));
    // Only the first entry is checked, because the mode change that follows adds entries of its
    // own.
    EXPECT_EQ(log_.front(), "live.Handle_Button_ResetBalance");
    EXPECT_EQ(main_->GetMode(), kMainWindowModeGallery);
    // One control from each view: switching the mode swaps what is visible, not just the stored
    // mode.
    EXPECT_TRUE(driver_.visible(w_, 4027));
    EXPECT_FALSE(driver_.visible(w_, 2009));
}

TEST_F(MainWindowTest, InitTakesBoundsAndModeFromThePreferencesAndStartsTheModesObject) {
    init(qdRect(300, 200, 1000, 722), 2);
    EXPECT_EQ(rectText(structureOf(w_)), "300,200 1000x722");
    EXPECT_EQ(main_->GetMode(), kMainWindowModeGallery);
    // Both selectors show the mode, although only one of them is in the visible view, so that
    // neither is out of date when the views swap.
    EXPECT_EQ(driver_.value(w_, 2062), 2);
    EXPECT_EQ(driver_.value(w_, 4063), 2);
    // Items 1 and 2 are the containers of the live and the gallery view; exactly one is visible at
    // a time.
    EXPECT_FALSE(driver_.visible(w_, 1));
    EXPECT_TRUE(driver_.visible(w_, 2));
    for (WindowRef d : {cameraDrawer_->window, measurementDrawer_->window, fluorescenceDrawer_->window,
                        timeLapseDrawer_->window})
        EXPECT_EQ(GetDrawerParent(d), w_);
    main_->StartMainWindow();
    // In gallery mode starting the window leaves the live object alone, so no camera is started
    // behind the gallery.
    EXPECT_EQ(log_, CallLog{"gallery.StartGallery"});

    // A mode the preferences should not hold is live; Init again replaces the mode objects.
    init(qdRect(300, 200, 1000, 722), 7);
    // 7 is neither 1 nor 2 and falls back to live.
    EXPECT_EQ(main_->GetMode(), kMainWindowModeLive);
    EXPECT_TRUE(driver_.visible(w_, 1));
    EXPECT_FALSE(driver_.visible(w_, 2));
    // Attached only after Init, which is enough: the current camera is asked for when the window
    // starts, not remembered from Init.
    CCamera* camera = attachCamera();
    ASSERT_NE(camera, nullptr);
    main_->StartMainWindow();
    // The live view is given the camera before it is told to start it.
    EXPECT_EQ(log_, (CallLog{"live.SetCamera", "live.StartCamera"}));
}

TEST_F(MainWindowTest, SettingTheModeSwitchesViewsDrawersAndCameraAndLeavingARefusingGalleryIsUndone) {
    init();
    attachCamera();
    main_->SetMode(kMainWindowModeLive);
    EXPECT_TRUE(log_.empty());  // the mode it has: nothing, no camera restart

    // Live to gallery: the fluorescence drawer stays, the others close.
    main_->Handle_Button_FluorescenceDrawer();
    // Opened while still in live mode, so that the switch has an open drawer it must leave alone.
    ASSERT_TRUE(isOpen(fluorescenceDrawer_->window));
    // Setting the text directly sends no key events, so the stored values checked below come from
    // the mode switch itself.
    SetWindowItemText(w_, 2040, CFSTR("Cell"));
    SetWindowItemText(w_, 2039, CFSTR("Notes"));
    log_.clear();
    main_->SetMode(kMainWindowModeGallery);
    // The order matters: the camera stops before the gallery starts, and the drawer hears of the
    // change in between.
    EXPECT_EQ(log_, (CallLog{"live.StopCamera", "fluorescence.MainWindowModeChanged", "gallery.StartGallery"}));
    EXPECT_TRUE(isOpen(fluorescenceDrawer_->window));
    EXPECT_EQ(appPrefs().mainWindowMode.value, 2);
    EXPECT_EQ(utf8(prefsIF().GetAcquirePrefs()->prefix.GetValue()), "Cell");
    EXPECT_EQ(utf8(prefsIF().GetImageInfoPrefs()->description.GetValue()), "Notes");
    EXPECT_EQ(driver_.value(w_, 2062), 2);
    EXPECT_EQ(driver_.value(w_, 4063), 2);
    EXPECT_TRUE(driver_.visible(w_, 2));
    EXPECT_FALSE(driver_.visible(w_, 1));

    // Back, refused: the selectors show the gallery again and nothing else happens.
    gallery_->mayStop = false;
    log_.clear();
    // As if the user had picked live: the selector already reads 1 when the gallery refuses, so it
    // has to be set back to 2.
    SetControl32BitValue(GetWindowItem(w_, 4063), 1);
    hit(GetWindowItem(w_, 4063));
    // The gallery is asked first and without force. After a refusal there is no drawer
    // notification and no camera start.
    EXPECT_EQ(log_, CallLog{"gallery.StopGallery(0)"});
    EXPECT_EQ(main_->GetMode(), kMainWindowModeGallery);
    EXPECT_EQ(driver_.value(w_, 2062), 2);
    EXPECT_EQ(driver_.value(w_, 4063), 2);
    // Quitting asks the gallery as well, so the same refusal keeps the application running.
    EXPECT_EQ(main_->HandleQuit(), 0);

    // Accepted: the camera starts again in the live view.
    gallery_->mayStop = true;
    log_.clear();
    main_->SetMode(kMainWindowModeLive);
    // Consent comes before any change, which is why a refusal has nothing to undo but the
    // selectors.
    EXPECT_EQ(log_, (CallLog{"gallery.StopGallery(0)", "fluorescence.MainWindowModeChanged", "live.SetCamera",
                             "live.StartCamera"}));
    EXPECT_EQ(appPrefs().mainWindowMode.value, 1);
    EXPECT_EQ(main_->HandleQuit(), 1);

    // Live to gallery with the camera drawer open: it closes and the window returns.
    const Rect before = qdRect(850, 60, 1000, 722);
    SetWindowBounds(w_, kWindowStructureRgn, &before);
    // Still open from the first switch; closed here so that the camera drawer alone affects the
    // window's place.
    CloseDrawer(fluorescenceDrawer_->window, false);
    main_->Handle_Button_CameraDrawer();
    ASSERT_TRUE(isOpen(cameraDrawer_->window));
    ASSERT_TRUE(main_->IsReduced());
    main_->SetMode(kMainWindowModeGallery);
    EXPECT_FALSE(isOpen(cameraDrawer_->window));
    // Closing the drawer as part of the mode switch also has to expand the window, just as its
    // button would.
    EXPECT_EQ(rectText(structureOf(w_)), rectText(before));
}

TEST_F(MainWindowTest, AnOpeningDrawerMovesTheWindowLeftByTheOverflowAndClosingMovesItBack) {
    init(qdRect(800, 60, 1000, 722));
    WindowRef drawer = measurementDrawer_->window;
    // Measured from the real drawer, so the expected places follow if its layout changes.
    const int drawerWidth = structureOf(drawer).right - structureOf(drawer).left;
    // 1800 + drawer - 11 passes 1920 by the overflow.
    const int overflow = 1800 + drawerWidth - 11 - 1920;
    // A drawer of 131 pixels or less would fit, and the test would then prove nothing.
    ASSERT_GT(overflow, 0);
    main_->Handle_Button_MeasurementDrawer();
    EXPECT_TRUE(isOpen(drawer));
    EXPECT_TRUE(main_->IsReduced());
    // Only the left position changes while there is room; width and height stay.
    EXPECT_EQ(rectText(structureOf(w_)), rectText(qdRect(800 - overflow, 60, 1000, 722)));
    main_->Handle_Button_MeasurementDrawer();
    EXPECT_FALSE(isOpen(drawer));
    EXPECT_FALSE(main_->IsReduced());
    EXPECT_EQ(rectText(structureOf(w_)), "800,60 1000x722");

    // A window that fits, even to the last pixel, does not move.
    for (int left : {100, 1920 - 1000 - drawerWidth + 11}) {
        const Rect fits = qdRect(SInt16(left), 60, 1000, 722);
        SetWindowBounds(w_, kWindowStructureRgn, &fits);
        main_->Handle_Button_MeasurementDrawer();
        EXPECT_FALSE(main_->IsReduced()) << left;
        EXPECT_EQ(rectText(structureOf(w_)), rectText(fits));
        // Closes the drawer again, so the next round's press opens it.
        main_->Handle_Button_MeasurementDrawer();
    }

    // Too wide to move far enough: the left edge stops at the screen's and the window narrows.
    const Rect wide = qdRect(200, 60, 1900, 722);
    SetWindowBounds(w_, kWindowStructureRgn, &wide);
    // With a 300 wide drawer this is 469, but only 200 pixels are free on the left. The left edge
    // stops at 0 and the right edge still moves the full 469, from 2100 to 1631, which becomes the
    // new width.
    const int wideOverflow = 2100 + drawerWidth - 11 - 1920;
    ASSERT_GT(wideOverflow, 200);
    main_->Handle_Button_MeasurementDrawer();
    EXPECT_EQ(rectText(structureOf(w_)), rectText(qdRect(0, 60, 2100 - wideOverflow, 722)));
    main_->Handle_Button_MeasurementDrawer();
    // Expanding restores the full 1900 width as well as the position.
    EXPECT_EQ(rectText(structureOf(w_)), rectText(wide));
}

TEST_F(MainWindowTest, AWindowTheUserMovedStaysAndOneDrawerAfterAnotherReturnsToTheFirstPlace) {
    const Rect start = qdRect(850, 60, 1000, 722);
    init(start);
    main_->Handle_Button_TimeLapseDrawer();
    ASSERT_TRUE(main_->IsReduced());
    // Differs from where the opening drawer put the window, which is how a move by the user is
    // recognised; closing must then not pull the window back to 850.
    const Rect moved = qdRect(40, 90, 1000, 722);
    SetWindowBounds(w_, kWindowStructureRgn, &moved);
    main_->Handle_Button_TimeLapseDrawer();
    EXPECT_FALSE(isOpen(timeLapseDrawer_->window));
    EXPECT_EQ(rectText(structureOf(w_)), rectText(moved));

    // One at a time: each button closes the open drawer; the window goes back to where it stood first.
    SetWindowBounds(w_, kWindowStructureRgn, &start);
    // Four drawers in a row without closing one by its own button. The place to return to is the
    // one before the first drawer; a place saved from an already shifted window would leave it
    // left of 850 at the end.
    main_->Handle_Button_CameraDrawer();
    main_->Handle_Button_MeasurementDrawer();
    EXPECT_FALSE(isOpen(cameraDrawer_->window));
    EXPECT_TRUE(isOpen(measurementDrawer_->window));
    main_->Handle_Button_FluorescenceDrawer();
    main_->Handle_Button_TimeLapseDrawer();
    EXPECT_FALSE(isOpen(measurementDrawer_->window));
    EXPECT_FALSE(isOpen(fluorescenceDrawer_->window));
    EXPECT_TRUE(isOpen(timeLapseDrawer_->window));
    main_->Handle_Button_TimeLapseDrawer();
    // Only the last drawer is closed by its own button, and that one step has to undo the whole
    // chain.
    EXPECT_EQ(rectText(structureOf(w_)), rectText(start));
    EXPECT_FALSE(main_->IsReduced());
}

TEST_F(MainWindowTest, TheFluorescenceDrawersItemsFollowTheModeAndItsButtonsAreSetAndReset) {
    init();
    WindowRef drawer = fluorescenceDrawer_->window;
    for (SInt32 mode : {1, 2}) {
        // Written straight into the preferences, so the main window's own mode stays live in both
        // rounds: the drawer's items follow the stored mode. As the recorder leaves out the real
        // MainWindowModeChanged, the enabling seen here happens when the drawer is opened.
        appPrefs().mainWindowMode.value = mode;
        main_->Handle_Button_FluorescenceDrawer();
        ASSERT_TRUE(isOpen(drawer));
        EXPECT_EQ(IsWindowItemEnabled(drawer, 1000), mode == 1);
        EXPECT_EQ(IsWindowItemEnabled(drawer, 700), mode == 1);
        EXPECT_EQ(IsWindowItemEnabled(drawer, 2000), mode == 2);
        EXPECT_EQ(IsWindowItemEnabled(drawer, 600), mode == 2);
        // Closes the drawer, so that the second round opens it afresh in mode 2.
        main_->Handle_Button_FluorescenceDrawer();
    }
    // One call sets the button in both views, since they share the drawer and would otherwise
    // disagree after a mode switch.
    main_->SetDrawerButton_Fluorescence();
    EXPECT_EQ(driver_.value(w_, 2023), 1);
    EXPECT_EQ(driver_.value(w_, 4023), 1);
    main_->ResetDrawerButton_Fluorescence();
    EXPECT_EQ(driver_.value(w_, 2023), 0);
    EXPECT_EQ(driver_.value(w_, 4023), 0);
    for (SInt32 id : {2000, 2022, 2024})
        MySetControlValue(w_, id, 1);
    main_->ResetDrawerButton_Camera();
    main_->ResetDrawerButton_Measurement();
    main_->ResetDrawerButton_TimeLapse();
    for (SInt32 id : {2000, 2022, 2024})
        EXPECT_EQ(driver_.value(w_, id), 0) << id;
}

TEST_F(MainWindowTest, KeysMovesContextClicksAndTheCameraGoToTheObjectOfTheMode) {
    init();
    FakeLiveImage driver;
    // GetLiveImageIF hands this out, so halting and starting the live image can be observed
    // separately from the log.
    live_->driver = &driver;
    EventRef e = nullptr;
    // One event serves the key and the mouse calls alike, because the recorders do not look into
    // it.
    CreateEvent(nullptr, kEventClassKeyboard, kEventRawKeyDown, 0, 0, &e);
    EXPECT_EQ(main_->HandleKey(e), noErr);
    main_->HandleMouseMoved(e);
    main_->HandleSelectAll();
    main_->HaltLiveImage();
    main_->StartLiveImage();
    main_->StopCamera();
    main_->StartCamera();  // no current camera: nothing
    main_->CameraRemoved();
    main_->ResetWindow();
    // ResetWindow reaches both mode objects although the window is in live mode, while the other
    // calls go to the live object alone.
    EXPECT_EQ(log_, (CallLog{"live.HandleKey", "live.HandleMouseMoved", "live.HandleSelectAll", "live.StopCamera",
                             "live.SetCamera(null)", "live.StopCamera", "live.CameraRemoved", "live.ResetWindow",
                             "live.SetDescriptionString", "live.SetPrefixString", "gallery.ResetWindow"}));
    EXPECT_EQ(driver.Names(), (std::vector<std::string>{"HaltLiveImage", "StartLiveImage"}));
    EXPECT_EQ(driver.Calls()[1].integers, std::vector<long long>{0});
    // Item 2001 has no control action, yet the context click is passed on: it goes by the mode and
    // not by the list of control numbers.
    EXPECT_TRUE(driver_.contextClick(w_, 2001));
    EXPECT_EQ(log_.back(), "live.HandleContextMenu");

    main_->SetMode(kMainWindowModeGallery);
    log_.clear();
    driver.Clear();
    // The gallery takes no keys from the main window: the event is reported as unhandled, so other
    // handlers can still have it, and the log shows no live.HandleKey.
    EXPECT_EQ(main_->HandleKey(e), eventNotHandledErr);
    main_->HandleMouseMoved(e);
    main_->HandleSelectAll();
    main_->HaltLiveImage();
    main_->StartLiveImage();
    main_->StopCamera();
    main_->StopMainWindow();
    main_->CameraRemoved();
    EXPECT_TRUE(driver_.contextClick(w_, 4002));
    // Stopping the camera, stopping the window and losing the camera leave a single live entry
    // between them: in gallery mode the live view is not told to stop again, but its camera is
    // still taken away.
    EXPECT_EQ(log_, (CallLog{"gallery.HandleMouseMoved", "gallery.HandleSelectAll", "live.SetCamera(null)",
                             "gallery.HandleContextMenu"}));
    // Neither halting nor starting may touch the live image while the gallery is shown.
    EXPECT_TRUE(driver.Names().empty());
    ReleaseEvent(e);
}

TEST_F(MainWindowTest, ThePrefixFieldStoresThePrefixAfterEveryKey) {
    init();
    // An earlier value that differs from the typed text, so that finding "Cell" proves it was
    // replaced.
    prefsIF().GetAcquirePrefs()->prefix.SetValue(CFSTR("Old"));
    SetWindowItemText(w_, 2040, CFSTR(""));
    EXPECT_TRUE(driver_.type(w_, 2040, "Cell"));
    EXPECT_EQ(driver_.text(w_, 2040), "Cell");
    EXPECT_EQ(utf8(prefsIF().GetAcquirePrefs()->prefix.GetValue()), "Cell");
    // Four characters, four updates: the next image's name is refreshed after every key and not
    // once at the end.
    EXPECT_EQ(std::count(log_.begin(), log_.end(), "live.SetNextImageString"), 4);
    EXPECT_EQ(GetControlReference(GetWindowItem(w_, 2040)), intptr_t(main_.get()));
}

TEST_F(MainWindowTest, ClosingQuitsUnlessTheGalleryRefusesAndABusResetQuitsAfterItsMessage) {
    init();
    main_->SetMode(kMainWindowModeGallery);
    gallery_->mayStop = false;
    bool stillThere = false;
    // The close is reported as handled even when refused. That keeps the standard window handler
    // from disposing of the window.
    inLoop({[&] { EXPECT_EQ(CarbonStandInCloseWindow(w_), noErr); },
            [&] {
                // Looked at in a second step, after the loop has turned once, because a quit begun
                // by the first close would take effect only there. In that case this step would
                // not run, and both stillThere and the step count would show it.
                stillThere = CarbonStandInIsWindow(w_) && IsWindowVisible(w_);
                gallery_->mayStop = true;
                CarbonStandInCloseWindow(w_);  // quits now
            }});
    EXPECT_TRUE(stillThere);
    // Even an accepted close leaves the window in place: it quits the application instead of
    // destroying the window.
    EXPECT_TRUE(CarbonStandInIsWindow(w_));

    // The answer is prepared before the sheet appears, since the message has to be dismissed
    // before the loop quits.
    driver_.answerAlert(kAlertStdAlertOKButton);
    // A null camera is accepted here. The single step does not end the loop itself, so inLoop
    // returns only because ContinueCamera makes it quit.
    inLoop({[&] { main_->ContinueCamera(nullptr); }});
    ASSERT_EQ(driver_.alerts().size(), 1u);
    EXPECT_EQ(driver_.alerts()[0].kind, "sheet");
    EXPECT_EQ(driver_.alerts()[0].parent, w_);
    EXPECT_EQ(driver_.alerts()[0].message, take(MyCFCopyLocalizedString(CFSTR("k_BusReset_Message"))));
}

TEST_F(MainWindowTest, ExitClosesEveryDrawerAndStoresBoundsPrefixAndDescription) {
    const Rect start = qdRect(850, 60, 1000, 722);
    init(start);
    main_->Handle_Button_MeasurementDrawer();
    // The window must really be shifted, or the bounds check below could not tell the two places
    // apart.
    ASSERT_TRUE(main_->IsReduced());
    SetWindowItemText(w_, 2040, CFSTR("P"));
    SetWindowItemText(w_, 2039, CFSTR("D"));
    // A value no window here has, so the bounds found afterwards must have been written by Exit.
    appPrefs().mainWindowPos.SetValue(qdRect(0, 0, 10, 10));
    main_->Exit();
    EXPECT_FALSE(isOpen(measurementDrawer_->window));
    // The original place is stored, not the shifted one. Exit therefore has to close the drawers
    // and let the window return before it reads the bounds; the other way round, the window would
    // start further left the next time.
    EXPECT_EQ(rectText(appPrefs().mainWindowPos.GetValue()), rectText(start));
    EXPECT_EQ(utf8(prefsIF().GetAcquirePrefs()->prefix.GetValue()), "P");
    EXPECT_EQ(utf8(prefsIF().GetImageInfoPrefs()->description.GetValue()), "D");
}

/*
 * Runs the main window, which shows either the live view or the gallery and passes input to the
 * object behind the visible one. Init has to come first: it stores the collaborators, creates both
 * mode objects and restores the last mode, after which StartMainWindow sets the camera or gallery
 * going. A control hit passes through WindowHandler to HandleControlHit, which finds its action in
 * a table of member pointers. The drawer buttons keep one drawer open at a time, and the window
 * moves aside for it and back, using the bounds remembered in savedBounds_ and openedBounds_.
 */
#include "capture/windows/main/MainWindow.h"

#include <type_traits>
#include <variant>

#include "capture/framework/camera/CCameraManager.h"
#include "capture/framework/interfaces/CLiveImageIF.h"
#include "capture/framework/prefs/CPrefsGroups.h"
#include "capture/framework/prefs/CPrefsIF.h"
#include "capture/framework/util/TextNumbers.h"
#include "capture/framework/util/WindowItems.h"
#include "capture/framework/windows/CCameraDrawer.h"
#include "capture/framework/windows/CMessageWindow.h"
#include "capture/windows/fluorescence/FluorescenceDrawer.h"
#include "capture/windows/gallery/GalleryWindow.h"
#include "capture/windows/live/LiveWindow.h"
#include "capture/windows/measure/MeasurementDrawer.h"
#include "capture/windows/timelapse/TimeLapseDrawer.h"
#include "platform/carbon/IBCarbonRuntime.h"

namespace {

// Init and SetMode pass mode_ itself as an item number when they show or hide a view, so these two
// must equal the MainWindowMode values.
constexpr SInt32 kLiveViewItem = 1;
constexpr SInt32 kGalleryViewItem = 2;
constexpr SInt32 kCameraDrawerButton = 2000;
constexpr SInt32 kMeasurementDrawerButton = 2022;
// The live view and the gallery each have a button for the one fluorescence drawer, and the two
// are set and reset together.
constexpr SInt32 kFluorescenceDrawerButtonLive = 2023;
constexpr SInt32 kFluorescenceDrawerButtonGallery = 4023;
constexpr SInt32 kTimeLapseDrawerButton = 2024;
constexpr SInt32 kLiveModeSelector = 2062;
constexpr SInt32 kGalleryModeSelector = 4063;
constexpr SInt32 kPrefixField = 2040;
// How far a drawer's structure overlaps its parent's.
constexpr int kDrawerOverlap = 11;

// The maker is a static inside a function, so it exists whenever it is first asked for. The
// reference lets SetModeObjectMakers replace it; while it is empty, Init creates the real window.
CMainWindow::LiveWindowMaker& liveWindowMaker() {
    static CMainWindow::LiveWindowMaker maker;
    return maker;
}

CMainWindow::GalleryWindowMaker& galleryWindowMaker() {
    static CMainWindow::GalleryWindowMaker maker;
    return maker;
}

// A drawer still sliding open counts as open, so a second click closes it. One that is closing, or
// null, counts as closed.
bool drawerIsOpen(WindowRef drawer) {
    const WindowDrawerState state = drawer ? GetDrawerState(drawer) : WindowDrawerState(kWindowDrawerClosed);
    return state == kWindowDrawerOpen || state == kWindowDrawerOpening;
}

bool sameRect(const Rect& a, const Rect& b) {
    return a.top == b.top && a.left == b.left && a.bottom == b.bottom && a.right == b.right;
}

// A control's action: on the main window, the live window or the gallery window, given nothing, the
// control's 16-bit value or its 32-bit value.
using MainRoute = void (CMainWindow::*)();
using MainRoute32 = void (CMainWindow::*)(SInt32);
using LiveRoute = void (CLiveWindow::*)();
using LiveRoute16 = void (CLiveWindow::*)(SInt16);
using LiveRoute32 = void (CLiveWindow::*)(SInt32);
using GalleryRoute = void (CGalleryWindow::*)();
using GalleryRoute16 = void (CGalleryWindow::*)(SInt16);
using ControlAction = std::variant<MainRoute, MainRoute32, LiveRoute, LiveRoute16, LiveRoute32, GalleryRoute,
                                   GalleryRoute16>;
// Pairs a control's number with what it does. The type of the member pointer also tells which
// object is called and which value of the control it gets.
struct ControlRoute {
    SInt32 number;
    ControlAction action;
};

} // namespace

CMainWindow& CMainWindow::GetInstance() {
    static CMainWindow mainWindow;
    return mainWindow;
}

// Has effect only on a later Init, which is where the makers are read. What they return is deleted
// by this window, so it must come from new.
void CMainWindow::SetModeObjectMakers(LiveWindowMaker live, GalleryWindowMaker gallery) {
    liveWindowMaker() = std::move(live);
    galleryWindowMaker() = std::move(gallery);
}

CMainWindow::CMainWindow() : CWindow(CFSTR("main"), CFSTR("MainWindow")) {
    if (!window)
        return;
    Rect content{};
    GetWindowBounds(window, kWindowContentRgn, &content);
    // The size the window has in the nib becomes its least size; no greatest size is given.
    const HISize minimum{double(content.right - content.left), double(content.bottom - content.top)};
    SetWindowResizeLimits(window, &minimum, nullptr);
    BuildViews();
    // Both views start hidden. Init shows the one for the stored mode.
    HideWindowItem(window, kLiveViewItem);
    HideWindowItem(window, kGalleryViewItem);

    static const EventTypeSpec kHit[] = {{kEventClassControl, kEventControlHit}};
    static const EventTypeSpec kContext[] = {{kEventClassControl, kEventControlContextualMenuClick}};
    static const EventTypeSpec kClose[] = {{kEventClassWindow, kEventWindowClose}};
    InstallHandler(WindowHandler, 1, kHit, this);
    InstallHandler(ContextMenuHandler, 1, kContext, this);
    InstallHandler(WindowCloseHandler, 1, kClose, this);
    if (ControlRef prefix = GetWindowItem(window, kPrefixField)) {
        // Typing reaches the field as key events, while commands such as paste come as command
        // events, so both classes are needed to notice a changed prefix.
        static const EventTypeSpec kPrefixEvents[] = {{kEventClassKeyboard, kEventRawKeyDown},
                                                      {kEventClassKeyboard, kEventRawKeyRepeat},
                                                      {kEventClassCommand, kEventCommandProcess}};
        prefixKeyHandler_ = NewEventHandlerUPP(KeyHandler);
        // The handler's data is the field, not this object, which is why the next line keeps this
        // object in the field's reference for KeyHandler to find.
        InstallControlEventHandler(prefix, prefixKeyHandler_, 3, kPrefixEvents, prefix, nullptr);
        MySetControlReference(window, kPrefixField, intptr_t(this));
    }
}

CMainWindow::~CMainWindow() {
    // The mode objects were given this window when they were created, so they go while it still
    // exists.
    delete liveWindow_;
    delete galleryWindow_;
    // The event handlers test these pointers, so an event that arrives while the window is being
    // disposed of finds null instead of a deleted object.
    liveWindow_ = nullptr;
    galleryWindow_ = nullptr;
    Dispose();  // the field's handler goes with the window, before its procedure
    if (prefixKeyHandler_)
        DisposeEventHandlerUPP(prefixKeyHandler_);
}

// Each view is laid out in a nib window of its own. That window is created only to take the view
// out of it and is then disposed of.
void CMainWindow::BuildViews() {
    CFBundleRef bundle = CFBundleGetBundleWithIdentifier(kApplicationBundleIdentifier);
    IBNibRef nib = nullptr;
    HIViewRef content = nullptr;
    if (!bundle || CreateNibReferenceWithCFBundle(bundle, CFSTR("main"), &nib) != noErr)
        return;
    HIViewFindByID(HIViewGetRoot(window), kHIViewWindowContentID, &content);
    const struct {
        CFStringRef windowName;
        SInt32 item;
    } views[] = {{CFSTR("_Acquire"), kLiveViewItem}, {CFSTR("_Gallery"), kGalleryViewItem}};
    for (const auto& v : views) {
        WindowRef source = nullptr;
        // If one window cannot be created, the other view is still built.
        if (CreateWindowFromNib(nib, v.windowName, &source) != noErr || !source)
            continue;
        // Adding the view to the main window's content takes it away from its old parent, so
        // disposing of the source window below does not destroy it.
        if (ControlRef view = GetWindowItem(source, v.item); view && content)
            HIViewAddSubview(content, view);
        DisposeWindow(source);
    }
    DisposeNibReference(nib);
}

// Only the addresses of the arguments are kept, so all of them must outlive their use here. Init
// starts neither camera nor gallery; that is left to StartMainWindow.
void CMainWindow::Init(CApplicationCallbackIF& application, CAppPrefs& appPrefs, CPrefsIF& prefs, CModels& models,
                       CCameraManager& cameraManager, CCameraDrawer& cameraDrawer,
                       CMeasurementDrawer& measurementDrawer, CFluorescenceDrawer& fluorescenceDrawer,
                       CTimeLapseDrawer& timeLapseDrawer) {
    application_ = &application;
    appPrefs_ = &appPrefs;
    prefs_ = &prefs;
    models_ = &models;
    cameraManager_ = &cameraManager;
    cameraDrawer_ = &cameraDrawer;
    measurementDrawer_ = &measurementDrawer;
    fluorescenceDrawer_ = &fluorescenceDrawer;
    timeLapseDrawer_ = &timeLapseDrawer;

    // On a second Init the earlier pair is deleted first; on the first both are null and nothing
    // happens.
    delete liveWindow_;
    delete galleryWindow_;
    liveWindow_ = liveWindowMaker()
                      ? liveWindowMaker()(application, appPrefs, prefs, models, cameraManager, cameraDrawer,
                                          measurementDrawer, fluorescenceDrawer, timeLapseDrawer, window)
                      : new CLiveWindow(application, appPrefs, prefs, models, cameraManager, cameraDrawer,
                                        measurementDrawer, fluorescenceDrawer, timeLapseDrawer, window);
    galleryWindow_ = galleryWindowMaker()
                         ? galleryWindowMaker()(application, appPrefs, prefs, fluorescenceDrawer, window)
                         : new CGalleryWindow(application, appPrefs, prefs, fluorescenceDrawer, window);

    WindowRef drawers[4];
    DrawerWindows(drawers);
    // Drawers need a parent before they can be opened. A drawer whose window is null is passed
    // over.
    for (WindowRef drawer : drawers)
        if (drawer && window)
            SetDrawerParent(drawer, window);

    const Rect bounds = appPrefs.mainWindowPos.GetValue();
    SetBounds(&bounds);
    const SInt32 stored = appPrefs.mainWindowMode.value;
    // Any stored value other than the gallery's, including one out of range, starts the window in
    // live mode.
    mode_ = stored == kMainWindowModeGallery ? kMainWindowModeGallery : kMainWindowModeLive;
    HideWindowItem(window, mode_ == kMainWindowModeLive ? kGalleryViewItem : kLiveViewItem);
    ShowWindowItem(window, mode_, true);
    ShowModeSelectors(mode_);
}

// The order is fixed and missing drawers are null, so callers must test each entry before using
// it.
void CMainWindow::DrawerWindows(WindowRef out[4]) const {
    out[0] = cameraDrawer_ ? cameraDrawer_->window : nullptr;
    out[1] = measurementDrawer_ ? measurementDrawer_->window : nullptr;
    out[2] = fluorescenceDrawer_ ? fluorescenceDrawer_->window : nullptr;
    out[3] = timeLapseDrawer_ ? timeLapseDrawer_->window : nullptr;
}

// Each view carries its own mode selector. Setting both keeps the one that is hidden right for
// when its view is shown.
void CMainWindow::ShowModeSelectors(SInt32 value) {
    MySetControlValue(window, kLiveModeSelector, SInt16(value));
    MySetControlValue(window, kGalleryModeSelector, SInt16(value));
}

void CMainWindow::StartMainWindow() {
    if (!liveWindow_ || !galleryWindow_)
        return;
    if (mode_ == kMainWindowModeLive) {
        CCamera* camera = cameraManager_->GetCurrentCamera();
        liveWindow_->SetCamera(camera);
        liveWindow_->StartCamera(camera);
    } else {
        galleryWindow_->StartGallery();
    }
}

// Does nothing to a gallery, which is stopped where its refusal can be respected: in SetMode,
// HandleQuit and WindowCloseHandler.
void CMainWindow::StopMainWindow() {
    if (liveWindow_ && mode_ == kMainWindowModeLive)
        liveWindow_->StopCamera();
}

// Both strings belong to this method once returned and are released after being stored. A null
// string leaves the stored preference as it was. liveWindow_ is not tested here, so callers must
// have done that.
void CMainWindow::StorePrefixAndDescription() {
    if (CFStringRef prefix = liveWindow_->GetPrefixString()) {
        prefs_->GetAcquirePrefs()->prefix.SetValue(prefix);
        CFRelease(prefix);
    }
    if (CFStringRef description = liveWindow_->GetDescriptionString()) {
        prefs_->GetImageInfoPrefs()->description.SetValue(description);
        CFRelease(description);
    }
}

void CMainWindow::CloseVisibleDrawer(WindowRef drawer) {
    if (drawer && IsWindowVisible(drawer)) {
        // The false asks for a close that is finished on return, so the window moves back only
        // after the drawer has gone.
        CloseDrawer(drawer, false);
        ExpandWindow();
    }
}

void CMainWindow::Exit() {
    if (!liveWindow_)
        return;
    // The measurement drawer too: a window left reduced for it would be stored moved and narrowed.
    WindowRef drawers[4];
    DrawerWindows(drawers);
    for (WindowRef drawer : drawers)
        CloseVisibleDrawer(drawer);
    // The bounds are read after the drawers have closed, because ExpandWindow may just have put
    // the window back where it belongs.
    Rect bounds{};
    GetBounds(&bounds);
    appPrefs_->mainWindowPos.SetValue(bounds);
    StorePrefixAndDescription();
}

// The number comes from a control, so it is checked before it is turned into the enumeration;
// other values are ignored.
void CMainWindow::SetModeFromControl(SInt32 value) {
    if (value == kMainWindowModeLive || value == kMainWindowModeGallery)
        SetMode(MainWindowMode(value));
}

// Leaves the old mode completely before entering the new one. A gallery may refuse to stop, and
// then nothing has been changed yet and the switch is given up.
void CMainWindow::SetMode(MainWindowMode mode) {
    if (mode == mode_ || !liveWindow_ || (mode != kMainWindowModeLive && mode != kMainWindowModeGallery))
        return;
    CCamera* camera = cameraManager_->GetCurrentCamera();
    if (mode_ == kMainWindowModeLive) {
        // The fluorescence drawer is not closed here, as the gallery has a button for it too; it
        // is told of the change further down.
        CloseVisibleDrawer(cameraDrawer_->window);
        CloseVisibleDrawer(measurementDrawer_->window);
        CloseVisibleDrawer(timeLapseDrawer_->window);
        if (camera)
            liveWindow_->StopCamera();
    } else if (!galleryWindow_->StopGallery(0)) {
        // The click has already moved the selector, so both selectors are set back to the gallery
        // that stays.
        ShowModeSelectors(kMainWindowModeGallery);
        return;
    }
    // Must come before mode_ changes, because mode_ still names the view to be hidden.
    HideWindowItem(window, mode_);
    mode_ = mode;
    ShowModeSelectors(mode_);
    ShowWindowItem(window, mode_, true);
    // Stored at once and not at exit, since Handle_Button_FluorescenceDrawer reads the mode from
    // this preference.
    appPrefs_->mainWindowMode.value = mode_;
    fluorescenceDrawer_->MainWindowModeChanged();
    if (mode_ == kMainWindowModeLive) {
        // Called even with no camera, so that the live view forgets one that went away; only the
        // start depends on having one.
        liveWindow_->SetCamera(camera);
        if (camera)
            liveWindow_->StartCamera(camera);
    } else {
        galleryWindow_->StartGallery();
        // The prefix and description are typed in the live view, so they are saved on leaving it.
        StorePrefixAndDescription();
    }
}

// In gallery mode this does nothing; SetMode starts the current camera when the live view returns.
void CMainWindow::StartCamera() {
    if (!liveWindow_ || mode_ != kMainWindowModeLive)
        return;
    if (CCamera* camera = cameraManager_->GetCurrentCamera())
        liveWindow_->StartCamera(camera);
}

void CMainWindow::StopCamera() {
    if (liveWindow_ && mode_ == kMainWindowModeLive)
        liveWindow_->StopCamera();
}

void CMainWindow::CameraRemoved() {
    if (!liveWindow_)
        return;
    // The camera is dropped in both modes. Stopping is needed only in live mode, as SetMode
    // already stopped the camera on the way to the gallery.
    liveWindow_->SetCamera(nullptr);
    if (mode_ == kMainWindowModeLive) {
        liveWindow_->StopCamera();
        liveWindow_->CameraRemoved();
    }
}

// Shows a message and then ends the application's event loop. The camera passed in is not used.
void CMainWindow::ContinueCamera(CCamera*) {
    CFStringRef message = MyCFCopyLocalizedString(CFSTR("k_BusReset_Message"));
    CMessageWindow alert{};
    alert.Ok_Alert(message, nullptr, 1);
    if (message)
        CFRelease(message);
    QuitApplicationEventLoop();
}

// Speaks to the image driver directly instead of going through StopCamera. StartLiveImage is its
// counterpart, and both do nothing outside live mode or when there is no driver.
void CMainWindow::HaltLiveImage() {
    if (liveWindow_ && mode_ == kMainWindowModeLive)
        if (CLiveImageIF* driver = liveWindow_->GetLiveImageIF())
            driver->HaltLiveImage();
}

void CMainWindow::StartLiveImage() {
    if (liveWindow_ && mode_ == kMainWindowModeLive)
        if (CLiveImageIF* driver = liveWindow_->GetLiveImageIF())
            driver->StartLiveImage(0);
}

// Both views are reset, the hidden one as well.
void CMainWindow::ResetWindow() {
    if (liveWindow_)
        liveWindow_->ResetWindow();
    if (galleryWindow_)
        galleryWindow_->ResetWindow();
}

// A result of 0 means that the gallery would not stop and quitting should be called off. Live mode
// agrees with 1 and leaves the camera running here.
unsigned char CMainWindow::HandleQuit() {
    if (galleryWindow_ && mode_ == kMainWindowModeGallery)
        return galleryWindow_->StopGallery(0) ? 1 : 0;
    return 1;
}

void CMainWindow::HandleSelectAll() {
    if (!liveWindow_)
        return;
    if (mode_ == kMainWindowModeLive)
        liveWindow_->HandleSelectAll();
    else
        galleryWindow_->HandleSelectAll();
}

// In gallery mode the key is reported as not handled, so that it can go on to other handlers.
OSStatus CMainWindow::HandleKey(EventRef event) {
    return liveWindow_ && mode_ == kMainWindowModeLive ? liveWindow_->HandleKey(event) : OSStatus(eventNotHandledErr);
}

OSStatus CMainWindow::HandleMouseMoved(EventRef event) {
    if (!liveWindow_)
        return eventNotHandledErr;
    return mode_ == kMainWindowModeLive ? liveWindow_->HandleMouseMoved(event) : galleryWindow_->HandleMouseMoved(event);
}

// ---- drawers

void CMainWindow::Handle_Button_CameraDrawer() {
    HandleDrawerButton(cameraDrawer_ ? cameraDrawer_->window : nullptr);
}

void CMainWindow::Handle_Button_MeasurementDrawer() {
    HandleDrawerButton(measurementDrawer_ ? measurementDrawer_->window : nullptr);
}

void CMainWindow::Handle_Button_FluorescenceDrawer() {
    WindowRef drawer = fluorescenceDrawer_ ? fluorescenceDrawer_->window : nullptr;
    // Has to be read before HandleDrawerButton, which toggles the drawer and so changes the
    // answer.
    const bool opening = drawer && !drawerIsOpen(drawer);
    HandleDrawerButton(drawer);
    if (!opening)
        return;
    const SInt32 mode = appPrefs_->mainWindowMode.value;
    // With any other stored value the drawer's items stay as they are.
    if (mode != kMainWindowModeLive && mode != kMainWindowModeGallery)
        return;
    const bool live = mode == kMainWindowModeLive;
    // Items 1000 and 700 are enabled in live mode only, items 2000 and 600 in gallery mode only,
    // so each opening sets all four to match the mode.
    for (SInt32 item : {1000, 700}) {
        if (live)
            EnableWindowItem(drawer, item, true);
        else
            DisableWindowItem(drawer, item, true);
    }
    for (SInt32 item : {2000, 600}) {
        if (live)
            DisableWindowItem(drawer, item, true);
        else
            EnableWindowItem(drawer, item, true);
    }
}

void CMainWindow::Handle_Button_TimeLapseDrawer() {
    HandleDrawerButton(timeLapseDrawer_ ? timeLapseDrawer_->window : nullptr);
}

// Works as a toggle. Opening closes the other drawers, makes room, opens the drawer and notes
// where the window ended up, in that order.
void CMainWindow::HandleDrawerButton(WindowRef drawer) {
    if (!drawer || !window)
        return;
    if (drawerIsOpen(drawer)) {
        CloseDrawer(drawer, false);
        ExpandWindow();
        return;
    }
    WindowRef drawers[4];
    DrawerWindows(drawers);
    // The others close without ExpandWindow, so the window does not slide back only to move aside
    // again for the next drawer.
    for (WindowRef other : drawers)
        if (other && other != drawer && drawerIsOpen(other))
            CloseDrawer(other, false);
    // Room is made before opening, while the window still stands at its old place.
    ReduceWindow(drawer);
    OpenDrawer(drawer, GetDrawerCurrentEdge(drawer), false);
    ConstrainWindowToScreen(window, kWindowStructureRgn, kWindowConstrainMoveRegardlessOfFit, nullptr, nullptr);
    // Taken last, after any move by ReduceWindow and the constraint to the screen, because
    // ExpandWindow compares the window with exactly these bounds.
    GetWindowBounds(window, kWindowStructureRgn, &openedBounds_);
}

void CMainWindow::ReduceWindow(WindowRef drawer) {
    if (!drawer || !window)
        return;
    Rect bounds{}, drawerBounds{}, available{};
    GetWindowBounds(window, kWindowStructureRgn, &bounds);
    GetWindowBounds(drawer, kWindowStructureRgn, &drawerBounds);
    GDHandle device = nullptr;
    // If the screen or its free area cannot be found, the window stays where it is and the drawer
    // opens all the same.
    if (GetWindowGreatestAreaDevice(window, kWindowStructureRgn, &device, nullptr) != noErr ||
        GetAvailableWindowPositioningBounds(device, &available) != noErr)
        return;
    // With the window's right edge at 1000 and a drawer 311 wide, need is 1000 + 311 - 11 = 1300.
    // If the screen ends at 1280, overflow is -20 and the window has to go 20 to the left.
    const int need = int(bounds.right) + (int(drawerBounds.right) - int(drawerBounds.left) - kDrawerOverlap);
    const int overflow = int(available.right) - need;
    if (overflow >= 0)
        return;
    // Opening one drawer after another leaves the window reduced: where it stood first is what it returns to.
    if (!reduced_ || !sameRect(bounds, openedBounds_))
        savedBounds_ = bounds;
    reduced_ = true;
    Rect moved = bounds;
    // Overflow is negative here, so adding it to both edges moves the window left at the same
    // width.
    moved.left = SInt16(int(moved.left) + overflow);
    moved.right = SInt16(int(moved.right) + overflow);
    // Only the left edge is held at the screen's edge, so the window gets narrower. Moved by -20,
    // a window from 10 to 1000 would reach from -10 to 980, and on a screen starting at 0 it
    // becomes 0 to 980.
    if (moved.left < available.left)
        moved.left = available.left;
    TransitionWindow(window, kWindowSlideTransitionEffect, kWindowMoveTransitionAction, &moved);
}

// Undoes ReduceWindow, and does nothing if the window never had to make room.
void CMainWindow::ExpandWindow() {
    if (!reduced_ || !window)
        return;
    Rect bounds{};
    GetWindowBounds(window, kWindowStructureRgn, &bounds);
    // A window moved or resized since the drawer opened is left where the user put it. reduced_
    // stays true, but the next ReduceWindow sees the different bounds and saves them as the new
    // place to return to.
    if (!sameRect(bounds, openedBounds_))
        return;
    TransitionWindow(window, kWindowSlideTransitionEffect, kWindowMoveTransitionAction, &savedBounds_);
    reduced_ = false;
}

// Only switches the button off, without touching the drawer. The same holds for the other reset
// methods.
void CMainWindow::ResetDrawerButton_Camera() {
    if (MyGetControlValue(window, kCameraDrawerButton) != 0)
        MySetControlValue(window, kCameraDrawerButton, 0);
}

void CMainWindow::ResetDrawerButton_Measurement() {
    if (MyGetControlValue(window, kMeasurementDrawerButton) != 0)
        MySetControlValue(window, kMeasurementDrawerButton, 0);
}

// The drawer may have been opened from either view, so the buttons of both are switched off.
void CMainWindow::ResetDrawerButton_Fluorescence() {
    for (SInt32 button : {kFluorescenceDrawerButtonLive, kFluorescenceDrawerButtonGallery})
        if (MyGetControlValue(window, button) != 0)
            MySetControlValue(window, button, 0);
}

void CMainWindow::ResetDrawerButton_TimeLapse() {
    if (MyGetControlValue(window, kTimeLapseDrawerButton) != 0)
        MySetControlValue(window, kTimeLapseDrawerButton, 0);
}

// Switches on the buttons of both views, so they agree when the mode changes while the drawer is
// open.
void CMainWindow::SetDrawerButton_Fluorescence() {
    for (SInt32 button : {kFluorescenceDrawerButtonLive, kFluorescenceDrawerButtonGallery})
        if (MyGetControlValue(window, button) == 0)
            MySetControlValue(window, button, 1);
}

// ---- events

OSStatus CMainWindow::HandleControlHit(ControlRef control) {
    ControlID id{};
    // Controls with a foreign signature are turned down, since their numbers could clash with
    // those in the table. Before Init there is no object to route to.
    if (!control || GetControlID(control, &id) != noErr || id.signature != kWindowItemSignature || !liveWindow_)
        return eventNotHandledErr;
    // Numbers from 2000 belong to the live view and from 4000 to the gallery, though the drawer
    // buttons and mode selectors of both lead to this window. A new control needs only a row here,
    // as long as its method has one of the ControlAction signatures.
    static const ControlRoute kRoutes[] = {
        {2000, &CMainWindow::Handle_Button_CameraDrawer},
        {2002, &CLiveWindow::Handle_Button_Exposure},
        {2003, &CLiveWindow::HandleButton_ZoomIn},
        {2004, &CLiveWindow::HandleButton_ZoomOut},
        {2005, &CLiveWindow::Handle_Button_Hand},
        {2006, &CLiveWindow::HandleButton_Rotation},
        {2007, &CLiveWindow::Handle_Button_Crop},
        {2008, &CLiveWindow::Handle_Button_Balance},
        {2009, &CLiveWindow::Handle_Button_ResetBalance},
        {2010, &CLiveWindow::Handle_Button_Capture},
        {2011, &CLiveWindow::Handle_Slider_Exposure_Cam},
        {2012, &CLiveWindow::Handle_Slider_Gain_Cam},
        {2015, &CLiveWindow::Handle_Button_AutoExposure},
        {2016, &CLiveWindow::Handle_Menu_LiveResolution},
        {2022, &CMainWindow::Handle_Button_MeasurementDrawer},
        {2023, &CMainWindow::Handle_Button_FluorescenceDrawer},
        {2024, &CMainWindow::Handle_Button_TimeLapseDrawer},
        {2026, &CLiveWindow::Handle_Button_Gray},
        {2027, &CLiveWindow::Handle_Menu_CaptureResolution},
        {2031, &CLiveWindow::Handle_Button_StopCapture},
        {2033, &CLiveWindow::Handle_Slider_Saturation_Cam},
        {2035, &CLiveWindow::Handle_Slider_Gamma},
        {2038, &CLiveWindow::Handle_Check_MinimizeGain},
        {2042, &CLiveWindow::Handle_Slider_ColorBalance_Red},
        {2043, &CLiveWindow::Handle_Slider_ColorBalance_Green},
        {2044, &CLiveWindow::Handle_Slider_ColorBalance_Blue},
        {2048, &CLiveWindow::Handle_Slider_Contrast},
        {2050, &CLiveWindow::Handle_Slider_Brightness},
        {2052, &CLiveWindow::Handle_Button_GraphTool_Live},
        {2053, &CLiveWindow::Handle_Menu_GraphTool_Live},
        {2054, &CLiveWindow::Reset_Contrast},
        {2055, &CLiveWindow::Reset_Brightness},
        {2056, &CLiveWindow::Reset_Gamma},
        {2057, &CLiveWindow::Reset_Saturation},
        {2058, &CLiveWindow::Reset_ColorBalance_Red},
        {2059, &CLiveWindow::Reset_ColorBalance_Green},
        {2060, &CLiveWindow::Reset_ColorBalance_Blue},
        {2061, &CLiveWindow::Reset_HistogramLevels},
        {2062, &CMainWindow::SetModeFromControl},
        {2063, &CLiveWindow::Handle_MenuButton_Camera},
        {4002, &CGalleryWindow::Handle_Button_Exposure},
        {4003, &CGalleryWindow::HandleButton_ZoomIn},
        {4004, &CGalleryWindow::HandleButton_ZoomOut},
        {4005, &CGalleryWindow::Handle_Button_Hand},
        {4006, &CGalleryWindow::HandleButton_Rotation},
        {4007, &CGalleryWindow::Handle_Button_Crop},
        {4008, &CGalleryWindow::Handle_Button_Balance},
        {4009, &CGalleryWindow::Handle_Button_ResetBalance},
        {4023, &CMainWindow::Handle_Button_FluorescenceDrawer},
        {4026, &CGalleryWindow::Handle_Button_Gray},
        {4027, &CGalleryWindow::ChangeGallery},
        {4054, &CGalleryWindow::Reset_Contrast},
        {4055, &CGalleryWindow::Reset_Brightness},
        {4056, &CGalleryWindow::Reset_Gamma},
        {4057, &CGalleryWindow::Reset_Saturation},
        {4058, &CGalleryWindow::Reset_ColorBalance_Red},
        {4059, &CGalleryWindow::Reset_ColorBalance_Green},
        {4060, &CGalleryWindow::Reset_ColorBalance_Blue},
        {4061, &CGalleryWindow::Reset_HistogramLevels},
        {4063, &CMainWindow::SetModeFromControl},
    };
    for (const ControlRoute& route : kRoutes) {
        if (route.number != id.id)
            continue;
        // Each kind of member pointer can be called on one class only, so the branches are chosen
        // at compile time. SetModeFromControl, for example, takes an SInt32 and therefore gets the
        // control's 32-bit value on this window.
        std::visit(
            [&](auto member) {
                using Member = decltype(member);
                if constexpr (std::is_same_v<Member, MainRoute>)
                    (this->*member)();
                else if constexpr (std::is_same_v<Member, MainRoute32>)
                    (this->*member)(GetControl32BitValue(control));
                else if constexpr (std::is_same_v<Member, LiveRoute>)
                    (liveWindow_->*member)();
                else if constexpr (std::is_same_v<Member, LiveRoute16>)
                    (liveWindow_->*member)(GetControlValue(control));
                else if constexpr (std::is_same_v<Member, LiveRoute32>)
                    (liveWindow_->*member)(GetControl32BitValue(control));
                else if constexpr (std::is_same_v<Member, GalleryRoute>)
                    (galleryWindow_->*member)();
                else
                    (galleryWindow_->*member)(GetControlValue(control));
            },
            route.action);
        // Counts as handled whatever the action did, as the actions return nothing.
        return noErr;
    }
    // Controls with no row in the table are left to other handlers.
    return eventNotHandledErr;
}

OSStatus CMainWindow::WindowHandler(EventHandlerCallRef, EventRef event, void* data) {
    ControlRef control = nullptr;
    if (GetEventParameter(event, kEventParamDirectObject, typeControlRef, nullptr, sizeof control, nullptr,
                          &control) != noErr)
        return eventNotHandledErr;
    // The data pointer is the this given to InstallHandler in the constructor.
    return static_cast<CMainWindow*>(data)->HandleControlHit(control);
}

OSStatus CMainWindow::ContextMenuHandler(EventHandlerCallRef, EventRef event, void* data) {
    auto* self = static_cast<CMainWindow*>(data);
    if (!self->liveWindow_)
        return eventNotHandledErr;
    if (self->mode_ == kMainWindowModeLive)
        self->liveWindow_->HandleContextMenu(event);
    else
        self->galleryWindow_->HandleContextMenu(event);
    // The click is reported as handled whatever the view made of it.
    return noErr;
}

// Closing the window quits the application, unless the gallery refuses to stop. Both ways return
// noErr, which keeps the event from the default handler.
OSStatus CMainWindow::WindowCloseHandler(EventHandlerCallRef, EventRef, void* data) {
    auto* self = static_cast<CMainWindow*>(data);
    // Never the default handling: it would dispose of the window.
    if (self->galleryWindow_ && self->mode_ == kMainWindowModeGallery && !self->galleryWindow_->StopGallery(0))
        return noErr;
    QuitApplicationEventLoop();
    return noErr;
}

OSStatus CMainWindow::KeyHandler(EventHandlerCallRef call, EventRef event, void* data) {
    CallNextEventHandler(call, event);  // the field takes the key or command first
    auto* field = static_cast<ControlRef>(data);
    // Finds the window through the reference that the constructor stored in the field.
    auto* self = reinterpret_cast<CMainWindow*>(GetControlReference(field));
    if (self && self->liveWindow_) {
        // Read after the field has dealt with the event, so the string already includes the key
        // just typed. It is stored each time, without waiting for the field to lose focus.
        if (CFStringRef prefix = self->liveWindow_->GetPrefixString()) {
            self->prefs_->GetAcquirePrefs()->prefix.SetValue(prefix);
            CFRelease(prefix);
        }
        // The next file name begins with the prefix, so it is rebuilt on every such event.
        self->liveWindow_->SetNextImageString();
    }
    // The event was already passed on above; reporting it as not handled would offer it to the
    // field a second time.
    return noErr;
}

/*
 * Connects the capture application's windows, drawers, cameras and preferences. The constructor
 * installs five Carbon handlers on the application target, and these static functions turn menu
 * commands, keys, mouse moves, drawer changes and posted mode events into calls on the windows.
 * Init reads the preferences before handing them to the cameras' choice, the drawers and the main
 * window; Exit notes the current camera before writing them back. The collaborators are singletons
 * fetched where they are needed, so the object itself holds just the measurement list and the
 * handler references.
 */
#include "capture/windows/app/Application.h"

#include <cstdint>

#include "capture/framework/camera/CCameraManager.h"
#include "capture/framework/camera/CModels.h"
#include "capture/framework/camera/CameraAPI.h"
#include "capture/framework/interfaces/AppGlobals.h"
#include "capture/framework/prefs/CPrefs.h"
#include "capture/framework/prefs/CPrefsGroups.h"
#include "capture/framework/prefs/CSettingsFile.h"
#include "capture/framework/util/ApplicationBundle.h"
#include "capture/framework/windows/CCameraDrawer.h"
#include "capture/framework/windows/CPrefsWindow.h"
#include "capture/framework/windows/CSplash.h"
#include "capture/windows/app/AppEvents.h"
#include "capture/windows/fluorescence/FluorescenceDrawer.h"
#include "capture/windows/live/LiveWindow.h"
#include "capture/windows/main/MainWindow.h"
#include "capture/windows/measure/MeasurementDrawer.h"
#include "capture/windows/timelapse/TimeLapseDrawer.h"
#include "platform/carbon/IBCarbonRuntime.h"
#include "platform/carbon/Icons.h"
#include "platform/carbon/Menus.h"
#include "platform/quicktime/Movies.h"

namespace {

constexpr OSType kAppCreator = 0x5A51414D;  // 'ZQAM'

// The icon files of the bundle's resources (extension "icns") and the types they are registered under.
constexpr struct {
    const char* name;
    OSType type;
} kAppIcons[] = {
    {"cross", 0x43524F53},  // 'CROS'
    {"down", 0x444F574E},   // 'DOWN'
    {"up", 0x55502020},     // 'UP  '
    {"right", 0x52494748},  // 'RIGH'
    {"left", 0x4C454654},   // 'LEFT'
    {"prefs", 0x50524546},  // 'PREF'
};

constexpr MenuCommand kCommandAcquire = 0x41435155;  // 'ACQU'
constexpr MenuCommand kCommandGallery = 0x47414C45;  // 'GALE'
constexpr MenuCommand kCommandSave = 0x53415645;     // 'SAVE'
constexpr MenuCommand kCommandLoad = 0x4C4F4144;     // 'LOAD'
constexpr MenuCommand kCommandReset = 0x52455345;    // 'RESE'
constexpr MenuCommand kCommandPrefs = 0x70726566;    // 'pref'
constexpr MenuCommand kCommandAbout = 0x61626F75;    // 'abou'
constexpr MenuCommand kCommandQuit = 0x71756974;     // 'quit'
constexpr MenuCommand kCommandSelectAll = 0x73616C6C;  // 'sall'

// 1904 to 2001, the two epochs of file dates and absolute times.
constexpr double kUtcToAbsoluteTime = 3061152000.0;

CPrefsIF& appPrefsIF() {
    return CPrefs::GetInstance().GetPrefsData();
}

CAppPrefs& appPrefsGroup() {
    return CPrefs::GetInstance().GetAppPrefs();
}

// An icon whose resource is missing is skipped and the others are still registered; without a
// bundle none are.
void registerAppIcons() {
    CFBundleRef bundle = CFBundleGetBundleWithIdentifier(kApplicationBundleIdentifier);
    if (!bundle)
        return;
    for (const auto& icon : kAppIcons) {
        CFStringRef name = CFStringCreateWithCString(nullptr, icon.name, kCFStringEncodingASCII);
        CFURLRef url = CFBundleCopyResourceURL(bundle, name, CFSTR("icns"), nullptr);
        CFRelease(name);
        if (!url)
            continue;
        FSRef file;
        if (CFURLGetFSRef(url, &file))
            RegisterIconRefFromFSRef(kAppCreator, icon.type, &file, nullptr);
        CFRelease(url);
    }
}

// Goes through the whole table, including types that were never registered because their file was
// missing; the results are ignored.
void unregisterAppIcons() {
    for (const auto& icon : kAppIcons)
        UnregisterIconRef(kAppCreator, icon.type);
}

// "CFBundleShortVersionString", then " - " and the executable's creation date (medium style) when it can
// be read. A new string, or null without a bundle.
CFStringRef copyApplicationVersionText() {
    CFBundleRef bundle = CFBundleGetBundleWithIdentifier(kApplicationBundleIdentifier);
    if (!bundle)
        return nullptr;
    CFMutableStringRef text = CFStringCreateMutable(nullptr, 0);
    CFTypeRef version = CFBundleGetValueForInfoDictionaryKey(bundle, CFSTR("CFBundleShortVersionString"));
    // The value comes from the property list and may be of another type, so it is checked before
    // the cast. It is borrowed from the bundle, as is the executable's name below, and must not be
    // released here.
    if (version && CFGetTypeID(version) == CFStringGetTypeID())
        CFStringAppend(text, static_cast<CFStringRef>(version));
    CFTypeRef executable = CFBundleGetValueForInfoDictionaryKey(bundle, CFSTR("CFBundleExecutable"));
    CFURLRef contents = CFBundleCopyBundleURL(bundle);
    if (contents && executable && CFGetTypeID(executable) == CFStringGetTypeID()) {
        CFURLRef macOS = CFURLCreateCopyAppendingPathComponent(nullptr, contents, CFSTR("MacOS"), true);
        CFURLRef program = macOS ? CFURLCreateCopyAppendingPathComponent(nullptr, macOS,
                                                                         static_cast<CFStringRef>(executable), false)
                                 : nullptr;
        FSRef file;
        FSCatalogInfo info{};
        if (program && CFURLGetFSRef(program, &file) &&
            FSGetCatalogInfo(&file, kFSCatInfoCreateDate, &info, nullptr, nullptr, nullptr) == noErr) {
            const UTCDateTime& d = info.createDate;
            // The date is a 48-bit count of seconds since 1904, split into a high and a low part,
            // plus a fraction in 1/65536 s. High 0, low 3061152000 and fraction 32768 give
            // 3061152000.5, which becomes 0.5 after the subtraction below: half a second into
            // 2001.
            const double seconds = double((uint64_t(d.highSeconds) << 32) | d.lowSeconds) + d.fraction / 65536.0;
            CFLocaleRef locale = CFLocaleCopyCurrent();
            CFDateFormatterRef formatter =
                CFDateFormatterCreate(nullptr, locale, kCFDateFormatterMediumStyle, kCFDateFormatterNoStyle);
            CFStringRef date = formatter ? CFDateFormatterCreateStringWithAbsoluteTime(nullptr, formatter,
                                                                                       seconds - kUtcToAbsoluteTime)
                                         : nullptr;
            if (date) {
                CFStringAppend(text, CFSTR(" - "));
                CFStringAppend(text, date);
                CFRelease(date);
            }
            if (formatter)
                CFRelease(formatter);
            CFRelease(locale);
        }
        if (program)
            CFRelease(program);
        if (macOS)
            CFRelease(macOS);
    }
    if (contents)
        CFRelease(contents);
    return text;
}

// Takes the library's version function as a parameter, so one helper serves three libraries. A
// nonzero result from it gives null; otherwise the caller releases the string.
CFStringRef copyLibraryVersionText(long (*get)(tvrVERSION*)) {
    tvrVERSION version{};
    return get(&version) == 0 ? VersionString(&version) : nullptr;
}

// CFRelease must not be given null, and each of the version texts can be null.
void releaseIfAny(CFStringRef s) {
    if (s)
        CFRelease(s);
}

} // namespace

CApplication::CApplication() {
    static const EventTypeSpec kMenu[] = {{kEventClassCommand, kEventCommandProcess}};
    static const EventTypeSpec kKeys[] = {{kEventClassKeyboard, kEventRawKeyDown},
                                          {kEventClassKeyboard, kEventRawKeyRepeat}};
    static const EventTypeSpec kMoves[] = {{kEventClassMouse, kEventMouseMoved}};
    static const EventTypeSpec kFluorescence[] = {{kEventClassOrvanta, kEventKindToGallery},
                                                  {kEventClassOrvanta, kEventKindToLive}};
    static const EventTypeSpec kDrawers[] = {{kEventClassWindow, kEventWindowDrawerOpening},
                                             {kEventClassWindow, kEventWindowDrawerOpened},
                                             {kEventClassWindow, kEventWindowDrawerClosing},
                                             {kEventClassWindow, kEventWindowDrawerClosed}};
    // Each count must equal the length of its type array, because InstallEventHandler reads that
    // many entries.
    const struct {
        EventHandlerProcPtr proc;
        ItemCount count;
        const EventTypeSpec* types;
    } handlers[5] = {{MenuHandler, 1, kMenu},
                     {KeyHandler, 2, kKeys},
                     {MouseMovedHandler, 1, kMoves},
                     {FluorescenceDoneHandler, 2, kFluorescence},
                     {DrawerClosedHandler, 4, kDrawers}};
    // The same 5 sizes the member arrays and bounds the destructor's loop, so a further handler
    // means changing all of them. The object is passed as user data, which the handlers cast back
    // to CApplication.
    for (int i = 0; i < 5; ++i) {
        handlerProcs_[i] = NewEventHandlerUPP(handlers[i].proc);
        InstallEventHandler(GetApplicationEventTarget(), handlerProcs_[i], handlers[i].count, handlers[i].types, this,
                            &handlers_[i]);
    }
    InstallAppMenu();
}

CApplication::~CApplication() {
    for (int i = 0; i < 5; ++i) {
        // The handler goes before its UPP, since an installed handler is still called through it.
        // Entries left null by a failed installation are skipped.
        if (handlers_[i])
            RemoveEventHandler(handlers_[i]);
        if (handlerProcs_[i])
            DisposeEventHandlerUPP(handlerProcs_[i]);
    }
    ClearMenuBar();
}

// Without the bundle or its nib the application carries on with no menu bar; nothing is reported.
// The nib reference is needed only while the menu bar is being built.
void CApplication::InstallAppMenu() {
    CFBundleRef bundle = CFBundleGetBundleWithIdentifier(kApplicationBundleIdentifier);
    IBNibRef nib = nullptr;
    if (!bundle || CreateNibReferenceWithCFBundle(bundle, CFSTR("main"), &nib) != noErr)
        return;
    SetMenuBarFromNib(nib, CFSTR("MenuBar"));
    DisposeNibReference(nib);
}

// Some of the four texts may be null, for instance when a library does not report its version.
// They are owned here and released as soon as CSplash has been called.
void CApplication::ShowSplash(bool about) {
    CFStringRef texts[4] = {copyApplicationVersionText(), copyLibraryVersionText(GetVers_TvrAPI),
                            copyLibraryVersionText(GetVers_Quillet), copyLibraryVersionText(GetVers_Vexilink)};
    CSplash::GetInstance().ShowSplash(about, texts[0], texts[1], texts[2], texts[3]);
    for (CFStringRef s : texts)
        releaseIfAny(s);
}

void CApplication::HideSplash() {
    CSplash::GetInstance().HideSplash();
}

void CApplication::Init() {
    EnterMovies();
    // Raised before the cameras and windows are set up, so it does not mean that startup has
    // finished; Exit clears it first.
    gIsInitialized = 1;
    registerAppIcons();
    // Stays up during the whole startup and is hidden just before the main window is shown.
    ShowSplash(false);
    CPrefs& prefs = CPrefs::GetInstance();
    // Must come before the code below, which uses the stored camera ID and passes the preference
    // groups on to the measurement list, the drawers and the main window.
    prefs.Read();
    CAppPrefs& appPrefs = prefs.GetAppPrefs();
    CPrefsIF& prefsIF = prefs.GetPrefsData();
    graphicList_.SetMeasurementPrefs(prefsIF.GetMeasurementPrefs());
    graphicList_.SetCallback(this);

    CModels& models = CModels::GetInstance();
    CCameraManager& cameras = CCameraManager::GetInstance();
    cameras.Init(this, models);
    // The ID is stored signed and turned back to unsigned here; an ID with all bits set is kept as
    // -1 and comes back unchanged. The manager has to be initialised before it can be asked.
    CCamera* start = cameras.GetCameraByGUID(uint64_t(appPrefs.cameraID.value));
    // The remembered camera may be gone, so the first one found takes its place. With none at all,
    // startup goes on without a current camera and CameraAttached can supply one later.
    if (!start)
        start = cameras.GetCameraByIndex(0);
    if (start) {
        start->OpenCamera();
        cameras.SetCurrentCamera(start);
    }

    CCameraDrawer& cameraDrawer = CCameraDrawer::GetInstance();
    CMeasurementDrawer& measurementDrawer = *CMeasurementDrawer::GetInstance();
    CFluorescenceDrawer& fluorescenceDrawer = CFluorescenceDrawer::GetInstance();
    CTimeLapseDrawer& timeLapseDrawer = CTimeLapseDrawer::GetInstance();
    // The drawers are initialised before the main window, which is handed references to all four.
    cameraDrawer.Init(*this, appPrefs);
    measurementDrawer.Init(*this, appPrefs, prefsIF);
    fluorescenceDrawer.Init(appPrefs, prefsIF, models);
    timeLapseDrawer.Init(*this, appPrefs, prefsIF, models);

    CMainWindow& mainWindow = CMainWindow::GetInstance();
    mainWindow.Init(*this, appPrefs, prefsIF, models, cameras, cameraDrawer, measurementDrawer, fluorescenceDrawer,
                    timeLapseDrawer);
    mainWindow.StartMainWindow();
    CPrefsWindow::GetInstance().Init(this);
    HideSplash();
    mainWindow.Show();
}

void CApplication::Exit() {
    gIsInitialized = 0;
    unregisterAppIcons();
    CMainWindow& mainWindow = CMainWindow::GetInstance();
    mainWindow.StopMainWindow();
    CCameraManager& cameras = CCameraManager::GetInstance();
    // Read while the manager still has its current camera, and before Write, so that the next Init
    // can look for the same one. With no current camera the earlier ID is left as it is.
    if (CCamera* camera = cameras.GetCurrentCamera())
        appPrefsGroup().cameraID.value = int64_t(camera->GetGUID());
    mainWindow.Exit();
    cameras.Exit();
    CPrefs::GetInstance().Write();
    ExitMovies();
}

// ---- callbacks

CGImageRef CApplication::GetLiveImage() {
    CLiveWindow* live = CMainWindow::GetInstance().GetLiveWindow();
    return live ? live->GetLiveImage() : nullptr;
}

// A null menu makes the Menu Manager search from the root menu, so no menu reference is needed.
// RESE and sall are not in the list and keep their state.
void CApplication::EnableCameraMenu(unsigned char on) {
    for (MenuCommand command : {kCommandAcquire, kCommandGallery, kCommandAbout, kCommandPrefs, kCommandQuit,
                                kCommandLoad, kCommandSave}) {
        if (on)
            EnableMenuCommand(nullptr, command);
        else
            DisableMenuCommand(nullptr, command);
    }
}

void CApplication::StartCamera() {
    CMainWindow::GetInstance().StartCamera();
}

void CApplication::StopCamera() {
    CMainWindow::GetInstance().StopCamera();
}

void CApplication::CameraAttached(CCamera* camera) {
    CCameraManager& cameras = CCameraManager::GetInstance();
    if (!camera || cameras.GetCurrentCamera())
        return;
    // Opened first and made current second, as in Init; the main window is started last, when a
    // current camera is in place.
    camera->OpenCamera();
    cameras.SetCurrentCamera(camera);
    CMainWindow::GetInstance().StartMainWindow();
}

void CApplication::CameraRemoved(CCamera* camera) {
    CCameraManager& cameras = CCameraManager::GetInstance();
    if (!camera || camera != cameras.GetCurrentCamera())
        return;
    // Cleared before the main window is told, so code running in its CameraRemoved no longer finds
    // the lost camera as current. It also lets CameraAttached accept the next one.
    cameras.SetCurrentCamera(nullptr);
    CMainWindow::GetInstance().CameraRemoved();
}

void CApplication::ContinueCamera(CCamera* camera) {
    CMainWindow::GetInstance().ContinueCamera(camera);
}

void CApplication::SelectionChanged(CGraphicList* list, CGraphic* graphic, CFStringRef valueText,
                                    CFStringRef unitText) {
    CMeasurementDrawer::GetInstance()->SelectionChanged(list, graphic, valueText, unitText);
}

// ---- menu commands

void CApplication::SaveSettings() {
    CSettingsFile file(CFSTR("OrvantaSettings"));
    // The camera is null when none is current; the preferences are passed either way.
    file.SaveSettings(&CPrefs::GetInstance(), CCameraManager::GetInstance().GetCurrentCamera());
}

void CApplication::LoadSettings() {
    CSettingsFile file(CFSTR("OrvantaSettings"));
    CCameraManager& cameras = CCameraManager::GetInstance();
    // A failed load returns here, before the camera or the window is touched.
    if (!file.LoadSettings(&CPrefs::GetInstance(), cameras.GetCurrentCamera()))
        return;
    CMainWindow& mainWindow = CMainWindow::GetInstance();
    // Stopping and starting makes the camera begin again after the load instead of running on
    // across it. The window is reset even when there is no camera.
    if (cameras.GetCurrentCamera()) {
        mainWindow.StopCamera();
        mainWindow.StartCamera();
    }
    mainWindow.ResetWindow();
}

// Does not depend on a camera: the RESE command calls this first and ResetCurrentCamera after it,
// which returns early when none is current.
void CApplication::ResetSettings() {
    appPrefsIF().Default();
    CMainWindow::GetInstance().ResetWindow();
    CTimeLapseDrawer::GetInstance().SetAutoSaveTargetString();
}

void CApplication::ResetCurrentCamera() {
    CCameraManager& cameras = CCameraManager::GetInstance();
    CCamera* camera = cameras.GetCurrentCamera();
    if (!camera)
        return;
    CMainWindow& mainWindow = CMainWindow::GetInstance();
    // The camera stands still while it is reset, and starts again only after the window has been
    // brought up to date.
    mainWindow.StopCamera();
    cameras.ResetCamera(camera);
    mainWindow.ResetWindow();
    mainWindow.StartCamera();
}

// Text typed into the live window is first copied into the preferences, so that the dialog starts
// from it and the refresh afterwards does not put older text back. The strings returned by the
// live window are owned here and released once stored.
void CApplication::DealPrefs(EventRef event) {
    CMainWindow& mainWindow = CMainWindow::GetInstance();
    CLiveWindow* live = mainWindow.GetLiveWindow();
    CPrefsIF& prefsIF = appPrefsIF();
    if (live) {
        if (CFStringRef prefix = live->GetPrefixString()) {
            prefsIF.GetAcquirePrefs()->prefix.SetValue(prefix);
            CFRelease(prefix);
        }
        if (CFStringRef description = live->GetDescriptionString()) {
            prefsIF.GetImageInfoPrefs()->description.SetValue(description);
            CFRelease(description);
        }
    }
    // The live image is halted while the preferences are dealt with, and started again below
    // whatever the outcome.
    mainWindow.HaltLiveImage();
    // The live window and the time lapse drawer are refreshed only when this returns true. The
    // live window may be null, but the drawer is updated regardless.
    if (CPrefs::GetInstance().DealPrefs()) {
        if (live) {
            live->SetDescriptionString();
            live->SetPrefixString();
            live->SetNextImageString();
            live->UpdateMinimizeGain();
            live->SetAutoSaveTargetString();
        }
        CTimeLapseDrawer::GetInstance().SetAutoSaveTargetString();
    }
    mainWindow.StartLiveImage();
    // Takes the command event out of the queue if it is still there; the result is ignored, so an
    // event that has already left it makes no difference.
    RemoveEventFromQueue(GetCurrentEventQueue(), event);
}

// noErr ends the handling of the command here, while eventNotHandledErr lets Carbon pass it on to
// the next handler. Unknown commands take the second way.
OSStatus CApplication::HandleCommand(MenuCommand command, EventRef event) {
    CMainWindow& mainWindow = CMainWindow::GetInstance();
    switch (command) {
    case kCommandAcquire:
        mainWindow.SetMode(kMainWindowModeLive);
        return noErr;
    case kCommandGallery:
        mainWindow.SetMode(kMainWindowModeGallery);
        return noErr;
    case kCommandSave:
        SaveSettings();
        return noErr;
    case kCommandLoad:
        LoadSettings();
        return noErr;
    case kCommandReset:
        ResetSettings();
        ResetCurrentCamera();
        return noErr;
    case kCommandPrefs:
        DealPrefs(event);
        return noErr;
    case kCommandAbout:
        // The About box stays until it is clicked, so the splash can be hidden straight
        // afterwards.
        ShowSplash(true);
        HideSplash();
        RemoveEventFromQueue(GetCurrentEventQueue(), event);
        return noErr;
    case kCommandQuit:
        // Unhandled, the standard handling ends the event loop.
        return mainWindow.HandleQuit() ? OSStatus(eventNotHandledErr) : OSStatus(noErr);
    case kCommandSelectAll:
        mainWindow.HandleSelectAll();
        return noErr;
    default:
        return eventNotHandledErr;
    }
}

OSStatus CApplication::MenuHandler(EventHandlerCallRef, EventRef event, void* data) {
    HICommand command{};
    if (GetEventParameter(event, kEventParamDirectObject, typeHICommand, nullptr, sizeof command, nullptr, &command) !=
        noErr)
        return eventNotHandledErr;
    const OSStatus result = static_cast<CApplication*>(data)->HandleCommand(command.commandID, event);
    // Removes the highlight from the menu title, for commands that were not handled as well.
    HiliteMenu(0);
    return result;
}

// Compares the focus window with the main window, the preferences window and the measurement
// drawer in turn, then tries the object stored in the window itself. The key flag chooses between
// HandleKey and HandleMouseMoved, so both handlers share one route.
OSStatus CApplication::RouteByFocus(EventRef event, bool key) {
    WindowRef focus = GetUserFocusWindow();
    if (!focus)
        return eventNotHandledErr;
    CMainWindow& mainWindow = CMainWindow::GetInstance();
    if (focus == mainWindow.window)
        return key ? mainWindow.HandleKey(event) : mainWindow.HandleMouseMoved(event);
    CPrefsWindow& prefsWindow = CPrefsWindow::GetInstance();
    if (focus == prefsWindow.window)
        return key ? prefsWindow.HandleKey(event) : prefsWindow.HandleMouseMoved(event);
    CMeasurementDrawer* measurementDrawer = CMeasurementDrawer::GetInstance();
    // The drawer takes only keys here; a mouse move over it falls through to the general case
    // below.
    if (key && focus == measurementDrawer->window)
        return measurementDrawer->HandleKey(event);
    if (GetWindowKind(focus) == kApplicationWindowKind) {
        // The reference constant is cast without a check, so a window of this kind must carry
        // either a CWindow pointer or 0.
        if (auto* object = reinterpret_cast<CWindow*>(GetWRefCon(focus))) {
            // The object's result is dropped and eventNotHandledErr returned below, so the event
            // also goes on to the standard handling.
            if (key)
                object->HandleKey(event);
            else
                object->HandleMouseMoved(event);
        }
    }
    return eventNotHandledErr;
}

OSStatus CApplication::KeyHandler(EventHandlerCallRef, EventRef event, void* data) {
    return static_cast<CApplication*>(data)->RouteByFocus(event, true);
}

OSStatus CApplication::MouseMovedHandler(EventHandlerCallRef, EventRef event, void* data) {
    return static_cast<CApplication*>(data)->RouteByFocus(event, false);
}

// The event carries no data; its kind alone selects the mode. Because it arrives through the main
// queue, the mode changes on the main thread even if another thread posted it.
OSStatus CApplication::FluorescenceDoneHandler(EventHandlerCallRef, EventRef event, void*) {
    const UInt32 kind = GetEventKind(event);
    if (kind == kEventKindToGallery)
        CMainWindow::GetInstance().SetMode(kMainWindowModeGallery);
    else if (kind == kEventKindToLive)
        CMainWindow::GetInstance().SetMode(kMainWindowModeLive);
    return noErr;
}

// Keeps the main window's drawer buttons in step with drawers that open or close by themselves or
// by the user. Despite the name it receives all four drawer kinds; the opening and closing ones
// change nothing.
OSStatus CApplication::DrawerClosedHandler(EventHandlerCallRef, EventRef event, void*) {
    if (GetEventClass(event) != kEventClassWindow)
        return eventNotHandledErr;
    const UInt32 kind = GetEventKind(event);
    // Works as a range check because Carbon numbers the four drawer kinds consecutively, from
    // opening to closed.
    if (kind < kEventWindowDrawerOpening || kind > kEventWindowDrawerClosed)
        return eventNotHandledErr;
    WindowRef drawer = nullptr;
    const OSStatus err =
        GetEventParameter(event, kEventParamDirectObject, typeWindowRef, nullptr, sizeof drawer, nullptr, &drawer);
    if (err != noErr)
        return err;
    CMainWindow& mainWindow = CMainWindow::GetInstance();
    // Only the fluorescence drawer has its button set on opening; the closed event resets the
    // button of whichever of the four drawers it names.
    if (kind == kEventWindowDrawerOpened && drawer == CFluorescenceDrawer::GetInstance().window) {
        mainWindow.SetDrawerButton_Fluorescence();
    } else if (kind == kEventWindowDrawerClosed) {
        if (drawer == CCameraDrawer::GetInstance().window)
            mainWindow.ResetDrawerButton_Camera();
        else if (drawer == CMeasurementDrawer::GetInstance()->window)
            mainWindow.ResetDrawerButton_Measurement();
        else if (drawer == CFluorescenceDrawer::GetInstance().window)
            mainWindow.ResetDrawerButton_Fluorescence();
        else if (drawer == CTimeLapseDrawer::GetInstance().window)
            mainWindow.ResetDrawerButton_TimeLapse();
    }
    return noErr;
}

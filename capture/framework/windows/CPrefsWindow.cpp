// The preferences sheet's frame: showing, building and taking down the window, the pages, the
// buttons and the control dispatch.

#include "capture/framework/windows/CPrefsWindow.h"

#include "capture/framework/prefs/CPrefs.h"
#include "capture/framework/windows/ControlHit.h"
#include "capture/framework/windows/TextCursor.h"
#include "platform/carbon/FontPanel.h"
#include "platform/carbon/IBCarbonRuntime.h"

namespace {

enum : SInt32 { kPrefsOk = 10, kPrefsCancel = 20, kReset = 30, kPageSelector = 1000 };
// A page's number serves three times: as the mode, as the item number of the pane that is shown or
// hidden, and as the value of the page selector.
enum : SInt32 { kFirstPage = 1, kLastPage = 6 };

// These edit fields share one key filter, one validator and one key handler, all attached in
// ConstructWindow.
constexpr SInt32 kTimeFields[] = {4701, 4504, 4503, 4502, 4501, 4604, 4603, 4602, 4601};

SInt32 runPrefsDialog(CPrefsIF& prefs, SInt32* page) {
    return CPrefsWindow::GetInstance().Show(&prefs, page);
}

// Sets the pointer to null after disposing, so DestructWindow can run at the end of Show and again
// from the destructor without releasing anything twice.
template <class UPP, class Dispose>
void release(UPP& upp, Dispose dispose) {
    if (upp)
        dispose(upp);
    upp = nullptr;
}

void kill(PicHandle& picture) {
    if (picture)
        KillPicture(picture);
    picture = nullptr;
}

}  // namespace

// Records the swatch as a picture instead of drawing it on screen. Recording needs a current port,
// which a scratch window supplies without ever being shown. Null when that window or the picture
// cannot be made.
PicHandle MakeButtonPicture(const RGBColor& colour) {
    // Rect lists top, left, bottom, right, so this is 30 wide and 16 high.
    Rect bounds{0, 0, 16, 30};
    WindowRef scratch = nullptr;
    if (CreateNewWindow(kDocumentWindowClass, 0, &bounds, &scratch) != noErr || !scratch)
        return nullptr;
    GrafPtr saved = nullptr;
    GetPort(&saved);
    SetPortWindowPort(scratch);
    OpenCPicParams header{};
    header.srcRect = bounds;
    // Resolutions are 16.16 fixed point: 72 << 16 means 72.0 dots per inch.
    header.hRes = header.vRes = 72 << 16;
    // OpenCPicture expects -2 here, which marks the extended header that carries the resolution.
    header.version = -2;
    PicHandle picture = OpenCPicture(&header);
    if (picture) {
        RGBForeColor(&colour);
        PaintRect(&bounds);
        ClosePicture();
    }
    // The former port comes back before the scratch window goes, so the current port never refers
    // to a disposed window.
    SetPort(saved);
    DisposeWindow(scratch);
    return picture;
}

CPrefsWindow& CPrefsWindow::GetInstance() {
    static CPrefsWindow instance;
    return instance;
}

// The window is built anew by every Show; none is kept in between.
CPrefsWindow::CPrefsWindow() : CWindow(CFSTR("main"), CFSTR("Preferences")) { Dispose(); }

CPrefsWindow::~CPrefsWindow() {
    Dispose();
    DestructWindow();
}

void CPrefsWindow::Init(CApplicationCallbackIF* application) {
    application_ = application;
    CPrefs::SetPrefsDialog(runPrefsDialog);
}

// Reverses MySetControlReference in ConstructWindow: static callbacks get just a control and find
// their object through its reference. A control whose reference was never set gives null.
CPrefsWindow* CPrefsWindow::FromControl(ControlRef control) {
    return control ? reinterpret_cast<CPrefsWindow*>(GetControlReference(control)) : nullptr;
}

// Builds the window, fills it, runs the modal loop and takes everything down again, so each call
// starts from fresh controls. Without preferences or a window it answers Cancel and leaves *mode
// untouched.
UInt8 CPrefsWindow::Show(CPrefsIF* prefs, PrefsMode* mode) {
    if (!prefs)
        return 2;
    Create();
    if (!window)
        return 2;
    ConstructWindow();
    prefs_ = prefs;
    // A null pointer or a value outside 1 to 6 opens page 1; 0 and 7 both do, for instance.
    // ConstructWindow has hidden all the panes, so showing this one leaves exactly one visible.
    mode_ = mode && *mode >= kFirstPage && *mode <= kLastPage ? *mode : kFirstPage;
    ShowWindowItem(window, mode_, false);
    MySetControlValue(window, kPageSelector, SInt16(mode_));
    // Needs prefs_ set and the views of pages 5 and 6 already embedded by ConstructWindow.
    FillAll();
    // The object outlives the window, so a 1 left from an earlier OK must not be read as the
    // answer to this run.
    result = 0;
    WindowRef parent = FrontNonFloatingWindow();
    // A window cannot be a sheet on itself; with no other window in front it is shown on its own.
    if (parent && parent != window)
        ShowAsSheet(parent);
    else
        CWindow::Show();
    RunAppModalLoopForWindow(window);
    Measurement_StopFontWindow();
    if (mode)
        *mode = mode_;
    // The working copy belongs to the caller and may be gone after the return. Methods such as
    // Reset test for null and then do nothing.
    prefs_ = nullptr;
    // A loop ended without the buttons (the window closed some other way) counts as Cancel.
    const UInt8 answer = UInt8(result & 0xFF) == 1 ? 1 : 2;
    // The window first, so nothing it holds calls a procedure already released.
    Dispose();
    DestructWindow();
    return answer;
}

// Fills the hidden pages too, because OK reads controls back from pages the user may never have
// opened; unfilled ones would overwrite good preferences.
void CPrefsWindow::FillAll() {
    ImageInfo_PrefsToWindow();
    Acquire_PrefsToWindow();
    UI_PrefsToWindow();
    TimeLapse_PrefsToWindow();
    Measurement_PrefsToWindow();
    Fluorescence_PrefsToWindow();
}

// Wires up a freshly created window. Each procedure pointer made here is kept in a member, since
// it has to outlive the controls that call it and DestructWindow must find it.
void CPrefsWindow::ConstructWindow() {
    if (!window)
        return;
    EventTypeSpec hit{kEventClassControl, kEventControlHit};
    InstallHandler(WindowHandler, 1, &hit, this);
    EventTypeSpec font{kEventClassFont, kEventFontSelection};
    InstallHandler(Measurement_FontSelectionHandler, 1, &font, this);

    // Creates the procedure pointer, stores it in the given member, attaches it to the control and
    // sets the reference that FromControl reads.
    const auto action = [&](SInt32 number, ControlActionUPP& upp, ControlActionProcPtr proc) {
        upp = NewControlActionUPP(proc);
        MySetControlAction(window, number, upp);
        MySetControlReference(window, number, intptr_t(this));
    };
    action(303, overexposureAction_, UI_ControlAction_Overexposure);
    action(313, underexposureAction_, UI_ControlAction_Underexposure);
    action(4505, totalAction_, TimeLapse_ControlAction_Total);
    action(4605, intervalAction_, TimeLapse_ControlAction_Interval);
    action(4702, imagesAction_, TimeLapse_ControlAction_Images);

    timeKeyFilter_ = NewControlKeyFilterUPP(TimeLapse_EditFilter);
    timeValidator_ = NewControlEditTextValidationUPP(TimeLapse_EditTextValidator);
    timeKeyHandler_ = NewEventHandlerUPP(TimeLapse_KeyHandler);
    const EventTypeSpec keys[] = {{kEventClassKeyboard, kEventRawKeyDown},
                                  {kEventClassKeyboard, kEventRawKeyRepeat},
                                  {kEventClassCommand, kEventCommandProcess}};
    for (SInt32 number : kTimeFields) {
        SetControlKeyFilter(window, number, timeKeyFilter_);
        SetControlValidator(window, number, timeValidator_);
        MySetControlReference(window, number, intptr_t(this));
        // The handler's user data is the field, not this object; the reference set just above
        // leads from the field to the object.
        if (ControlRef field = GetWindowItem(window, number))
            InstallControlEventHandler(field, timeKeyHandler_, 3, keys, field, nullptr);
    }

    for (SInt32 page = kFirstPage; page <= kLastPage; ++page)
        HideWindowItem(window, page);
    // The controls of pages 5 and 6 come from nib windows of their own. The measurement view has
    // to be embedded first, otherwise 503 and 507 would not be found in this window when their
    // actions are attached.
    AddView(CFSTR("Prefs_Measurement"), 50, 5);
    action(503, lineSizeAction_, Measurement_ControlAction_LineSize);
    action(507, subdivisionsAction_, Measurement_ControlAction_Subdivisons);
    AddView(CFSTR("Prefs_Fluorescence"), 60, 6);
    Fluorescence_InitGui();
}

// Detaches the action procedures while a window still exists, then frees what the members own.
// Every released member becomes null, so a second call finds nothing to do.
void CPrefsWindow::DestructWindow() {
    if (window)
        for (SInt32 number : {303, 313, 4505, 4605, 4702, 503, 507})
            MySetControlAction(window, number, nullptr);
    release(overexposureAction_, DisposeControlActionUPP);
    release(underexposureAction_, DisposeControlActionUPP);
    release(totalAction_, DisposeControlActionUPP);
    release(intervalAction_, DisposeControlActionUPP);
    release(imagesAction_, DisposeControlActionUPP);
    release(lineSizeAction_, DisposeControlActionUPP);
    release(subdivisionsAction_, DisposeControlActionUPP);
    release(timeKeyFilter_, DisposeControlKeyFilterUPP);
    release(timeValidator_, DisposeControlEditTextValidationUPP);
    release(timeKeyHandler_, DisposeEventHandlerUPP);
    release(itemDataUPP_, DisposeDataBrowserItemDataUPP);
    release(itemNotificationUPP_, DisposeDataBrowserItemNotificationUPP);
    release(drawItemUPP_, DisposeDataBrowserDrawItemUPP);
    kill(overexposurePicture_);
    kill(underexposurePicture_);
    kill(detailRectPicture_);
    kill(lineColorPicture_);
    kill(fontColorPicture_);
    // The list control is not disposed here; just the pointer to it is dropped.
    filterList_ = nullptr;
    cellEditing_ = false;
}

// Moves one view out of another nib window into a container of this one:
// AddView("Prefs_Measurement", 50, 5) puts item 50 of that window into pane 5. If any lookup
// fails, the pane simply stays without the view.
void CPrefsWindow::AddView(CFStringRef windowName, SInt32 viewNumber, SInt32 containerNumber) {
    CFBundleRef bundle = CFBundleGetBundleWithIdentifier(kApplicationBundleIdentifier);
    IBNibRef nib = nullptr;
    if (!window || !bundle || CreateNibReferenceWithCFBundle(bundle, CFSTR("main"), &nib) != noErr)
        return;
    WindowRef source = nullptr;
    if (CreateWindowFromNib(nib, windowName, &source) == noErr && source) {
        ControlRef view = GetWindowItem(source, viewNumber);
        HIViewRef container = nullptr;
        if (view && HIViewFindByID(HIViewGetRoot(window), HIViewID{kWindowItemSignature, containerNumber},
                                   &container) == noErr &&
            container)
            HIViewAddSubview(container, view);
        // Adding the view to the container took it out of this window's hierarchy, so it survives
        // the disposal. A view that was not moved goes away with the window.
        DisposeWindow(source);
    }
    DisposeNibReference(nib);
}

// Swaps the visible pane. The old pane must be hidden before mode_ changes, because mode_ is the
// one record of which pane is showing. Choosing the current page again does nothing, so its
// keyboard focus stays.
void CPrefsWindow::SetMode(PrefsMode mode) {
    if (mode == mode_ || !window)
        return;
    HideWindowItem(window, mode_);
    mode_ = mode;
    ShowWindowItem(window, mode_, true);
    // Typing must not go on into a field of the page just hidden.
    ClearKeyboardFocus(window);
    // An open font panel is brought back in line with the measurement font when its page returns.
    if (mode_ == 5 && FPIsFontPanelVisible())
        SetFontPanelToMeasurementFont(GetWindowEventTarget(window));
}

// Restores defaults for the visible page alone: the working copy is changed first, then that page
// is filled from it. Edits on the other pages stay, and Cancel still discards the reset because
// the caller drops the copy.
void CPrefsWindow::Reset() {
    if (!prefs_)
        return;
    switch (mode_) {
    case 1:
        prefs_->DefaultImageInfoPrefs();
        ImageInfo_PrefsToWindow();
        break;
    case 2:
        prefs_->DefaultAcquirePrefs();
        Acquire_PrefsToWindow();
        break;
    case 3:
        prefs_->DefaultUIPrefs();
        UI_PrefsToWindow();
        break;
    case 4:
        prefs_->DefaultTimeLapsePrefs();
        TimeLapse_PrefsToWindow();
        break;
    case 5:
        prefs_->DefaultMeasurementPrefs();
        Measurement_PrefsToWindow();
        if (FPIsFontPanelVisible())
            SetFontPanelToMeasurementFont(GetWindowEventTarget(window));
        break;
    case 6:
        prefs_->DefaultFluorescencePrefs();
        Fluorescence_PrefsToWindow();
        break;
    default:
        break;
    }
}

// Page 6 alone looks at keys here; on the others the event passes on to the standard handling.
OSStatus CPrefsWindow::HandleKey(EventRef event) {
    return mode_ == 6 ? Fluorescence_HandleKey(event) : OSStatus(eventNotHandledErr);
}

OSStatus CPrefsWindow::HandleMouseMoved(EventRef event) { return TextCursorForMouse(window, event); }

// Dispatches control hits by item number. A handled hit returns noErr, which stops the event;
// unknown numbers and controls without one are passed on.
OSStatus CPrefsWindow::WindowHandler(EventHandlerCallRef, EventRef event, void* data) {
    auto* self = static_cast<CPrefsWindow*>(data);
    const SInt32 number = ControlHitNumber(event);
    if (!self || !self->window || number == 0)
        return eventNotHandledErr;
    switch (number) {
    case kPrefsOk:
        // This just marks the loop to end. Show continues after this handler has returned, so
        // prefs_ and the window are still valid for the reads below.
        QuitAppModalLoopForWindow(self->window);
        // The read-back has to come before Show disposes of the window. The time lapse page is
        // absent because the class has no read-back method for it.
        self->ImageInfo_PrefsFromWindow();
        self->Acquire_PrefsFromWindow();
        self->UI_PrefsFromWindow();
        self->Measurement_PrefsFromWindow();
        self->Fluorescence_PrefsFromWindow();
        self->Hide();
        self->result = 1;
        break;
    case kPrefsCancel:
        QuitAppModalLoopForWindow(self->window);
        self->Hide();
        self->result = 2;
        break;
    case kReset:
        self->Reset();
        break;
    case kPageSelector:
        // The selector's value is the page number itself: its third entry gives 3 and shows pane
        // 3.
        self->SetMode(MyGetControlValue(self->window, kPageSelector));
        break;
    case 202:
        // Another file format was chosen, and whether it offers options depends on the format.
        self->Acquire_EnableSetupButton();
        break;
    case 203:
        self->Acquire_DealExporterSetup();
        break;
    case 212:
        self->Acquire_GetAutoSaveTarget();
        break;
    case 213:
        self->Acquire_DefaultAutoSaveTarget();
        break;
    case 214:
        self->Acquire_ShowAutoSaveTarget();
        break;
    case 222:
        self->Acquire_GetAutoOpenTarget();
        break;
    case 223:
        self->Acquire_ClearAutoOpenTarget();
        break;
    case 224:
        self->Acquire_ShowAutoOpenTargetFolder();
        break;
    case 225:
        self->Acquire_LaunchAutoOpenTarget();
        break;
    case 226:
        self->Acquire_ToFrontAutoOpenTarget();
        break;
    case 227:
        self->Acquire_QuitAutoOpenTarget();
        break;
    case 302:
        self->UI_OverexposureGetColorValue();
        break;
    case 312:
        self->UI_UnderexposureGetColorValue();
        break;
    case 322:
        self->UI_DetailRectGetColorValue();
        break;
    case 412:
        self->TimeLapse_GetAutoSaveTarget();
        break;
    case 413:
        self->TimeLapse_DefaultAutoSaveTarget();
        break;
    case 414:
        self->TimeLapse_ShowAutoSaveTarget();
        break;
    case 420:
    case 421:
    case 430:
    case 440:
    case 4506:
    case 4606:
    case 4703:
        self->TimeLapse_Hit(number);
        break;
    // Claimed without any action: the input in these fields is dealt with by the key handler and
    // validator attached in ConstructWindow.
    case 4501: case 4502: case 4503: case 4504:
    case 4601: case 4602: case 4603: case 4604:
    case 4701:
        break;
    case 501:
        self->Measurement_ShowFontPanel();
        break;
    case 502:
        self->Measurement_LineColorGetColorValue();
        break;
    case 505:
        self->Measurement_FontColorGetColorValue();
        break;
    case 511:
        self->Measurement_LineColorUseFontColor();
        break;
    case 512:
        self->Measurement_FontColorUseLineColor();
        break;
    case 601:
        self->Fluorescence_Enable();
        break;
    case 602:
        self->Fluorescence_AddFilter();
        self->Fluorescence_Enable();
        break;
    case 603:
        self->Fluorescence_DeleteFilter();
        self->Fluorescence_Enable();
        break;
    case 604:
        self->Fluorescence_EditFilter();
        break;
    default:
        return eventNotHandledErr;
    }
    // OK and Cancel: Show takes the window down once its loop has ended.
    return noErr;
}

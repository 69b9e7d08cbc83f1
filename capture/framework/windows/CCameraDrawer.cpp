/*
 * Runs the calibration drawer of a camera: it shows the camera's identity and which calibrations
 * are stored, and turns clicks into calibrations, deletions and changed settings. ToGUI hands over
 * the camera and the live image and fills the items; until then, and after ClearGUI, clicks start
 * no camera work. A click goes from ControlHandler to HandleControl, which picks a job. A
 * calibration locks the drawer and the camera menu, halts the live image, runs, reports an error,
 * unlocks, refreshes the state texts and then gets the camera or the live image going again. Init
 * supplies the application and the preferences, which menu locking, camera restarts and help need.
 */
#include "capture/framework/windows/CCameraDrawer.h"

#include <cmath>

#include "capture/framework/camera/CBlackShading.h"
#include "capture/framework/camera/CCamera.h"
#include "capture/framework/camera/CScannerCalibration.h"
#include "capture/framework/camera/CWhiteShading.h"
#include "capture/framework/camera/CameraAPI.h"
#include "capture/framework/interfaces/CApplicationCallbackIF.h"
#include "capture/framework/interfaces/CLiveImageIF.h"
#include "capture/framework/prefs/CPrefsGroups.h"
#include "capture/framework/util/TextNumbers.h"
#include "capture/framework/util/WindowItems.h"
#include "capture/framework/windows/CInfoWindow.h"
#include "capture/framework/windows/CMessageWindow.h"
#include "capture/framework/windows/ControlHit.h"

namespace {

// Item numbers in the drawer's window. The scan buttons, the scan states, the four help buttons
// and the run from kShowRect to kApplyWhite are used as ranges or by offset, so each of these
// groups must stay consecutive and in order.
enum : SInt32 {
    kModel = 1002,
    kSerial = 1003,
    kFirmware = 1004,
    kBlackTake = 1005,
    kBlackDelete = 1006,
    kBlackState = 1007,
    kWhiteTake = 1008,
    kWhiteDelete = 1009,
    kWhiteState = 1010,
    kColourTake = 1011,
    kColourDelete = 1012,
    kHelpBlack = 1014,
    kHelpScanner = 1017,
    kScanFirst = 1018,
    kScanLast = 1021,
    kScannerDelete = 1022,
    kScanStateFirst = 1023,
    kScanStateLast = 1026,
    kShowRect = 1027,
    kCooling = 1028,
    kApplyBlack = 1029,
    kApplyWhite = 1030,
    kFpga = 1031,
    kGuid = 1032,
};

// Marks a button or text that has no scan mode; it must differ from the real modes.
constexpr tvrAcqMode kNoMode = -1;

// The drawer's edge of its parent (the bottom) and its background brush.
constexpr OptionBits kDrawerEdge = 8;

// The caller releases the result, which may be null.
CFStringRef localized(const char* key) {
    CFStringRef k = CFStringCreateWithCString(kCFAllocatorDefault, key, kCFStringEncodingASCII);
    CFStringRef text = MyCFCopyLocalizedString(k);
    CFRelease(k);
    return text;
}

// New string: the date of an absolute time in the current locale's medium style, without the time.
CFStringRef mediumDate(double at) {
    CFLocaleRef locale = CFLocaleCopyCurrent();
    CFDateFormatterRef f =
        CFDateFormatterCreate(kCFAllocatorDefault, locale, kCFDateFormatterMediumStyle, kCFDateFormatterNoStyle);
    CFStringRef text = f ? CFDateFormatterCreateStringWithAbsoluteTime(kCFAllocatorDefault, f, at) : nullptr;
    if (f)
        CFRelease(f);
    if (locale)
        CFRelease(locale);
    return text;
}

// New string: the localized key, " (", the date, ")".
CFStringRef textWithDate(const char* key, double date) {
    // A length limit of 0 means none. A text or date that cannot be had is left out, so at worst
    // the result is " ()".
    CFMutableStringRef s = CFStringCreateMutable(kCFAllocatorDefault, 0);
    if (CFStringRef k = localized(key)) {
        CFStringAppend(s, k);
        CFRelease(k);
    }
    CFStringAppend(s, CFSTR(" ("));
    if (CFStringRef d = mediumDate(date)) {
        CFStringAppend(s, d);
        CFRelease(d);
    }
    CFStringAppend(s, CFSTR(")"));
    return s;
}

// The text, or an empty one when it cannot be had; the string is released.
void setTextOrClear(WindowRef w, SInt32 number, CFStringRef text) {
    // Takes over the caller's reference, so only a newly created or copied string may be passed.
    if (text) {
        SetWindowItemText(w, number, text);
        CFRelease(text);
    } else {
        ClearWindowItemText(w, number);
    }
}

void enableItem(WindowRef w, SInt32 number, bool on) {
    if (on)
        EnableWindowItem(w, number, true);
    else
        DisableWindowItem(w, number, true);
}

CFStringRef blockName(const char* name) {
    return CFStringCreateWithCString(kCFAllocatorDefault, name, kCFStringEncodingASCII);
}

}  // namespace

// The one drawer is built on the first call and lives until the program ends.
CCameraDrawer& CCameraDrawer::GetInstance() {
    static CCameraDrawer drawer;
    return drawer;
}

CCameraDrawer::CCameraDrawer() : CWindow(CFSTR("main"), CFSTR("Drawer_Calibration")) {
    if (window) {
        Rect content{};
        GetWindowBounds(window, kWindowContentRgn, &content);
        // Minimum and maximum share the nib's width, so only the height can change, between 10 and
        // 10000.
        const double width = content.right - content.left;
        const HISize minimum{width, 10}, maximum{width, 10000};
        SetWindowResizeLimits(window, &minimum, &maximum);
        SetDrawerPreferredEdge(window, kDrawerEdge);
        SetThemeWindowBackground(window, kThemeBrushDrawerBackground, false);
    }
    EventTypeSpec hit{kEventClassControl, kEventControlHit};
    InstallHandler(ControlHandler, 1, &hit, this);
    // Starts in the state without a camera: texts empty, buttons and checkboxes off.
    ClearGUI();
}

CCameraDrawer::~CCameraDrawer() = default;

// Only the addresses are kept, so both objects must outlive their use by the drawer.
void CCameraDrawer::Init(CApplicationCallbackIF& application, CAppPrefs& appPrefs) {
    application_ = &application;
    appPrefs_ = &appPrefs;
}

// Maps a scan button, counted from 0, to its mode. Button 0 means SCAN4 on a colour camera but
// SCAN16 on a monochrome one, where buttons 2 and 3 have no mode.
tvrAcqMode CCameraDrawer::ScanButtonMode(bool colour, int button) {
    static constexpr tvrAcqMode kColour[4] = {TVR_MODE_SCAN4, TVR_MODE_SCAN9, TVR_MODE_SCAN16, TVR_MODE_SCAN36};
    static constexpr tvrAcqMode kMono[4] = {TVR_MODE_SCAN16, TVR_MODE_SCAN36, kNoMode, kNoMode};
    if (button < 0 || button > 3)
        return kNoMode;
    return colour ? kColour[button] : kMono[button];
}

// Maps a state text, counted from 0, to its mode by camera type: text 1 is SCAN4 + 1 for type 2
// and SCAN16 + 1 for type 3. The addition relies on the scan modes having consecutive values.
// Other types have no state texts.
tvrAcqMode CCameraDrawer::ScanStateMode(int type, int text) {
    if (text < 0 || text > 3)
        return kNoMode;
    if (type == 2)
        return TVR_MODE_SCAN4 + text;
    if (type == 3 && text < 2)
        return TVR_MODE_SCAN16 + text;
    return kNoMode;
}

void CCameraDrawer::ClearGUI() {
    // With camera_ null, HandleControl starts no job, even if a click still arrives.
    camera_ = nullptr;
    liveImage_ = nullptr;
    for (SInt32 n : {kModel, kSerial, kFirmware, kFpga, kGuid, kBlackState, kWhiteState})
        ClearWindowItemText(window, n);
    for (SInt32 n = kScanStateFirst; n <= kScanStateLast; ++n)
        ClearWindowItemText(window, n);
    for (SInt32 n : {kBlackTake, kBlackDelete, kWhiteTake, kWhiteDelete, kColourTake, kColourDelete, kScannerDelete})
        DisableWindowItem(window, n, true);
    for (SInt32 n = kScanFirst; n <= kScanLast; ++n)
        DisableWindowItem(window, n, true);
    // These four are checkboxes, so their value is reset as well.
    for (SInt32 n = kShowRect; n <= kApplyWhite; ++n) {
        DisableWindowItem(window, n, true);
        MySetControlValue(window, n, 0);
    }
}

void CCameraDrawer::EnableGUI(unsigned char on) {
    if (on)
        Window_Activate(window, true);
    else
        Window_Deactivate(window, true);
}

void CCameraDrawer::ToGUI(CCamera* camera, CLiveImageIF* liveImage) {
    if (!camera) {
        ClearGUI();
        return;
    }
    // Set before the ToGUI_ methods below, which read camera_. The pointer is kept for later
    // clicks, so the camera must stay alive until the next ToGUI or ClearGUI.
    camera_ = camera;
    liveImage_ = liveImage;
    MySetControlValue(window, kShowRect, camera_->ShowScannerCalibrationRect.value ? 1 : 0);
    MySetControlValue(window, kCooling, camera_->UseCooling.value ? 1 : 0);
    MySetControlValue(window, kApplyBlack, camera_->ApplyBlackShading.value ? 1 : 0);
    MySetControlValue(window, kApplyWhite, camera_->ApplyWhiteShading.value ? 1 : 0);
    EnableWindowItem(window, kApplyBlack, true);
    EnableWindowItem(window, kApplyWhite, true);
    setTextOrClear(window, kModel, camera_->GetModelString());
    setTextOrClear(window, kSerial, camera_->GetSernumString());
    setTextOrClear(window, kFirmware, camera_->GetFirmwareString());
    setTextOrClear(window, kFpga, camera_->GetFPGAString());
    setTextOrClear(window, kGuid, camera_->GetGUIDString());
    // A black reference needs nothing before it, so its button is on with any camera; the white
    // one depends on the black reference.
    EnableWindowItem(window, kBlackTake, true);
    ToGUI_BlackState();
    ToGUI_WhiteButton();
    ToGUI_WhiteState();
    ToGUI_ScannerButtons();
    ToGUI_ScannerStates();
    enableItem(window, kCooling, camera_->IsCoolingSupported());
}

// Shows one stored reference: green with its date and a delete button when the camera has the
// block, red and no delete button when it has not or when there is no camera.
void CCameraDrawer::ToGUI_Reference(CFStringRef block, SInt32 deleteButton, SInt32 stateText) {
    double date = 0;
    if (camera_ && camera_->HasData(block, &date)) {
        EnableWindowItem(window, deleteButton, true);
        setTextOrClear(window, stateText, textWithDate("k_Available_Key", date));
        SetWindowItemText_Green(window, stateText);
    } else {
        DisableWindowItem(window, deleteButton, true);
        setTextOrClear(window, stateText, localized("k_NotAvailable_Key"));
        SetWindowItemText_Red(window, stateText);
    }
}

void CCameraDrawer::ToGUI_BlackState() {
    ToGUI_Reference(CFSTR("blackshading"), kBlackDelete, kBlackState);
}

void CCameraDrawer::ToGUI_WhiteState() {
    ToGUI_Reference(CFSTR("whiteshading"), kWhiteDelete, kWhiteState);
}

void CCameraDrawer::ToGUI_WhiteButton() {
    // A white table is taken over the black reference.
    enableItem(window, kWhiteTake, camera_ && camera_->HasData(CFSTR("blackshading"), nullptr));
}

void CCameraDrawer::ToGUI_ScannerButtons() {
    if (!camera_)
        return;
    const bool colour = !camera_->IsBWCamera();
    bool any = false;
    for (int i = 0; i < 4; ++i) {
        const tvrAcqMode mode = ScanButtonMode(colour, i);
        // A button outside the camera's table stays off, whatever a nib or another camera left.
        const bool on = mode != kNoMode && camera_->IsAcquisitionModeSupported(mode);
        enableItem(window, kScanFirst + i, on);
        any = any || on;
    }
    const int type = camera_->GetCameraType();
    // The rectangle is of use only for a scan, so its checkbox needs a camera of type 2 or 3 with
    // at least one scan button on.
    enableItem(window, kShowRect, (type == 2 || type == 3) && any);
}

// Gives each scan text one of three states: empty when the mode does not apply to this camera,
// green with a date for the user's own calibration, red for the factory one.
void CCameraDrawer::ToGUI_ScannerStates() {
    if (!camera_)
        return;
    const int type = camera_->GetCameraType();
    bool anyShown = false;
    for (int i = 0; i < 4; ++i) {
        const SInt32 text = kScanStateFirst + i;
        const tvrAcqMode mode = ScanStateMode(type, i);
        // kNoMode is caught first, so the table search gets real modes only.
        const CScannerCalibration::Table* table =
            mode == kNoMode ? nullptr : CScannerCalibration::FindTable(type, mode);
        if (!table || !camera_->IsAcquisitionModeSupported(mode)) {
            ClearWindowItemText(window, text);
            continue;
        }
        // Created after the early continue, so each string made here reaches the release at the
        // end of the pass.
        CFStringRef block = blockName(table->block);
        double date = 0;
        if (camera_->HasData(block, &date)) {
            setTextOrClear(window, text, textWithDate("k_UserCalibration_Key", date));
            SetWindowItemText_Green(window, text);
            anyShown = true;
        } else {
            setTextOrClear(window, text, localized("k_FactoryCalibration_Key"));
            SetWindowItemText_Red(window, text);
        }
        CFRelease(block);
    }
    // Factory values cannot be deleted: the button needs at least one user calibration among the
    // texts.
    enableItem(window, kScannerDelete, (type == 2 || type == 3) && anyShown);
}

OSStatus CCameraDrawer::ControlHandler(EventHandlerCallRef, EventRef event, void* data) {
    auto* self = static_cast<CCameraDrawer*>(data);
    // The data pointer is the drawer given to InstallHandler. A click that HandleControl does not
    // take is passed on to other handlers.
    return self->HandleControl(ControlHitNumber(event)) ? noErr : eventNotHandledErr;
}

// Returns true when the click is taken, even if nothing was done for it, and false for items that
// are not the drawer's to handle.
bool CCameraDrawer::HandleControl(SInt32 number) {
    if (number < kBlackTake || number > kApplyWhite)
        return false;
    // State texts do not react to clicks; 1013 has no name in the enum and is left alone too.
    if (number == kBlackState || number == kWhiteState || (number >= kScanStateFirst && number <= kScanStateLast) ||
        number == 1013)
        return false;
    if (number == kColourTake || number == kColourDelete)
        return true;
    // Tested before the camera, so help also opens when none is connected.
    if (number >= kHelpBlack && number <= kHelpScanner) {
        ShowHelp(number);
        return true;
    }
    // The jobs called below use camera_ without testing it and rely on this return.
    if (!camera_)
        return true;
    switch (number) {
    case kBlackTake:
        BlackShading();
        break;
    case kBlackDelete:
        BlackShading_Reset();
        break;
    case kWhiteTake:
        WhiteShading();
        break;
    case kWhiteDelete:
        WhiteShading_Reset();
        break;
    case kScannerDelete:
        ScannerCalibration_Reset();
        break;
    case kShowRect:
        camera_->ShowScannerCalibrationRect.value = MyGetControlValue(window, kShowRect) != 0;
        break;
    case kCooling:
        camera_->UseCooling.value = MyGetControlValue(window, kCooling) != 0;
        camera_->ActivateCooling(camera_->UseCooling.value);
        break;
    case kApplyBlack:
        // ChangeBlackShading is given no value, so the setting is stored before the live image is
        // told. The white case keeps the same order.
        camera_->ApplyBlackShading.value = MyGetControlValue(window, kApplyBlack) != 0;
        if (liveImage_)
            liveImage_->ChangeBlackShading();
        break;
    case kApplyWhite:
        camera_->ApplyWhiteShading.value = MyGetControlValue(window, kApplyWhite) != 0;
        if (liveImage_)
            liveImage_->ChangeWhiteShading();
        break;
    default:
        if (number >= kScanFirst && number <= kScanLast) {
            // Item 1019 is button 1: SCAN9 on a colour camera, SCAN36 on a monochrome one. Item
            // 1020 on a monochrome camera gives kNoMode, and nothing is started.
            const tvrAcqMode mode = ScanButtonMode(!camera_->IsBWCamera(), number - kScanFirst);
            if (mode != kNoMode)
                ScannerCalibration(mode);
        }
        break;
    }
    return true;
}

void CCameraDrawer::ShowHelp(SInt32 number) {
    static const char* const kTitles[4] = {"k_BlackShadingTitel_Key", "k_WhiteShadingTitel_Key",
                                           "k_ColorCalibration_Title_Key", "k_ScannerCalibration_Title_Key"};
    static const char* const kFiles[4] = {"black_shading.rtf", "white_shading.rtf", "color_calibration.rtf",
                                          "scanner_calibration.rtf"};
    if (!appPrefs_)
        return;
    // Item 1015 gives index 1, the white shading help. The number must lie between kHelpBlack and
    // kHelpScanner, as the index is not checked here.
    const int i = number - kHelpBlack;
    CFStringRef title = localized(kTitles[i]);
    CFStringRef file = blockName(kFiles[i]);
    { CInfoWindow help(*appPrefs_, title, file); }
    CFRelease(file);
    if (title)
        CFRelease(title);
}

// Success and a job the user aborted show nothing. For other results the camera's own text is
// preferred, and the system's text is asked for only when there is none.
void CCameraDrawer::ShowJobError(long result) {
    if (result == 0 || result == TVR_ABORTERR)
        return;
    CFStringRef message = ErrorString_Camera(result);
    if (!message)
        message = ErrorString_System(static_cast<SInt32>(result));
    CMessageWindow alert{};
    alert.Ok_Alert(message, nullptr, true);
    if (message)
        CFRelease(message);
}

void CCameraDrawer::BlackShading() {
    EnableGUI(false);
    if (liveImage_)
        liveImage_->HaltLiveImage();
    if (application_)
        application_->EnableCameraMenu(false);
    const long result = CBlackShading(camera_).DoCalibration();
    ShowJobError(result);
    EnableGUI(true);
    if (application_)
        application_->EnableCameraMenu(true);
    // Refreshed while camera_ is still valid, so before the restart. The white button follows too,
    // since a new black reference may have just made it usable.
    ToGUI_BlackState();
    ToGUI_WhiteButton();
    ToGUI_WhiteState();
    // The application may make the camera again: it is not touched after this.
    if (application_) {
        application_->StopCamera();
        application_->StartCamera();
    }
}

void CCameraDrawer::WhiteShading() {
    if (liveImage_)
        liveImage_->HaltLiveImage();
    EnableGUI(false);
    if (application_)
        application_->EnableCameraMenu(false);
    // Milliseconds, truncated; a value no exposure can have gives the shortest.
    const float ms = camera_->Exposure.value;
    // 12.7 gives 12. The negated test also catches NaN, which compares false with everything and
    // becomes 0. The upper limit is needed because converting a float beyond the range of the
    // integer type is undefined.
    const unsigned long exposure = !(ms > 0.0f) ? 0ul : (ms >= 4294967295.0f ? 0xfffffffful : static_cast<unsigned long>(ms));
    const long result = CWhiteShading(camera_).DoCalibration(exposure);
    ShowJobError(result);
    EnableGUI(true);
    if (application_)
        application_->EnableCameraMenu(true);
    ToGUI_WhiteState();
    // Success and abort restart the whole camera; after another error only the live image is
    // started again.
    if (result == 0 || result == TVR_ABORTERR) {
        if (application_) {
            application_->StopCamera();
            application_->StartCamera();
        }
    } else if (liveImage_) {
        liveImage_->StartLiveImage(0);
    }
}

void CCameraDrawer::ScannerCalibration(tvrAcqMode mode) {
    EnableGUI(false);
    if (liveImage_)
        liveImage_->HaltLiveImage();
    if (application_)
        application_->EnableCameraMenu(false);
    // Read after the live image is halted and before the job. Without a live image the exposure is
    // passed as 0 ticks.
    const CGRect rectangle = camera_->ScannerCalibrationRect.GetValue();
    const unsigned long ticks = liveImage_ ? liveImage_->GetCurrentExposureTicks() : 0;
    const long result = CScannerCalibration(camera_).DoCalibration(ticks, mode, rectangle);
    ShowJobError(result);
    EnableGUI(true);
    if (application_)
        application_->EnableCameraMenu(true);
    ToGUI_ScannerStates();
    // Runs whatever the result was; unlike the shading jobs, a scanner calibration does not
    // restart the camera.
    if (liveImage_)
        liveImage_->StartLiveImage(0);
}

void CCameraDrawer::BlackShading_Reset() {
    camera_->DeleteData(CFSTR("blackshading"));
    camera_->SetBlackShadingAvailable(false);
    ToGUI_BlackState();
    // With the black block gone, HasData fails and the button for a new white reference goes off.
    ToGUI_WhiteButton();
    ToGUI_WhiteState();
    if (liveImage_)
        liveImage_->ChangeLiveBools();
}

// The white button is not refreshed, as it depends on the black reference alone.
void CCameraDrawer::WhiteShading_Reset() {
    camera_->DeleteData(CFSTR("whiteshading"));
    camera_->SetWhiteShadingAvailable(false);
    ToGUI_WhiteState();
    if (liveImage_)
        liveImage_->ChangeLiveBools();
}

void CCameraDrawer::ScannerCalibration_Reset() {
    // Goes through the four names whatever the camera type. They must match the block names in the
    // calibration tables, or ToGUI_ScannerStates would go on showing a deleted calibration as the
    // user's.
    for (const char* name : {"scanner4", "scanner9", "scanner16", "scanner36"}) {
        CFStringRef block = blockName(name);
        camera_->DeleteData(block);
        CFRelease(block);
    }
    camera_->ResetScannerPositions();
    // Comes after the deletions, so the texts fall back to the factory state and the delete button
    // goes off.
    ToGUI_ScannerStates();
}

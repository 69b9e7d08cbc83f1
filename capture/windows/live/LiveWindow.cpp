/*
 * Keeps the prefix and description fields of the live window in step with the preferences and
 * reads their text back. The constructor stores its collaborators as plain pointers and then fills
 * both fields from prefs_; ResetWindow fills them again later. Setters and getters reach the
 * fields through window_ and the two item numbers, so the window has to exist, with its items,
 * before an object is built. The methods with empty bodies change nothing, and the key and mouse
 * handlers here decline their events.
 */
#include "capture/windows/live/LiveWindow.h"

#include "capture/framework/prefs/CPrefsGroups.h"
#include "capture/framework/prefs/CPrefsIF.h"
#include "capture/framework/util/WindowItems.h"

namespace {

constexpr SInt32 kLiveDescriptionField = 2039;
constexpr SInt32 kLivePrefixField = 2040;

// Looks for the item first, so a window without the field gives null instead of a text request for
// a missing item.
CFStringRef copyLiveFieldText(WindowRef window, SInt32 number) {
    return GetWindowItem(window, number) ? GetWindowItemText(window, number) : nullptr;
}

} // namespace

// The references are kept as addresses and not owned, so the objects behind them must live as long
// as this one uses them.
CLiveWindow::CLiveWindow(CApplicationCallbackIF& application, CAppPrefs& appPrefs, CPrefsIF& prefs, CModels& models,
                         CCameraManager& cameraManager, CCameraDrawer& cameraDrawer,
                         CMeasurementDrawer& measurementDrawer, CFluorescenceDrawer& fluorescenceDrawer,
                         CTimeLapseDrawer& timeLapseDrawer, WindowRef window)
    : window_(window), cameraManager_(&cameraManager), appPrefs_(&appPrefs), prefs_(&prefs), models_(&models),
      cameraDrawer_(&cameraDrawer), measurementDrawer_(&measurementDrawer), fluorescenceDrawer_(&fluorescenceDrawer),
      timeLapseDrawer_(&timeLapseDrawer), application_(&application) {
    // Not through the virtual setters: a derived object is not built yet.
    CLiveWindow::SetDescriptionString();
    CLiveWindow::SetPrefixString();
}

// Nothing to release: the members set by the constructor belong to others.
CLiveWindow::~CLiveWindow() = default;

void CLiveWindow::SetCamera(CCamera*) {}
void CLiveWindow::StartCamera(CCamera*) {}
void CLiveWindow::StopCamera() {}
void CLiveWindow::CameraRemoved() {}
CLiveImageIF* CLiveWindow::GetLiveImageIF() { return nullptr; }
CGImageRef CLiveWindow::GetLiveImage() { return nullptr; }

// Unlike the constructor, this calls the setters virtually, so a derived class that overrides them
// gets its own versions run here.
void CLiveWindow::ResetWindow() {
    SetDescriptionString();
    SetPrefixString();
}

// eventNotHandledErr tells the Carbon event system to pass the event on to the next handler; noErr
// would swallow it.
OSStatus CLiveWindow::HandleKey(EventRef) { return eventNotHandledErr; }
OSStatus CLiveWindow::HandleMouseMoved(EventRef) { return eventNotHandledErr; }
void CLiveWindow::HandleContextMenu(EventRef) {}
void CLiveWindow::HandleSelectAll() {}

CFStringRef CLiveWindow::GetPrefixString() { return copyLiveFieldText(window_, kLivePrefixField); }
CFStringRef CLiveWindow::GetDescriptionString() { return copyLiveFieldText(window_, kLiveDescriptionField); }

void CLiveWindow::SetPrefixString() {
    CFStringRef prefix = prefs_->GetAcquirePrefs()->prefix.GetValue();
    // A preference without a value clears the field, so no text from before stays visible.
    SetWindowItemText(window_, kLivePrefixField, prefix ? prefix : CFSTR(""));
}

void CLiveWindow::SetDescriptionString() {
    CImageInfoPrefs* info = prefs_->GetImageInfoPrefs();
    CFStringRef description = info->description.GetValue();
    SetWindowItemText(window_, kLiveDescriptionField, description ? description : CFSTR(""));
    // The switch affects only whether the field can be edited. The text has already been set above
    // and shows even while the field is disabled.
    if (info->useDescription.value)
        EnableWindowItem(window_, kLiveDescriptionField, true);
    else
        DisableWindowItem(window_, kLiveDescriptionField, true);
}

// Being virtual, these empty bodies can be called on any live window without effect and overridden
// where there is something to do.
void CLiveWindow::SetNextImageString() {}
void CLiveWindow::SetAutoSaveTargetString() {}
void CLiveWindow::UpdateMinimizeGain() {}

void CLiveWindow::HandleButton_ZoomIn() {}
void CLiveWindow::HandleButton_ZoomOut() {}
void CLiveWindow::HandleButton_Rotation() {}

void CLiveWindow::Handle_Button_Exposure(SInt16) {}
void CLiveWindow::Handle_Button_Hand(SInt16) {}
void CLiveWindow::Handle_Button_Crop(SInt16) {}
void CLiveWindow::Handle_Button_Balance(SInt16) {}
void CLiveWindow::Handle_Button_ResetBalance() {}
void CLiveWindow::Handle_Button_Capture() {}
void CLiveWindow::Handle_Slider_Exposure_Cam() {}
void CLiveWindow::Handle_Slider_Gain_Cam() {}
void CLiveWindow::Handle_Button_AutoExposure() {}
void CLiveWindow::Handle_Menu_LiveResolution(SInt32) {}
void CLiveWindow::Handle_Menu_CaptureResolution(SInt32) {}
void CLiveWindow::Handle_Button_StopCapture() {}
void CLiveWindow::Handle_Slider_Saturation_Cam() {}
void CLiveWindow::Handle_Slider_Gamma() {}
void CLiveWindow::Handle_Check_MinimizeGain() {}
void CLiveWindow::Handle_Slider_ColorBalance_Red() {}
void CLiveWindow::Handle_Slider_ColorBalance_Green() {}
void CLiveWindow::Handle_Slider_ColorBalance_Blue() {}
void CLiveWindow::Handle_Slider_Contrast() {}
void CLiveWindow::Handle_Slider_Brightness() {}
void CLiveWindow::Handle_Button_GraphTool_Live(SInt16) {}
void CLiveWindow::Handle_Menu_GraphTool_Live(SInt16) {}
void CLiveWindow::Reset_Contrast() {}
void CLiveWindow::Reset_Brightness() {}
void CLiveWindow::Reset_Gamma() {}
void CLiveWindow::Reset_Saturation() {}
void CLiveWindow::Reset_ColorBalance_Red() {}
void CLiveWindow::Reset_ColorBalance_Green() {}
void CLiveWindow::Reset_ColorBalance_Blue() {}
void CLiveWindow::Reset_HistogramLevels() {}
void CLiveWindow::Handle_MenuButton_Camera() {}
void CLiveWindow::Handle_Button_Gray() {}

// The live window: construction, the controls that show the camera, its model and the preferences, and the
// routing of keys, mouse moves and context menus.
#include "capture/windows/live/LiveWindow.h"

#include <cmath>

#include "capture/ImgLib/CImageBuffer.h"
#include "capture/framework/camera/CCamera.h"
#include "capture/framework/camera/CCameraManager.h"
#include "capture/framework/camera/CModels.h"
#include "capture/framework/interfaces/CApplicationCallbackIF.h"
#include "capture/framework/prefs/CPrefsGroups.h"
#include "capture/framework/prefs/CPrefsIF.h"
#include "capture/framework/util/MenuItems.h"
#include "capture/framework/util/TextNumbers.h"
#include "capture/framework/util/WindowItems.h"
#include "capture/framework/util/ZoomSteps.h"
#include "capture/framework/views/HIColorView.h"
#include "capture/framework/views/HIHistogramView.h"
#include "capture/framework/windows/CCameraDrawer.h"
#include "capture/windows/live/LiveImage.h"
#include "capture/windows/measure/GraphicList.h"
#include "capture/windows/view/ImageView.h"
#include "platform/carbon/Appearance.h"
#include "platform/carbon/Controls.h"
#include "platform/carbon/Files.h"
#include "platform/quicktime/Components.h"
#include "platform/quicktime/ImageCompression.h"

namespace {

enum : SInt32 {
    kLiveExposureWarning = 2002,
    kLiveBalanceReset = 2009,
    kLiveCapture = 2010,
    kLiveExposureSlider = 2011,
    kLiveGainSlider = 2012,
    kLiveExposureText = 2013,
    kLiveGainText = 2014,
    kLiveResolution = 2016,
    kLiveFrameRate = 2017,
    kLiveClearedText1 = 2018,
    kLiveClearedText2 = 2019,
    kLiveHistogram = 2020,
    kLiveZoomText = 2021,
    kLiveColorReadout = 2025,
    kLiveGrayButton = 2026,
    kLiveCaptureResolution = 2027,
    kLiveCameraName = 2028,
    kLiveProgress = 2029,
    kLiveCaptureCompanion = 2030,
    kLiveStopCapture = 2031,
    kLiveStopCompanion = 2032,
    kLiveSaturationSlider = 2033,
    kLiveSaturationText = 2034,
    kLiveGammaSlider = 2035,
    kLiveGammaText = 2036,
    kLiveColourOnly = 2037,
    kLiveMinimizeGain = 2038,
    kLiveDescription = 2039,
    kLivePrefix = 2040,
    kLiveNextName = 2041,
    kLiveRedSlider = 2042,
    kLiveGreenSlider = 2043,
    kLiveBlueSlider = 2044,
    kLiveRedText = 2045,
    kLiveGreenText = 2046,
    kLiveBlueText = 2047,
    kLiveContrastSlider = 2048,
    kLiveContrastText = 2049,
    kLiveBrightnessSlider = 2050,
    kLiveBrightnessText = 2051,
    kLiveGraphics = 2052,
    kLiveGraphTool = 2053,
    kLiveResetSaturation = 2057,
    kLiveResetLevels = 2061,
    kLiveAutoSaveTarget = 2069,
    kLivePrefsButton = 2070,
    kLiveImagePane = -2002,
    kLiveImageViewItem = 2001,
};

constexpr OSType kLiveSignature = 0x5A51414D;  // 'ZQAM'
constexpr SInt16 kLiveGrayPicture = 2010;
constexpr float kLiveMinCropSize = 60.0f;
// Without "MaxEposureTime" the exposure ends at three minutes.
constexpr int kLiveDefaultMaxExposureSeconds = 180;

// Enabled with the camera controls; the colour-only ones follow the camera's kind.
constexpr SInt32 kLiveCameraControls[] = {2002, 2003, 2004, 2005, 2006, 2007, 2008, 2009, 2026, 2052, 2053,
                                           2300, 2400, 2500, 2020, 2061, 2010, 2030};
constexpr SInt32 kLiveColourControls[] = {2026, 2033, 2034, 2037, 2057, 2500};

const char* const kLiveGraphToolIcons[] = {"select.icns", "line.icns", "scale.icns", "scale_v.icns"};

CFStringRef CopyLiveFieldText(WindowRef window, SInt32 number) {
    return GetWindowItem(window, number) ? GetWindowItemText(window, number) : nullptr;
}

// The default file-name extension code of the exporter of that subtype, 0 when there is none.
OSType LiveExporterExtension(OSType subtype) {
    ComponentInstance exporter = nullptr;
    if (OpenADefaultComponent(GraphicsExporterComponentType, subtype, &exporter) != noErr || !exporter)
        return 0;
    OSType code = 0;
    if (GraphicsExportGetDefaultFileNameExtension(exporter, &code) != noErr)
        code = 0;
    CloseComponent(exporter);
    return code;
}

}  // namespace

CLiveWindow::CLiveWindow(CApplicationCallbackIF& application, CAppPrefs& appPrefs, CPrefsIF& prefs, CModels& models,
                         CCameraManager& cameraManager, CCameraDrawer& cameraDrawer,
                         CMeasurementDrawer& measurementDrawer, CFluorescenceDrawer& fluorescenceDrawer,
                         CTimeLapseDrawer& timeLapseDrawer, WindowRef window)
    : CViewHandling(static_cast<CViewHandlingCallbackIF*>(this)),
      window_(window),
      cameraManager_(&cameraManager),
      appPrefs_(&appPrefs),
      prefs_(&prefs),
      models_(&models),
      cameraDrawer_(&cameraDrawer),
      measurementDrawer_(&measurementDrawer),
      fluorescenceDrawer_(&fluorescenceDrawer),
      timeLapseDrawer_(&timeLapseDrawer),
      application_(&application) {
    SetWindowItemTextTrunc(window_, kLiveAutoSaveTarget, truncMiddle);
    for (SInt32 id : {kLiveFrameRate, kLiveClearedText1, kLiveClearedText2, kLiveCameraName})
        ClearWindowItemText(window_, id);
    if (ControlRef progress = GetWindowItem(window_, kLiveProgress)) {
        SetControl32BitMinimum(progress, 0);
        SetControl32BitValue(progress, 0);
        SetControl32BitMaximum(progress, 0);
    }
    HideWindowItem(window_, kLiveProgress);
    HideWindowItem(window_, kLiveStopCapture);
    HideWindowItem(window_, kLiveStopCompanion);
    DeleteAllMenuItems(window_, kLiveResolution);
    DeleteAllMenuItems(window_, kLiveCaptureResolution);

    if (MenuRef tools = GetWindowItemMenue(window_, kLiveGraphTool)) {
        for (MenuItemIndex i = 1; i <= 4 && i <= CountMenuItems(tools); ++i) {
            CFStringRef name = CFStringCreateWithCString(nullptr, kLiveGraphToolIcons[i - 1], kCFStringEncodingUTF8);
            SetMenuItemIconHandle(tools, i, kMenuIconResourceType,
                                  reinterpret_cast<Handle>(const_cast<void*>(static_cast<const void*>(name))));
            CFRelease(name);
        }
    }

    const struct {
        CSlider* slider;
        SInt32 id;
        bool logarithmic;
    } sliders[] = {{&gainSlider_, kLiveGainSlider, false},       {&saturationSlider_, kLiveSaturationSlider, false},
                   {&exposureSlider_, kLiveExposureSlider, true}, {&redSlider_, kLiveRedSlider, false},
                   {&greenSlider_, kLiveGreenSlider, false},      {&blueSlider_, kLiveBlueSlider, false},
                   {&contrastSlider_, kLiveContrastSlider, true}, {&brightnessSlider_, kLiveBrightnessSlider, false},
                   {&gammaSlider_, kLiveGammaSlider, true}};
    for (const auto& s : sliders) {
        s.slider->ConstructSlider(GetWindowItem(window_, s.id), &CLiveWindow::LiveSliderAction, 0, s.logarithmic);
        // The action finds this object through the control's reference (pointer-sized).
        MySetControlReference(window_, s.id, reinterpret_cast<intptr_t>(this));
    }
    if (ControlRef prefsButton = GetWindowItem(window_, kLivePrefsButton))
        SetControlCommandID(prefsButton, 0x70726566);  // 'pref'

    colorView_ = new CColorView(window_, kLiveColorReadout);
    CAcquirePrefs* acquire = prefs_->GetAcquirePrefs();
    histogramView_ = new CHistogramView(window_, kLiveHistogram, 1, acquire->loLevel.value, acquire->hiLevel.value,
                                        nullptr, this);
    imageBuffer_ = new CImageBuffer();
    imageView_ = new CImageView(prefs_, this, window_, kLiveImageViewItem, 1);
    if (CFStringRef text = CFCopyLocalizedString(CFSTR("kNotConnected_TitleKey"), nullptr)) {
        imageView_->SetString(text);
        CFRelease(text);
    }
    imageView_->minCropSize = kLiveMinCropSize;
    liveImage_ = new CLiveImage(this, nullptr);

    // Not through the virtual forms: a derived object is not built yet.
    CLiveWindow::ToGUI_ImageView();
    CLiveWindow::SetDescriptionString();
    CLiveWindow::SetPrefixString();
    CLiveWindow::SetNextImageString();
    CLiveWindow::SetAutoSaveTargetString();
    CLiveWindow::UpdateMinimizeGain();
    EnableGUI(0);
}

CLiveWindow::~CLiveWindow() {
    // The driver first: no frame may reach the buffers below once they go.
    if (liveImage_) {
        liveImage_->StopLiveImage();
        delete liveImage_;
        liveImage_ = nullptr;
    }
    delete imageBuffer_;
    imageBuffer_ = nullptr;
    delete captureGraphics_;
    captureGraphics_ = nullptr;
    delete colorView_;
    colorView_ = nullptr;
    delete histogramView_;
    histogramView_ = nullptr;
    delete imageView_;
    imageView_ = nullptr;
    if (cameraMenu_) {
        DeleteMenu(GetMenuID(cameraMenu_));
        ReleaseMenu(cameraMenu_);
    }
}

void CLiveWindow::LiveSliderAction(ControlRef control, ControlPartCode) {
    auto* self = reinterpret_cast<CLiveWindow*>(GetControlReference(control));
    if (!self)
        return;
    ControlID id{};
    GetControlID(control, &id);
    const struct {
        SInt32 slider;
        CSlider* object;
        SInt32 text;
    } texts[] = {{kLiveGainSlider, &self->gainSlider_, kLiveGainText},
                 {kLiveSaturationSlider, &self->saturationSlider_, kLiveSaturationText},
                 {kLiveGammaSlider, &self->gammaSlider_, kLiveGammaText},
                 {kLiveRedSlider, &self->redSlider_, kLiveRedText},
                 {kLiveGreenSlider, &self->greenSlider_, kLiveGreenText},
                 {kLiveBlueSlider, &self->blueSlider_, kLiveBlueText},
                 {kLiveContrastSlider, &self->contrastSlider_, kLiveContrastText},
                 {kLiveBrightnessSlider, &self->brightnessSlider_, kLiveBrightnessText}};
    if (id.id == kLiveExposureSlider) {
        SetWindowItemTextExposure(self->window_, kLiveExposureText, std::trunc(self->exposureSlider_.GetValue()));
        return;
    }
    for (const auto& t : texts)
        if (t.slider == id.id)
            SetWindowItemTextFromFloat(self->window_, t.text, t.object->GetValue());
}

void CLiveWindow::EnableGUI(unsigned char on) {
    for (SInt32 id : kLiveCameraControls)
        on ? EnableWindowItem(window_, id, true) : DisableWindowItem(window_, id, true);
    if (!on)
        return;
    CCamera* camera = cameraManager_->GetCurrentCamera();
    if (camera && camera->IsBWCamera()) {
        SetButtonPict(window_, kLiveGrayButton, kLiveGrayPicture);
        for (SInt32 id : kLiveColourControls)
            DisableWindowItem(window_, id, true);
    } else {
        for (SInt32 id : kLiveColourControls)
            EnableWindowItem(window_, id, true);
    }
}

void CLiveWindow::SetCamera(CCamera* camera) {
    if (camera) {
        ToGUI_Model(camera);
        ToGUI_Settings(camera);
        ToGUI_Camera();
        cameraDrawer_->ToGUI(camera, liveImage_);
    } else {
        ClearGUI_Model();
        ClearGUI_Camera();
        cameraDrawer_->ClearGUI();
    }
}

void CLiveWindow::ToGUI_Model(CCamera* camera) {
    if (!camera)
        return;
    const int type = camera->GetCameraType(), subType = camera->GetCameraSubType();
    EnableGUI(1);
    DeleteAllMenuItems(window_, kLiveResolution);
    ToGUI_Model_ResolutionLive(camera, type, subType);
    DeleteAllMenuItems(window_, kLiveCaptureResolution);
    ToGUI_Model_ResolutionCapture(camera, type, subType);
    int seconds = kLiveDefaultMaxExposureSeconds;
    if (!models_->GetMaxExposureTime(type, subType, &seconds) || seconds <= 0)
        seconds = kLiveDefaultMaxExposureSeconds;
    exposureSlider_.SetupSlider(1.0f, float(seconds) * 1000.0f, 1.0f);
    int maxGain = 1;
    // Without "MaxGain" the gain stays at 1.0.
    if (!models_->GetMaxGain(type, subType, &maxGain) || maxGain < 1)
        maxGain = 1;
    gainSlider_.SetupSlider(1.0f, float(maxGain), 1.0f);
    saturationSlider_.SetupSlider(-1.0f, 3.0f, -1.0f);
}

void CLiveWindow::ToGUI_Model_ResolutionLive(CCamera* camera, int type, int subType) {
    const int count = models_->GetResolutionCount_Live(type, subType);
    for (int i = 0; i < count; ++i) {
        CFStringRef text = nullptr;  // the catalogue's, not retained
        int mode = 0;
        if (models_->GetResolutionValues_Live(type, subType, i, &text, &mode) && camera->IsAcquisitionModeSupported(mode))
            AppendMenuItem_Resolution(window_, kLiveResolution, text, i);
    }
}

void CLiveWindow::ToGUI_Model_ResolutionCapture(CCamera* camera, int type, int subType) {
    const int count = models_->GetResolutionCount_Capture(type, subType);
    for (int i = 0; i < count; ++i) {
        CFStringRef text = nullptr;  // the catalogue's, not retained
        int mode = 0;
        if (models_->GetResolutionValues_Capture(type, subType, i, &text, &mode) &&
            camera->IsAcquisitionModeSupported(mode))
            AppendMenuItem_Resolution(window_, kLiveCaptureResolution, text, i);
    }
}

void CLiveWindow::ToGUI_Settings(CCamera* camera) {
    if (!camera)
        return;
    SetWindowItemMenu_Resolution(window_, kLiveResolution, camera->IndexCameraMode_Live.value);
    SetWindowItemMenu_Resolution(window_, kLiveCaptureResolution, camera->IndexCameraMode_Capture.value);
    exposureSlider_.SetValue(camera->Exposure.value);
    SetWindowItemTextExposure(window_, kLiveExposureText, std::trunc(camera->Exposure.value));
    gainSlider_.SetValue(float(camera->Gain.value));
    SetWindowItemTextFromFloat(window_, kLiveGainText, float(camera->Gain.value));
    saturationSlider_.SetValue(float(camera->Saturation.value));
    SetWindowItemTextFromFloat(window_, kLiveSaturationText, float(camera->Saturation.value));
    const float gamma = prefs_->GetAcquirePrefs()->gamma.value;
    gammaSlider_.SetValue(gamma);
    SetWindowItemTextFromFloat(window_, kLiveGammaText, gamma);
    MySetControlValue(window_, kLiveGrayButton, camera->GrayMode.value ? 1 : 0);
}

void CLiveWindow::ToGUI_Camera() {
    CCamera* camera = cameraManager_->GetCurrentCamera();
    CFStringRef text = camera ? camera->GetCameraString() : nullptr;
    if (text) {
        SetWindowItemText(window_, kLiveCameraName, text);
        CFRelease(text);
    } else {
        ClearWindowItemText(window_, kLiveCameraName);
    }
}

void CLiveWindow::ClearGUI_Model() {
    DeleteAllMenuItems(window_, kLiveResolution);
    DeleteAllMenuItems(window_, kLiveCaptureResolution);
    for (CSlider* s : {&gainSlider_, &saturationSlider_, &exposureSlider_})
        s->SetupSlider(0.0f, 0.0f, 0.0f);
    for (SInt32 id : {kLiveGainText, kLiveSaturationText, kLiveExposureText})
        ClearWindowItemText(window_, id);
    EnableGUI(0);
}

void CLiveWindow::ClearGUI_Camera() {
    ClearWindowItemText(window_, kLiveCameraName);
    if (colorView_)
        colorView_->ResetColorView();
}

void CLiveWindow::ResetWindow() {
    if (CCamera* camera = cameraManager_->GetCurrentCamera()) {
        ToGUI_Settings(camera);
        cameraDrawer_->ToGUI(camera, liveImage_);
    }
    SetDescriptionString();
    SetPrefixString();
    SetNextImageString();
    SetAutoSaveTargetString();
    UpdateMinimizeGain();
    ToGUI_ImageView();
}

void CLiveWindow::ToGUI_ImageView() {
    CImageViewPrefs* view = prefs_->GetImageViewPrefs_Live();
    MySetControlValue(window_, 2007, view->showCropRect.value ? 1 : 0);
    imageView_->SetShowCropRect(view->showCropRect.value);
    imageView_->toolMode = tool_;
    imageView_->SetZoom(view->zoom.value);
    imageView_->SetRotation(Rotation(view->rotation.value));
    imageView_->SetFlipHor(view->flipHor.value);
    imageView_->SetFlipVer(view->flipVer.value);
    imageView_->graphTool = view->graphTool.value;
    MySetControlValue(window_, kLiveExposureWarning, view->showExposureWarning.value ? 1 : 0);
    MySetControlValue(window_, kLiveGraphics, view->showGraphics.value ? 1 : 0);
    imageView_->SetShowGraphics(view->showGraphics.value ? application_->GetGraphicList() : nullptr);
    CFStringRef zoom = BuildZoomString(imageView_->GetZoom());
    SetWindowItemText(window_, kLiveZoomText, zoom);
    CFRelease(zoom);
    MySetControlValue(window_, kLiveGraphTool, SInt16(view->graphTool.value));
}

CFStringRef CLiveWindow::GetPrefixString() {
    return CopyLiveFieldText(window_, kLivePrefix);
}

CFStringRef CLiveWindow::GetDescriptionString() {
    return CopyLiveFieldText(window_, kLiveDescription);
}

void CLiveWindow::SetPrefixString() {
    CFStringRef prefix = prefs_->GetAcquirePrefs()->prefix.GetValue();
    SetWindowItemText(window_, kLivePrefix, prefix ? prefix : CFSTR(""));
}

void CLiveWindow::SetDescriptionString() {
    CImageInfoPrefs* info = prefs_->GetImageInfoPrefs();
    CFStringRef description = info->description.GetValue();
    SetWindowItemText(window_, kLiveDescription, description ? description : CFSTR(""));
    if (info->useDescription.value)
        EnableWindowItem(window_, kLiveDescription, true);
    else
        DisableWindowItem(window_, kLiveDescription, true);
}

void CLiveWindow::SetNextImageString() {
    CAcquirePrefs* acquire = prefs_->GetAcquirePrefs();
    CFStringRef extension = CopyExtensionFromCode(LiveExporterExtension(OSType(acquire->exporterType.value)));
    CFStringRef prefix = acquire->prefix.GetValue();
    CFStringRef name = CopyNumberedFileName(prefix ? prefix : CFSTR(""), gallery_.counter, extension);
    SetWindowItemText(window_, kLiveNextName, name);
    CFRelease(name);
    CFRelease(extension);
}

void CLiveWindow::SetAutoSaveTargetString() {
    CAcquirePrefs* acquire = prefs_->GetAcquirePrefs();
    if (!acquire->autoSave.value) {
        if (CFStringRef text = CFCopyLocalizedString(CFSTR("k_NotApplicable_Key"), nullptr)) {
            SetWindowItemText(window_, kLiveAutoSaveTarget, text);
            CFRelease(text);
        }
        return;
    }
    FSRef folder;
    if (CGallery::GetHomeFolder(reinterpret_cast<AliasHandle>(acquire->autoSaveTarget.value), &folder) != noErr)
        return;
    UInt8 path[1024];
    if (FSRefMakePath(&folder, path, sizeof path) != noErr)
        return;
    if (CFStringRef text = CFStringCreateWithCString(nullptr, reinterpret_cast<const char*>(path),
                                                      kCFStringEncodingUTF8)) {
        SetWindowItemText(window_, kLiveAutoSaveTarget, text);
        CFRelease(text);
    }
}

void CLiveWindow::UpdateMinimizeGain() {
    MySetControlValue(window_, kLiveMinimizeGain, prefs_->GetAcquirePrefs()->minimizeGain.value ? 1 : 0);
}

OSStatus CLiveWindow::HandleKey(EventRef event) {
    char c = 0;
    UInt32 modifiers = 0;
    GetEventParameter(event, kEventParamKeyMacCharCodes, typeChar, nullptr, sizeof c, nullptr, &c);
    GetEventParameter(event, kEventParamKeyModifiers, typeUInt32, nullptr, sizeof modifiers, nullptr, &modifiers);
    if ((c == 0x1B && IsVisibleWindowItem(window_, kLiveStopCapture)) || (c == '.' && (modifiers & cmdKey))) {
        Handle_Button_StopCapture();
        return noErr;
    }
    ControlRef focus = nullptr;
    GetKeyboardFocus(window_, &focus);
    if (focus)
        return eventNotHandledErr;
    return imageView_->HandleKey(event);
}

OSStatus CLiveWindow::HandleMouseMoved(EventRef event) {
    if (busy_)
        return noErr;
    HIViewRef view = nullptr;
    if (HIViewGetViewForMouseEvent(HIViewGetRoot(window_), event, &view) != noErr || !view)
        return noErr;
    ControlID id{};
    GetControlID(view, &id);
    if (id.signature == kLiveSignature && id.id == kLiveImagePane) {
        HIPoint where{0, 0};
        GetEventParameter(event, kEventParamWindowMouseLocation, typeHIPoint, nullptr, sizeof where, nullptr, &where);
        imageView_->SetImagePoint(CGPointMake(where.x, where.y));
        imageView_->HandleCursor(CGPointMake(where.x, where.y));
        return noErr;
    }
    imageView_->ResetImagePoint();
    const bool text = id.signature == kLiveSignature &&
                      (id.id == kLivePrefix || (id.id == kLiveDescription && IsWindowItemEnabled(window_, id.id)));
    SetThemeCursor(text ? kThemeIBeamCursor : kThemeArrowCursor);
    return noErr;
}

void CLiveWindow::HandleContextMenu(EventRef event) {
    ControlRef control = nullptr;
    if (GetEventParameter(event, kEventParamDirectObject, typeControlRef, nullptr, sizeof control, nullptr,
                          &control) != noErr ||
        !control)
        return;
    ControlID id{};
    if (GetControlID(control, &id) != noErr || id.signature != kLiveSignature)
        return;
    Point global{0, 0};
    GetGlobalMouse(&global);
    switch (id.id) {
    case kLiveImagePane: {
        HIPoint where{0, 0};
        GetEventParameter(event, kEventParamMouseLocation, typeHIPoint, nullptr, sizeof where, nullptr, &where);
        HIViewConvertPoint(&where, nullptr, imageView_->GetImagePane());
        imageView_->HandleContextMenu(global, CGPointMake(where.x, where.y));
        break;
    }
    case 2003:
    case 2004:
    case kLiveZoomText:
        HandleContextMenu_Zoom(global);
        break;
    case 2006:
        HandleContextMenu_Rotation(global);
        break;
    case kLiveCameraName:
        HandleContextMenu_Camera(global);
        break;
    default:
        break;
    }
}

void CLiveWindow::HandleSelectAll() {
    imageView_->HandleSelectAll();
}

void CLiveWindow::CameraRemoved() {
    liveImage_->CameraRemoved();
}

CLiveImageIF* CLiveWindow::GetLiveImageIF() {
    return liveImage_;
}

CGImageRef CLiveWindow::GetLiveImage() {
    return imageView_ ? imageView_->GetImage() : nullptr;
}

void CLiveWindow::HandleButton_ZoomIn() {
    CViewHandling::HandleButton_ZoomIn();
}

void CLiveWindow::HandleButton_ZoomOut() {
    CViewHandling::HandleButton_ZoomOut();
}

void CLiveWindow::HandleButton_Rotation() {
    CViewHandling::HandleButton_Rotation();
}

// ---- the view's state for the view handling

Rotation CLiveWindow::GetRotation() {
    return imageView_->GetRotation();
}

void CLiveWindow::RotationChanged(Rotation rotation) {
    prefs_->GetImageViewPrefs_Live()->rotation.value = rotation;
    imageView_->SetRotation(rotation);
}

float CLiveWindow::CalcOptimalZoom() {
    return imageView_->CalcOptimalZoom();
}

float CLiveWindow::GetZoom() {
    return imageView_->GetZoom();
}

void CLiveWindow::ZoomChanged(float zoom) {
    prefs_->GetImageViewPrefs_Live()->zoom.value = zoom;
    imageView_->SetZoom(zoom);
    CFStringRef text = BuildZoomString(imageView_->GetZoom());
    SetWindowItemText(window_, kLiveZoomText, text);
    CFRelease(text);
}

unsigned char CLiveWindow::GetFlipHor() {
    return imageView_->GetFlipHor();
}

void CLiveWindow::FlipHorChanged(unsigned char on) {
    prefs_->GetImageViewPrefs_Live()->flipHor.value = on;
    imageView_->SetFlipHor(on);
}

unsigned char CLiveWindow::GetFlipVer() {
    return imageView_->GetFlipVer();
}

void CLiveWindow::FlipVerChanged(unsigned char on) {
    prefs_->GetImageViewPrefs_Live()->flipVer.value = on;
    imageView_->SetFlipVer(on);
}

// ---- first forms: exposure, balance, capture, image parameters and the view callbacks come later

void CLiveWindow::ClickCallback(CGPoint) {}
bool CLiveWindow::GetShowScannerCalibrationRect() { return false; }
void CLiveWindow::CropRectChanged(CGRect) {}
void CLiveWindow::AutoExposureCallback(unsigned char, double, double) {}
void CLiveWindow::Handle_Button_Exposure(SInt16) {}
void CLiveWindow::Handle_Button_Hand(SInt16) {}
void CLiveWindow::Handle_Button_Crop(SInt16) {}
void CLiveWindow::Handle_Button_Balance(SInt16) {}
void CLiveWindow::Handle_Button_ResetBalance() {}
void CLiveWindow::Handle_Button_Capture() {}
void CLiveWindow::Handle_Slider_Exposure_Cam() {}
void CLiveWindow::Handle_Slider_Gain_Cam() {}
void CLiveWindow::Handle_Button_AutoExposure() {}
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
void CLiveWindow::Handle_Button_Gray() {}

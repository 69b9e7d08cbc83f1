// The live window's camera start and stop, live resolution changes, the camera menu and the live image path.
#include "capture/windows/live/LiveWindow.h"

#include "capture/ImgLib/CImageBuffer.h"
#include "capture/framework/camera/CCamera.h"
#include "capture/framework/camera/CCameraManager.h"
#include "capture/framework/camera/CModels.h"
#include "capture/framework/camera/CameraAPI.h"
#include "capture/framework/interfaces/CApplicationCallbackIF.h"
#include "capture/framework/prefs/CFluorescencePrefs.h"
#include "capture/framework/prefs/CPrefsGroups.h"
#include "capture/framework/prefs/CPrefsIF.h"
#include "capture/framework/util/MenuItems.h"
#include "capture/framework/util/TextNumbers.h"
#include "capture/framework/util/WindowItems.h"
#include "capture/framework/views/HIColorView.h"
#include "capture/framework/views/HIHistogramView.h"
#include "capture/framework/windows/CMessageWindow.h"
#include "capture/windows/live/LiveImage.h"
#include "capture/windows/measure/GraphicList.h"
#include "capture/windows/view/ImageView.h"
#include "platform/carbon/Controls.h"
#include "platform/carbon/Appearance.h"
#include "platform/carbon/Menus.h"
#include "platform/carbon/Multiprocessing.h"

#include <algorithm>

namespace {

constexpr SInt32 kLiveFrameRateText = 2017;
constexpr SInt32 kLiveResolutionMenu = 2016;

// Scales origin and size alike about the point 0, 0: at scale 0.5, a rectangle at 100 with width
// 200 comes out at 50 with width 100.
CGRect ScaledLiveRect(CGRect r, CGPoint scale) {
    return CGRectApplyAffineTransform(r, CGAffineTransformMakeScale(scale.x, scale.y));
}

}  // namespace

// Tries the camera's own error texts first and falls back to the system's for codes they don't
// cover. The text is owned here and released once the alert is done.
void CLiveWindow::CameraAlert(long code) {
    CFStringRef text = ErrorString_Camera(code);
    if (!text)
        text = ErrorString_System(SInt32(code));
    CMessageWindow alert{};
    alert.Ok_Alert(text, nullptr, true);
    if (text)
        CFRelease(text);
}

// Brings the camera's settings, the image view and the image buffer into line, then starts the
// live image as the last step.
void CLiveWindow::StartCamera(CCamera* camera) {
    if (!camera)
        return;
    camera->ApplyGrayMode();
    // The buffer gets the value ApplyGain returns, not the one that was asked for.
    imageBuffer_->SetGain(float(camera->ApplyGain(camera->Gain.value)));
    camera->DectivateExposureControl();

    int mode = 0, factor = 1;
    unsigned char ciCode = 0;
    if (!models_->GetResolutionValues_Live(camera->GetCameraType(), camera->GetCameraSubType(),
                                           camera->IndexCameraMode_Live.value, &mode, &factor, &ciCode)) {
        // Without a table entry for this camera and mode, the exposure is left undivided.
        factor = 1;
        ciCode = 0;
    }
    // Start at zero because PrepareLiveImage writes them only when the camera describes its image.
    unsigned long height = 0, width = 0;
    liveImage_->PrepareLiveImage(camera, mode, ciCode, factor, camera->Exposure.value, nullptr, 0, &height, &width);

    if (CGraphicList* graphics = application_->GetGraphicList())
        graphics->longSide = float(std::max(height, width));
    CGPoint scale{1, 1};
    if (camera->GetScale(mode, &scale) == 0)
        liveScale_ = scale;
    // The camera keeps both rectangles independent of the live mode; the view needs them in the
    // scale of the current one.
    imageView_->scannerCalibrationRect = ScaledLiveRect(camera->ScannerCalibrationRect.GetValue(), liveScale_);
    imageView_->cropRect = ScaledLiveRect(camera->CropRect.GetValue(), liveScale_);

    CImageViewPrefs* view = prefs_->GetImageViewPrefs_Live();
    // The scroll position that StopCamera saved, so the view reopens where it was left.
    CGPoint origin{view->originH.value, view->originV.value};
    OSStatus err = imageView_->Allocate(height, width, &origin);
    if (err == noErr)
        err = imageBuffer_->Allocate(height, width);
    if (err != noErr) {
        CFStringRef text = ErrorString_System(err);
        CMessageWindow alert{};
        alert.Ok_Alert(text, nullptr, true);
        if (text)
            CFRelease(text);
        // Null here, unlike in StopCamera: the origin isn't asked for, so the saved scroll
        // position stays as it was. Both are freed, whichever allocation failed.
        imageView_->Free(nullptr);
        imageBuffer_->Free();
        // PrepareLiveImage has already installed the event handler, and this takes it off again.
        liveImage_->StopLiveImage();
        return;
    }

    CAcquirePrefs* acquire = prefs_->GetAcquirePrefs();
    if (!camera->GrayMode.value) {
        const float balance[3] = {acquire->colorBalanceRed.value, acquire->colorBalanceGreen.value,
                                  acquire->colorBalanceBlue.value};
        imageBuffer_->SetColorBalance(balance);
    }
    // A negative preference would turn into a huge number in the cast to unsigned, so it is raised
    // to 0 first.
    imageBuffer_->SetLevel_Lo((unsigned long)std::max<int32_t>(acquire->loLevel.value, 0));
    imageBuffer_->SetLevel_Hi((unsigned long)std::max<int32_t>(acquire->hiLevel.value, 0));
    imageBuffer_->SetContrast(acquire->contrast.value);
    imageBuffer_->SetBrightness(acquire->brightness.value);
    imageBuffer_->SetGamma(acquire->gamma.value);
    if (histogramView_) {
        // The view is given the buffer's own histogram, which is why StopCamera sets it back to
        // null.
        SetHIHistogramView(histogramView_->histogramView(), const_cast<CHistogram*>(&imageBuffer_->GetHistogram()));
        SetHIHistogramGrayMode(histogramView_->histogramView(), camera->GrayMode.value);
    }
    imageBuffer_->SetGrayMode(camera->GrayMode.value);
    imageBuffer_->SetBlackAdjustment(float(camera->GetBlackAdjustment()));

    // Comes after all allocation and settings, because from here on frames can arrive on the
    // camera thread and CopyImageData uses the buffer and the view.
    const int result = liveImage_->StartLiveImage(0);
    if (result == 0) {
        fps_.StartFPS();
        return;
    }
    CameraAlert(result);
    liveImage_->StopLiveImage();
}

void CLiveWindow::StopCamera() {
    // Stopped before anything is freed, as arriving frames write into the buffer and the view.
    liveImage_->StopLiveImage();
    CGPoint origin{0, 0};
    // Free hands back the scroll position through origin, and it goes into the preferences for the
    // next StartCamera.
    imageView_->Free(&origin);
    imageBuffer_->Free();
    CImageViewPrefs* view = prefs_->GetImageViewPrefs_Live();
    view->originH.value = float(origin.x);
    view->originV.value = float(origin.y);
    if (histogramView_)
        SetHIHistogramView(histogramView_->histogramView(), nullptr);
}

void CLiveWindow::Handle_Menu_LiveResolution(SInt32 item) {
    CCamera* camera = cameraManager_->GetCurrentCamera();
    if (!camera)
        return;
    int index = camera->IndexCameraMode_Live.value;
    GetWindowItemMenu_Resolution(window_, kLiveResolutionMenu, item, &index);
    // Choosing the resolution already in use ends here, so the live image isn't interrupted for
    // nothing.
    if (index == camera->IndexCameraMode_Live.value)
        return;
    StopCamera();
    const int type = camera->GetCameraType(), subType = camera->GetCameraSubType();
    int oldMode = 0, newMode = 0, factor = 1;
    unsigned char ci = 0;
    // Looks up the old mode while the camera still holds the old index, so it must come before the
    // assignment below. Only the two modes are used; StartCamera looks up factor and ciCode again.
    models_->GetResolutionValues_Live(type, subType, camera->IndexCameraMode_Live.value, &oldMode, &factor, &ci);
    models_->GetResolutionValues_Live(type, subType, index, &newMode, &factor, &ci);
    CGPoint oldScale{1, 1}, newScale{1, 1};
    camera->GetScale(oldMode, &oldScale);
    camera->GetScale(newMode, &newScale);
    // Moves the drawn graphics along with the image: from scale 0.5 to 0.25 they shrink by 0.5.
    // The test keeps a zero old scale out of the division.
    if (CGraphicList* graphics = application_->GetGraphicList())
        if (oldScale.x > 0 && oldScale.y > 0)
            graphics->ScaleGraphic(CGAffineTransformMakeScale(newScale.x / oldScale.x, newScale.y / oldScale.y));
    camera->IndexCameraMode_Live.value = index;
    StartCamera(camera);
}

void CLiveWindow::Handle_MenuButton_Camera() {
    Point where{0, 0};
    GetGlobalMouse(&where);
    HandleContextMenu_Camera(where);
}

// Rebuilt before each showing, so the list and the check mark follow the cameras present at that
// moment.
void CLiveWindow::BuildCameraMenu(MenuRef menu) {
    if (!menu)
        return;
    DeleteMenuItems(menu, 1, CountMenuItems(menu));
    CCamera* current = cameraManager_->GetCurrentCamera();
    for (unsigned long i = 0; i < cameraManager_->GetNumCameras(); ++i) {
        CCamera* camera = cameraManager_->GetCameraByIndex(i);
        CFStringRef text = camera ? camera->GetCameraString() : nullptr;
        MenuItemIndex item = 0;
        // A camera without a text still gets an item, an empty one. Skipping it would shift the
        // later items against the camera indexes that HandleContextMenu_Camera derives from them.
        AppendMenuItemTextWithCFString(menu, text ? text : CFSTR(""), 0, 0, &item);
        CheckMenuItem(menu, item, camera == current);
        if (text)
            CFRelease(text);
    }
}

void CLiveWindow::HandleContextMenu_Camera(Point where) {
    // Made once and kept; later calls only refill it.
    if (!cameraMenu_)
        cameraMenu_ = InstallContextMenu(CFSTR("Camera"));
    if (!cameraMenu_)
        return;
    BuildCameraMenu(cameraMenu_);
    UInt32 type = 0;
    MenuID menuID = 0;
    MenuItemIndex item = 0;
    if (ContextualMenuSelect(cameraMenu_, where, false, kCMHelpItemNoHelp, nullptr, nullptr, &type, &menuID, &item) !=
            noErr ||
        type != kCMMenuItemSelected || item == 0)
        return;
    // Menu items count from 1 and cameras from 0, so item 3 is camera 2. Item 0, meaning no
    // choice, was turned away above and can't wrap around here.
    CCamera* chosen = cameraManager_->GetCameraByIndex(item - 1);
    CCamera* current = cameraManager_->GetCurrentCamera();
    if (!chosen || chosen == current)
        return;
    // The live image stops while its camera is still open; only then is that camera closed and the
    // chosen one opened.
    StopCamera();
    if (current)
        current->CloseCamera();
    if (chosen->OpenCamera() == 0) {
        cameraManager_->SetCurrentCamera(chosen);
        SetCamera(chosen);
        StartCamera(chosen);
    } else {
        // The former camera is already closed and isn't reopened, so a failed opening leaves the
        // window with no current camera.
        cameraManager_->SetCurrentCamera(nullptr);
        SetCamera(nullptr);
    }
}

void CLiveWindow::CopyImageData(unsigned short** planes, unsigned int bitDepth) {
    ImageData_CopyNew(planes, bitDepth);
}

// Runs each frame through the buffer: import of the 16-bit planes to float, histogram, the
// black-and-white step and the lookup table, and last the export to the view's RGB pixels.
void CLiveWindow::ImageData_CopyNew(unsigned short** planes, unsigned int bitDepth) {
    if (!planes)
        return;
    void* in[3] = {planes[0], planes[1], planes[2]};
    imageBuffer_->Import_Planar16_To_PlanarF(in, bitDepth);
    imageBuffer_->UpdateHistogramm();
    imageBuffer_->MakeBWImage();
    imageBuffer_->ApplyLutAndExport();
    // Entered only for the part that touches the view's pixels, so the longer processing before it
    // doesn't hold up others that wait for the region. A null region means no locking.
    MPCriticalRegionID region = imageView_->GetCriticalRegion();
    if (region)
        MPEnterCriticalRegion(region, kDurationForever);
    // Null pixels skip the export and the exposure warning, but the histogram has been updated all
    // the same.
    if (uint8_t* pixels = imageView_->GetPixels()) {
        vImage_Buffer dest{pixels, imageView_->GetHeight(), imageView_->GetWidth(), imageView_->GetRowBytes()};
        imageBuffer_->Export_Planar8_To_RGB8(dest);
        if (prefs_->GetImageViewPrefs_Live()->showExposureWarning.value)
            imageView_->Calc_ExposureWarning();
    }
    if (region)
        MPExitCriticalRegion(region);
}

void CLiveWindow::ApplyFilter(CFilter* filter) {
    if (!filter)
        return;
    float r = 0, g = 0, b = 0;
    filter->GetColor(&r, &g, &b);
    // Only the diagonal is filled, so each channel is scaled by its own filter component and none
    // mixes into another: a filter of 1, 0.5, 0 keeps red, halves green and removes blue.
    const float matrix[9] = {r, 0, 0, 0, g, 0, 0, 0, b};
    imageBuffer_->ApplyMatrix(matrix);
}

// Only marks the views as needing display; the drawing follows in their next update. The frame
// rate and the colour under the pointer are refreshed at the same pace.
void CLiveWindow::DrawImageData(unsigned char) {
    HIViewSetNeedsDisplay(imageView_->GetImagePane(), true);
    if (histogramView_ && histogramView_->histogramView())
        HIViewSetNeedsDisplay(histogramView_->histogramView(), true);
    // The white balance pick of a pending measurement comes with exposure and balance.
    SetWindowItemTextFromFloat(window_, kLiveFrameRateText, float(fps_.GetFPS()));
    Point p{0, 0};
    // Without an image point there is no pixel to read, so the colour view is reset and doesn't go
    // on showing an old value.
    if (imageView_->GetImagePoint(&p)) {
        Pixel pixel{0, 0, 0};
        imageBuffer_->GetColorValue_8(p, &pixel.red, &pixel.green, &pixel.blue);
        colorView_->SetColorView(p, &pixel);
    } else {
        colorView_->ResetColorView();
    }
}

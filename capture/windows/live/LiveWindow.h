#pragma once
// The live (acquire) mode of the main window: the current camera's live image in an image view, the camera
// and image controls of the main window's live view, the histogram, the colour readout, the frame rate, the
// resolution menus, the file-name texts and the capture buttons. It works on the controls of the main
// window's live view; the main window routes hits, keys, mouse moves and context-menu clicks to it.
// Main thread, except the frame copy (CopyImageData), which runs on the camera thread.

#include <cstdint>

#include "capture/framework/views/CFPS.h"
#include "capture/framework/views/CSlider.h"
#include "capture/windows/capture/Gallery.h"
#include "capture/windows/live/LiveImageCallbackIF.h"
#include "capture/windows/live/ResolutionMenus.h"
#include "capture/windows/view/ImageViewCallbackIF.h"
#include "capture/windows/view/ViewHandling.h"
#include "platform/carbon/CarbonEvents.h"
#include "platform/carbon/MacWindows.h"
#include "platform/quartz/CGBase.h"
#include "platform/quartz/CGGeometry.h"

class CApplicationCallbackIF;
class CAppPrefs;
class CCamera;
class CCameraDrawer;
class CCameraManager;
class CColorView;
class CFilter;
class CFluorescenceDrawer;
class CGraphicList;
class CHistogramView;
class CImageBuffer;
class CImageView;
class CLiveImage;
class CLiveImageIF;
class CMeasurementDrawer;
class CModels;
class CPrefsIF;
class CTimeLapseDrawer;

class CLiveWindow : public CImageViewCallbackIF,
                    public CLiveImageCallbackIF,
                    public CViewHandlingCallbackIF,
                    public CViewHandling {
public:
    CLiveWindow(CApplicationCallbackIF& application, CAppPrefs& appPrefs, CPrefsIF& prefs, CModels& models,
                CCameraManager& cameraManager, CCameraDrawer& cameraDrawer, CMeasurementDrawer& measurementDrawer,
                CFluorescenceDrawer& fluorescenceDrawer, CTimeLapseDrawer& timeLapseDrawer, WindowRef window);
    ~CLiveWindow() override;
    CLiveWindow(const CLiveWindow&) = delete;
    CLiveWindow& operator=(const CLiveWindow&) = delete;

    // ---- camera
    // Null: no camera (the camera controls are emptied and disabled).
    virtual void SetCamera(CCamera* camera);
    // Nothing for a null camera.
    virtual void StartCamera(CCamera* camera);
    virtual void StopCamera();
    virtual void CameraRemoved();
    // The live image driver.
    virtual CLiveImageIF* GetLiveImageIF();
    // The image view's display image (not retained; null while none is allocated).
    virtual CGImageRef GetLiveImage();

    // ---- display refresh
    void EnableGUI(unsigned char on);
    void ToGUI_Model(CCamera* camera);
    void ToGUI_Model_ResolutionLive(CCamera* camera, int type, int subType);
    void ToGUI_Model_ResolutionCapture(CCamera* camera, int type, int subType);
    void ToGUI_Camera();
    void ToGUI_Settings(CCamera* camera);
    void ToGUI_ImageView();
    void ClearGUI_Model();
    void ClearGUI_Camera();

    // ---- window
    virtual void ResetWindow();
    virtual OSStatus HandleKey(EventRef event);
    // Always noErr.
    virtual OSStatus HandleMouseMoved(EventRef event);
    virtual void HandleContextMenu(EventRef event);
    virtual void HandleSelectAll();

    // ---- texts; the getters give new strings (the caller's), null without the field
    virtual CFStringRef GetPrefixString();
    virtual CFStringRef GetDescriptionString();
    // The prefix field from the acquisition preference "Prefix".
    virtual void SetPrefixString();
    // The description field from the image-info preference "Description", enabled with "UseDescription".
    virtual void SetDescriptionString();
    // The prefix, the gallery's next number in five digits or more, "." and the exporter's extension.
    virtual void SetNextImageString();
    virtual void SetAutoSaveTargetString();
    virtual void UpdateMinimizeGain();

    // ---- view handling (the buttons)
    virtual void HandleButton_ZoomIn();
    virtual void HandleButton_ZoomOut();
    virtual void HandleButton_Rotation();

    // ---- the live path and the camera menu
    virtual void Handle_Menu_LiveResolution(SInt32 item);
    virtual void Handle_MenuButton_Camera();
    void HandleContextMenu_Camera(Point where);
    void BuildCameraMenu(MenuRef menu);
    // A 3 x 3 diagonal of the filter's display colour applied to the image buffer's planes.
    void ApplyFilter(CFilter* filter);

    // ---- controls of the live view (the rest of their behaviour comes with exposure, balance and capture)
    virtual void Handle_Button_Exposure(SInt16 value);
    virtual void Handle_Button_Hand(SInt16 value);
    virtual void Handle_Button_Crop(SInt16 value);
    virtual void Handle_Button_Balance(SInt16 value);
    virtual void Handle_Button_ResetBalance();
    virtual void Handle_Button_Capture();
    virtual void Handle_Slider_Exposure_Cam();
    virtual void Handle_Slider_Gain_Cam();
    virtual void Handle_Button_AutoExposure();
    virtual void Handle_Menu_CaptureResolution(SInt32 value);
    virtual void Handle_Button_StopCapture();
    virtual void Handle_Slider_Saturation_Cam();
    virtual void Handle_Slider_Gamma();
    virtual void Handle_Check_MinimizeGain();
    virtual void Handle_Slider_ColorBalance_Red();
    virtual void Handle_Slider_ColorBalance_Green();
    virtual void Handle_Slider_ColorBalance_Blue();
    virtual void Handle_Slider_Contrast();
    virtual void Handle_Slider_Brightness();
    virtual void Handle_Button_GraphTool_Live(SInt16 value);
    virtual void Handle_Menu_GraphTool_Live(SInt16 value);
    virtual void Reset_Contrast();
    virtual void Reset_Brightness();
    virtual void Reset_Gamma();
    virtual void Reset_Saturation();
    virtual void Reset_ColorBalance_Red();
    virtual void Reset_ColorBalance_Green();
    virtual void Reset_ColorBalance_Blue();
    virtual void Reset_HistogramLevels();
    virtual void Handle_Button_Gray();

    // ---- CLiveImageCallbackIF
    void CopyImageData(unsigned short** planes, unsigned int bitDepth) override;
    void DrawImageData(unsigned char whiteBalancePending) override;
    void AutoExposureCallback(unsigned char ok, double exposureMs, double gain) override;

    // ---- CImageViewCallbackIF
    void ClickCallback(CGPoint imagePoint) override;
    bool GetShowScannerCalibrationRect() override;
    void CropRectChanged(CGRect cropRect) override;

    // ---- CViewHandlingCallbackIF: the image view's state
    Rotation GetRotation() override;
    void RotationChanged(Rotation rotation) override;
    float CalcOptimalZoom() override;
    float GetZoom() override;
    void ZoomChanged(float zoom) override;
    unsigned char GetFlipHor() override;
    void FlipHorChanged(unsigned char on) override;
    unsigned char GetFlipVer() override;
    void FlipVerChanged(unsigned char on) override;

    // For the tests and the drawers.
    CImageView* GetImageView() const { return imageView_; }
    CImageBuffer* GetImageBuffer() const { return imageBuffer_; }
    CGPoint GetLiveScale() const { return liveScale_; }
    CFPS& GetFrameRateMeter() { return fps_; }
    CGallery& GetGallery() { return gallery_; }

protected:
    // The alert of a camera error: the camera's text of the code, else the system's.
    void CameraAlert(long code);
    void ImageData_CopyNew(unsigned short** planes, unsigned int bitDepth);
    static void LiveSliderAction(ControlRef control, ControlPartCode part);

    bool busy_ = false;
    bool savedGrayMode_ = false;
    double savedBlackAdjustment_ = 0.0;
    int32_t tool_ = 0;
    CGPoint liveScale_{0, 0};
    CSlider gainSlider_, saturationSlider_, exposureSlider_, gammaSlider_, redSlider_, greenSlider_, blueSlider_,
        contrastSlider_, brightnessSlider_;
    CFPS fps_;
    CGallery gallery_;
    MenuRef cameraMenu_ = nullptr;
    CColorView* colorView_ = nullptr;
    CHistogramView* histogramView_ = nullptr;
    CImageBuffer* imageBuffer_ = nullptr;
    CImageView* imageView_ = nullptr;
    CLiveImage* liveImage_ = nullptr;
    CGraphicList* captureGraphics_ = nullptr;
    WindowRef window_ = nullptr;  // the main window
    CCameraManager* cameraManager_ = nullptr;
    CAppPrefs* appPrefs_ = nullptr;
    CPrefsIF* prefs_ = nullptr;
    CModels* models_ = nullptr;
    CCameraDrawer* cameraDrawer_ = nullptr;
    CMeasurementDrawer* measurementDrawer_ = nullptr;
    CFluorescenceDrawer* fluorescenceDrawer_ = nullptr;
    CTimeLapseDrawer* timeLapseDrawer_ = nullptr;
    CApplicationCallbackIF* application_ = nullptr;
};

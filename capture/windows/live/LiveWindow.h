#pragma once
// The live (acquire) mode of the main window: the current camera's live image and the camera and image
// controls of the main window's live view. First form: the calls the main window and the application
// make, the file-name prefix and description fields; the live image, the camera controls and capture
// come later. Main thread.

#include "platform/carbon/CarbonEvents.h"
#include "platform/carbon/MacWindows.h"
#include "platform/quartz/CGBase.h"

class CApplicationCallbackIF;
class CAppPrefs;
class CCamera;
class CCameraDrawer;
class CCameraManager;
class CFluorescenceDrawer;
class CLiveImageIF;
class CMeasurementDrawer;
class CModels;
class CPrefsIF;
class CTimeLapseDrawer;

class CLiveWindow {
public:
    CLiveWindow(CApplicationCallbackIF& application, CAppPrefs& appPrefs, CPrefsIF& prefs, CModels& models,
                CCameraManager& cameraManager, CCameraDrawer& cameraDrawer, CMeasurementDrawer& measurementDrawer,
                CFluorescenceDrawer& fluorescenceDrawer, CTimeLapseDrawer& timeLapseDrawer, WindowRef window);
    virtual ~CLiveWindow();
    CLiveWindow(const CLiveWindow&) = delete;
    CLiveWindow& operator=(const CLiveWindow&) = delete;

    // ---- camera
    virtual void SetCamera(CCamera* camera);
    // Nothing for a null camera.
    virtual void StartCamera(CCamera* camera);
    virtual void StopCamera();
    virtual void CameraRemoved();
    // The live image driver (null while there is none).
    virtual CLiveImageIF* GetLiveImageIF();
    // The Quartz image of the live view (not retained; null while none is allocated).
    virtual CGImageRef GetLiveImage();

    // ---- window
    virtual void ResetWindow();
    virtual OSStatus HandleKey(EventRef event);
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
    virtual void SetNextImageString();
    virtual void SetAutoSaveTargetString();
    virtual void UpdateMinimizeGain();

    // ---- view handling
    virtual void HandleButton_ZoomIn();
    virtual void HandleButton_ZoomOut();
    virtual void HandleButton_Rotation();

    // ---- controls of the live view
    virtual void Handle_Button_Exposure(SInt16 value);
    virtual void Handle_Button_Hand(SInt16 value);
    virtual void Handle_Button_Crop(SInt16 value);
    virtual void Handle_Button_Balance(SInt16 value);
    virtual void Handle_Button_ResetBalance();
    virtual void Handle_Button_Capture();
    virtual void Handle_Slider_Exposure_Cam();
    virtual void Handle_Slider_Gain_Cam();
    virtual void Handle_Button_AutoExposure();
    virtual void Handle_Menu_LiveResolution(SInt32 value);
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
    virtual void Handle_MenuButton_Camera();
    virtual void Handle_Button_Gray();

protected:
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

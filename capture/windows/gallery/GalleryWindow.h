#pragma once
// The gallery mode of the main window: the images of the gallery folder in the main window's gallery
// view, their image parameters and saving. First form: the calls the main window makes; the gallery
// itself comes later. Main thread.

#include "platform/carbon/CarbonEvents.h"
#include "platform/carbon/MacWindows.h"

class CApplicationCallbackIF;
class CAppPrefs;
class CFluorescenceDrawer;
class CPrefsIF;

class CGalleryWindow {
public:
    CGalleryWindow(CApplicationCallbackIF& application, CAppPrefs& appPrefs, CPrefsIF& prefs,
                   CFluorescenceDrawer& fluorescenceDrawer, WindowRef window);
    virtual ~CGalleryWindow();
    CGalleryWindow(const CGalleryWindow&) = delete;
    CGalleryWindow& operator=(const CGalleryWindow&) = delete;

    virtual void StartGallery();
    // False when the shown image has changed parameters and the user cancelled saving them (the gallery
    // then stays).
    virtual bool StopGallery(unsigned char force);
    virtual void ResetWindow();
    virtual OSStatus HandleMouseMoved(EventRef event);
    virtual void HandleContextMenu(EventRef event);
    virtual void HandleSelectAll();

    // ---- view handling
    virtual void HandleButton_ZoomIn();
    virtual void HandleButton_ZoomOut();
    virtual void HandleButton_Rotation();

    // ---- controls of the gallery view
    virtual void Handle_Button_Exposure(SInt16 value);
    virtual void Handle_Button_Hand(SInt16 value);
    virtual void Handle_Button_Crop(SInt16 value);
    virtual void Handle_Button_Balance(SInt16 value);
    virtual void Handle_Button_ResetBalance();
    virtual void Handle_Button_Gray();
    virtual void ChangeGallery();
    virtual void Reset_Contrast();
    virtual void Reset_Brightness();
    virtual void Reset_Gamma();
    virtual void Reset_Saturation();
    virtual void Reset_ColorBalance_Red();
    virtual void Reset_ColorBalance_Green();
    virtual void Reset_ColorBalance_Blue();
    virtual void Reset_HistogramLevels();

protected:
    WindowRef window_ = nullptr;  // the main window
    CApplicationCallbackIF* application_ = nullptr;
    CAppPrefs* appPrefs_ = nullptr;
    CPrefsIF* prefs_ = nullptr;
    CFluorescenceDrawer* fluorescenceDrawer_ = nullptr;
};

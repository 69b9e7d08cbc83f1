#pragma once
// The calibration drawer of the main window: which camera is in use, which shading references and scanner
// calibrations it has stored, and the buttons that take, delete and explain them, with the switches for
// cooling, the use of the references and the scanner calibration rectangle. It runs the calibration jobs
// and tells the live image and the application when to stop and start again. Main thread.

#include "capture/framework/CaptureFrameworkExport.h"
#include "capture/framework/windows/CWindow.h"
#include "stelmar/tvr.h"

class CApplicationCallbackIF;
class CAppPrefs;
class CCamera;
class CLiveImageIF;

class CAPTURE_EXPORT CCameraDrawer : public CWindow {
public:
    // The application's one drawer, made on first use and destroyed at process exit.
    static CCameraDrawer& GetInstance();

    // Built empty (ClearGUI); GetInstance is the application's way to it.
    CCameraDrawer();
    ~CCameraDrawer() override;

    // Keeps both (neither is owned); called once by the application.
    void Init(CApplicationCallbackIF& application, CAppPrefs& appPrefs);
    // Takes the camera and the live image (not owned) and shows the camera; a null camera empties the drawer.
    void ToGUI(CCamera* camera, CLiveImageIF* liveImage);
    // Forgets camera and live image, empties the texts and disables the buttons and check boxes.
    void ClearGUI();
    // Activates or deactivates all the drawer's controls.
    void EnableGUI(unsigned char on);

    // The acquisition mode a scan button (0 to 3) runs on a colour or monochrome camera; -1 for none.
    static tvrAcqMode ScanButtonMode(bool colour, int button);
    // The acquisition mode whose state a state text (0 to 3) shows on a camera type; -1 for none.
    static tvrAcqMode ScanStateMode(int type, int text);

private:
    static OSStatus ControlHandler(EventHandlerCallRef call, EventRef event, void* data);
    // True when the hit is the drawer's.
    bool HandleControl(SInt32 number);

    void BlackShading();
    void BlackShading_Reset();
    void WhiteShading();
    void WhiteShading_Reset();
    void ScannerCalibration(tvrAcqMode mode);
    void ScannerCalibration_Reset();
    void ShowHelp(SInt32 number);

    void ToGUI_BlackState();
    void ToGUI_WhiteButton();
    void ToGUI_WhiteState();
    void ToGUI_ScannerButtons();
    void ToGUI_ScannerStates();
    // The reference's state text and its delete button.
    void ToGUI_Reference(CFStringRef block, SInt32 deleteButton, SInt32 stateText);
    void ShowJobError(long result);

    CApplicationCallbackIF* application_ = nullptr;
    CAppPrefs* appPrefs_ = nullptr;
    CLiveImageIF* liveImage_ = nullptr;
    CCamera* camera_ = nullptr;
};

#pragma once
// The capture application's controller: starts the preferences, the camera manager, the drawers, the
// main window and the preferences window in their order and stops them again, owns the live image's
// measurement list, answers the menu bar, routes keys and mouse moves by the focus window, and is what
// the framework, the drawers and the windows call back. Main thread.

#include "capture/framework/interfaces/CApplicationCallbackIF.h"
#include "capture/framework/interfaces/CCameraMgrCallbackIF.h"
#include "capture/windows/measure/GraphicList.h"
#include "capture/windows/measure/GraphicListCallbackIF.h"
#include "platform/carbon/CarbonEvents.h"
#include "platform/carbon/Menus.h"

class CApplication : public CApplicationCallbackIF, public CCameraMgrCallbackIF, public CGraphicListCallbackIF {
public:
    // Installs the application's event handlers and the menu bar of the main nib.
    CApplication();
    ~CApplication() override;
    CApplication(const CApplication&) = delete;
    CApplication& operator=(const CApplication&) = delete;

    void Init();
    void Exit();

    // ---- CApplicationCallbackIF
    CGImageRef GetLiveImage() override;
    // The commands a calibration job must not meet: ACQU, GALE, abou, pref, quit, LOAD and SAVE.
    void EnableCameraMenu(unsigned char on) override;
    CGraphicList* GetGraphicList() override { return &graphicList_; }
    void StartCamera() override;
    void StopCamera() override;

    // ---- CCameraMgrCallbackIF
    // Taken only while there is no current camera.
    void CameraAttached(CCamera* camera) override;
    void CameraRemoved(CCamera* camera) override;
    void ContinueCamera(CCamera* camera) override;

    // ---- CGraphicListCallbackIF
    void SelectionChanged(CGraphicList* list, CGraphic* graphic, CFStringRef valueText, CFStringRef unitText) override;

    // The splash window (with about, the About box until it is clicked) with the application's and the
    // camera libraries' versions.
    static void ShowSplash(bool about);
    static void HideSplash();

private:
    static OSStatus MenuHandler(EventHandlerCallRef call, EventRef event, void* data);
    static OSStatus KeyHandler(EventHandlerCallRef call, EventRef event, void* data);
    static OSStatus MouseMovedHandler(EventHandlerCallRef call, EventRef event, void* data);
    static OSStatus FluorescenceDoneHandler(EventHandlerCallRef call, EventRef event, void* data);
    static OSStatus DrawerClosedHandler(EventHandlerCallRef call, EventRef event, void* data);

    void InstallAppMenu();
    OSStatus HandleCommand(MenuCommand command, EventRef event);
    // The window object the focus window's event goes to; eventNotHandledErr when none takes it.
    OSStatus RouteByFocus(EventRef event, bool key);
    void SaveSettings();
    void LoadSettings();
    void ResetSettings();
    void ResetCurrentCamera();
    void DealPrefs(EventRef event);

    CGraphicList graphicList_;
    EventHandlerUPP handlerProcs_[5] = {};
    EventHandlerRef handlers_[5] = {};
};

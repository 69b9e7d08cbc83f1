#pragma once

// The splash and About window: the application's version and those of the camera libraries.

#include "capture/framework/windows/CWindow.h"

class CSplash : public CWindow {
public:
    static CSplash& GetInstance();

    // With modal set, returns once a click in the window ended its modal loop.
    void ShowSplash(bool modal, CFStringRef application, CFStringRef cameraApi, CFStringRef cameraControl,
                    CFStringRef busAccess);
    // A null text leaves its field as it is.
    void ToGui(CFStringRef application, CFStringRef cameraApi, CFStringRef cameraControl, CFStringRef busAccess);
    void HideSplash();

private:
    CSplash();
    static OSStatus WindowHandler(EventHandlerCallRef call, EventRef event, void* data);
    void InstallMouseHandler();
};

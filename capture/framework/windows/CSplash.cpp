/*
 * Keeps one splash window for the whole program and shows it either freely or in a modal loop.
 * ShowSplash fills in the texts, shows the window and, when modal, waits in the loop until
 * WindowHandler ends it on a mouse click. The click ends only the loop; taking the window down is
 * left to HideSplash.
 */
#include "capture/framework/windows/CSplash.h"

#include "capture/framework/util/WindowItems.h"

namespace {
enum : SInt32 { kApplicationText = 2, kCameraApiText = 6, kCameraControlText = 7, kBusAccessText = 8 };
}

// The instance is built on the first call, which is also when its window is first created.
CSplash& CSplash::GetInstance() {
    static CSplash splash;
    return splash;
}

CSplash::CSplash() : CWindow(CFSTR("main"), CFSTR("Splash")) {
    InstallMouseHandler();
}

void CSplash::InstallMouseHandler() {
    EventTypeSpec mouseDown{kEventClassMouse, kEventMouseDown};
    InstallHandler(WindowHandler, 1, &mouseDown, this);
}

void CSplash::ShowSplash(bool modal, CFStringRef application, CFStringRef cameraApi, CFStringRef cameraControl,
                         CFStringRef busAccess) {
    // Noted before Show, which may build a missing window; afterwards the two cases could not be
    // told apart.
    bool hadWindow = window != nullptr;
    ToGui(application, cameraApi, cameraControl, busAccess);
    Show();
    if (window && !hadWindow) {
        // Built only now (the first build had failed): its handler goes with it, and the texts.
        InstallMouseHandler();
        ToGui(application, cameraApi, cameraControl, busAccess);
    }
    // Without a window no click could ever end the loop.
    if (modal && window)
        RunAppModalLoopForWindow(window);
}

void CSplash::ToGui(CFStringRef application, CFStringRef cameraApi, CFStringRef cameraControl,
                    CFStringRef busAccess) {
    const std::pair<SInt32, CFStringRef> texts[] = {
        {kApplicationText, application}, {kCameraApiText, cameraApi}, {kCameraControlText, cameraControl},
        {kBusAccessText, busAccess}};
    for (auto [number, text] : texts)
        if (text)
            SetWindowItemText(window, number, text);
}

void CSplash::HideSplash() {
    Hide();
}

OSStatus CSplash::WindowHandler(EventHandlerCallRef, EventRef, void* data) {
    auto* self = static_cast<CSplash*>(data);
    QuitAppModalLoopForWindow(self->window);
    return noErr;
}

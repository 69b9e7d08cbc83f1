/*
 * Runs the application from the system check to the return code. RunOrvantaCapture creates a
 * COrvantaApp, whose constructor makes the global CApplication, then calls Init, stays in the
 * Carbon event loop until it ends, calls Exit and deletes the wrapper together with the
 * controller.
 */
#include "capture/windows/app/OrvantaApp.h"

#include "capture/framework/util/SystemKeys.h"
#include "capture/framework/util/TextNumbers.h"
#include "capture/windows/app/Application.h"
#include "platform/carbon/Dialogs.h"

CApplication* application = nullptr;

COrvantaApp::COrvantaApp() {
    application = new CApplication;
}

COrvantaApp::~COrvantaApp() {
    if (application) {
        delete application;
        application = nullptr;
    }
}

void COrvantaApp::Init() {
    if (application)
        application->Init();
}

void COrvantaApp::Exit() {
    if (application)
        application->Exit();
}

int RunOrvantaCapture() {
    if (!CheckSystem(0x1040)) {
        CFStringRef message = MyCFCopyLocalizedString(CFSTR("kSystemRequired_Key"));
        DialogRef alert = nullptr;
        if (CreateStandardAlert(kAlertStopAlert, message, nullptr, nullptr, &alert) == noErr) {
            DialogItemIndex hit = 0;
            RunStandardAlert(alert, nullptr, &hit);
        }
        if (message)
            CFRelease(message);
        // Also 0, so the return value does not tell a refused start from a normal run.
        return 0;
    }
    auto* app = new COrvantaApp;
    app->Init();
    RunApplicationEventLoop();
    app->Exit();
    delete app;
    return 0;
}

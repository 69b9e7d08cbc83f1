/*
 * Loads a help text into a nib window and runs it modally from inside the constructor, so creating
 * the object is the whole use of it. The Close button ends the loop, and the destructor then saves
 * the window's bounds in the application preferences, which therefore have to outlive the object.
 */
#include "capture/framework/windows/CInfoWindow.h"

#include "capture/framework/prefs/CPrefsGroups.h"
#include "capture/framework/windows/ControlHit.h"
#include "platform/carbon/MacTextEditor.h"

namespace {
enum : SInt32 { kClose = 1, kText = 30 };
}

CInfoWindow::CInfoWindow(CAppPrefs& appPrefs, CFStringRef title, CFStringRef fileName)
    : CWindow(CFSTR("main"), CFSTR("Info")), appPrefs_(appPrefs) {
    ConstructWindow(title, fileName);
    Show();
    if (window)
        RunAppModalLoopForWindow(window);
}

// Runs before the base class destructor, while the window still exists and its bounds can be read.
CInfoWindow::~CInfoWindow() { DestructWindow(); }

void CInfoWindow::ConstructWindow(CFStringRef title, CFStringRef fileName) {
    EventTypeSpec hit{kEventClassControl, kEventControlHit};
    InstallHandler(WindowHandler, 1, &hit, this);
    if (!window)
        return;
    const HISize minimum{500, 250};
    SetWindowResizeLimits(window, &minimum, nullptr);
    const Rect stored = appPrefs_.infoWindowPos.GetValue();
    SetBounds(&stored);  // an empty rectangle keeps the nib's bounds
    if (title)
        SetWindowTitleWithCFString(window, title);
    ControlRef view = GetWindowItem(window, kText);
    TXNObject text = view ? HITextViewGetTXNObject(view) : nullptr;
    if (!text || !fileName)
        return;
    CFBundleRef bundle = CFBundleGetBundleWithIdentifier(kApplicationBundleIdentifier);
    // Looked up in the bundle's Help subdirectory; the copied URL is owned here and released after
    // loading.
    CFURLRef url = bundle ? CFBundleCopyResourceURL(bundle, fileName, nullptr, CFSTR("Help")) : nullptr;
    if (!url)
        return;  // a missing file leaves the text empty
    TXNSetDataFromCFURLRef(text, url, kTXNEndOffset, kTXNEndOffset);
    CFRelease(url);
    // Shows the end of the text and then its start, so the window opens at the top with nothing
    // selected.
    TXNSetSelection(text, kTXNEndOffset, kTXNEndOffset);
    TXNShowSelection(text, false);
    TXNSetSelection(text, 0, 0);
    TXNShowSelection(text, false);
}

void CInfoWindow::DestructWindow() {
    if (!window)
        return;
    Rect bounds{};
    GetBounds(&bounds);
    appPrefs_.infoWindowPos.SetValue(bounds);
}

OSStatus CInfoWindow::WindowHandler(EventHandlerCallRef, EventRef event, void* data) {
    auto* self = static_cast<CInfoWindow*>(data);
    if (ControlHitNumber(event) != kClose)
        return eventNotHandledErr;
    self->result = kClose;
    QuitAppModalLoopForWindow(self->window);
    return noErr;
}

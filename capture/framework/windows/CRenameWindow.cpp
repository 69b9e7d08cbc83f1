/*
 * Lets the user edit a name while its extension is kept aside. ToGui splits the element's title
 * and shows the stem, and Finish joins the typed text and the extension again. OK, Cancel and the
 * loss of activation all end in Finish, which reports to the result procedure once.
 */
#include "capture/framework/windows/CRenameWindow.h"

#include "capture/framework/util/WindowItems.h"
#include "capture/framework/windows/ControlHit.h"

namespace {
enum : SInt32 { kOk = 1, kCancel = 2, kNameField = 3 };
}

CRenameWindow::CRenameWindow(Point globalTopLeft, ControlRef element, ResultProc ready, void* refcon)
    : CWindow(CFSTR("main"), CFSTR("Rename")), item_(element), ready_(ready), refcon_(refcon) {
    ConstructWindow();
    if (window)
        MoveWindow(window, globalTopLeft.h, globalTopLeft.v, true);
    ToGui();
}

CRenameWindow::~CRenameWindow() {
    if (extension_)
        CFRelease(extension_);
}

void CRenameWindow::ConstructWindow() {
    if (window)
        ChangeWindowAttributes(window, kWindowNoTitleBarAttribute, 0);
    EventTypeSpec hit{kEventClassControl, kEventControlHit};
    InstallHandler(WindowHandler, 1, &hit, this);
    // A click elsewhere is noticed through the deactivation of this window, not through a mouse
    // event; MouseHandler treats it as Cancel.
    EventTypeSpec deactivated{kEventClassWindow, kEventWindowDeactivated};
    InstallHandler(MouseHandler, 1, &deactivated, this);
}

void CRenameWindow::ToGui() {
    CFStringRef title = nullptr;
    if (item_ && CopyControlTitleAsCFString(item_, &title) == noErr && title) {
        CFIndex length = CFStringGetLength(title);
        CFRange dot{};
        // Searching backwards finds the last dot: "a.b.tif" gives the stem "a.b" and the extension
        // ".tif", dot included. A title without a dot is shown whole and extension_ stays null.
        if (CFStringFindWithOptions(title, CFSTR("."), CFRange{0, length}, kCFCompareBackwards, &dot)) {
            extension_ = CFStringCreateWithSubstring(nullptr, title, CFRange{dot.location, length - dot.location});
            CFStringRef stem = CFStringCreateWithSubstring(nullptr, title, CFRange{0, dot.location});
            SetWindowItemText(window, kNameField, stem);
            CFRelease(stem);
        } else {
            SetWindowItemText(window, kNameField, title);
        }
        CFRelease(title);
    }
    SetFocus(window, kNameField);
    Window_Activate(window, false);
}

void CRenameWindow::Finish(bool ok) {
    if (done_)
        return;
    // Set before the result procedure runs, so a deactivation that follows OK or Cancel cannot
    // report a second time.
    done_ = true;
    CFStringRef newName = nullptr;
    if (ok) {
        CFStringRef typed = GetWindowItemText(window, kNameField);
        CFMutableStringRef name = CFStringCreateMutable(nullptr, 0);
        if (typed)
            CFStringAppend(name, typed);
        if (extension_)
            CFStringAppend(name, extension_);
        if (typed)
            CFRelease(typed);
        newName = name;
    }
    // Cleared after the release so that the destructor does not release it again.
    if (extension_) {
        CFRelease(extension_);
        extension_ = nullptr;
    }
    // The new name passes to the procedure, which must release it; without a procedure it is
    // released here. No member is used after the call.
    if (ready_)
        ready_(ok, item_, newName, refcon_);
    else if (newName)
        CFRelease(newName);
}

OSStatus CRenameWindow::WindowHandler(EventHandlerCallRef, EventRef event, void* data) {
    SInt32 number = ControlHitNumber(event);
    if (number != kOk && number != kCancel)
        return eventNotHandledErr;
    static_cast<CRenameWindow*>(data)->Finish(number == kOk);
    return noErr;
}

OSStatus CRenameWindow::MouseHandler(EventHandlerCallRef, EventRef, void* data) {
    static_cast<CRenameWindow*>(data)->Finish(false);
    return noErr;
}

/*
 * Asks for a length and hands it to the result procedure with the graphic it was opened for. The
 * constructor installs the handlers, places the window and fills in the texts before activating
 * it. A filter on the length field screens what is typed, and Finish converts the text to a
 * number. OK, Cancel and deactivation share Finish, where done_ lets only the first of them
 * through.
 */
#include "capture/framework/windows/CResizeWindow.h"

#include "capture/framework/util/WindowItems.h"
#include "capture/framework/windows/ControlHit.h"

namespace {
enum : SInt32 { kResizeOk = 1, kResizeCancel = 2, kLengthField = 3, kUnitText = 4 };
}

CResizeWindow::CResizeWindow(Point position, CGraphic* graphic, CFStringRef lengthText, CFStringRef unitText,
                             ResultProc callback, void* refcon)
    : CWindow(CFSTR("main"), CFSTR("Resize")), graphic_(graphic), callback_(callback), refcon_(refcon) {
    ConstructWindow();
    if (window)
        MoveWindow(window, position.h, position.v, true);
    ToGui(lengthText, unitText);
}

void CResizeWindow::ConstructWindow() {
    if (window)
        ChangeWindowAttributes(window, kWindowNoTitleBarAttribute, 0);
    EventTypeSpec hit{kEventClassControl, kEventControlHit};
    InstallHandler(WindowHandler, 1, &hit, this);
    EventTypeSpec deactivated{kEventClassWindow, kEventWindowDeactivated};
    InstallHandler(MouseHandler, 1, &deactivated, this);
    if (ControlRef field = GetWindowItem(window, kLengthField)) {
        EventTypeSpec change{kEventClassTextField, kEventTextShouldChangeInRange};
        EventHandlerUPP upp = NewEventHandlerUPP(Handle_TextShouldChangeInRange);
        // The UPP must stay valid as long as the field can call it, so it is kept in the handlers
        // list and not just in this local.
        handlers.push_back(upp);
        InstallControlEventHandler(field, upp, 1, &change, this, nullptr);
    }
}

void CResizeWindow::ToGui(CFStringRef lengthText, CFStringRef unitText) {
    if (lengthText)
        SetWindowItemText(window, kLengthField, lengthText);
    SetFocus(window, kLengthField);
    if (unitText)
        SetWindowItemText(window, kUnitText, unitText);
    Window_Activate(window, false);
}

OSStatus CResizeWindow::Handle_TextShouldChangeInRange(EventHandlerCallRef, EventRef event, void*) {
    CFStringRef candidate = nullptr;
    if (GetEventParameter(event, kEventParamCandidateText, typeCFStringRef, nullptr, sizeof candidate, nullptr,
                          &candidate) != noErr ||
        !candidate)
        return userCanceledErr;
    // An empty candidate means that text is being deleted, with no characters to check.
    CFIndex length = CFStringGetLength(candidate);
    if (length == 0)
        return noErr;
    for (CFIndex i = 0; i < length; ++i) {
        UniChar c = CFStringGetCharacterAtIndex(candidate, i);
        // One foreign character refuses the whole insertion: "12.5" passes, "12,5" is rejected for
        // its comma. Characters alone are checked, not the form of the number.
        if (!((c >= '0' && c <= '9') || c == '.'))
            return userCanceledErr;
    }
    return eventNotHandledErr;
}

void CResizeWindow::Finish(bool ok) {
    if (done_)
        return;
    // Marked before the callback, so that a deactivation caused while it runs finds the work done.
    done_ = true;
    float length = 0;
    if (ok) {
        if (CFStringRef text = GetWindowItemText(window, kLengthField)) {
            // Text that does not start with a number converts to 0, and Cancel also reports 0, so
            // the callback has to look at ok first.
            length = float(CFStringGetDoubleValue(text));
            CFRelease(text);
        }
    }
    if (callback_)
        callback_(ok, graphic_, length, refcon_);
}

OSStatus CResizeWindow::WindowHandler(EventHandlerCallRef, EventRef event, void* data) {
    SInt32 number = ControlHitNumber(event);
    if (number != kResizeOk && number != kResizeCancel)
        return eventNotHandledErr;
    static_cast<CResizeWindow*>(data)->Finish(number == kResizeOk);
    return noErr;
}

OSStatus CResizeWindow::MouseHandler(EventHandlerCallRef, EventRef, void* data) {
    static_cast<CResizeWindow*>(data)->Finish(false);
    return noErr;
}

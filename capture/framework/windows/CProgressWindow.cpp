/*
 * Shows the progress of a running job and passes a click on cancel back to the job. The
 * constructor installs the hit handler and sets the initial text and bar, after which the job
 * calls SetProgress as it advances. Cancelling goes through a plain procedure and reference, and
 * the handler itself leaves the window open.
 */
#include "capture/framework/windows/CProgressWindow.h"

#include "capture/framework/windows/ControlHit.h"

namespace {
enum : SInt32 { kCancelButton = 20, kProgressBar = 30, kProgressText = 40 };
}

CProgressWindow::CProgressWindow(CFStringRef nibName, CFStringRef windowName, CFStringRef text, bool cancellable,
                                 CancelProc cancelProc, void* cancelReference)
    : CWindow(nibName, windowName), cancelProc_(cancelProc), cancelReference_(cancelReference) {
    EventTypeSpec hit{kEventClassControl, kEventControlHit};
    InstallHandler(WindowHandler, 1, &hit, this);
    ToGui(text, cancellable);
}

void CProgressWindow::ToGui(CFStringRef text, bool cancellable) {
    if (text)
        SetWindowItemText(window, kProgressText, text);
    if (ControlRef bar = GetWindowItem(window, kProgressBar)) {
        SetControl32BitMinimum(bar, 0);
        SetControl32BitValue(bar, 0);
        SetControl32BitMaximum(bar, 0);
    }
    if (!cancellable)
        HideWindowItem(window, kCancelButton);
}

void CProgressWindow::SetProgress(SInt32 value, SInt32 maximum) {
    if (ControlRef bar = GetWindowItem(window, kProgressBar)) {
        // The maximum goes first because a control pins its value to its range. The bar starts
        // with a maximum of 0, so for 3 of 10 the reverse order would pin the 3 to 0.
        SetControl32BitMaximum(bar, maximum);
        SetControl32BitValue(bar, value);
    }
}

OSStatus CProgressWindow::WindowHandler(EventHandlerCallRef, EventRef event, void* data) {
    auto* self = static_cast<CProgressWindow*>(data);
    if (ControlHitNumber(event) != kCancelButton)
        return eventNotHandledErr;
    // Both the procedure and a non-null reference are needed for the call; the click counts as
    // handled either way.
    if (self->cancelProc_ && self->cancelReference_)
        self->cancelProc_(self->cancelReference_);
    return noErr;
}

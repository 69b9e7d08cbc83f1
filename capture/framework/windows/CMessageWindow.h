#pragma once
// Standard stop alerts with one, two or three buttons, as an app-modal alert or as a sheet on the
// frontmost non-floating window (a modal alert when there is none). A plain record the caller creates
// zeroed, on the stack or the heap. Main thread.

#include "capture/framework/CaptureFrameworkExport.h"
#include "platform/carbon/CarbonEvents.h"
#include "platform/carbon/MacWindows.h"

class CAPTURE_EXPORT CMessageWindow {
public:
    void Ok_Alert(CFStringRef message, CFStringRef explanation, unsigned char asSheet);
    // True when OK ended it.
    bool Ok_Cancel_Alert(CFStringRef message, CFStringRef explanation, unsigned char asSheet);
    // 1 OK, 2 Cancel, 0 the third button.
    SInt16 Other_Ok_Cancel_Alert(CFStringRef message, CFStringRef explanation, unsigned char asSheet);

    WindowRef sheetWindow = nullptr;  // only while a sheet is shown
    SInt16 itemHit = 0;

private:
    void Present(CFStringRef message, CFStringRef explanation, unsigned char asSheet, int buttons);
    static OSStatus SheetHandler(EventHandlerCallRef call, EventRef event, void* userData);
};

#pragma once

// A progress sheet of a calibration or firmware job: a text, a determinate bar and, when the job can be
// cancelled, a cancel button that calls the job's procedure.

#include "capture/framework/windows/CWindow.h"

class CProgressWindow : public CWindow {
public:
    typedef void (*CancelProc)(void* reference);

    // windowName: "Progress" (calibration jobs) or "Progress_Firmware".
    CProgressWindow(CFStringRef nibName, CFStringRef windowName, CFStringRef text, bool cancellable,
                    CancelProc cancelProc, void* cancelReference);

    // The text into 40, the bar to 0 of 0; the cancel button 20 hidden when not cancellable.
    void ToGui(CFStringRef text, bool cancellable);
    void SetProgress(SInt32 value, SInt32 maximum);

private:
    static OSStatus WindowHandler(EventHandlerCallRef call, EventRef event, void* data);

    CancelProc cancelProc_;
    void* cancelReference_;
};

#pragma once

// A title-less popup over a measurement object to type its length in the current unit; the result
// procedure is called once, by OK, Cancel or a click elsewhere.

#include "capture/framework/windows/CWindow.h"

class CGraphic;

class CResizeWindow : public CWindow {
public:
    typedef void (*ResultProc)(unsigned char ok, CGraphic* graphic, float length, void* refcon);

    CResizeWindow(Point position, CGraphic* graphic, CFStringRef lengthText, CFStringRef unitText, ResultProc callback,
                  void* refcon);

    // Digits and "." only; a deletion is accepted.
    static OSStatus Handle_TextShouldChangeInRange(EventHandlerCallRef call, EventRef event, void* data);

private:
    void ConstructWindow();
    void ToGui(CFStringRef lengthText, CFStringRef unitText);
    void Finish(bool ok);
    static OSStatus WindowHandler(EventHandlerCallRef call, EventRef event, void* data);
    static OSStatus MouseHandler(EventHandlerCallRef call, EventRef event, void* data);

    CGraphic* graphic_;
    ResultProc callback_;
    void* refcon_;
    bool done_ = false;
};

#pragma once

// A title-less popup over a gallery element to edit its file name without the extension; the result
// procedure is called once, by OK, Cancel or a click elsewhere.

#include "capture/framework/windows/CWindow.h"
#include "platform/carbon/Controls.h"

class CRenameWindow : public CWindow {
public:
    // newName belongs to the procedure (null unless ok).
    typedef void (*ResultProc)(unsigned char ok, ControlRef element, CFStringRef newName, void* refcon);

    CRenameWindow(Point globalTopLeft, ControlRef element, ResultProc ready, void* refcon);
    ~CRenameWindow() override;

private:
    void ConstructWindow();
    void ToGui();
    void Finish(bool ok);
    static OSStatus WindowHandler(EventHandlerCallRef call, EventRef event, void* data);
    static OSStatus MouseHandler(EventHandlerCallRef call, EventRef event, void* data);

    ControlRef item_;
    ResultProc ready_;
    void* refcon_;
    bool done_ = false;
    CFStringRef extension_ = nullptr;
};

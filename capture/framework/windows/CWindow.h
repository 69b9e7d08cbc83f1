#pragma once

// Base of every window, sheet, drawer and popup of the capture application: one platform window built
// from a named window of a nib in the application bundle, the window's refcon pointing back at the
// object, and the handler procedures the object installed.

#include "capture/framework/util/ApplicationBundle.h"
#include "platform/carbon/CarbonEvents.h"
#include "platform/carbon/MacWindows.h"

#include <vector>


class CWindow {
public:
    // A failure to build the window is not reported: the object then has no window.
    CWindow(CFStringRef nibName, CFStringRef windowName);
    virtual ~CWindow();
    CWindow(const CWindow&) = delete;
    CWindow& operator=(const CWindow&) = delete;

    // eventNotHandledErr, so the standard handling goes on.
    virtual OSStatus HandleKey(EventRef event);
    virtual OSStatus HandleMouseMoved(EventRef event);

    OSStatus Create();
    // Builds the window first when there is none (every call tries again).
    void Show();
    void Hide();
    // A null parent: the frontmost non-floating window.
    void ShowAsSheet(WindowRef parent);
    // Structure bounds, then kept (at least partly) on the screen; an empty rectangle does nothing.
    void SetBounds(const Rect* bounds);
    // All zero without a window.
    void GetBounds(Rect* bounds);
    void InstallHandler(EventHandlerProcPtr handler, unsigned long count, const EventTypeSpec* types,
                        void* userData);
    void DestroyHandlers();
    void Dispose();

    // The outcome a modal window's handler stores before it ends the loop.
    SInt32 result = 0;
    WindowRef window = nullptr;

protected:
    std::vector<EventHandlerUPP> handlers;

private:
    CFStringRef nibName_ = nullptr;
    CFStringRef windowName_ = nullptr;
};

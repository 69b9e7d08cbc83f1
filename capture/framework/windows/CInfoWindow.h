#pragma once

// A modal help window showing one rich-text file of the bundle's Help folder. The constructor returns
// when the user has closed it; the destructor stores where it was for the next one.

#include "capture/framework/windows/CWindow.h"

class CAppPrefs;

class CInfoWindow : public CWindow {
public:
    // fileName with its extension ("black_shading.rtf", ...).
    CInfoWindow(CAppPrefs& appPrefs, CFStringRef title, CFStringRef fileName);
    ~CInfoWindow() override;

private:
    void ConstructWindow(CFStringRef title, CFStringRef fileName);
    void DestructWindow();
    static OSStatus WindowHandler(EventHandlerCallRef call, EventRef event, void* data);

    CAppPrefs& appPrefs_;
};

#pragma once

// Shows the five metadata texts of a saved image, modally.

#include "capture/framework/windows/CWindow.h"
#include "platform/carbon/Files.h"

class CMetaDataWindow : public CWindow {
public:
    CMetaDataWindow();

    // A null text shows the localized not-applicable text. Returns once button 1 or 2 ended the window
    // (result 1 or 2); at once when the window cannot be built.
    void Show(const FSRef* file, CFStringRef author, CFStringRef rights, CFStringRef city, CFStringRef country,
              CFStringRef description);

private:
    static OSStatus WindowHandler(EventHandlerCallRef call, EventRef event, void* data);
};

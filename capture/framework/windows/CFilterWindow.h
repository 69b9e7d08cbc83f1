#pragma once

// The modal editor of one fluorescence filter: name, wavelength (390-690 nm, unique) and whether it is
// active.

#include "capture/framework/windows/CWindow.h"

class CFluorescencePrefs;
class CFilter;

class CFilterWindow : public CWindow {
public:
    explicit CFilterWindow(CFluorescencePrefs* fluorescence);

    // True when the filter was changed (OK after both checks passed).
    bool Show(CFilter* filter);
    OSStatus HandleMouseMoved(EventRef event) override;

    // Digits only; a deletion is always allowed.
    static OSStatus Handle_TextShouldChangeInRange(EventHandlerCallRef call, EventRef event, void* data);

private:
    bool CheckFilterName();
    bool CheckWaveLength();
    static OSStatus WindowHandler(EventHandlerCallRef call, EventRef event, void* data);

    CFluorescencePrefs* fluorescence_;
    CFilter* filter_ = nullptr;
};

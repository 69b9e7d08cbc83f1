#pragma once

// The modal editor of one length unit: its name and how many millimetres it is. Built-in units are shown
// read-only.

#include "capture/framework/windows/CWindow.h"

class CPrefsIF;
class CUnit;

class CUnitWindow : public CWindow {
public:
    explicit CUnitWindow(CPrefsIF* prefs);

    // True when the unit was changed (OK with a unique, non-empty name on a unit that is not built in).
    bool Show(CUnit* unit);
    OSStatus HandleMouseMoved(EventRef event) override;

    // Digits and "." only; a deletion is always allowed.
    static OSStatus Handle_TextShouldChangeInRange(EventHandlerCallRef call, EventRef event, void* data);

private:
    bool CheckUnitName();
    static OSStatus WindowHandler(EventHandlerCallRef call, EventRef event, void* data);

    CUnit* unit_ = nullptr;
    CPrefsIF* prefs_;
};

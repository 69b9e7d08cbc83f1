#pragma once

#include "capture/framework/util/WindowItems.h"
#include "platform/carbon/Appearance.h"

// The text cursor over an enabled edit text of the window, the arrow over anything else; nothing when no
// view is under the mouse. Always handled.
inline OSStatus TextCursorForMouse(WindowRef window, EventRef event) {
    HIViewRef view = nullptr;
    if (!window || HIViewGetViewForMouseEvent(HIViewGetRoot(window), event, &view) != noErr || !view)
        return noErr;
    Size size = 0;
    const bool editText = GetControlDataSize(view, 0, kControlEditTextSelectionTag, &size) == noErr;
    SetThemeCursor(editText && IsControlEnabled(view) ? kThemeIBeamCursor : kThemeArrowCursor);
    return noErr;
}

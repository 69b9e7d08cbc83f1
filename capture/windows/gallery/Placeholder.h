#pragma once

// The gallery window's displays go into placeholder controls {'ZQAM', n} of the window: the view takes
// the placeholder's bounds and layout (and is left unplaced when the window has no such control), and
// is shown. Main thread.

#include "capture/framework/util/WindowItems.h"
#include "platform/carbon/Controls.h"
#include "platform/carbon/MacWindows.h"

inline void PlaceInPlaceholder(WindowRef window, int placeholder, ControlRef view) {
    ControlRef holder = nullptr;
    const ControlID id{kWindowItemSignature, placeholder};
    if (window)
        GetControlByID(window, &id, &holder);
    if (holder) {
        HIRect bounds;
        HIViewGetBounds(holder, &bounds);
        HIViewSetFrame(view, &bounds);
        HIViewAddSubview(holder, view);
        HILayoutInfo layout{};
        if (HIViewGetLayoutInfo(holder, &layout) == noErr)
            HIViewSetLayoutInfo(view, &layout);
    }
    HIViewSetVisible(view, true);
}

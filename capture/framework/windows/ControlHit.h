#pragma once

#include "capture/framework/util/WindowItems.h"

// The number of the window item a control-hit event names; 0 for another signature or no control.
inline SInt32 ControlHitNumber(EventRef event) {
    ControlRef c = nullptr;
    ControlID id{};
    if (GetEventParameter(event, kEventParamDirectObject, typeControlRef, nullptr, sizeof c, nullptr, &c) != noErr ||
        !c || GetControlID(c, &id) != noErr || id.signature != kWindowItemSignature)
        return 0;
    return id.id;
}

#pragma once

// Interim access to a window's numbered controls for the dialogs (until the window item functions join).

#include "platform/carbon/Controls.h"

namespace capture_dialogs {

constexpr OSType kSignature = 0x5a51414d; // 'ZQAM'

inline ControlRef item(WindowRef window, SInt32 number) {
    ControlID id{kSignature, number};
    ControlRef c = nullptr;
    if (!window || GetControlByID(window, &id, &c) != noErr)
        return nullptr;
    return c;
}

inline void setText(WindowRef window, SInt32 number, CFStringRef text) {
    if (ControlRef c = item(window, number))
        SetControlData(c, 0, kControlEditTextCFStringTag, sizeof text, &text);
}

// A new string, null when there is none.
inline CFStringRef copyText(WindowRef window, SInt32 number) {
    CFStringRef text = nullptr;
    if (ControlRef c = item(window, number))
        if (GetControlData(c, 0, kControlEditTextCFStringTag, sizeof text, &text, nullptr) != noErr)
            text = nullptr;
    return text;
}

inline void focusAll(WindowRef window, SInt32 number) {
    if (ControlRef c = item(window, number)) {
        SetKeyboardFocus(window, c, kControlEditTextPart);
        ControlEditTextSelectionRec all{0, 32767};
        SetControlData(c, 0, kControlEditTextSelectionTag, sizeof all, &all);
    }
}

inline void activate(WindowRef window) {
    if (window)
        ActivateControl(HIViewGetRoot(window));
}

// The number of the control a control-hit event names; 0 for another event or signature.
inline SInt32 hitNumber(EventRef event) {
    ControlRef c = nullptr;
    ControlID id{};
    if (GetEventParameter(event, kEventParamDirectObject, typeControlRef, nullptr, sizeof c, nullptr, &c) != noErr ||
        !c || GetControlID(c, &id) != noErr || id.signature != kSignature)
        return 0;
    return id.id;
}

} // namespace capture_dialogs

/*
 * Wraps Control Manager calls so that callers name a control by its window and number and need not
 * hold a reference. GetWindowItem does the lookup, and SetWindowItem assigns the ID that makes a
 * control findable. The setters pass their value on as tagged control data, with the tag deciding
 * what type and size the control expects. Numeric texts are formatted by the functions of
 * TextNumbers, set as a CFString and released. Nothing is cached, so every call sees the window's
 * current controls.
 */
#include "capture/framework/util/WindowItems.h"

#include "capture/framework/util/TextNumbers.h"
#include "platform/carbon/MacHelp.h"

#include <cstring>

namespace {

// QuickDraw colours have 16 bits per channel, so full intensity is 0xFFFF and not 0xFF.
constexpr RGBColor kGreenText{0x0000, 0x64AF, 0x11B0};
constexpr RGBColor kRedText{0xDD6B, 0x08C2, 0x06A2};
// Selecting 0 to 32767 selects all (the selection is kept within the text).
constexpr ControlEditTextSelectionRec kAllText{0, 32767};

// Takes the new string and releases it.
void setTextAndRelease(WindowRef window, SInt32 number, CFStringRef text) {
    // When no string could be made, the control keeps its present text; passing NULL on to
    // SetWindowItemText would clear it.
    if (!text)
        return;
    SetWindowItemText(window, number, text);
    CFRelease(text);
}

} // namespace

// Both a NULL window and a failed lookup end as NULL, which is what lets the functions below do
// without error handling of their own. The signature is part of the search, so a control with the
// same number under another signature is not found.
ControlRef GetWindowItem(WindowRef window, SInt32 number) {
    if (!window)
        return nullptr;
    const ControlID id{kWindowItemSignature, number};
    ControlRef control = nullptr;
    if (GetControlByID(window, &id, &control) != noErr)
        return nullptr;
    return control;
}

// Replaces the control's whole ID, signature included. After this GetWindowItem finds the control
// by the new number and no longer by an earlier one.
void SetWindowItem(ControlRef control, SInt32 number) {
    if (!control)
        return;
    const ControlID id{kWindowItemSignature, number};
    SetControlID(control, &id);
}

// Without redraw the function requests no immediate drawing itself, which suits a caller that
// changes several controls and draws them afterwards.
void EnableWindowItem(WindowRef window, SInt32 number, Boolean redraw) {
    if (ControlRef c = GetWindowItem(window, number)) {
        EnableControl(c);
        if (redraw)
            Draw1Control(c);
    }
}

void DisableWindowItem(WindowRef window, SInt32 number, Boolean redraw) {
    if (ControlRef c = GetWindowItem(window, number)) {
        DisableControl(c);
        if (redraw)
            Draw1Control(c);
    }
}

// A missing control answers false just like a disabled one, so the result alone does not tell
// whether the control exists.
bool IsWindowItemEnabled(WindowRef window, SInt32 number) {
    ControlRef c = GetWindowItem(window, number);
    return c && IsControlEnabled(c);
}

void HideWindowItem(WindowRef window, SInt32 number) {
    if (ControlRef c = GetWindowItem(window, number))
        HIViewSetVisible(c, false);
}

void ShowWindowItem(WindowRef window, SInt32 number, Boolean redraw) {
    if (ControlRef c = GetWindowItem(window, number)) {
        HIViewSetVisible(c, true);
        if (redraw)
            Draw1Control(c);
    }
}

bool IsVisibleWindowItem(WindowRef window, SInt32 number) {
    ControlRef c = GetWindowItem(window, number);
    return c && HIViewIsVisible(c);
}

// Acts on the root view, in which the window's controls are embedded, so no numbers are needed and
// one redraw covers them all.
void Window_Activate(WindowRef window, Boolean redraw) {
    if (HIViewRef root = window ? HIViewGetRoot(window) : nullptr) {
        ActivateControl(root);
        if (redraw)
            Draw1Control(root);
    }
}

void Window_Deactivate(WindowRef window, Boolean redraw) {
    if (HIViewRef root = window ? HIViewGetRoot(window) : nullptr) {
        DeactivateControl(root);
        if (redraw)
            Draw1Control(root);
    }
}

void SetFocus(WindowRef window, SInt32 number) {
    ControlRef c = GetWindowItem(window, number);
    if (!c)
        return;
    ControlRef focus = nullptr;
    // Focus is moved only when it is elsewhere or cannot be determined.
    if (GetKeyboardFocus(window, &focus) != noErr || focus != c)
        SetKeyboardFocus(window, c, kControlEditTextPart);
    // The selection is set after the focus and also when the focus did not move, so calling this
    // again on the same field selects its text once more.
    SetControlData(c, kControlEntireControl, kControlEditTextSelectionTag, sizeof kAllText, &kAllText);
}

SInt32 GetFocus(WindowRef window) {
    ControlRef focus = nullptr;
    if (!window || GetKeyboardFocus(window, &focus) != noErr || !focus)
        return 0;
    // Only the number part of the ID is returned; the signature is not compared. A result of 0 can
    // mean no window, no focus or an ID that could not be read.
    ControlID id{0, 0};
    if (GetControlID(focus, &id) != noErr)
        return 0;
    return id.id;
}

void SelectAllText(WindowRef window, SInt32 number) {
    if (ControlRef c = GetWindowItem(window, number))
        SetControlData(c, kControlEntireControl, kControlEditTextSelectionTag, sizeof kAllText, &kAllText);
}

// Takes the control itself and not a number, for callers that already hold the reference. Equal
// start and end place the insertion point without selecting anything.
void SetEditTextSelection(ControlRef control, SInt16 start, SInt16 end) {
    if (!control)
        return;
    const ControlEditTextSelectionRec selection{start, end};
    SetControlData(control, kControlEntireControl, kControlEditTextSelectionTag, sizeof selection, &selection);
}

void MySetControlValue(WindowRef window, SInt32 number, SInt16 value) {
    if (ControlRef c = GetWindowItem(window, number))
        SetControlValue(c, value);
}

// A missing control and a control whose value is 0 give the same answer.
SInt16 MyGetControlValue(WindowRef window, SInt32 number) {
    ControlRef c = GetWindowItem(window, number);
    return c ? GetControlValue(c) : 0;
}

void MySetControlAction(WindowRef window, SInt32 number, ControlActionUPP action) {
    if (ControlRef c = GetWindowItem(window, number))
        SetControlAction(c, action);
}

void MySetControlReference(WindowRef window, SInt32 number, intptr_t reference) {
    if (ControlRef c = GetWindowItem(window, number))
        SetControlReference(c, reference);
}

void SetControlKeyFilter(WindowRef window, SInt32 number, ControlKeyFilterUPP filter) {
    // SetControlData reads the value from a buffer, so the address of the filter variable is
    // passed with the size of the pointer, not the filter itself. The validator below is handed
    // over in the same way.
    if (ControlRef c = GetWindowItem(window, number))
        SetControlData(c, kControlEntireControl, kControlEditTextKeyFilterTag, sizeof filter, &filter);
}

void SetControlValidator(WindowRef window, SInt32 number, ControlEditTextValidationUPP validator) {
    if (ControlRef c = GetWindowItem(window, number))
        SetControlData(c, kControlEntireControl, kControlEditTextValidationProcTag, sizeof validator, &validator);
}

void SetStaticHelpContent(WindowRef window, SInt32 number, CFStringRef key) {
    ControlRef c = GetWindowItem(window, number);
    if (!c || !key)
        return;
    // Zeroing the record first gives the fields not set here a defined value. Only the short tag
    // has content; the expanded one is marked as having none.
    HMHelpContentRec help{};
    help.version = kMacHelpVersion;
    help.tagSide = kHMDefaultSide;
    help.content[kHMMinimumContentIndex].contentType = kHMCFStringLocalizedContent;
    help.content[kHMMinimumContentIndex].u.tagCFString = key;
    help.content[kHMMaximumContentIndex].contentType = kHMNoContent;
    HMSetControlHelpContent(c, &help);
}

void SetButtonPict(WindowRef window, SInt32 number, SInt16 pictureID) {
    // The control is checked before the resource is read, so no picture is loaded for a number the
    // window lacks.
    if (!GetWindowItem(window, number))
        return;
    if (PicHandle picture = GetPicture(pictureID))
        SetButtonPictureHandle(window, number, picture);
}

// The handle is handed to the button and is not disposed of here, nor by SetButtonPict, which
// loads it as a resource.
void SetButtonPictureHandle(WindowRef window, SInt32 number, PicHandle picture) {
    ControlRef c = GetWindowItem(window, number);
    if (!c)
        return;
    ControlButtonContentInfo content{};
    content.contentType = kControlContentPictHandle;
    content.u.picture = picture;
    SetControlData(c, kControlEntireControl, kControlBevelButtonContentTag, sizeof content, &content);
    Draw1Control(c);
}

void SetButtonIcon(WindowRef window, SInt32 number, SInt16 iconFamilyID) {
    ControlRef c = GetWindowItem(window, number);
    if (!c)
        return;
    ControlButtonContentInfo content{};
    // This variant passes a resource ID in place of a handle, so nothing is loaded in this
    // function. The content type must agree with the union member that is filled in.
    content.contentType = kControlContentIconSuiteRes;
    content.u.resID = iconFamilyID;
    SetControlData(c, kControlEntireControl, kControlBevelButtonContentTag, sizeof content, &content);
    Draw1Control(c);
}

void SetWindowItemText(WindowRef window, SInt32 number, CFStringRef text) {
    ControlRef c = GetWindowItem(window, number);
    if (!c)
        return;
    // NULL counts as an empty text, so it clears the field. The data is the string reference
    // itself, which is why its address and the size of a pointer are passed.
    CFStringRef value = text ? text : CFSTR("");
    SetControlData(c, kControlEntireControl, kControlEditTextCFStringTag, sizeof value, &value);
}

void ClearWindowItemText(WindowRef window, SInt32 number) {
    // Length 0 makes the text empty; the pointer only supplies a valid address.
    if (ControlRef c = GetWindowItem(window, number))
        SetControlData(c, kControlEntireControl, kControlEditTextTextTag, 0, "");
}

CFStringRef GetWindowItemText(WindowRef window, SInt32 number) {
    ControlRef c = GetWindowItem(window, number);
    if (!c)
        return nullptr;
    // The control writes a string reference into this variable, and it goes to the caller
    // unchanged, to be released there.
    CFStringRef text = nullptr;
    if (GetControlData(c, kControlEntireControl, kControlEditTextCFStringTag, sizeof text, &text, nullptr) != noErr)
        return nullptr;
    return text;
}

void SetWindowItemTextFromNumber(WindowRef window, SInt32 number, SInt32 value) {
    // The check comes first so that no string is formatted for a missing control. The lookup is
    // repeated when the text is set.
    if (GetWindowItem(window, number))
        setTextAndRelease(window, number, CFStringCreateWithFormat(nullptr, nullptr, CFSTR("%d"), int(value)));
}

void SetWindowItemTextFromNumber(WindowRef window, SInt32 number, SInt32 value, SInt32 digitCount) {
    if (GetWindowItem(window, number))
        setTextAndRelease(window, number, PrefixString(value, digitCount));
}

void SetWindowItemTextFromFloat(WindowRef window, SInt32 number, float value) {
    // The width of 7 pads short values with spaces, which FloatToCFString trims again: 3.14159
    // becomes "3.14".
    if (GetWindowItem(window, number))
        setTextAndRelease(window, number, FloatToCFString(value, "%7.2f", nullptr));
}

void SetWindowItemTextExposure(WindowRef window, SInt32 number, float milliseconds) {
    if (GetWindowItem(window, number))
        setTextAndRelease(window, number, ExposureString(milliseconds));
}

void SetWindowItemTextTrunc(WindowRef window, SInt32 number, SInt16 truncation) {
    ControlRef c = GetWindowItem(window, number);
    if (!c)
        return;
    const SInt32 mode = truncation;
    const Boolean multiline = false;
    SetControlData(c, kControlEntireControl, kControlStaticTextTruncTag, sizeof mode, &mode);
    SetControlData(c, kControlEntireControl, kControlStaticTextIsMultilineTag, sizeof multiline, &multiline);
}

void SetWindowItemText_Color(WindowRef window, SInt32 number, const RGBColor* color) {
    ControlRef c = GetWindowItem(window, number);
    if (!c || !color)
        return;
    ControlFontStyleRec style{};
    // The present style is read first so that font, size and the other flags survive. If the read
    // leaves the record zeroed, the colour is the only attribute marked as set.
    GetControlData(c, kControlEntireControl, kControlFontStyleTag, sizeof style, &style, nullptr);
    // The colour takes effect only with this flag, and OR keeps the flags already there.
    style.flags = SInt16(style.flags | kControlUseForeColorMask);
    style.foreColor = *color;
    SetControlFontStyle(c, &style);
}

void SetWindowItemText_Green(WindowRef window, SInt32 number) {
    SetWindowItemText_Color(window, number, &kGreenText);
}

void SetWindowItemText_Red(WindowRef window, SInt32 number) {
    SetWindowItemText_Color(window, number, &kRedText);
}

void GetControlString(ControlRef control, Str255 text) {
    if (!text)
        return;
    // The string is made empty before anything can fail, so the caller has a valid Pascal string
    // on every path where the buffer is not NULL.
    text[0] = 0;
    if (!control)
        return;
    Size got = 0;
    // The bytes go in behind the length byte, which leaves room for 255 in a Str255.
    if (GetControlData(control, kControlEntireControl, kControlEditTextTextTag, 255, text + 1, &got) != noErr)
        return;
    // The reported size can exceed the buffer when the text is longer. For 300 bytes the length is
    // held at 255, the number that can be stored.
    text[0] = static_cast<unsigned char>(got > 255 ? 255 : got);
}

void SetControlString(ControlRef control, ConstStr255Param text) {
    if (!control || !text)
        return;
    // The length byte gives the size and the characters start one byte later, so no terminator is
    // needed.
    SetControlData(control, kControlEntireControl, kControlEditTextTextTag, text[0], text + 1);
}

// Reads the text and parses it in two steps. The buffer needs no initial value because
// GetControlString sets its length byte even for a NULL control. The text is not checked to be a
// number; the result is whatever String2Num makes of it.
SInt32 GetNumberFromGontrol(ControlRef control) {
    Str255 text;
    GetControlString(control, text);
    return String2Num(text);
}

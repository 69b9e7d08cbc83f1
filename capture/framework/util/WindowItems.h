#pragma once

// Controls of a window addressed by number: the control ID {'ZQAM', number}. For a number the window
// does not have, setters do nothing and getters answer 0, false or NULL. Strings returned are new (the
// caller releases them). Main thread.

#include "capture/framework/CaptureFrameworkExport.h"
#include "platform/carbon/Controls.h"
#include "platform/carbon/MacWindows.h"
#include "platform/carbon/Resources.h"
#include "platform/corefoundation/CoreFoundation.h"

#include <cstdint>

// The signature of every window item's control ID (and the application's creator code).
constexpr OSType kWindowItemSignature = 0x5a51414d; // 'ZQAM'

CAPTURE_EXPORT ControlRef GetWindowItem(WindowRef window, SInt32 number);
CAPTURE_EXPORT void SetWindowItem(ControlRef control, SInt32 number);

CAPTURE_EXPORT void EnableWindowItem(WindowRef window, SInt32 number, Boolean redraw);
CAPTURE_EXPORT void DisableWindowItem(WindowRef window, SInt32 number, Boolean redraw);
CAPTURE_EXPORT bool IsWindowItemEnabled(WindowRef window, SInt32 number);
CAPTURE_EXPORT void HideWindowItem(WindowRef window, SInt32 number);
CAPTURE_EXPORT void ShowWindowItem(WindowRef window, SInt32 number, Boolean redraw);
CAPTURE_EXPORT bool IsVisibleWindowItem(WindowRef window, SInt32 number);
// The window's root view, and so all its controls.
CAPTURE_EXPORT void Window_Activate(WindowRef window, Boolean redraw);
CAPTURE_EXPORT void Window_Deactivate(WindowRef window, Boolean redraw);

// Focuses the control (when it is not already) and selects all its text.
CAPTURE_EXPORT void SetFocus(WindowRef window, SInt32 number);
// The focused control's number; 0 when none.
CAPTURE_EXPORT SInt32 GetFocus(WindowRef window);
CAPTURE_EXPORT void SelectAllText(WindowRef window, SInt32 number);
CAPTURE_EXPORT void SetEditTextSelection(ControlRef control, SInt16 start, SInt16 end);

CAPTURE_EXPORT void MySetControlValue(WindowRef window, SInt32 number, SInt16 value);
CAPTURE_EXPORT SInt16 MyGetControlValue(WindowRef window, SInt32 number);
CAPTURE_EXPORT void MySetControlAction(WindowRef window, SInt32 number, ControlActionUPP action);
// Pointer-sized, so an object's address survives.
CAPTURE_EXPORT void MySetControlReference(WindowRef window, SInt32 number, intptr_t reference);
CAPTURE_EXPORT void SetControlKeyFilter(WindowRef window, SInt32 number, ControlKeyFilterUPP filter);
CAPTURE_EXPORT void SetControlValidator(WindowRef window, SInt32 number, ControlEditTextValidationUPP validator);
// The help tag: the key, looked up in the application's default strings table when shown.
CAPTURE_EXPORT void SetStaticHelpContent(WindowRef window, SInt32 number, CFStringRef key);
CAPTURE_EXPORT void SetButtonPict(WindowRef window, SInt32 number, SInt16 pictureID);
CAPTURE_EXPORT void SetButtonPictureHandle(WindowRef window, SInt32 number, PicHandle picture);
CAPTURE_EXPORT void SetButtonIcon(WindowRef window, SInt32 number, SInt16 iconFamilyID);

// ---- Texts ----
CAPTURE_EXPORT void SetWindowItemText(WindowRef window, SInt32 number, CFStringRef text);
CAPTURE_EXPORT void ClearWindowItemText(WindowRef window, SInt32 number);
CAPTURE_EXPORT CFStringRef GetWindowItemText(WindowRef window, SInt32 number);
CAPTURE_EXPORT void SetWindowItemTextFromNumber(WindowRef window, SInt32 number, SInt32 value);
CAPTURE_EXPORT void SetWindowItemTextFromNumber(WindowRef window, SInt32 number, SInt32 value, SInt32 digitCount);
// Two decimals, no spaces.
CAPTURE_EXPORT void SetWindowItemTextFromFloat(WindowRef window, SInt32 number, float value);
CAPTURE_EXPORT void SetWindowItemTextExposure(WindowRef window, SInt32 number, float milliseconds);
// The static text's truncation (truncEnd, truncMiddle) on a single line.
CAPTURE_EXPORT void SetWindowItemTextTrunc(WindowRef window, SInt32 number, SInt16 truncation);
// Keeps the control's font style and sets its text colour.
CAPTURE_EXPORT void SetWindowItemText_Color(WindowRef window, SInt32 number, const RGBColor* color);
CAPTURE_EXPORT void SetWindowItemText_Green(WindowRef window, SInt32 number);
CAPTURE_EXPORT void SetWindowItemText_Red(WindowRef window, SInt32 number);
// The control's text as Mac Roman bytes, at most 255.
CAPTURE_EXPORT void GetControlString(ControlRef control, Str255 text);
CAPTURE_EXPORT void SetControlString(ControlRef control, ConstStr255Param text);
CAPTURE_EXPORT SInt32 GetNumberFromGontrol(ControlRef control);

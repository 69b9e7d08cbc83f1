#pragma once

// What the standard dialogs (alerts, choosers, colour picker, font panel) share: their windows are
// built of the ordinary controls, and a scripted answer is carried out as the user's click.

#include "platform/carbon/Controls.h"
#include "platform/carbon/MacWindows.h"

#include <string>

namespace carbon::dialogs {

constexpr UInt32 kPressClass = 0x63624450; // 'cbDP': a queued press of a dialog's button
constexpr UInt32 kPressKind = 1;
constexpr EventParamName kPressControl = 0x70726374; // 'prct' (typeControlRef)

ControlRef addText(WindowRef w, const Rect& r, CFStringRef text, OSType sig, SInt32 id);
ControlRef addButton(WindowRef w, const Rect& r, CFStringRef title, OSType sig, SInt32 id, UInt32 command);
ControlRef addEdit(WindowRef w, const Rect& r, CFStringRef text, OSType sig, SInt32 id);
// Content rect of the size, centred across the screen and a third of the way down.
Rect centred(int width, int height);
// Queues a click on the control (its window the post target): the answer takes effect inside whatever
// loop the caller runs, as the user's click would.
void postPress(ControlRef c);
// The press handler's work: a click at the control's centre (or, when the window refuses clicks, its
// hit and command sent directly).
void press(ControlRef c);
// Drops the events queued for the window (before it goes).
void flushPresses(WindowRef w);
bool hasResponder();
std::string utf8(CFStringRef s);
CFStringRef cfstr(const char* utf8);

} // namespace carbon::dialogs

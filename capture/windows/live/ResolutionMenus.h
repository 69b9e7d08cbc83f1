#pragma once
// The live and capture resolution pop-up menus of the live view: each item carries the index of its entry
// in the camera model's resolution list, since entries the camera does not support are left out. Main thread.

#include "platform/carbon/MacWindows.h"
#include "platform/corefoundation/CoreFoundation.h"

// Appends an item titled title carrying index and makes it the pop-up's maximum; nothing without the
// control or its menu.
void AppendMenuItem_Resolution(WindowRef window, int id, CFStringRef title, int index);
// Selects the first item carrying index; the selection stays when none does.
void SetWindowItemMenu_Resolution(WindowRef window, int id, int index);
// The index item carries; *index untouched without the control, its menu or the item's index.
void GetWindowItemMenu_Resolution(WindowRef window, int id, long item, int* index);

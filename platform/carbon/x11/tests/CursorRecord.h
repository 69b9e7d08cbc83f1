#pragma once

// Shows a cursor record of the test's own. Apart from the screen tests because QuickDraw's `Cursor` and
// X11's cannot meet in one file.

#include "platform/carbon/MacTypes.h"

// A record whose first row has the given image and mask bits (the other rows clear) and that hot spot.
void showCursorRecord(UInt16 firstData, UInt16 firstMask, SInt16 hotV, SInt16 hotH);

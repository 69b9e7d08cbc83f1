#pragma once
// What every drawer of the main window starts with: its nib width fixed (the height free from 10 to
// 10000), the parent's right edge preferred, the drawer background.

#include "platform/carbon/MacWindows.h"

void PrepareDrawerWindow(WindowRef drawer);

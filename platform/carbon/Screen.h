#pragma once

// The on-screen front end: each window of the stand-in is an X11 window showing the same render as the
// headless one (CarbonStandInRenderWindow, through an image back buffer), and the X events become the
// stand-in's events (mouse downs with tracking, contextual clicks, moves, keys with Mac character codes,
// activation, the close box). The X connection is a source of the main run loop. Main thread.

#include "platform/carbon/MacWindows.h"

#ifdef __cplusplus
extern "C" {
#endif

// Connects to the display (NULL: $DISPLAY) and shows the windows there from now on (those made before
// too). paramErr without a display name, -1 (and nothing changed) when it cannot be opened; noErr when
// it is already open.
CARBON_EXPORT OSStatus CarbonStandInOpenScreen(const char* displayName);
// Closes the X windows and the connection; the windows stay, headless.
CARBON_EXPORT void CarbonStandInCloseScreen(void);
CARBON_EXPORT Boolean CarbonStandInScreenIsOpen(void);
// A program's choice of front end: the screen, unless an argument is "--headless", $DISPLAY is unset
// or empty, or the display does not open. True when the screen is open.
CARBON_EXPORT Boolean CarbonStandInChooseFrontEnd(int argc, const char* const* argv);
// The X window showing the stand-in's window (0: none).
CARBON_EXPORT unsigned long CarbonStandInScreenWindowID(WindowRef window);
// Handles X events until the window is mapped and painted, at most that many real seconds.
CARBON_EXPORT Boolean CarbonStandInScreenWaitShown(WindowRef window, double seconds);

#ifdef __cplusplus
}
#endif

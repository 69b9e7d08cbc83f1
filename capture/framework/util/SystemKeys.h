#pragma once

// The start-up system check, the state of the modifier keys and space, and bundle sounds. Main thread.

#include "capture/framework/CaptureFrameworkExport.h"
#include "platform/carbon/MacTypes.h"

// True when Gestalt 'sysv' answers and its packed-decimal version (0x1040 = 10.4.0) is at least minimum;
// a failing Gestalt counts as a system that is too old.
CAPTURE_EXPORT bool CheckSystem(SInt32 minimumVersion);

// True while the key is held down now, read from the keyboard map (not from an event).
CAPTURE_EXPORT bool ShiftPressed();
CAPTURE_EXPORT bool OptionPressed();
CAPTURE_EXPORT bool CommandPressed();
CAPTURE_EXPORT bool SpacePressed();

// Plays the application bundle's 'snd ' resource of that id; nothing when there is none.
CAPTURE_EXPORT void PlaySound(SInt16 resourceID);

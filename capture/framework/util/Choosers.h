#pragma once
// The open and save dialogs, modal, one item each. Main thread.

#include "capture/framework/CaptureFrameworkExport.h"
#include "platform/carbon/Files.h"
#include "platform/carbon/Navigation.h"

// Lists files of every type (creator and type filter nothing); the first chosen item goes to *file.
// A cancel leaves *file alone and answers userCanceledErr.
CAPTURE_EXPORT OSStatus GetFile(OSType creator, OSType fileType, FSRef* file);
// The save dialog: creates the chosen file (deleting an existing one of that name first) with type and
// creator; *file is the new file. Cancel: userCanceledErr and nothing is created.
CAPTURE_EXPORT OSStatus PutFile(CFStringRef defaultName, OSType creator, OSType fileType, FSRef* file);
// The save dialog's event procedure: does nothing.
CAPTURE_EXPORT void MyEventProcEmpty(NavEventCallbackMessage selector, NavCBRecPtr parms, void* userData);

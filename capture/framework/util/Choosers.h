#pragma once

// The file, folder and application choosers and the save dialog: modal, one item. A cancelled chooser
// answers the dialog's code (userCanceledErr) and leaves its output as it was. Main thread.

#include "capture/framework/CaptureFrameworkExport.h"
#include "platform/carbon/Files.h"
#include "platform/carbon/Navigation.h"
#include "platform/corefoundation/CoreFoundation.h"

// Lists files of every type (creator and fileType filter nothing); the chosen file in file.
CAPTURE_EXPORT OSErr GetFile(OSType creator, OSType fileType, FSRef* file);
// The chosen folder as a new alias (the caller disposes it).
CAPTURE_EXPORT OSErr GetFolder(AliasHandle* alias);
// Lists only applications, packages shown as items; the choice as a new alias.
CAPTURE_EXPORT OSErr GetApplication(AliasHandle* alias);
// The save dialog proposing defaultName (NULL: none); creates the chosen file, replacing an existing one,
// and stamps type and creator. file holds the new file on success.
CAPTURE_EXPORT OSErr PutFile(CFStringRef defaultName, OSType creator, OSType fileType, FSRef* file);
// The save dialog's event procedure: nothing to do.
CAPTURE_EXPORT void MyEventProcEmpty(NavEventCallbackMessage selector, NavCBRecPtr parameters, void* userData);

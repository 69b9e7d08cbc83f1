#pragma once

// Files, folders and aliases by platform file reference. Every function returning a CFString returns a
// new one that the caller releases. Main thread.
//
// CreateFile's name clashes with another platform's file call: keep this header out of code shared with
// programs for that platform.

#include "capture/framework/CaptureFrameworkExport.h"
#include "platform/carbon/Files.h"
#include "platform/corefoundation/CoreFoundation.h"

// Writes the Finder type and creator only when one of them differs from what the file has; errors are
// ignored.
CAPTURE_EXPORT void SetFileInfo(const FSRef* file, OSType fileType, OSType creator);
// Creates the file of that name (one path component: names holding "/", NUL, or that are "." or "..",
// give bdNamErr and nothing is made) in the folder and stamps type and creator. dupFNErr for an existing
// name; paramErr for NULL arguments.
CAPTURE_EXPORT OSErr CreateFile(const FSRef* folder, CFStringRef name, OSType fileType, OSType creator, FSRef* file);
// The item's whole POSIX path (UTF-8); NULL when the item cannot be found.
CAPTURE_EXPORT CFStringRef GetPathName(const FSRef* file);
// The item's name; NULL when its catalog information cannot be read.
CAPTURE_EXPORT CFStringRef GetFileName(const FSRef* file);
// The content modification date; all zero when it cannot be read.
CAPTURE_EXPORT UTCDateTime GetTimeStamp(const FSRef* file);
// The user's Desktop folder (never created).
CAPTURE_EXPORT OSErr GetDefaultFolder(FSRef* folder);
// True when the alias resolves (the target copied out when target is not NULL); false for NULL or an error.
CAPTURE_EXPORT bool ValidAlias(AliasHandle alias, FSRef* target);

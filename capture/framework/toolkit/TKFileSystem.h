#pragma once
// A few file functions of the application. Answers are the platform's file error codes (0 success).

#include "capture/framework/CaptureFrameworkExport.h"
#include "capture/framework/toolkit/TKPath.h"
#include "capture/framework/toolkit/TKString.h"

// True when the item exists and is a folder.
CAPTURE_EXPORT bool TKFSIsFolder(const TKPath& path);
// Modes 'w' and 'a' first create the file in its folder (an existing file is fine; no folder or no
// name: fnfErr); then the data fork is opened: 'r' read-only, 'w' and 'a' write-only, others
// read-write, at the start, for 'a' at the end. A missing item: fnfErr. 'w' does not truncate: bytes
// beyond those written stay, so it must not be used to rewrite a file.
CAPTURE_EXPORT OSErr TKFSOpen(const TKPath& path, char mode, short& refNum);
// Sets a file's type; folders and missing items are left alone (answer 0).
CAPTURE_EXPORT OSErr TKFSSetFileType(const TKPath& path, unsigned long type);
// Writes at the current position; count becomes the number written.
CAPTURE_EXPORT OSErr TKFSWrite(short refNum, long long& count, const void* data);
// folder = parent + name. 0 when it exists; when not, it is created if create is set, else dirNFErr.
// A missing parent: dirNFErr; a name that is no single component: bdNamErr.
CAPTURE_EXPORT OSErr TKFSGetSubFolder(const TKPath& parent, const TKString& name, bool create, TKPath& folder);

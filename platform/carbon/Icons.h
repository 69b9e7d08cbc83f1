#pragma once

// Icon Services stand-in: icon files (.icns) registered under a creator and an icon type, by which the
// application's menus and views name them. The registry is only recorded here: nothing draws from it.
// Main thread.

#include "platform/carbon/Files.h"
#include "platform/carbon/MacTypes.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct OpaqueIconRef* IconRef;

enum { invalidIconRefErr = -2580, noSuchIconErr = -2582 };

// The file must be an icon family ('icns' and its big-endian length, no longer than the file):
// invalidIconRefErr otherwise, fnfErr for a ref that names no item. Registering a (creator, type) again
// replaces its file and keeps its IconRef, which stays valid until it is unregistered (outIconRef may be
// NULL).
CARBON_EXPORT OSErr RegisterIconRefFromFSRef(OSType creator, OSType iconType, const FSRef* iconFile,
                                             IconRef* outIconRef);
// noSuchIconErr when nothing is registered under the pair.
CARBON_EXPORT OSErr UnregisterIconRef(OSType creator, OSType iconType);

// For tests: the number of registrations, and the POSIX path registered under the pair (a new string,
// NULL when none).
CARBON_EXPORT ItemCount CarbonStandInRegisteredIconCount(void);
CARBON_EXPORT CFStringRef CarbonStandInCopyRegisteredIconPath(OSType creator, OSType iconType);

#ifdef __cplusplus
}
#endif

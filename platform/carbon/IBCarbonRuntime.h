#pragma once

// Nib files of this stand-in's own format: "<name>.nib" in a bundle's Resources, an XML property
// list of windows and menus (the README describes it). Main thread.

#include "platform/carbon/Controls.h"
#include "platform/carbon/MacWindows.h"
#include "platform/carbon/Menus.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct OpaqueIBNibRef* IBNibRef;

enum {
    kIBCarbonRuntimeCantFindNibFile = -10960,
    // The file is not a nib of this format (the property list or an entry has the wrong shape).
    kIBCarbonRuntimeObjectNotOfRequestedType = -10961,
    kIBCarbonRuntimeCantFindObject = -10962
};

// A missing nib: kIBCarbonRuntimeCantFindNibFile and NULL; a malformed one:
// kIBCarbonRuntimeObjectNotOfRequestedType and NULL.
CARBON_EXPORT OSStatus CreateNibReferenceWithCFBundle(CFBundleRef inBundle, CFStringRef inNibName,
                                                      IBNibRef* outNibRef);
CARBON_EXPORT OSStatus CreateNibReference(CFStringRef inNibName, IBNibRef* outNibRef);
CARBON_EXPORT void DisposeNibReference(IBNibRef inNibRef);
// A missing name: kIBCarbonRuntimeCantFindObject and NULL; a malformed entry:
// kIBCarbonRuntimeObjectNotOfRequestedType and NULL (nothing made is left behind).
CARBON_EXPORT OSStatus CreateWindowFromNib(IBNibRef inNibRef, CFStringRef inName, WindowRef* outWindow);
CARBON_EXPORT OSStatus CreateMenuFromNib(IBNibRef inNibRef, CFStringRef inName, MenuRef* outMenuRef);
// The named menu becomes the root menu (SetRootMenu): its items' submenus are the menu bar's menus.
// The menu bar stays as it was when the menu cannot be made (the codes of CreateMenuFromNib).
CARBON_EXPORT OSStatus SetMenuBarFromNib(IBNibRef inNibRef, CFStringRef inName);
// The nib's bytes directly (readers of outside bytes, fuzzing).
CARBON_EXPORT OSStatus CarbonStandInCreateNibReferenceFromData(CFDataRef inData, IBNibRef* outNibRef);
// The names of its windows and menus (sorted); the caller releases the array.
CARBON_EXPORT CFArrayRef CarbonStandInCopyNibWindowNames(IBNibRef inNibRef);
CARBON_EXPORT CFArrayRef CarbonStandInCopyNibMenuNames(IBNibRef inNibRef);

#ifdef __cplusplus
}
#endif

#pragma once

// Resource Manager stand-in: resources are files in a bundle's Resources folder (or its localized
// folders, as CFBundleCopyResourceURL looks them up), named "<type>-<id>.rsrc": the type's four
// characters without trailing spaces, any character other than a letter, digit or '_' written as
// "%XX" (hex), and the id in decimal ('snd ' 128: "snd-128.rsrc"; 'PICT' 128: "PICT-128.rsrc";
// 'icns' 6600: "icns-6600.rsrc"; 'STR#' -5: "STR%23--5.rsrc"). The file's bytes are the resource's
// data as stored. Bundles opened with CFBundleOpenBundleResourceMap are searched newest first, then
// the main bundle. A loaded resource is one handle until ReleaseResource (or DisposeHandle) frees it.

#include "platform/carbon/MacMemory.h"
#include "platform/carbon/MacTypes.h"
#include "platform/corefoundation/CoreFoundation.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef SInt16 ResFileRefNum;

// QuickDraw's picture record (the data of a 'PICT' resource starts with it).
typedef struct Picture {
    SInt16 picSize;
    Rect picFrame;
} Picture;
typedef Picture* PicPtr;
typedef PicPtr* PicHandle;

enum { kPictureResourceType = 0x50494354 /* 'PICT' */, kSoundResourceType = 0x736e6420 /* 'snd ' */ };

// The resource's handle (the same one while it is loaded); NULL with ResError() resNotFound when no
// file holds it, memFullErr when it cannot be held.
CARBON_EXPORT Handle GetResource(ResType theType, ResID theID);
CARBON_EXPORT PicHandle GetPicture(SInt16 pictureID);
// Frees a loaded resource's handle; a handle that is not one: resNotFound, nothing freed.
CARBON_EXPORT void ReleaseResource(Handle theResource);
// Makes a loaded resource an ordinary handle, which the caller then owns.
CARBON_EXPORT void DetachResource(Handle theResource);
// The status of the calling thread's last Resource Manager call.
CARBON_EXPORT OSErr ResError(void);
// Adds the bundle's resources to the search (searched before those added earlier); returns its
// reference number, or -1 for a NULL bundle.
CARBON_EXPORT ResFileRefNum CFBundleOpenBundleResourceMap(CFBundleRef bundle);
CARBON_EXPORT void CFBundleCloseBundleResourceMap(CFBundleRef bundle, ResFileRefNum refNum);

#ifdef __cplusplus
}
#endif

#pragma once

// Memory Manager stand-in: relocatable blocks (Handles) over the C heap. A Handle points at a
// master pointer that stays put for the block's life; the bytes behind it move on resizing
// unless the handle is locked. MemError() reports the last call's status on the calling thread.

#include "platform/carbon/MacTypes.h"

#ifdef __cplusplus
extern "C" {
#endif

// HGetState bits.
enum { kHandleLockedMask = 0x80, kHandlePurgeableMask = 0x40, kHandleIsResourceMask = 0x20 };

CARBON_EXPORT Handle NewHandle(Size byteCount);
CARBON_EXPORT Handle NewHandleClear(Size byteCount);
CARBON_EXPORT void DisposeHandle(Handle h);
CARBON_EXPORT Size GetHandleSize(Handle h);
// Growing a locked handle that would have to move is refused with memLockedErr; new bytes are
// not cleared.
CARBON_EXPORT void SetHandleSize(Handle h, Size newSize);
CARBON_EXPORT void HLock(Handle h);
CARBON_EXPORT void HUnlock(Handle h);
CARBON_EXPORT SInt8 HGetState(Handle h);
CARBON_EXPORT void HSetState(Handle h, SInt8 flags);
// Replaces *theHndl by a new handle holding a copy of its bytes (unlocked).
CARBON_EXPORT OSErr HandToHand(Handle* theHndl);
CARBON_EXPORT OSErr PtrToHand(const void* srcPtr, Handle* dstHndl, long size);
CARBON_EXPORT OSErr PtrAndHand(const void* ptr1, Handle hand2, long size);
CARBON_EXPORT void BlockMoveData(const void* srcPtr, void* destPtr, Size byteCount);
CARBON_EXPORT Ptr NewPtr(Size byteCount);
CARBON_EXPORT Ptr NewPtrClear(Size byteCount);
CARBON_EXPORT void DisposePtr(Ptr p);
CARBON_EXPORT OSErr MemError(void);

// Live handles in the process (tests check it returns to its start).
CARBON_EXPORT long CarbonStandInLiveHandleCount(void);

#ifdef __cplusplus
}
#endif

#pragma once

// QuickDraw's cursor records and the application's cursor resources. A 'CURS' resource is a file
// "CURS-<id>.rsrc" (Resources.h) of 68 bytes, big-endian as stored: 16 rows of image bits, 16 rows of
// mask bits (each row a 16-bit word whose top bit is the leftmost pixel), then the hot spot's v and h.
// A pixel is black where image and mask are set, white where only the mask is, and not drawn where
// neither is. What is shown is recorded (Appearance.h) and, on screen, becomes the X windows' cursor.
// Main thread. (Kept apart from Appearance.h: X11's headers name their own `Cursor`.)

#include "platform/carbon/MacTypes.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef UInt16 Bits16[16];
typedef struct Cursor {
    Bits16 data;
    Bits16 mask;
    Point hotSpot;
} Cursor;
typedef Cursor* CursPtr;
typedef CursPtr* CursHandle;

enum { kCursorResourceType = 0x43555253 /* 'CURS' */, kCursorResourceSize = 68 };

// The cursor resource as a record of native words. The handle is the system's, one per id for the
// process (never dispose of it); each call reads the resource again into it. NULL with ResError()
// resNotFound when no file holds it, paramErr when the file is not 68 bytes long (the record an
// earlier call filled stays as it was).
CARBON_EXPORT CursHandle GetCursor(SInt16 cursorID);
// Shows the cursor: a record GetCursor answered is recorded as that resource's id, any other record as
// the caller's own (its image is copied). NULL is ignored.
CARBON_EXPORT void SetCursor(const Cursor* crsr);

#ifdef __cplusplus
}
#endif

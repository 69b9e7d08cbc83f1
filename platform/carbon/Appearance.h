#pragma once

// Cursors, beeps and the mouse: recorded headless so tests can check them.

#include "platform/carbon/MacTypes.h"
#include "platform/quartz/HIGeometry.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef UInt32 ThemeCursor;
enum {
    kThemeArrowCursor = 0,
    kThemeCopyArrowCursor = 1,
    kThemeAliasArrowCursor = 2,
    kThemeContextualMenuArrowCursor = 3,
    kThemeIBeamCursor = 4,
    kThemeCrossCursor = 5,
    kThemePlusCursor = 6,
    kThemeWatchCursor = 7,
    kThemeClosedHandCursor = 8,
    kThemeOpenHandCursor = 9,
    kThemePointingHandCursor = 10,
    kThemeSpinningCursor = 14,
    kThemeResizeLeftRightCursor = 18
};
typedef UInt32 HICoordinateSpace;
enum { kHICoordSpace72DPIGlobal = 1, kHICoordSpaceScreenPixel = 2, kHICoordSpaceWindow = 3, kHICoordSpaceView = 4 };
typedef int32_t CGError;
typedef uint32_t CGButtonCount;
typedef int boolean_t;

CARBON_EXPORT OSStatus SetThemeCursor(ThemeCursor inCursor);
CARBON_EXPORT void SysBeep(short duration);
// The mouse's global position (as the last CGPostMouseEvent, front end or test put it).
CARBON_EXPORT void GetGlobalMouse(Point* globalMouse);
CARBON_EXPORT OSStatus HIGetMousePosition(HICoordinateSpace inSpace, void* inObject, HIPoint* outPoint);
// Moves the recorded mouse (and records the first button's state); nothing else is sent headless.
CARBON_EXPORT CGError CGPostMouseEvent(CGPoint mouseCursorPosition, boolean_t updateMouseCursorPosition,
                                       CGButtonCount buttonCount, boolean_t mouseButtonDown, ...);

// The theme cursor set last (SetThemeCursor), and the number of cursor changes (SetThemeCursor and
// SetCursor of Cursors.h).
CARBON_EXPORT ThemeCursor CarbonStandInThemeCursor(void);
CARBON_EXPORT long CarbonStandInCursorChanges(void);
// The cursor shown: a theme cursor (id the ThemeCursor), a cursor resource's record (id the resource id)
// or a record of the caller's (id 0). The arrow at first.
enum {
    kCarbonStandInThemeCursorKind = 0,
    kCarbonStandInResourceCursorKind = 1,
    kCarbonStandInRecordCursorKind = 2
};
typedef struct CarbonStandInCursorState {
    UInt32 kind;
    SInt32 id;
} CarbonStandInCursorState;
CARBON_EXPORT CarbonStandInCursorState CarbonStandInCurrentCursor(void);
// The image of the cursor shown when it is a record (rows from the top, the leftmost pixel in each
// word's top bit) and its hot spot; false, nothing written, for a theme cursor. Any pointer may be NULL.
CARBON_EXPORT Boolean CarbonStandInCurrentCursorImage(UInt16 data[16], UInt16 mask[16], SInt16* hotV, SInt16* hotH);
CARBON_EXPORT long CarbonStandInBeepCount(void);
CARBON_EXPORT Boolean CarbonStandInMouseButtonDown(void);
CARBON_EXPORT void CarbonStandInSetGlobalMouse(HIPoint where);

// A modal request (a pop-up or contextual menu, later alerts and choosers): the responder answers it
// (for menus the 1-based item, 0 for none) or fails it. Without a responder menus answer none.
typedef struct CarbonStandInModalRequest {
    const char* kind;  // "popup-menu", "context-menu", "alert", "sheet", "get-file", ... (the dialogs' headers)
    const char* text;  // the menu's title and items, for failure messages
    void* object;      // the MenuRef, DialogRef, NavDialogRef or colour request
} CarbonStandInModalRequest;
typedef SInt32 (*CarbonStandInModalResponder)(const CarbonStandInModalRequest* request, void* data);
CARBON_EXPORT void CarbonStandInSetModalResponder(CarbonStandInModalResponder responder, void* data);
CARBON_EXPORT SInt32 CarbonStandInAskModal(const char* kind, const char* text, void* object);
// Whether a responder is set (else the standard dialogs wait for the user on screen).
CARBON_EXPORT Boolean CarbonStandInHasModalResponder(void);
// The on-screen front end's menu windows: asked for pop-up and contextual menus when no responder is
// set (a script wins); dialogs are not asked, so on screen they wait for the user.
CARBON_EXPORT void CarbonStandInSetScreenMenuResponder(CarbonStandInModalResponder responder, void* data);

#ifdef __cplusplus
}
#endif

#pragma once

// Window Manager stand-in: windows with classes, attributes, order, activation, sheets, drawers,
// keyboard focus, resize limits and a settable screen to constrain them to. Each window is an event
// target whose parent is the application target, and owns a view tree (Controls.h). Main thread.

#include "platform/carbon/CarbonEvents.h"
#include "platform/carbon/MacTypes.h"
#include "platform/quartz/HIGeometry.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct OpaqueControlRef* ControlRef;
typedef ControlRef HIViewRef;
typedef struct OpaqueGrafPtr* GrafPtr;
typedef GrafPtr CGrafPtr;
typedef UInt32 WindowClass;
typedef UInt32 WindowAttributes;
typedef UInt16 WindowRegionCode;
typedef UInt32 WindowConstrainOptions;
typedef UInt32 OptionBits;
typedef UInt32 WindowDrawerState;
typedef UInt32 ThemeBrush;
typedef UInt32 WindowTransitionEffect;
typedef UInt32 WindowTransitionAction;
typedef struct OpaqueGDHandle** GDHandle;

enum {
    kAlertWindowClass = 1,
    kMovableAlertWindowClass = 2,
    kModalWindowClass = 3,
    kMovableModalWindowClass = 4,
    kFloatingWindowClass = 5,
    kDocumentWindowClass = 6,
    kUtilityWindowClass = 8,
    kHelpWindowClass = 10,
    kSheetWindowClass = 11,
    kToolbarWindowClass = 12,
    kPlainWindowClass = 13,
    kOverlayWindowClass = 14,
    kSheetAlertWindowClass = 15,
    kAltPlainWindowClass = 16,
    kDrawerWindowClass = 20
};
enum {
    kWindowNoAttributes = 0,
    kWindowCloseBoxAttribute = 1u << 0,
    kWindowHorizontalZoomAttribute = 1u << 1,
    kWindowVerticalZoomAttribute = 1u << 2,
    kWindowFullZoomAttribute = (1u << 1) | (1u << 2),
    kWindowCollapseBoxAttribute = 1u << 3,
    kWindowResizableAttribute = 1u << 4,
    kWindowNoTitleBarAttribute = 1u << 9,
    kWindowNoActivatesAttribute = 1u << 17,
    kWindowCompositingAttribute = 1u << 19,
    kWindowHideOnSuspendAttribute = 1u << 24, // hidden while the application is in the background
    kWindowStandardHandlerAttribute = 1u << 25,
    kWindowIgnoreClicksAttribute = 1u << 29, // clicks go to the window beneath
    kWindowStandardDocumentAttributes = (1u << 0) | (1u << 1) | (1u << 2) | (1u << 3) | (1u << 4)
};
enum { kWindowStructureRgn = 32, kWindowContentRgn = 33 };
enum {
    kWindowConstrainMayResize = 1u << 0,
    kWindowConstrainMoveRegardlessOfFit = 1u << 1,
    kWindowConstrainAllowPartial = 1u << 2,
    kWindowConstrainCalcOnly = 1u << 3,
    kWindowConstrainStandardOptions = 1u << 1
};
enum { kWindowEdgeDefault = 0, kWindowEdgeTop = 1, kWindowEdgeLeft = 2, kWindowEdgeRight = 4, kWindowEdgeBottom = 8 };
enum { kWindowDrawerOpening = 1, kWindowDrawerOpen = 2, kWindowDrawerClosing = 3, kWindowDrawerClosed = 4 };
enum { kThemeBrushDrawerBackground = 51 };
// Window kinds: a window the application made, and a dialog's (the standard alerts).
enum { kDialogWindowKind = 2, kApplicationWindowKind = 8 };
enum {
    kWindowZoomTransitionEffect = 1,
    kWindowSheetTransitionEffect = 2,
    kWindowSlideTransitionEffect = 3,
    kWindowFadeTransitionEffect = 4,
    kWindowGenieTransitionEffect = 5
};
enum {
    kWindowShowTransitionAction = 1,
    kWindowHideTransitionAction = 2,
    kWindowMoveTransitionAction = 3,
    kWindowResizeTransitionAction = 4
};
// A title bar (document, floating, utility and movable modal windows without kWindowNoTitleBarAttribute)
// adds this much above the content in the structure region.
enum { kCarbonStandInTitleBarHeight = 22 };

// Window events (kEventClassWindow).
enum {
    kEventWindowActivated = 5,
    kEventWindowDeactivated = 6,
    kEventWindowShown = 24,
    kEventWindowHidden = 25,
    kEventWindowBoundsChanged = 27,
    kEventWindowClose = 72,
    kEventWindowClosed = 73,
    kEventWindowDrawerOpening = 220,
    kEventWindowDrawerOpened = 221,
    kEventWindowDrawerClosing = 222,
    kEventWindowDrawerClosed = 223
};
enum { errInvalidWindowRef = -5600, errWindowNotFound = -5601 };

// A new window, invisible, in front of the windows of its layer; bounds are the content in global
// coordinates.
CARBON_EXPORT OSStatus CreateNewWindow(WindowClass windowClass, WindowAttributes attributes, const Rect* contentBounds,
                                       WindowRef* outWindow);
// Sends kEventWindowClosed, disposes the views (HIObject destruct events) and the target.
CARBON_EXPORT void DisposeWindow(WindowRef window);
CARBON_EXPORT OSStatus GetWindowClass(WindowRef window, WindowClass* outClass);
CARBON_EXPORT OSStatus GetWindowAttributes(WindowRef window, WindowAttributes* outAttributes);
CARBON_EXPORT OSStatus ChangeWindowAttributes(WindowRef window, WindowAttributes setTheseAttributes,
                                              WindowAttributes clearTheseAttributes);
CARBON_EXPORT EventTargetRef GetWindowEventTarget(WindowRef window);
#define InstallWindowEventHandler(w, h, n, l, u, r) InstallEventHandler(GetWindowEventTarget(w), (h), (n), (l), (u), (r))

// Pointer-sized: the refcon keeps a whole pointer.
CARBON_EXPORT void SetWRefCon(WindowRef window, intptr_t data);
CARBON_EXPORT intptr_t GetWRefCon(WindowRef window);
CARBON_EXPORT OSStatus SetWindowTitleWithCFString(WindowRef window, CFStringRef title);
// The caller releases the title.
CARBON_EXPORT OSStatus CopyWindowTitleAsCFString(WindowRef window, CFStringRef* outTitle);

CARBON_EXPORT OSStatus GetWindowBounds(WindowRef window, WindowRegionCode regionCode, Rect* globalBounds);
CARBON_EXPORT OSStatus SetWindowBounds(WindowRef window, WindowRegionCode regionCode, const Rect* globalBounds);
// Moves the content's top left corner to (h, v).
CARBON_EXPORT void MoveWindow(WindowRef window, SInt16 hGlobal, SInt16 vGlobal, Boolean front);
CARBON_EXPORT void SizeWindow(WindowRef window, SInt16 w, SInt16 h, Boolean fUpdate);
// Sizes of the content; NULL leaves that limit.
CARBON_EXPORT OSStatus SetWindowResizeLimits(WindowRef window, const HISize* inMinLimits, const HISize* inMaxLimits);
CARBON_EXPORT OSStatus GetWindowResizeLimits(WindowRef window, HISize* outMinLimits, HISize* outMaxLimits);
// Moves (and with kWindowConstrainMayResize shrinks) the window into inScreenRect (NULL: the
// screen's available bounds). kWindowConstrainAllowPartial leaves a window that shows part of itself;
// kWindowConstrainCalcOnly only answers the structure bounds in outStructure (which may be NULL).
CARBON_EXPORT OSStatus ConstrainWindowToScreen(WindowRef window, WindowRegionCode regionCode,
                                               WindowConstrainOptions options, const Rect* inScreenRect,
                                               Rect* outStructure);
CARBON_EXPORT OSStatus GetAvailableWindowPositioningBounds(void* inDevice, Rect* outAvailableRect);
// The one screen is the device that holds most of every window: its device and its whole bounds (either
// output may be NULL).
CARBON_EXPORT OSStatus GetWindowGreatestAreaDevice(WindowRef inWindow, WindowRegionCode inRegion,
                                                   GDHandle* outGreatestDevice, Rect* outGreatestDeviceRect);
// Every effect takes effect at once: show and hide as ShowWindow and HideWindow; move and resize set the
// structure bounds to inBounds (required: paramErr without).
CARBON_EXPORT OSStatus TransitionWindow(WindowRef inWindow, WindowTransitionEffect inEffect,
                                        WindowTransitionAction inAction, const Rect* inBounds);
// kApplicationWindowKind unless set; the standard alerts are kDialogWindowKind.
CARBON_EXPORT SInt16 GetWindowKind(WindowRef window);
CARBON_EXPORT void SetWindowKind(WindowRef window, SInt16 kind);

// Order and visibility. Floating windows stay in front of the others; sheets and drawers go with
// their parent. The front visible document or plain window is the active one; a change sends
// kEventWindowDeactivated to the old one and kEventWindowActivated to the new one.
CARBON_EXPORT void ShowWindow(WindowRef window);
CARBON_EXPORT void HideWindow(WindowRef window);
CARBON_EXPORT void SelectWindow(WindowRef window);
CARBON_EXPORT Boolean IsWindowVisible(WindowRef window);
CARBON_EXPORT Boolean IsWindowActive(WindowRef window);
CARBON_EXPORT WindowRef FrontWindow(void);
CARBON_EXPORT WindowRef FrontNonFloatingWindow(void);
CARBON_EXPORT WindowRef ActiveNonFloatingWindow(void);
CARBON_EXPORT WindowRef GetNextWindow(WindowRef window);
// The window that gets the keys: the one SetUserFocusWindow named or the front end last gave a key
// (CarbonStandInKeyDown) while it is visible, else the active non-floating window. SetUserFocusWindow with
// kUserFocusAuto (or NULL) goes back to that choice.
#define kUserFocusAuto ((WindowRef)(intptr_t)-1)
CARBON_EXPORT WindowRef GetUserFocusWindow(void);
CARBON_EXPORT OSStatus SetUserFocusWindow(WindowRef inWindow);

// A sheet shown on a parent: the parent refuses clicks until the sheet is hidden.
CARBON_EXPORT OSStatus ShowSheetWindow(WindowRef inSheet, WindowRef inParentWindow);
CARBON_EXPORT OSStatus HideSheetWindow(WindowRef inSheet);
CARBON_EXPORT OSStatus GetSheetWindowParent(WindowRef inSheet, WindowRef* outParentWindow);

// Drawers open and close at once, with the opening/opened and closing/closed events; a handler
// answering userCanceledErr to kEventWindowDrawerClosing keeps the drawer open.
CARBON_EXPORT OSStatus SetDrawerParent(WindowRef inDrawerWindow, WindowRef inParent);
CARBON_EXPORT WindowRef GetDrawerParent(WindowRef inDrawerWindow);
CARBON_EXPORT OSStatus SetDrawerPreferredEdge(WindowRef inDrawerWindow, OptionBits inEdge);
CARBON_EXPORT OptionBits GetDrawerPreferredEdge(WindowRef inDrawerWindow);
CARBON_EXPORT OptionBits GetDrawerCurrentEdge(WindowRef inDrawerWindow);
CARBON_EXPORT WindowDrawerState GetDrawerState(WindowRef inDrawerWindow);
CARBON_EXPORT OSStatus OpenDrawer(WindowRef inDrawerWindow, OptionBits inEdge, Boolean inAsync);
CARBON_EXPORT OSStatus CloseDrawer(WindowRef inDrawerWindow, Boolean inAsync);
CARBON_EXPORT OSStatus ToggleDrawer(WindowRef inDrawerWindow);

CARBON_EXPORT OSStatus SetThemeWindowBackground(WindowRef inWindow, ThemeBrush inBrush, Boolean inUpdate);
// Flushing draws nothing headless; counted so tests can see a redraw was asked for.
CARBON_EXPORT OSStatus HIWindowFlush(WindowRef inWindow);

// Ports: a window's port is the window; the current port is recorded.
CARBON_EXPORT CGrafPtr GetWindowPort(WindowRef window);
CARBON_EXPORT WindowRef GetWindowFromPort(CGrafPtr port);
CARBON_EXPORT void SetPortWindowPort(WindowRef window);
CARBON_EXPORT void GetPort(GrafPtr* port);
CARBON_EXPORT void SetPort(GrafPtr port);
CARBON_EXPORT void QDFlushPortBuffer(CGrafPtr port, RgnHandle region);

// Regions are rectangles here.
CARBON_EXPORT RgnHandle NewRgn(void);
CARBON_EXPORT void DisposeRgn(RgnHandle rgn);
CARBON_EXPORT Rect* GetRegionBounds(RgnHandle region, Rect* bounds);
CARBON_EXPORT void RectRgn(RgnHandle rgn, const Rect* r);

// ---- For the front ends and tests ----
// The screen (default 0,0 - 1920,1200); its available bounds are the whole screen.
CARBON_EXPORT void CarbonStandInSetScreenBounds(const Rect* bounds);
// The front ends' mouse-down entry: a window other than the innermost app-modal one (floating windows
// excepted), or one with a sheet shown, refuses the click (one SysBeep, userCanceledErr); otherwise the
// window's target gets
// kEventMouseDown with the window location (kEventParamWindowMouseLocation) and the standard handler
// selects the window, then hit-tests, tracks and hits the view under the mouse.
CARBON_EXPORT OSStatus CarbonStandInMouseDown(WindowRef window, HIPoint windowLocation, UInt32 modifiers,
                                              UInt32 clickCount);
CARBON_EXPORT OSStatus CarbonStandInMouseMoved(WindowRef window, HIPoint windowLocation, UInt32 modifiers);
// The wheel turned (delta +1 a notch up, -1 down): kEventMouseWheelMoved to the window, whose standard
// handler sends it to the deepest visible view under the mouse (passing up to its superviews); a text
// view scrolls three lines a notch.
CARBON_EXPORT OSStatus CarbonStandInMouseWheel(WindowRef window, HIPoint windowLocation, SInt32 delta);
// A contextual click (the secondary button, or control-click): refused as a mouse down is; else
// kEventMouseDown with button 2, whose standard handler selects the window and sends
// kEventControlContextualMenuClick to the deepest visible view under the mouse.
CARBON_EXPORT OSStatus CarbonStandInContextualClick(WindowRef window, HIPoint windowLocation, UInt32 modifiers);
// A key to the window's focus (else the window): kEventRawKeyDown with the Mac character code. The
// window becomes the user focus window.
CARBON_EXPORT OSStatus CarbonStandInKeyDown(WindowRef window, char charCode, UInt32 keyCode, UInt32 modifiers);
// The application leaving the front (or a window losing the screen focus): kEventWindowDeactivated.
CARBON_EXPORT void CarbonStandInDeactivateWindow(WindowRef window);
// The application going to the background (false) hides its visible windows of
// kWindowHideOnSuspendAttribute; coming to the front again (true) shows those windows again.
CARBON_EXPORT void CarbonStandInSetApplicationActive(Boolean active);
// The close box: kEventWindowClose, whose standard handler disposes the window.
CARBON_EXPORT OSStatus CarbonStandInCloseWindow(WindowRef window);
// The nib's name for the window ("" for others); the window list front to back.
CARBON_EXPORT const char* CarbonStandInWindowName(WindowRef window);
CARBON_EXPORT WindowRef CarbonStandInFindWindowByName(const char* name);
CARBON_EXPORT ItemCount CarbonStandInWindowCount(void);
CARBON_EXPORT WindowRef CarbonStandInWindowAt(ItemCount index);
CARBON_EXPORT long CarbonStandInLiveWindowCount(void);
CARBON_EXPORT long CarbonStandInWindowFlushCount(WindowRef window);
CARBON_EXPORT Boolean CarbonStandInIsWindow(WindowRef window);
// What a front end that shows windows is told, on the main thread: a window made, shown, hidden,
// about to be disposed, moved or sized, retitled, something in it to be drawn again, selected to the
// front, or flushed (HIWindowFlush, QDFlushPortBuffer: what was drawn is to be on the screen now).
enum {
    kCarbonStandInWindowCreated = 1,
    kCarbonStandInWindowShown = 2,
    kCarbonStandInWindowHidden = 3,
    kCarbonStandInWindowDisposing = 4,
    kCarbonStandInWindowBoundsChanged = 5,
    kCarbonStandInWindowTitleChanged = 6,
    kCarbonStandInWindowContentChanged = 7,
    kCarbonStandInWindowBroughtToFront = 8,
    kCarbonStandInWindowFlushed = 9
};
typedef void (*CarbonStandInWindowObserver)(WindowRef window, UInt32 change, void* data);
CARBON_EXPORT void CarbonStandInSetWindowObserver(CarbonStandInWindowObserver observer, void* data);

#ifdef __cplusplus
}
#endif

#pragma once

// Control Manager, HIView and HIObject stand-in: a tree of views per window (root, subviews back to
// front), each an event target whose parent is its superview (the root's is the window). Standard
// kinds carry their behaviour in their standard handlers; custom views are HIObject subclasses.
// Drawing goes through kEventControlDraw with an opaque CGContextRef (the painter seam below).
// Main thread.

#include "platform/carbon/CarbonEvents.h"
#include "platform/carbon/MacTypes.h"
#include "platform/carbon/MacWindows.h"
#include "platform/carbon/Resources.h"
#include "platform/quartz/CGBase.h"
#include "platform/quartz/HIGeometry.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct OpaqueHIObjectRef* HIObjectRef;
typedef struct OpaqueHIObjectClassRef* HIObjectClassRef;
typedef SInt16 ControlPartCode;
typedef SInt16 ControlFocusPart;
typedef UInt32 ControlContentType;
typedef SInt16 ControlKeyFilterResult;
typedef UInt16 ControlSliderOrientation;
typedef UInt32 MouseTrackingResult;
typedef UInt32 MenuCommand;
typedef SInt16 MenuID;
typedef UInt16 ThemeButtonKind;
typedef unsigned char Style;

typedef struct ControlID {
    OSType signature;
    SInt32 id;
} ControlID;
typedef ControlID HIViewID;

typedef struct RGBColor {
    UInt16 red;
    UInt16 green;
    UInt16 blue;
} RGBColor;

typedef struct ControlFontStyleRec {
    SInt16 flags;
    SInt16 font;
    SInt16 size;
    SInt16 style;
    SInt16 mode;
    SInt16 just;
    RGBColor foreColor;
    RGBColor backColor;
} ControlFontStyleRec;
// The record's fields count only where their flag is set. `font`: a font family of the font table (Fonts.h)
// or one of the meta fonts below; `style`: bold 1, italic 2; `just`: the te* justifications.
enum {
    kControlUseFontMask = 0x0001,
    kControlUseFaceMask = 0x0002,
    kControlUseSizeMask = 0x0004,
    kControlUseForeColorMask = 0x0010,
    kControlUseJustMask = 0x0040
};
enum {
    kControlFontBigSystemFont = -1,
    kControlFontSmallSystemFont = -2,
    kControlFontSmallBoldSystemFont = -3,
    kControlFontViewSystemFont = -4,
    kControlFontMiniSystemFont = -5
};
enum { teFlushDefault = 0, teCenter = 1, teFlushRight = -1, teFlushLeft = -2 };

typedef struct ControlEditTextSelectionRec {
    SInt16 selStart;
    SInt16 selEnd;
} ControlEditTextSelectionRec;

typedef struct ControlButtonContentInfo {
    ControlContentType contentType;
    union {
        SInt16 resID;
        PicHandle picture;
        Handle iconSuite;
    } u;
} ControlButtonContentInfo;
enum {
    kControlContentTextOnly = 0,
    kControlContentIconSuiteRes = 1,
    kControlContentPictRes = 3,
    kControlContentIconSuiteHandle = 129,
    kControlContentPictHandle = 131
};

typedef void (*ControlActionProcPtr)(ControlRef theControl, ControlPartCode partCode);
typedef ControlActionProcPtr ControlActionUPP;
typedef ControlKeyFilterResult (*ControlKeyFilterProcPtr)(ControlRef theControl, SInt16* keyCode, SInt16* charCode,
                                                          EventModifiers* modifiers);
typedef ControlKeyFilterProcPtr ControlKeyFilterUPP;
typedef void (*ControlEditTextValidationProcPtr)(ControlRef theControl);
typedef ControlEditTextValidationProcPtr ControlEditTextValidationUPP;
enum { kControlKeyFilterBlockKey = 0, kControlKeyFilterPassKey = 1 };

CARBON_EXPORT ControlActionUPP NewControlActionUPP(ControlActionProcPtr userRoutine);
CARBON_EXPORT void DisposeControlActionUPP(ControlActionUPP userUPP);
CARBON_EXPORT ControlKeyFilterUPP NewControlKeyFilterUPP(ControlKeyFilterProcPtr userRoutine);
CARBON_EXPORT void DisposeControlKeyFilterUPP(ControlKeyFilterUPP userUPP);
CARBON_EXPORT ControlEditTextValidationUPP NewControlEditTextValidationUPP(ControlEditTextValidationProcPtr userRoutine);
CARBON_EXPORT void DisposeControlEditTextValidationUPP(ControlEditTextValidationUPP userUPP);

// Part codes.
enum {
    kControlNoPart = 0,
    kControlLabelPart = 1,
    kControlEditTextPart = 5,
    kControlButtonPart = 10,
    kControlCheckBoxPart = 11,
    kControlRadioButtonPart = 12,
    kControlUpButtonPart = 20,
    kControlDownButtonPart = 21,
    kControlPageUpPart = 22,
    kControlPageDownPart = 23,
    kControlIndicatorPart = 129,
    kControlEntireControl = 0
};
enum { kControlFocusNoPart = 0, kControlFocusNextPart = -1, kControlFocusPrevPart = -2 };
enum {
    kControlSupportsEmbedding = 1u << 1,
    kControlSupportsFocus = 1u << 2,
    kControlWantsActivate = 1u << 4,
    kControlGetsFocusOnClick = 1u << 8
};
enum { kControlSliderPointsDownOrRight = 0, kControlSliderPointsUpOrLeft = 1, kControlSliderDoesNotPoint = 2 };
// The slider's thumb of a slider that does not point: 11 across a vertical track by 16 along it, 16 by 11
// on a horizontal one; its position is linear in the value between the ends of the track.
enum { kCarbonStandInSliderThumbThickness = 11, kCarbonStandInSliderThumbLength = 16 };
// A pointed slider's thumb (oriented down or right, up or left): 21 across (no more than the view is) by
// 20 along.
enum { kCarbonStandInPointedThumbThickness = 21, kCarbonStandInPointedThumbLength = 20 };
// Little arrows held down: one step at the press, then after the delay one every repeat period (ticks of
// the stand-in's clock, sixtieths of a second).
enum { kCarbonStandInArrowsDelayTicks = 30, kCarbonStandInArrowsRepeatTicks = 6 };
enum { kControlBehaviorPushbutton = 0, kControlBehaviorToggles = 0x0100 };

// Data tags.
enum {
    kControlEditTextCFStringTag = 0x63667374,           // 'cfst'
    kControlStaticTextCFStringTag = 0x63667374,         // 'cfst'
    kControlEditTextTextTag = 0x74657874,               // 'text' (Mac Roman bytes)
    kControlStaticTextTextTag = 0x74657874,             // 'text'
    kControlEditTextSelectionTag = 0x73656c65,          // 'sele'
    kControlEditTextKeyFilterTag = 0x666c7472,          // 'fltr'
    kControlKeyFilterTag = 0x666c7472,                  // 'fltr'
    kControlEditTextValidationProcTag = 0x76616c69,     // 'vali'
    kControlStaticTextTruncTag = 0x7472756e,            // 'trun' (SInt32)
    kControlStaticTextIsMultilineTag = 0x7374696d,      // 'stim' (Boolean)
    kControlBevelButtonContentTag = 0x636f6e74,         // 'cont'
    kControlPopupButtonMenuRefTag = 0x6d68616e,         // 'mhan'
    kControlLittleArrowsIncrementValueTag = 0x696e6372, // 'incr' (SInt32)
    kControlProgressBarIndeterminateTag = 0x696e6465,   // 'inde' (Boolean)
    kControlFontStyleTag = 0x666f6e74,                  // 'font'
    kControlPushButtonDefaultTag = 0x64666c74,          // 'dflt' (Boolean): drawn as the default button
    kControlPushButtonCancelTag = 0x636e636c            // 'cncl' (Boolean)
};
enum { truncEnd = 0, truncMiddle = 0x4000 };
enum {
    errDataNotSupported = -4980,
    errControlIsNotEmbedder = -30590,
    errDataSizeMismatch = -30598,
    errUnknownControl = -30584,
    errControlHiddenOrDisabled = -30585,
    errInvalidPartCode = -30588
};

// Control events (kEventClassControl).
enum {
    kEventControlHit = 1,
    kEventControlSimulateHit = 2,
    kEventControlHitTest = 3,
    kEventControlDraw = 4,
    kEventControlSetFocusPart = 7,
    kEventControlActivate = 9,
    kEventControlDeactivate = 10,
    kEventControlContextualMenuClick = 12,
    kEventControlTrack = 51,
    kEventControlValueFieldChanged = 151,
    kEventControlVisibilityChanged = 157, // the view or a superview was shown or hidden
    kEventControlHiliteChanged = 158,
    kEventControlInitialize = 1000,
    kEventControlDispose = 1001
};
enum {
    kEventMouseDown = 1,
    kEventMouseUp = 2,
    kEventMouseMoved = 5,
    kEventMouseDragged = 6,
    kEventMouseWheelMoved = 10
};
enum { kEventParamMouseWheelDelta = 0x6d77646c }; // 'mwdl' (typeSInt32)
enum { kEventRawKeyDown = 1, kEventRawKeyRepeat = 2, kEventRawKeyUp = 3 };
enum { kEventTextAccepted = 1, kEventTextShouldChangeInRange = 2, kEventTextDidChange = 3 };
enum { kEventHIObjectConstruct = 1, kEventHIObjectInitialize = 2, kEventHIObjectDestruct = 3 };
enum { kEventScrollableGetInfo = 1, kEventScrollableInfoChanged = 2, kEventScrollableScrollTo = 10 };
enum {
    kEventParamControlPart = 0x63707274,         // 'cprt'
    kEventParamControlFeatures = 0x63667472,     // 'cftr'
    kEventParamCGContextRef = 0x636e7478,        // 'cntx'
    kEventParamMouseLocation = 0x6d6c6f63,       // 'mloc' (view coordinates for controls)
    kEventParamWindowMouseLocation = 0x776d6f75, // 'wmou'
    kEventParamKeyModifiers = 0x6b6d6f64,        // 'kmod'
    kEventParamKeyMacCharCodes = 0x6b636872,     // 'kchr'
    kEventParamKeyCode = 0x6b636f64,             // 'kcod'
    kEventParamClickCount = 0x63636e74,          // 'ccnt'
    kEventParamControlAction = 0x63617570,       // 'caup'
    kEventParamHIObjectInstance = 0x68696f69,    // 'hioi'
    kEventParamCandidateText = 0x74737478,       // 'tstx': the text replacing the range
    kEventParamReplacementText = 0x74727478,     // 'trtx': set by a handler to replace it instead
    kEventParamTextSelection = 0x7478736c,       // 'txsl': the range replaced (CFRange)
    kEventParamImageSize = 0x696d737a,           // 'imsz'
    kEventParamViewSize = 0x7677737a,            // 'vwsz'
    kEventParamLineSize = 0x6c6e737a,            // 'lnsz'
    kEventParamOrigin = 0x6f72676e               // 'orgn'
};
enum {
    typeControlPartCode = 0x63707274, // 'cprt'
    typeHIObjectRef = 0x68696f62,     // 'hiob'
    typeCFRange = 0x6366726e,         // 'cfrn'
    typeHISize = 0x6869737a,          // 'hisz'
    typeHIRect = 0x68697263,          // 'hirc'
    typeControlActionUPP = 0x63617570 // 'caup'
};
enum {
    kMouseTrackingMouseDown = 1,
    kMouseTrackingMouseUp = 2,
    kMouseTrackingMouseExited = 3,
    kMouseTrackingMouseEntered = 4,
    kMouseTrackingMouseDragged = 5,
    kMouseTrackingUserCancelled = 7,
    kMouseTrackingMouseMoved = 9,
    kMouseTrackingMousePressed = 1,
    kMouseTrackingMouseReleased = 2
};

// ---- Creation (window NULL: not embedded; otherwise in the window's root, bounds in its coordinates) ----
CARBON_EXPORT OSStatus CreateUserPaneControl(WindowRef window, const Rect* boundsRect, UInt32 features,
                                             ControlRef* outControl);
CARBON_EXPORT OSStatus CreateGroupBoxControl(WindowRef window, const Rect* boundsRect, CFStringRef title,
                                             Boolean primary, ControlRef* outControl);
CARBON_EXPORT OSStatus CreateStaticTextControl(WindowRef window, const Rect* boundsRect, CFStringRef text,
                                               const ControlFontStyleRec* style, ControlRef* outControl);
CARBON_EXPORT OSStatus CreateEditUnicodeTextControl(WindowRef window, const Rect* boundsRect, CFStringRef text,
                                                    Boolean isPassword, const ControlFontStyleRec* style,
                                                    ControlRef* outControl);
CARBON_EXPORT OSStatus CreatePushButtonControl(WindowRef window, const Rect* boundsRect, CFStringRef title,
                                               ControlRef* outControl);
CARBON_EXPORT OSStatus CreateCheckBoxControl(WindowRef window, const Rect* boundsRect, CFStringRef title,
                                             SInt32 initialValue, Boolean autoToggle, ControlRef* outControl);
// Radio buttons embedded in a radio group: the group's value is the 1-based index of the one on.
CARBON_EXPORT OSStatus CreateRadioGroupControl(WindowRef window, const Rect* boundsRect, ControlRef* outControl);
CARBON_EXPORT OSStatus CreateRadioButtonControl(WindowRef window, const Rect* boundsRect, CFStringRef title,
                                                SInt32 initialValue, Boolean autoToggle, ControlRef* outControl);
// Parts 20 (up, +increment) and 21 (down), kept within min and max; the action runs per step.
CARBON_EXPORT OSStatus CreateLittleArrowsControl(WindowRef window, const Rect* boundsRect, SInt32 value,
                                                 SInt32 minimum, SInt32 maximum, SInt32 increment,
                                                 ControlRef* outControl);
// Vertical when taller than wide (the maximum at the top). The action (live tracking) runs per value.
CARBON_EXPORT OSStatus CreateSliderControl(WindowRef window, const Rect* boundsRect, SInt32 value, SInt32 minimum,
                                           SInt32 maximum, ControlSliderOrientation orientation, UInt16 numTickMarks,
                                           Boolean liveTracking, ControlActionUPP liveTrackingProc,
                                           ControlRef* outControl);
CARBON_EXPORT OSStatus CreateProgressBarControl(WindowRef window, const Rect* boundsRect, SInt32 value,
                                                SInt32 minimum, SInt32 maximum, Boolean indeterminate,
                                                ControlRef* outControl);
// menuID names a menu inserted with InsertMenu (or 0 and SetControlPopupMenuRef); the value is the
// chosen item (1-based), the maximum the item count.
CARBON_EXPORT OSStatus CreatePopupButtonControl(WindowRef window, const Rect* boundsRect, CFStringRef title,
                                                MenuID menuID, Boolean variableWidth, SInt16 titleWidth,
                                                SInt16 titleJustification, Style titleStyle,
                                                ControlRef* outControl);
CARBON_EXPORT OSStatus CreateBevelButtonControl(WindowRef window, const Rect* boundsRect, CFStringRef title,
                                                UInt16 thickness, UInt16 behavior,
                                                const ControlButtonContentInfo* info, SInt16 menuID,
                                                UInt16 menuBehavior, UInt16 menuPlacement, ControlRef* outControl);
// The 'cont' tag: a picture handle (the caller's), a picture resource or an icon family resource
// drawn centred (QuickDraw.h); another content type: paramErr.
CARBON_EXPORT OSStatus SetBevelButtonContentInfo(ControlRef inButton, const ControlButtonContentInfo* inContent);
CARBON_EXPORT OSStatus GetBevelButtonContentInfo(ControlRef inButton, ControlButtonContentInfo* outContent);
// Pages (tabs): the value is the page, 1..numTabs.
CARBON_EXPORT OSStatus CreateTabsControl(WindowRef window, const Rect* boundsRect, UInt16 size, UInt16 direction,
                                         UInt16 numTabs, const void* tabArray, ControlRef* outControl);
// A container that holds one content view and speaks the scrollable protocol with it; the options say
// which scroll bars it has. The content's frame follows the scroll view's size.
enum {
    kHIScrollViewOptionsVertScroll = 1u << 0,
    kHIScrollViewOptionsHorizScroll = 1u << 1,
    kHIScrollViewOptionsAllowGrow = 1u << 2
};
CARBON_EXPORT OSStatus HIScrollViewCreate(OptionBits inOptions, HIViewRef* outView);
// Removes it from its superview, sends the destruct events of it and its subviews and frees them.
CARBON_EXPORT void DisposeControl(ControlRef theControl);
CARBON_EXPORT OSStatus GetControlFeatures(ControlRef inControl, UInt32* outFeatures);
CARBON_EXPORT EventTargetRef GetControlEventTarget(ControlRef inControl);
#define InstallControlEventHandler(c, h, n, l, u, r) InstallEventHandler(GetControlEventTarget(c), (h), (n), (l), (u), (r))
#define HIViewGetEventTarget GetControlEventTarget

// ---- Identity ----
CARBON_EXPORT OSStatus SetControlID(ControlRef inControl, const ControlID* inID);
CARBON_EXPORT OSStatus GetControlID(ControlRef inControl, ControlID* outID);
// Searches the window's tree depth first; none: errUnknownControl and NULL.
CARBON_EXPORT OSStatus GetControlByID(WindowRef inWindow, const ControlID* inID, ControlRef* outControl);
CARBON_EXPORT OSStatus SetControlCommandID(ControlRef inControl, UInt32 inCommandID);
CARBON_EXPORT OSStatus GetControlCommandID(ControlRef inControl, UInt32* outCommandID);
CARBON_EXPORT void SetControlReference(ControlRef theControl, intptr_t data);
CARBON_EXPORT intptr_t GetControlReference(ControlRef theControl);
CARBON_EXPORT void SetControlAction(ControlRef theControl, ControlActionUPP actionProc);
CARBON_EXPORT ControlActionUPP GetControlAction(ControlRef theControl);
CARBON_EXPORT OSStatus SetControlTitleWithCFString(ControlRef inControl, CFStringRef inString);
CARBON_EXPORT OSStatus CopyControlTitleAsCFString(ControlRef inControl, CFStringRef* outString);
CARBON_EXPORT OSStatus SetControlFontStyle(ControlRef inControl, const ControlFontStyleRec* inStyle);

// ---- Values (set values are kept within min and max; a change sends kEventControlValueFieldChanged) ----
CARBON_EXPORT void SetControl32BitValue(ControlRef theControl, SInt32 newValue);
CARBON_EXPORT SInt32 GetControl32BitValue(ControlRef theControl);
CARBON_EXPORT void SetControl32BitMinimum(ControlRef theControl, SInt32 newMinimum);
CARBON_EXPORT SInt32 GetControl32BitMinimum(ControlRef theControl);
CARBON_EXPORT void SetControl32BitMaximum(ControlRef theControl, SInt32 newMaximum);
CARBON_EXPORT SInt32 GetControl32BitMaximum(ControlRef theControl);
// 16-bit forms: values outside SInt16 read as its nearest end.
CARBON_EXPORT void SetControlValue(ControlRef theControl, SInt16 newValue);
CARBON_EXPORT SInt16 GetControlValue(ControlRef theControl);
CARBON_EXPORT void SetControlMinimum(ControlRef theControl, SInt16 newMinimum);
CARBON_EXPORT SInt16 GetControlMinimum(ControlRef theControl);
CARBON_EXPORT void SetControlMaximum(ControlRef theControl, SInt16 newMaximum);
CARBON_EXPORT SInt16 GetControlMaximum(ControlRef theControl);

// ---- States: enabled, active and visible count the superviews (a disabled group disables its subviews) ----
CARBON_EXPORT OSStatus EnableControl(ControlRef inControl);
CARBON_EXPORT OSStatus DisableControl(ControlRef inControl);
CARBON_EXPORT Boolean IsControlEnabled(ControlRef inControl);
CARBON_EXPORT OSStatus ActivateControl(ControlRef inControl);
CARBON_EXPORT OSStatus DeactivateControl(ControlRef inControl);
CARBON_EXPORT Boolean IsControlActive(ControlRef inControl);
CARBON_EXPORT void HiliteControl(ControlRef theControl, ControlPartCode hiliteState);
CARBON_EXPORT ControlPartCode GetControlHilite(ControlRef inControl);
CARBON_EXPORT OSStatus HIViewSetVisible(HIViewRef inView, Boolean inVisible);
CARBON_EXPORT Boolean HIViewIsVisible(HIViewRef inView);
CARBON_EXPORT Boolean HIViewIsLatentlyVisible(HIViewRef inView);
CARBON_EXPORT void ShowControl(ControlRef inControl);
CARBON_EXPORT void HideControl(ControlRef inControl);
CARBON_EXPORT Boolean IsControlVisible(ControlRef inControl);
CARBON_EXPORT OSStatus HIViewSetNeedsDisplay(HIViewRef inView, Boolean inNeedsDisplay);
CARBON_EXPORT Boolean HIViewGetNeedsDisplay(HIViewRef inView);
CARBON_EXPORT void Draw1Control(ControlRef theControl);

// ---- Data by tag ----
// 'cfst' takes and gives a CFStringRef (the one given is retained by the caller: release it); 'text'
// Mac Roman bytes; 'sele' a ControlEditTextSelectionRec (clamped to the text); 'fltr' a
// ControlKeyFilterUPP; 'vali' a ControlEditTextValidationUPP; 'trun' SInt32; 'stim', 'inde' Boolean;
// 'incr' SInt32; 'cont' a ControlButtonContentInfo; 'mhan' a MenuRef; 'font' a ControlFontStyleRec.
// Fixed-size tags of another size: errDataSizeMismatch; tags the control does not have: errDataNotSupported.
CARBON_EXPORT OSStatus SetControlData(ControlRef inControl, ControlPartCode inPart, ResType inTagName, Size inSize,
                                      const void* inData);
CARBON_EXPORT OSStatus GetControlData(ControlRef inControl, ControlPartCode inPart, ResType inTagName,
                                      Size inBufferSize, void* inBuffer, Size* outActualSize);
CARBON_EXPORT OSStatus GetControlDataSize(ControlRef inControl, ControlPartCode inPart, ResType inTagName,
                                          Size* outMaxSize);
CARBON_EXPORT OSStatus SetControlPopupMenuRef(ControlRef control, MenuRef menu);
CARBON_EXPORT MenuRef GetControlPopupMenuRef(ControlRef control);
#define SetControlPopupMenuHandle SetControlPopupMenuRef
#define GetControlPopupMenuHandle GetControlPopupMenuRef

// ---- Tree and geometry (frames in the superview's coordinates) ----
CARBON_EXPORT HIViewRef HIViewGetRoot(WindowRef inWindow);
// The root is the window's content view.
CARBON_EXPORT extern const HIViewID kHIViewWindowContentID;
CARBON_EXPORT OSStatus HIViewFindByID(HIViewRef inStartView, HIViewID inID, HIViewRef* outControl);
// The superview owns its subviews: adding takes over the caller's view; removing gives it back.
CARBON_EXPORT OSStatus HIViewAddSubview(HIViewRef inParent, HIViewRef inNewChild);
CARBON_EXPORT OSStatus HIViewRemoveFromSuperview(HIViewRef inView);
CARBON_EXPORT OSStatus EmbedControl(ControlRef inControl, ControlRef inContainer);
// NULL other: the front (above) or the back (below) of its siblings.
CARBON_EXPORT OSStatus HIViewPlaceInSuperviewAbove(HIViewRef inView, HIViewRef inOther);
CARBON_EXPORT OSStatus HIViewPlaceInSuperviewBelow(HIViewRef inView, HIViewRef inOther);
CARBON_EXPORT HIViewRef HIViewGetFirstSubview(HIViewRef inView);
CARBON_EXPORT HIViewRef HIViewGetLastSubview(HIViewRef inView);
CARBON_EXPORT HIViewRef HIViewGetNextView(HIViewRef inView);
CARBON_EXPORT HIViewRef HIViewGetPreviousView(HIViewRef inView);
CARBON_EXPORT HIViewRef HIViewGetSuperview(HIViewRef inView);
CARBON_EXPORT WindowRef HIViewGetWindow(HIViewRef inView);
#define GetControlOwner HIViewGetWindow
CARBON_EXPORT OSStatus HIViewGetFrame(HIViewRef inView, HIRect* outRect);
CARBON_EXPORT OSStatus HIViewSetFrame(HIViewRef inView, const HIRect* inRect);
// The bounds: the origin set by HIViewSetBoundsOrigin and the frame's size.
CARBON_EXPORT OSStatus HIViewGetBounds(HIViewRef inView, HIRect* outRect);
CARBON_EXPORT OSStatus HIViewSetBoundsOrigin(HIViewRef inView, CGFloat inX, CGFloat inY);
// Layout bindings: each side of a view may keep its distance to the top or left or to the bottom or right
// of its superview (toView NULL or the superview) when the superview is resized.
// Other views, scaling and positioning are not kept.
typedef UInt16 HIBindingKind;
typedef struct HISideBinding {
    HIViewRef toView;
    HIBindingKind kind;
    CGFloat offset;
} HISideBinding;
typedef struct HIBinding {
    HISideBinding top, left, bottom, right;
} HIBinding;
typedef struct HILayoutInfo {
    UInt32 version;
    HIBinding binding;
} HILayoutInfo;
enum { kHILayoutInfoVersionZero = 0 };
enum {
    kHILayoutBindNone = 0,
    kHILayoutBindTop = 1,
    kHILayoutBindLeft = 2,
    kHILayoutBindBottom = 3,
    kHILayoutBindRight = 4
};
// outLayoutInfo->version must be kHILayoutInfoVersionZero (else paramErr).
CARBON_EXPORT OSStatus HIViewGetLayoutInfo(HIViewRef inView, HILayoutInfo* outLayoutInfo);
CARBON_EXPORT OSStatus HIViewSetLayoutInfo(HIViewRef inView, const HILayoutInfo* inLayoutInfo);
// From one view's coordinates to another's in the same window; NULL: the window's content (root).
CARBON_EXPORT OSStatus HIViewConvertPoint(HIPoint* ioPoint, HIViewRef inSourceView, HIViewRef inDestView);
CARBON_EXPORT OSStatus HIViewConvertRect(HIRect* ioRect, HIViewRef inSourceView, HIViewRef inDestView);
// The frontmost visible subview (deep: the deepest) containing the point (inView's coordinates).
CARBON_EXPORT OSStatus HIViewGetSubviewHit(HIViewRef inView, const HIPoint* inPoint, Boolean inDeep,
                                           HIViewRef* outView);
// The deepest view under kEventParamWindowMouseLocation of a mouse event.
CARBON_EXPORT OSStatus HIViewGetViewForMouseEvent(HIViewRef inView, EventRef inEvent, HIViewRef* outView);
// Window content coordinates of a control's rectangle (rounded).
CARBON_EXPORT Rect* GetControlBounds(ControlRef control, Rect* bounds);
CARBON_EXPORT void SetControlBounds(ControlRef control, const Rect* bounds);
// A part's rectangle in the view's coordinates (the slider's thumb: kControlIndicatorPart).
CARBON_EXPORT OSStatus HIViewGetPartBounds(HIViewRef inView, ControlPartCode inPart, HIRect* outRect);
// The part's rectangle in window content coordinates.
CARBON_EXPORT OSStatus GetControlRegion(ControlRef inControl, ControlPartCode inPart, RgnHandle outRegion);

// ---- Focus ----
// A part other than kControlFocusNoPart focuses (edit text: all selected); next/previous parts move
// along the window's Tab order (visible, enabled focusable views in tree order).
CARBON_EXPORT OSStatus SetKeyboardFocus(WindowRef inWindow, ControlRef inControl, ControlFocusPart inPart);
CARBON_EXPORT OSStatus GetKeyboardFocus(WindowRef inWindow, ControlRef* outControl);
CARBON_EXPORT OSStatus ClearKeyboardFocus(WindowRef inWindow);
CARBON_EXPORT OSStatus HIViewAdvanceFocus(HIViewRef inRootForFocus, EventModifiers inModifiers);

// ---- Mouse tracking ----
// Inside a track handler: the next point of the pointer (the front end's or a test's script), in the
// port's window coordinates (NULL port: global), and whether the button is still down.
CARBON_EXPORT OSStatus TrackMouseLocation(GrafPtr inPort, Point* outPt, MouseTrackingResult* outResult);

// ---- HIObject subclasses ----
// kHIViewClassID and kHIObjectClassID are the bases; every object is a view.
#define kHIObjectClassID CFSTR("com.apple.hiobject")
#define kHIViewClassID CFSTR("com.apple.hiview")
// The handler gets kEventHIObjectConstruct (kEventParamHIObjectInstance, typeHIObjectRef: the new
// object; it answers its instance data by setting kEventParamHIObjectInstance as typeVoidPtr), then
// kEventHIObjectInitialize with the parameters of the caller's init event, and the listed events
// with the instance data as user data, and kEventHIObjectDestruct last (free the instance data).
CARBON_EXPORT OSStatus HIObjectRegisterSubclass(CFStringRef inClassID, CFStringRef inBaseClassID, OptionBits inOptions,
                                                EventHandlerUPP inConstructProc, ItemCount inNumEvents,
                                                const EventTypeSpec* inEventList, void* inConstructData,
                                                HIObjectClassRef* outClassRef);
// Objects of the class must be gone first (else paramErr).
CARBON_EXPORT OSStatus HIObjectUnregisterClass(HIObjectClassRef inClassRef);
// An unknown class: paramErr; a construct or initialize handler's failure is answered (and the object freed).
CARBON_EXPORT OSStatus HIObjectCreate(CFStringRef inClassID, EventRef inConstructData, HIObjectRef* outObject);
CARBON_EXPORT Boolean HIObjectIsOfClass(HIObjectRef inObject, CFStringRef inObjectClassID);
// The object's instance data for the class (its own or a base's); NULL otherwise.
CARBON_EXPORT void* HIObjectDynamicCast(HIObjectRef inObject, CFStringRef inClassID);
CARBON_EXPORT CFStringRef HIObjectCopyClassID(HIObjectRef inObject);
CARBON_EXPORT EventTargetRef HIObjectGetEventTarget(HIObjectRef inObject);

// ---- Scrollable protocol ----
// Asks the content (its first subview) for kEventScrollableGetInfo and answers the origin kept within
// 0 .. image - view, after sending kEventScrollableScrollTo with it.
CARBON_EXPORT OSStatus HIScrollViewScrollTo(HIViewRef inScrollView, HIPoint inOrigin, HIPoint* outOrigin);
// Scrolls to the ends named (top and left may go together) or by a page of the view, as HIScrollViewScrollTo.
typedef UInt32 HIScrollViewAction;
enum {
    kHIScrollViewScrollToTop = 1u << 0,
    kHIScrollViewScrollToBottom = 1u << 1,
    kHIScrollViewScrollToLeft = 1u << 2,
    kHIScrollViewScrollToRight = 1u << 3,
    kHIScrollViewPageUp = 1u << 4,
    kHIScrollViewPageDown = 1u << 5,
    kHIScrollViewPageLeft = 1u << 6,
    kHIScrollViewPageRight = 1u << 7
};
CARBON_EXPORT OSStatus HIScrollViewNavigate(HIViewRef inView, HIScrollViewAction inAction);
// With auto-hide a scroll bar shows only while the content is larger than the view along it.
CARBON_EXPORT OSStatus HIScrollViewSetScrollBarAutoHide(HIViewRef inView, Boolean inAutoHide);
CARBON_EXPORT Boolean HIScrollViewGetScrollBarAutoHide(HIViewRef inView);
// For tests: what a scroll view last learned from its content and which of its bars show.
typedef struct CarbonStandInScrollViewState {
    HISize imageSize, viewSize;
    HIPoint origin;
    Boolean horizontalBarShown, verticalBarShown;
} CarbonStandInScrollViewState;
CARBON_EXPORT OSStatus CarbonStandInGetScrollViewState(HIViewRef inView, CarbonStandInScrollViewState* outState);
// The options the scroll view was made with.
CARBON_EXPORT OptionBits CarbonStandInScrollViewOptions(HIViewRef inScrollView);
// Whether HIScrollViewNavigate with that action would move the origin.
CARBON_EXPORT Boolean HIScrollViewCanNavigate(HIViewRef inView, HIScrollViewAction inAction);

// ---- The drawing seam ----
// Sends kEventControlDraw (kEventParamCGContextRef: the context given) to the view and its visible
// subviews, back to front. The standard handler of the standard kinds calls the painter set here.
typedef void (*CarbonStandInPainter)(HIViewRef view, CGContextRef context, void* data);
CARBON_EXPORT void CarbonStandInSetStandardPainter(CarbonStandInPainter painter, void* data);
// Called around each view's draw event (entering true, then false) with the view's frame in window
// coordinates, so a renderer can move the context's origin to the view and clip to it, then restore.
typedef void (*CarbonStandInViewDrawHook)(HIViewRef view, CGContextRef context, HIRect frameInWindow,
                                          Boolean entering, void* data);
CARBON_EXPORT void CarbonStandInSetViewDrawHook(CarbonStandInViewDrawHook hook, void* data);
CARBON_EXPORT OSStatus CarbonStandInDrawView(HIViewRef view, CGContextRef context);
CARBON_EXPORT long CarbonStandInLiveViewCount(void);
// A kind name ("push", "check", "edit-text", ...; see the README), and the kind's tag for painters.
CARBON_EXPORT const char* CarbonStandInViewKind(HIViewRef view);
CARBON_EXPORT Boolean CarbonStandInIsView(HIViewRef view);

// ---- Text editing (front ends: a paste; the driver) ----
// Replaces the selection of an edit text through the should-change event (userCanceledErr: refused,
// nothing changed), then calls the validator.
CARBON_EXPORT OSStatus CarbonStandInPasteText(ControlRef inControl, CFStringRef text);

// ---- Pointer scripts (front ends and the driver) ----
// The points TrackMouseLocation answers next (window coordinates of the window tracked); the last one
// answers released. With none left it answers released at the last point.
CARBON_EXPORT void CarbonStandInSetPointerScript(const HIPoint* points, ItemCount count);
// The live pointer of an on-screen front end, asked when no script point is left: the pointer in the
// tracked window's coordinates and whether the button is up; false when it cannot answer (then the
// button counts as released). It may wait a moment for the pointer to move.
typedef Boolean (*CarbonStandInPointerSource)(WindowRef window, HIPoint* windowPoint, Boolean* released, void* data);
CARBON_EXPORT void CarbonStandInSetPointerSource(CarbonStandInPointerSource source, void* data);

#ifdef __cplusplus
}
#endif

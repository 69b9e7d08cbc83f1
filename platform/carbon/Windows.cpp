// Windows: a process list front to back, activation of the front document window, sheets, drawers,
// the screen, and the window's standard handler (mouse downs, keys, activation, close).

#include "platform/carbon/EventsInternal.h"
#include "platform/carbon/QuickDrawInternal.h"
#include "platform/carbon/ToolboxInternal.h"

#include <algorithm>
#include <set>

// The one screen's device: only its handle's address is handed out.
struct OpaqueGDHandle {};

namespace {

// Index 0 is the frontmost window. Hidden windows stay in the list, so code that looks for what
// the user sees has to test visible as well.
std::vector<WindowRef>& windowList() { // front to back
    static std::vector<WindowRef> list;
    return list;
}
// The windows that exist at the moment, kept apart from the front-to-back order so that a
// reference can be looked up by its address alone.
std::set<WindowRef>& windowSet() {
    static std::set<WindowRef> s;
    return s;
}
long liveWindows = 0;
// Rect is ordered top, left, bottom, right, so this is a screen 1920 wide and 1200 high.
Rect screenBounds{0, 0, 1200, 1920};
WindowRef userFocusWindow = nullptr; // named by SetUserFocusWindow or the last key's window
OpaqueGDHandle* screenDevicePointer = nullptr; // the handle's master pointer; the record has no fields
// Either a window's own pointer cast to a port or whatever SetPort was given. DisposeWindow clears
// it when it names the window being freed.
GrafPtr currentPort = nullptr;

// These classes form the front layer in placeFront, are passed over when the active window is
// chosen, and still take clicks while another window is modal.
bool floatingClass(WindowClass c) {
    return c == kFloatingWindowClass || c == kUtilityWindowClass || c == kHelpWindowClass ||
           c == kToolbarWindowClass || c == kOverlayWindowClass;
}
// Sheets and drawers follow a parent window, so they are skipped when the front or active window
// is chosen.
bool attachedClass(WindowClass c) {
    return c == kSheetWindowClass || c == kSheetAlertWindowClass || c == kDrawerWindowClass;
}
// The attribute overrides the class: a document window that carries it has no title bar.
bool hasTitleBar(const OpaqueWindowPtr* w) {
    if (w->attributes & kWindowNoTitleBarAttribute)
        return false;
    switch (w->cls) {
    case kDocumentWindowClass:
    case kFloatingWindowClass:
    case kUtilityWindowClass:
    case kMovableModalWindowClass:
    case kMovableAlertWindowClass:
        return true;
    default:
        return false;
    }
}
// The structure region differs from the content by this height at the top and by nothing on the
// other three sides.
int titleHeight(const OpaqueWindowPtr* w) {
    return hasTitleBar(w) ? kCarbonStandInTitleBarHeight : 0;
}

// Sends an event whose answer is dropped, so it suits announcements and not questions; CloseDrawer
// builds its own event because it needs the reply. Handlers run before this returns and may change
// or dispose windows.
void sendWindowEvent(WindowRef w, UInt32 kind) {
    EventRef e = nullptr;
    if (CreateEvent(nullptr, kEventClassWindow, kind, 0, 0, &e) != noErr)
        return;
    SetEventParameter(e, kEventParamDirectObject, typeWindowRef, sizeof(w), &w);
    SendEventToEventTarget(e, w->target);
    ReleaseEvent(e);
}

// The frontmost visible window that may be active. Floating windows, sheets, drawers and windows
// with the no-activates attribute are passed over, so the result can be null while windows are on
// screen.
WindowRef computeActive() {
    for (WindowRef w : windowList())
        if (w->visible && !floatingClass(w->cls) && !attachedClass(w->cls) &&
            !(w->attributes & kWindowNoActivatesAttribute))
            return w;
    return nullptr;
}

// The flag changes before the event goes out, so a handler that asks sees the new state, and
// asking for the present state again sends nothing.
void setActive(WindowRef w, bool on) {
    if (w->active == on)
        return;
    w->active = on;
    sendWindowEvent(w, on ? kEventWindowActivated : kEventWindowDeactivated);
}

// Brings the active flags in line with the window order. Deactivations go out before the
// activation, so handlers do not see the new window become active while the old one still is.
// Sheets and drawers keep their flag here.
void updateActivation() {
    WindowRef now = computeActive();
    // Works on a copy, because the event handlers run by setActive can reorder the list or remove
    // from it, which would invalidate the iterators.
    for (WindowRef w : std::vector<WindowRef>(windowList()))
        if (w != now && w->active && carbon::isWindow(w) && !attachedClass(w->cls))
            setActive(w, false);
    // Checked again, since a deactivation handler may have disposed the chosen window.
    if (now && carbon::isWindow(now))
        setActive(now, true);
}

// Floating windows stay in front of the others.
void placeFront(WindowRef w) {
    // Also serves to add a new window, as removing one that is not listed does nothing. With a
    // floating window F and the order F, A, B, placing B gives F, B, A; placing another floating
    // window puts it before F.
    auto& l = windowList();
    l.erase(std::remove(l.begin(), l.end(), w), l.end());
    auto at = l.begin();
    if (!floatingClass(w->cls))
        while (at != l.end() && floatingClass((*at)->cls))
            ++at;
    l.insert(at, w);
}

// The default behaviour behind a window's event target; data is the window that CreateNewWindow
// registered with it.
OSStatus windowStandardHandler(EventHandlerCallRef, EventRef e, void* data) {
    auto* w = static_cast<WindowRef>(data);
    const UInt32 cls = GetEventClass(e), kind = GetEventKind(e);
    if (cls == kEventClassMouse && kind == kEventMouseDown)
        return carbon::windowMouseDown(w, e);
    if (cls == kEventClassMouse && kind == kEventMouseWheelMoved)
        return carbon::windowMouseWheel(w, e);
    // DisposeWindow frees w and its event target, so nothing after it may touch the window.
    if (cls == kEventClassWindow && kind == kEventWindowClose) {
        DisposeWindow(w);
        return noErr;
    }
    // Passes the change on to the root control, then still reports the event as not handled, so
    // the caller does not take it as consumed.
    if (cls == kEventClassWindow && (kind == kEventWindowActivated || kind == kEventWindowDeactivated)) {
        if (w->root)
            (kind == kEventWindowActivated ? ActivateControl : DeactivateControl)(w->root);
        return eventNotHandledErr;
    }
    return eventNotHandledErr;
}

// Computes a region from the stored content rectangle, the one form in which bounds are kept. For
// a region code other than structure or content it returns false, with the content rectangle
// already written to out.
bool contentOf(WindowRef w, WindowRegionCode code, Rect* out) {
    *out = w->content;
    if (code == kWindowStructureRgn)
        out->top = SInt16(out->top - titleHeight(w));
    else if (code != kWindowContentRgn)
        return false;
    return true;
}

} // namespace

namespace carbon {

// One observer at a time; setting another replaces both the function and its data.
CarbonStandInWindowObserver windowObserver = nullptr;
void* windowObserverData = nullptr;

// Windows that are not registered are not reported, so a change must be announced after the window
// enters windowSet and before it leaves.
void notifyWindow(WindowRef w, UInt32 change) {
    if (windowObserver && isWindow(w))
        windowObserver(w, change, windowObserverData);
}

// Marks the view and tells the observer at once; a view that is not in a window keeps just the
// mark.
void invalidate(ControlRef v) {
    v->needsDisplay = true;
    if (v->window)
        notifyWindow(v->window, kCarbonStandInWindowContentChanged);
}

// Compares the address without reading through it, so a reference to a disposed window can be
// passed. An address that a newer window has reused counts as that newer window.
bool isWindow(WindowRef w) {
    return w && windowSet().count(w);
}

} // namespace carbon

extern "C" {

// Clears outWindow before checking the rest, so a failed call leaves null there. Empty bounds are
// accepted, but inverted ones are not. The window joins the order without a change of activation;
// that follows when it is shown or selected.
OSStatus CreateNewWindow(WindowClass windowClass, WindowAttributes attributes, const Rect* contentBounds,
                         WindowRef* outWindow) {
    if (outWindow)
        *outWindow = nullptr;
    if (!contentBounds || !outWindow || contentBounds->right < contentBounds->left ||
        contentBounds->bottom < contentBounds->top)
        return paramErr;
    auto* w = new OpaqueWindowPtr;
    w->cls = windowClass;
    w->attributes = attributes;
    w->content = *contentBounds;
    w->title = CFStringCreateWithCString(nullptr, "", kCFStringEncodingUTF8);
    w->target = CarbonStandInCreateEventTarget(GetApplicationEventTarget(), windowStandardHandler, w);
    // Registered before the root view is made and the observer is told, since both notifyWindow
    // and the calls that take a window rely on isWindow.
    windowSet().insert(w);
    ++liveWindows;
    placeFront(w);
    w->root = carbon::makeRoot(w);
    *outWindow = w;
    carbon::notifyWindow(w, kCarbonStandInWindowCreated);
    return noErr;
}

// Tears a window down in a fixed order: announce it while it is still whole, cut the links other
// windows hold to it, destroy its views, take it off the lists, then free it. Its sheet is hidden
// and its drawers are detached, but neither is disposed.
void DisposeWindow(WindowRef w) {
    if (!carbon::isWindow(w) || w->disposing)
        return;
    // Set before the closed event, so a handler that disposes the window again returns at the
    // check above instead of freeing it twice.
    w->disposing = true;
    sendWindowEvent(w, kEventWindowClosed);
    carbon::notifyWindow(w, kCarbonStandInWindowDisposing);
    if (w->sheet)
        HideSheetWindow(w->sheet);
    // When the window is itself a sheet, its parent must forget it, or the parent would go on
    // testing a freed window on mouse downs.
    if (w->sheetParent && w->sheetParent->sheet == w)
        w->sheetParent->sheet = nullptr;
    for (WindowRef o : windowList())
        if (o->drawerParent == w)
            o->drawerParent = nullptr;
    // Remembered now because w is gone by the time activation is worked out.
    const bool wasActive = w->active;
    if (userFocusWindow == w)
        userFocusWindow = nullptr;
    // Cleared before the views are destroyed, so the window does not point at a destroyed view.
    w->focus = nullptr;
    carbon::destroyView(w->root);
    w->root = nullptr;
    auto& l = windowList();
    l.erase(std::remove(l.begin(), l.end(), w), l.end());
    windowSet().erase(w);
    if (currentPort == reinterpret_cast<GrafPtr>(w))
        currentPort = nullptr;
    carbon::forgetPort(reinterpret_cast<GrafPtr>(w));
    CarbonStandInDisposeEventTarget(w->target);
    if (w->title)
        CFRelease(w->title);
    delete w;
    --liveWindows;
    // Runs after the window has left the list, so the next window in order is chosen and not this
    // one.
    if (wasActive)
        updateActivation();
}

// A null outClass gives the same error as an invalid window.
OSStatus GetWindowClass(WindowRef w, WindowClass* outClass) {
    if (!carbon::isWindow(w) || !outClass)
        return errInvalidWindowRef;
    *outClass = w->cls;
    return noErr;
}

OSStatus GetWindowAttributes(WindowRef w, WindowAttributes* out) {
    if (!carbon::isWindow(w) || !out)
        return errInvalidWindowRef;
    *out = w->attributes;
    return noErr;
}

// A bit named in both set and clear ends up cleared: attributes 8 with set 6 and clear 2 become
// 12. Activation is not worked out again here, so a changed no-activates bit counts from the next
// update.
OSStatus ChangeWindowAttributes(WindowRef w, WindowAttributes set, WindowAttributes clear) {
    if (!carbon::isWindow(w))
        return errInvalidWindowRef;
    w->attributes = (w->attributes | set) & ~clear;
    return noErr;
}

EventTargetRef GetWindowEventTarget(WindowRef w) {
    return carbon::isWindow(w) ? w->target : nullptr;
}

// The value is stored for the caller and not interpreted or freed here.
void SetWRefCon(WindowRef w, intptr_t data) {
    if (carbon::isWindow(w))
        w->refcon = data;
}

intptr_t GetWRefCon(WindowRef w) {
    return carbon::isWindow(w) ? w->refcon : 0;
}

OSStatus SetWindowTitleWithCFString(WindowRef w, CFStringRef title) {
    if (!carbon::isWindow(w) || !title)
        return paramErr;
    // Copied before the old title is released, so passing the window's own title string works.
    CFStringRef copy = CFStringCreateCopy(nullptr, title);
    if (w->title)
        CFRelease(w->title);
    w->title = copy;
    carbon::notifyWindow(w, kCarbonStandInWindowTitleChanged);
    return noErr;
}

// The caller owns the returned string and has to release it.
OSStatus CopyWindowTitleAsCFString(WindowRef w, CFStringRef* out) {
    if (!carbon::isWindow(w) || !out)
        return paramErr;
    *out = CFStringCreateCopy(nullptr, w->title);
    return noErr;
}

OSStatus GetWindowBounds(WindowRef w, WindowRegionCode code, Rect* out) {
    if (!carbon::isWindow(w) || !out)
        return errInvalidWindowRef;
    return contentOf(w, code, out) ? OSStatus(noErr) : OSStatus(paramErr);
}

// Converts to content coordinates, stores them and then announces the change. The observer and the
// handlers are told even if the bounds are the same as before, and the resize limits are not
// applied here.
OSStatus SetWindowBounds(WindowRef w, WindowRegionCode code, const Rect* in) {
    if (!carbon::isWindow(w) || !in)
        return errInvalidWindowRef;
    if (code != kWindowStructureRgn && code != kWindowContentRgn)
        return paramErr;
    Rect r = *in;
    // A structure rectangle includes the title bar, so the content starts lower. One that is
    // shorter than the title bar becomes inverted and is refused below.
    if (code == kWindowStructureRgn)
        r.top = SInt16(r.top + titleHeight(w));
    if (r.bottom < r.top || r.right < r.left)
        return paramErr;
    const bool sized = (r.right - r.left) != (w->content.right - w->content.left) ||
                       (r.bottom - r.top) != (w->content.bottom - w->content.top);
    w->content = r;
    // A plain move leaves the root view alone, because its frame has its origin at 0, 0 of the
    // window and depends on the size.
    if (sized && w->root) {
        HIRect f = CGRectMake(0, 0, r.right - r.left, r.bottom - r.top);
        HIViewSetFrame(w->root, &f);
    }
    carbon::notifyWindow(w, kCarbonStandInWindowBoundsChanged);
    sendWindowEvent(w, kEventWindowBoundsChanged);
    return noErr;
}

// h and v are the new left and top of the content, not of the title bar.
void MoveWindow(WindowRef w, SInt16 h, SInt16 v, Boolean front) {
    if (!carbon::isWindow(w))
        return;
    Rect r = w->content;
    // The far edges are worked out first, while left and top still hold the old values. Moving a
    // window that spans 10 to 110 to h = 50 gives 50 to 150.
    r.right = SInt16(h + (r.right - r.left));
    r.bottom = SInt16(v + (r.bottom - r.top));
    r.left = h;
    r.top = v;
    SetWindowBounds(w, kWindowContentRgn, &r);
    if (front)
        SelectWindow(w);
}

// Keeps the top left corner of the content in place. The last argument has no effect.
void SizeWindow(WindowRef w, SInt16 width, SInt16 height, Boolean) {
    if (!carbon::isWindow(w) || width < 0 || height < 0)
        return;
    Rect r = w->content;
    r.right = SInt16(r.left + width);
    r.bottom = SInt16(r.top + height);
    SetWindowBounds(w, kWindowContentRgn, &r);
}

OSStatus SetWindowResizeLimits(WindowRef w, const HISize* mn, const HISize* mx) {
    if (!carbon::isWindow(w))
        return errInvalidWindowRef;
    // A null argument keeps the present limit, and the pair is checked together before either is
    // stored. With a minimum width of 200, passing just a maximum width of 150 fails and changes
    // nothing.
    const HISize newMin = mn ? *mn : w->minSize, newMax = mx ? *mx : w->maxSize;
    if (newMin.width < 0 || newMin.height < 0 || newMax.width < newMin.width || newMax.height < newMin.height)
        return paramErr;
    w->minSize = newMin;
    w->maxSize = newMax;
    return noErr;
}

OSStatus GetWindowResizeLimits(WindowRef w, HISize* mn, HISize* mx) {
    if (!carbon::isWindow(w))
        return errInvalidWindowRef;
    if (mn)
        *mn = w->minSize;
    if (mx)
        *mx = w->maxSize;
    return noErr;
}

OSStatus GetAvailableWindowPositioningBounds(void*, Rect* out) {
    if (!out)
        return paramErr;
    *out = screenBounds;
    return noErr;
}

// There is one screen, so the answer does not depend on where the window is. Either output may be
// null.
OSStatus GetWindowGreatestAreaDevice(WindowRef w, WindowRegionCode code, GDHandle* device, Rect* deviceRect) {
    if (!carbon::isWindow(w))
        return errInvalidWindowRef;
    if (code != kWindowStructureRgn && code != kWindowContentRgn)
        return paramErr;
    if (device)
        *device = &screenDevicePointer;
    if (deviceRect)
        *deviceRect = screenBounds;
    return noErr;
}

// Shows, hides or moves at once; the effect is ignored. The bounds are needed for a move or resize
// and are read as the structure region.
OSStatus TransitionWindow(WindowRef w, WindowTransitionEffect, WindowTransitionAction action, const Rect* bounds) {
    if (!carbon::isWindow(w))
        return errInvalidWindowRef;
    switch (action) {
    case kWindowShowTransitionAction:
        ShowWindow(w);
        return noErr;
    case kWindowHideTransitionAction:
        HideWindow(w);
        return noErr;
    case kWindowMoveTransitionAction:
    case kWindowResizeTransitionAction:
        return bounds ? SetWindowBounds(w, kWindowStructureRgn, bounds) : OSStatus(paramErr);
    default:
        return paramErr;
    }
}

SInt16 GetWindowKind(WindowRef w) {
    return carbon::isWindow(w) ? w->kind : 0;
}

void SetWindowKind(WindowRef w, SInt16 kind) {
    if (carbon::isWindow(w))
        w->kind = kind;
}

// Works on the structure region, so the title bar is kept on the screen too. The code is checked
// but does not change the calculation.
OSStatus ConstrainWindowToScreen(WindowRef w, WindowRegionCode code, WindowConstrainOptions options,
                                 const Rect* inScreen, Rect* outStructure) {
    if (!carbon::isWindow(w))
        return errInvalidWindowRef;
    if (code != kWindowStructureRgn && code != kWindowContentRgn)
        return paramErr;
    const Rect scr = inScreen ? *inScreen : screenBounds;
    Rect s;
    contentOf(w, kWindowStructureRgn, &s);
    int left = s.left, top = s.top, width = s.right - s.left, height = s.bottom - s.top;
    const int sw = scr.right - scr.left, sh = scr.bottom - scr.top;
    const bool overlaps = left < scr.right && left + width > scr.left && top < scr.bottom && top + height > scr.top;
    // A partly visible window is accepted as it is if its top edge is not above the screen, which
    // keeps the title bar within reach.
    const bool partialOk = (options & kWindowConstrainAllowPartial) && overlaps && top >= scr.top;
    if (!partialOk) {
        // Shrinks to the screen first, then grows back to the minimum size, so the minimum wins on
        // a small screen. The minimum is a content size, hence the added title bar.
        if (options & kWindowConstrainMayResize) {
            width = std::min(width, sw);
            height = std::min(height, sh);
            width = std::max(width, int(w->minSize.width));
            height = std::max(height, int(w->minSize.height) + titleHeight(w));
        }
        const bool fits = width <= sw && height <= sh;
        if (fits || (options & kWindowConstrainMoveRegardlessOfFit)) {
            // The left and top limits are applied last and win when the window is too large. On a
            // screen from 0 to 1920, a window 400 wide at 1700 moves to 1520; one 2000 wide ends
            // at 0 and runs over on the right.
            left = std::max(std::min(left, scr.right - width), int(scr.left));
            top = std::max(std::min(top, scr.bottom - height), int(scr.top));
        }
    }
    const Rect result{SInt16(top), SInt16(left), SInt16(top + height), SInt16(left + width)};
    if (outStructure)
        *outStructure = result;
    // With the calculate-only option the window stays put and the result reaches the caller
    // through outStructure.
    if (!(options & kWindowConstrainCalcOnly))
        SetWindowBounds(w, kWindowStructureRgn, &result);
    return noErr;
}

// Showing a visible window does nothing. Otherwise the observer hears first, then the window's
// handlers, and activation is settled last, so the shown event precedes the activated one.
void ShowWindow(WindowRef w) {
    if (!carbon::isWindow(w) || w->visible)
        return;
    w->hiddenBySuspend = false;
    w->visible = true;
    carbon::notifyWindow(w, kCarbonStandInWindowShown);
    sendWindowEvent(w, kEventWindowShown);
    updateActivation();
}

void HideWindow(WindowRef w) {
    if (!carbon::isWindow(w))
        return;
    w->hiddenBySuspend = false; // hidden by its owner: it stays hidden when the application returns
    if (!w->visible)
        return;
    w->visible = false;
    carbon::notifyWindow(w, kCarbonStandInWindowHidden);
    sendWindowEvent(w, kEventWindowHidden);
    // updateActivation passes over sheets and drawers, so an active one has to be deactivated
    // here.
    if (w->active)
        setActive(w, false);
    updateActivation();
}

// Changes the order without showing the window; a hidden window moves forward but does not become
// active.
void SelectWindow(WindowRef w) {
    if (!carbon::isWindow(w))
        return;
    placeFront(w);
    carbon::notifyWindow(w, kCarbonStandInWindowBroughtToFront);
    updateActivation();
}

Boolean IsWindowVisible(WindowRef w) {
    return carbon::isWindow(w) && w->visible;
}

Boolean IsWindowActive(WindowRef w) {
    return carbon::isWindow(w) && w->active;
}

// Counts floating windows but not sheets or drawers, so a visible palette is the answer even when
// a document is active.
WindowRef FrontWindow(void) {
    for (WindowRef w : windowList())
        if (w->visible && !attachedClass(w->cls))
            return w;
    return nullptr;
}

// Goes by order and visibility. A window with the no-activates attribute counts here, though
// computeActive skips it.
WindowRef FrontNonFloatingWindow(void) {
    for (WindowRef w : windowList())
        if (w->visible && !floatingClass(w->cls) && !attachedClass(w->cls))
            return w;
    return nullptr;
}

// Goes by the active flag and not by the order, so it can differ from FrontNonFloatingWindow.
WindowRef ActiveNonFloatingWindow(void) {
    for (WindowRef w : windowList())
        if (w->active && !floatingClass(w->cls))
            return w;
    return nullptr;
}

// A named window that is hidden loses the focus just while it is hidden, because the name is kept
// and tested again on the next call.
WindowRef GetUserFocusWindow(void) {
    if (carbon::isWindow(userFocusWindow) && userFocusWindow->visible)
        return userFocusWindow;
    return ActiveNonFloatingWindow();
}

OSStatus SetUserFocusWindow(WindowRef w) {
    // The automatic value is a marker and not a window, so it must be tested before the isWindow
    // check.
    if (w == kUserFocusAuto || !w) {
        userFocusWindow = nullptr;
        return noErr;
    }
    if (!carbon::isWindow(w))
        return errInvalidWindowRef;
    userFocusWindow = w;
    return noErr;
}

// The next window behind w, hidden ones included. Null for the last window and for one that is not
// in the list.
WindowRef GetNextWindow(WindowRef w) {
    auto& l = windowList();
    auto it = std::find(l.begin(), l.end(), w);
    return (it == l.end() || ++it == l.end()) ? nullptr : *it;
}

OSStatus ShowSheetWindow(WindowRef sheet, WindowRef parent) {
    if (!carbon::isWindow(sheet) || !carbon::isWindow(parent) || sheet == parent)
        return errInvalidWindowRef;
    if (sheet->cls != kSheetWindowClass && sheet->cls != kSheetAlertWindowClass)
        return paramErr;
    // A parent holds one sheet at a time. Showing the same sheet again is allowed and places it
    // anew.
    if (parent->sheet && parent->sheet != sheet)
        return paramErr;
    parent->sheet = sheet;
    sheet->sheetParent = parent;
    // The sheet hangs from the top of the parent's content, centred.
    const int width = sheet->content.right - sheet->content.left, height = sheet->content.bottom - sheet->content.top;
    // A parent from 100 to 700 and a sheet 200 wide give (800 - 200) / 2 = 300, so the sheet spans
    // 300 to 500 around the centre at 400.
    const int left = (parent->content.left + parent->content.right - width) / 2;
    const Rect r{parent->content.top, SInt16(left), SInt16(parent->content.top + height), SInt16(left + width)};
    SetWindowBounds(sheet, kWindowContentRgn, &r);
    placeFront(sheet);
    ShowWindow(sheet);
    return noErr;
}

OSStatus HideSheetWindow(WindowRef sheet) {
    if (!carbon::isWindow(sheet) || !sheet->sheetParent)
        return paramErr;
    // Both links are cut before hiding, so the parent takes clicks again by the time the hidden
    // event runs, and a handler that hides the sheet once more gets paramErr.
    sheet->sheetParent->sheet = nullptr;
    sheet->sheetParent = nullptr;
    HideWindow(sheet);
    return noErr;
}

// For a window that is not attached as a sheet it writes null and also returns paramErr.
OSStatus GetSheetWindowParent(WindowRef sheet, WindowRef* out) {
    if (!carbon::isWindow(sheet) || !out)
        return paramErr;
    *out = sheet->sheetParent;
    return sheet->sheetParent ? OSStatus(noErr) : OSStatus(paramErr);
}

// A null parent detaches the drawer. This sets the link alone; the drawer is placed when it opens.
OSStatus SetDrawerParent(WindowRef d, WindowRef parent) {
    if (!carbon::isWindow(d) || (parent && !carbon::isWindow(parent)) || d == parent)
        return errInvalidWindowRef;
    if (d->cls != kDrawerWindowClass)
        return paramErr;
    d->drawerParent = parent;
    return noErr;
}

WindowRef GetDrawerParent(WindowRef d) {
    return carbon::isWindow(d) ? d->drawerParent : nullptr;
}

// Used by OpenDrawer when the call names no edge. An open drawer does not move.
OSStatus SetDrawerPreferredEdge(WindowRef d, OptionBits edge) {
    if (!carbon::isWindow(d) || d->cls != kDrawerWindowClass)
        return paramErr;
    d->drawerEdge = edge;
    return noErr;
}

OptionBits GetDrawerPreferredEdge(WindowRef d) {
    return carbon::isWindow(d) ? d->drawerEdge : OptionBits(kWindowEdgeDefault);
}

OptionBits GetDrawerCurrentEdge(WindowRef d) {
    return carbon::isWindow(d) ? d->drawerCurrentEdge : OptionBits(kWindowEdgeDefault);
}

WindowDrawerState GetDrawerState(WindowRef d) {
    return carbon::isWindow(d) ? d->drawerState : WindowDrawerState(kWindowDrawerClosed);
}

// Runs through opening to open within the one call, with an event for both states. The drawer
// needs a live parent, and the last argument is ignored.
OSStatus OpenDrawer(WindowRef d, OptionBits edge, Boolean) {
    if (!carbon::isWindow(d) || d->cls != kDrawerWindowClass || !carbon::isWindow(d->drawerParent))
        return paramErr;
    if (d->drawerState == kWindowDrawerOpen)
        return noErr;
    // The edge named in the call comes first, then the preferred edge, then the right side.
    d->drawerCurrentEdge = edge != kWindowEdgeDefault ? edge
                                                      : (d->drawerEdge != kWindowEdgeDefault ? d->drawerEdge
                                                                                             : OptionBits(kWindowEdgeRight));
    d->drawerState = kWindowDrawerOpening;
    sendWindowEvent(d, kEventWindowDrawerOpening);
    // Placed against the parent's edge.
    const Rect& p = d->drawerParent->content;
    const int w = d->content.right - d->content.left, h = d->content.bottom - d->content.top;
    Rect r = d->content;
    // The drawer keeps its own size and starts at the parent's top or left corner. With the
    // parent's content at top 100 and right 600, a drawer 150 wide and 300 high on the right spans
    // 600 to 750 and 100 to 400.
    switch (d->drawerCurrentEdge) {
    case kWindowEdgeBottom:
        r = Rect{p.bottom, p.left, SInt16(p.bottom + h), SInt16(p.left + w)};
        break;
    case kWindowEdgeTop:
        r = Rect{SInt16(p.top - h), p.left, p.top, SInt16(p.left + w)};
        break;
    case kWindowEdgeLeft:
        r = Rect{p.top, SInt16(p.left - w), SInt16(p.top + h), p.left};
        break;
    default:
        r = Rect{p.top, p.right, SInt16(p.top + h), SInt16(p.right + w)};
        break;
    }
    SetWindowBounds(d, kWindowContentRgn, &r);
    ShowWindow(d);
    d->drawerState = kWindowDrawerOpen;
    sendWindowEvent(d, kEventWindowDrawerOpened);
    return noErr;
}

// Asks before it closes: the closing event goes out while the state is unchanged, and an answer of
// userCanceledErr leaves the drawer as it was. Other answers, including not handled, let it close.
OSStatus CloseDrawer(WindowRef d, Boolean) {
    if (!carbon::isWindow(d) || d->cls != kDrawerWindowClass)
        return paramErr;
    if (d->drawerState == kWindowDrawerClosed)
        return noErr;
    EventRef e = nullptr;
    CreateEvent(nullptr, kEventClassWindow, kEventWindowDrawerClosing, 0, 0, &e);
    SetEventParameter(e, kEventParamDirectObject, typeWindowRef, sizeof(d), &d);
    const OSStatus answer = SendEventToEventTarget(e, d->target);
    ReleaseEvent(e);
    if (answer == userCanceledErr)
        return userCanceledErr;
    d->drawerState = kWindowDrawerClosing;
    HideWindow(d);
    d->drawerState = kWindowDrawerClosed;
    sendWindowEvent(d, kEventWindowDrawerClosed);
    return noErr;
}

// A drawer in any state but open is opened, on its preferred edge.
OSStatus ToggleDrawer(WindowRef d) {
    if (!carbon::isWindow(d))
        return paramErr;
    return d->drawerState == kWindowDrawerOpen ? CloseDrawer(d, false) : OpenDrawer(d, kWindowEdgeDefault, false);
}

OSStatus SetThemeWindowBackground(WindowRef w, ThemeBrush brush, Boolean) {
    if (!carbon::isWindow(w))
        return errInvalidWindowRef;
    w->background = brush;
    carbon::notifyWindow(w, kCarbonStandInWindowContentChanged);
    return noErr;
}

OSStatus HIWindowFlush(WindowRef w) {
    if (!carbon::isWindow(w))
        return errInvalidWindowRef;
    // The counter lets CarbonStandInWindowFlushCount report how often a flush was asked for,
    // through here or QDFlushPortBuffer.
    ++w->flushes;
    carbon::notifyWindow(w, kCarbonStandInWindowFlushed);
    return noErr;
}

// A window's port is the window pointer itself under another type, so there is no separate port to
// free.
CGrafPtr GetWindowPort(WindowRef w) {
    return carbon::isWindow(w) ? reinterpret_cast<CGrafPtr>(w) : nullptr;
}

// The cast pointer is looked up before use, so a port that does not belong to a window gives null.
WindowRef GetWindowFromPort(CGrafPtr port) {
    auto* w = reinterpret_cast<WindowRef>(port);
    return carbon::isWindow(w) ? w : nullptr;
}

void SetPortWindowPort(WindowRef w) {
    if (carbon::isWindow(w))
        currentPort = reinterpret_cast<GrafPtr>(w);
}

void GetPort(GrafPtr* port) {
    if (port)
        *port = currentPort;
}

// Stored as given, without the window check that SetPortWindowPort makes, so null and ports
// without a window are possible.
void SetPort(GrafPtr port) {
    currentPort = port;
}

// The region is ignored and the flush counts for the whole window. Ports without a window do
// nothing.
void QDFlushPortBuffer(CGrafPtr port, RgnHandle) {
    if (WindowRef w = GetWindowFromPort(port)) {
        ++w->flushes;
        carbon::notifyWindow(w, kCarbonStandInWindowFlushed);
    }
}

// A region is just its bounding rectangle here; other shapes cannot be held.
struct MacRegion {
    Rect bounds;
};

// A handle is a pointer to a pointer, so there are two allocations, and DisposeRgn has to free
// both, the record first.
RgnHandle NewRgn(void) {
    auto** h = new MacRegion*;
    *h = new MacRegion{{0, 0, 0, 0}};
    return h;
}

void DisposeRgn(RgnHandle rgn) {
    if (!rgn)
        return;
    delete *rgn;
    delete rgn;
}

// Returns the caller's pointer even when the region is null, in which case the rectangle is left
// unchanged.
Rect* GetRegionBounds(RgnHandle rgn, Rect* bounds) {
    if (rgn && bounds)
        *bounds = (*rgn)->bounds;
    return bounds;
}

void RectRgn(RgnHandle rgn, const Rect* r) {
    if (rgn && r)
        (*rgn)->bounds = *r;
}

// Null restores the default size. Windows already placed are not moved.
void CarbonStandInSetScreenBounds(const Rect* bounds) {
    screenBounds = bounds ? *bounds : Rect{0, 0, 1200, 1920};
}

// Shared path for simulated clicks. The point is relative to the window's content. It first finds
// the window that takes the click, then checks whether a modal window or sheet blocks it, and then
// sends the event.
static OSStatus mouseDownWith(WindowRef w, HIPoint where, UInt32 modifiers, UInt32 clickCount, UInt16 button) {
    if (!carbon::isWindow(w))
        return errInvalidWindowRef;
    if (w->attributes & kWindowIgnoreClicksAttribute) {
        // The click belongs to the first visible window beneath that takes clicks (none: nobody's).
        const HIPoint global = CGPointMake(where.x + w->content.left, where.y + w->content.top);
        auto& l = windowList();
        // Starts at w, which its own attribute rules out, and goes towards the back. A click at
        // 10, 20 in content placed at left 100, top 50 is 110, 70 on the screen; in a window at
        // left 60, top 40 it becomes 50, 30. The right and bottom edges are outside.
        for (auto it = std::find(l.begin(), l.end(), w); it != l.end(); ++it) {
            const WindowRef b = *it;
            if (!b->visible || (b->attributes & kWindowIgnoreClicksAttribute) || global.x < b->content.left ||
                global.y < b->content.top || global.x >= b->content.right || global.y >= b->content.bottom)
                continue;
            // The window found does not ignore clicks, so this goes one level deep at most.
            return mouseDownWith(b, CGPointMake(global.x - b->content.left, global.y - b->content.top), modifiers,
                                 clickCount, button);
        }
        return noErr;
    }
    WindowRef modal = carbon::innermostModalWindow();
    WindowRef owner = w;
    // Climbs from a sheet or drawer to the window it belongs to, so that attachments of the modal
    // window are let through. The limit of 16 ends the climb if drawers have been made parents of
    // one another.
    for (int hops = 0; hops < 16 && (owner->sheetParent || owner->drawerParent); ++hops)
        owner = owner->sheetParent ? owner->sheetParent : owner->drawerParent;
    // Floating utility windows (the font panel, palettes) keep working while a modal loop runs.
    const bool refusedByModal =
        modal && w != modal && owner != modal && w->sheetParent != modal && !floatingClass(w->cls);
    // A visible sheet blocks its parent even when no window is modal, and this applies to floating
    // parents as well.
    if (refusedByModal || (w->sheet && w->sheet->visible)) {
        SysBeep(1);
        return userCanceledErr;
    }
    EventRef e = nullptr;
    CreateEvent(nullptr, kEventClassMouse, kEventMouseDown, 0, 0, &e);
    const HIPoint global = CGPointMake(where.x + w->content.left, where.y + w->content.top);
    SetEventParameter(e, kEventParamWindowMouseLocation, typeHIPoint, sizeof(where), &where);
    SetEventParameter(e, kEventParamMouseLocation, typeHIPoint, sizeof(global), &global);
    SetEventParameter(e, kEventParamKeyModifiers, typeUInt32, sizeof(modifiers), &modifiers);
    SetEventParameter(e, kEventParamClickCount, typeUInt32, sizeof(clickCount), &clickCount);
    SetEventParameter(e, 0x6d62746e /* 'mbtn' */, typeUInt16, sizeof(button), &button);
    SetEventParameter(e, kEventParamDirectObject, typeWindowRef, sizeof(w), &w);
    // Set before the event is sent, so handlers find the mouse at the point of this click.
    CarbonStandInSetGlobalMouse(global);
    // A handler may dispose the window, so w is not used after this.
    const OSStatus s = SendEventToEventTarget(e, w->target);
    ReleaseEvent(e);
    return s;
}

OSStatus CarbonStandInMouseDown(WindowRef w, HIPoint where, UInt32 modifiers, UInt32 clickCount) {
    return mouseDownWith(w, where, modifiers, clickCount, 1);
}

// The same path as a plain mouse down, with button 2 and a single click.
OSStatus CarbonStandInContextualClick(WindowRef w, HIPoint where, UInt32 modifiers) {
    return mouseDownWith(w, where, modifiers, 1, 2);
}

void CarbonStandInSetWindowObserver(CarbonStandInWindowObserver observer, void* data) {
    carbon::windowObserver = observer;
    carbon::windowObserverData = data;
}

// Goes straight to the given window, without the modal and sheet checks or the passing on to
// windows beneath that clicks get.
OSStatus CarbonStandInMouseMoved(WindowRef w, HIPoint where, UInt32 modifiers) {
    if (!carbon::isWindow(w))
        return errInvalidWindowRef;
    EventRef e = nullptr;
    CreateEvent(nullptr, kEventClassMouse, kEventMouseMoved, 0, 0, &e);
    const HIPoint global = CGPointMake(where.x + w->content.left, where.y + w->content.top);
    SetEventParameter(e, kEventParamWindowMouseLocation, typeHIPoint, sizeof(where), &where);
    SetEventParameter(e, kEventParamMouseLocation, typeHIPoint, sizeof(global), &global);
    SetEventParameter(e, kEventParamKeyModifiers, typeUInt32, sizeof(modifiers), &modifiers);
    SetEventParameter(e, kEventParamDirectObject, typeWindowRef, sizeof(w), &w);
    CarbonStandInSetGlobalMouse(global);
    const OSStatus s = SendEventToEventTarget(e, w->target);
    ReleaseEvent(e);
    return s;
}

OSStatus CarbonStandInMouseWheel(WindowRef w, HIPoint where, SInt32 delta) {
    if (!carbon::isWindow(w))
        return errInvalidWindowRef;
    EventRef e = nullptr;
    CreateEvent(nullptr, kEventClassMouse, kEventMouseWheelMoved, 0, 0, &e);
    // The event has the window point and the delta but no screen point or modifiers, and the
    // recorded mouse position stays as it was.
    SetEventParameter(e, kEventParamWindowMouseLocation, typeHIPoint, sizeof(where), &where);
    SetEventParameter(e, kEventParamMouseWheelDelta, typeSInt32, sizeof(delta), &delta);
    SetEventParameter(e, kEventParamDirectObject, typeWindowRef, sizeof(w), &w);
    const OSStatus s = SendEventToEventTarget(e, w->target);
    ReleaseEvent(e);
    return s;
}

OSStatus CarbonStandInKeyDown(WindowRef w, char charCode, UInt32 keyCode, UInt32 modifiers) {
    if (!carbon::isWindow(w))
        return errInvalidWindowRef;
    EventRef e = nullptr;
    CreateEvent(nullptr, kEventClassKeyboard, kEventRawKeyDown, 0, 0, &e);
    SetEventParameter(e, kEventParamKeyMacCharCodes, typeChar, 1, &charCode);
    SetEventParameter(e, kEventParamKeyCode, typeUInt32, sizeof(keyCode), &keyCode);
    SetEventParameter(e, kEventParamKeyModifiers, typeUInt32, sizeof(modifiers), &modifiers);
    // Set before routing, so handlers that call GetUserFocusWindow get this window if it is
    // visible. It stays the focus window afterwards.
    userFocusWindow = w;
    const OSStatus s = carbon::routeKey(w, e);
    ReleaseEvent(e);
    return s;
}

// Leaves the window order alone and activates no other window, so the next updateActivation can
// make this one active again.
void CarbonStandInDeactivateWindow(WindowRef w) {
    if (carbon::isWindow(w))
        setActive(w, false);
}

// Hides the windows that have the hide-on-suspend attribute and later brings back those it hid
// itself. A window that was already hidden is not marked and stays hidden.
void CarbonStandInSetApplicationActive(Boolean active) {
    // Showing and hiding run handlers that may change the list, so this walks a copy and looks
    // each window up again before reading it.
    for (WindowRef w : std::vector<WindowRef>(windowList())) {
        if (!carbon::isWindow(w) || !(w->attributes & kWindowHideOnSuspendAttribute))
            continue;
        if (!active && w->visible) {
            HideWindow(w);
            // Must follow HideWindow, which clears this mark; set earlier it would be lost and the
            // window would not come back.
            w->hiddenBySuspend = true;
        } else if (active && w->hiddenBySuspend) {
            w->hiddenBySuspend = false;
            ShowWindow(w);
        }
    }
}

// Requests a close by event, unlike DisposeWindow. If the event reaches windowStandardHandler the
// window is freed, so check with CarbonStandInIsWindow before using w again.
OSStatus CarbonStandInCloseWindow(WindowRef w) {
    if (!carbon::isWindow(w))
        return errInvalidWindowRef;
    EventRef e = nullptr;
    CreateEvent(nullptr, kEventClassWindow, kEventWindowClose, 0, 0, &e);
    SetEventParameter(e, kEventParamDirectObject, typeWindowRef, sizeof(w), &w);
    const OSStatus s = SendEventToEventTarget(e, w->target);
    ReleaseEvent(e);
    return s;
}

// The text belongs to the window, so copy it if it must outlast the window or a change of name.
const char* CarbonStandInWindowName(WindowRef w) {
    return carbon::isWindow(w) ? w->name.c_str() : "";
}

// With equal names the window nearest the front wins. A null name finds nothing.
WindowRef CarbonStandInFindWindowByName(const char* name) {
    for (WindowRef w : windowList())
        if (name && w->name == name)
            return w;
    return nullptr;
}

ItemCount CarbonStandInWindowCount(void) {
    return windowList().size();
}

// Indexes run from the front, so they shift when windows are reordered. An index past the end
// gives null.
WindowRef CarbonStandInWindowAt(ItemCount i) {
    return i < windowList().size() ? windowList()[i] : nullptr;
}

// Counted at creation and after the delete, separately from the list.
long CarbonStandInLiveWindowCount(void) {
    return liveWindows;
}

long CarbonStandInWindowFlushCount(WindowRef w) {
    return carbon::isWindow(w) ? w->flushes : 0;
}

Boolean CarbonStandInIsWindow(WindowRef w) {
    return carbon::isWindow(w);
}

} // extern "C"

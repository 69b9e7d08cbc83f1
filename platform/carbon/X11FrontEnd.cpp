#include "platform/carbon/AppleEvents.h"
#include "platform/carbon/CursorsInternal.h"
#include "platform/carbon/Rendering.h"
#include "platform/carbon/Screen.h"
#include "platform/carbon/Timing.h"
#include "platform/carbon/ToolboxInternal.h"
#include "platform/quartz/HITheme.h"
#include "platform/quartz/QuartzStandIn.h"

// X names its cursors Cursor, the Mac name of a cursor record, which a unity batch may bring along.
#define Cursor XCursor
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/cursorfont.h>
#include <X11/keysym.h>
#include <cairo-xlib.h>
#undef Cursor
#include <cairo.h>
#include <poll.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <string>

namespace {

struct XWin {
    Window id = 0;
    cairo_surface_t* surface = nullptr; // the xlib surface of the window
    int width = 0, height = 0;
    bool mapped = false;
    bool painted = false;
    bool dirty = true;
    int caretPhase = -1; // the caret's blink phase last painted (-1: no edit text had the focus)
    // An overlay's clear ground: what the windows beneath showed when it was first painted (they are not
    // drawn again while a drag's feedback is shown over them).
    cairo_surface_t* under = nullptr;
};

struct XScreen {
    Display* dpy = nullptr;
    Atom wmProtocols = 0, wmDelete = 0, netWmName = 0, utf8 = 0;
    std::map<WindowRef, XWin> windows;
    std::map<Window, WindowRef> byId;
    std::deque<XEvent> deferred; // read while tracking, handled afterwards
    CFSocketRef socket = nullptr;
    CFRunLoopSourceRef socketSource = nullptr;
    CFRunLoopSourceRef serviceSource = nullptr; // drains Xlib's queue and paints
    EventLoopTimerRef blink = nullptr;          // repaints focused edit texts as their caret blinks
    // The request that last gave a window the focus: focus events from before it are stale.
    unsigned long focusRequest = 0;
    // Click counting.
    Window lastClickWindow = 0;
    Time lastClickTime = 0;
    int lastClickX = 0, lastClickY = 0;
    UInt32 clickCount = 0;
    // The X cursor of every window: the stand-in's cursor (theme cursors from the cursor font, records as
    // 16 × 16 bitmaps).
    XCursor cursor = None;
    std::map<UInt32, XCursor> themeCursors;
    XCursor recordCursor = None; // the last record's, freed when another replaces it
};

XScreen* screen = nullptr;

constexpr int kMenuItemHeight = 18, kMenuWidth = 200;

double realNow() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// A window unmapped or gone between a request and the server's handling of it is no reason to end
// the program (Xlib's default handler exits).
int ignoreErrors(Display*, XErrorEvent*) {
    return 0;
}

void giveFocus(const XWin& x) {
    screen->focusRequest = NextRequest(screen->dpy);
    XSetInputFocus(screen->dpy, x.id, RevertToParent, CurrentTime);
}

void kick() {
    if (!screen)
        return;
    CFRunLoopSourceSignal(screen->serviceSource);
    CFRunLoopWakeUp(CFRunLoopGetMain());
}

int contentWidth(WindowRef w) {
    return std::max(1, w->content.right - w->content.left);
}
int contentHeight(WindowRef w) {
    return std::max(1, w->content.bottom - w->content.top);
}

void setTitle(WindowRef w, const XWin& x) {
    const std::string t = carbon::cfToUtf8(w->title);
    XChangeProperty(screen->dpy, x.id, screen->netWmName, screen->utf8, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(t.data()), int(t.size()));
    XStoreName(screen->dpy, x.id, t.c_str());
}

void setSizeHints(WindowRef w, const XWin& x) {
    XSizeHints* h = XAllocSizeHints();
    if (!h)
        return;
    h->flags = USPosition | USSize | PMinSize | PMaxSize;
    h->x = w->content.left;
    h->y = w->content.top;
    h->width = x.width;
    h->height = x.height;
    const bool resizable = (w->attributes & kWindowResizableAttribute) != 0;
    h->min_width = resizable ? std::max(1, int(w->minSize.width)) : x.width;
    h->min_height = resizable ? std::max(1, int(w->minSize.height)) : x.height;
    h->max_width = resizable ? int(std::min<CGFloat>(w->maxSize.width, 32767)) : x.width;
    h->max_height = resizable ? int(std::min<CGFloat>(w->maxSize.height, 32767)) : x.height;
    XSetWMNormalHints(screen->dpy, x.id, h);
    XFree(h);
}

unsigned fontCursorShape(UInt32 theme) {
    switch (theme) {
    case kThemeIBeamCursor: return XC_xterm;
    case kThemeCrossCursor: return XC_crosshair;
    case kThemePlusCursor: return XC_plus;
    case kThemeWatchCursor:
    case kThemeSpinningCursor: return XC_watch;
    case kThemeClosedHandCursor: return XC_fleur;
    case kThemeOpenHandCursor: return XC_hand1;
    case kThemePointingHandCursor: return XC_hand2;
    case kThemeResizeLeftRightCursor: return XC_sb_h_double_arrow;
    default: return XC_left_ptr;
    }
}

unsigned char cursorBitsReversed(unsigned b) {
    unsigned char r = 0;
    for (int i = 0; i < 8; ++i)
        r = static_cast<unsigned char>(r | (((b >> i) & 1u) << (7 - i)));
    return r;
}

// A Mac cursor record as an X cursor: black where the image is set (an inverted pixel, image without
// mask, is drawn black too), white where only the mask is. X bitmaps hold the leftmost pixel in each
// byte's lowest bit.
XCursor recordCursor() {
    UInt16 data[16], mask[16];
    SInt16 v = 0, h = 0;
    if (!CarbonStandInCurrentCursorImage(data, mask, &v, &h))
        return None;
    char source[32], shape[32];
    for (int row = 0; row < 16; ++row) {
        const unsigned m = unsigned(mask[row] | data[row]);
        source[2 * row] = char(cursorBitsReversed(data[row] >> 8));
        source[2 * row + 1] = char(cursorBitsReversed(data[row] & 0xFF));
        shape[2 * row] = char(cursorBitsReversed(m >> 8));
        shape[2 * row + 1] = char(cursorBitsReversed(m & 0xFF));
    }
    Display* d = screen->dpy;
    const Window root = RootWindow(d, DefaultScreen(d));
    Pixmap sp = XCreateBitmapFromData(d, root, source, 16, 16);
    Pixmap mp = XCreateBitmapFromData(d, root, shape, 16, 16);
    XColor black{}, white{};
    white.red = white.green = white.blue = 0xFFFF;
    black.flags = white.flags = DoRed | DoGreen | DoBlue;
    const XCursor c = XCreatePixmapCursor(d, sp, mp, &black, &white, unsigned(std::clamp<int>(h, 0, 15)),
                                         unsigned(std::clamp<int>(v, 0, 15)));
    XFreePixmap(d, sp);
    XFreePixmap(d, mp);
    return c;
}

// Gives every window the stand-in's cursor.
void applyCursor() {
    const CarbonStandInCursorState shown = CarbonStandInCurrentCursor();
    Display* d = screen->dpy;
    XCursor c = None;
    if (shown.kind == kCarbonStandInThemeCursorKind) {
        const unsigned shape = fontCursorShape(UInt32(shown.id));
        auto it = screen->themeCursors.find(shape);
        if (it == screen->themeCursors.end())
            it = screen->themeCursors.emplace(shape, XCreateFontCursor(d, shape)).first;
        c = it->second;
    } else {
        c = recordCursor();
    }
    screen->cursor = c;
    for (auto& [w, x] : screen->windows)
        XDefineCursor(d, x.id, c);
    if (screen->recordCursor != None && screen->recordCursor != c)
        XFreeCursor(d, screen->recordCursor);
    screen->recordCursor = shown.kind == kCarbonStandInThemeCursorKind ? None : c;
    XFlush(d);
}

void cursorChanged(void*) {
    if (screen)
        applyCursor();
}

void createX(WindowRef w) {
    if (screen->windows.count(w))
        return;
    XWin x;
    x.width = contentWidth(w);
    x.height = contentHeight(w);
    Display* d = screen->dpy;
    const int s = DefaultScreen(d);
    XSetWindowAttributes a{};
    a.background_pixel = kCarbonStandInRenderBackground;
    a.bit_gravity = NorthWestGravity;
    a.event_mask = ExposureMask | ButtonPressMask | ButtonReleaseMask | PointerMotionMask | KeyPressMask |
                   FocusChangeMask | StructureNotifyMask;
    // An overlay (drag feedback) is no window of the window manager's and takes no input.
    const bool overlay = w->cls == kOverlayWindowClass;
    a.override_redirect = overlay;
    if (overlay)
        a.event_mask = ExposureMask | StructureNotifyMask;
    x.id = XCreateWindow(d, RootWindow(d, s), w->content.left, w->content.top, unsigned(x.width), unsigned(x.height), 0,
                         CopyFromParent, InputOutput, CopyFromParent,
                         CWBackPixel | CWBitGravity | CWEventMask | CWOverrideRedirect, &a);
    XSetWMProtocols(d, x.id, &screen->wmDelete, 1);
    XWMHints* hints = XAllocWMHints();
    if (hints) {
        hints->flags = InputHint;
        hints->input = True;
        XSetWMHints(d, x.id, hints);
        XFree(hints);
    }
    setSizeHints(w, x);
    setTitle(w, x);
    x.surface = cairo_xlib_surface_create(d, x.id, DefaultVisual(d, s), x.width, x.height);
    if (screen->cursor != None)
        XDefineCursor(d, x.id, screen->cursor);
    screen->byId[x.id] = w;
    screen->windows[w] = x;
}

void destroyX(WindowRef w) {
    auto it = screen->windows.find(w);
    if (it == screen->windows.end())
        return;
    cairo_surface_destroy(it->second.surface);
    if (it->second.under)
        cairo_surface_destroy(it->second.under);
    XDestroyWindow(screen->dpy, it->second.id);
    screen->byId.erase(it->second.id);
    screen->windows.erase(it);
}

void showX(WindowRef w) {
    auto it = screen->windows.find(w);
    if (it == screen->windows.end())
        return;
    // Sheets and drawers ride on their parent.
    WindowRef parent = w->sheetParent ? w->sheetParent : w->drawerParent;
    auto p = parent ? screen->windows.find(parent) : screen->windows.end();
    if (p != screen->windows.end())
        XSetTransientForHint(screen->dpy, it->second.id, p->second.id);
    XMoveWindow(screen->dpy, it->second.id, w->content.left, w->content.top);
    XMapRaised(screen->dpy, it->second.id);
    it->second.dirty = true;
}

void boundsX(WindowRef w) {
    auto it = screen->windows.find(w);
    if (it == screen->windows.end())
        return;
    XWin& x = it->second;
    x.width = contentWidth(w);
    x.height = contentHeight(w);
    setSizeHints(w, x);
    XMoveResizeWindow(screen->dpy, x.id, w->content.left, w->content.top, unsigned(x.width), unsigned(x.height));
    cairo_xlib_surface_set_size(x.surface, x.width, x.height);
    if (x.under)
        cairo_surface_destroy(x.under);
    x.under = nullptr;
    x.dirty = true;
}

// What the windows behind the overlay show where it lies, back to front (the screen's black elsewhere).
cairo_surface_t* beneath(WindowRef overlay, const XWin& x) {
    cairo_surface_t* under = cairo_image_surface_create(CAIRO_FORMAT_RGB24, x.width, x.height);
    cairo_t* cr = cairo_create(under);
    cairo_set_source_rgb(cr, 0, 0, 0);
    cairo_paint(cr);
    ItemCount at = 0;
    while (at < CarbonStandInWindowCount() && CarbonStandInWindowAt(at) != overlay)
        ++at;
    for (ItemCount i = CarbonStandInWindowCount(); i > at + 1; --i) {
        WindowRef b = CarbonStandInWindowAt(i - 1);
        if (!b->visible || b->cls == kOverlayWindowClass)
            continue;
        CGContextRef c = CarbonStandInRenderWindow(b);
        if (!c)
            continue;
        cairo_surface_t* image = cairo_get_target(QuartzStandInGetCairo(c));
        cairo_surface_flush(image);
        cairo_set_source_surface(cr, image, b->content.left - overlay->content.left,
                                 b->content.top - overlay->content.top);
        cairo_paint(cr);
        CGContextRelease(c);
    }
    cairo_destroy(cr);
    return under;
}

void paint(WindowRef w, XWin& x);

void observe(WindowRef w, UInt32 change, void*) {
    if (!screen)
        return;
    switch (change) {
    case kCarbonStandInWindowCreated:
        createX(w);
        break;
    case kCarbonStandInWindowShown:
        showX(w);
        break;
    case kCarbonStandInWindowHidden:
        if (auto it = screen->windows.find(w); it != screen->windows.end()) {
            XUnmapWindow(screen->dpy, it->second.id);
            if (it->second.under)
                cairo_surface_destroy(it->second.under);
            it->second.under = nullptr;
        }
        break;
    case kCarbonStandInWindowDisposing:
        destroyX(w);
        break;
    case kCarbonStandInWindowBoundsChanged:
        boundsX(w);
        break;
    case kCarbonStandInWindowBroughtToFront:
        if (auto it = screen->windows.find(w); it != screen->windows.end() && w->visible) {
            XRaiseWindow(screen->dpy, it->second.id);
            if (it->second.mapped)
                giveFocus(it->second);
        }
        break;
    case kCarbonStandInWindowTitleChanged:
        if (auto it = screen->windows.find(w); it != screen->windows.end())
            setTitle(w, it->second);
        break;
    case kCarbonStandInWindowFlushed:
        // On the screen now, also when the caller goes on without turning the loop (a job's last
        // progress before it waits).
        if (auto it = screen->windows.find(w); it != screen->windows.end() && it->second.mapped && w->visible) {
            paint(w, it->second);
            XFlush(screen->dpy);
        }
        break;
    default:
        if (auto it = screen->windows.find(w); it != screen->windows.end())
            it->second.dirty = true;
        break;
    }
    kick();
}

// The headless render, copied to the window: the screen shows exactly what the driver renders.
void paint(WindowRef w, XWin& x) {
    CGContextRef c = CarbonStandInRenderWindow(w);
    if (!c)
        return;
    cairo_surface_t* image = cairo_get_target(QuartzStandInGetCairo(c));
    cairo_surface_flush(image);
    cairo_t* cr = cairo_create(x.surface);
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    if (w->cls == kOverlayWindowClass) {
        // X shows no window through another: the overlay's clear ground is painted as what lies beneath.
        if (!x.under)
            x.under = beneath(w, x);
        cairo_set_source_surface(cr, x.under, 0, 0);
        cairo_paint(cr);
        cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
    }
    cairo_set_source_surface(cr, image, 0, 0);
    cairo_paint(cr);
    cairo_destroy(cr);
    cairo_surface_flush(x.surface);
    CGContextRelease(c);
    x.dirty = false;
    x.painted = true;
}

void paintDirty() {
    bool any = false;
    for (auto& [w, x] : screen->windows)
        if (x.dirty && x.mapped && carbon::isWindow(w) && w->visible) {
            paint(w, x);
            any = true;
        }
    if (any)
        XFlush(screen->dpy);
}

UInt32 macModifiers(unsigned state) {
    UInt32 m = 0;
    if (state & ShiftMask)
        m |= shiftKey;
    if (state & LockMask)
        m |= alphaLock;
    if (state & ControlMask)
        m |= controlKey;
    if (state & Mod1Mask)
        m |= optionKey;
    if (state & Mod4Mask)
        m |= cmdKey;
    return m;
}

// The Mac character code and virtual key code of an X key; false for keys that give none.
bool macKey(XKeyEvent* e, char* charCode, UInt32* keyCode) {
    char buf[8] = {0};
    KeySym sym = NoSymbol;
    const int n = XLookupString(e, buf, sizeof buf, &sym, nullptr);
    struct Special {
        KeySym sym;
        char code;
        UInt32 key;
    };
    static const Special specials[] = {
        {XK_BackSpace, 8, 51}, {XK_Tab, 9, 48},     {XK_ISO_Left_Tab, 9, 48}, {XK_Return, 13, 36},
        {XK_KP_Enter, 3, 76},  {XK_Escape, 27, 53}, {XK_Left, 28, 123},       {XK_Right, 29, 124},
        {XK_Up, 30, 126},      {XK_Down, 31, 125},  {XK_Delete, 127, 117},    {XK_KP_Delete, 127, 117},
        {XK_Home, 1, 115},     {XK_End, 4, 119},    {XK_Page_Up, 11, 116},    {XK_Page_Down, 12, 121},
    };
    for (const Special& s : specials)
        if (s.sym == sym) {
            *charCode = s.code;
            *keyCode = s.key;
            return true;
        }
    *keyCode = 0;
    if (sym >= 0x20 && sym <= 0xFF) {
        // Latin-1 keysyms are their code points; the toolbox wants Mac Roman.
        const UniChar u = UniChar(sym);
        CFStringRef s = CFStringCreateWithCharacters(nullptr, &u, 1);
        UInt8 b = 0;
        CFIndex used = 0;
        const CFIndex got =
            s ? CFStringGetBytes(s, CFRangeMake(0, 1), kCFStringEncodingMacRoman, 0, false, &b, 1, &used) : 0;
        if (s)
            CFRelease(s);
        if (got != 1)
            return false;
        // Control-letter stays the letter (the modifiers carry control).
        *charCode = char(b);
        return true;
    }
    if (n == 1 && static_cast<unsigned char>(buf[0]) < 0x80) {
        *charCode = buf[0];
        return true;
    }
    return false;
}

void handle(XEvent& ev);

// Reads the pointer for a tracking loop: the next motion or release of the tracked window, or after a
// moment without one, where the pointer is now (so a held button repeats).
Boolean livePointer(WindowRef w, HIPoint* p, Boolean* released, void*) {
    if (!screen)
        return false;
    auto it = screen->windows.find(w);
    if (it == screen->windows.end())
        return false;
    const Window id = it->second.id;
    paintDirty();
    const double until = realNow() + 0.05;
    for (;;) {
        while (XPending(screen->dpy)) {
            XEvent ev;
            XNextEvent(screen->dpy, &ev);
            if (ev.type == MotionNotify && ev.xmotion.window == id) {
                XEvent next;
                while (XCheckTypedWindowEvent(screen->dpy, id, MotionNotify, &next))
                    ev = next;
                *p = CGPointMake(ev.xmotion.x, ev.xmotion.y);
                *released = false;
                return true;
            }
            if (ev.type == ButtonRelease && ev.xbutton.window == id && ev.xbutton.button <= 3) {
                *p = CGPointMake(ev.xbutton.x, ev.xbutton.y);
                *released = true;
                CGPostMouseEvent(CGPointMake(ev.xbutton.x_root, ev.xbutton.y_root), true, 1, false);
                return true;
            }
            if (ev.type == Expose && ev.xexpose.window == id)
                it->second.dirty = true;
            else
                screen->deferred.push_back(ev);
        }
        const double left = until - realNow();
        if (left <= 0)
            break;
        pollfd pf{ConnectionNumber(screen->dpy), POLLIN, 0};
        poll(&pf, 1, std::max(1, int(left * 1000)));
    }
    Window root, child;
    int rx, ry, x, y;
    unsigned mask = 0;
    if (!XQueryPointer(screen->dpy, id, &root, &child, &rx, &ry, &x, &y, &mask))
        return false;
    *p = CGPointMake(x, y);
    *released = (mask & (Button1Mask | Button3Mask)) == 0;
    kick(); // the round trip may have queued events
    return true;
}

// A menu as an override-redirect window at the pointer: answers the item released over (0: none).
SInt32 menuAt(MenuRef m) {
    const UInt16 n = CountMenuItems(m);
    if (n == 0)
        return 0;
    Display* d = screen->dpy;
    const int s = DefaultScreen(d);
    const int itemHeight = kMenuItemHeight;
    const int height = itemHeight * n + 4;
    // A pop-up's menu lies over its button with the chosen item on the button's face (so under the
    // pointer that pressed it); a context menu opens at the pointer.
    const carbon::MenuPlacement& place = carbon::menuPlacement();
    HIPoint mouse{0, 0};
    HIGetMousePosition(kHICoordSpaceScreenPixel, nullptr, &mouse);
    int width = kMenuWidth, left = int(mouse.x), top = int(mouse.y);
    const MenuItemIndex current = place.set ? std::min<MenuItemIndex>(std::max<MenuItemIndex>(place.item, 1), n) : 0;
    if (place.set) {
        width = std::max(kMenuWidth, int(place.over.size.width));
        left = int(place.over.origin.x);
        top = int(std::lround(place.over.origin.y + place.over.size.height / 2)) -
              (2 + itemHeight * (current - 1) + itemHeight / 2);
        top = std::max(0, std::min(top, DisplayHeight(d, s) - height - 2));
        left = std::max(0, std::min(left, DisplayWidth(d, s) - width - 2));
    }
    XSetWindowAttributes a{};
    a.override_redirect = True;
    a.background_pixel = 0xFFFFFF;
    a.event_mask = ExposureMask | ButtonPressMask | ButtonReleaseMask | PointerMotionMask;
    const Window id =
        XCreateWindow(d, RootWindow(d, s), left, top, unsigned(width), unsigned(height), 1, CopyFromParent, InputOutput,
                      CopyFromParent, CWOverrideRedirect | CWBackPixel | CWEventMask, &a);
    XMapRaised(d, id);
    cairo_surface_t* surface = cairo_xlib_surface_create(d, id, DefaultVisual(d, s), width, height);
    auto draw = [&](int hot) {
        CGContextRef c = QuartzStandInCreateImageContext(size_t(width), size_t(height), true);
        CGContextSetRGBFillColor(c, 1, 1, 1, 1);
        CGContextFillRect(c, CGRectMake(0, 0, width, height));
        for (UInt16 i = 1; i <= n; ++i) {
            const HIRect r = CGRectMake(0, 2 + itemHeight * (i - 1), width, itemHeight);
            if (i == hot && IsMenuItemEnabled(m, i)) {
                CGContextSetRGBFillColor(c, 0x38 / 255.0, 0x75 / 255.0, 0xD7 / 255.0, 1);
                CGContextFillRect(c, r);
            }
            CFStringRef t = nullptr;
            CopyMenuItemTextAsCFString(m, i, &t);
            if (t) {
                const bool on = i == hot && IsMenuItemEnabled(m, i);
                const double grey = IsMenuItemEnabled(m, i) ? (on ? 1.0 : 0.0) : 0.6;
                CGContextSetRGBFillColor(c, grey, grey, grey, 1);
                HIThemeTextInfo info{};
                info.fontID = kThemeSmallSystemFont;
                info.verticalFlushness = kHIThemeTextVerticalFlushCenter;
                const HIRect tr = CGRectInset(r, 16, 0);
                HIThemeDrawTextBox(t, &tr, &info, c, kHIThemeOrientationNormal);
                if (i == current) {
                    // The chosen item's mark.
                    const HIRect dot = CGRectMake(5, r.origin.y + itemHeight / 2 - 3, 6, 6);
                    CGContextFillEllipseInRect(c, dot);
                }
                CFRelease(t);
            }
        }
        cairo_surface_t* image = cairo_get_target(QuartzStandInGetCairo(c));
        cairo_surface_flush(image);
        cairo_t* cr = cairo_create(surface);
        cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
        cairo_set_source_surface(cr, image, 0, 0);
        cairo_paint(cr);
        cairo_destroy(cr);
        cairo_surface_flush(surface);
        CGContextRelease(c);
        XFlush(d);
    };
    auto itemAt = [&](int y) { return y < 2 || y >= height - 2 ? 0 : (y - 2) / itemHeight + 1; };
    XGrabPointer(d, id, False, ButtonPressMask | ButtonReleaseMask | PointerMotionMask, GrabModeAsync, GrabModeAsync,
                 None, None, CurrentTime);
    int hot = 0;
    bool movedOff = false; // the pointer went over another item than the chosen one
    draw(hot);
    SInt32 chosen = 0;
    const double giveUp = realNow() + 60;
    bool pressed = false;
    for (bool done = false; !done && realNow() < giveUp;) {
        while (!done && XPending(d)) {
            XEvent ev;
            XNextEvent(d, &ev);
            if (ev.xany.window != id) {
                screen->deferred.push_back(ev);
                continue;
            }
            const bool inside = ev.type != Expose && ev.xbutton.x >= 0 && ev.xbutton.x < width;
            if (ev.type == Expose) {
                draw(hot);
            } else if (ev.type == MotionNotify) {
                const int h = ev.xmotion.x >= 0 && ev.xmotion.x < width ? itemAt(ev.xmotion.y) : 0;
                if (h != 0 && h != current)
                    movedOff = true;
                if (h != hot)
                    draw(hot = h);
            } else if (ev.type == ButtonPress) {
                pressed = true;
                if (!inside || itemAt(ev.xbutton.y) == 0)
                    done = true; // a click outside dismisses it
            } else if (ev.type == ButtonRelease) {
                const int item = inside ? itemAt(ev.xbutton.y) : 0;
                // The release of the click that opened the menu keeps it open when it is over nothing or
                // still over the chosen item (a click, not a drag to another item).
                if ((item != 0 && (item != current || movedOff)) || pressed) {
                    chosen = item;
                    done = true;
                }
            }
        }
        if (!done) {
            pollfd pf{ConnectionNumber(d), POLLIN, 0};
            poll(&pf, 1, 100);
        }
    }
    XUngrabPointer(d, CurrentTime);
    cairo_surface_destroy(surface);
    XDestroyWindow(d, id);
    XFlush(d);
    kick();
    return chosen;
}

SInt32 respond(const CarbonStandInModalRequest* r, void*) {
    if (!screen || !r || !r->object)
        return 0;
    if (std::strcmp(r->kind, "popup-menu") == 0 || std::strcmp(r->kind, "context-menu") == 0)
        return menuAt(static_cast<MenuRef>(r->object));
    return 0;
}

bool floating(WindowRef w) {
    return w->cls == kFloatingWindowClass || w->cls == kUtilityWindowClass;
}

// Whether the X focus is now on one of our floating windows.
bool focusOnFloating() {
    Window f = 0;
    int revert = 0;
    XGetInputFocus(screen->dpy, &f, &revert);
    auto it = screen->byId.find(f);
    return it != screen->byId.end() && carbon::isWindow(it->second) && floating(it->second);
}

bool hasFocus(const XWin& x) {
    Window f = 0;
    int revert = 0;
    XGetInputFocus(screen->dpy, &f, &revert);
    return f == x.id;
}

void handle(XEvent& ev) {
    auto found = screen->byId.find(ev.xany.window);
    if (found == screen->byId.end())
        return;
    WindowRef w = found->second;
    XWin& x = screen->windows[w];
    switch (ev.type) {
    case Expose:
        x.dirty = true;
        break;
    case MapNotify:
        x.mapped = true;
        x.dirty = true;
        // Without a window manager nobody gives the focus; the active window takes it.
        if (w->active)
            giveFocus(x);
        break;
    case UnmapNotify:
        x.mapped = false;
        x.painted = false;
        break;
    case ButtonPress: {
        if (ev.xbutton.button == 4 || ev.xbutton.button == 5) {
            CarbonStandInMouseWheel(w, CGPointMake(ev.xbutton.x, ev.xbutton.y), ev.xbutton.button == 4 ? 1 : -1);
            break;
        }
        if (ev.xbutton.button > 3)
            break;
        // Without a window manager a click gives the keys: a floating window (the font panel's size
        // field) takes them while the document window stays active; a click back in another window
        // gives them to the active one again.
        if (floating(w)) {
            if (!hasFocus(x))
                giveFocus(x);
        } else if (focusOnFloating()) {
            WindowRef active = ActiveNonFloatingWindow();
            auto a = active ? screen->windows.find(active) : screen->windows.end();
            if (a != screen->windows.end())
                giveFocus(a->second);
        }
        const HIPoint p = CGPointMake(ev.xbutton.x, ev.xbutton.y);
        const UInt32 mods = macModifiers(ev.xbutton.state);
        CGPostMouseEvent(CGPointMake(ev.xbutton.x_root, ev.xbutton.y_root), true, 1, true);
        const bool again =
            ev.xbutton.window == screen->lastClickWindow && ev.xbutton.time - screen->lastClickTime < 500 &&
            std::abs(ev.xbutton.x - screen->lastClickX) < 5 && std::abs(ev.xbutton.y - screen->lastClickY) < 5;
        screen->clickCount = again ? screen->clickCount + 1 : 1;
        screen->lastClickWindow = ev.xbutton.window;
        screen->lastClickTime = ev.xbutton.time;
        screen->lastClickX = ev.xbutton.x;
        screen->lastClickY = ev.xbutton.y;
        if (ev.xbutton.button == 3 || (ev.xbutton.button == 1 && (mods & controlKey)))
            CarbonStandInContextualClick(w, p, mods);
        else if (ev.xbutton.button == 1)
            CarbonStandInMouseDown(w, p, mods, screen->clickCount);
        break;
    }
    case ButtonRelease:
        CGPostMouseEvent(CGPointMake(ev.xbutton.x_root, ev.xbutton.y_root), true, 1, false);
        break;
    case MotionNotify: {
        XEvent next;
        while (XCheckTypedWindowEvent(screen->dpy, ev.xmotion.window, MotionNotify, &next))
            ev = next;
        CarbonStandInMouseMoved(w, CGPointMake(ev.xmotion.x, ev.xmotion.y), macModifiers(ev.xmotion.state));
        break;
    }
    case KeyPress: {
        char c = 0;
        UInt32 code = 0;
        if (!macKey(&ev.xkey, &c, &code))
            break;
        const UInt32 mods = macModifiers(ev.xkey.state);
        if (CarbonStandInAESendIsWaiting()) {
            // A send waiting for its reply hands key-downs to its idle procedure (Command-period).
            EventRecord r{};
            r.what = keyDown;
            r.message = (code << 8) | static_cast<unsigned char>(c);
            r.when = UInt32(TickCount());
            r.where = Point{SInt16(ev.xkey.y_root), SInt16(ev.xkey.x_root)};
            r.modifiers = EventModifiers(mods);
            CarbonStandInPostIdleEvent(&r);
        } else {
            CarbonStandInKeyDown(w, c, code, mods);
        }
        break;
    }
    case FocusIn:
    case FocusOut: {
        // Only real moves of the focus: not the pointer window's share under pointer-root focus, not moves
        // within the window, not grabs, and not those from before the focus was last given.
        const XFocusChangeEvent& f = ev.xfocus;
        if (f.serial < screen->focusRequest || f.mode == NotifyGrab || f.mode == NotifyUngrab ||
            f.detail == NotifyInferior || f.detail == NotifyPointer)
            break;
        // A floating window (the font panel) takes the keys but leaves the document window active.
        if (ev.type == FocusIn && !w->active && w->visible && !floating(w))
            SelectWindow(w);
        else if (ev.type == FocusOut && w->active && !focusOnFloating())
            CarbonStandInDeactivateWindow(w);
        break;
    }
    case ClientMessage:
        if (ev.xclient.message_type == screen->wmProtocols && Atom(ev.xclient.data.l[0]) == screen->wmDelete)
            CarbonStandInCloseWindow(w);
        break;
    default:
        break;
    }
}

// Handles what X sent (and what tracking put aside), then paints what changed.
void service() {
    // Reentered by nested loops (a modal loop run from a handler): each event is taken off the queue
    // before it is handled.
    if (!screen)
        return;
    for (int turn = 0; screen && turn < 10000; ++turn) {
        XEvent ev;
        if (!screen->deferred.empty()) {
            ev = screen->deferred.front();
            screen->deferred.pop_front();
        } else if (XPending(screen->dpy)) {
            XNextEvent(screen->dpy, &ev);
        } else {
            break;
        }
        handle(ev);
    }
    if (!screen)
        return;
    paintDirty();
    if (!screen->deferred.empty() || XQLength(screen->dpy) > 0)
        kick();
}

// The caret's blink: a window whose focus is an edit text is painted again when the phase turns.
void blinkTick(EventLoopTimerRef, void*) {
    if (!screen)
        return;
    const int phase = int((TickCount() / kCarbonStandInCaretBlinkTicks) % 2);
    bool any = false;
    for (auto& [w, x] : screen->windows) {
        const bool editing =
            carbon::isWindow(w) && carbon::isView(w->focus) && w->focus->kind == carbon::Kind::EditText;
        const int now = editing ? phase : -1;
        if (now != x.caretPhase) {
            x.caretPhase = now;
            x.dirty = true;
            any = true;
        }
    }
    if (any)
        kick();
}

void socketReadable(CFSocketRef, CFSocketCallBackType, CFDataRef, const void*, void*) {
    service();
}

void servicePerform(void*) {
    service();
}

} // namespace

extern "C" {

OSStatus CarbonStandInOpenScreen(const char* name) {
    if (screen)
        return noErr;
    if (!name)
        name = std::getenv("DISPLAY");
    if (!name || !*name)
        return paramErr;
    Display* d = XOpenDisplay(name);
    if (!d)
        return -1;
    screen = new XScreen;
    screen->dpy = d;
    XSetErrorHandler(ignoreErrors);
    screen->wmProtocols = XInternAtom(d, "WM_PROTOCOLS", False);
    screen->wmDelete = XInternAtom(d, "WM_DELETE_WINDOW", False);
    screen->netWmName = XInternAtom(d, "_NET_WM_NAME", False);
    screen->utf8 = XInternAtom(d, "UTF8_STRING", False);
    const Rect bounds{0, 0, SInt16(std::min(DisplayHeight(d, DefaultScreen(d)), 32767)),
                      SInt16(std::min(DisplayWidth(d, DefaultScreen(d)), 32767))};
    CarbonStandInSetScreenBounds(&bounds);

    CFSocketContext sc{};
    screen->socket = CFSocketCreateWithNative(nullptr, ConnectionNumber(d), kCFSocketReadCallBack, socketReadable, &sc);
    CFSocketSetSocketFlags(screen->socket, kCFSocketAutomaticallyReenableReadCallBack); // Xlib closes it
    screen->socketSource = CFSocketCreateRunLoopSource(nullptr, screen->socket, 0);
    CFRunLoopAddSource(CFRunLoopGetMain(), screen->socketSource, kCFRunLoopCommonModes);
    CFRunLoopSourceContext rc{};
    rc.perform = servicePerform;
    screen->serviceSource = CFRunLoopSourceCreate(nullptr, 0, &rc);
    CFRunLoopAddSource(CFRunLoopGetMain(), screen->serviceSource, kCFRunLoopCommonModes);

    InstallEventLoopTimer(GetMainEventLoop(), 0.1, 0.1, blinkTick, nullptr, &screen->blink);
    CarbonStandInSetWindowObserver(observe, nullptr);
    CarbonStandInSetPointerSource(livePointer, nullptr);
    CarbonStandInSetScreenMenuResponder(respond, nullptr);
    carbon::setCursorObserver(cursorChanged, nullptr);
    applyCursor();
    // Windows made before the screen opened, back to front so the stacking comes out right.
    for (ItemCount i = CarbonStandInWindowCount(); i > 0; --i) {
        WindowRef w = CarbonStandInWindowAt(i - 1);
        createX(w);
        if (w->visible)
            showX(w);
    }
    XFlush(d);
    kick();
    return noErr;
}

void CarbonStandInCloseScreen(void) {
    if (!screen)
        return;
    CarbonStandInSetWindowObserver(nullptr, nullptr);
    CarbonStandInSetPointerSource(nullptr, nullptr);
    CarbonStandInSetScreenMenuResponder(nullptr, nullptr);
    RemoveEventLoopTimer(screen->blink);
    carbon::setCursorObserver(nullptr, nullptr);
    while (!screen->windows.empty())
        destroyX(screen->windows.begin()->first);
    for (const auto& [shape, c] : screen->themeCursors)
        XFreeCursor(screen->dpy, c);
    if (screen->recordCursor != None)
        XFreeCursor(screen->dpy, screen->recordCursor);
    CFRunLoopRemoveSource(CFRunLoopGetMain(), screen->socketSource, kCFRunLoopCommonModes);
    CFRunLoopRemoveSource(CFRunLoopGetMain(), screen->serviceSource, kCFRunLoopCommonModes);
    CFRunLoopSourceInvalidate(screen->serviceSource);
    CFRelease(screen->serviceSource);
    CFRunLoopSourceInvalidate(screen->socketSource);
    CFRelease(screen->socketSource);
    CFSocketInvalidate(screen->socket);
    CFRelease(screen->socket);
    XCloseDisplay(screen->dpy);
    delete screen;
    screen = nullptr;
}

Boolean CarbonStandInScreenIsOpen(void) {
    return screen != nullptr;
}

Boolean CarbonStandInChooseFrontEnd(int argc, const char* const* argv) {
    for (int i = 1; argv && i < argc; ++i)
        if (argv[i] && std::strcmp(argv[i], "--headless") == 0)
            return false;
    return CarbonStandInOpenScreen(nullptr) == noErr;
}

unsigned long CarbonStandInScreenWindowID(WindowRef w) {
    if (!screen)
        return 0;
    auto it = screen->windows.find(w);
    return it == screen->windows.end() ? 0 : it->second.id;
}

Boolean CarbonStandInScreenWaitShown(WindowRef w, double seconds) {
    if (!screen)
        return false;
    const double until = realNow() + seconds;
    for (;;) {
        auto it = screen->windows.find(w);
        if (it == screen->windows.end())
            return false;
        XSync(screen->dpy, False);
        service();
        if (!screen)
            return false;
        it = screen->windows.find(w);
        if (it != screen->windows.end() && it->second.mapped && it->second.painted) {
            XSync(screen->dpy, False);
            return true;
        }
        const double left = until - realNow();
        if (left <= 0)
            return false;
        pollfd pf{ConnectionNumber(screen->dpy), POLLIN, 0};
        poll(&pf, 1, std::max(1, std::min(100, int(left * 1000))));
    }
}

} // extern "C"

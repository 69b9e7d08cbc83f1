// The dialogs on an X11 display: each running dialog is a window showing its headless render (copied through
// cairo's xlib surface, so the screen equals the render pixel for pixel); a click on an enabled button, Return
// (the default button), Escape and the close box reach the dialog as its commands. The innermost modal dialog
// (a message box over its owner) alone takes input.

#include "platform/mfc/CairoLock.h"
#include "platform/mfc/Screen.h"
#include "platform/mfc/ScreenInternal.h"
#include "platform/mfc/afxwin.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <cairo-xlib.h>
#include <cairo.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace mfc {

namespace {

// What the screen keeps for one running dialog, from attach to detach. service feeds input to
// handle, which changes mapped, dirty and pressed, and then repaints a mapped window that is dirty
// or whose painted count lags behind the dialog's. All fields are guarded by screenMutex.
struct XWin {
    CDialog* dialog = nullptr;
    Window id = 0;
    cairo_surface_t* surface = nullptr;
    int width = 0, height = 0;
    bool mapped = false;
    bool dirty = true;
    // Starts at the largest value, which a counter growing from 0 does not reach in practice, so a
    // new window counts as out of date until its first paint.
    uint64_t painted = ~uint64_t(0); // the change count the window shows
    std::string title;
    int pressed = 0; // the button a press went down on
};

struct XScreen {
    Display* dpy = nullptr;
    Atom wmProtocols = 0, wmDelete = 0, netWmName = 0, utf8 = 0;
    // Held by pointer, so an XWin stays where it is when the vector grows.
    std::vector<std::unique_ptr<XWin>> stack; // in the order the dialogs started: the last is modal
};

// Guards the screen and every X call: the dialog threads service it, other threads ask about it.
std::mutex screenMutex;
// Null while the display is closed. The helpers below use it unchecked, so their callers test it
// first, under the lock.
XScreen* theScreen = nullptr; // guarded by screenMutex

double realNow() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// A window gone between a request and the server's handling of it is no reason to end the program (Xlib's
// default handler exits).
int ignoreErrors(Display*, XErrorEvent*) { return 0; }

XWin* find(Window id) {
    for (auto& w : theScreen->stack)
        if (w->id == id)
            return w.get();
    return nullptr;
}

XWin* find(const CDialog* dialog) {
    for (auto& w : theScreen->stack)
        if (w->dialog == dialog)
            return w.get();
    return nullptr;
}

// Input handlers ask this before acting, which is what makes an owner ignore clicks and keys while
// a box is open over it.
bool isTop(const XWin* w) { return !theScreen->stack.empty() && theScreen->stack.back().get() == w; }

// Sets the title twice: _NET_WM_NAME holds it as UTF-8, and XStoreName serves window managers that
// read only the older property. The kept copy lets service skip unchanged titles.
void setTitle(XWin& w, const std::string& title) {
    w.title = title;
    XChangeProperty(theScreen->dpy, w.id, theScreen->netWmName, theScreen->utf8, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(title.data()), int(title.size()));
    XStoreName(theScreen->dpy, w.id, title.c_str());
}

void paint(XWin& w) {
    // Read before rendering, so a change during the render is not lost: if 7 is read and the
    // dialog moves on to 8 meanwhile, painted becomes 7 and the next service paints again.
    const uint64_t changes = w.dialog->changeCount();
    const RenderedImage img = RenderDialogImage(*w.dialog, false);
    {
        std::lock_guard lock(CairoLock());
        cairo_surface_t* image = cairo_image_surface_create(CAIRO_FORMAT_RGB24, img.width, img.height);
        cairo_surface_flush(image);
        unsigned char* data = cairo_image_surface_get_data(image);
        // Cairo chooses the row stride in bytes, so rows are copied one by one. RGB24 keeps each
        // pixel as a 32-bit 0xRRGGBB value like the render, so no conversion is needed.
        const int stride = cairo_image_surface_get_stride(image);
        for (int y = 0; y < img.height; ++y)
            std::memcpy(data + size_t(y) * size_t(stride), &img.rgb[size_t(y) * size_t(img.width)],
                        size_t(img.width) * 4);
        cairo_surface_mark_dirty(image);
        cairo_t* cr = cairo_create(w.surface);
        cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
        cairo_set_source_surface(cr, image, 0, 0);
        cairo_paint(cr);
        cairo_destroy(cr);
        cairo_surface_flush(w.surface);
        cairo_surface_destroy(image);
    }
    // Once the server has drawn it, anyone who captures the window sees this render.
    XSync(theScreen->dpy, False);
    w.painted = changes;
    w.dirty = false;
}

// Only queues the command. Callers hold screenMutex, and a handler run from here that opened a
// message box would reach attach and block on that same mutex.
void post(XWin& w, int id) { w.dialog->PostMessage(WM_COMMAND, WPARAM(id), 0); }

// The close box and Escape: Cancel when the dialog's Cancel button is there to press (or it has none).
void cancel(XWin& w) {
    const auto ids = w.dialog->controlIds();
    if (std::find(ids.begin(), ids.end(), IDCANCEL) != ids.end()) {
        const ControlState c = w.dialog->control(IDCANCEL);
        if (!c.enabled || !c.visible)
            return;
    }
    post(w, IDCANCEL);
}

void handle(XEvent& ev) {
    // Events can still be queued for a window that detach has destroyed; they find no entry and
    // are dropped.
    XWin* w = find(ev.xany.window);
    if (!w)
        return;
    switch (ev.type) {
    case Expose:
        // Only marks the window. service paints after draining the queue, so a burst of Expose
        // events costs one paint.
        w->dirty = true;
        break;
    case MapNotify:
        // Focus has to wait for this event, because X refuses to focus a window that is not
        // viewable.
        w->mapped = true;
        w->dirty = true;
        // Without a window manager nobody gives the focus; the modal window takes it.
        if (isTop(w))
            XSetInputFocus(theScreen->dpy, w->id, RevertToParent, CurrentTime);
        break;
    case UnmapNotify:
        w->mapped = false;
        break;
    case ButtonPress:
        if (ev.xbutton.button == Button1 && isTop(w))
            w->pressed = w->dialog->buttonAt(ev.xbutton.x, ev.xbutton.y);
        break;
    case ButtonRelease:
        if (ev.xbutton.button == Button1 && isTop(w)) {
            // A click: pressed and released over the same button.
            if (w->pressed != 0 && w->dialog->buttonAt(ev.xbutton.x, ev.xbutton.y) == w->pressed)
                post(*w, w->pressed);
            // Cleared on every release of the top window, hit or not: a press on button 1 released
            // over button 2 posts nothing and leaves nothing behind for the next click.
            w->pressed = 0;
        }
        break;
    case KeyPress: {
        if (!isTop(w))
            break;
        // Index 0 is the key's symbol without modifiers, so Shift+Return still counts as Return.
        const KeySym sym = XLookupKeysym(&ev.xkey, 0);
        if (sym == XK_Return || sym == XK_KP_Enter) {
            const int id = w->dialog->defaultButton();
            const ControlState c = w->dialog->control(id);
            if (id != 0 && c.enabled && c.visible)
                post(*w, id);
        } else if (sym == XK_Escape) {
            cancel(*w);
        }
        break;
    }
    case ClientMessage:
        // The close box is only a request: the window stays until the dialog ends and detach
        // destroys it.
        if (ev.xclient.message_type == theScreen->wmProtocols && Atom(ev.xclient.data.l[0]) == theScreen->wmDelete &&
            isTop(w))
            cancel(*w);
        break;
    default:
        break;
    }
}

} // namespace

namespace screen {

bool attach(CDialog* dialog) {
    std::lock_guard lock(screenMutex);
    // False also for a dialog that already has a window, so each dialog has at most one entry in
    // the stack.
    if (!theScreen || find(dialog))
        return false;
    Display* d = theScreen->dpy;
    const int s = DefaultScreen(d);
    auto w = std::make_unique<XWin>();
    w->dialog = dialog;
    // Rounds to the nearest pixel: 101 units high is 164.125, so 164. At least 1, since X rejects
    // a window of zero size.
    w->width = std::max(1, int(dialog->width() * kDluX + 0.5));
    w->height = std::max(1, int(dialog->height() * kDluY + 0.5));
    // Centred on the screen, or over the window it is modal to.
    int x = (DisplayWidth(d, s) - w->width) / 2, y = (DisplayHeight(d, s) - w->height) / 2;
    Window owner = 0;
    if (!theScreen->stack.empty()) {
        const XWin& o = *theScreen->stack.back();
        owner = o.id;
        Window child;
        int ox = 0, oy = 0;
        // A window manager may have put the owner inside a frame, so its position is asked for
        // relative to the root window.
        XTranslateCoordinates(d, o.id, RootWindow(d, s), 0, 0, &ox, &oy, &child);
        // An owner 300 wide at 100 with a box 200 wide gives 100 + 50 = 150. A box wider than its
        // owner can give a negative value, which is clamped to 0 when the window is created.
        x = ox + (o.width - w->width) / 2;
        y = oy + (o.height - w->height) / 2;
    }
    XSetWindowAttributes a{};
    a.background_pixel = 0xF0F0F0;
    a.bit_gravity = NorthWestGravity;
    // StructureNotifyMask brings the MapNotify and UnmapNotify events that keep mapped current;
    // without it nothing would be painted.
    a.event_mask = ExposureMask | ButtonPressMask | ButtonReleaseMask | KeyPressMask | StructureNotifyMask;
    w->id = XCreateWindow(d, RootWindow(d, s), std::max(0, x), std::max(0, y), unsigned(w->width),
                          unsigned(w->height), 0, CopyFromParent, InputOutput, CopyFromParent,
                          CWBackPixel | CWBitGravity | CWEventMask, &a);
    // Without this protocol a window manager may answer the close box by cutting the whole
    // connection, which all dialogs share.
    XSetWMProtocols(d, w->id, &theScreen->wmDelete, 1);
    if (XSizeHints* h = XAllocSizeHints()) {
        h->flags = USPosition | PMinSize | PMaxSize;
        h->x = x;
        h->y = y;
        // Equal minimum and maximum ask for a fixed size, because paint copies the render without
        // scaling.
        h->min_width = h->max_width = w->width;
        h->min_height = h->max_height = w->height;
        XSetWMNormalHints(d, w->id, h);
        XFree(h);
    }
    if (XWMHints* hints = XAllocWMHints()) {
        hints->flags = InputHint;
        hints->input = True;
        XSetWMHints(d, w->id, hints);
        XFree(hints);
    }
    if (owner != 0)
        XSetTransientForHint(d, w->id, owner);
    setTitle(*w, dialog->GetWindowText());
    {
        // CairoLock is taken inside screenMutex here, in paint, in detach and in CloseScreen.
        // Taking them the other way round elsewhere could deadlock.
        std::lock_guard cairo(CairoLock());
        w->surface = cairo_xlib_surface_create(d, w->id, DefaultVisual(d, s), w->width, w->height);
    }
    XMapRaised(d, w->id);
    XFlush(d);
    // From here on the new window is the top one and its owner stops taking input. mapped stays
    // false until service handles the MapNotify.
    theScreen->stack.push_back(std::move(w));
    return true;
}

void detach(CDialog* dialog) {
    std::lock_guard lock(screenMutex);
    if (!theScreen)
        return;
    auto it = std::find_if(theScreen->stack.begin(), theScreen->stack.end(),
                           [&](const std::unique_ptr<XWin>& w) { return w->dialog == dialog; });
    if (it == theScreen->stack.end())
        return;
    {
        // The surface goes before its window, since cairo may still draw to the window while
        // finishing the surface.
        std::lock_guard cairo(CairoLock());
        cairo_surface_destroy((*it)->surface);
    }
    XDestroyWindow(theScreen->dpy, (*it)->id);
    theScreen->stack.erase(it);
    // Hands the keyboard back to the dialog underneath, if it is mapped and can take the focus.
    if (!theScreen->stack.empty() && theScreen->stack.back()->mapped)
        XSetInputFocus(theScreen->dpy, theScreen->stack.back()->id, RevertToParent, CurrentTime);
    XFlush(theScreen->dpy);
}

// Does not wait for input, so a modal loop can call it between messages. It serves the whole
// stack, so a message box's loop also keeps its owner's window painted.
void service() {
    std::lock_guard lock(screenMutex);
    if (!theScreen)
        return;
    while (XPending(theScreen->dpy)) {
        XEvent ev;
        XNextEvent(theScreen->dpy, &ev);
        handle(ev);
    }
    for (auto& w : theScreen->stack) {
        const std::string title = w->dialog->GetWindowText();
        if (title != w->title)
            setTitle(*w, title);
        if (w->mapped && (w->dirty || w->painted != w->dialog->changeCount()))
            paint(*w);
    }
    XFlush(theScreen->dpy);
}

} // namespace screen

bool OpenScreen(const char* name) {
    std::lock_guard lock(screenMutex);
    // An open screen is kept, whatever display the new call names.
    if (theScreen)
        return true;
    if (!name)
        name = std::getenv("DISPLAY");
    if (!name || !*name)
        return false;
    Display* d = XOpenDisplay(name);
    if (!d)
        return false;
    // The handler applies to the whole process and stays installed after CloseScreen.
    XSetErrorHandler(ignoreErrors);
    theScreen = new XScreen;
    theScreen->dpy = d;
    theScreen->wmProtocols = XInternAtom(d, "WM_PROTOCOLS", False);
    theScreen->wmDelete = XInternAtom(d, "WM_DELETE_WINDOW", False);
    theScreen->netWmName = XInternAtom(d, "_NET_WM_NAME", False);
    theScreen->utf8 = XInternAtom(d, "UTF8_STRING", False);
    return true;
}

void CloseScreen() {
    std::lock_guard lock(screenMutex);
    if (!theScreen)
        return;
    // Frees windows still in the stack, each surface before its window and all of them before the
    // connection they use.
    for (auto& w : theScreen->stack) {
        {
            std::lock_guard cairo(CairoLock());
            cairo_surface_destroy(w->surface);
        }
        XDestroyWindow(theScreen->dpy, w->id);
    }
    XCloseDisplay(theScreen->dpy);
    delete theScreen;
    theScreen = nullptr;
}

bool ScreenIsOpen() {
    std::lock_guard lock(screenMutex);
    return theScreen != nullptr;
}

bool ChooseFrontEnd(int argc, const char* const* argv) {
    for (int i = 1; argv && i < argc; ++i)
        if (argv[i] && std::strcmp(argv[i], "--headless") == 0)
            return false;
    return OpenScreen(nullptr);
}

unsigned long ScreenWindowID(const CDialog* dialog) {
    std::lock_guard lock(screenMutex);
    const XWin* w = theScreen ? find(dialog) : nullptr;
    return w ? w->id : 0;
}

// Handles no events itself: it polls until the dialog's thread has painted through service, so
// calling it on that thread would only run out the time.
bool ScreenWaitShown(const CDialog* dialog, double seconds) {
    const double until = realNow() + seconds;
    for (;;) {
        {
            std::lock_guard lock(screenMutex);
            if (!theScreen)
                return false;
            const XWin* w = find(dialog);
            if (w && w->mapped && !w->dirty && w->painted == dialog->changeCount())
                return true;
        }
        // Tested after the condition, so a limit of 0 still looks once. The lock is released by
        // now, which lets service run during the sleep.
        if (realNow() > until)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

} // namespace mfc

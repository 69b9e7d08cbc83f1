/*
 * Builds one Carbon window from a named window of a nib in the application bundle and owns it,
 * with copies of both names and the handler procedures. The constructor builds at once through
 * Create, and Show tries again if there is still no window, while Hide, ShowAsSheet and SetBounds
 * then do nothing. Dispose drops the procedures and the window but keeps the names, so a later
 * Show can build the window anew.
 */
#include "capture/framework/windows/CWindow.h"

#include "platform/carbon/IBCarbonRuntime.h"

// Copies are taken so the caller may release its own strings. A null name stays null and makes
// Create return paramErr.
CWindow::CWindow(CFStringRef nibName, CFStringRef windowName)
    : nibName_(nibName ? CFStringCreateCopy(nullptr, nibName) : nullptr),
      windowName_(windowName ? CFStringCreateCopy(nullptr, windowName) : nullptr) {
    Create();
}

CWindow::~CWindow() {
    Dispose();
    if (nibName_)
        CFRelease(nibName_);
    if (windowName_)
        CFRelease(windowName_);
}

OSStatus CWindow::HandleKey(EventRef) {
    return eventNotHandledErr;
}

OSStatus CWindow::HandleMouseMoved(EventRef) {
    return eventNotHandledErr;
}

OSStatus CWindow::Create() {
    // A second build would leave the first window behind, unowned and still on screen.
    if (window)
        return noErr;
    if (!nibName_ || !windowName_)
        return paramErr;
    CFBundleRef bundle = CFBundleGetBundleWithIdentifier(kApplicationBundleIdentifier);
    if (!bundle)
        return fnfErr;
    IBNibRef nib = nullptr;
    OSStatus err = CreateNibReferenceWithCFBundle(bundle, nibName_, &nib);
    if (err != noErr)
        return err;
    err = CreateWindowFromNib(nib, windowName_, &window);
    // The nib reference is needed only while the window is created, so it goes before the error
    // check and is released on both paths.
    DisposeNibReference(nib);
    if (err != noErr)
        return err;
    SetWRefCon(window, intptr_t(this));
    return noErr;
}

void CWindow::Show() {
    if (!window)
        Create();
    if (!window)
        return;
    SelectWindow(window);
    ShowWindow(window);
}

void CWindow::Hide() {
    if (window)
        HideWindow(window);
}

void CWindow::ShowAsSheet(WindowRef parent) {
    if (!window)
        return;
    if (!parent)
        parent = FrontNonFloatingWindow();
    if (parent)
        ShowSheetWindow(window, parent);
}

void CWindow::SetBounds(const Rect* bounds) {
    if (!window || !bounds || bounds->bottom <= bounds->top || bounds->right <= bounds->left)
        return;
    SetWindowBounds(window, kWindowStructureRgn, bounds);
    ConstrainWindowToScreen(window, kWindowStructureRgn,
                            kWindowConstrainMoveRegardlessOfFit | kWindowConstrainAllowPartial, nullptr, nullptr);
}

void CWindow::GetBounds(Rect* bounds) {
    if (!bounds)
        return;
    *bounds = Rect{0, 0, 0, 0};
    if (window)
        GetWindowBounds(window, kWindowStructureRgn, bounds);
}

void CWindow::InstallHandler(EventHandlerProcPtr handler, unsigned long count, const EventTypeSpec* types,
                             void* userData) {
    EventHandlerUPP upp = NewEventHandlerUPP(handler);
    handlers.push_back(upp);
    // Without a window the procedure is still recorded for DestroyHandlers, but it is not
    // installed, and a window built later does not receive it.
    if (window)
        InstallEventHandler(GetWindowEventTarget(window), upp, ItemCount(count), types, userData, nullptr);
}

void CWindow::DestroyHandlers() {
    for (EventHandlerUPP upp : handlers)
        DisposeEventHandlerUPP(upp);
    handlers.clear();
}

void CWindow::Dispose() {
    DestroyHandlers();
    if (window) {
        DisposeWindow(window);
        window = nullptr;
    }
}

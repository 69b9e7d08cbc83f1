/*
 * Edits the name and millimetre factor of one unit in a modal dialog. Show fills the fields, runs
 * the modal loop and afterwards reads result, which WindowHandler sets before it ends the loop. OK
 * ends the loop only once CheckUnitName accepts the name, so Show writes back a checked name.
 */
#include "capture/framework/windows/CUnitWindow.h"

#include "capture/framework/prefs/CPrefsIF.h"
#include "capture/framework/prefs/CUnits.h"
#include "capture/framework/windows/ControlHit.h"
#include "capture/framework/windows/EditorChecks.h"
#include "capture/framework/windows/TextCursor.h"

namespace {
enum : SInt32 { kUnitOk = 1, kUnitCancel = 2, kMillimeters = 2002, kUnitName = 2004 };
}

CUnitWindow::CUnitWindow(CPrefsIF* prefs) : CWindow(CFSTR("main"), CFSTR("NewUnit")), prefs_(prefs) {
    EventTypeSpec hit{kEventClassControl, kEventControlHit};
    InstallHandler(WindowHandler, 1, &hit, this);
    InstallInsertionFilter(GetWindowItem(window, kMillimeters), Handle_TextShouldChangeInRange, this, handlers);
}

// Returns true only when the unit was written; Cancel, a built-in unit, or a missing window or
// unit gives false.
bool CUnitWindow::Show(CUnit* unit) {
    if (!window || !unit)
        return false;
    // CheckUnitName passes this unit to the uniqueness check, so it must be set before the loop
    // starts.
    unit_ = unit;
    CFStringRef name = unit->name.GetValue() ? unit->name.GetValue() : CFSTR("");
    SetWindowTitleWithCFString(window, name);
    SetWindowItemText(window, kUnitName, name);
    CFStringRef factor = FloatToCFString(unit->millimeters.value, "%f");
    SetWindowItemText(window, kMillimeters, factor);
    if (factor)
        CFRelease(factor);
    // A built-in unit can be viewed but not edited: its fields are disabled here, and even OK
    // writes nothing back below.
    const bool builtIn = unit->builtIn.value;
    if (builtIn) {
        DisableWindowItem(window, kUnitName, false);
        DisableWindowItem(window, kMillimeters, false);
    } else {
        EnableWindowItem(window, kUnitName, false);
        EnableWindowItem(window, kMillimeters, false);
        SetFocus(window, kUnitName);
    }
    // Cleared so that an OK from an earlier showing cannot count for this one.
    result = 0;
    CWindow::Show();
    RunAppModalLoopForWindow(window);
    if (builtIn || result != kUnitOk)
        return false;
    CFStringRef factorText = GetWindowItemText(window, kMillimeters);
    CFStringRef nameText = GetWindowItemText(window, kUnitName);
    // Both texts must be available; if either is missing, neither value is changed.
    const bool changed = factorText && nameText;
    if (changed) {
        unit->name.SetValue(nameText);
        unit->millimeters.value = float(CFStringGetDoubleValue(factorText));
    }
    if (factorText)
        CFRelease(factorText);
    if (nameText)
        CFRelease(nameText);
    return changed;
}

OSStatus CUnitWindow::HandleMouseMoved(EventRef event) { return TextCursorForMouse(window, event); }

OSStatus CUnitWindow::Handle_TextShouldChangeInRange(EventHandlerCallRef, EventRef event, void*) {
    return FilterInsertion(event, [](UniChar c) { return (c >= '0' && c <= '9') || c == '.'; });
}

// Tells whether the typed name may be kept, with an alert for an empty or an already used one. A
// field without any text object fails silently, and without preferences the uniqueness check is
// left out.
bool CUnitWindow::CheckUnitName() {
    CFStringRef name = GetWindowItemText(window, kUnitName);
    if (!name)
        return false;
    bool ok = true;
    if (CFStringGetLength(name) == 0) {
        EditorAlert(CFSTR("k_UnitName_Empty"));
        ok = false;
    } else if (prefs_ && !prefs_->GetUnits()->CheckUniqueUnitName(unit_, name)) {
        EditorAlert(CFSTR("k_UnitName_NotUnique"));
        ok = false;
    }
    CFRelease(name);
    return ok;
}

OSStatus CUnitWindow::WindowHandler(EventHandlerCallRef, EventRef event, void* data) {
    auto* self = static_cast<CUnitWindow*>(data);
    switch (ControlHitNumber(event)) {
    case kUnitOk:
        // A refused name keeps the dialog open and puts the focus back on the name field for
        // correction.
        if (!self->CheckUnitName()) {
            SetFocus(self->window, kUnitName);
            return noErr;
        }
        // The result is stored before the loop is told to quit, because Show reads it as soon as
        // the loop returns.
        self->result = kUnitOk;
        QuitAppModalLoopForWindow(self->window);
        return noErr;
    case kUnitCancel:
        self->result = kUnitCancel;
        QuitAppModalLoopForWindow(self->window);
        return noErr;
    default:
        return eventNotHandledErr;
    }
}

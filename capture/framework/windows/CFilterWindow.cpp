/*
 * Edits one filter in a modal window and writes it back only after OK has passed the checks. Show
 * fills the controls from the filter and runs the loop; the button handler ends that loop only
 * when the name and the wavelength are both acceptable, or on Cancel. Show then reads the controls
 * again and stores all three values. The filter being edited is kept in filter_ for the uniqueness
 * checks, so Show has to set it before the loop starts.
 */
#include "capture/framework/windows/CFilterWindow.h"

#include <cerrno>
#include <cstdlib>

#include "capture/framework/prefs/CFluorescencePrefs.h"
#include "capture/framework/windows/ControlHit.h"
#include "capture/framework/windows/EditorChecks.h"
#include "capture/framework/windows/TextCursor.h"

namespace {
enum : SInt32 { kFilterOk = 1, kFilterCancel = 2, kFilterName = 2001, kWavelength = 2002, kActive = 2003 };

// The text's integer value; false when it is not a whole decimal number of the long range.
bool integerOf(CFStringRef text, long* value) {
    // Room for 31 bytes and the terminator; a longer text fails the conversion and counts as no
    // number.
    char buffer[32];
    if (!CFStringGetCString(text, buffer, sizeof buffer, kCFStringEncodingUTF8))
        return false;
    char* end = nullptr;
    // strtol sets errno on overflow but does not clear it on success, so an old ERANGE would
    // reject a good number.
    errno = 0;
    const long v = std::strtol(buffer, &end, 10);
    // Rejects in turn a text without digits, one with something after the number such as "520a",
    // and one beyond the long range.
    if (end == buffer || *end != '\0' || errno == ERANGE)
        return false;
    *value = v;
    return true;
}
}  // namespace

CFilterWindow::CFilterWindow(CFluorescencePrefs* fluorescence)
    : CWindow(CFSTR("main"), CFSTR("NewFilter")), fluorescence_(fluorescence) {
    EventTypeSpec hit{kEventClassControl, kEventControlHit};
    InstallHandler(WindowHandler, 1, &hit, this);
    InstallInsertionFilter(GetWindowItem(window, kWavelength), Handle_TextShouldChangeInRange, this, handlers);
}

bool CFilterWindow::Show(CFilter* filter) {
    if (!window || !filter)
        return false;
    filter_ = filter;
    CFStringRef name = filter->name.GetValue() ? filter->name.GetValue() : CFSTR("");
    SetWindowTitleWithCFString(window, name);
    SetWindowItemText(window, kFilterName, name);
    SetWindowItemTextFromNumber(window, kWavelength, filter->wavelength.value);
    MySetControlValue(window, kActive, filter->active.value ? 1 : 0);
    SetFocus(window, kFilterName);
    // Cleared for each run, so that an OK from an earlier Show cannot count for this one.
    result = 0;
    CWindow::Show();
    RunAppModalLoopForWindow(window);
    if (result != kFilterOk)
        return false;
    CFStringRef wavelengthText = GetWindowItemText(window, kWavelength);
    CFStringRef nameText = GetWindowItemText(window, kFilterName);
    long nm = 0;
    // Both texts and the number are needed before anything is stored, so the filter is changed
    // completely or not at all.
    const bool changed = wavelengthText && nameText && integerOf(wavelengthText, &nm);
    if (changed) {
        filter->active.value = MyGetControlValue(window, kActive) != 0;
        filter->wavelength.value = int32_t(nm);
        filter->name.SetValue(nameText);
    }
    // Released one by one because CFRelease must not be given null, and either text may be
    // missing.
    if (wavelengthText)
        CFRelease(wavelengthText);
    if (nameText)
        CFRelease(nameText);
    return changed;
}

OSStatus CFilterWindow::HandleMouseMoved(EventRef event) { return TextCursorForMouse(window, event); }

OSStatus CFilterWindow::Handle_TextShouldChangeInRange(EventHandlerCallRef, EventRef event, void*) {
    return FilterInsertion(event, [](UniChar c) { return c >= '0' && c <= '9'; });
}

// An empty name and a name already in use each get their own alert; a text that can't be read
// fails without one. Without preferences only the empty name is refused.
bool CFilterWindow::CheckFilterName() {
    CFStringRef name = GetWindowItemText(window, kFilterName);
    if (!name)
        return false;
    bool ok = true;
    if (CFStringGetLength(name) == 0) {
        EditorAlert(CFSTR("k_FilterName_Empty"));
        ok = false;
    } else if (fluorescence_ && !fluorescence_->CheckUniqueDyeName(filter_, name)) {
        EditorAlert(CFSTR("k_FilterName_NotUnique"));
        ok = false;
    }
    CFRelease(name);
    return ok;
}

// The range is checked before uniqueness, so a wavelength that is both out of range and taken
// gives only the range alert.
bool CFilterWindow::CheckWaveLength() {
    CFStringRef text = GetWindowItemText(window, kWavelength);
    if (!text)
        return false;
    long nm = 0;
    bool ok = true;
    if (!integerOf(text, &nm) || !CFluorescencePrefs::CheckValidWaveLength(nm)) {
        EditorAlert(CFSTR("k_Wavelength_OutOfRange"));
        ok = false;
    } else if (fluorescence_ && !fluorescence_->CheckUniqueWaveLength(filter_, nm)) {
        EditorAlert(CFSTR("k_Wavelength_NotUnique"));
        ok = false;
    }
    CFRelease(text);
    return ok;
}

OSStatus CFilterWindow::WindowHandler(EventHandlerCallRef, EventRef event, void* data) {
    auto* self = static_cast<CFilterWindow*>(data);
    switch (ControlHitNumber(event)) {
    case kFilterOk:
        // A failed check leaves the loop running and puts the focus on the field at fault. The
        // name comes first, so the wavelength is not checked until the name passes.
        if (!self->CheckFilterName()) {
            SetFocus(self->window, kFilterName);
            return noErr;
        }
        if (!self->CheckWaveLength()) {
            SetFocus(self->window, kWavelength);
            return noErr;
        }
        self->result = kFilterOk;
        QuitAppModalLoopForWindow(self->window);
        return noErr;
    case kFilterCancel:
        self->result = kFilterCancel;
        QuitAppModalLoopForWindow(self->window);
        return noErr;
    default:
        return eventNotHandledErr;
    }
}

// The time lapse page: series folder, single images or a movie, the protocol, and the three related
// quantities total time T, interval I and number of images N (T = N x I, one of them locked). Every
// change is written into the group at once.

#include "capture/framework/prefs/CPrefsGroups.h"
#include "capture/framework/util/WindowItems.h"
#include "capture/framework/windows/CPrefsWindow.h"
#include "platform/carbon/Appearance.h"
#include "platform/carbon/MacMemory.h"
#include "platform/carbon/Resources.h"
#include "platform/quicktime/Components.h"
#include "platform/quicktime/ImageCompression.h"

#include <cstdint>

namespace {

// The ids carry the layout: base + 1 to base + 4 are hours, minutes, seconds and milliseconds,
// followed by the arrows and the lock. QuantityOf, TimeLapse_TakeField and TimeLapse_Step compute
// with these distances, so renumbering a control affects them too.
enum : SInt32 {
    kSeriesPath = 411, kSaveAs = 420, kMovieSetup = 421, kProtocol = 430, kMinimal = 440,
    kTotalGroup = 450, kTotalBase = 4500, kTotalArrows = 4505, kTotalLock = 4506,
    kIntervalGroup = 460, kIntervalBase = 4600, kIntervalArrows = 4605, kIntervalLock = 4606,
    kImagesGroup = 470, kImages = 4701, kImagesArrows = 4702, kImagesLock = 4703
};
enum : SInt16 { kUnlockedIcon = 6600, kLockedIcon = 6601 };

// The largest time the four fields can show: 356400000 for 99 hours, 3540000 for 59 minutes, 59000
// for 59 seconds, and 999.
constexpr int64_t kMaxTime = 359999999;  // 99:59:59:999
constexpr int64_t kMaxImages = 32767;
// This table and the next two are indexed by field position, in the same order as partOf and the
// control ids.
constexpr int64_t kStep[] = {3600000, 60000, 1000, 1};  // hours, minutes, seconds, milliseconds
constexpr int32_t kPartMax[] = {99, 59, 59, 999};
constexpr SInt32 kDigits[] = {2, 2, 2, 3};

// Zero is refused as well as anything above the limit, so an interval that passes can be divided
// by.
bool validTime(int64_t t) { return t >= 1 && t <= kMaxTime; }

// The signed type lets TimeLapse_Step subtract below zero and have validTime refuse the result,
// where an unsigned value would wrap.
int64_t total(const CTimeLapsePrefs& tl) { return int64_t(tl.Get_TimeLapse_TotalTime()); }
int64_t interval(const CTimeLapsePrefs& tl) { return int64_t(tl.Get_TimeLapse_IntervalTime()); }

// A field's text as a number: false unless every character is a digit (an empty text is 0).
bool digitsOf(CFStringRef text, int64_t* value) {
    if (!text)
        return false;
    const CFIndex n = CFStringGetLength(text);
    int64_t v = 0;
    for (CFIndex i = 0; i < n; ++i) {
        const UniChar c = CFStringGetCharacterAtIndex(text, i);
        if (c < '0' || c > '9')
            return false;
        // Growth stops once the limit is passed, so v stays below 3600000000 however long the text
        // is. The loop still runs on, because a later character may turn out not to be a digit.
        if (v <= kMaxTime)  // longer texts fit no field anyway
            v = v * 10 + (c - '0');
    }
    *value = v;
    return true;
}

// Returns a reference, so the same function serves to read a part and to replace it.
int32_t& partOf(Time& t, int index) {
    switch (index) {
    case 0:
        return t.hours;
    case 1:
        return t.minutes;
    case 2:
        return t.seconds;
    default:
        return t.milliseconds;
    }
}

}  // namespace

// The arrows count as part of their quantity, but the lock buttons do not: 4501 to 4505 give
// Total, while 4506 gives None.
CPrefsWindow::Quantity CPrefsWindow::QuantityOf(SInt32 number) {
    if (number > kTotalBase && number <= kTotalArrows)
        return Quantity::Total;
    if (number > kIntervalBase && number <= kIntervalArrows)
        return Quantity::Interval;
    if (number == kImages || number == kImagesArrows)
        return Quantity::Images;
    return Quantity::None;
}

// ---- filling

void CPrefsWindow::TimeLapse_PrefsToWindow() {
    CTimeLapsePrefs* tl = prefs_ ? prefs_->GetTimeLapsePrefs() : nullptr;
    if (!tl || !window)
        return;
    // The control counts its choices from 1, where 1 means single images and 2 a movie.
    MySetControlValue(window, kSaveAs, tl->saveAsMovie.value ? 2 : 1);
    TimeLapse_EnableSetupButton();
    TimeLapse_SetAutoSaveTargetString();
    TimeLapse_EnableTimeSettings();
    // Stored values 0 to 2 map to choices 1 to 3. Anything else leaves the control as it is.
    if (tl->dealProtocol.value >= 0 && tl->dealProtocol.value <= 2)
        MySetControlValue(window, kProtocol, SInt16(tl->dealProtocol.value + 1));
    TimeLapse_ImagesToWindow();
    TimeLapse_TimesToWindow();
}

namespace {
// Splits a time into its four fields. For example, 3723004 ms is 1 h, 2 min, 3 s and 4 ms, written
// to base + 1 up to base + 4.
void timeToFields(WindowRef window, SInt32 base, int64_t milliseconds) {
    Time t = CTimeLapsePrefs::FromMilliseconds(uint64_t(milliseconds));
    for (int i = 0; i < 4; ++i)
        SetWindowItemTextFromNumber(window, base + 1 + i, partOf(t, i), kDigits[i]);
}
}  // namespace

void CPrefsWindow::TimeLapse_TotalToWindow() {
    if (CTimeLapsePrefs* tl = prefs_ ? prefs_->GetTimeLapsePrefs() : nullptr)
        timeToFields(window, kTotalBase, total(*tl));
}

void CPrefsWindow::TimeLapse_IntervalToWindow() {
    if (CTimeLapsePrefs* tl = prefs_ ? prefs_->GetTimeLapsePrefs() : nullptr)
        timeToFields(window, kIntervalBase, interval(*tl));
}

void CPrefsWindow::TimeLapse_ImagesToWindow() {
    if (CTimeLapsePrefs* tl = prefs_ ? prefs_->GetTimeLapsePrefs() : nullptr)
        SetWindowItemTextFromNumber(window, kImages, tl->images.value);
}

void CPrefsWindow::TimeLapse_QuantityToWindow(Quantity q) {
    switch (q) {
    case Quantity::Total:
        TimeLapse_TotalToWindow();
        break;
    case Quantity::Interval:
        TimeLapse_IntervalToWindow();
        break;
    case Quantity::Images:
        TimeLapse_ImagesToWindow();
        break;
    default:
        break;
    }
}

// With the minimal interval in use, the total and the interval have no meaning to show, so their
// fields are blanked. The stored times are not touched and reappear when the option is switched
// off.
void CPrefsWindow::TimeLapse_TimesToWindow() {
    CTimeLapsePrefs* tl = prefs_ ? prefs_->GetTimeLapsePrefs() : nullptr;
    if (!tl || !window)
        return;
    if (!tl->useMinimalInterval.value) {
        MySetControlValue(window, kMinimal, 2);
        TimeLapse_TotalToWindow();
        TimeLapse_IntervalToWindow();
        return;
    }
    MySetControlValue(window, kMinimal, 1);
    for (SInt32 base : {kTotalBase, kIntervalBase})
        for (SInt32 i = 1; i <= 4; ++i)
            ClearWindowItemText(window, base + i);
}

// Locks the quantity that the user may not edit. With the minimal interval just the number of
// images stays editable and the lock buttons vanish; otherwise lockedItem picks one group, with 0
// for total, 1 for interval and 2 for images.
void CPrefsWindow::TimeLapse_EnableTimeSettings() {
    CTimeLapsePrefs* tl = prefs_ ? prefs_->GetTimeLapsePrefs() : nullptr;
    if (!tl || !window)
        return;
    if (tl->useMinimalInterval.value) {
        TimeLapse_Lock_TotalTime(true);
        TimeLapse_Lock_IntervalTime(true);
        TimeLapse_Lock_Images(false);
        for (SInt32 lock : {kTotalLock, kIntervalLock, kImagesLock})
            HideWindowItem(window, lock);
        return;
    }
    for (SInt32 lock : {kTotalLock, kIntervalLock, kImagesLock})
        ShowWindowItem(window, lock, true);
    const int32_t locked = tl->lockedItem.value;
    if (locked < 0 || locked > 2)
        return;
    TimeLapse_Lock_TotalTime(locked == 0);
    TimeLapse_Lock_IntervalTime(locked == 1);
    TimeLapse_Lock_Images(locked == 2);
}

namespace {
// Switches a whole group and its lock icon together, then redraws the button at once so that the
// new icon shows.
void lockGroup(WindowRef window, SInt32 group, SInt32 button, bool locked) {
    if (locked)
        DisableWindowItem(window, group, true);
    else
        EnableWindowItem(window, group, true);
    SetButtonIcon(window, button, locked ? kLockedIcon : kUnlockedIcon);
    if (ControlRef c = GetWindowItem(window, button))
        Draw1Control(c);
}
}  // namespace

void CPrefsWindow::TimeLapse_Lock_TotalTime(bool locked) { lockGroup(window, kTotalGroup, kTotalLock, locked); }
void CPrefsWindow::TimeLapse_Lock_IntervalTime(bool locked) {
    lockGroup(window, kIntervalGroup, kIntervalLock, locked);
}
void CPrefsWindow::TimeLapse_Lock_Images(bool locked) { lockGroup(window, kImagesGroup, kImagesLock, locked); }

void CPrefsWindow::TimeLapse_EnableSetupButton() {
    CTimeLapsePrefs* tl = prefs_ ? prefs_->GetTimeLapsePrefs() : nullptr;
    if (tl && tl->saveAsMovie.value)
        EnableWindowItem(window, kMovieSetup, true);
    else
        DisableWindowItem(window, kMovieSetup, true);
}

// Runs the standard compression dialog, starting from the stored settings if there are any.
// Without a group or a dialog component nothing happens.
void CPrefsWindow::TimeLapse_DealMovieSetup() {
    CTimeLapsePrefs* tl = prefs_ ? prefs_->GetTimeLapsePrefs() : nullptr;
    ComponentInstance dialog = tl ? OpenDefaultComponent(StandardCompressionType, StandardCompressionSubTypeImage)
                                  : nullptr;
    if (!dialog)
        return;
    PicHandle test = GetPicture(128);
    // The picture is an optional preview. The second flag keeps it from influencing the
    // compression settings, which come from the stored ones.
    if (test)
        SCSetTestImagePictHandle(dialog, test, nullptr, scPreferScaling | scDontDetermineSettingsFromTestImage);
    if (tl->movieSettings.value)
        SCSetSettingsFromAtomContainer(dialog, tl->movieSettings.value);
    // A cancelled dialog does not return noErr, so the stored settings survive it.
    if (SCRequestImageSettings(dialog) == noErr) {
        QTAtomContainer settings = nullptr;
        if (SCGetSettingsAsAtomContainer(dialog, &settings) == noErr && settings) {
            tl->movieSettings.SetValue(settings);
            DisposeHandle(settings);
        }
    }
    // The dialog is closed before the picture is released, as it was given the picture's handle.
    CloseComponent(dialog);
    if (test)
        ReleaseResource(reinterpret_cast<Handle>(test));
}

void CPrefsWindow::TimeLapse_SetAutoSaveTargetString() {
    if (CTimeLapsePrefs* tl = prefs_ ? prefs_->GetTimeLapsePrefs() : nullptr)
        ShowFolderTarget(window, kSeriesPath, tl->autoSaveTarget.value);
}

void CPrefsWindow::TimeLapse_GetAutoSaveTarget() {
    if (CTimeLapsePrefs* tl = prefs_ ? prefs_->GetTimeLapsePrefs() : nullptr) {
        ChooseFolderTarget(tl->autoSaveTarget);
        TimeLapse_SetAutoSaveTargetString();
    }
}

// Stores a null target and then refreshes the path text, so the display follows the reset.
void CPrefsWindow::TimeLapse_DefaultAutoSaveTarget() {
    if (CTimeLapsePrefs* tl = prefs_ ? prefs_->GetTimeLapsePrefs() : nullptr) {
        tl->autoSaveTarget.SetValue(nullptr);
        TimeLapse_SetAutoSaveTargetString();
    }
}

void CPrefsWindow::TimeLapse_ShowAutoSaveTarget() {
    if (CTimeLapsePrefs* tl = prefs_ ? prefs_->GetTimeLapsePrefs() : nullptr)
        OpenFolderTarget(tl->autoSaveTarget.value);
}

// ---- the calculation

bool CPrefsWindow::TimeLapse_Calc_Total() {
    CTimeLapsePrefs* tl = prefs_ ? prefs_->GetTimeLapsePrefs() : nullptr;
    if (!tl)
        return false;
    // Widened before multiplying, because 32767 images at the longest interval far exceed 32 bits.
    const int64_t t = int64_t(tl->images.value) * interval(*tl);
    if (!validTime(t))
        return false;
    tl->Set_TimeLapse_TotalTime(uint64_t(t));
    TimeLapse_TotalToWindow();
    return true;
}

// A stored N of 0 or less (a damaged file) is refused rather than divided by.
bool CPrefsWindow::TimeLapse_Calc_Interval() {
    CTimeLapsePrefs* tl = prefs_ ? prefs_->GetTimeLapsePrefs() : nullptr;
    if (!tl || tl->images.value <= 0)
        return false;
    // The division drops the remainder: 10000 ms over 3 images gives 3333 ms. A total of 5 ms over
    // 10 images gives 0, which validTime refuses.
    const int64_t i = total(*tl) / int64_t(tl->images.value);
    if (!validTime(i))
        return false;
    tl->Set_TimeLapse_IntervalTime(uint64_t(i));
    TimeLapse_IntervalToWindow();
    return true;
}

// Counts the whole intervals that fit in the total: 10000 ms at 3000 ms gives 3 images. A total
// shorter than the interval gives 0 and is refused.
bool CPrefsWindow::TimeLapse_Calc_Images() {
    CTimeLapsePrefs* tl = prefs_ ? prefs_->GetTimeLapsePrefs() : nullptr;
    if (!tl)
        return false;
    const int64_t t = total(*tl), i = interval(*tl);
    // The zero test guards the division against a stored interval of 0.
    const int64_t n = t != 0 && i != 0 ? t / i : 0;
    if (n < 1 || n > kMaxImages)
        return false;
    tl->images.value = int32_t(n);
    TimeLapse_ImagesToWindow();
    return true;
}

// Called after the total has changed, to adjust the quantity that is neither edited nor locked:
// the images if the interval is locked, the interval if the images are. With the minimal interval
// the three are independent, so any edit is accepted without calculation.
bool CPrefsWindow::TimeLapse_Calc_FromTotal() {
    CTimeLapsePrefs* tl = prefs_ ? prefs_->GetTimeLapsePrefs() : nullptr;
    if (!tl || tl->useMinimalInterval.value)
        return tl != nullptr;
    switch (tl->lockedItem.value) {
    case 1:
        return TimeLapse_Calc_Images();
    case 2:
        return TimeLapse_Calc_Interval();
    default:
        return true;
    }
}

// The counterpart for a changed interval: a locked total makes the images follow, and locked
// images make the total follow.
bool CPrefsWindow::TimeLapse_Calc_FromInterval() {
    CTimeLapsePrefs* tl = prefs_ ? prefs_->GetTimeLapsePrefs() : nullptr;
    if (!tl || tl->useMinimalInterval.value)
        return tl != nullptr;
    switch (tl->lockedItem.value) {
    case 0:
        return TimeLapse_Calc_Images();
    case 2:
        return TimeLapse_Calc_Total();
    default:
        return true;
    }
}

// The counterpart for a changed number of images: a locked total makes the interval follow, and a
// locked interval makes the total follow.
bool CPrefsWindow::TimeLapse_Calc_FromImages() {
    CTimeLapsePrefs* tl = prefs_ ? prefs_->GetTimeLapsePrefs() : nullptr;
    if (!tl || tl->useMinimalInterval.value)
        return tl != nullptr;
    switch (tl->lockedItem.value) {
    case 0:
        return TimeLapse_Calc_Interval();
    case 1:
        return TimeLapse_Calc_Total();
    default:
        return true;
    }
}

// Brings the three quantities back into agreement when the minimal interval is switched off, since
// N could be changed alone until then. With T = 60000, I = 1000 and N = 100, a lock on total or
// interval sets N to 60, while a lock on images sets T to 100000.
bool CPrefsWindow::TimeLapse_Recalculate() {
    CTimeLapsePrefs* tl = prefs_ ? prefs_->GetTimeLapsePrefs() : nullptr;
    if (!tl)
        return false;
    if (tl->images.value > 0) {
        const int64_t q = total(*tl) / int64_t(tl->images.value);
        if (q == 0)
            tl->Set_TimeLapse_IntervalTime(1);
        else if (q > kMaxTime)
            tl->Set_TimeLapse_IntervalTime(uint64_t(kMaxTime));
    }
    switch (tl->lockedItem.value) {
    case 0:
    case 1:
        return TimeLapse_Calc_Images();
    case 2:
        return TimeLapse_Calc_Total();
    default:
        return false;
    }
}

// ---- control hits

void CPrefsWindow::TimeLapse_Hit(SInt32 number) {
    CTimeLapsePrefs* tl = prefs_ ? prefs_->GetTimeLapsePrefs() : nullptr;
    if (!tl || !window)
        return;
    const SInt16 value = MyGetControlValue(window, number);
    switch (number) {
    case kSaveAs:
        tl->saveAsMovie.value = value != 1;
        TimeLapse_EnableSetupButton();
        break;
    case kMovieSetup:
        TimeLapse_DealMovieSetup();
        break;
    case kProtocol:
        if (value >= 1 && value <= 3)
            tl->dealProtocol.value = value - 1;
        break;
    case kMinimal:
        // The flag is set first because the two refresh calls at the end read it. The
        // recalculation comes before them so that the fields show the adjusted times.
        tl->useMinimalInterval.value = value == 1;
        if (value != 1)
            TimeLapse_Recalculate();
        TimeLapse_EnableTimeSettings();
        TimeLapse_TimesToWindow();
        break;
    case kTotalLock:
    case kIntervalLock:
    case kImagesLock:
        // Moving the lock changes no quantity, so enabling the groups anew is enough and nothing
        // is recalculated.
        tl->lockedItem.value = number == kTotalLock ? 0 : number == kIntervalLock ? 1 : 2;
        TimeLapse_EnableTimeSettings();
        break;
    default:
        break;
    }
}

// ---- editing one quantity

bool CPrefsWindow::TimeLapse_TakeField(SInt32 number, int64_t value) {
    CTimeLapsePrefs* tl = prefs_ ? prefs_->GetTimeLapsePrefs() : nullptr;
    const Quantity q = QuantityOf(number);
    if (!tl || q == Quantity::None)
        return false;
    if (q == Quantity::Images) {
        if (value < 1 || value > kMaxImages)
            return false;
        const int32_t old = tl->images.value;
        // Stored before calculating, because TimeLapse_Calc_FromImages reads N from the group.
        tl->images.value = int32_t(value);
        if (TimeLapse_Calc_FromImages())
            return true;
        tl->images.value = old;
        return false;
    }
    // Turns the id into a part index: 4503 is seconds, index 2, with a maximum of 59. The arrows'
    // id gives 4 and is refused.
    const int index = int(number - (q == Quantity::Total ? kTotalBase : kIntervalBase)) - 1;
    if (index < 0 || index > 3 || value < 0 || value > kPartMax[index])
        return false;
    CPrefsVal_Time& field = q == Quantity::Total ? tl->totalTime : tl->intervalTime;
    const Time old = field.GetValue();
    Time t = old;
    partOf(t, index) = int32_t(value);
    field.SetValue(t);
    // A part may be 0 as long as the whole time is not. With a total of 5 s, typing 0 seconds
    // makes the sum 0, so the old time is restored.
    if (validTime(int64_t(CTimeLapsePrefs::Milliseconds(t))) &&
        (q == Quantity::Total ? TimeLapse_Calc_FromTotal() : TimeLapse_Calc_FromInterval()))
        return true;
    field.SetValue(old);
    return false;
}

// Moves a quantity by one step for an arrow click. Like a typed value, a step that leads to an
// impossible combination is undone, but without a beep.
void CPrefsWindow::TimeLapse_Step(Quantity q, ControlPartCode part) {
    CTimeLapsePrefs* tl = prefs_ ? prefs_->GetTimeLapsePrefs() : nullptr;
    if (!tl || (part != kControlUpButtonPart && part != kControlDownButtonPart))
        return;
    const bool up = part == kControlUpButtonPart;
    if (q == Quantity::Images) {
        SetFocus(window, kImages);
        const int32_t old = tl->images.value;
        // Stops at 32767 upwards and at 1 downwards, before anything is stored.
        if (up ? old > kMaxImages - 1 : old < 2)
            return;
        tl->images.value = up ? old + 1 : old - 1;
        if (!TimeLapse_Calc_FromImages()) {
            tl->images.value = old;
            return;
        }
        TimeLapse_ImagesToWindow();
        SelectAllText(window, kImages);
        return;
    }
    const SInt32 base = q == Quantity::Total ? kTotalBase : kIntervalBase;
    SInt32 field = GetFocus(window);
    // The field with the focus sets the step size. If the focus is outside this group's four
    // fields, it moves to milliseconds and the step is 1.
    if (field <= base || field > base + 4) {
        field = base + 4;
        SetFocus(window, field);
    }
    const int64_t step = kStep[field - base - 1];
    const int64_t old = q == Quantity::Total ? total(*tl) : interval(*tl);
    // Stepping works on the whole time, so it carries over between fields: 00:00:59:000 plus one
    // second is 59000 + 1000 = 60000, shown as 00:01:00:000.
    const int64_t next = up ? old + step : old - step;
    if (!validTime(next))
        return;
    const auto store = [&](int64_t v) {
        if (q == Quantity::Total)
            tl->Set_TimeLapse_TotalTime(uint64_t(v));
        else
            tl->Set_TimeLapse_IntervalTime(uint64_t(v));
    };
    store(next);
    if (!(q == Quantity::Total ? TimeLapse_Calc_FromTotal() : TimeLapse_Calc_FromInterval())) {
        store(old);
        return;
    }
    TimeLapse_QuantityToWindow(q);
    SelectAllText(window, field);
}

// The three arrow actions differ just in the quantity they pass on; the object comes from the
// control, since the callback carries no user data.
void CPrefsWindow::TimeLapse_ControlAction_Total(ControlRef control, ControlPartCode part) {
    if (CPrefsWindow* self = FromControl(control))
        self->TimeLapse_Step(Quantity::Total, part);
}

void CPrefsWindow::TimeLapse_ControlAction_Interval(ControlRef control, ControlPartCode part) {
    if (CPrefsWindow* self = FromControl(control))
        self->TimeLapse_Step(Quantity::Interval, part);
}

void CPrefsWindow::TimeLapse_ControlAction_Images(ControlRef control, ControlPartCode part) {
    if (CPrefsWindow* self = FromControl(control))
        self->TimeLapse_Step(Quantity::Images, part);
}

// ---- typing

ControlKeyFilterResult CPrefsWindow::TimeLapse_EditFilter(ControlRef, SInt16*, SInt16* charCode, EventModifiers*) {
    const SInt16 c = charCode ? *charCode : 0;
    if (c == 8 || c == 127 || (c >= 28 && c <= 31) || (c >= '0' && c <= '9'))
        return kControlKeyFilterPassKey;
    SysBeep(1);
    return kControlKeyFilterBlockKey;
}

// Lets the field take the key first and then judges the resulting text as a whole, because whether
// a digit is acceptable depends on where it lands. A refused result is replaced by the text from
// before the key.
OSStatus CPrefsWindow::TimeLapse_KeyHandler(EventHandlerCallRef call, EventRef event, void* data) {
    auto* field = static_cast<ControlRef>(data);
    CPrefsWindow* self = FromControl(field);
    if (!self || !self->window || GetEventClass(event) != kEventClassKeyboard ||
        (GetEventKind(event) != kEventRawKeyDown && GetEventKind(event) != kEventRawKeyRepeat))
        return eventNotHandledErr;
    char c = 0;
    GetEventParameter(event, kEventParamKeyMacCharCodes, typeChar, nullptr, 1, nullptr, &c);
    const unsigned char key = static_cast<unsigned char>(c);
    // Tab and the arrow keys move the focus or the cursor without changing the text, so there is
    // nothing to check.
    if (key == 9 || (key >= 28 && key <= 31))
        return eventNotHandledErr;
    ControlID id{};
    GetControlID(field, &id);
    // Has to be fetched before the key is passed on, as it is the text to return to.
    CFStringRef before = GetWindowItemText(self->window, id.id);
    CallNextEventHandler(call, event);
    CFStringRef after = GetWindowItemText(self->window, id.id);
    int64_t value = 0;
    // An emptied field counts as 0. That is acceptable for a time part while another part is above
    // 0, but is refused for the number of images.
    if (digitsOf(after, &value) && self->TimeLapse_TakeField(id.id, value)) {
        self->TimeLapse_QuantityToWindow(QuantityOf(id.id));
    } else {
        SysBeep(1);
        if (before)
            SetWindowItemText(self->window, id.id, before);
        SelectAllText(self->window, id.id);
    }
    if (before)
        CFRelease(before);
    if (after)
        CFRelease(after);
    // The key was already passed on above, so it is reported as handled; otherwise it would be
    // processed a second time.
    return noErr;
}

// Checks a field's text as it stands, without a copy of the earlier text to fall back on. When the
// value is refused, the display is rebuilt from the group, where TimeLapse_TakeField has left the
// old values in place.
void CPrefsWindow::TimeLapse_EditTextValidator(ControlRef control) {
    CPrefsWindow* self = FromControl(control);
    if (!self || !self->window)
        return;
    ControlID id{};
    GetControlID(control, &id);
    CFStringRef text = GetWindowItemText(self->window, id.id);
    int64_t value = 0;
    const bool digits = digitsOf(text, &value);
    // Released before the early return below; from here on just the number is needed.
    if (text)
        CFRelease(text);
    if (!digits)
        return;  // pasted text that is no number is left for the user to mend
    const Quantity q = QuantityOf(id.id);
    if (self->TimeLapse_TakeField(id.id, value)) {
        self->TimeLapse_QuantityToWindow(q);
        return;
    }
    SysBeep(1);
    self->TimeLapse_QuantityToWindow(q);
    SelectAllText(self->window, id.id);
}

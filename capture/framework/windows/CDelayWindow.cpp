/*
 * Edits a delay as three numbers that can each be typed into a field or stepped with arrows. The
 * members hours_, minutes_ and seconds_ hold the last valid values; KeyHandler and ArrowAction
 * both find theirs through Part, update it, bring the other control into line and redraw the
 * texts. A timer redraws the clock times each second while the sheet is open. The button handler
 * writes the members, not the field texts, back to the preferences and ends the modal loop in
 * Show.
 */
#include "capture/framework/windows/CDelayWindow.h"

#include "capture/framework/prefs/CPrefsGroups.h"
#include "capture/framework/prefs/CPrefsIF.h"
#include "capture/framework/windows/ControlHit.h"
#include "capture/framework/windows/DelayTexts.h"
#include "capture/framework/windows/TextCursor.h"

namespace {
// The arrows of a field carry the field's number plus 2 (4 and 6, 7 and 9, 10 and 12). KeyHandler
// relies on that distance, so renumbering must keep it.
enum : SInt32 {
    kDelayOk = 1,
    kDelayCancel = 2,
    kHours = 4,
    kHoursArrows = 6,
    kMinutes = 7,
    kMinutesArrows = 9,
    kSeconds = 10,
    kSecondsArrows = 12,
    kDelayText = 14,
    kDelayNowText = 17,
    kDelayStartText = 18
};
}

CDelayWindow::CDelayWindow(CPrefsIF* prefs) : CWindow(CFSTR("main"), CFSTR("Delay")), prefs_(prefs) {
    ConstructWindow();
    ToGui();
    idleTimerUPP_ = NewEventLoopTimerUPP(IdleTimer);
    InstallEventLoopTimer(GetMainEventLoop(), kEventDurationSecond, kEventDurationSecond, idleTimerUPP_, this,
                          &idleTimer_);
}

CDelayWindow::~CDelayWindow() {
    DestructWindow();
    if (idleTimer_)
        RemoveEventLoopTimer(idleTimer_);
    if (idleTimerUPP_)
        DisposeEventLoopTimerUPP(idleTimerUPP_);
}

void CDelayWindow::ConstructWindow() {
    EventTypeSpec hit{kEventClassControl, kEventControlHit};
    InstallHandler(WindowHandler, 1, &hit, this);
    keyHandlerUPP_ = NewEventHandlerUPP(KeyHandler);
    keyFilterUPP_ = NewControlKeyFilterUPP(Delay_EditFilter);
    // Command events are included because a command such as Paste can change a field's text
    // without a plain key press; KeyHandler then checks the outcome in the same way.
    static const EventTypeSpec kKeys[] = {{kEventClassKeyboard, kEventRawKeyDown},
                                          {kEventClassKeyboard, kEventRawKeyRepeat},
                                          {kEventClassCommand, kEventCommandProcess}};
    for (SInt32 field : {kHours, kMinutes, kSeconds}) {
        if (ControlRef c = GetWindowItem(window, field)) {
            InstallControlEventHandler(c, keyHandlerUPP_, 3, kKeys, this, nullptr);
            SetControlKeyFilter(window, field, keyFilterUPP_);
        }
    }
}

// Called first by the destructor. The window has to go before the procedures, as its handlers and
// controls still point at them, and the pointers are cleared so that none is released twice.
void CDelayWindow::DestructWindow() {
    // The window's handlers go with the window; the procedures are ours to release.
    Dispose();
    if (keyFilterUPP_)
        DisposeControlKeyFilterUPP(keyFilterUPP_);
    if (keyHandlerUPP_)
        DisposeEventHandlerUPP(keyHandlerUPP_);
    for (ControlActionUPP upp : {hoursActionUPP_, minutesActionUPP_, secondsActionUPP_})
        if (upp)
            DisposeControlActionUPP(upp);
    keyFilterUPP_ = nullptr;
    keyHandlerUPP_ = nullptr;
    hoursActionUPP_ = minutesActionUPP_ = secondsActionUPP_ = nullptr;
}

// Maps a field or its arrows to the same stored value, so typing and stepping share one limit. For
// any other number it returns null and leaves both outputs untouched, which callers handed a
// control from an event must check.
SInt32* CDelayWindow::Part(SInt32 number, SInt32* maximum, SInt32* field) {
    switch (number) {
    case kHours:
    case kHoursArrows:
        *maximum = 99;
        *field = kHours;
        return &hours_;
    case kMinutes:
    case kMinutesArrows:
        *maximum = 59;
        *field = kMinutes;
        return &minutes_;
    case kSeconds:
    case kSecondsArrows:
        *maximum = 59;
        *field = kSeconds;
        return &seconds_;
    default:
        return nullptr;
    }
}

void CDelayWindow::ToGui() {
    if (prefs_) {
        const Time t = prefs_->GetTimeLapsePrefs()->delayTime.GetValue();
        hours_ = t.hours;
        minutes_ = t.minutes;
        seconds_ = t.seconds;
        // The sheet does not show the milliseconds; they are kept only to be written back
        // unchanged with the rest.
        milliseconds_ = t.milliseconds;
    }
    SetWindowItemTextFromNumber(window, kHours, hours_, 2);
    SetWindowItemTextFromNumber(window, kMinutes, minutes_, 2);
    SetWindowItemTextFromNumber(window, kSeconds, seconds_, 2);
    ControlActionUPP* upps[] = {&hoursActionUPP_, &minutesActionUPP_, &secondsActionUPP_};
    const SInt32 arrows[] = {kHoursArrows, kMinutesArrows, kSecondsArrows};
    for (int i = 0; i < 3; ++i) {
        ControlRef c = GetWindowItem(window, arrows[i]);
        if (!c)
            continue;
        SInt32 maximum = 0, field = 0;
        SInt32* part = Part(arrows[i], &maximum, &field);
        *upps[i] = NewControlActionUPP(ArrowAction);
        SetControlAction(c, *upps[i]);
        // An action procedure gets no user data, so the control's reference carries the window to
        // ArrowAction.
        SetControlReference(c, reinterpret_cast<intptr_t>(this));
        // The range is set before the value because the Control Manager keeps a value inside the
        // current range.
        SetControl32BitMinimum(c, 0);
        SetControl32BitMaximum(c, maximum);
        SetControl32BitValue(c, *part);
    }
    RefreshDelay();
    RefreshTimes();
    SetFocus(window, kHours);
    SelectAllText(window, kHours);
}

// The start time moves on with the clock while the sheet is open, so the idle timer calls this
// too. A delay of 1:30:00 puts the start 5400 seconds after now.
void CDelayWindow::RefreshTimes() {
    const unsigned long long now = NowSeconds1904();
    SetDateTimeItem(window, kDelayNowText, now);
    const long long delay = (long long)hours_ * 3600 + (long long)minutes_ * 60 + seconds_;
    SetDateTimeItem(window, kDelayStartText, now + (unsigned long long)(delay > 0 ? delay : 0));
}

void CDelayWindow::RefreshDelay() {
    SetTimeItem(window, kDelayText, (unsigned long long)(hours_ > 0 ? hours_ : 0), unsigned(minutes_),
                unsigned(seconds_));
}

bool CDelayWindow::Show() {
    if (!window)
        Create();
    if (!window)
        return false;
    ShowAsSheet(nullptr);
    RunAppModalLoopForWindow(window);
    return result == kDelayOk;
}

OSStatus CDelayWindow::HandleMouseMoved(EventRef event) { return TextCursorForMouse(window, event); }

// Passes digits and the keys needed for editing: backspace (8), forward delete (127) and the four
// arrow keys (28 to 31). Other characters are blocked with a beep, and a null charCode counts as 0
// and is blocked too.
ControlKeyFilterResult CDelayWindow::Delay_EditFilter(ControlRef, SInt16*, SInt16* charCode, EventModifiers*) {
    const SInt16 c = charCode ? *charCode : 0;
    if (c == 8 || c == 127 || (c >= 28 && c <= 31) || (c >= '0' && c <= '9'))
        return kControlKeyFilterPassKey;
    SysBeep(1);
    return kControlKeyFilterBlockKey;
}

// Lets the field take the key first and judges the resulting text afterwards. Tab and the arrow
// keys are passed straight on, since they move the focus or the cursor and leave the number alone.
OSStatus CDelayWindow::KeyHandler(EventHandlerCallRef call, EventRef event, void* data) {
    auto* self = static_cast<CDelayWindow*>(data);
    char key = 0;
    GetEventParameter(event, kEventParamKeyMacCharCodes, typeChar, nullptr, sizeof key, nullptr, &key);
    if (GetEventClass(event) == kEventClassKeyboard && (key == '\t' || (key >= 28 && key <= 31)))
        return eventNotHandledErr;
    ControlRef control = nullptr;
    GetEventParameter(event, kEventParamDirectObject, typeControlRef, nullptr, sizeof control, nullptr, &control);
    // Must precede the reading of the number below, which would otherwise still see the text from
    // before the key.
    CallNextEventHandler(call, event);
    ControlID id{};
    // A command event does not name a control as its object, so the field with the keyboard focus
    // is taken instead.
    if (!control)
        GetKeyboardFocus(self->window, &control);
    if (!control || GetControlID(control, &id) != noErr)
        return noErr;
    SInt32 maximum = 0, field = 0;
    SInt32* part = self->Part(id.id, &maximum, &field);
    if (!part)
        return noErr;
    const SInt32 number = GetNumberFromGontrol(control);
    // A number out of range is replaced by the last valid one. In the minutes, typing 7 stores 7;
    // a following 5 makes 75, which is above 59, so the field goes back to 07.
    if (number < 0 || number > maximum) {
        SysBeep(1);
        SetWindowItemTextFromNumber(self->window, field, *part, 2);
        return noErr;
    }
    *part = number;
    // Keeps the arrows at the typed number, so that the next step continues from it.
    MySetControlValue(self->window, field + 2, SInt16(number));
    self->RefreshTimes();
    self->RefreshDelay();
    return noErr;
}

void CDelayWindow::ArrowAction(ControlRef control, ControlPartCode part) {
    auto* self = reinterpret_cast<CDelayWindow*>(GetControlReference(control));
    ControlID id{};
    if (!self || GetControlID(control, &id) != noErr)
        return;
    SInt32 maximum = 0, field = 0;
    SInt32* stored = self->Part(id.id, &maximum, &field);
    if (!stored)
        return;
    SetFocus(self->window, field);
    SelectAllText(self->window, field);
    // The platform's arrows have stepped the value already (kept inside 0..maximum).
    (void)part;
    const SInt32 value = GetControl32BitValue(control);
    // Nothing changes when the value is already at its limit, so the texts are not rewritten.
    if (value == *stored)
        return;
    *stored = value;
    SetWindowItemTextFromNumber(self->window, field, value, 2);
    SelectAllText(self->window, field);
    self->RefreshTimes();
    self->RefreshDelay();
}

void CDelayWindow::IdleTimer(EventLoopTimerRef, void* data) { static_cast<CDelayWindow*>(data)->RefreshTimes(); }

OSStatus CDelayWindow::WindowHandler(EventHandlerCallRef, EventRef event, void* data) {
    auto* self = static_cast<CDelayWindow*>(data);
    const SInt32 number = ControlHitNumber(event);
    if (number != kDelayOk && number != kDelayCancel)
        return eventNotHandledErr;
    if (self->prefs_)
        self->prefs_->GetTimeLapsePrefs()->delayTime.SetValue(
            Time{self->hours_, self->minutes_, self->seconds_, self->milliseconds_});
    QuitAppModalLoopForWindow(self->window);
    HideSheetWindow(self->window);
    // Setting this after the quit call is enough: the loop returns to Show only once this handler
    // has finished.
    self->result = number;
    return noErr;
}

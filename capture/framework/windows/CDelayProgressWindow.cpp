/*
 * Counts down to a start time with two main-loop timers that share the window's result. One
 * repeats each second and redraws the time now, the remaining time and the bar from the clock; the
 * other fires once after the delay and ends the sheet as started. The Cancel button ends it the
 * other way. Both timers run from construction, so part of the delay may be gone when Show enters
 * its modal loop.
 */
#include "capture/framework/windows/CDelayProgressWindow.h"

#include "capture/framework/prefs/CPrefsGroups.h"
#include "capture/framework/prefs/CPrefsIF.h"
#include "capture/framework/windows/ControlHit.h"
#include "capture/framework/windows/DelayTexts.h"

#include <limits>

namespace {
enum : SInt32 { kCancel = 2, kRemainingText = 14, kNowText = 17, kStartText = 18, kBar = 30 };
}

CDelayProgressWindow::CDelayProgressWindow(CPrefsIF* prefs, CFStringRef nibName, CFStringRef windowName)
    : CWindow(nibName, windowName), prefs_(prefs) {
    EventTypeSpec hit{kEventClassControl, kEventControlHit};
    InstallHandler(WindowHandler, 1, &hit, this);
    // Has to come before the start timer is installed, because it works out delaySeconds_, which
    // is that timer's delay.
    ToGui();
    idleTimerUPP_ = NewEventLoopTimerUPP(IdleTimer);
    InstallEventLoopTimer(GetMainEventLoop(), kEventDurationSecond, kEventDurationSecond, idleTimerUPP_, this,
                          &idleTimer_);
    startTimerUPP_ = NewEventLoopTimerUPP(StartTimer);
    InstallEventLoopTimer(GetMainEventLoop(), double(delaySeconds_) * kEventDurationSecond, 0, startTimerUPP_, this,
                          &startTimer_);
}

CDelayProgressWindow::~CDelayProgressWindow() {
    // Each timer goes before its procedure, since a timer that still fired would call through a
    // released pointer.
    if (idleTimer_)
        RemoveEventLoopTimer(idleTimer_);
    if (idleTimerUPP_)
        DisposeEventLoopTimerUPP(idleTimerUPP_);
    if (startTimer_)
        RemoveEventLoopTimer(startTimer_);
    if (startTimerUPP_)
        DisposeEventLoopTimerUPP(startTimerUPP_);
}

void CDelayProgressWindow::ToGui() {
    // Whole seconds: a remainder of milliseconds is dropped.
    const uint64_t ms = prefs_ ? prefs_->GetTimeLapsePrefs()->Get_TimeLapse_DelayTime() : 0;
    const uint64_t seconds = ms / 1000;
    // The limit, 2147483647, also fits the bar's signed 32-bit maximum. A stored 90500 ms gives 90
    // seconds.
    delaySeconds_ = seconds > std::numeric_limits<UInt32>::max() / 2 ? std::numeric_limits<UInt32>::max() / 2
                                                                     : UInt32(seconds);
    startTime_ = NowSeconds1904() + delaySeconds_;
    if (ControlRef bar = GetWindowItem(window, kBar)) {
        SetControl32BitMinimum(bar, 0);
        SetControl32BitValue(bar, 0);
        SetControl32BitMaximum(bar, SInt32(delaySeconds_ > 0x7fffffff ? 0x7fffffff : delaySeconds_));
    }
    SetDateTimeItem(window, kStartText, startTime_);
    Refresh();
}

void CDelayProgressWindow::Refresh() {
    const unsigned long long now = NowSeconds1904();
    SetDateTimeItem(window, kNowText, now);
    const unsigned long long remaining = startTime_ > now ? startTime_ - now : 0;
    if (ControlRef bar = GetWindowItem(window, kBar)) {
        // The remaining time exceeds the delay if the clock is set back; capping it keeps the
        // unsigned subtraction from wrapping. With a delay of 90 and 60 remaining the bar stands
        // at 30.
        SetControl32BitValue(bar, SInt32(delaySeconds_ - (remaining < delaySeconds_ ? remaining : delaySeconds_)));
        if (remaining == 0)
            Draw1Control(bar);
    }
    // 3725 remaining seconds show as 1 hour, 2 minutes and 5 seconds.
    SetTimeItem(window, kRemainingText, remaining / 3600, unsigned((remaining % 3600) / 60), unsigned(remaining % 60));
}

bool CDelayProgressWindow::Show() {
    if (!window)
        Create();
    if (!window)
        return false;
    ShowAsSheet(nullptr);
    // The start time may have passed while the sheet was built (a delay of 0).
    if (result == 0)
        RunAppModalLoopForWindow(window);
    return result == 1;
}

void CDelayProgressWindow::StartTimer(EventLoopTimerRef, void* data) {
    auto* self = static_cast<CDelayProgressWindow*>(data);
    // A Cancel that came first keeps its result of 2, and the loop is not ended a second time.
    if (self->result != 0)
        return;
    self->result = 1;
    if (self->window) {
        QuitAppModalLoopForWindow(self->window);
        HideSheetWindow(self->window);
    }
}

void CDelayProgressWindow::IdleTimer(EventLoopTimerRef, void* data) {
    static_cast<CDelayProgressWindow*>(data)->Refresh();
}

OSStatus CDelayProgressWindow::WindowHandler(EventHandlerCallRef, EventRef event, void* data) {
    auto* self = static_cast<CDelayProgressWindow*>(data);
    if (ControlHitNumber(event) != kCancel)
        return eventNotHandledErr;
    self->result = 2;
    QuitAppModalLoopForWindow(self->window);
    HideSheetWindow(self->window);
    return noErr;
}

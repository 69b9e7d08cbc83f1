/*
 * Runs a user routine once after a delay, with at most one timer pending.
 */
#include "capture/framework/windows/CTimer.h"

CTimer::~CTimer() {
    RemoveTimer();
    if (routine_)
        DisposeEventLoopTimerUPP(routine_);
}

void CTimer::SetUserRoutine(EventLoopTimerProcPtr routine, void* userData) {
    // The pending timer goes first, as it would otherwise fire through a disposed UPP.
    RemoveTimer();
    if (routine_)
        DisposeEventLoopTimerUPP(routine_);
    routine_ = routine ? NewEventLoopTimerUPP(routine) : nullptr;
    userData_ = userData;
}

void CTimer::StartTimer(double seconds) {
    RemoveTimer();
    // The interval of 0 makes the timer fire once instead of repeating.
    if (routine_)
        InstallEventLoopTimer(GetCurrentEventLoop(), seconds, 0, routine_, userData_, &timer_);
}

void CTimer::RemoveTimer() {
    if (timer_) {
        RemoveEventLoopTimer(timer_);
        timer_ = nullptr;
    }
}

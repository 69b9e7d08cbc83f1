#pragma once

// A one-shot timer on the main event loop; every start replaces the one not yet fired, so only the
// last start fires.

#include "platform/carbon/CarbonEvents.h"

class CTimer {
public:
    CTimer() = default;
    virtual ~CTimer();
    CTimer(const CTimer&) = delete;
    CTimer& operator=(const CTimer&) = delete;

    void SetUserRoutine(EventLoopTimerProcPtr routine, void* userData);
    // Nothing is started before SetUserRoutine.
    void StartTimer(double seconds);
    void RemoveTimer();

private:
    EventLoopTimerUPP routine_ = nullptr;
    EventLoopTimerRef timer_ = nullptr;
    void* userData_ = nullptr;
};

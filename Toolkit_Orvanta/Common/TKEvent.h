#pragma once
// An event with hooks that let a derived class change its own state under the event's lock.
//
// With the default hooks a Wait returns at once when the event was set and not yet consumed, and
// otherwise after one wake-up or at its time-out. A Set is remembered once, not counted.

#include "Toolkit_Orvanta/Common/tk_sync.h"

class TKEvent {
public:
    TKEvent();
    TKEvent(const TKEvent&);             // refused: throws std::logic_error
    TKEvent& operator=(const TKEvent&);  // refused: throws std::logic_error
    virtual ~TKEvent() noexcept(false);

    virtual int Set();
    virtual int Set(void* p);
    virtual int SetAll();
    virtual int SetAll(void* p);
    virtual int Wait();
    virtual int Wait(void* p);
    virtual int Wait(unsigned long ms);
    virtual int Wait(void* p, unsigned long ms);

    // Runs under the lock before a Set; non-zero cancels the Set and is returned.
    virtual int DoDoBefore(void* p);
    // Non-zero while the waiter must (go on) wait(ing); round 0 is asked before the first wait.
    virtual int DoHaveToWait(void* p, int round);
    // Phase 0 before each wait, 1 after each wait, 2 once before returning; 22 for other phases.
    virtual int DoDoAction(void* p, int phase);
    virtual int DoDoRegister(void* p);
    virtual int DoDoUnregister(void* p);
    virtual int DoDoAfter(void* p);

private:
    tk_event_rec rec_;
};

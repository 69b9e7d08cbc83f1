#pragma once
// A counting semaphore.

#include "Toolkit_Orvanta/Common/tk_sync.h"

class TKSemaphore {
public:
    explicit TKSemaphore(int count);
    TKSemaphore(const TKSemaphore&);             // refused: throws std::logic_error
    TKSemaphore& operator=(const TKSemaphore&);  // refused: throws std::logic_error
    virtual ~TKSemaphore() noexcept(false);

    int Wait();
    int Wait(unsigned long ms);  // ETIMEDOUT, count untouched, when no unit came within ms
    int Signal();

private:
    tk_semaphore_rec rec_;
};

#pragma once
// A mutex that can also be locked with a time-out, and its scoped guard.

#include "Toolkit_Orvanta/Common/tk_sync.h"

class TKMutex {
public:
    TKMutex();
    TKMutex(const TKMutex&);             // refused: throws std::logic_error
    TKMutex& operator=(const TKMutex&);  // refused: throws std::logic_error
    virtual ~TKMutex() noexcept(false);

    int Lock();
    int Lock(unsigned long ms);  // ETIMEDOUT when not locked within ms
    int Unlock();

private:
    tk_mutex_rec rec_;
};

class TKMutexAutoBlock {
public:
    explicit TKMutexAutoBlock(TKMutex& mutex) : mutex_(mutex) { mutex_.Lock(); }
    ~TKMutexAutoBlock() { mutex_.Unlock(); }
    TKMutexAutoBlock(const TKMutexAutoBlock&) = delete;
    TKMutexAutoBlock& operator=(const TKMutexAutoBlock&) = delete;

private:
    TKMutex& mutex_;
};

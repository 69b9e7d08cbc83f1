#pragma once

// Keeps the machine from going idle: every 15 s, when the pointer has not moved on both axes, it is
// nudged by a thousandth of a point (the sign alternating).

#include "platform/corefoundation/CoreFoundation.h"

#include <cstdint>

class CSleep {
public:
    CSleep();
    virtual ~CSleep();
    CSleep(const CSleep&) = delete;
    CSleep& operator=(const CSleep&) = delete;

    void InstallTimer();
    void RemoveTimer();
    static void TimerCallback(CFRunLoopTimerRef timer, void* info);

private:
    void ReadPointer();

    CFRunLoopTimerRef timer_ = nullptr;
    int32_t nudges_ = 0;
    int16_t lastV_ = 0, lastH_ = 0;
};

// The application's one instance: made when it starts, deleted at exit (null in between otherwise).
extern CSleep* sSleep;

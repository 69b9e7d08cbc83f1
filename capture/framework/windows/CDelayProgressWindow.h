#pragma once

// The countdown sheet before a delayed time lapse series: start time, time now, the time that remains
// and a bar, ending by itself when the start time is reached.

#include "capture/framework/windows/CWindow.h"

class CPrefsIF;

class CDelayProgressWindow : public CWindow {
public:
    // The time lapse drawer passes "main" and "Delay_Progress". The countdown starts here.
    CDelayProgressWindow(CPrefsIF* prefs, CFStringRef nibName, CFStringRef windowName);
    ~CDelayProgressWindow() override;

    // As a sheet on the frontmost non-floating window, modal; true when the start time was reached,
    // false after Cancel.
    bool Show();

private:
    void ToGui();
    void Refresh();
    static OSStatus WindowHandler(EventHandlerCallRef call, EventRef event, void* data);
    static void StartTimer(EventLoopTimerRef timer, void* data);
    static void IdleTimer(EventLoopTimerRef timer, void* data);

    EventLoopTimerRef startTimer_ = nullptr, idleTimer_ = nullptr;
    EventLoopTimerUPP startTimerUPP_ = nullptr, idleTimerUPP_ = nullptr;
    unsigned long long startTime_ = 0;  // local seconds since 1904
    UInt32 delaySeconds_ = 0;
    CPrefsIF* prefs_;
};

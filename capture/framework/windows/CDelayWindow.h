#pragma once

// The sheet in which the user sets the delay before a time lapse series starts (hours 0-99, minutes and
// seconds 0-59), with the time now and the time the series would start. OK and Cancel both store the
// delay into the time lapse preferences.

#include "capture/framework/windows/CWindow.h"
#include "platform/carbon/Controls.h"

class CPrefsIF;

class CDelayWindow : public CWindow {
public:
    explicit CDelayWindow(CPrefsIF* prefs);
    ~CDelayWindow() override;

    // As a sheet on the frontmost non-floating window, modal; true when OK ended it.
    bool Show();
    OSStatus HandleMouseMoved(EventRef event) override;

private:
    void ConstructWindow();
    void DestructWindow();
    void ToGui();
    void RefreshTimes();
    void RefreshDelay();
    // The working part of a field (4, 7, 10) or an arrow (6, 9, 12), its maximum and its field.
    SInt32* Part(SInt32 number, SInt32* maximum, SInt32* field);

    static OSStatus WindowHandler(EventHandlerCallRef call, EventRef event, void* data);
    static OSStatus KeyHandler(EventHandlerCallRef call, EventRef event, void* data);
    static ControlKeyFilterResult Delay_EditFilter(ControlRef control, SInt16* keyCode, SInt16* charCode,
                                                   EventModifiers* modifiers);
    static void ArrowAction(ControlRef control, ControlPartCode part);
    static void IdleTimer(EventLoopTimerRef timer, void* data);

    CPrefsIF* prefs_;
    EventLoopTimerRef idleTimer_ = nullptr;
    EventLoopTimerUPP idleTimerUPP_ = nullptr;
    ControlKeyFilterUPP keyFilterUPP_ = nullptr;
    EventHandlerUPP keyHandlerUPP_ = nullptr;
    ControlActionUPP hoursActionUPP_ = nullptr, minutesActionUPP_ = nullptr, secondsActionUPP_ = nullptr;
    SInt32 hours_ = 0, minutes_ = 0, seconds_ = 0, milliseconds_ = 0;
};

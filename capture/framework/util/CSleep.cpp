/*
 * Posts a tiny mouse movement when a repeating run loop timer finds the pointer unchanged on at
 * least one axis. The constructor starts the timer, each tick compares the pointer with the
 * position stored by the tick before, and the destructor stops it.
 */
#include "capture/framework/util/CSleep.h"

#include "platform/carbon/Appearance.h"

CSleep* sSleep = nullptr;

namespace {
constexpr CFTimeInterval kSleepInterval = 15.0;
}

CSleep::CSleep() {
    ReadPointer();
    InstallTimer();
}

CSleep::~CSleep() {
    RemoveTimer();
}

void CSleep::ReadPointer() {
    Point where{};
    GetGlobalMouse(&where);
    lastV_ = where.v;
    lastH_ = where.h;
}

void CSleep::InstallTimer() {
    RemoveTimer();
    ReadPointer();
    // The context has no retain callback, so the timer holds a bare pointer and must be removed
    // before the object goes.
    CFRunLoopTimerContext context{0, this, nullptr, nullptr, nullptr};
    timer_ = CFRunLoopTimerCreate(nullptr, CFAbsoluteTimeGetCurrent() + kSleepInterval, kSleepInterval, 0, 0,
                                  TimerCallback, &context);
    if (timer_)
        CFRunLoopAddTimer(CFRunLoopGetCurrent(), timer_, kCFRunLoopDefaultMode);
}

void CSleep::RemoveTimer() {
    if (!timer_)
        return;
    CFRunLoopRemoveTimer(CFRunLoopGetCurrent(), timer_, kCFRunLoopDefaultMode);
    CFRelease(timer_);
    timer_ = nullptr;
}

void CSleep::TimerCallback(CFRunLoopTimerRef, void* info) {
    auto* self = static_cast<CSleep*>(info);
    Point where{};
    GetGlobalMouse(&where);
    // A move from (100, 200) to (100, 250) still counts as idle, because one coordinate is equal.
    if (where.h == self->lastH_ || where.v == self->lastV_) {
        double d = (self->nudges_ & 1) ? 0.001 : -0.001;
        ++self->nudges_;
        CGPostMouseEvent(CGPoint{where.h + d, where.v + d}, 1, 1, 0);
    }
    self->lastV_ = where.v;
    self->lastH_ = where.h;
}

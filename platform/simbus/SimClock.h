#pragma once

#include "platform/simbus/Export.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>

namespace simbus {

// Real time with a scale factor: simulated time advances `scale` times as fast as the monotonic
// clock. Changing the scale keeps simulated time continuous. One instance per process
// (SimClock::process()); every simulated delay and every stand-in's sleep goes through it.
//
// Manual mode (tests): simulated time stands still until advance() moves it. Sleepers wake as soon
// as it passes their deadline; a timed wait sliced with toReal() re-checks the clock at least
// every millisecond of real time, so it too ends once the deadline has been passed.
//
// Calendar time is the real calendar time when the clock started plus the simulated time since,
// so dates are real and still follow the scale and manual advances; tests can pin the start.
class SIMBUS_API SimClock {
public:
    using RealClock = std::chrono::steady_clock;

    static SimClock& process();

    uint64_t nowUs() const;
    uint64_t nowMs() const { return nowUs() / 1000; }
    double scale() const;
    // Factors at or below zero, NaN or infinite are refused (kept as they were).
    void setScale(double scale);

    void sleepUs(uint64_t simUs) const;
    void sleepMs(uint64_t simMs) const { sleepUs(simMs * 1000); }
    // Real duration of a simulated span (in manual mode at most a millisecond: a re-check point).
    std::chrono::nanoseconds toReal(uint64_t simUs) const;
    // Real time point at which the simulated clock will read `simUs` (manual mode: a re-check point).
    RealClock::time_point realAt(uint64_t simUs) const;

    // Entering manual mode stops time where it is; leaving it lets time run on from there.
    void setManual(bool manual);
    bool manual() const;
    // Moves manual time forward and wakes the sleepers whose deadline has come (ignored otherwise).
    void advanceUs(uint64_t simUs);
    // Threads now asleep on manual time (so a test can advance once they wait).
    unsigned manualSleepers() const;

    // Idle mode (tests): manual time that a thread of the clock's own moves on by `scale` times the real time
    // that passes while every other thread of the process waits, and holds still while any of them runs. A
    // simulated device's answer (some thread is always busy with it on its way) then reaches its waiter before
    // any time-out can run out, however slowly the machine runs, and counts of polls or retries within a span
    // come out the same on every machine. A scale that is not a positive finite number ends the mode (time then
    // runs on from there at the clock's scale).
    void setIdleScale(double scale);

    // Microseconds since 1970-01-01 UTC.
    int64_t calendarUs() const;
    // The calendar time at which simulated time read zero.
    void pinCalendarStartUs(int64_t unixUs);

private:
    SimClock();
    ~SimClock();
    uint64_t nowLocked() const;
    mutable std::mutex mutex_;
    RealClock::time_point realBase_; // guarded by mutex_
    uint64_t simBaseUs_ = 0;         // guarded by mutex_
    double scale_ = 1.0;             // guarded by mutex_
    mutable std::condition_variable advanced_;
    bool manual_ = false;            // guarded by mutex_
    int64_t calendarStartUs_ = 0;    // guarded by mutex_
    mutable unsigned sleepers_ = 0;  // guarded by mutex_
    struct Idle;
    std::unique_ptr<Idle> idle_;     // the idle mode's thread; set and reset under idleMutex_
    std::mutex idleMutex_;
};

// The idle mode for the span of a scope (a test's).
class IdleTime {
public:
    explicit IdleTime(double scale) { SimClock::process().setIdleScale(scale); }
    ~IdleTime() { SimClock::process().setIdleScale(0); }
    IdleTime(const IdleTime&) = delete;
    IdleTime& operator=(const IdleTime&) = delete;
};

} // namespace simbus

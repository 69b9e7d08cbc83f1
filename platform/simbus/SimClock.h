#pragma once

#include "platform/simbus/Export.h"

#include <chrono>
#include <cstdint>
#include <mutex>

namespace simbus {

// Real time with a scale factor: simulated time advances `scale` times as fast as the monotonic
// clock. Changing the scale keeps simulated time continuous. One instance per process
// (SimClock::process()); every simulated delay and every stand-in's sleep goes through it.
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
    // Real duration of a simulated span.
    std::chrono::nanoseconds toReal(uint64_t simUs) const;
    // Real time point at which the simulated clock will read `simUs`.
    RealClock::time_point realAt(uint64_t simUs) const;

private:
    SimClock();
    mutable std::mutex mutex_;
    RealClock::time_point realBase_; // guarded by mutex_
    uint64_t simBaseUs_ = 0;         // guarded by mutex_
    double scale_ = 1.0;             // guarded by mutex_
};

} // namespace simbus

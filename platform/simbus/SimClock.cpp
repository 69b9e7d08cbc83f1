#include "platform/simbus/SimClock.h"

#include "platform/simbus/simbus_time.h"

#include <cmath>
#include <cstdint>
#include <thread>

namespace simbus {

SimClock& SimClock::process() {
    static SimClock clock;
    return clock;
}

SimClock::SimClock() : realBase_(RealClock::now()) {}

uint64_t SimClock::nowUs() const {
    std::lock_guard lock(mutex_);
    const auto real = std::chrono::duration<double, std::micro>(RealClock::now() - realBase_).count();
    const double sim = real * scale_;
    // Saturates rather than wraps, so that time never runs backwards whatever the scale.
    const double room = static_cast<double>(UINT64_MAX - simBaseUs_);
    if (!(sim > 0))
        return simBaseUs_;
    return sim >= room ? UINT64_MAX : simBaseUs_ + static_cast<uint64_t>(sim);
}

double SimClock::scale() const {
    std::lock_guard lock(mutex_);
    return scale_;
}

void SimClock::setScale(double scale) {
    if (!(scale > 0) || !std::isfinite(scale))
        return;
    const uint64_t now = nowUs();
    std::lock_guard lock(mutex_);
    simBaseUs_ = now;
    realBase_ = RealClock::now();
    scale_ = scale;
}

std::chrono::nanoseconds SimClock::toReal(uint64_t simUs) const {
    const double ns = static_cast<double>(simUs) * 1000.0 / scale();
    if (ns >= 9.0e18)
        return std::chrono::nanoseconds(INT64_C(9000000000000000000));
    return std::chrono::nanoseconds(static_cast<int64_t>(ns));
}

SimClock::RealClock::time_point SimClock::realAt(uint64_t simUs) const {
    const uint64_t now = nowUs();
    return RealClock::now() + (simUs > now ? toReal(simUs - now) : std::chrono::nanoseconds(0));
}

void SimClock::sleepUs(uint64_t simUs) const {
    if (simUs)
        std::this_thread::sleep_for(toReal(simUs));
}

} // namespace simbus

extern "C" {
uint64_t simbus_time_now_us(void) {
    return simbus::SimClock::process().nowUs();
}
uint64_t simbus_time_now_ms(void) {
    return simbus::SimClock::process().nowMs();
}
void simbus_time_sleep_us(uint64_t us) {
    simbus::SimClock::process().sleepUs(us);
}
void simbus_time_sleep_ms(uint32_t ms) {
    simbus::SimClock::process().sleepMs(ms);
}
uint64_t simbus_time_real_ns(uint64_t us) {
    return static_cast<uint64_t>(simbus::SimClock::process().toReal(us).count());
}
double simbus_time_scale(void) {
    return simbus::SimClock::process().scale();
}
void simbus_time_set_scale(double scale) {
    simbus::SimClock::process().setScale(scale);
}
}

/*
 * Turns toolkit milliseconds into clock readings, sleeps and monotonic deadlines through one
 * process-wide time base. A wait goes in rounds: the toolkit time left is converted to a real span
 * and a deadline, and when that moment comes the toolkit clock is read again to decide whether
 * another round is needed. Because the base is looked up anew on each call, a change of speed
 * during a wait takes effect at the next round.
 */
#include "Toolkit_Orvanta/Common/tk_time.h"

#include <atomic>
#include <cerrno>
#include <cmath>
#include <deque>
#include <mutex>

namespace {

double monotonicMs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return double(ts.tv_sec) * 1000.0 + double(ts.tv_nsec) / 1e6;
}

double realTicks(void*) { return monotonicMs(); }
double realWait(void*, double ms) { return ms; }

const tk_timebase kRealTime{realTicks, realWait, nullptr};
// The release store and acquire load make sure that a thread which sees a new base also sees its
// fields filled in.
std::atomic<const tk_timebase*> gBase{&kRealTime};

// A scaled base keeps toolkit time continuous: ticks = ticksAtStart + (real - realAtStart) * speed.
struct Scaled {
    tk_timebase base;
    double speed;
    double realAtStart;
    double ticksAtStart;
};

double scaledTicks(void* user) {
    const auto* s = static_cast<const Scaled*>(user);
    // At speed 10, with both start values at 5000, a real clock of 5200 reads as 5000 + 200 * 10 =
    // 7000.
    return s->ticksAtStart + (monotonicMs() - s->realAtStart) * s->speed;
}
double scaledWait(void* user, double ms) { return ms / static_cast<const Scaled*>(user)->speed; }

const tk_timebase* current() { return gBase.load(std::memory_order_acquire); }

}  // namespace

void tk_timebase_install(const tk_timebase* base) {
    gBase.store(base ? base : &kRealTime, std::memory_order_release);
}

void tk_timebase_set_scale(double speed) {
    // Scaled bases are never freed: a waiter may still be reading the one replaced. Speed changes
    // are rare (test set-up), so the few records kept do not matter.
    static std::mutex lock;
    // A deque keeps its elements in place when it grows at the end; gBase and each base's user
    // pointer rely on those addresses.
    static std::deque<Scaled> kept;
    // Written as a negation so that NaN is refused too; the current base then stays.
    if (!(speed > 0.0) || !std::isfinite(speed)) {
        return;
    }
    std::lock_guard<std::mutex> guard(lock);
    // Read through the old base before it is replaced, so that the new one carries on from the
    // same value.
    const double ticksNow = tk_ticks_ms();
    Scaled& s = kept.emplace_back();
    s.speed = speed;
    s.realAtStart = monotonicMs();
    s.ticksAtStart = ticksNow;
    s.base = tk_timebase{scaledTicks, scaledWait, &s};
    tk_timebase_install(&s.base);
}

double tk_ticks_ms() {
    const tk_timebase* b = current();
    return b->ticks_ms(b->user);
}

double tk_real_ms(double ms) {
    const tk_timebase* b = current();
    const double r = b->real_ms(b->user, ms);
    // NaN, zero and negative spans become 0; infinity becomes 1e15, which monotonicAfter cuts to
    // its own limit.
    return (r > 0.0 && std::isfinite(r)) ? r : (r > 0.0 ? 1e15 : 0.0);
}

namespace {

timespec monotonicAfter(double realMs) {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    // About 30 years at most: a wait "for ever" must not overflow the seconds.
    constexpr double kMaxMs = 1e12;
    if (realMs > kMaxMs) {
        realMs = kMaxMs;
    }
    // For 1500.25 ms this adds 1 s and 500000000 + 250000 ns.
    const auto whole = static_cast<long long>(realMs);
    const long long addNs = (whole % 1000) * 1000000LL + static_cast<long long>((realMs - double(whole)) * 1e6);
    ts.tv_sec += static_cast<time_t>(whole / 1000);
    long long ns = static_cast<long long>(ts.tv_nsec) + addNs;
    while (ns >= 1000000000LL) {
        ns -= 1000000000LL;
        ++ts.tv_sec;
    }
    ts.tv_nsec = static_cast<long>(ns);
    return ts;
}

}  // namespace

timespec tk_deadline_ms(unsigned long ms) { return monotonicAfter(tk_real_ms(double(ms))); }

tk_wait_deadline tk_wait_deadline_ms(unsigned long ms) {
    return tk_wait_deadline{tk_ticks_ms() + double(ms), monotonicAfter(tk_real_ms(double(ms)))};
}

bool tk_wait_passed(tk_wait_deadline* d) {
    const double left = d->ticks_ms - tk_ticks_ms();
    if (!(left > 0.0))
        return true;
    d->real = monotonicAfter(tk_real_ms(left));
    return false;
}

void tk_sleep_ms(unsigned long ms) {
    tk_wait_deadline d = tk_wait_deadline_ms(ms);
    do {
        // The deadline is absolute, so going back to sleep after a signal does not lengthen the
        // wait.
        while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &d.real, nullptr) == EINTR) {
        }
    } while (!tk_wait_passed(&d));
}

/*
 * Turns steady-clock time into simulated time from a pair of bases: the simulated reading at some
 * real instant, plus the real time since then multiplied by the scale. A change of scale or mode
 * first folds the time so far into the base, so readings carry on without a jump. In manual mode
 * the base alone is the time, advanceUs adds to it, and sleepers wait on advanced_ until their
 * deadline or the end of the mode. Idle mode adds a thread that calls advanceUs while the rest of
 * the process waits. The C functions forward to process().
 */
#include "platform/simbus/SimClock.h"

#include "platform/simbus/simbus_time.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace simbus {

SimClock& SimClock::process() {
    static SimClock clock;
    return clock;
}

SimClock::SimClock()
    : realBase_(RealClock::now()),
      calendarStartUs_(std::chrono::duration_cast<std::chrono::microseconds>(
                           std::chrono::system_clock::now().time_since_epoch())
                           .count()) {}

uint64_t SimClock::nowUs() const {
    std::lock_guard lock(mutex_);
    return nowLocked();
}

// The caller holds mutex_. With a base of 1000000, scale 50 and 2000 real microseconds since
// realBase_, the result is 1100000.
uint64_t SimClock::nowLocked() const {
    if (manual_)
        return simBaseUs_;
    const auto real = std::chrono::duration<double, std::micro>(RealClock::now() - realBase_).count();
    const double sim = real * scale_;
    // Saturates rather than wraps, so that time never runs backwards whatever the scale.
    const double room = static_cast<double>(UINT64_MAX - simBaseUs_);
    // Written as a negated test so that NaN lands here too; a negative value must not reach the
    // unsigned cast below.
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
    std::lock_guard lock(mutex_);
    // Read under the old scale before realBase_ and scale_ change; otherwise the time already
    // passed would be recounted at the new factor.
    simBaseUs_ = nowLocked();
    realBase_ = RealClock::now();
    scale_ = scale;
}

void SimClock::setManual(bool manual) {
    {
        std::lock_guard lock(mutex_);
        if (manual == manual_)
            return;
        // nowLocked still sees the old mode here. On entry this freezes the running time; on exit
        // it keeps the manual time, and the fresh realBase_ stops the real time spent in manual
        // mode from being counted.
        simBaseUs_ = nowLocked();
        realBase_ = RealClock::now();
        manual_ = manual;
    }
    advanced_.notify_all();
}

bool SimClock::manual() const {
    std::lock_guard lock(mutex_);
    return manual_;
}

void SimClock::advanceUs(uint64_t simUs) {
    {
        std::lock_guard lock(mutex_);
        if (!manual_)
            return;
        simBaseUs_ = simUs > UINT64_MAX - simBaseUs_ ? UINT64_MAX : simBaseUs_ + simUs;
    }
    advanced_.notify_all();
}

unsigned SimClock::manualSleepers() const {
    std::lock_guard lock(mutex_);
    return sleepers_;
}

int64_t SimClock::calendarUs() const {
    std::lock_guard lock(mutex_);
    const uint64_t now = nowLocked();
    // A negative start is left out because INT64_MAX minus a negative number would overflow;
    // adding such a start to now lowers the sum, so the cap is not needed for it.
    const uint64_t room = static_cast<uint64_t>(INT64_MAX - (calendarStartUs_ > 0 ? calendarStartUs_ : 0));
    return now >= room ? INT64_MAX : calendarStartUs_ + static_cast<int64_t>(now);
}

void SimClock::pinCalendarStartUs(int64_t unixUs) {
    std::lock_guard lock(mutex_);
    calendarStartUs_ = unixUs;
}

// Takes mutex_ through manual() and scale(), so it must not be called with that mutex held. At
// scale 50, 1000 simulated microseconds become 20000 ns.
std::chrono::nanoseconds SimClock::toReal(uint64_t simUs) const {
    if (manual())
        return simUs ? std::chrono::nanoseconds(1000000) : std::chrono::nanoseconds(0);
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
    if (!simUs)
        return;
    std::unique_lock lock(mutex_);
    if (manual_) {
        const uint64_t start = nowLocked();
        const uint64_t until = simUs > UINT64_MAX - start ? UINT64_MAX : start + simUs;
        // Leaving manual mode ends the wait too: the rest of the span then runs in real time.
        ++sleepers_;
        // The count rises under the same lock that the wait releases, so whoever sees it through
        // manualSleepers finds this thread already waiting, and an advance made after that can
        // wake it.
        advanced_.wait(lock, [&] { return !manual_ || nowLocked() >= until; });
        --sleepers_;
        const uint64_t now = nowLocked();
        if (now >= until)
            return;
        // Unlocked first because the nested call locks again. A 1000 us sleep begun at 5000 and
        // cut off at 5400 by the end of manual mode goes on for the remaining 600.
        lock.unlock();
        sleepUs(until - now);
        return;
    }
    lock.unlock();
    std::this_thread::sleep_for(toReal(simUs));
}

namespace {

// Whether every thread of the process but `self` waits: none is runnable ('R') or in uninterruptible I/O ('D').
bool othersWait(long self) {
    DIR* tasks = opendir("/proc/self/task");
    if (!tasks)
        return false;
    bool waiting = true;
    while (const dirent* e = readdir(tasks)) {
        char* end = nullptr;
        const long tid = std::strtol(e->d_name, &end, 10);
        if (end == e->d_name || *end != '\0' || tid == self)
            continue;
        char path[64];
        std::snprintf(path, sizeof path, "/proc/self/task/%ld/stat", tid);
        const int fd = open(path, O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            continue; // the thread ended
        char buf[512];
        const ssize_t n = read(fd, buf, sizeof buf - 1);
        close(fd);
        if (n <= 0)
            continue;
        buf[n] = '\0';
        // "tid (name) S ...": the name may hold parentheses, the state follows the last one.
        const char* close = std::strrchr(buf, ')');
        if (close && close[1] == ' ' && (close[2] == 'R' || close[2] == 'D')) {
            waiting = false;
            break;
        }
    }
    closedir(tasks);
    return waiting;
}

} // namespace

struct SimClock::Idle {
    std::atomic<bool> stop{false};
    std::atomic<double> scale{1.0};
    std::thread thread;
};

SimClock::~SimClock() {
    setIdleScale(0);
}

void SimClock::setIdleScale(double scale) {
    std::lock_guard guard(idleMutex_);
    if (!(scale > 0) || !std::isfinite(scale)) {
        if (idle_) {
            // The thread must be joined before idle_ is reset, since it reads the object through a
            // raw pointer. Holding idleMutex_ during the join cannot deadlock, as the thread's
            // loop takes mutex_ but not idleMutex_.
            idle_->stop = true;
            idle_->thread.join();
            idle_.reset();
            setManual(false);
        }
        return;
    }
    if (idle_) {
        idle_->scale = scale;
        return;
    }
    // Manual mode comes first, as advanceUs ignores calls outside it.
    setManual(true);
    idle_ = std::make_unique<Idle>();
    idle_->scale = scale;
    Idle* idle = idle_.get();
    idle->thread = std::thread([this, idle] {
        const long self = long(syscall(SYS_gettid));
        auto last = RealClock::now();
        while (!idle->stop) {
            std::this_thread::sleep_for(std::chrono::microseconds(200));
            const auto now = RealClock::now();
            const double realUs = std::chrono::duration<double, std::micro>(now - last).count();
            // Moved on in rounds where other threads ran as well, so their busy time is not
            // credited in a later round.
            last = now;
            // A long pause of this thread (a loaded machine) is not time the others were seen waiting.
            if (othersWait(self))
                advanceUs(uint64_t(std::min(realUs, 1000.0) * idle->scale.load()));
        }
    });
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
void simbus_time_set_manual(int manual) {
    simbus::SimClock::process().setManual(manual != 0);
}
unsigned simbus_time_manual_sleepers(void) {
    return simbus::SimClock::process().manualSleepers();
}
int simbus_time_is_manual(void) {
    return simbus::SimClock::process().manual() ? 1 : 0;
}
void simbus_time_advance_us(uint64_t us) {
    simbus::SimClock::process().advanceUs(us);
}
void simbus_time_set_idle_scale(double scale) {
    simbus::SimClock::process().setIdleScale(scale);
}
int64_t simbus_time_calendar_us(void) {
    return simbus::SimClock::process().calendarUs();
}
void simbus_time_pin_calendar_start_us(int64_t unix_us) {
    simbus::SimClock::process().pinCalendarStartUs(unix_us);
}
}

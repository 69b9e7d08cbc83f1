/*
 * Implements per-thread run loops and the sources, timers and sockets they serve. A pass of
 * CFRunLoopRunInMode takes a retained copy of the loop's lists, runs signalled sources and due
 * timers, then sleeps until a descriptor, a wake-up or the nearest date, and starts again. A loop
 * retains its sources and timers, while a timer points back at its loop without a reference. The
 * mutexes of loop, timer and socket are taken one at a time here, so there is no lock order to
 * keep; holding two at once would create one.
 */
#include "platform/corefoundation/CFInternal.h"
#include "platform/simbus/simbus_time.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <ctime>
#include <thread>

// The loop: sources signalled by other threads, timers on the simulated clock and sockets
// polled with ppoll together with one eventfd that CFRunLoopWakeUp writes. Callbacks run one at
// a time on the owning thread without any lock of the loop held, so they may add, remove,
// signal, stop or release anything.

namespace {

// Seconds from 1970-01-01 to 2001-01-01, the origin of absolute times.
constexpr double kUnixEpochToAbsolute = 978307200.0;
// Fire dates at or above this never come (callers pass the largest double for "never").
constexpr double kNever = 1e300;

// Each type registers itself on first use. Function-local statics are initialised once even with
// several threads, and do not depend on the order in which files are initialised.
CFTypeID loopType() {
    static const CFTypeID id = cf::registerType("CFRunLoop");
    return id;
}
CFTypeID sourceType() {
    static const CFTypeID id = cf::registerType("CFRunLoopSource");
    return id;
}
CFTypeID timerType() {
    static const CFTypeID id = cf::registerType("CFRunLoopTimer");
    return id;
}
CFTypeID socketType() {
    static const CFTypeID id = cf::registerType("CFSocket");
    return id;
}

} // namespace

// Wraps a descriptor for read callbacks. callout and context are set before the object is handed
// out and then read without the mutex.
struct __CFSocket : cf::Object {
    __CFSocket() : cf::Object(socketType()) {}
    ~__CFSocket() override;
    void invalidate();
    std::mutex mutex;
    int fd = -1;                                                                                   // guarded by mutex
    bool valid = true;                                                                             // guarded by mutex
    // What was asked for at creation. enabled is the part armed now, and CFSocketEnableCallBacks
    // cannot add to it anything that is missing here.
    CFOptionFlags callBackTypes = 0;                                                               // guarded by mutex
    CFOptionFlags enabled = 0;                                                                     // guarded by mutex
    CFOptionFlags flags = kCFSocketAutomaticallyReenableReadCallBack | kCFSocketCloseOnInvalidate; // guarded
    CFSocketCallBack callout = nullptr;
    CFSocketContext context{};
};

// Either signalled by hand or, with socket set, driven by polling. The destructor drops the socket
// and the caller's info; the socket itself lives on if others hold it.
struct __CFRunLoopSource : cf::Object {
    __CFRunLoopSource() : cf::Object(sourceType()) {}
    ~__CFRunLoopSource() override {
        if (socket)
            CFRelease(socket);
        if (context.release && context.info)
            context.release(context.info);
    }
    CFRunLoopSourceContext context{};
    CFSocketRef socket = nullptr; // a socket's source: polled instead of signalled
    // Atomic so that any thread can signal without the loop's mutex.
    std::atomic<bool> signalled{false};
    std::atomic<bool> valid{true};
};

// valid goes from true to false once and does not come back, so an invalidated timer cannot be
// added again.
struct __CFRunLoopTimer : cf::Object {
    __CFRunLoopTimer() : cf::Object(timerType()) {}
    ~__CFRunLoopTimer() override {
        if (context.release && context.info)
            context.release(context.info);
    }
    std::mutex mutex;
    double fireDate = kNever; // guarded by mutex
    // Zero means one-shot. Fixed at creation, hence read without the mutex.
    double interval = 0;
    bool valid = true;           // guarded by mutex
    CFRunLoopRef loop = nullptr; // the loop it is in, guarded by mutex
    bool firing = false;         // its callback runs (in this or an outer run), guarded by mutex
    CFRunLoopTimerCallBack callout = nullptr;
    CFRunLoopTimerContext context{};
};

struct __CFRunLoop : cf::Object {
    // Non-blocking, so neither draining an empty counter nor adding to a full one can hang a
    // thread.
    __CFRunLoop() : cf::Object(loopType(), false), wakeFd(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}
    ~__CFRunLoop() override {
        for (auto* s : sources)
            CFRelease(s);
        for (auto* t : timers) {
            {
                // The back pointer is cleared under the timer's mutex and before the descriptor is
                // closed, since CFRunLoopTimerSetNextFireDate uses that pointer to wake the loop.
                std::lock_guard l(t->mutex);
                if (t->loop == this)
                    t->loop = nullptr;
            }
            CFRelease(t);
        }
        if (wakeFd >= 0)
            close(wakeFd);
    }
    // The eventfd adds up what is written, so several wake-ups before the loop reads count as one.
    // A failed write to a full counter loses nothing: the descriptor is readable already.
    void wake() {
        const uint64_t one = 1;
        if (wakeFd >= 0)
            (void)!write(wakeFd, &one, sizeof one);
    }
    std::mutex mutex;
    std::vector<CFRunLoopSourceRef> sources; // retained, guarded by mutex
    std::vector<CFRunLoopTimerRef> timers;   // retained, guarded by mutex
    // Counts the runs in progress, more than one when a callback runs the loop again.
    int running = 0;                         // guarded by mutex
    // Set while a run is in progress and cleared by the run that returns because of it, so with
    // nested runs one request ends the innermost.
    bool stopRequested = false;              // guarded by mutex
    // True around the ppoll call, and read by other threads through CFRunLoopIsWaiting.
    std::atomic<bool> waiting{false};
    const int wakeFd;
};

void __CFSocket::invalidate() {
    int toClose = -1;
    {
        std::lock_guard l(mutex);
        if (!valid)
            return;
        // Changing valid under the mutex lets one caller through, so the descriptor is closed once
        // even if two threads invalidate together or the destructor comes later. The close happens
        // after the mutex is free.
        valid = false;
        if (flags & kCFSocketCloseOnInvalidate)
            toClose = fd;
    }
    if (toClose >= 0)
        close(toClose);
}

__CFSocket::~__CFSocket() {
    // A socket released without having been invalidated closes its descriptor here, if the flag
    // asks for it.
    invalidate();
    if (context.release && context.info)
        context.release(context.info);
}

namespace {

// The calendar on simbus's clock: the real date when the clock started plus the simulated time
// since, so timer dates follow the clock's scale and manual advances.
double nowSeconds() {
    // Microseconds since 1970 become seconds since 2001: 978307260000000 gives 60.
    return double(simbus_time_calendar_us()) / 1e6 - kUnixEpochToAbsolute;
}

bool isMainThread() {
    // On Linux the first thread's id equals the process id.
    return gettid() == getpid();
}

// The main thread's loop lives for the process, so other threads may hold it at any time.
CFRunLoopRef mainLoop() {
    static CFRunLoopRef const loop = new __CFRunLoop;
    return loop;
}

// The thread's loop, freed when the thread ends.
struct ThreadLoop {
    CFRunLoopRef loop = nullptr;
    // Gives up the thread's own reference; a loop retained elsewhere outlives its thread.
    ~ThreadLoop() {
        if (loop)
            CFRelease(loop);
    }
};
thread_local ThreadLoop tlsLoop;

template <class T> T* mut(const T* p) {
    return const_cast<T*>(p);
}

// Whoever erases the entry also releases the loop's reference, so two threads removing the same
// timer release it once. The release comes last because it may destroy the timer.
void removeTimerFrom(CFRunLoopRef rl, CFRunLoopTimerRef t) {
    bool found = false;
    {
        std::lock_guard l(rl->mutex);
        auto it = std::find(rl->timers.begin(), rl->timers.end(), t);
        if (it != rl->timers.end()) {
            rl->timers.erase(it);
            found = true;
        }
    }
    if (found) {
        {
            std::lock_guard l(t->mutex);
            // Left alone if the timer no longer points at this loop.
            if (t->loop == rl)
                t->loop = nullptr;
        }
        CFRelease(t);
    }
}

} // namespace

extern "C" {

// Modes are not kept apart: a loop has one list of sources and one of timers, and a mode is merely
// passed on to a source's schedule and cancel callbacks.
const CFStringRef kCFRunLoopDefaultMode = CFSTR("kCFRunLoopDefaultMode");
const CFStringRef kCFRunLoopCommonModes = CFSTR("kCFRunLoopCommonModes");

CFAbsoluteTime CFAbsoluteTimeGetCurrent(void) {
    return nowSeconds();
}

CFTypeID CFRunLoopGetTypeID(void) {
    return loopType();
}
CFTypeID CFRunLoopSourceGetTypeID(void) {
    return sourceType();
}
CFTypeID CFRunLoopTimerGetTypeID(void) {
    return timerType();
}
CFTypeID CFSocketGetTypeID(void) {
    return socketType();
}

// Makes a secondary thread's loop on its first call. The result is not retained for the caller.
CFRunLoopRef CFRunLoopGetCurrent(void) {
    if (isMainThread())
        return mainLoop();
    if (!tlsLoop.loop)
        tlsLoop.loop = new __CFRunLoop; // the thread's reference
    return tlsLoop.loop;
}

CFRunLoopRef CFRunLoopGetMain(void) {
    return mainLoop();
}

// Runs the calling thread's loop until it is stopped, has nothing left to serve, reaches the
// timeout, or has handled a source when the caller asked to return then. The mode is ignored. May
// be called from a callback, which gives a nested run.
CFRunLoopRunResult CFRunLoopRunInMode(CFStringRef, CFTimeInterval seconds, Boolean returnAfterSourceHandled) {
    CFRunLoopRef rl = CFRunLoopGetCurrent();
    // A negative or NaN timeout counts as 0. The deadline lies on the simulated clock, so it moves
    // with the clock's scale.
    const double deadline = nowSeconds() + (std::isnan(seconds) ? 0.0 : std::max(0.0, seconds));
    {
        std::lock_guard l(rl->mutex);
        // Raised before anything else, because CFRunLoopStop ignores a loop that is not running.
        ++rl->running;
    }
    // Ends a run. Only a stopped run takes back the request; another result leaves it for the run
    // that acts on it.
    auto finish = [rl](CFRunLoopRunResult r) {
        std::lock_guard l(rl->mutex);
        --rl->running;
        if (r == kCFRunLoopRunStopped)
            rl->stopRequested = false;
        return r;
    };
    auto stopped = [rl] {
        std::lock_guard l(rl->mutex);
        return rl->stopRequested;
    };

    // Kept outside the loop so that their storage is reused from pass to pass.
    std::vector<CFRunLoopSourceRef> sources;
    std::vector<CFRunLoopTimerRef> timers;
    std::vector<pollfd> fds;
    std::vector<CFRunLoopSourceRef> polled;
    std::vector<CFRunLoopTimerRef> fired;
    for (;;) {
        if (stopped())
            return finish(kCFRunLoopRunStopped);
        {
            std::lock_guard l(rl->mutex);
            if (rl->sources.empty() && rl->timers.empty()) {
                // Counted down by hand, because finish would take the mutex held here.
                --rl->running;
                return kCFRunLoopRunFinished;
            }
            // Callbacks may add and remove entries, so the pass works on copies and takes up
            // additions in the next one.
            sources = rl->sources;
            timers = rl->timers;
            // Retained under the lock: a remove on another thread may drop the loop's reference
            // as soon as the lock is free.
            for (auto* s : sources)
                CFRetain(s);
            for (auto* t : timers)
                CFRetain(t);
        }
        // Once the copies are made, each way out of the pass has to go through this.
        auto releaseAll = [&] {
            for (auto* s : sources)
                CFRelease(s);
            for (auto* t : timers)
                CFRelease(t);
            sources.clear();
            timers.clear();
        };

        bool handled = false;
        bool stop = false;
        // Signalled sources, in the order they were added.
        for (auto* s : sources) {
            // Checked at its turn, as an earlier callback in this pass may have invalidated it.
            if (s->socket || !s->valid.load())
                continue;
            // Cleared before the callback, so a signal sent while it runs is kept for the next
            // pass. Clearing afterwards would lose it.
            if (!s->signalled.exchange(false))
                continue;
            if (s->context.perform)
                s->context.perform(s->context.info);
            handled = true;
            // Sources not reached yet keep their signal for a later run.
            if (stopped()) {
                stop = true;
                break;
            }
        }
        // Due timers, earliest date first; a repeating timer's next date skips the periods it
        // missed. A timer whose callback is still running (a nested run) is left alone.
        fired.clear();
        // Searches anew after each callback, with a fresh time, because a callback may move,
        // remove or invalidate timers and take long enough for others to become due.
        while (!stop) {
            const double now = nowSeconds();
            CFRunLoopTimerRef next = nullptr;
            double nextDate = kNever;
            for (auto* t : timers) {
                if (std::find(fired.begin(), fired.end(), t) != fired.end())
                    continue;
                std::lock_guard l(t->mutex);
                // The strict comparison lets the timer that was added first win when dates are
                // equal. The loop test skips one that a callback has just removed.
                if (t->valid && t->loop == rl && !t->firing && t->fireDate < kNever && t->fireDate <= now &&
                    t->fireDate < nextDate) {
                    next = t;
                    nextDate = t->fireDate;
                }
            }
            if (!next)
                break;
            {
                std::lock_guard l(next->mutex);
                // Keeps a nested run inside the callback from picking the same timer again.
                next->firing = true;
                if (next->interval > 0) {
                    // With a date of 10, an interval of 2 and now 15: floor(2.5) + 1 = 3 periods,
                    // so the next date is 16, and 12 and 14 are skipped. Set before the callback,
                    // so a date chosen by the callback stays.
                    const double periods = std::floor((now - next->fireDate) / next->interval) + 1;
                    next->fireDate += periods * next->interval;
                }
            }
            if (next->callout)
                next->callout(next, next->context.info);
            {
                std::lock_guard l(next->mutex);
                next->firing = false;
            }
            // A one-shot timer ends here, even if its callback set a new date. The copy's
            // reference keeps it alive while it leaves the loop.
            if (!(next->interval > 0))
                CFRunLoopTimerInvalidate(next);
            // Each timer fires at most once a pass, so a short period cannot hold the loop.
            fired.push_back(next);
            stop = stopped();
        }
        if (stop) {
            releaseAll();
            return finish(kCFRunLoopRunStopped);
        }
        // Timers do not set handled, so a pass in which just timers ran goes on.
        if (handled && returnAfterSourceHandled) {
            releaseAll();
            return finish(kCFRunLoopRunHandledSource);
        }
        // Timed out only after what was due by now has run.
        if (nowSeconds() >= deadline) {
            releaseAll();
            return finish(kCFRunLoopRunTimedOut);
        }

        // Wait for a descriptor, a wake-up or the next timer.
        double until = deadline;
        // The wait ends at the nearest date. Timers whose callback is running are left out: their
        // date may have passed, which would keep a nested run from sleeping at all.
        for (auto* t : timers) {
            std::lock_guard l(t->mutex);
            if (t->valid && t->loop == rl && !t->firing)
                until = std::min(until, t->fireDate);
        }
        bool pending = false;
        // Finds sources signalled after their turn in this pass. Signalling writes no wake-up, so
        // without this the loop could sleep on them.
        for (auto* s : sources)
            pending |= !s->socket && s->valid.load() && s->signalled.load();
        fds.clear();
        polled.clear();
        // The wake-up descriptor takes index 0, so fds[i] belongs to polled[i - 1]. ppoll skips a
        // negative descriptor, which covers a loop whose eventfd could not be made.
        fds.push_back({rl->wakeFd, POLLIN, 0});
        for (auto* s : sources) {
            if (!s->socket || !s->valid.load())
                continue;
            auto* so = mut(s->socket);
            std::lock_guard l(so->mutex);
            // A disabled socket is not polled: its unread data would make ppoll return at once,
            // time after time.
            if (so->valid && so->fd >= 0 && (so->enabled & kCFSocketReadCallBack)) {
                fds.push_back({so->fd, POLLIN, 0});
                polled.push_back(s);
            }
        }
        const double now = nowSeconds();
        timespec ts{0, 0};
        if (!pending && until > now) {
            // Half a second becomes 500000 simulated microseconds. The cap of 3600 seconds also
            // keeps a far deadline within the range of the integer conversion; after a capped wait
            // the loop makes another pass and waits again.
            const double simUs = std::min((until - now) * 1e6, 3.6e9); // wake at least hourly
            // Rounded up, with a microsecond of real time added, so the loop does not wake just
            // before the date and go round for nothing.
            const uint64_t ns = simbus_time_real_ns(uint64_t(std::ceil(simUs))) + 1000;
            ts.tv_sec = time_t(ns / 1000000000u);
            ts.tv_nsec = long(ns % 1000000000u);
        }
        rl->waiting.store(true);
        // A wake-up written between the checks above and this call is not lost, as the eventfd
        // stays readable until it is read. A timeout or an interrupted wait dispatches nothing and
        // leads to the next pass.
        const int n = ppoll(fds.data(), nfds_t(fds.size()), &ts, nullptr);
        rl->waiting.store(false);
        // Emptied so that the next wait can sleep again; one read resets the counter.
        if (n > 0 && (fds[0].revents & POLLIN)) {
            uint64_t v;
            (void)!read(rl->wakeFd, &v, sizeof v);
        }
        for (size_t i = 1; n > 0 && i < fds.size() && !stop; ++i) {
            // A hang-up or error is reported as a read, so the callback learns of it from its own
            // read call. ppoll reports both unasked, and skipping them would make the loop spin.
            if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR)))
                continue;
            CFRunLoopSourceRef s = polled[i - 1];
            auto* so = mut(s->socket);
            CFSocketCallBack cb = nullptr;
            {
                std::lock_guard l(so->mutex);
                // Asked again because an earlier callback in this round may have disabled or
                // invalidated the socket.
                if (so->valid && (so->enabled & kCFSocketReadCallBack)) {
                    cb = so->callout;
                    // Without automatic re-enabling the socket is disarmed before its callback,
                    // which can then arm it again through CFSocketEnableCallBacks.
                    if (!(so->flags & kCFSocketAutomaticallyReenableReadCallBack))
                        so->enabled &= ~CFOptionFlags(kCFSocketReadCallBack);
                }
            }
            if (!s->valid.load() || !cb)
                continue;
            // Called without the mutex, so it may invalidate the socket. The copied source holds a
            // reference that keeps the object alive.
            cb(so, kCFSocketReadCallBack, nullptr, nullptr, so->context.info);
            handled = true;
            stop = stopped();
        }
        releaseAll();
        if (stop)
            return finish(kCFRunLoopRunStopped);
        if (handled && returnAfterSourceHandled)
            return finish(kCFRunLoopRunHandledSource);
    }
}

// 1e10 seconds is over 300 years, and a timeout would just start another run. It comes back after
// a stop or once no sources and timers are left.
void CFRunLoopRun(void) {
    for (;;) {
        const CFRunLoopRunResult r = CFRunLoopRunInMode(kCFRunLoopDefaultMode, 1e10, false);
        if (r == kCFRunLoopRunStopped || r == kCFRunLoopRunFinished)
            return;
    }
}

void CFRunLoopStop(CFRunLoopRef rl) {
    if (!rl)
        return;
    // The wake-up is written under the loop's lock: the loop cannot see the request, return and
    // let its thread end before the write is done.
    std::lock_guard l(rl->mutex);
    // A request to a loop that is not running is dropped, so it cannot end a later run at once.
    if (rl->running == 0)
        return;
    rl->stopRequested = true;
    rl->wake();
}

// Makes a sleeping loop start another pass, and does not by itself end the run.
void CFRunLoopWakeUp(CFRunLoopRef rl) {
    if (!rl)
        return;
    std::lock_guard l(rl->mutex);
    rl->wake();
}

Boolean CFRunLoopIsWaiting(CFRunLoopRef rl) {
    return rl && rl->waiting.load();
}

// ---- Sources ----

CFRunLoopSourceRef CFRunLoopSourceCreate(CFAllocatorRef, CFIndex, CFRunLoopSourceContext* context) {
    if (!context)
        return nullptr;
    auto* s = new __CFRunLoopSource;
    s->context = *context;
    // Keeps what the retain callback returns, which need not be the pointer passed in. The
    // destructor balances it with release.
    if (s->context.retain && s->context.info)
        s->context.info = const_cast<void*>(s->context.retain(s->context.info));
    return s;
}

// Sets a flag and nothing more: to reach a sleeping loop at once, follow it with CFRunLoopWakeUp.
// Several signals before the source's turn count as one.
void CFRunLoopSourceSignal(CFRunLoopSourceRef source) {
    if (source)
        source->signalled.store(true);
}

void CFRunLoopSourceInvalidate(CFRunLoopSourceRef source) {
    if (!source)
        return;
    // Loops keep an invalid source in their list and skip it until it is removed. For a socket's
    // source the socket is invalidated too.
    source->valid.store(false);
    if (source->socket)
        CFSocketInvalidate(mut(source->socket));
}

Boolean CFRunLoopSourceIsValid(CFRunLoopSourceRef source) {
    return source && source->valid.load();
}

void CFRunLoopAddSource(CFRunLoopRef rl, CFRunLoopSourceRef source, CFStringRef mode) {
    if (!rl || !source || !source->valid.load())
        return;
    {
        std::lock_guard l(rl->mutex);
        // Adding the same source twice keeps one entry, one reference and one schedule call.
        if (std::find(rl->sources.begin(), rl->sources.end(), source) != rl->sources.end())
            return;
        CFRetain(source);
        rl->sources.push_back(source);
    }
    // Called after the mutex is free, so the callback may use the loop.
    if (source->context.schedule)
        source->context.schedule(source->context.info, rl, mode);
    // A loop asleep on another thread has to build its descriptor list again to include a new
    // socket.
    rl->wake();
}

void CFRunLoopRemoveSource(CFRunLoopRef rl, CFRunLoopSourceRef source, CFStringRef mode) {
    if (!rl || !source)
        return;
    bool found = false;
    {
        std::lock_guard l(rl->mutex);
        auto it = std::find(rl->sources.begin(), rl->sources.end(), source);
        if (it != rl->sources.end()) {
            rl->sources.erase(it);
            found = true;
        }
    }
    // cancel and the release happen for the caller that erased the entry, which pairs them with
    // one add. The release comes last, since cancel still needs the context.
    if (!found)
        return;
    if (source->context.cancel)
        source->context.cancel(source->context.info, rl, mode);
    CFRelease(source);
}

Boolean CFRunLoopContainsSource(CFRunLoopRef rl, CFRunLoopSourceRef source, CFStringRef) {
    if (!rl || !source)
        return false;
    std::lock_guard l(rl->mutex);
    return std::find(rl->sources.begin(), rl->sources.end(), source) != rl->sources.end();
}

// ---- Timers ----

CFRunLoopTimerRef CFRunLoopTimerCreate(CFAllocatorRef, CFAbsoluteTime fireDate, CFTimeInterval interval, CFOptionFlags,
                                       CFIndex, CFRunLoopTimerCallBack callout, CFRunLoopTimerContext* context) {
    if (!callout)
        return nullptr;
    auto* t = new __CFRunLoopTimer;
    // A NaN date becomes one that does not arrive, since NaN would fail each comparison in the
    // loop.
    t->fireDate = std::isnan(fireDate) ? kNever : fireDate;
    // Zero, negative, NaN and infinite intervals give a one-shot timer.
    t->interval = (std::isfinite(interval) && interval > 0) ? interval : 0;
    t->callout = callout;
    if (context) {
        t->context = *context;
        if (t->context.retain && t->context.info)
            t->context.info = const_cast<void*>(t->context.retain(t->context.info));
    }
    return t;
}

CFAbsoluteTime CFRunLoopTimerGetNextFireDate(CFRunLoopTimerRef timer) {
    if (!timer)
        return 0;
    std::lock_guard l(timer->mutex);
    return timer->fireDate;
}

void CFRunLoopTimerSetNextFireDate(CFRunLoopTimerRef timer, CFAbsoluteTime fireDate) {
    if (!timer)
        return;
    // Woken under the timer's lock: a loop clears its timers' loop pointers (under the same lock)
    // before it closes its descriptor.
    std::lock_guard l(timer->mutex);
    if (!timer->valid)
        return;
    // The wake-up below makes a sleeping loop work out its wait again; without it an earlier date
    // would be noticed late.
    timer->fireDate = std::isnan(fireDate) ? kNever : fireDate;
    if (timer->loop)
        timer->loop->wake();
}

CFTimeInterval CFRunLoopTimerGetInterval(CFRunLoopTimerRef timer) {
    return timer ? timer->interval : 0;
}
Boolean CFRunLoopTimerDoesRepeat(CFRunLoopTimerRef timer) {
    return timer && timer->interval > 0;
}

void CFRunLoopTimerInvalidate(CFRunLoopTimerRef timer) {
    if (!timer)
        return;
    CFRunLoopRef rl;
    {
        std::lock_guard l(timer->mutex);
        if (!timer->valid)
            return;
        timer->valid = false;
        rl = timer->loop;
    }
    // Outside the timer's mutex, because removeTimerFrom takes it itself. This may drop the last
    // reference, so the timer should not be used afterwards unless the caller holds one.
    if (rl)
        removeTimerFrom(rl, timer);
}

Boolean CFRunLoopTimerIsValid(CFRunLoopTimerRef timer) {
    if (!timer)
        return false;
    std::lock_guard l(timer->mutex);
    return timer->valid;
}

void CFRunLoopAddTimer(CFRunLoopRef rl, CFRunLoopTimerRef timer, CFStringRef) {
    if (!rl || !timer)
        return;
    {
        std::lock_guard l(timer->mutex);
        // A timer belongs to one loop at a time.
        if (!timer->valid || (timer->loop && timer->loop != rl))
            return;
        // Claimed before the timer enters the list, so two loops cannot both take it. Adding it
        // again to the same loop gets past this check and ends at the duplicate test below.
        timer->loop = rl;
    }
    {
        std::lock_guard l(rl->mutex);
        if (std::find(rl->timers.begin(), rl->timers.end(), timer) != rl->timers.end())
            return;
        CFRetain(timer);
        rl->timers.push_back(timer);
    }
    // The new date may be earlier than the one the loop is sleeping towards.
    rl->wake();
}

void CFRunLoopRemoveTimer(CFRunLoopRef rl, CFRunLoopTimerRef timer, CFStringRef) {
    if (rl && timer)
        removeTimerFrom(rl, timer);
}

Boolean CFRunLoopContainsTimer(CFRunLoopRef rl, CFRunLoopTimerRef timer, CFStringRef) {
    if (!rl || !timer)
        return false;
    std::lock_guard l(rl->mutex);
    return std::find(rl->timers.begin(), rl->timers.end(), timer) != rl->timers.end();
}

// ---- Sockets ----

CFSocketRef CFSocketCreateWithNative(CFAllocatorRef, CFSocketNativeHandle sock, CFOptionFlags callBackTypes,
                                     CFSocketCallBack callout, const CFSocketContext* context) {
    if (sock < 0)
        return nullptr;
    // Only read callbacks are served.
    if (callBackTypes & ~CFOptionFlags(kCFSocketReadCallBack))
        return nullptr;
    auto* s = new __CFSocket;
    // With the default flags the socket now owns the descriptor and closes it when invalidated.
    s->fd = sock;
    s->callBackTypes = callBackTypes;
    s->enabled = callBackTypes;
    s->callout = callout;
    if (context) {
        s->context = *context;
        if (s->context.retain && s->context.info)
            s->context.info = const_cast<void*>(s->context.retain(s->context.info));
    }
    return s;
}

CFSocketNativeHandle CFSocketGetNative(CFSocketRef s) {
    if (!s)
        return -1;
    std::lock_guard l(s->mutex);
    // The number is withheld after invalidation, as it may have been closed and given to another
    // file.
    return s->valid ? s->fd : -1;
}

CFOptionFlags CFSocketGetSocketFlags(CFSocketRef s) {
    if (!s)
        return 0;
    std::lock_guard l(s->mutex);
    return s->flags;
}

void CFSocketSetSocketFlags(CFSocketRef s, CFOptionFlags flags) {
    if (!s)
        return;
    std::lock_guard l(s->mutex);
    // Replaces the whole set. Without kCFSocketCloseOnInvalidate in it, closing the descriptor is
    // left to the caller.
    s->flags = flags;
}

void CFSocketEnableCallBacks(CFSocketRef s, CFOptionFlags types) {
    if (!s)
        return;
    std::lock_guard l(s->mutex);
    // Types not asked for at creation are ignored.
    s->enabled |= types & s->callBackTypes;
}

void CFSocketDisableCallBacks(CFSocketRef s, CFOptionFlags types) {
    if (!s)
        return;
    std::lock_guard l(s->mutex);
    s->enabled &= ~types;
}

void CFSocketInvalidate(CFSocketRef s) {
    if (s)
        s->invalidate();
}

Boolean CFSocketIsValid(CFSocketRef s) {
    if (!s)
        return false;
    std::lock_guard l(s->mutex);
    return s->valid;
}

// The source holds its own reference to the socket, so the caller may release the socket
// afterwards. It starts serving once it is added to a loop. Each call makes a separate source.
CFRunLoopSourceRef CFSocketCreateRunLoopSource(CFAllocatorRef, CFSocketRef s, CFIndex) {
    if (!s || !CFSocketIsValid(s))
        return nullptr;
    auto* src = new __CFRunLoopSource;
    CFRetain(s);
    src->socket = s;
    return src;
}

} // extern "C"

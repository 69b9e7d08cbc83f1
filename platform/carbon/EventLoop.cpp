/*
 * Queues events, runs nested loops, fires timers and carries procedure calls from other threads to
 * the main thread. Posting inserts an event by priority and wakes the main run loop, whose queue
 * source sends one event per turn to its target. The loop functions push a frame, run the CF loop
 * and pop the frame again. The runtime's mutex guards the queue, the frames and the remote calls,
 * and is released before handlers, comparators and remote procedures run. Where locks nest, the
 * watchdog's mutex comes before the runtime's, and the runtime's before a registered waiter's.
 */
#include "platform/carbon/EventsInternal.h"
#include "platform/carbon/Multiprocessing.h"
#include "platform/carbon/Timing.h"
#include "platform/corefoundation/CFObject.h"
#include "platform/simbus/simbus_time.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <deque>
#include <memory>
#include <thread>

// The main loop is the main thread's CFRunLoop with three sources of the stand-in: the event
// queue, the remote calls and the loop stopper. Carbon loops (application, modal, WaitNextEvent)
// are frames on a stack of the main thread; the innermost frame decides whether queued events
// are dispatched: while it does not, the queue's source is out of the loop, so the run neither
// handles nor counts it. A quit marks its frame and signals the stopper, whose run stops; each
// loop then looks at its own mark, so only the loop that was asked to end does.

struct OpaqueEventQueueRef {};

namespace {

using RealClock = std::chrono::steady_clock;

// An interval so long that a repeating CF timer fires once: Carbon's one-shot timers stay
// installed after they fired, and may be set again.
constexpr double kOnceInterval = 1e300;
// Fire date for a negative or NaN delay: the timer is installed but stays idle until
// SetEventLoopTimerNextFireTime gives it a real date.
constexpr double kNeverDate = 1e300;

// One running loop. It lives on the C++ stack of the function that runs the loop, so it must leave
// both the frame stack and the watchdog's list before that function returns.
struct Frame {
    enum Kind { Application, Modal, Wait };
    Kind kind;
    WindowRef window = nullptr;
    // Matters only while this frame is innermost; false keeps queued events waiting in the queue.
    bool dispatch = true;
    bool quit = false;   // guarded by the runtime's mutex
    bool capped = false; // guarded by the runtime's mutex
    // Written once, before the frame is handed to the watchdog, which reads it from its own
    // thread.
    RealClock::time_point capAt{};
};

// A procedure call handed to the main thread. It is shared between poster and runner, because a
// poster that gives up at the safety cap returns while the main thread may still have to store the
// result here.
struct RemoteCall {
    MPRemoteProcedure proc;
    void* param;
    std::mutex mutex;
    std::condition_variable cv;
    void* result = nullptr; // guarded by mutex
    bool done = false;      // guarded by mutex
};

struct Runtime {
    Runtime();
    std::mutex mutex;
    std::deque<EventRef> queue;                     // retained, guarded by mutex
    std::deque<std::shared_ptr<RemoteCall>> remote; // guarded by mutex
    // Kept equal to remote.size(). Being atomic, it can be read without the runtime's mutex, which
    // waitFor relies on: it looks while holding the waiter's lock, and taking the runtime's mutex
    // there would reverse the order MPRemoteCall uses.
    std::atomic<size_t> remotePending{0};
    carbon::MainWaiter waiter;  // guarded by mutex
    std::vector<Frame*> frames; // pushed and popped by the main thread, guarded by mutex
    CFRunLoopSourceRef queueSource = nullptr;
    CFRunLoopSourceRef remoteSource = nullptr;
    CFRunLoopSourceRef stopSource = nullptr;
    // Starts true because makeSource adds the source to the main loop; applyDispatch keeps it in
    // step afterwards.
    bool queueSourceIn = true; // main thread only
    OpaqueEventQueueRef mainQueue;
};

// Real seconds a loop or wait may last; 0 means no limit. Read when a loop or wait begins, so a
// change does not affect those already running.
std::atomic<double> safetyCap{0.0};
std::atomic<long> capExpiries{0};

Runtime& runtime();

void performQueue(void*);
void performRemote(void*) {
    carbon::runRemoteCalls();
}
// Stops the current run only if some frame is marked, so a leftover signal whose frame has already
// gone does nothing. The mark may belong to an outer frame; the inner run then stops as well, and
// its loop decides from its own mark whether to run again.
void performStop(void*) {
    Runtime& rt = runtime();
    bool quit;
    {
        std::lock_guard l(rt.mutex);
        quit = std::any_of(rt.frames.begin(), rt.frames.end(), [](const Frame* f) { return f->quit; });
    }
    if (quit)
        CFRunLoopStop(CFRunLoopGetCurrent());
}

// Creates a source and adds it to the main loop, whichever thread calls. The context carries no
// info pointer, so the perform functions reach their state through runtime().
CFRunLoopSourceRef makeSource(void (*perform)(void*)) {
    CFRunLoopSourceContext ctx{};
    ctx.perform = perform;
    CFRunLoopSourceRef s = CFRunLoopSourceCreate(nullptr, 0, &ctx);
    // The runtime's sources live as long as the process, like the main loop.
    const_cast<cf::Object*>(cf::fromRef(s))->makeImmortal();
    CFRunLoopAddSource(CFRunLoopGetMain(), s, kCFRunLoopDefaultMode);
    return s;
}

Runtime::Runtime() {
    queueSource = makeSource(performQueue);
    remoteSource = makeSource(performRemote);
    stopSource = makeSource(performStop);
}

// Created on first use and never deleted, so threads still running at process exit can go on using
// it. The constructor must not call runtime() itself, as the static would still be initialising.
Runtime& runtime() {
    static Runtime* const rt = new Runtime;
    return *rt;
}

// Signalling only marks the source as ready; a run loop asleep in its wait also needs the explicit
// wake-up to notice it. Callers do this after releasing the runtime's mutex.
void wakeMain(CFRunLoopSourceRef s) {
    CFRunLoopSourceSignal(s);
    CFRunLoopWakeUp(CFRunLoopGetMain());
}

// ---- Safety cap watchdog (tests): one thread that ends frames running past their cap ----

struct Watchdog {
    std::mutex mutex;
    std::condition_variable cv;
    std::vector<Frame*> frames; // guarded by mutex
    bool started = false;       // guarded by mutex

    // The thread is started with the first capped frame, so a process that sets no cap has none.
    // The notification makes it recompute its wake time, as the new frame may expire before those
    // it already waits for.
    void add(Frame* f) {
        std::lock_guard l(mutex);
        frames.push_back(f);
        if (!started) {
            started = true;
            std::thread([this] { run(); }).detach();
        }
        cv.notify_all();
    }
    // Once this returns, the watchdog no longer touches the frame, since it reads frames only
    // under the same mutex. No notification is needed: a wake at the removed frame's time finds
    // nothing expired and computes the next one.
    void remove(Frame* f) {
        std::lock_guard l(mutex);
        frames.erase(std::remove(frames.begin(), frames.end(), f), frames.end());
    }
    [[noreturn]] void run() {
        std::unique_lock l(mutex);
        for (;;) {
            // Sleeps until the earliest cap, or without limit when no frames are listed. A
            // spurious or early wake is harmless, because each frame's cap is compared with the
            // clock again before it is ended.
            auto next = RealClock::time_point::max();
            for (Frame* f : frames)
                next = std::min(next, f->capAt);
            if (next == RealClock::time_point::max()) {
                cv.wait(l);
                continue;
            }
            cv.wait_until(l, next);
            const auto now = RealClock::now();
            bool ended = false;
            for (auto it = frames.begin(); it != frames.end();) {
                if ((*it)->capAt > now) {
                    ++it;
                    continue;
                }
                {
                    // Marking a frame as quit is what an ordinary quit does too; the capped flag
                    // lets runUntilQuit tell the two apart.
                    Runtime& rt = runtime();
                    std::lock_guard rl(rt.mutex);
                    (*it)->quit = true;
                    (*it)->capped = true;
                }
                capExpiries.fetch_add(1);
                // An expired frame leaves the list at once, so it is counted a single time even if
                // its loop is slow to unwind.
                it = frames.erase(it);
                ended = true;
            }
            if (ended)
                wakeMain(runtime().stopSource);
        }
    }
};

Watchdog& watchdog() {
    static Watchdog* const w = new Watchdog;
    return *w;
}

// ---- Frames (main thread) ----

void applyDispatch(Runtime& rt) {
    bool want, pending;
    {
        std::lock_guard l(rt.mutex);
        // With no frame on the stack, the run loop is being run directly by its owner, and events
        // are dispatched.
        want = rt.frames.empty() || rt.frames.back()->dispatch;
        pending = !rt.queue.empty();
    }
    if (want == rt.queueSourceIn)
        return;
    // Main thread only, hence no lock around the flag or the calls to CF. Must run after each
    // change of the frame stack, since the innermost frame may have changed.
    rt.queueSourceIn = want;
    if (want) {
        CFRunLoopAddSource(CFRunLoopGetMain(), rt.queueSource, kCFRunLoopDefaultMode);
        // Events posted while the source was out may get no further signal of their own, so the
        // waiting queue is announced again here.
        if (pending)
            CFRunLoopSourceSignal(rt.queueSource);
    } else {
        CFRunLoopRemoveSource(CFRunLoopGetMain(), rt.queueSource, kCFRunLoopDefaultMode);
    }
}

void pushFrame(Frame* f) {
    Runtime& rt = runtime();
    {
        std::lock_guard l(rt.mutex);
        rt.frames.push_back(f);
    }
    // The frame has to be on the stack first, because applyDispatch judges by the innermost one.
    applyDispatch(rt);
    const double cap = safetyCap.load();
    // With a cap of 2.5, for example, the frame is due 2.5 real seconds from now, whatever the
    // simulated clock does.
    if (cap > 0) {
        f->capAt =
            RealClock::now() + std::chrono::duration_cast<RealClock::duration>(std::chrono::duration<double>(cap));
        watchdog().add(f);
    }
}

void popFrame(Frame* f) {
    Runtime& rt = runtime();
    // Comes before taking the runtime's mutex: the watchdog locks its own mutex first and the
    // runtime's second, so nesting them the other way round here could deadlock.
    watchdog().remove(f);
    bool outerQuit;
    {
        std::lock_guard l(rt.mutex);
        rt.frames.erase(std::find(rt.frames.begin(), rt.frames.end(), f));
        outerQuit = std::any_of(rt.frames.begin(), rt.frames.end(), [](const Frame* g) { return g->quit; });
    }
    applyDispatch(rt);
    // The stop that was meant for an outer loop may have been taken by this one's run.
    if (outerQuit)
        wakeMain(rt.stopSource);
}

bool quitOf(const Frame& f) {
    std::lock_guard l(runtime().mutex);
    return f.quit;
}

// Runs the main loop until the frame is asked to quit; true when the safety cap ended it.
bool runUntilQuit(Frame& f) {
    pushFrame(&f);
    // The run can return for other reasons than this frame's quit, such as a stop meant for an
    // outer loop, so the mark is checked each time round. A quit that arrives before the first run
    // is seen as well.
    while (!quitOf(f))
        CFRunLoopRunInMode(kCFRunLoopDefaultMode, 1e10, false);
    popFrame(&f);
    std::lock_guard l(runtime().mutex);
    return f.capped;
}

// ---- The queue's source: one event a turn ----

void performQueue(void*) {
    Runtime& rt = runtime();
    EventRef e = nullptr;
    bool more = false;
    {
        std::lock_guard l(rt.mutex);
        // Checked again under the lock: a signal may still be pending although the innermost frame
        // does not dispatch, or the queue may have been emptied since.
        if (!(rt.frames.empty() || rt.frames.back()->dispatch) || rt.queue.empty())
            return;
        e = rt.queue.front();
        rt.queue.pop_front();
        // Cleared before dispatch, so that a handler may post the same event again.
        e->queued = false;
        more = !rt.queue.empty();
    }
    // Signalled before the event is sent: if its handler runs a nested loop, that loop goes on
    // with the remaining events instead of waiting for this handler to return.
    if (more)
        CFRunLoopSourceSignal(rt.queueSource);
    // The post target parameter chooses the receiver; if it is absent, of another type or null,
    // the event goes to the application target.
    EventTargetRef target = nullptr;
    if (GetEventParameter(e, kEventParamPostTarget, typeEventTargetRef, nullptr, sizeof target, nullptr, &target) !=
            noErr ||
        !target)
        target = GetApplicationEventTarget();
    SendEventToEventTarget(e, target);
    // Gives up the queue's reference, which was kept through the dispatch.
    ReleaseEvent(e);
}

bool isMain(EventQueueRef q) {
    return q && q == &runtime().mainQueue;
}

// Takes the events the predicate picks out of the queue and releases them outside the lock.
template <class Pred> void flushIf(Pred pick) {
    // The predicate runs with the runtime's mutex held, so it must not call the queue functions or
    // a caller's comparator. Releasing can destroy an event and its CF parameters, which is why
    // that waits until the lock is gone.
    Runtime& rt = runtime();
    std::vector<EventRef> out;
    {
        std::lock_guard l(rt.mutex);
        for (auto it = rt.queue.begin(); it != rt.queue.end();) {
            if (pick(*it)) {
                (*it)->queued = false;
                out.push_back(*it);
                it = rt.queue.erase(it);
            } else {
                ++it;
            }
        }
    }
    for (EventRef e : out)
        ReleaseEvent(e);
}

// Copies the queue with each event retained, so comparators can look at the events without the
// lock. The caller must release every one of them.
std::vector<EventRef> snapshotQueue() {
    Runtime& rt = runtime();
    std::lock_guard l(rt.mutex);
    std::vector<EventRef> v(rt.queue.begin(), rt.queue.end());
    for (EventRef e : v)
        RetainEvent(e);
    return v;
}

// ---- Carbon timers over CF timers ----

double dateAfter(EventTimerInterval delay) {
    if (std::isnan(delay) || delay < 0)
        return kNeverDate;
    return CFAbsoluteTimeGetCurrent() + delay;
}

} // namespace

// The record behind a Carbon timer handle. The CF timer carries it as its info pointer and frees
// it through freeTimer, so it is not deleted directly.
struct OpaqueEventLoopTimerRef {
    EventLoopTimerUPP proc;
    void* userData;
    CFRunLoopTimerRef cf = nullptr; // owns this record (released with it)
};

namespace {

void fireTimer(CFRunLoopTimerRef, void* info) {
    auto* t = static_cast<OpaqueEventLoopTimerRef*>(info);
    t->proc(t, t->userData);
}

void freeTimer(const void* info) {
    delete static_cast<const OpaqueEventLoopTimerRef*>(info);
}

} // namespace

namespace carbon {

// On Linux the initial thread's id equals the process id, so this needs no set-up at start.
bool isMainThread() {
    return gettid() == getpid();
}

// Positive durations are milliseconds and negative ones microseconds: 5 gives now + 5000, and -250
// gives now + 250. Widening before the negation keeps the smallest int32 from overflowing. A sum
// that would reach kForeverUs is held one below it, so a finite deadline is not mistaken for an
// endless one.
uint64_t deadlineFor(int32_t duration) {
    if (duration == kDurationForever)
        return kForeverUs;
    const uint64_t now = simbus_time_now_us();
    const uint64_t span = duration >= 0 ? uint64_t(duration) * 1000u : uint64_t(-int64_t(duration));
    return span > kForeverUs - 1 - now ? kForeverUs - 1 : now + span;
}

double safetyCapSeconds() {
    return safetyCap.load();
}

void countSafetyCapExpiry() {
    capExpiries.fetch_add(1);
}

bool remoteCallsPending() {
    return runtime().remotePending.load() != 0;
}

// Installs the new waiter and returns the old one, which the caller must put back, so that a wait
// nested inside a remote procedure does not lose the outer one.
MainWaiter setMainWaiter(MainWaiter w) {
    Runtime& rt = runtime();
    std::lock_guard l(rt.mutex);
    std::swap(rt.waiter, w);
    return w;
}

// Drains the queue, including calls added meanwhile. The lock is dropped around each procedure, so
// it may wait or run a loop, and that nested wait can pick up the calls still queued.
void runRemoteCalls() {
    Runtime& rt = runtime();
    for (;;) {
        std::shared_ptr<RemoteCall> c;
        {
            std::lock_guard l(rt.mutex);
            if (rt.remote.empty())
                return;
            c = std::move(rt.remote.front());
            rt.remote.pop_front();
            // Changed in the same locked section as the pop, so the count and the queue agree.
            rt.remotePending.fetch_sub(1);
        }
        void* r = c->proc(c->param);
        {
            std::lock_guard l(c->mutex);
            c->result = r;
            c->done = true;
        }
        c->cv.notify_all();
    }
}

// Waits until ready() holds, running remote calls meanwhile if on the main thread, since their
// posters would otherwise block on a thread that is itself blocked. The caller holds lk on entry
// and again on return, but it is released in between. The deadline is in simulated time, the
// safety cap in real time; false means one of them passed.
bool waitFor(std::unique_lock<std::mutex>& lk, std::condition_variable& cv, uint64_t deadlineUs,
             const std::function<bool()>& ready) {
    const bool main = isMainThread();
    // Registered without lk held: a remote call's poster notifies under the runtime's lock.
    MainWaiter previous;
    if (main) {
        lk.unlock();
        previous = setMainWaiter({lk.mutex(), &cv});
        lk.lock();
    }
    const double cap = safetyCap.load();
    const auto capAt =
        cap > 0 ? RealClock::now() + std::chrono::duration_cast<RealClock::duration>(std::chrono::duration<double>(cap))
                : RealClock::time_point::max();
    bool ok = false;
    for (;;) {
        // Tested before the deadline, so a condition that holds once the deadline has passed still
        // counts as success.
        if (ready()) {
            ok = true;
            break;
        }
        // No wake-up is lost: lk is held from this check until the wait, and the poster raises the
        // count before it takes the same lock to notify.
        if (main && remoteCallsPending()) {
            lk.unlock();
            runRemoteCalls();
            lk.lock();
            continue;
        }
        const uint64_t now = simbus_time_now_us();
        if (deadlineUs != kForeverUs && now >= deadlineUs)
            break;
        const auto realNow = RealClock::now();
        if (realNow >= capAt) {
            countSafetyCapExpiry();
            break;
        }
        // Sleeps until the nearer of cap and deadline, the latter converted from simulated to real
        // time with a microsecond added. With neither, only a notification ends the wait.
        auto until = capAt;
        if (deadlineUs != kForeverUs) {
            // In manual mode this is at most a millisecond: a point to look at the clock again.
            const auto span = std::chrono::nanoseconds(simbus_time_real_ns(deadlineUs - now) + 1000);
            until = std::min(until, realNow + span);
        }
        if (until == RealClock::time_point::max())
            cv.wait(lk);
        else
            cv.wait_until(lk, until);
    }
    if (main) {
        // Unregistering needs the runtime's mutex, so lk is dropped first, as on entry; a poster
        // holding the runtime's mutex may be waiting for lk.
        lk.unlock();
        setMainWaiter(previous);
        lk.lock();
    }
    return ok;
}

} // namespace carbon

extern "C" {

// ---- Queue ----

EventQueueRef GetMainEventQueue(void) {
    return &runtime().mainQueue;
}

EventQueueRef GetCurrentEventQueue(void) {
    return carbon::isMainThread() ? GetMainEventQueue() : nullptr;
}

// May be called from any thread. The queue takes its own reference and the caller keeps theirs. An
// event can be in the queue once at a time.
OSStatus PostEventToQueue(EventQueueRef inQueue, EventRef inEvent, EventPriority inPriority) {
    if (!isMain(inQueue) || !inEvent)
        return paramErr;
    Runtime& rt = runtime();
    {
        std::lock_guard l(rt.mutex);
        if (inEvent->queued)
            return eventAlreadyPostedErr;
        RetainEvent(inEvent);
        inEvent->queued = true;
        inEvent->priority = inPriority;
        // Goes in front of the first event of lower priority, so equal priorities keep their
        // posting order: with 2, 1, 1, 0 queued, a new 1 lands just before the 0.
        auto at = std::find_if(rt.queue.begin(), rt.queue.end(), [&](EventRef e) { return e->priority < inPriority; });
        rt.queue.insert(at, inEvent);
    }
    wakeMain(rt.queueSource);
    return noErr;
}

ItemCount GetNumEventsInQueue(EventQueueRef inQueue) {
    if (!isMain(inQueue))
        return 0;
    Runtime& rt = runtime();
    std::lock_guard l(rt.mutex);
    return rt.queue.size();
}

// Returns the first match in queue order, or null. The result is not retained for the caller; the
// queue's reference is what keeps it alive.
EventRef FindSpecificEventInQueue(EventQueueRef inQueue, EventComparatorUPP inComparator, void* inCompareData) {
    if (!isMain(inQueue) || !inComparator)
        return nullptr;
    const std::vector<EventRef> events = snapshotQueue();
    EventRef found = nullptr;
    for (EventRef e : events) {
        // The comparator runs unlocked, so the event may have left the queue since the snapshot;
        // such a match is passed over.
        if (inComparator(e, inCompareData) && IsEventInQueue(inQueue, e)) {
            found = e;
            break;
        }
    }
    for (EventRef e : events)
        ReleaseEvent(e);
    return found;
}

Boolean IsEventInQueue(EventQueueRef inQueue, EventRef inEvent) {
    if (!isMain(inQueue) || !inEvent)
        return false;
    std::lock_guard l(runtime().mutex);
    // There is a single queue, so the event's own flag answers without a search.
    return inEvent->queued;
}

// Drops the queue's reference, so a caller who wants to go on using the event must hold one of
// their own.
OSStatus RemoveEventFromQueue(EventQueueRef inQueue, EventRef inEvent) {
    if (!isMain(inQueue) || !inEvent)
        return paramErr;
    if (!IsEventInQueue(inQueue, inEvent))
        return eventNotInQueueErr;
    flushIf([&](EventRef e) { return e == inEvent; });
    return noErr;
}

// An empty type list matches nothing and leaves the queue as it is.
OSStatus FlushEventsMatchingListFromQueue(EventQueueRef inQueue, ItemCount inNumTypes, const EventTypeSpec* inList) {
    if (!isMain(inQueue) || (inNumTypes && !inList))
        return paramErr;
    flushIf([&](EventRef e) {
        for (ItemCount i = 0; i < inNumTypes; ++i)
            if (e->eventClass == inList[i].eventClass && e->eventKind == inList[i].eventKind)
                return true;
        return false;
    });
    return noErr;
}

OSStatus FlushSpecificEventsFromQueue(EventQueueRef inQueue, EventComparatorUPP inComparator, void* inCompareData) {
    if (!isMain(inQueue) || !inComparator)
        return paramErr;
    // The comparator runs without the lock; what it picked is then taken if still queued.
    const std::vector<EventRef> events = snapshotQueue();
    std::vector<EventRef> picked;
    for (EventRef e : events)
        if (inComparator(e, inCompareData))
            picked.push_back(e);
    // Matches by address. The snapshot's references are released only afterwards, so a picked
    // address cannot meanwhile be reused by a new event.
    flushIf([&](EventRef e) { return std::find(picked.begin(), picked.end(), e) != picked.end(); });
    for (EventRef e : events)
        ReleaseEvent(e);
    return noErr;
}

OSStatus FlushEventQueue(EventQueueRef inQueue) {
    if (!isMain(inQueue))
        return paramErr;
    flushIf([](EventRef) { return true; });
    return noErr;
}

// ---- Loops ----

void RunApplicationEventLoop(void) {
    if (!carbon::isMainThread())
        return;
    Frame f{Frame::Application};
    runUntilQuit(f);
}

// Marks the innermost application frame, even if modal or waiting frames lie above it; those
// unwind by their own rules first. Without an application loop it does nothing.
void QuitApplicationEventLoop(void) {
    Runtime& rt = runtime();
    {
        std::lock_guard l(rt.mutex);
        auto it = std::find_if(rt.frames.rbegin(), rt.frames.rend(),
                               [](const Frame* f) { return f->kind == Frame::Application; });
        if (it == rt.frames.rend())
            return;
        (*it)->quit = true;
    }
    wakeMain(rt.stopSource);
}

OSStatus RunAppModalLoopForWindow(WindowRef inWindow) {
    if (!inWindow || !carbon::isMainThread())
        return paramErr;
    Frame f{Frame::Modal};
    f.window = inWindow;
    return runUntilQuit(f) ? OSStatus(eventLoopTimedOutErr) : OSStatus(noErr);
}

// Takes the innermost loop for this window not yet asked to quit, so with two such loops nested,
// two calls in a row end both.
OSStatus QuitAppModalLoopForWindow(WindowRef inWindow) {
    Runtime& rt = runtime();
    {
        std::lock_guard l(rt.mutex);
        auto it = std::find_if(rt.frames.rbegin(), rt.frames.rend(), [&](const Frame* f) {
            return f->kind == Frame::Modal && f->window == inWindow && !f->quit;
        });
        if (it == rt.frames.rend())
            return paramErr;
        (*it)->quit = true;
    }
    wakeMain(rt.stopSource);
    return noErr;
}

OSStatus RunCurrentEventLoop(EventTimeout inTimeout) {
    // A negative or NaN timeout means no limit, expressed as a very long one.
    const double seconds = (std::isnan(inTimeout) || inTimeout < 0) ? 1e10 : inTimeout;
    if (!carbon::isMainThread()) {
        const CFRunLoopRunResult r = CFRunLoopRunInMode(kCFRunLoopDefaultMode, seconds, false);
        return r == kCFRunLoopRunStopped ? OSStatus(eventLoopQuitErr) : OSStatus(noErr);
    }
    runtime();
    Frame f{Frame::Wait};
    pushFrame(&f);
    // A single run without a retry, unlike runUntilQuit. A stop meant for an outer loop therefore
    // ends it with eventLoopQuitErr, and popFrame signals the stopper again for that outer loop.
    const CFRunLoopRunResult r = CFRunLoopRunInMode(kCFRunLoopDefaultMode, seconds, false);
    popFrame(&f);
    return r == kCFRunLoopRunStopped ? OSStatus(eventLoopQuitErr) : OSStatus(noErr);
}

EventLoopRef GetMainEventLoop(void) {
    // Creates the runtime, so its sources are in the main loop before a caller runs that loop
    // through CF.
    runtime();
    return reinterpret_cast<EventLoopRef>(CFRunLoopGetMain());
}

EventLoopRef GetCurrentEventLoop(void) {
    return reinterpret_cast<EventLoopRef>(CFRunLoopGetCurrent());
}

// An event loop reference is the CF run loop under another type, so the cast is enough and no
// reference is added.
CFTypeRef GetCFRunLoopFromEventLoop(EventLoopRef inEventLoop) {
    return reinterpret_cast<CFTypeRef>(inEventLoop);
}

// Gives the main loop time rather than delivering records: events go to their handlers during the
// run, the record stays a null event and the result is false.
Boolean WaitNextEvent(EventMask eventMask, EventRecord* theEvent, UInt32 sleep, RgnHandle) {
    if (theEvent)
        *theEvent = EventRecord{nullEvent, 0, TickCount(), {0, 0}, 0};
    if (!carbon::isMainThread()) {
        Delay(sleep, nullptr);
        return false;
    }
    runtime();
    Frame f{Frame::Wait};
    // A mask with no bits beyond osMask, or no bits at all, leaves queued events undisturbed while
    // timers and other sources still run.
    f.dispatch = (eventMask & ~EventMask(osMask)) != 0;
    pushFrame(&f);
    // Sleep is in ticks of a sixtieth of a second, so 30 waits up to half a second. The final true
    // ends the run as soon as one source has been handled.
    CFRunLoopRunInMode(kCFRunLoopDefaultMode, double(sleep) / 60.0, true);
    popFrame(&f);
    if (theEvent)
        theEvent->when = TickCount();
    return false;
}

// ---- Timers ----

OSStatus InstallEventLoopTimer(EventLoopRef inEventLoop, EventTimerInterval inFireDelay, EventTimerInterval inInterval,
                               EventLoopTimerUPP inTimerProc, void* inTimerData, EventLoopTimerRef* outTimer) {
    if (!inEventLoop || !inTimerProc || !outTimer)
        return paramErr;
    auto* t = new OpaqueEventLoopTimerRef{inTimerProc, inTimerData};
    CFRunLoopTimerContext ctx{0, t, nullptr, freeTimer, nullptr};
    // A zero, negative or non-finite interval makes a one-shot timer.
    const double interval = (std::isfinite(inInterval) && inInterval > 0) ? inInterval : kOnceInterval;
    t->cf = CFRunLoopTimerCreate(nullptr, dateAfter(inFireDelay), interval, 0, 0, fireTimer, &ctx);
    // Added to the loop only once the record's cf field is set, since the timer's procedure may
    // use its handle as soon as it fires.
    CFRunLoopAddTimer(reinterpret_cast<CFRunLoopRef>(inEventLoop), t->cf, kCFRunLoopDefaultMode);
    *outTimer = t;
    return noErr;
}

OSStatus RemoveEventLoopTimer(EventLoopTimerRef inTimer) {
    if (!inTimer)
        return paramErr;
    // The record goes with the CF timer, once no run of the loop holds that any more.
    CFRunLoopTimerRef cf = inTimer->cf;
    // Uses the copied CF reference, as the record that held it may be freed along with the timer.
    CFRunLoopTimerInvalidate(cf);
    CFRelease(cf);
    return noErr;
}

OSStatus SetEventLoopTimerNextFireTime(EventLoopTimerRef inTimer, EventTimerInterval inNextFire) {
    if (!inTimer)
        return paramErr;
    // Also arms a timer that is idle or has fired once; a negative or NaN delay puts it back to
    // idle.
    CFRunLoopTimerSetNextFireDate(inTimer->cf, dateAfter(inNextFire));
    return noErr;
}

// ---- Remote calls ----

void* MPRemoteCall(MPRemoteProcedure remoteProc, void* parameter, MPRemoteContext) {
    if (!remoteProc)
        return nullptr;
    // Queuing from the main thread would make it wait for itself, so the procedure is called
    // directly.
    if (carbon::isMainThread())
        return remoteProc(parameter);
    Runtime& rt = runtime();
    auto call = std::make_shared<RemoteCall>();
    call->proc = remoteProc;
    call->param = parameter;
    {
        std::lock_guard l(rt.mutex);
        rt.remote.push_back(call);
        rt.remotePending.fetch_add(1);
        // Notified under the runtime's lock: the main thread unregisters its wait under it too,
        // so the waiter's lock and condition are alive here.
        if (rt.waiter.cv) {
            std::lock_guard wl(*rt.waiter.mutex);
            rt.waiter.cv->notify_all();
        }
    }
    // The waiter's notification reaches a main thread blocked in waitFor; this reaches one asleep
    // in its run loop.
    wakeMain(rt.remoteSource);
    std::unique_lock l(call->mutex);
    const double cap = safetyCap.load();
    if (cap > 0) {
        // Giving up does not withdraw the call: it stays queued and may still run later, its
        // result then going unread.
        if (!call->cv.wait_for(l, std::chrono::duration<double>(cap), [&] { return call->done; })) {
            capExpiries.fetch_add(1);
            return nullptr;
        }
    } else {
        call->cv.wait(l, [&] { return call->done; });
    }
    return call->result;
}

// ---- Test controls ----

void CarbonStandInSetSafetyCap(double realSeconds) {
    safetyCap.store(std::isfinite(realSeconds) && realSeconds > 0 ? realSeconds : 0.0);
}

long CarbonStandInSafetyCapExpiries(void) {
    return capExpiries.load();
}

} // extern "C"

namespace carbon {

// Modal loops already asked to quit are skipped, so a window whose loop is still unwinding no
// longer counts as modal.
WindowRef innermostModalWindow() {
    Runtime& rt = runtime();
    std::lock_guard l(rt.mutex);
    for (auto it = rt.frames.rbegin(); it != rt.frames.rend(); ++it)
        if ((*it)->kind == Frame::Modal && !(*it)->quit)
            return (*it)->window;
    return nullptr;
}

} // namespace carbon

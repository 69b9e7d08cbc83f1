#include "platform/simbus/simbus_time.h"
#include "platform/win32/Win32StandIn.h"
#include "platform/win32/windows.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <map>
#include <mutex>
#include <new>
#include <set>
#include <thread>

namespace {

thread_local DWORD tLastError = 0;
thread_local DWORD tThreadId = 0;
std::atomic<DWORD> gNextThreadId{1};

// Process-wide state that must outlive every static destructor (threads may still trace or close handles
// while other statics die), so it is made once and never freed.
struct Registry {
    std::mutex m;
    std::set<const Win32KernelObject*> live; // guarded by m
    std::map<DWORD, int> priorities;         // guarded by m
};
Registry& registry() {
    static Registry* r = new Registry;
    return *r;
}

struct DebugSink {
    std::mutex m;
    std::shared_ptr<win32::DebugCapture::Store> capture; // guarded by m
};
DebugSink& debugSink() {
    static DebugSink* s = new DebugSink;
    return *s;
}

// Simulated deadline of a wait; INFINITE never ends.
struct Deadline {
    bool infinite;
    uint64_t simUs;
    explicit Deadline(DWORD ms) : infinite(ms == INFINITE), simUs(simbus_time_now_us() + uint64_t(ms) * 1000) {}
    bool passed() const { return !infinite && simbus_time_now_us() >= simUs; }
    // The real time to sleep at most before looking again; short, so a scale change is seen soon.
    std::chrono::nanoseconds slice() const {
        constexpr std::chrono::nanoseconds kMax = std::chrono::milliseconds(20);
        if (infinite)
            return kMax;
        const uint64_t now = simbus_time_now_us();
        const uint64_t left = simUs > now ? simUs - now : 0;
        return std::min(kMax, std::chrono::nanoseconds(simbus_time_real_ns(left) + 1000));
    }
};

DWORD threadIdOfCaller() {
    if (!tThreadId)
        tThreadId = gNextThreadId.fetch_add(1);
    return tThreadId;
}

} // namespace

// One kernel object: a signalled state that waits watch, counted references.
struct Win32KernelObject {
    enum class Kind { Event, Thread };
    explicit Win32KernelObject(Kind k) : kind(k) {
        std::lock_guard lock(registry().m);
        registry().live.insert(this);
    }
    virtual ~Win32KernelObject() {
        std::lock_guard lock(registry().m);
        registry().live.erase(this);
    }
    const Kind kind;
    std::atomic<int> refs{1};
    std::mutex m;
    std::condition_variable cv;
    bool signalled = false; // guarded by m
    bool manualReset = true;

    void release();
};

namespace {

struct ThreadObject : Win32KernelObject {
    ThreadObject() : Win32KernelObject(Kind::Thread) {}
    ~ThreadObject() override {
        if (!thread.joinable())
            return;
        // The last reference goes either with the thread's own (it is ending: let it go) or after it signalled
        // its end, when joining takes no time.
        if (thread.get_id() == std::this_thread::get_id())
            thread.detach();
        else
            thread.join();
    }
    std::thread thread;
    DWORD id = 0;
    DWORD exitCode = 0x103; // STILL_ACTIVE, guarded by m
    int priority = THREAD_PRIORITY_NORMAL;
};

// A handle names a live object; anything else is refused, never dereferenced.
Win32KernelObject* lookup(HANDLE h) {
    std::lock_guard lock(registry().m);
    if (!h || registry().live.count(h) == 0 || h->refs.load() <= 0) {
        tLastError = ERROR_INVALID_HANDLE;
        return nullptr;
    }
    return h;
}

} // namespace

void Win32KernelObject::release() {
    if (refs.fetch_sub(1) == 1)
        delete this;
}

// ---------------------------------------------------------------- critical sections

void InitializeCriticalSection(LPCRITICAL_SECTION cs) {
    if (cs)
        cs->impl = new std::recursive_mutex;
}

void EnterCriticalSection(LPCRITICAL_SECTION cs) {
    static_cast<std::recursive_mutex*>(cs->impl)->lock();
}

void LeaveCriticalSection(LPCRITICAL_SECTION cs) {
    static_cast<std::recursive_mutex*>(cs->impl)->unlock();
}

void DeleteCriticalSection(LPCRITICAL_SECTION cs) {
    if (!cs)
        return;
    delete static_cast<std::recursive_mutex*>(cs->impl);
    cs->impl = nullptr;
}

// ---------------------------------------------------------------- events

HANDLE CreateEventA(LPSECURITY_ATTRIBUTES, BOOL manualReset, BOOL initialState, LPCSTR) {
    auto* e = new (std::nothrow) Win32KernelObject(Win32KernelObject::Kind::Event);
    if (!e) {
        tLastError = ERROR_NOT_ENOUGH_MEMORY;
        return nullptr;
    }
    e->manualReset = manualReset != FALSE;
    e->signalled = initialState != FALSE;
    return e;
}

BOOL SetEvent(HANDLE h) {
    Win32KernelObject* o = lookup(h);
    if (!o || o->kind != Win32KernelObject::Kind::Event) {
        tLastError = ERROR_INVALID_HANDLE;
        return FALSE;
    }
    {
        std::lock_guard lock(o->m);
        o->signalled = true;
    }
    o->cv.notify_all();
    return TRUE;
}

BOOL ResetEvent(HANDLE h) {
    Win32KernelObject* o = lookup(h);
    if (!o || o->kind != Win32KernelObject::Kind::Event) {
        tLastError = ERROR_INVALID_HANDLE;
        return FALSE;
    }
    std::lock_guard lock(o->m);
    o->signalled = false;
    return TRUE;
}

DWORD WaitForSingleObject(HANDLE h, DWORD ms) {
    Win32KernelObject* o = nullptr;
    {
        // Holds a reference for the wait, so that a CloseHandle on another thread cannot free the object.
        std::lock_guard lock(registry().m);
        if (h && registry().live.count(h) && h->refs.load() > 0) {
            o = h;
            o->refs.fetch_add(1);
        }
    }
    if (!o) {
        tLastError = ERROR_INVALID_HANDLE;
        return WAIT_FAILED;
    }
    const Deadline deadline(ms);
    DWORD result = WAIT_TIMEOUT;
    {
        std::unique_lock lk(o->m);
        for (;;) {
            if (o->signalled) {
                if (!o->manualReset)
                    o->signalled = false;
                result = WAIT_OBJECT_0;
                break;
            }
            if (deadline.passed())
                break;
            o->cv.wait_for(lk, deadline.slice());
        }
    }
    o->release();
    return result;
}

BOOL CloseHandle(HANDLE h) {
    Win32KernelObject* o = lookup(h);
    if (!o)
        return FALSE;
    o->release();
    return TRUE;
}

// ---------------------------------------------------------------- threads

uintptr_t _beginthreadex(void*, unsigned, unsigned (*start)(void*), void* argument, unsigned initFlag,
                         unsigned* threadId) {
    if (!start || (initFlag & CREATE_SUSPENDED)) {
        tLastError = ERROR_INVALID_PARAMETER;
        return 0;
    }
    auto* t = new (std::nothrow) ThreadObject;
    if (!t) {
        tLastError = ERROR_NOT_ENOUGH_MEMORY;
        return 0;
    }
    t->id = gNextThreadId.fetch_add(1);
    t->refs.fetch_add(1); // the thread's own reference
    if (threadId)
        *threadId = t->id;
    // The thread object is complete before the thread can touch it: start under its lock.
    std::unique_lock lk(t->m);
    try {
        t->thread = std::thread([t, start, argument] {
            {
                std::lock_guard sync(t->m);
            }
            tThreadId = t->id;
            const unsigned code = start(argument);
            // The thread's own reference goes with the signal, so that whoever saw the end and closes the
            // handle frees the object at once; after unlocking, the thread touches it only when it was last.
            bool last;
            {
                std::lock_guard lock(t->m);
                t->exitCode = code;
                t->signalled = true;
                t->cv.notify_all();
                last = t->refs.fetch_sub(1) == 1;
            }
            if (last)
                delete t;
        });
    } catch (...) {
        lk.unlock();
        t->refs.store(1);
        t->release();
        tLastError = ERROR_NOT_ENOUGH_MEMORY;
        return 0;
    }
    lk.unlock();
    return reinterpret_cast<uintptr_t>(static_cast<Win32KernelObject*>(t));
}

BOOL GetExitCodeThread(HANDLE h, LPDWORD exitCode) {
    Win32KernelObject* o = lookup(h);
    if (!o || o->kind != Win32KernelObject::Kind::Thread || !exitCode) {
        tLastError = ERROR_INVALID_HANDLE;
        return FALSE;
    }
    std::lock_guard lock(o->m);
    *exitCode = static_cast<ThreadObject*>(o)->exitCode;
    return TRUE;
}

BOOL SetThreadPriority(HANDLE h, int priority) {
    Win32KernelObject* o = lookup(h);
    if (!o || o->kind != Win32KernelObject::Kind::Thread) {
        tLastError = ERROR_INVALID_HANDLE;
        return FALSE;
    }
    auto* t = static_cast<ThreadObject*>(o);
    {
        std::lock_guard lock(t->m);
        t->priority = priority;
    }
    std::lock_guard lock(registry().m);
    registry().priorities[t->id] = priority;
    return TRUE;
}

int GetThreadPriority(HANDLE h) {
    Win32KernelObject* o = lookup(h);
    if (!o || o->kind != Win32KernelObject::Kind::Thread)
        return THREAD_PRIORITY_ERROR_RETURN;
    std::lock_guard lock(o->m);
    return static_cast<ThreadObject*>(o)->priority;
}

DWORD GetCurrentThreadId(void) {
    return threadIdOfCaller();
}

// ---------------------------------------------------------------- errors, debug text, time

DWORD GetLastError(void) {
    return tLastError;
}

void SetLastError(DWORD error) {
    tLastError = error;
}

struct win32::DebugCapture::Store {
    std::mutex m;
    std::string text;                // guarded by m
    std::vector<std::string> pieces; // guarded by m
};

void OutputDebugStringA(LPCSTR text) {
    if (!text)
        return;
    std::shared_ptr<win32::DebugCapture::Store> capture;
    {
        std::lock_guard lock(debugSink().m);
        capture = debugSink().capture;
    }
    if (!capture) {
        std::fputs(text, stderr);
        return;
    }
    std::lock_guard lock(capture->m);
    capture->text += text;
    capture->pieces.emplace_back(text);
}

void Sleep(DWORD ms) {
    simbus_time_sleep_ms(ms);
}

DWORD GetTickCount(void) {
    return static_cast<DWORD>(simbus_time_now_ms());
}

// ---------------------------------------------------------------- test hooks

namespace win32 {

long liveObjectCount() {
    std::lock_guard lock(registry().m);
    return static_cast<long>(registry().live.size());
}

int recordedPriority(DWORD threadId) {
    std::lock_guard lock(registry().m);
    auto it = registry().priorities.find(threadId);
    return it == registry().priorities.end() ? THREAD_PRIORITY_ERROR_RETURN : it->second;
}

DebugCapture::DebugCapture() : store_(std::make_shared<Store>()) {
    std::lock_guard lock(debugSink().m);
    debugSink().capture = store_;
}

DebugCapture::~DebugCapture() {
    std::lock_guard lock(debugSink().m);
    if (debugSink().capture == store_)
        debugSink().capture.reset();
}

std::string DebugCapture::text() const {
    std::lock_guard lock(store_->m);
    return store_->text;
}

bool DebugCapture::contains(const std::string& part) const {
    std::lock_guard lock(store_->m);
    return store_->text.find(part) != std::string::npos;
}

size_t DebugCapture::count(const std::string& exact) const {
    std::lock_guard lock(store_->m);
    return static_cast<size_t>(std::count(store_->pieces.begin(), store_->pieces.end(), exact));
}

void DebugCapture::clear() {
    std::lock_guard lock(store_->m);
    store_->text.clear();
    store_->pieces.clear();
}

} // namespace win32

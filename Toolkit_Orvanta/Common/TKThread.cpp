#include "Toolkit_Orvanta/Common/TKThread.h"

#include <cerrno>
#include <cstdio>

#include "Toolkit_Orvanta/Common/tk_internal.h"
#include "Toolkit_Orvanta/Common/tk_time.h"

namespace {

constexpr unsigned long kStartStopMs = 5000;

int cancelThread(void* object, int*) { return TKThread::ThreadCancel(object); }

}  // namespace

// -------------------------------------------------------------------------------------------- status

int TKThread::_TKStatus_::DoDoBefore(void* p) {
    if (p) {
        status_.store(*static_cast<int*>(p));
    }
    return 0;
}

int TKThread::_TKStatus_::DoHaveToWait(void* p) { return (p && *static_cast<int*>(p) == status_.load()) ? 0 : 1; }

TKThread::_TKStatus_& TKThread::_TKStatus_::operator=(int value) {
    if (value != status_.load()) {
        Set(&value);
    }
    return *this;
}

// -------------------------------------------------------------------------------------------- thread

TKThread::TKThread() : autoDestroy_(false) {}
TKThread::TKThread(bool autoDestroy) : autoDestroy_(autoDestroy) {}

TKThread::TKThread(const TKThread&) : autoDestroy_(false) {
    tk_detail::fail("TKThread::TKThread(const TKThread&) is not allowed!");
}

TKThread& TKThread::operator=(const TKThread&) {
    tk_detail::fail("TKThread & TKThread::operator =(const TKThread&) is not allowed!");
}

TKThread::~TKThread() noexcept(false) {
    // A self-deleting thread runs this on its own thread, after its main loop.
    if (!autoDestroy_) {
        Stop();
    }
}

int TKThread::waitFor(unsigned long ms, int wanted, int other) {
    const double deadline = tk_ticks_ms() + double(ms);
    const unsigned long slice = ms > 1009 ? 100 : ms / 10;
    while (tk_ticks_ms() < deadline) {
        int seen = status_;
        if (seen == wanted) {
            return 0;
        }
        if (seen == other) {
            return 1;
        }
        status_.Wait(&seen, slice);
    }
    return 2;
}

int TKThread::WaitForStart(unsigned long ms) { return waitFor(ms, 2, 0); }
int TKThread::WaitForStop(unsigned long ms) { return waitFor(ms, 0, 2); }

// A thread whose main loop has ended (status 0) is joined before the record is reused or dropped.
void TKThread::joinEnded() {
    if (rec_.joinable && status_ == 0) {
        tk_thread_destroy(&rec_, nullptr, nullptr, nullptr);
    }
}

int TKThread::Start() {
    TKCriticalSectionAutoBlock lock(startStop_);
    if (WaitForStop(kStartStopMs) != 0) {
        return 0;
    }
    joinEnded();
    status_ = 1;
    const int r = tk_thread_create(&rec_, ThreadMain, this);
    if (r != 0) {
        status_ = 0;  // nothing is starting: a later Start must not wait for it
        return r;
    }
    // Still under the lock: a self-deleting thread takes it before it deletes the object.
    return WaitForStart(kStartStopMs);
}

int TKThread::Stop(int& exitValue) {
    TKCriticalSectionAutoBlock lock(startStop_);
    // A thread cannot join itself, and cancelling itself would end it at its next wait.
    if (rec_.joinable && pthread_equal(rec_.thread, pthread_self())) {
        return 2;
    }
    if (WaitForStart(kStartStopMs) != 0) {
        joinEnded();
        return 0;
    }
    const int r = tk_thread_destroy_timeout(&rec_, &exitValue, cancelThread, this, kStartStopMs);
    if (r == ETIMEDOUT) {
        // Neither stopped nor cancelled in time. Killing it could leave its locks held, so it is detached and
        // left to end on its own; its object must outlive it.
        std::fprintf(stderr, "TKThread::Stop: the thread did not end within %lu ms; detached\n", kStartStopMs);
        tk_thread_detach(&rec_);
        return 2;
    }
    if (r != 0) {
        return r;
    }
    // Joined: a cancelled thread never reached DoThreadStopped, but it no longer runs.
    status_ = 0;
    return WaitForStop(kStartStopMs);
}

int TKThread::Stop() {
    int exitValue = 0;
    return Stop(exitValue);
}

int TKThread::DoThreadCancel() {
    status_ = 3;
    return WaitForStop(kStartStopMs);
}

void TKThread::DoThreadStarted() { status_ = 2; }
void TKThread::DoThreadStopped() { status_ = 0; }

int TKThread::DoThreadMain() {
    const bool autoDestroy = autoDestroy_;
    DoThreadStarted();
    while (status_ != 3) {
        DoWork();
    }
    DoThreadStopped();
    if (autoDestroy) {
        // Nobody joins a self-deleting thread; the lock waits for a Start still under way.
        startStop_.Enter();
        tk_thread_detach(&rec_);
        startStop_.Leave();
        delete this;
    }
    return 0;
}

int TKThread::ThreadMain(void* object) { return static_cast<TKThread*>(object)->DoThreadMain(); }
int TKThread::ThreadCancel(void* object) { return static_cast<TKThread*>(object)->DoThreadCancel(); }

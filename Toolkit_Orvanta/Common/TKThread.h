#pragma once
// A thread object: Start runs DoWork repeatedly on a new thread until the status becomes 3
// (stopping); Stop asks it to end (DoThreadCancel) and joins it.
//
// Status: 0 stopped, 1 starting, 2 running, 3 stopping. A derived class must Stop its thread in its
// own destructor (the thread calls its DoWork).

#include <atomic>

#include "Toolkit_Orvanta/Common/TKCriticalSection.h"
#include "Toolkit_Orvanta/Common/TKEvent.h"
#include "Toolkit_Orvanta/Common/tk_thread.h"

class TKThread {
public:
    // The thread status: assigning a new value changes it under the event's lock and wakes a waiter.
    class _TKStatus_ : public TKEvent {
    public:
        int DoDoBefore(void* p) override;
        using TKEvent::DoHaveToWait;
        // 0 when p holds the current status, else 1.
        virtual int DoHaveToWait(void* p);
        _TKStatus_& operator=(int value);
        _TKStatus_& operator()(int value) { return *this = value; }
        operator int() const { return status_.load(); }

    private:
        std::atomic<int> status_{0};
    };

    TKThread();
    // With true the object deletes itself (through its virtual destructor) when its main loop ends.
    explicit TKThread(bool autoDestroy);
    TKThread(const TKThread&);             // refused: throws std::logic_error
    TKThread& operator=(const TKThread&);  // refused: throws std::logic_error
    virtual ~TKThread() noexcept(false);

    // 0 when started or already running; else the thread library's error, 1 when the thread ended
    // before it was seen running, 2 when it was not seen running within 5000 ms.
    virtual int Start();
    // 0 when the thread stopped or none was running; 2 when it neither stopped nor could be ended
    // within 5000 ms (it is then reported on standard error and detached, never killed: the object must
    // outlive it), and 2 at once when called on the thread itself. The exit value goes to exitValue.
    virtual int Stop(int& exitValue);
    virtual int Stop();
    virtual void DoWork() = 0;
    // Asks the main loop to end; 0 once it has, 2 when not within 5000 ms.
    virtual int DoThreadCancel();
    virtual void DoThreadStarted();
    virtual void DoThreadStopped();
    virtual int DoThreadMain();

    // 0 when the status is or becomes 2, 1 when it is or becomes 0, 2 when ms ran out.
    int WaitForStart(unsigned long ms);
    // 0 when the status is or becomes 0, 1 when it is or becomes 2, 2 when ms ran out.
    int WaitForStop(unsigned long ms);

    int Status() const { return status_; }
    bool GetAutoDestroy() const { return autoDestroy_; }
    tk_thread_id GetThreadID() const { return tk_thread_get_id(&rec_); }
    int GetClass(int& policy) { return tk_thread_get_class(&rec_, &policy); }
    int GetPriority(int& priority) { return tk_thread_get_priority(&rec_, &priority); }
    int SetClass(int policy) { return tk_thread_set_class(&rec_, policy); }
    int SetPriority(int priority) { return tk_thread_set_priority(&rec_, priority); }

    static int ThreadMain(void* object);
    static int ThreadCancel(void* object);

protected:
    tk_thread_rec rec_{};
    TKCriticalSection startStop_{0};
    _TKStatus_ status_;
    const bool autoDestroy_;

private:
    int waitFor(unsigned long ms, int wanted, int other);
    void joinEnded();
};

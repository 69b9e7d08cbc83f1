#pragma once
// A message queue with a thread of its own that hands every message, in posting order, to a handler.
//
// Bit 31 of a message marks one sent with Send; 0x7FFFFFFF (start mark) and 0x7FFFFFFE (stop mark)
// are the queue's own and reach the handler like any other message, so handlers ignore numbers they
// do not know. Messages left in the ring at `ende` are handled after the next `start`.

#include <condition_variable>
#include <deque>
#include <mutex>

#include "Toolkit_Orvanta/Common/TKCriticalSection.h"
#include "Toolkit_Orvanta/Common/TKMessageQueue.h"
#include "Toolkit_Orvanta/Common/TKThread.h"

class TKThreadedMessageQueue : public TKMessageQueue, public TKThread {
public:
    typedef void (*Handler)(unsigned long message, void* user);

    static constexpr unsigned long kSentBit = 0x80000000UL;
    static constexpr unsigned long kStartMark = 0x7FFFFFFFUL;
    static constexpr unsigned long kStopMark = 0x7FFFFFFEUL;

    TKThreadedMessageQueue();
    ~TKThreadedMessageQueue() noexcept(false) override;

    // Installs handler and user (also on a running queue) and starts the thread once. 1 for a null
    // handler (nothing changes); else 0 or the first failure of queueing the start mark or starting.
    int start(Handler handler, void* user);
    // Stops the thread: 0 on success or when not started, 1 when it could not be stopped.
    int ende();

    // For takers other than the queue's thread: a sent message taken here releases its sender at once.
    int Get(unsigned long& message) override;
    int Get(unsigned long& message, unsigned long ms) override;
    // Posts with bit 31 set and returns (always 1) once the handler has returned for this very
    // message, or another taker has taken it. Blocks for ever while nobody takes messages.
    virtual int Send(unsigned long message);

    int DoThreadCancel() override;
    void DoWork() override;

private:
    // One waiting Send; tickets are queued in the same order as their messages in the ring.
    struct Ticket {
        bool done = false;
    };
    class Completion;

    Ticket* takeTicket();
    void complete(Ticket* ticket);

    int started_ = 0;  // guarded by startLock_
    std::mutex handlerMutex_;
    Handler handler_ = nullptr;  // guarded by handlerMutex_
    void* user_ = nullptr;       // guarded by handlerMutex_
    TKCriticalSection startLock_{0};
    TKCriticalSection takeLock_{0};

    std::mutex sendOrder_;  // makes "queue the ticket, post the message" one step per sender
    std::mutex sendMutex_;
    std::condition_variable sendDone_;
    std::deque<Ticket*> tickets_;  // guarded by sendMutex_
};

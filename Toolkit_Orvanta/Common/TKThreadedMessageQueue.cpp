/*
 * Hands queued messages to a handler on the queue's own thread and lets a sender wait until its
 * message is dealt with. Send queues a ticket and then the marked message; a taker removes message
 * and front ticket under one hold of takeLock_, which keeps the pairs matched. Completing the
 * ticket wakes the sender. Starting and ending take turns through startLock_.
 */
#include "Toolkit_Orvanta/Common/TKThreadedMessageQueue.h"

// Releases a sender when its message has been handled, also when the handler is cancelled.
class TKThreadedMessageQueue::Completion {
public:
    Completion(TKThreadedMessageQueue& queue, Ticket* ticket) : queue_(queue), ticket_(ticket) {}
    ~Completion() { queue_.complete(ticket_); }
    Completion(const Completion&) = delete;
    Completion& operator=(const Completion&) = delete;

private:
    TKThreadedMessageQueue& queue_;
    Ticket* ticket_;
};

TKThreadedMessageQueue::TKThreadedMessageQueue() = default;

// The thread must end here: once this body is left, the locks and tickets DoWork uses are
// destroyed, and a virtual DoThreadCancel would no longer reach the override that posts the stop
// mark.
TKThreadedMessageQueue::~TKThreadedMessageQueue() noexcept(false) { ende(); }

TKThreadedMessageQueue::Ticket* TKThreadedMessageQueue::takeTicket() {
    std::lock_guard<std::mutex> lock(sendMutex_);
    if (tickets_.empty()) {
        return nullptr;  // bit 31 set by a plain Post
    }
    Ticket* t = tickets_.front();
    tickets_.pop_front();
    return t;
}

void TKThreadedMessageQueue::complete(Ticket* ticket) {
    if (!ticket) {
        return;
    }
    // The ticket lives on the sender's stack, so it is touched only under this mutex; after that
    // Send may return. Senders share one condition, hence notify_all, and each rechecks its own
    // ticket.
    std::lock_guard<std::mutex> lock(sendMutex_);
    ticket->done = true;
    sendDone_.notify_all();
}

int TKThreadedMessageQueue::start(Handler handler, void* user) {
    if (!handler) {
        return 1;
    }
    TKCriticalSectionAutoBlock lock(startLock_);
    {
        std::lock_guard<std::mutex> h(handlerMutex_);
        handler_ = handler;
        user_ = user;
    }
    if (started_ != 0) {
        return 0;
    }
    const int posted = Post(kStartMark);
    const int startedThread = TKThread::Start();
    if (posted == 0 && startedThread == 0) {
        started_ = 1;
    }
    return posted != 0 ? posted : startedThread;
}

int TKThreadedMessageQueue::ende() {
    TKCriticalSectionAutoBlock lock(startLock_);
    if (started_ != 0) {
        if (Stop() != 0) {
            return 1;
        }
        started_ = 0;
    }
    return 0;
}

void TKThreadedMessageQueue::DoWork() {
    unsigned long message = 0;
    Handler handler = nullptr;
    void* user = nullptr;
    Ticket* ticket = nullptr;
    {
        TKCriticalSectionAutoBlock take(takeLock_);
        if (TKMessageQueue::Get(message) != 0) {
            return;
        }
        if (message & kSentBit) {
            ticket = takeTicket();
        }
    }
    {
        // Both values are copied as a pair, and the handler runs without the lock, so a long call
        // does not hold up start installing another one.
        std::lock_guard<std::mutex> h(handlerMutex_);
        handler = handler_;
        user = user_;
    }
    Completion done(*this, ticket);
    if (handler) {
        handler(message & ~kSentBit, user);
    }
}

int TKThreadedMessageQueue::Get(unsigned long& message) {
    TKCriticalSectionAutoBlock take(takeLock_);
    const int r = TKMessageQueue::Get(message);
    // A Send of 5 is queued as 0x80000005 and comes out here as 5.
    if (r == 0 && (message & kSentBit)) {
        message &= ~kSentBit;
        complete(takeTicket());
    }
    return r;
}

int TKThreadedMessageQueue::Get(unsigned long& message, unsigned long ms) {
    // The take lock is held by the queue's thread while it waits for a message: wait for it no
    // longer than for the message.
    const int entered = takeLock_.Enter(ms);
    if (entered != 0) {
        return entered;
    }
    const int r = TKMessageQueue::Get(message, ms);
    if (r == 0 && (message & kSentBit)) {
        message &= ~kSentBit;
        complete(takeTicket());
    }
    takeLock_.Leave();
    return r;
}

int TKThreadedMessageQueue::Send(unsigned long message) {
    Ticket ticket;
    {
        std::lock_guard<std::mutex> order(sendOrder_);
        {
            std::lock_guard<std::mutex> lock(sendMutex_);
            tickets_.push_back(&ticket);
        }
        Post(message | kSentBit);
    }
    std::unique_lock<std::mutex> lock(sendMutex_);
    sendDone_.wait(lock, [&ticket] { return ticket.done; });
    return 1;
}

int TKThreadedMessageQueue::DoThreadCancel() {
    // The status must change before the mark is posted. In the other order the thread could handle
    // the mark, still see itself running and block in Get again.
    status_ = 3;
    Post(kStopMark);
    return WaitForStop(5000);
}

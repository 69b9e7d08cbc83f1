#pragma once
// A queue of up to 256 pointer-wide messages. Post waits while the queue is full; Get waits for a
// message (the timed Get gives ETIMEDOUT and leaves the queue as it was). Any thread may post or get.

#include "Toolkit_Orvanta/Common/tk_messagequeue.h"

class TKMessageQueue {
public:
    TKMessageQueue();
    TKMessageQueue(const TKMessageQueue&);             // refused: throws std::logic_error
    TKMessageQueue& operator=(const TKMessageQueue&);  // refused: throws std::logic_error
    virtual ~TKMessageQueue() noexcept(false);

    virtual int Post(unsigned long message);
    // Posts only while fewer than `limit` messages are queued; otherwise drops the message and gives 0, so a
    // producer that must never block (a timer, a bus callback) cannot fill the queue.
    virtual int PostLimited(unsigned long message, unsigned limit);
    virtual int Get(unsigned long& message);
    virtual int Get(unsigned long& message, unsigned long ms);

    // Messages queued now.
    unsigned Count();

protected:
    tk_messagequeue_rec rec_;
};

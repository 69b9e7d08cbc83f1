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
    virtual int Get(unsigned long& message);
    virtual int Get(unsigned long& message, unsigned long ms);

    // Messages queued now.
    unsigned Count();

protected:
    tk_messagequeue_rec rec_;
};

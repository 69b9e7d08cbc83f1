/*
 * Wraps the C-style queue record rec_ in an object: posting and getting forward to the
 * tk_messagequeue functions and hand their result code back. The constructor, destructor and
 * refused copies have no code to return, so they report through tk_detail::fail.
 */
#include "Toolkit_Orvanta/Common/TKMessageQueue.h"

#include "Toolkit_Orvanta/Common/tk_internal.h"

TKMessageQueue::TKMessageQueue() {
    if (tk_messagequeue_create(&rec_) != 0) {
        tk_detail::fail("TKMessageQueue::TKMessageQueue() tk_messagequeue_create()");
    }
}

TKMessageQueue::TKMessageQueue(const TKMessageQueue&) {
    tk_detail::fail("TKMessageQueue::TKMessageQueue(const TKMessageQueue&) is not allowed!");
}

TKMessageQueue& TKMessageQueue::operator=(const TKMessageQueue&) {
    tk_detail::fail("TKMessageQueue & TKMessageQueue::operator =(const TKMessageQueue&) is not allowed!");
}

// Destructors are noexcept by default; without noexcept(false) the exception raised by fail would
// end the process.
TKMessageQueue::~TKMessageQueue() noexcept(false) {
    if (tk_messagequeue_destroy(&rec_) != 0) {
        tk_detail::fail("TKMessageQueue::~TKMessageQueue() tk_messagequeue_destroy()");
    }
}

int TKMessageQueue::Post(unsigned long message) { return tk_messagequeue_post(&rec_, message); }
int TKMessageQueue::PostLimited(unsigned long message, unsigned limit) {
    return tk_messagequeue_post_limited(&rec_, message, limit);
}

int TKMessageQueue::Get(unsigned long& message) { return tk_messagequeue_get(&rec_, &message); }
int TKMessageQueue::Get(unsigned long& message, unsigned long ms) {
    return tk_messagequeue_get_timeout(&rec_, &message, ms);
}

unsigned TKMessageQueue::Count() {
    // Starts at 0 because the call's result is not looked at.
    unsigned n = 0;
    tk_messagequeue_count(&rec_, &n);
    return n;
}

/*
 * Passes messages through a ring where two semaphores do the waiting and a mutex guards the slots,
 * indexes and count. A post claims a free slot, writes under the lock and then signals a message;
 * a get claims a message, reads under the lock in take() and then signals a free slot. Claims come
 * before the lock in the waiting paths, so a sleeping poster or taker does not keep the other side
 * out.
 */
#include "Toolkit_Orvanta/Common/tk_messagequeue.h"

#include <cerrno>

int tk_messagequeue_create(tk_messagequeue_rec* rec) {
    if (!rec) {
        return EINVAL;
    }
    rec->write = 0;
    rec->read = 0;
    rec->count = 0;
    int r = tk_mutex_create(&rec->lock);
    if (r != 0) {
        return r;
    }
    r = tk_semaphore_create(&rec->freeSlots, TK_MESSAGEQUEUE_SLOTS);
    if (r != 0) {
        // A failed step undoes the earlier ones in reverse, so after an error there is nothing for
        // the caller to destroy.
        tk_mutex_destroy(&rec->lock);
        return r;
    }
    r = tk_semaphore_create(&rec->messages, 0);
    if (r != 0) {
        tk_semaphore_destroy(&rec->freeSlots);
        tk_mutex_destroy(&rec->lock);
    }
    return r;
}

int tk_messagequeue_destroy(tk_messagequeue_rec* rec) {
    if (!rec) {
        return EINVAL;
    }
    // The three parts are destroyed even if one fails, and the first error is the one reported.
    int r = tk_semaphore_destroy(&rec->messages);
    const int r2 = tk_semaphore_destroy(&rec->freeSlots);
    const int r3 = tk_mutex_destroy(&rec->lock);
    if (r == 0) {
        r = r2 != 0 ? r2 : r3;
    }
    return r;
}

int tk_messagequeue_post(tk_messagequeue_rec* rec, unsigned long message) {
    if (!rec) {
        return EINVAL;
    }
    int r = tk_semaphore_wait(&rec->freeSlots);
    if (r != 0) {
        return r;
    }
    if ((r = tk_mutex_lock(&rec->lock)) != 0) {
        return r;
    }
    rec->slots[rec->write] = message;
    // Wraps from slot 255 to 0, since 256 % 256 is 0.
    rec->write = (rec->write + 1) % TK_MESSAGEQUEUE_SLOTS;
    ++rec->count;
    if ((r = tk_mutex_unlock(&rec->lock)) != 0) {
        return r;
    }
    // Signalled after the slot is written, so a taker that gets through finds the message in
    // place.
    return tk_semaphore_signal(&rec->messages);
}

int tk_messagequeue_post_limited(tk_messagequeue_rec* rec, unsigned long message, unsigned limit) {
    if (!rec) {
        return EINVAL;
    }
    // Decided under the lock, so concurrent bounded posters never overshoot the limit; the slot is only tried
    // (no lock is ever taken while a semaphore is held, so this order cannot deadlock).
    int r = tk_mutex_lock(&rec->lock);
    if (r != 0) {
        return r;
    }
    // The limit is tested first, so a refused message does not use up a free slot. A limit of 0
    // drops each message.
    if (rec->count >= limit || tk_semaphore_wait_timeout(&rec->freeSlots, 0) != 0) {
        return tk_mutex_unlock(&rec->lock);
    }
    rec->slots[rec->write] = message;
    rec->write = (rec->write + 1) % TK_MESSAGEQUEUE_SLOTS;
    ++rec->count;
    if ((r = tk_mutex_unlock(&rec->lock)) != 0) {
        return r;
    }
    return tk_semaphore_signal(&rec->messages);
}

namespace {

// The caller must already have taken one count from messages; that guarantees that the slot at
// read holds a message and that count is above 0.
int take(tk_messagequeue_rec* rec, unsigned long* out) {
    int r = tk_mutex_lock(&rec->lock);
    if (r != 0) {
        return r;
    }
    if (out) {
        *out = rec->slots[rec->read];
    }
    rec->read = (rec->read + 1) % TK_MESSAGEQUEUE_SLOTS;
    --rec->count;
    if ((r = tk_mutex_unlock(&rec->lock)) != 0) {
        return r;
    }
    return tk_semaphore_signal(&rec->freeSlots);
}

}  // namespace

int tk_messagequeue_get(tk_messagequeue_rec* rec, unsigned long* out) {
    if (!rec) {
        return EINVAL;
    }
    const int r = tk_semaphore_wait(&rec->messages);
    return r != 0 ? r : take(rec, out);
}

int tk_messagequeue_get_timeout(tk_messagequeue_rec* rec, unsigned long* out, unsigned long ms) {
    if (!rec) {
        return EINVAL;
    }
    const int r = tk_semaphore_wait_timeout(&rec->messages, ms);
    // A timed-out wait skips take(), which leaves the output and the ring untouched.
    return r != 0 ? r : take(rec, out);
}

int tk_messagequeue_count(tk_messagequeue_rec* rec, unsigned* out) {
    if (!rec || !out) {
        return EINVAL;
    }
    // The number is exact under the lock, but other threads may change it as soon as the lock is
    // released.
    int r = tk_mutex_lock(&rec->lock);
    if (r != 0) {
        return r;
    }
    *out = rec->count;
    return tk_mutex_unlock(&rec->lock);
}

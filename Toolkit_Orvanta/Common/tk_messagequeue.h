#pragma once
// Function layer of the toolkit's 256-slot message queue: a ring bounded by two counting semaphores
// (free slots and queued messages), so a poster waits while the ring is full and a taker while it
// is empty. Results: 0 or an error number; ETIMEDOUT when a timed get finds no message in time.

#include "Toolkit_Orvanta/Common/tk_sync.h"

enum { TK_MESSAGEQUEUE_SLOTS = 256 };

struct tk_messagequeue_rec {
    tk_mutex_rec lock;
    tk_semaphore_rec freeSlots;  // starts at 256
    tk_semaphore_rec messages;   // starts at 0
    unsigned write;
    unsigned read;
    unsigned count;  // messages in the ring, changed under the lock
    unsigned long slots[TK_MESSAGEQUEUE_SLOTS];
};

int tk_messagequeue_create(tk_messagequeue_rec* rec);
int tk_messagequeue_destroy(tk_messagequeue_rec* rec);
int tk_messagequeue_post(tk_messagequeue_rec* rec, unsigned long message);
// Posts only while fewer than `limit` messages are queued and a slot is free at once; otherwise the message is
// dropped and 0 returned. Never waits for room.
int tk_messagequeue_post_limited(tk_messagequeue_rec* rec, unsigned long message, unsigned limit);
// A null `out` takes the message and drops it.
int tk_messagequeue_get(tk_messagequeue_rec* rec, unsigned long* out);
int tk_messagequeue_get_timeout(tk_messagequeue_rec* rec, unsigned long* out, unsigned long ms);
// The number of queued messages (EINVAL for a null argument).
int tk_messagequeue_count(tk_messagequeue_rec* rec, unsigned* out);

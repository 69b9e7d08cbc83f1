/*
 * Keeps one counting semaphore record and forwards waiting and signalling to the tk_semaphore
 * functions, whose result codes reach the caller unchanged.
 */
#include "Toolkit_Orvanta/Common/TKSemaphore.h"

#include "Toolkit_Orvanta/Common/tk_internal.h"

TKSemaphore::TKSemaphore(int count) {
    // Creating a mutex and a condition variable with default attributes does not fail on this platform.
    tk_semaphore_create(&rec_, count);
}

TKSemaphore::TKSemaphore(const TKSemaphore&) {
    tk_detail::fail("TKSemaphore::TKSemaphore(const TKSemaphore&) is not allowed!");
}

// Has no return statement because fail leaves by exception; the same holds for the other refused
// copies in the toolkit.
TKSemaphore& TKSemaphore::operator=(const TKSemaphore&) {
    tk_detail::fail("TKSemaphore & TKSemaphore::operator =(const TKSemaphore&) is not allowed!");
}

TKSemaphore::~TKSemaphore() noexcept(false) {
    if (tk_semaphore_destroy(&rec_) != 0) {
        tk_detail::fail("TKSemaphore::~TKSemaphore() tk_semaphore_destroy()");
    }
}

int TKSemaphore::Wait() { return tk_semaphore_wait(&rec_); }
int TKSemaphore::Wait(unsigned long ms) { return tk_semaphore_wait_timeout(&rec_, ms); }
int TKSemaphore::Signal() { return tk_semaphore_signal(&rec_); }

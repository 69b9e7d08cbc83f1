/*
 * Keeps one mutex record from construction to destruction; locking and unlocking return the
 * tk_mutex code unchanged, so a caller learns of a time-out or failed lock only by checking it.
 */
#include "Toolkit_Orvanta/Common/TKMutex.h"

#include "Toolkit_Orvanta/Common/tk_internal.h"

TKMutex::TKMutex() {
    if (tk_mutex_create(&rec_) != 0) {
        tk_detail::fail("TKMutex::TKMutex() tk_mutex_create()");
    }
}

TKMutex::TKMutex(const TKMutex&) { tk_detail::fail("TKMutex::TKMutex(const TKMutex&) is not allowed!"); }

TKMutex& TKMutex::operator=(const TKMutex&) {
    tk_detail::fail("TKMutex & TKMutex::operator =(const TKMutex&) is not allowed!");
}

// May throw, so destroying a mutex during stack unwinding can terminate the process.
TKMutex::~TKMutex() noexcept(false) {
    if (tk_mutex_destroy(&rec_) != 0) {
        tk_detail::fail("TKMutex::~TKMutex() tk_mutex_destroy()");
    }
}

int TKMutex::Lock() { return tk_mutex_lock(&rec_); }
int TKMutex::Lock(unsigned long ms) { return tk_mutex_lock_timeout(&rec_, ms); }
int TKMutex::Unlock() { return tk_mutex_unlock(&rec_); }

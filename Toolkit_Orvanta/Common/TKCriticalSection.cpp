/*
 * Wraps one tk_criticalsection record in an object whose lifetime is the record's lifetime. The
 * constructor creates the record and the destructor destroys it, and a failure in either one is
 * raised as an exception. Entering and leaving pass the function layer's result code straight
 * back, so callers have to check it.
 */
#include "Toolkit_Orvanta/Common/TKCriticalSection.h"

#include <cstdio>
#include <stdexcept>
#include <string>

#include "Toolkit_Orvanta/Common/tk_internal.h"

TKCriticalSection::TKCriticalSection(int timed) {
    if (timed != 0) {
        if (tk_criticalsection_create_timeout(&rec_) != 0) {
            tk_detail::fail("TKCriticalSection::TKCriticalSection() tk_criticalsection_create_timeout()");
        }
    } else if (tk_criticalsection_create(&rec_) != 0) {
        tk_detail::fail("TKCriticalSection::TKCriticalSection() tk_criticalsection_create()");
    }
}

TKCriticalSection::TKCriticalSection(const TKCriticalSection&) {
    tk_detail::fail("TKCriticalSection::TKCriticalSection(const TKCriticalSection&) is not allowed!");
}

TKCriticalSection& TKCriticalSection::operator=(const TKCriticalSection&) {
    tk_detail::fail("TKCriticalSection & TKCriticalSection::operator =(const TKCriticalSection&) is not allowed!");
}

// Declared noexcept(false) because a destructor is otherwise implicitly noexcept and the throw
// would end the program.
TKCriticalSection::~TKCriticalSection() noexcept(false) {
    const int err = tk_criticalsection_destroy(&rec_);
    if (err != 0) {
        // Printed before the throw, since an exception leaving a destructor during stack unwinding
        // calls std::terminate and its text could be lost.
        std::fprintf(stderr, "TKCriticalSection::~TKCriticalSection() tk_criticalsection_destroy() with err %d\n", err);
        throw std::logic_error("TKCriticalSection::~TKCriticalSection() tk_criticalsection_destroy() with err " +
                               std::to_string(err));
    }
}

int TKCriticalSection::Enter() { return tk_criticalsection_enter(&rec_); }
int TKCriticalSection::Enter(unsigned long ms) { return tk_criticalsection_enter_timeout(&rec_, ms); }
int TKCriticalSection::TryEnter() { return tk_criticalsection_try_enter(&rec_); }
int TKCriticalSection::Leave() { return tk_criticalsection_leave(&rec_); }

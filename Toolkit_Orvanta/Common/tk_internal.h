#pragma once
// Small helpers shared by the toolkit's function layer; not part of its interface.

#include <pthread.h>

#include <string>

namespace tk_detail {

// A condition variable that measures its timed waits on the monotonic clock.
int condInitMonotonic(pthread_cond_t* cond);

// Holds a locked mutex and unlocks it when it goes out of scope, also when a hook throws or the
// thread is cancelled inside a wait (glibc unwinds cancelled threads).
class Held {
public:
    explicit Held(pthread_mutex_t* m) : m_(m) {}
    ~Held() {
        if (m_) {
            pthread_mutex_unlock(m_);
        }
    }
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;
    int unlock() {
        const int r = pthread_mutex_unlock(m_);
        m_ = nullptr;
        return r;
    }

private:
    pthread_mutex_t* m_;
};

// Writes `text` and a line end to standard error, then throws std::logic_error(text).
[[noreturn]] void fail(const std::string& text);

}  // namespace tk_detail

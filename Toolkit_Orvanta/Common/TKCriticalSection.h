#pragma once
// A recursive critical section with optional timed entry, behind an abstract interface, and its
// scoped guards. The owner may enter again; each entry needs its own Leave.

#include "Toolkit_Orvanta/Common/tk_sync.h"

class TKCriticalSectionIF {
public:
    virtual int Enter() = 0;     // 0 once entered
    virtual int TryEnter() = 0;  // 0 when entered, EBUSY when another thread owns the section
    virtual int Leave() = 0;     // 0, or the error of a thread that does not own the section
    virtual ~TKCriticalSectionIF() noexcept(false) {}
};

class TKCriticalSection : public TKCriticalSectionIF {
public:
    // `timed` only selects the error text; every section supports timed entry.
    explicit TKCriticalSection(int timed = 0);
    TKCriticalSection(const TKCriticalSection&);             // refused: throws std::logic_error
    TKCriticalSection& operator=(const TKCriticalSection&);  // refused: throws std::logic_error
    ~TKCriticalSection() noexcept(false) override;

    int Enter() override;
    int Enter(unsigned long ms);  // ETIMEDOUT when not entered within ms
    int TryEnter() override;
    int Leave() override;

private:
    tk_criticalsection_rec rec_;
};

class TKCriticalSectionAutoBlock {
public:
    explicit TKCriticalSectionAutoBlock(TKCriticalSectionIF& section) : section_(section) { section_.Enter(); }
    ~TKCriticalSectionAutoBlock() { section_.Leave(); }
    TKCriticalSectionAutoBlock(const TKCriticalSectionAutoBlock&) = delete;
    TKCriticalSectionAutoBlock& operator=(const TKCriticalSectionAutoBlock&) = delete;

private:
    TKCriticalSectionIF& section_;
};

// Holds a counted number of entries and leaves them all at the end of its scope.
class TKConditionalCriticalSectionAutoBlock {
public:
    TKConditionalCriticalSectionAutoBlock(TKCriticalSectionIF& section, bool enter) : section_(section) {
        if (enter) {
            Enter();
        }
    }
    ~TKConditionalCriticalSectionAutoBlock() {
        while (entries_ > 0 && Leave() == 0) {
        }
    }
    TKConditionalCriticalSectionAutoBlock(const TKConditionalCriticalSectionAutoBlock&) = delete;
    TKConditionalCriticalSectionAutoBlock& operator=(const TKConditionalCriticalSectionAutoBlock&) = delete;

    int Enter() {
        const int r = section_.Enter();
        if (r == 0) {
            ++entries_;
        }
        return r;
    }
    int Leave() {
        const int r = section_.Leave();
        if (r == 0) {
            --entries_;
        }
        return r;
    }
    int Entries() const { return entries_; }

private:
    TKCriticalSectionIF& section_;
    int entries_ = 0;
};

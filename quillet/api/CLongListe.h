#pragma once
// A list of pointer-sized values guarded by its own mutex: a queue (mode 0, reading takes the first entry
// away) or a ring (any other mode, reading walks round and keeps every entry).

#include <cstdint>
#include <memory>
#include <mutex>

class CLongListe {
public:
    CLongListe();
    CLongListe(const CLongListe&) = delete;
    CLongListe& operator=(const CLongListe&) = delete;

    // Appends; the array grows by 20 entries when full. The new count, or -1 when growing failed
    // (nothing changes then).
    int add(intptr_t value);
    // The entry at the read position, 0 for an empty list.
    intptr_t getnext();
    // Queue: removes the first entry. Ring: the read position moves on, back to 0 after the last entry.
    void endnext();
    void loeschalles();
    // Removes entry i; nothing outside 0..count-1.
    void loesch(int i);
    // Entry i, 0 outside the range.
    intptr_t get(int i);
    int anzahl();
    // Drops every entry and reserves n; false (and an empty list without array) when that failed.
    bool speicher(int n);
    void setztyp(int mode);
    int gettyp();
    int capacity();
    int readPosition();

private:
    std::mutex mutex_;
    std::unique_ptr<intptr_t[]> items_; // guarded by mutex_ (so are the counters)
    int count_ = 0;
    int capacity_ = 0;
    int readPos_ = 0;
    int mode_ = 0;
};

#pragma once
// A list of triples of pointer-sized values guarded by its own mutex.

#include <cstdint>
#include <memory>
#include <mutex>

class CMsgListe {
public:
    struct Triple {
        intptr_t a, b, c;
    };

    CMsgListe();
    CMsgListe(const CMsgListe&) = delete;
    CMsgListe& operator=(const CMsgListe&) = delete;

    // Appends (growth by 20); the new count, or -1 when growing failed.
    int add(intptr_t a, intptr_t b, intptr_t c);
    // Copies triple i out when it exists; the count either way.
    int get(int i, intptr_t* a, intptr_t* b, intptr_t* c);
    void loesch(int i);
    void loeschalles();
    bool speicher(int n);
    int anzahl();

private:
    std::mutex mutex_;
    std::unique_ptr<Triple[]> items_; // guarded by mutex_ (so are the counters)
    int count_ = 0;
    int capacity_ = 0;
};

#pragma once
// A store of processing parameter sets keyed by an id. The integers and doubles of all sets live in two
// pools, set after set; an entry records where its values start (16 bits), its lengths are the distance to
// the next entry's start. Stored sets are never removed and never grow.

#include <cstdint>
#include <memory>

class CPrmSpeich {
public:
    // The 16-bit starts: neither pool may pass this many values.
    static constexpr int kPoolLimit = 32767;

    CPrmSpeich() = default;
    CPrmSpeich(const CPrmSpeich&) = delete;
    CPrmSpeich& operator=(const CPrmSpeich&) = delete;

    // Stores a set. A stored key keeps its lengths (n and m are cut to them) and gets the values; a new key
    // is appended with n and m. A null array leaves the stored values (zero for a new set). 0; 2 when a new
    // set would pass the pool limit; 1 when a pool could not grow (nothing changes in either case).
    int prm_setz(int key, const int* ints, int n, const double* doubles, int m);
    // -1 when the key is not stored; else writes the counts (where given), copies the values into the arrays
    // that are given (they must hold the stored counts) and returns 0.
    int prm_lese(int key, int* ints, int* intCount, double* doubles, int* doubleCount) const;
    // -1 when the key is not stored; else the two stored counts and 0.
    int prm_groesse(int key, int* intCount, int* doubleCount) const;
    // Writes the store as text to `path`: 0 when the file cannot be created, else the result of closing it.
    int testfile(const char* path) const;

    int anzahl() const { return entryCount_; }

private:
    struct Entry {
        int32_t key;
        uint16_t intStart;
        uint16_t doubleStart;
    };

    int find(int key) const;
    void lengths(int index, int* n, int* m) const;

    std::unique_ptr<Entry[]> entries_;
    int entryCount_ = 0;
    int entryCapacity_ = 0;
    std::unique_ptr<int32_t[]> ints_;
    int intsUsed_ = 0;
    int intCapacity_ = 0;
    std::unique_ptr<double[]> doubles_;
    int doublesUsed_ = 0;
    int doubleCapacity_ = 0;
};

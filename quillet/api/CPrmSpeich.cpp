/*
 * Holds integer and double parameter sets end to end in two pools and looks them up by key with a
 * linear search. prm_setz overwrites a set in place or appends one; prm_lese, prm_groesse and
 * testfile get a set's sizes through lengths, which works them out from neighbouring starts. That
 * holds only while entries stay in the order their values were appended, without gaps. The store
 * has no lock of its own.
 */
#include "quillet/api/CPrmSpeich.h"

#include <cstdio>
#include <new>

namespace {

// A copy of the used part of `old` in a new zero-filled array of `capacity`; null when allocation failed.
template <class T> std::unique_ptr<T[]> grown(const std::unique_ptr<T[]>& old, int used, int capacity) {
    std::unique_ptr<T[]> fresh(new (std::nothrow) T[size_t(capacity)]());
    if (!fresh)
        return nullptr;
    for (int k = 0; k < used; ++k)
        fresh[k] = old[k];
    return fresh;
}

} // namespace

int CPrmSpeich::find(int key) const {
    for (int k = 0; k < entryCount_; ++k) {
        if (entries_[k].key == key)
            return k;
    }
    return -1;
}

void CPrmSpeich::lengths(int index, int* n, int* m) const {
    // Starts 0 and 3 with 8 integers used give lengths 3 and 5: the last entry has no successor,
    // so the pool's used count closes it.
    const bool last = index + 1 == entryCount_;
    *n = (last ? intsUsed_ : entries_[index + 1].intStart) - entries_[index].intStart;
    *m = (last ? doublesUsed_ : entries_[index + 1].doubleStart) - entries_[index].doubleStart;
}

int CPrmSpeich::prm_setz(int key, const int* ints, int n, const double* doubles, int m) {
    if (n < 0)
        n = 0;
    if (m < 0)
        m = 0;
    int index = find(key);
    if (index >= 0) {
        int storedN = 0;
        int storedM = 0;
        lengths(index, &storedN, &storedM);
        // A longer set would run into the values of the next one. A shorter one leaves the rest of
        // the stored values as they were.
        if (n > storedN)
            n = storedN;
        if (m > storedM)
            m = storedM;
    } else {
        // A start past the limit would wrap in its 16 bits and point into another set.
        if (n > kPoolLimit - intsUsed_ || m > kPoolLimit - doublesUsed_)
            return 2;
        // The new arrays wait in these locals until the last allocation has succeeded, so that
        // return 1 never leaves the store half grown.
        std::unique_ptr<int32_t[]> newInts;
        std::unique_ptr<double[]> newDoubles;
        std::unique_ptr<Entry[]> newEntries;
        // The spare room saves an allocation per set: a first set of 3 integers makes room for 67.
        const int intNeed = intsUsed_ + n + 64;
        const int doubleNeed = doublesUsed_ + m + 128;
        if (intsUsed_ + n > intCapacity_) {
            newInts = grown(ints_, intsUsed_, intNeed);
            if (!newInts)
                return 1;
        }
        if (doublesUsed_ + m > doubleCapacity_) {
            newDoubles = grown(doubles_, doublesUsed_, doubleNeed);
            if (!newDoubles)
                return 1;
        }
        if (entryCount_ == entryCapacity_) {
            newEntries = grown(entries_, entryCount_, entryCount_ + 10);
            if (!newEntries)
                return 1;
        }
        if (newInts) {
            ints_ = std::move(newInts);
            intCapacity_ = intNeed;
        }
        if (newDoubles) {
            doubles_ = std::move(newDoubles);
            doubleCapacity_ = doubleNeed;
        }
        if (newEntries) {
            entries_ = std::move(newEntries);
            entryCapacity_ = entryCount_ + 10;
        }
        index = entryCount_++;
        // The starts are the used counts before this set is added, so the counters may move only
        // afterwards.
        entries_[index] = Entry{key, uint16_t(intsUsed_), uint16_t(doublesUsed_)};
        intsUsed_ += n;
        doublesUsed_ += m;
    }
    // A new set without an array reads as zeros, because the slots past the used part have not
    // been written since their zero fill.
    if (n > 0 && ints != nullptr) {
        for (int k = 0; k < n; ++k)
            ints_[entries_[index].intStart + k] = ints[k];
    }
    if (m > 0 && doubles != nullptr) {
        for (int k = 0; k < m; ++k)
            doubles_[entries_[index].doubleStart + k] = doubles[k];
    }
    return 0;
}

int CPrmSpeich::prm_lese(int key, int* ints, int* intCount, double* doubles, int* doubleCount) const {
    const int index = find(key);
    if (index < 0)
        return -1;
    int n = 0;
    int m = 0;
    lengths(index, &n, &m);
    // With null arrays the call fetches just the counts, so a caller can size its buffers first.
    if (intCount)
        *intCount = n;
    if (doubleCount)
        *doubleCount = m;
    if (ints) {
        for (int k = 0; k < n; ++k)
            ints[k] = ints_[entries_[index].intStart + k];
    }
    if (doubles) {
        for (int k = 0; k < m; ++k)
            doubles[k] = doubles_[entries_[index].doubleStart + k];
    }
    return 0;
}

int CPrmSpeich::prm_groesse(int key, int* intCount, int* doubleCount) const {
    const int index = find(key);
    if (index < 0)
        return -1;
    int n = 0;
    int m = 0;
    lengths(index, &n, &m);
    if (intCount)
        *intCount = n;
    if (doubleCount)
        *doubleCount = m;
    return 0;
}

int CPrmSpeich::testfile(const char* path) const {
    if (path == nullptr)
        return 0;
    FILE* f = std::fopen(path, "w");
    if (f == nullptr)
        return 0;
    std::fprintf(f, "%d Parameter\n", entryCount_);
    for (int e = 0; e < entryCount_; ++e) {
        int n = 0;
        int m = 0;
        lengths(e, &n, &m);
        std::fprintf(f, "\nTyp = %d\n", entries_[e].key);
        std::fprintf(f, "%d n-Param:", n);
        for (int k = 0; k < n; ++k)
            std::fprintf(f, " %d", ints_[entries_[e].intStart + k]);
        std::fprintf(f, "\n");
        std::fprintf(f, "%d y-Param:", m);
        for (int k = 0; k < m; ++k)
            std::fprintf(f, " %.2lf", doubles_[entries_[e].doubleStart + k]);
        std::fprintf(f, "\n");
    }
    // Closing flushes the buffered text, so a failed last write can show up here as EOF.
    return std::fclose(f);
}

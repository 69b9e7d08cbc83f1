/*
 * Keeps pointer-sized values in one heap array whose first count_ slots are in use, in the order
 * they were added. A reader looks at an entry with getnext and steps on with endnext; the lock is
 * released between the two, so another thread's change can fall in between. The locking methods
 * never call one another, since a std::mutex must not be taken twice by one thread.
 */
#include "quillet/api/CLongListe.h"

#include <new>

namespace {
constexpr int kGrowth = 20;
}

CLongListe::CLongListe() {
    items_.reset(new intptr_t[kGrowth]());
    capacity_ = kGrowth;
}

int CLongListe::add(intptr_t value) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Equality also covers capacity 0 after speicher(0): the next add then allocates 20 slots.
    // After speicher(5) the sixth add grows the array to 25.
    if (count_ == capacity_) {
        std::unique_ptr<intptr_t[]> grown(new (std::nothrow) intptr_t[size_t(capacity_) + kGrowth]());
        if (!grown)
            return -1;
        for (int k = 0; k < count_; ++k)
            grown[k] = items_[k];
        items_ = std::move(grown);
        capacity_ += kGrowth;
    }
    items_[count_++] = value;
    return count_;
}

intptr_t CLongListe::getnext() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (count_ == 0 || readPos_ >= count_)
        return 0;
    return items_[readPos_];
}

void CLongListe::endnext() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (count_ == 0)
        return;
    if (mode_ == 0) {
        for (int k = 1; k < count_; ++k)
            items_[k - 1] = items_[k];
        --count_;
        readPos_ = 0;
    } else if (++readPos_ >= count_) {
        readPos_ = 0;
    }
}

void CLongListe::loeschalles() {
    std::lock_guard<std::mutex> lock(mutex_);
    count_ = 0;
    readPos_ = 0;
}

void CLongListe::loesch(int i) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (i < 0 || i >= count_)
        return;
    for (int k = i + 1; k < count_; ++k)
        items_[k - 1] = items_[k];
    --count_;
    // With 3 entries and the position at 2, a removal leaves count 2, so the position would lie
    // past the end.
    if (readPos_ >= count_)
        readPos_ = 0;
}

intptr_t CLongListe::get(int i) {
    std::lock_guard<std::mutex> lock(mutex_);
    return i >= 0 && i < count_ ? items_[i] : 0;
}

int CLongListe::anzahl() {
    std::lock_guard<std::mutex> lock(mutex_);
    return count_;
}

bool CLongListe::speicher(int n) {
    std::lock_guard<std::mutex> lock(mutex_);
    // The old array goes before the new one is requested, so the two never exist together; after a
    // failure capacity 0 lets add start afresh.
    items_.reset();
    count_ = 0;
    readPos_ = 0;
    capacity_ = 0;
    if (n <= 0)
        return true;
    items_.reset(new (std::nothrow) intptr_t[size_t(n)]());
    if (!items_)
        return false;
    capacity_ = n;
    return true;
}

void CLongListe::setztyp(int mode) {
    std::lock_guard<std::mutex> lock(mutex_);
    mode_ = mode;
}

int CLongListe::gettyp() {
    std::lock_guard<std::mutex> lock(mutex_);
    return mode_;
}

int CLongListe::capacity() {
    std::lock_guard<std::mutex> lock(mutex_);
    return capacity_;
}

int CLongListe::readPosition() {
    std::lock_guard<std::mutex> lock(mutex_);
    return readPos_;
}

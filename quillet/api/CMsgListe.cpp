/*
 * Keeps triples in one heap array, packed from slot 0, and grows it on demand. Callers walk it by
 * index: get copies a triple and answers the count under the same lock, so both belong to one
 * moment. loesch closes the gap it makes, which lowers the index of the later triples by one.
 */
#include "quillet/api/CMsgListe.h"

#include <new>

namespace {
constexpr int kMsgGrowth = 20;
}

CMsgListe::CMsgListe() {
    items_.reset(new Triple[kMsgGrowth]());
    capacity_ = kMsgGrowth;
}

int CMsgListe::add(intptr_t a, intptr_t b, intptr_t c) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (count_ == capacity_) {
        std::unique_ptr<Triple[]> grown(new (std::nothrow) Triple[size_t(capacity_) + kMsgGrowth]());
        if (!grown)
            return -1;
        for (int k = 0; k < count_; ++k)
            grown[k] = items_[k];
        items_ = std::move(grown);
        capacity_ += kMsgGrowth;
    }
    items_[count_++] = Triple{a, b, c};
    return count_;
}

// An index out of range leaves the outputs untouched, and an output pointer may be null when its
// value is not wanted.
int CMsgListe::get(int i, intptr_t* a, intptr_t* b, intptr_t* c) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (i >= 0 && i < count_) {
        if (a)
            *a = items_[i].a;
        if (b)
            *b = items_[i].b;
        if (c)
            *c = items_[i].c;
    }
    return count_;
}

void CMsgListe::loesch(int i) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (i < 0 || i >= count_)
        return;
    for (int k = i + 1; k < count_; ++k)
        items_[k - 1] = items_[k];
    --count_;
}

void CMsgListe::loeschalles() {
    std::lock_guard<std::mutex> lock(mutex_);
    // The array is kept, so refilling up to capacity_ needs no new allocation.
    count_ = 0;
}

bool CMsgListe::speicher(int n) {
    std::lock_guard<std::mutex> lock(mutex_);
    items_.reset();
    count_ = 0;
    capacity_ = 0;
    if (n <= 0)
        return true;
    items_.reset(new (std::nothrow) Triple[size_t(n)]());
    if (!items_)
        return false;
    capacity_ = n;
    return true;
}

int CMsgListe::anzahl() {
    std::lock_guard<std::mutex> lock(mutex_);
    return count_;
}

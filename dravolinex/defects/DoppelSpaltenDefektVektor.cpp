/*
 * Keys, sorts and merges lists of column ranges. A plain list comes in through Create, which gives
 * each record the key -(col x R + firstRow); Sum, Dif and Cut share one walk, and Copy writes the
 * records back without keys. The same R has to serve Create and the merge, because the walk takes
 * starts from the keys and computes ends with R. A merge also leaves the other list sorted and
 * possibly with changed first rows.
 */
#include "dravolinex/defects/DoppelSpaltenDefektVektor.h"

#include <algorithm>
#include <climits>

// Column 3 from row 20 with R = 1000 gets key -3020. R must exceed the row numbers, or ranges of
// neighbouring columns would mix.
int DoppelSpaltenDefektVektormS::Create(const DoppelSpaltenDefektVektor* source, int R) {
    Create(source->capacity());
    count_ = 0;
    for (int i = 0; i < source->count(); ++i) {
        const DoppelSpaltenDefekt& d = source->data()[i];
        AddSpaltenDefekt(d.col, d.firstRow, d.lastRow, -((long long)d.col * R + d.firstRow));
    }
    return count_;
}

int DoppelSpaltenDefektVektormS::Create(const DoppelSpaltenDefektVektormS* source) {
    if (source == this)
        return count_;
    Create(source->capacity());
    count_ = 0;
    for (int i = 0; i < source->count(); ++i)
        append(source->data()[i]);
    return count_;
}

int DoppelSpaltenDefektVektormS::Copy(DoppelSpaltenDefektVektor* target) const {
    target->Create(capacity_);
    target->Reset();
    for (int i = 0; i < count_; ++i) {
        const DoppelSpaltenDefektmS& d = storage_[static_cast<size_t>(i)];
        target->AddSpaltenDefekt(d.col, d.firstRow, d.lastRow);
    }
    return count_;
}

int DoppelSpaltenDefektVektormS::Sort() {
    std::stable_sort(storage_.data(), storage_.data() + count_);
    return count_;
}

// The walk compares each record's start as its key recorded it (-key) and its end col x R + lastRow; a moved
// first row shows only in what is emitted. Equal starts in Dif and Cut finish the shorter range and trim the
// longer one, and an empty piece is never emitted.
int DoppelSpaltenDefektVektormS::merge(DoppelSpaltenDefektVektormS* other, int R, Op op) {
    Sort();
    if (other != this)
        other->Sort();
    DoppelSpaltenDefektVektormS result(100);
    auto emitRec = [&](const DoppelSpaltenDefektmS& d) {
        result.AddSpaltenDefekt(d.col, d.firstRow, d.lastRow, -((long long)d.col * R + d.firstRow));
    };
    // A lead piece (first .. other's first - 1); last >= first keeps it inside the int range.
    auto emit = [&](int col, int first, long long last) {
        if (last >= first)
            emitRec(DoppelSpaltenDefektmS(col, first, static_cast<int>(last), 0));
    };
    // Stays at INT_MAX, where adding 1 would overflow.
    auto after = [](int v) { return v == INT_MAX ? v : v + 1; };
    DoppelSpaltenDefektmS* a = storage_.data();
    DoppelSpaltenDefektmS* b = other->data();
    const int na = count_, nb = other->count();
    const bool sum = op == Op::Sum, dif = op == Op::Dif, cut = op == Op::Cut;
    int i = 0, j = 0;
    while (i < na && j < nb) {
        // References, so a changed first row stays in the list for the next round while the key
        // keeps the old start.
        DoppelSpaltenDefektmS& A = a[i];
        DoppelSpaltenDefektmS& B = b[j];
        const long long sA = -A.key, sB = -B.key;
        const long long eA = (long long)A.col * R + A.lastRow, eB = (long long)B.col * R + B.lastRow;
        if (sA < sB) {
            if (eA < sB) { // disjoint, A first
                if (!cut)
                    emitRec(A);
                ++i;
            } else if (eA < eB) {
                // Rows 1..5 against 3..8: Dif emits 1..2 and leaves 6..8 in B, Sum stretches B to
                // 1..8, and Cut emits nothing.
                if (dif)
                    emit(A.col, A.firstRow, (long long)B.firstRow - 1);
                B.firstRow = sum ? A.firstRow : after(A.lastRow);
                ++i;
            } else if (eA == eB) {
                if (sum)
                    emitRec(A);
                if (dif)
                    emit(A.col, A.firstRow, (long long)B.firstRow - 1);
                ++i;
                ++j;
            } else {
                // Rows 1..10 around 4..6: Dif emits 1..3 and leaves 7..10 in A for the next B; Sum
                // keeps A whole.
                if (dif)
                    emit(A.col, A.firstRow, (long long)B.firstRow - 1);
                if (!sum)
                    A.firstRow = after(B.lastRow);
                ++j;
            }
        } else if (sA == sB) {
            if (eA < eB) {
                if (!sum)
                    B.firstRow = after(A.lastRow);
                ++i;
            } else if (eA == eB) {
                // The only place where Cut emits: start and end must both agree, so ranges that
                // merely overlap add nothing to it.
                if (!dif)
                    emitRec(B);
                ++i;
                ++j;
            } else {
                if (!sum)
                    A.firstRow = after(B.lastRow);
                ++j;
            }
        } else {
            if (sA > eB) { // disjoint, B first
                if (!cut)
                    emitRec(B);
                ++j;
            } else if (eA > eB) {
                // Mirror of the case above with B in front: 6..9 in A against 2..7 in B gives 2..5
                // for Dif and leaves 8..9 in A.
                if (dif)
                    emit(B.col, B.firstRow, (long long)A.firstRow - 1);
                A.firstRow = sum ? B.firstRow : after(B.lastRow);
                ++j;
            } else if (eA == eB) {
                if (sum)
                    emitRec(B);
                if (dif)
                    emit(B.col, B.firstRow, (long long)A.firstRow - 1);
                ++i;
                ++j;
            } else {
                if (dif)
                    emit(B.col, B.firstRow, (long long)A.firstRow - 1);
                if (!sum)
                    B.firstRow = after(A.lastRow);
                ++i;
            }
        }
    }
    // Leftovers go out with their current first row, so the rest of a trimmed or stretched range
    // is emitted here.
    if (!cut) {
        for (; i < na; ++i)
            emitRec(a[i]);
        for (; j < nb; ++j)
            emitRec(b[j]);
    }
    return Create(&result);
}

int DoppelSpaltenDefektVektormS::Sum(DoppelSpaltenDefektVektormS* o, int R) {
    return merge(o, R, Op::Sum);
}
// Works both ways: rows covered only by the other list are kept too.
int DoppelSpaltenDefektVektormS::Dif(DoppelSpaltenDefektVektormS* o, int R) {
    return merge(o, R, Op::Dif);
}
int DoppelSpaltenDefektVektormS::Cut(DoppelSpaltenDefektVektormS* o, int R) {
    return merge(o, R, Op::Cut);
}

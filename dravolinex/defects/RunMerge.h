#pragma once

// Family-private: the walks behind the set operations of keyed point and run lists and of the whole-list
// operations. A run's start is first + L x line, its end last + L x line (64-bit); its key is always -start of
// its current first index, so every step that moves a first index re-keys the run.

#include "dravolinex/defects/DefektRecords.h"

#include <climits>

namespace dlx::defects {

template <class R> struct RunTraits;

template <> struct RunTraits<SpaltenDefektmS> {
    static int line(const SpaltenDefektmS& r) { return r.col; }
    static int first(const SpaltenDefektmS& r) { return r.firstRow; }
    static int last(const SpaltenDefektmS& r) { return r.lastRow; }
    static void setFirst(SpaltenDefektmS& r, int v) { r.firstRow = v; }
};

template <> struct RunTraits<ZeilenDefektmS> {
    static int line(const ZeilenDefektmS& r) { return r.row; }
    static int first(const ZeilenDefektmS& r) { return r.firstCol; }
    static int last(const ZeilenDefektmS& r) { return r.lastCol; }
    static void setFirst(ZeilenDefektmS& r, int v) { r.firstCol = v; }
};

inline long long runPos(int index, int line, long long L) {
    return index + L * line;
}

// One past an index without leaving the int range (only reachable with malformed runs).
inline int nextIndex(int v) {
    return v == INT_MAX ? INT_MAX : v + 1;
}

template <class R> inline long long runStart(const R& r, long long L) {
    return runPos(RunTraits<R>::first(r), RunTraits<R>::line(r), L);
}
template <class R> inline long long runEnd(const R& r, long long L) {
    return runPos(RunTraits<R>::last(r), RunTraits<R>::line(r), L);
}
template <class R> inline void moveFirst(R& r, int v, long long L) {
    RunTraits<R>::setFirst(r, v);
    r.key = -runStart(r, L);
}

// Joining union of two sorted run arrays (runs that overlap become one; touching runs stay apart).
// emit(const R&) appends a run as it stands.
template <class R, class Emit> void runJoinWalk(R* a, int na, R* b, int nb, long long L, Emit&& emit) {
    int i = 0, j = 0;
    while (i < na && j < nb) {
        R& A = a[i];
        R& B = b[j];
        const long long sA = runStart(A, L), eA = runEnd(A, L), sB = runStart(B, L), eB = runEnd(B, L);
        if (sA < sB) {
            if (eA < sB) {
                emit(A);
                ++i;
            } else if (eA < eB) {
                moveFirst(B, RunTraits<R>::first(A), L); // B now covers both
                ++i;
            } else if (eA == eB) {
                emit(A);
                ++i;
                ++j;
            } else {
                ++j; // A covers B
            }
        } else if (sA > sB) {
            if (eB < sA) {
                emit(B);
                ++j;
            } else if (eB < eA) {
                moveFirst(A, RunTraits<R>::first(B), L);
                ++j;
            } else if (eB == eA) {
                emit(B);
                ++i;
                ++j;
            } else {
                ++i; // B covers A
            }
        } else if (eA < eB) {
            ++i;
        } else if (eA > eB) {
            ++j;
        } else {
            emit(B);
            ++i;
            ++j;
        }
    }
    for (; i < na; ++i)
        emit(a[i]);
    for (; j < nb; ++j)
        emit(b[j]);
}

enum class PieceMode { Union, Difference, Intersection };

// Splitting walk: overlapping runs are cut at each other's boundaries. The union emits the lead pieces and the
// common parts, the difference only the lead pieces, the intersection only runs both hold alike.
// emitPiece(line, first, last) appends a piece; after the walk union and difference append the rest of a, then b.
template <class R, class Emit>
void runPieceWalk(R* a, int na, R* b, int nb, long long L, PieceMode mode, Emit&& emitPiece) {
    using T = RunTraits<R>;
    auto emitRun = [&](const R& r) { emitPiece(T::line(r), T::first(r), T::last(r)); };
    int i = 0, j = 0;
    while (i < na && j < nb) {
        R& A = a[i];
        R& B = b[j];
        const long long sA = runStart(A, L), eA = runEnd(A, L), sB = runStart(B, L), eB = runEnd(B, L);
        if (eA < sB || eB < sA) {
            const bool aFirst = eA < sB;
            if (mode != PieceMode::Intersection)
                emitRun(aFirst ? A : B);
            (aFirst ? i : j)++;
            continue;
        }
        R& earlier = sA <= sB ? A : B;
        R& later = sA <= sB ? B : A;
        if (sA != sB && mode != PieceMode::Intersection && T::first(later) > T::first(earlier))
            emitPiece(T::line(earlier), T::first(earlier), T::first(later) - 1);
        const bool equalRuns = sA == sB && eA == eB;
        if (mode == PieceMode::Union || (mode == PieceMode::Intersection && equalRuns)) {
            R& endsFirst = eA <= eB ? A : B;
            emitPiece(T::line(later), T::first(later), T::last(endsFirst));
        }
        if (eA == eB) {
            ++i;
            ++j;
        } else if (eA < eB) {
            moveFirst(B, nextIndex(T::last(A)), L);
            ++i;
        } else {
            moveFirst(A, nextIndex(T::last(B)), L);
            ++j;
        }
    }
    if (mode == PieceMode::Intersection)
        return;
    for (; i < na; ++i)
        emitRun(a[i]);
    for (; j < nb; ++j)
        emitRun(b[j]);
}

} // namespace dlx::defects

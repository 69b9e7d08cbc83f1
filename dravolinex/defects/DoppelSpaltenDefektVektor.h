#pragma once

#include "dravolinex/defects/DefektVektorBasis.h"
#include "dravolinex/foundation/Export.h"

// A defect covering the two adjacent columns col and col + 1 over firstRow..lastRow (inclusive).
struct DLX_API DoppelSpaltenDefekt {
    int col = 0;
    int firstRow = 0;
    int lastRow = 0;

    DoppelSpaltenDefekt() = default;
    DoppelSpaltenDefekt(int c, int first, int last) : col(c), firstRow(first), lastRow(last) {}
};
static_assert(sizeof(DoppelSpaltenDefekt) == 12);

// Keyed twin: key = -(col x R + firstRow) for an image of R rows. Unlike the column runs, a double column keeps
// the key it was made with when a merge moves its first row.
struct DoppelSpaltenDefektmS {
    int col = 0;
    int firstRow = 0;
    int lastRow = 0;
    long long key = 0;

    DoppelSpaltenDefektmS() = default;
    DoppelSpaltenDefektmS(int c, int first, int last, long long k) : col(c), firstRow(first), lastRow(last), key(k) {}
    bool operator<(const DoppelSpaltenDefektmS& b) const { return b.key < key; }
};

class DLX_API DoppelSpaltenDefektVektor : public dlx::defects::DefektVektorBasis<DoppelSpaltenDefekt> {
public:
    explicit DoppelSpaltenDefektVektor(int n = 0) : DefektVektorBasis(n) {}

    // Appends (growing by 500 when full); returns the new count. The owner's count field is the caller's.
    int AddSpaltenDefekt(int col, int firstRow, int lastRow) {
        return append(DoppelSpaltenDefekt(col, firstRow, lastRow));
    }
    // Moves the last record into slot i; an index out of range changes nothing. New count.
    int DelSpaltenDefekt(int i) noexcept { return removeMovingLast(i); }
    // Record i, or storage slot 0 for an index out of range.
    DoppelSpaltenDefekt* operator[](int i) noexcept { return &DefektVektorBasis::operator[](i); }
    const DoppelSpaltenDefekt* operator[](int i) const noexcept { return &DefektVektorBasis::operator[](i); }
};

class DLX_API DoppelSpaltenDefektVektormS : public dlx::defects::DefektVektorBasis<DoppelSpaltenDefektmS> {
public:
    explicit DoppelSpaltenDefektVektormS(int n = 0) : DefektVektorBasis(n) {}
    using DefektVektorBasis::Create;

    int AddSpaltenDefekt(int col, int firstRow, int lastRow, long long key) {
        return append(DoppelSpaltenDefektmS(col, firstRow, lastRow, key));
    }
    DoppelSpaltenDefektmS* operator[](int i) noexcept { return &DefektVektorBasis::operator[](i); }
    const DoppelSpaltenDefektmS* operator[](int i) const noexcept { return &DefektVektorBasis::operator[](i); }

    // Capacity of the source, then its valid records keyed with R image rows. The count.
    int Create(const DoppelSpaltenDefektVektor* source, int R);
    int Create(const DoppelSpaltenDefektVektormS* source);
    // The target gets this capacity and this list's records without keys. This list's count.
    int Copy(DoppelSpaltenDefektVektor* target) const;
    int Sort();
    // Union, symmetric difference and intersection of the covered pixels; both lists come back sorted and the
    // other's first rows may have moved. The new count.
    int Sum(DoppelSpaltenDefektVektormS* other, int R);
    int Dif(DoppelSpaltenDefektVektormS* other, int R);
    int Cut(DoppelSpaltenDefektVektormS* other, int R);

private:
    enum class Op { Sum, Dif, Cut };
    int merge(DoppelSpaltenDefektVektormS* other, int R, Op op);
};

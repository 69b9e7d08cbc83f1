#pragma once

#include "dravolinex/defects/DefektVektoren.h"

// Keyed scratch lists: built from a plain list, sorted or merged, copied back. The key of a point is
// -(col + row x L), of a column run -(firstRow + col x L), of a row run -(firstCol + row x L), of a cluster its
// box area; an ascending sort puts the larger key first, i.e. positions ascend.

class DLX_API PunktDefektVektormS : public dlx::defects::DefektVektorBasis<PunktDefektmS> {
public:
    explicit PunktDefektVektormS(int n = 0) : DefektVektorBasis(n) {}
    using DefektVektorBasis::Create;

    int AddPunktDefekt(int row, int col, long long key) { return append(PunktDefektmS(row, col, key)); }
    // Capacity of the source, count 0, then the source's valid records with their keys. New count.
    int Create(const PunktDefektVektor* source, int L);
    // Capacity, records and keys of the source. New count.
    int Create(const PunktDefektVektormS* source);
    // The target gets this capacity and this list's records without keys. This list's count.
    int Copy(PunktDefektVektor* target) const;
    int Sort();
    // Union, symmetric difference and intersection of the position sets; both lists come back sorted.
    int Sum(PunktDefektVektormS* other);
    int Dif(PunktDefektVektormS* other);
    int Cut(PunktDefektVektormS* other);

private:
    enum class Op { Sum, Dif, Cut };
    int merge(PunktDefektVektormS* other, Op op);
};

class DLX_API SpaltenDefektVektormS : public dlx::defects::DefektVektorBasis<SpaltenDefektmS> {
public:
    explicit SpaltenDefektVektormS(int n = 0) : DefektVektorBasis(n) {}
    using DefektVektorBasis::Create;

    int AddSpaltenDefekt(int col, int firstRow, int lastRow, long long key) {
        return append(SpaltenDefektmS(col, firstRow, lastRow, key));
    }
    int Create(const SpaltenDefektVektor* source, int L);
    int Create(const SpaltenDefektVektormS* source);
    int Copy(SpaltenDefektVektor* target) const;
    int Sort();
    // Sum joins overlapping runs of one line; Dif keeps what only one list covers; Cut the runs both hold alike.
    // L must be the line length the keys were made with. Both lists come back sorted, the other's runs trimmed.
    int Sum(SpaltenDefektVektormS* other, int L);
    int Dif(SpaltenDefektVektormS* other, int L);
    int Cut(SpaltenDefektVektormS* other, int L);
};

class DLX_API ZeilenDefektVektormS : public dlx::defects::DefektVektorBasis<ZeilenDefektmS> {
public:
    explicit ZeilenDefektVektormS(int n = 0) : DefektVektorBasis(n) {}
    using DefektVektorBasis::Create;

    int AddZeilenDefekt(int row, int firstCol, int lastCol, long long key) {
        return append(ZeilenDefektmS(row, firstCol, lastCol, key));
    }
    int Create(const ZeilenDefektVektor* source, int L);
    int Create(const ZeilenDefektVektormS* source);
    int Copy(ZeilenDefektVektor* target) const;
    int Sort();
    int Sum(ZeilenDefektVektormS* other, int L);
    int Dif(ZeilenDefektVektormS* other, int L);
    int Cut(ZeilenDefektVektormS* other, int L);
};

// Keyed cluster list (key = area); owns the masks of its valid records.
class DLX_API ClusterDefektVektormS : public dlx::defects::DefektVektorBasis<ClusterDefektmS> {
public:
    explicit ClusterDefektVektormS(int n = 0) : DefektVektorBasis(n) {}
    ~ClusterDefektVektormS();
    ClusterDefektVektormS(const ClusterDefektVektormS&) = delete;
    ClusterDefektVektormS& operator=(const ClusterDefektVektormS&) = delete;

    int Reset() noexcept;
    // Append a copy (geometry and a fresh mask copy), key = area. New count.
    int AddClusterDefektEnd(const ClusterDefekt* cluster);
    int AddClusterDefektEnd(const ClusterDefektmS* cluster);
    int AddClusterDefekt(int row, int col, int height, int width, const unsigned char* source, int stride);
    // Merging insert: every stored cluster overlapping the (growing) new one is absorbed and removed; the union
    // is appended at the end. New count.
    int AddClusterDefekt(const ClusterDefektmS* cluster);
    // Merging insert of each of the other's records in order. New count.
    int Sum(const ClusterDefektVektormS* other);
    // Removes record i keeping the order; -1 for an index out of range.
    int Delete(int i) noexcept;
    int Sort();
    // Appends copies of the source's valid records (this list is not emptied first). New count.
    int Create(const ClusterDefektVektor* source);
    // The target is emptied, sized to this capacity and given copies of this list's records. This count.
    int Copy(ClusterDefektVektor* target) const;

private:
    int appendOwned(int row, int col, int height, int width, unsigned char* mask);
};

#pragma once

#include "dravolinex/defects/DefektRecords.h"
#include "dravolinex/defects/DefektVektorBasis.h"
#include "dravolinex/foundation/CBereich.h"
#include "dravolinex/foundation/Export.h"

// Growable defect lists. Every add and delete returns the list's new count, which the owner of a defect list
// object stores into its matching count field. Not thread-safe: one caller at a time.

class DLX_API PunktDefektVektor : public dlx::defects::DefektVektorBasis<PunktDefekt> {
public:
    explicit PunktDefektVektor(int n = 0) : DefektVektorBasis(n) {}
    int AddPunktDefekt(int row, int col) { return append(PunktDefekt(row, col)); }
    int DelPunktDefekt(int i) noexcept { return removeMovingLast(i); }
};

class DLX_API SpaltenDefektVektor : public dlx::defects::DefektVektorBasis<SpaltenDefekt> {
public:
    explicit SpaltenDefektVektor(int n = 0) : DefektVektorBasis(n) {}
    int AddSpaltenDefekt(int col, int firstRow, int lastRow) { return append(SpaltenDefekt(col, firstRow, lastRow)); }
    int DelSpaltenDefekt(int i) noexcept { return removeMovingLast(i); }
};

class DLX_API ZeilenDefektVektor : public dlx::defects::DefektVektorBasis<ZeilenDefekt> {
public:
    explicit ZeilenDefektVektor(int n = 0) : DefektVektorBasis(n) {}
    int AddZeilenDefekt(int row, int firstCol, int lastCol) { return append(ZeilenDefekt(row, firstCol, lastCol)); }
    int DelZeilenDefekt(int i) noexcept { return removeMovingLast(i); }
};

// Cluster list: owns the masks of its valid records; a slot outside 0..count-1 never holds a mask.
class DLX_API ClusterDefektVektor : public dlx::defects::DefektVektorBasis<ClusterDefekt> {
public:
    explicit ClusterDefektVektor(int n = 0) : DefektVektorBasis(n) {}
    ~ClusterDefektVektor();
    ClusterDefektVektor(const ClusterDefektVektor&) = delete;
    ClusterDefektVektor& operator=(const ClusterDefektVektor&) = delete;

    // Frees every mask and empties the list, then sizes the storage to n slots (no masks). 1.
    int Create(int n);
    // Frees every mask and empties the list, keeping the capacity. 1.
    int Reset() noexcept;

    // The four adds append one cluster with a fresh mask and return the new count; a box below 1 x 1 gets no mask.
    // Whole box defective:
    int AddClusterDefekt(int row, int col, int height, int width);
    // Mask byte (r, c) = 1 where source[r x stride + c] is non-zero:
    int AddClusterDefekt(int row, int col, int height, int width, const unsigned char* source, int stride);
    // The area of an image of bytes (read at the area's own position), stored at the area's position:
    int AddClusterDefekt(const CBereich* area, const unsigned char* image, int stride);
    // ... stored at the area's position minus the offsets:
    int AddClusterDefekt(const CBereich* area, const unsigned char* image, int stride, int rowOffset, int colOffset);
    // Appends a copy of a record: its geometry and its mask bytes unchanged.
    int AppendCopy(const ClusterDefekt& source);

    // Frees the mask of record i and moves the last record into slot i; out of range changes nothing.
    int DelClusterDefekt(int i) noexcept;

private:
    int appendOwned(int row, int col, int height, int width, unsigned char* mask);
    void freeValidMasks() noexcept;
};

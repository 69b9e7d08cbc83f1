#pragma once

#include "dravolinex/foundation/Export.h"

#include <cstdint>

// Defect records in full-sensor coordinates (row 0 top, column 0 left); runs are inclusive at both ends.
// The camera control library reads these in place, so the plain records keep their field order.

struct DLX_API PunktDefekt {
    int row = 0;
    int col = 0;

    PunktDefekt() = default;
    PunktDefekt(int r, int c) : row(r), col(c) {}
    // Orders by decreasing row + column (the old list order; sorting by position goes through the keyed twin).
    bool operator<(const PunktDefekt& b) const { return (long long)b.row + b.col < (long long)row + col; }
    bool operator==(const PunktDefekt& b) const { return row == b.row && col == b.col; }
};

struct DLX_API SpaltenDefekt {
    int col = 0;
    int firstRow = 0;
    int lastRow = 0;

    SpaltenDefekt() = default;
    SpaltenDefekt(int c, int first, int last) : col(c), firstRow(first), lastRow(last) {}
    bool operator<(const SpaltenDefekt& b) const {
        return (long long)b.col + b.firstRow + b.lastRow < (long long)col + firstRow + lastRow;
    }
    bool operator==(const SpaltenDefekt& b) const {
        return col == b.col && firstRow == b.firstRow && lastRow == b.lastRow;
    }
};

struct DLX_API ZeilenDefekt {
    int row = 0;
    int firstCol = 0;
    int lastCol = 0;

    ZeilenDefekt() = default;
    ZeilenDefekt(int r, int first, int last) : row(r), firstCol(first), lastCol(last) {}
    bool operator<(const ZeilenDefekt& b) const {
        return (long long)b.row + b.firstCol + b.lastCol < (long long)row + firstCol + lastCol;
    }
    bool operator==(const ZeilenDefekt& b) const {
        return row == b.row && firstCol == b.firstCol && lastCol == b.lastCol;
    }
};

// A blob: bounding box and a height x width 0/1 mask (row-major). The record never frees its mask: a cluster
// list owns the masks of its records (allocated with the C allocator).
struct DLX_API ClusterDefekt {
    int row = -1;
    int col = -1;
    int height = -1;
    int width = -1;
    unsigned char* mask = nullptr;

    ClusterDefekt() = default;
    bool operator<(const ClusterDefekt&) const { return true; }
    bool operator==(const ClusterDefekt&) const { return true; }

    // Copies the geometry and the source's mask bytes unchanged into a fresh mask (the old one is freed). 1.
    int Init(const ClusterDefekt* source);
    // Stores the box and gives it a fresh all-ones mask (the old one is freed). 1.
    int Init(int row, int col, int height, int width);
};

// Keyed twins: the plain fields and a key, used only for sorting and the set operations of the keyed lists.
// Keys are 64-bit: -(first + line x L) cannot overflow for any coordinates a file can hold.
struct PunktDefektmS {
    int row = 0;
    int col = 0;
    long long key = 0;

    PunktDefektmS() = default;
    PunktDefektmS(int r, int c, long long k) : row(r), col(c), key(k) {}
    bool operator<(const PunktDefektmS& b) const { return b.key < key; } // larger key first
};

struct SpaltenDefektmS {
    int col = 0;
    int firstRow = 0;
    int lastRow = 0;
    long long key = 0;

    SpaltenDefektmS() = default;
    SpaltenDefektmS(int c, int first, int last, long long k) : col(c), firstRow(first), lastRow(last), key(k) {}
    bool operator<(const SpaltenDefektmS& b) const { return b.key < key; }
};

struct ZeilenDefektmS {
    int row = 0;
    int firstCol = 0;
    int lastCol = 0;
    long long key = 0;

    ZeilenDefektmS() = default;
    ZeilenDefektmS(int r, int first, int last, long long k) : row(r), firstCol(first), lastCol(last), key(k) {}
    bool operator<(const ZeilenDefektmS& b) const { return b.key < key; }
};

struct ClusterDefektmS {
    int row = -1;
    int col = -1;
    int height = -1;
    int width = -1;
    unsigned char* mask = nullptr;
    long long key = 0; // the box area

    ClusterDefektmS() = default;
    bool operator<(const ClusterDefektmS& b) const { return b.key < key; } // largest area first

    // As ClusterDefekt::Init(const ClusterDefekt*); the key becomes the area.
    int Init(const ClusterDefektmS* source);
    // 1 when the two inclusive boxes share at least one pixel, else 0.
    int Ueberlagerung(const ClusterDefektmS* other) const;
    // Grows this record to the union box; the other's ones are laid over this mask. Returns the union area.
    long long Vereinigung(const ClusterDefektmS* other);
};

static_assert(sizeof(PunktDefekt) == 8);
static_assert(sizeof(SpaltenDefekt) == 12 && sizeof(ZeilenDefekt) == 12);
static_assert(sizeof(ClusterDefekt) == 24);

namespace dlx::defects {

// Area of a height x width box in 64 bits; 0 for an empty or inverted box.
inline long long boxArea(long long height, long long width) noexcept {
    return (height > 0 && width > 0) ? height * width : 0;
}

// Mask blocks of the cluster records: C allocator, null for an empty box; throws the no-memory integer.
unsigned char* allocMask(long long height, long long width, int fill);
unsigned char* copyMask(const unsigned char* source, long long height, long long width);
void freeMask(unsigned char*& mask) noexcept;

} // namespace dlx::defects

#pragma once

#include "dravolinex/foundation/Export.h"

#include <cstddef>
#include <cstdint>

// Regions and small records. Plain aggregates: copied by value or with Set; they own nothing and check nothing.
// Every area is inclusive at both ends and given in the coordinates of the plane it is applied to.

// Inclusive rectangle.
struct DLX_API CBereich {
    int32_t firstRow = 0;
    int32_t firstColumn = 0;
    int32_t lastRow = 0;    // inclusive
    int32_t lastColumn = 0; // inclusive

    int Set(const CBereich* o) noexcept {
        firstRow = o->firstRow;
        firstColumn = o->firstColumn;
        lastRow = o->lastRow;
        lastColumn = o->lastColumn;
        return 1;
    }
    // Takes the horizontal coordinate first but stores row first: a whole plane is Init(0, 0, columns - 1, rows - 1).
    // On a CBereich_Offset it leaves flag and phase alone. Returns 1.
    int Init(int firstCol, int firstRowArg, int lastCol, int lastRowArg) noexcept {
        firstRow = firstRowArg;
        firstColumn = firstCol;
        lastRow = lastRowArg;
        lastColumn = lastCol;
        return 1;
    }

    // Sizes in 64 bits: the fields are caller data and their difference can leave the int range.
    long long height() const noexcept { return static_cast<long long>(lastRow) - firstRow + 1; }
    long long width() const noexcept { return static_cast<long long>(lastColumn) - firstColumn + 1; }
    bool isEmpty() const noexcept { return height() < 1 || width() < 1; }
};

// Four fields like CBereich. The interpolation and moire objects that fill one store first row, first column,
// then the number of rows and the number of columns in the last two fields.
struct DLX_API CGBereich {
    int32_t firstRow = 0;
    int32_t firstColumn = 0;
    int32_t lastRow = 0;
    int32_t lastColumn = 0;

    int Set(const CGBereich* o) noexcept {
        *this = *o;
        return 1;
    }
};

// Processing area with the Bayer phase of the plane it indexes. It is a CBereich, so it passes wherever only the
// rectangle is read.
struct DLX_API CBereich_Offset : CBereich {
    bool flag = false; // left false by the camera control library; the border splitters copy it along
    // Red sample position of the plane's 2 x 2 colour cell: bit 0 the parity of the red columns, bit 1 that of
    // the red rows (0 even/even, 1 even row odd column, 2 odd row even column, 3 odd/odd). It belongs to the
    // plane, not to the area's first pixel.
    int32_t phase = 0;

    int redRowParity() const noexcept { return (phase >> 1) & 1; }
    int redColumnParity() const noexcept { return phase & 1; }
    // The phase of a work plane whose pixel (0, 0) is pixel (row, column) of this plane.
    int phaseAt(int row, int column) const noexcept { return (phase & 3) ^ (((row & 1) << 1) | (column & 1)); }
};

struct DLX_API CPunkt {
    int32_t row = 0;
    int32_t column = 0;

    int Set(const CPunkt* o) noexcept {
        row = o->row;
        column = o->column;
        return 1;
    }
};

// Seven fields. As one group of an area mapping: frame rows, frame columns, first row, first column, rows,
// columns, and a trailing 0.
struct DLX_API CBildGeometrie {
    int32_t frameRows = 0;
    int32_t frameColumns = 0;
    int32_t firstRow = 0;
    int32_t firstColumn = 0;
    int32_t rows = 0;
    int32_t columns = 0;
    int32_t reserved = 0;
};

// Area mapping: the source group, then the target group (14 fields), copied whole by the interpolations that
// report their mapping.
struct DLX_API CBereichsAbbildung {
    CBildGeometrie source;
    CBildGeometrie target;
};

struct DLX_API CBereich1 {
    int32_t firstRow = 0;
    int32_t firstColumn = 0;
    int32_t lastRow = 0;
    int32_t lastColumn = 0;
    bool flag = false;
};

// The camera control library reads and writes these records directly.
static_assert(sizeof(CBereich) == 16);
static_assert(sizeof(CGBereich) == 16);
static_assert(sizeof(CPunkt) == 8);
static_assert(sizeof(CBildGeometrie) == 28);
static_assert(sizeof(CBereichsAbbildung) == 56);
static_assert(sizeof(CBereich1) == 20);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof" // a derived aggregate; g++ gives the true offsets
static_assert(sizeof(CBereich_Offset) == 24);
static_assert(offsetof(CBereich_Offset, firstRow) == 0 && offsetof(CBereich_Offset, lastColumn) == 12);
static_assert(offsetof(CBereich_Offset, flag) == 16 && sizeof(bool) == 1);
static_assert(offsetof(CBereich_Offset, phase) == 20);
#pragma GCC diagnostic pop

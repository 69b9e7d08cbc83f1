#pragma once

#include "dravolinex/foundation/CBereich.h"
#include "dravolinex/foundation/CI2Matrix.h"

#include <cstddef>
#include <cstdint>

// Older base of the full-frame interpolations: one area from four margins instead of a work area shrinking per
// pass, output planes of the region's or (with the region's flag) the frame's size, and an area mapping that
// reports the source and target areas used. One call at a time, on the caller's thread.
class BMFarbinterpolation {
public:
    BMFarbinterpolation() = default;
    virtual ~BMFarbinterpolation() = default;
    BMFarbinterpolation(const BMFarbinterpolation&) = delete;
    BMFarbinterpolation& operator=(const BMFarbinterpolation&) = delete;

    // Derives the area from the stored region, keeping mr rows and mc columns of the raw frame and tr rows and
    // tc columns of the output planes free on every side, and fills the mapping. Returns 0.
    virtual int ParameterInitUndCheck(int mr, int mc, int tr, int tc);
    // Row-pair pointers at the area's first cell. Returns 1.
    virtual int InitPointerBereich();
    // Cell pointers at the start of the current row pair. Returns 1.
    virtual int UpdatePointerUndWerteZeilenanfang();
    // Cell pointers one cell right. Returns 1.
    virtual int UpdatePointerBayerzelle();
    // Row-pair pointers one row pair down. Returns 1.
    virtual int UpdatePointerZeilenende();
    // Trims the target area by the given widths and mirrors R, G and B around it (the edge repeated). Returns 1.
    virtual int RandSpiegelung(int top, int left, int bottom, int right);
    // Mirrors one plane around the target area. Returns 1.
    virtual int RandSpiegelung(CI2Matrix* plane);

    int MinGrauwert = 1;
    int MaxGrauwert = 16383;

    // The mapping of the last call: source frame, area start and size; target planes, start and size.
    const CBereichsAbbildung& Abbildung() const noexcept { return abbildung_; }

protected:
    struct Area {
        int firstRow = 0, firstColumn = 0, rows = 0, columns = 0;
    };

    CBereich_Offset* region_ = nullptr;
    CI2Matrix* raw_ = nullptr;
    CI2Matrix* red_ = nullptr;
    CI2Matrix* green_ = nullptr;
    CI2Matrix* blue_ = nullptr;

    int rawRows_ = 0, rawColumns_ = 0;
    ptrdiff_t rawTwoRows_ = 0;
    Area bereich_;            // in raw coordinates
    int outRows_ = 0, outColumns_ = 0;
    ptrdiff_t outTwoRows_ = 0;
    CPunkt ziel_;             // the area's first pixel in the output planes
    int zielZeilen_ = 0, zielSpalten_ = 0; // rows and columns of the valid target area
    int raender_[4] = {};     // the margins of the last call
    CBereichsAbbildung abbildung_;

    // Pointer set: the current row pair (raw and output offset), the cell, and the row pairs left.
    const uint16_t* rawZeile_ = nullptr;
    const uint16_t* rawZelle_ = nullptr;
    ptrdiff_t zeileOffset_ = 0;
    ptrdiff_t zelleOffset_ = 0;
    int rowPairsLeft_ = 0;
};

#pragma once

#include "dravolinex/foundation/CBereich.h"
#include "dravolinex/foundation/CI2Matrix.h"

#include <cstddef>
#include <cstdint>

// Base of the high-frame family: readouts that keep the column pair at offsets 0 and s of every M raw columns.
// Holds the readout mode, the raw and output work areas, the grey limits and the edge-repeating border mirror;
// it interpolates nothing itself.
class HFFarbinterpolationA000 {
public:
    explicit HFFarbinterpolationA000(int mode = 12);
    virtual ~HFFarbinterpolationA000() = default;

    // Work area of the stored region in raw and output coordinates. Returns 1 whatever the input; a refused call
    // (missing or empty plane, G or B smaller than R, M odd or below 2, no whole cell) leaves HasWorkArea() false.
    virtual int ParameterInitUndCheck();
    // Shrinks both work areas by the border width of the current pass and moves to the next pass. Returns 1.
    virtual int UpdateArbeitsbereich();
    // Shrinks the output work area by the four widths, then mirrors R, G and B around it. Returns 1.
    virtual int RandSpiegelung(int top, int left, int bottom, int right);
    // Fills the plane outside the output work area by mirroring with the edge repeated. Returns 1.
    virtual int RandSpiegelung(CI2Matrix* plane);
    // Border around the output that the processing interface treats as unreliable: 8.
    virtual int GetMaxRand();

    void SetMode(int mode) noexcept { mode_ = mode; }
    int Mode() const noexcept { return mode_; }
    bool HasWorkArea() const noexcept { return valid_; }

    // Raw work area: first row, first column, rows, columns; output work area likewise.
    int RawFirstRow() const noexcept { return int(fr_); }
    int RawFirstColumn() const noexcept { return int(fc_); }
    int RawRows() const noexcept { return int(n_); }
    int RawColumns() const noexcept { return int(m_); }
    int OutFirstRow() const noexcept { return int(fy_); }
    int OutFirstColumn() const noexcept { return int(fx_); }
    int OutRows() const noexcept { return int(ny_); }
    int OutColumns() const noexcept { return int(nx_); }

    int MinGrauwert = 1;
    int MaxGrauwert = 16383;

protected:
    // Offset of the second sampled column of a group: M / 2 with its lowest bit cleared, plus 1.
    static int SecondColumn(int mode) noexcept { return ((mode / 2) & ~1) + 1; }
    // Same-parity clamp of an index into [0, size): a neighbour outside a matrix is taken from the nearest
    // position of its own colour inside it.
    static long long Fold(long long i, long long size) noexcept {
        if (i < 0)
            return size > 1 ? (i & 1) : 0;
        if (i >= size)
            return size > 1 ? size - 2 + ((i - size) & 1) : 0;
        return i;
    }
    // Steps 1 to 6 of the work area (raw rows and columns); false when no whole cell is left or the input is
    // refused.
    bool RawWorkArea();

    CBereich_Offset* region_ = nullptr;
    CI2Matrix* raw_ = nullptr;
    CI2Matrix* outR_ = nullptr;
    CI2Matrix* outG_ = nullptr;
    CI2Matrix* outB_ = nullptr;

    int pass_ = 0;
    int passBorder_[4] = {0, 0, 0, 0};

    int mode_;
    int half_ = 6; // M / 2
    bool valid_ = false;

    // Raw geometry (W is the raw row stride) and output geometry (OC, the stride of all three planes).
    long long rawRowsTotal_ = 0, w_ = 0;
    long long outRowsTotal_ = 0, oc_ = 0;

    // Work areas: raw first row/column and size; output first row/column and size.
    long long fr_ = 0, fc_ = 0, n_ = 0, m_ = 0;
    long long fy_ = 0, fx_ = 0, ny_ = 0, nx_ = 0;
};

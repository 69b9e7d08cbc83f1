#pragma once

#include "dravolinex/foundation/CBereich.h"
#include "dravolinex/foundation/CI2Matrix.h"
#include "dravolinex/interpolation/HighFrameWorkArea.h"

#include <cstdint>

// Base of the fixed mode-12 high-frame classes (M = 12, no mode field): the work area of the narrow line with the
// first raw column at least 3 (raised by 12 while it is at most 2), the grey limits and the edge-repeating border
// mirror. It interpolates nothing itself.
class HFFarbinterpolation000 {
public:
    HFFarbinterpolation000() = default;
    virtual ~HFFarbinterpolation000() = default;

    // Work area of the stored region in raw and output coordinates (output from the R matrix, one column pair
    // per 12 raw columns). Returns 1 whatever the input; a refused call (missing or empty plane, G or B smaller
    // than R, no whole cell) leaves HasWorkArea() false.
    virtual int ParameterInitUndCheck();
    // Shrinks both work areas by the border width of the current pass and moves to the next pass. Returns 1.
    virtual int UpdateArbeitsbereich();
    // Shrinks the output work area by the four widths, then mirrors R, G and B around it. Returns 1.
    virtual int RandSpiegelung(int top, int left, int bottom, int right);
    // Fills the plane outside the output work area by mirroring with the edge repeated. Returns 1.
    virtual int RandSpiegelung(CI2Matrix* plane);
    // 8.
    virtual int GetMaxRand();

    bool HasWorkArea() const noexcept { return valid_; }
    int RawFirstRow() const noexcept { return int(area_.fr); }
    int RawFirstColumn() const noexcept { return int(area_.fc); }
    int RawRows() const noexcept { return int(area_.n); }
    int RawColumns() const noexcept { return int(area_.m); }
    int OutFirstRow() const noexcept { return int(area_.fy); }
    int OutFirstColumn() const noexcept { return int(area_.fx); }
    int OutRows() const noexcept { return int(area_.ny); }
    int OutColumns() const noexcept { return int(area_.nx); }

    int MinGrauwert = 1;
    int MaxGrauwert = 16383;

protected:
    static constexpr int kMode = 12;
    // The raw part of the work area; false when refused or no whole cell is left.
    bool RawWorkArea();
    // R, G and B present and G and B at least as large as R (all three take R's stride).
    bool PlanesFit() const;
    void Refuse() {
        valid_ = false;
        area_ = hfgeom::WorkArea{};
    }

    CBereich_Offset* region_ = nullptr;
    CI2Matrix* raw_ = nullptr;
    CI2Matrix* outR_ = nullptr;
    CI2Matrix* outG_ = nullptr;
    CI2Matrix* outB_ = nullptr;

    int pass_ = 0;
    int passBorder_[4] = {0, 0, 0, 0};
    bool valid_ = false;
    long long rawRowsTotal_ = 0, w_ = 0;
    long long outRowsTotal_ = 0, oc_ = 0;
    hfgeom::WorkArea area_;
};

#pragma once

#include "dravolinex/interpolation/BMFarbinterpolation000.h"

// Single-pass edge-directed interpolation (the default full-frame variant). One pass over the aligned area shrunk
// by 2: every cell computes green at its red and blue sites along the smoother direction and red and blue next
// to them from colour differences, finishing the cells to its left and above (kernel in
// BMFarbinterpolation017Kernels.h); then the outermost ring is trimmed and the border mirrored. Reports progress
// after every row pair.
class BMFarbinterpolation017 : public BMFarbinterpolation000 {
public:
    BMFarbinterpolation017();

    // Interpolates the region of the raw frame into R, G and B (one size, at least the region's part inside the
    // frame at its offset). Returns 0 (also, without writing, for a region too small for the pass); 8 when the
    // planes are refused. A cancel by the progress function throws kErrCancelledFullFrame (3).
    virtual int Interpolate(CBereich_Offset* region, CI2Matrix* raw, CI2Matrix* R, CI2Matrix* G, CI2Matrix* B);

    // 6 for the whole line, whatever its border.
    int GetMaxRand() override;

protected:
    // The cell step, run over every cell of the current row pair (dispatch once per row pair).
    virtual void BayermaskenInterpolation();
    // After the last row pair, before the mirror: nothing here.
    virtual void FinishPass() {}
    // Trim of the final mirror on each side.
    virtual void MirrorTrim(int& top, int& left, int& bottom, int& right) const;

    // Red and blue clamp range of this call: [MinGrauwert, MaxGrauwert] kept within 16 bits.
    int ClampLow() const noexcept;
    int ClampHigh() const noexcept;
    int CellsPerRowPair() const noexcept { return arbeitsbereich_.columns / 2; }
};

#pragma once

#include "dravolinex/interpolation/BMFarbinterpolationD016.h"

// D016 without the hue smoothing: the hues are interpolated at the green sites, then at the red and blue
// sites, and (iteration count above 0) once more at the green sites before they become colours (method id
// 2119). Also the green-only interpolation of the processing interface.
class BMFarbinterpolationD018 : public BMFarbinterpolationD016 {
public:
    BMFarbinterpolationD018() = default;

    // Fills only the green plane (of the region's size): passes 1 to 3 and the second green stage. Returns 0,
    // or the refusal of the set-up (2, 8); throws 2 when a scratch plane cannot be allocated and passes a
    // cancel on. The two scratch planes standing in for red and blue are kept for calls of the same size and
    // released on every failure.
    virtual int InterpolateGruen(CBereich_Offset* region, CI2Matrix* raw, CI2Matrix* green);
    // Progress units of InterpolateGruen (second green runs + 3 passes, + 4 with a positive iteration count).
    virtual int GetMaxSendCountGruen(CBereich_Offset* region, CI2Matrix* raw);

    bool ScratchPlanesHeld() const noexcept { return static_cast<bool>(scratch_[0]) || static_cast<bool>(scratch_[1]); }

protected:
    void RunPasses() override;
    void UpdatePassCount() override;
    void ReleaseScratch() noexcept {
        scratch_[0].Release();
        scratch_[1].Release();
    }

    dlx::Plane16 scratch_[2];
};

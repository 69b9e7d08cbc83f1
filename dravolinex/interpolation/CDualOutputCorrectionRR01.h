#pragma once

#include "dravolinex/interpolation/CDualOutputCorrectionRR00.h"

// The horizontal seam only, whatever the mode, with the uniform interleave of DualOutputCorrection02.
class CDualOutputCorrectionRR01 : public CDualOutputCorrectionRR00 {
public:
    int Destitch(CI2Matrix* image) override;
};

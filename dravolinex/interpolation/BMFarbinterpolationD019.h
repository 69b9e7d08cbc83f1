#pragma once

#include "dravolinex/interpolation/BMFarbinterpolationD017.h"

// D017 without the hue smoothing: as D018 for D016, the hues are interpolated at the green sites, then at the
// red and blue sites, and (iteration count above 0) once more at the green sites, each pass in D015's form
// for the clamp maximum (method id 2120). The peak threshold has no effect.
class BMFarbinterpolationD019 : public BMFarbinterpolationD017 {
public:
    BMFarbinterpolationD019() = default;

protected:
    void RunPasses() override;
    void UpdatePassCount() override;
};

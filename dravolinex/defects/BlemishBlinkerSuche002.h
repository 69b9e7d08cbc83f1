#pragma once

#include "dravolinex/defects/BlemishBlinkerSuche001.h"

// Judges the ratio of each pixel to its same-colour low-pass in per mille around 1000: d = (v - g') * 1000 / g'
// + 1000 (g' = g, or 1 for g = 0) at most 10000, limits from entries 3 and 4. A pixel of value 0 (d = 0) is a
// blinker whatever its neighbours.
class DLX_API BlemishBlinkerSuche002 : public BlemishBlinkerSuche001 {
public:
    explicit BlemishBlinkerSuche002(int maxGrauwert);

    int BildDifferenz() override;
    int BlinkerMarkierung() override;
    // Entries 0, 3 and 4. 1.
    int SetParameter(int* ints, double* doubles) override;
    int GetParameter(int* ints, double* doubles) override;
};

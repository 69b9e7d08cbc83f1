#pragma once

#include "dravolinex/defects/BlemishBlinkerSuche002.h"

// The ratio with an offset K (entry 5) added to the low-pass in the denominator: d = (v - g') * 1000 / (g' + K)
// + 1000, so dark surroundings no longer magnify noise. A negative K counts as 0.
class DLX_API BlemishBlinkerSuche003 : public BlemishBlinkerSuche002 {
public:
    explicit BlemishBlinkerSuche003(int maxGrauwert);

    int BildDifferenz() override;
    // Entries 0, 3, 4 and 5. 1.
    int SetParameter(int* ints, double* doubles) override;
    int GetParameter(int* ints, double* doubles) override;

protected:
    int offset_;
};

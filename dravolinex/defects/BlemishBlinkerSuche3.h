#pragma once

#include "dravolinex/defects/BlemishBlinkerSuche2.h"

// The ratio with the denominator offset 250 of BlemishBlinkerSuche003 on the whole image.
class DLX_API BlemishBlinkerSuche3 : public BlemishBlinkerSuche2 {
public:
    explicit BlemishBlinkerSuche3(int maxGrauwert);
    int BildDifferenz() override;

protected:
    int offset_ = 250;
};

#pragma once

#include "dravolinex/defects/BlemishBlinkerSuche1.h"

// The per-mille ratio of BlemishBlinkerSuche002 on the whole image.
class DLX_API BlemishBlinkerSuche2 : public BlemishBlinkerSuche1 {
public:
    explicit BlemishBlinkerSuche2(int maxGrauwert);
    int BildDifferenz() override;
    int BlinkerMarkierung() override;
};

#pragma once

#include "dravolinex/defects/RGBBlemishKorrektur000.h"

// As RGBBlemishKorrektur000, but a column defect takes the single smoothest of its three lines for green
// instead of their weighted mean.
class DLX_API RGBBlemishKorrektur001 : public RGBBlemishKorrektur000 {
public:
    int SpaltendefektKorrektur(int i) override;
};

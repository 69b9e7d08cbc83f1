#pragma once

#include "dravolinex/defects/RGBBlemishDSKorrektur000.h"

// As RGBBlemishDSKorrektur000 with the outer neighbours mixed into each line estimate (weight 0.25), a squared
// roughness, and only the lines whose normalised weight exceeds 0.2 taking part in green.
class DLX_API RGBBlemishDSKorrektur003 : public RGBBlemishDSKorrektur000 {
public:
    RGBBlemishDSKorrektur003();

    int GruenRtgInterpolation(uint16_t* p, int s) override;
    int GruenRtgGuete(uint16_t* p, int s) override;
    int RichtungsMittelung() override;

    double AussenGewicht = 0.25;   // f
    double GewichtSchwelle = 0.2; // lines at or below this normalised weight are left out
};

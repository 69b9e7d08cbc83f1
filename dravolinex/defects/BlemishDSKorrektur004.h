#pragma once

#include "dravolinex/defects/BlemishDSKorrektur000.h"

// BlemishDSKorrektur000 with ratio windows of five samples, a weight w for the outer samples and the difference
// terms, a quality as a sum of squares, diagonal qualities divided by 1.414, and directions whose normalised
// weight is at most the threshold left out.
class DLX_API BlemishDSKorrektur004 : public BlemishDSKorrektur000 {
public:
    BlemishDSKorrektur004() = default;
    ~BlemishDSKorrektur004() override = default;

    // Ratios over the window q[-2s] .. q[2s].
    int AlfaLinksBerechnung(unsigned short* q, int s) override;
    int AlfaRechtsBerechnung(unsigned short* q, int s) override;
    int RichtungsKorrektur(unsigned short* p, int s) override;
    int RichtungsMittelung() override;
    int RichtungsGuete(unsigned short* p, int s) override;

    double w = 0.25;
    double Gewichtsschwelle = 0.2;
};

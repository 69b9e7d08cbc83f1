#pragma once

#include "dravolinex/interpolation/RGBDynamikanpassungIfc.h"

// The adaptation in double precision with single-precision intermediates:
//   B = round(L * black), T = round(L * target), s = M / (M - B), L0 = (L - B) s, k = (M - T) / (M - L0);
//   per pixel x = (p - B) s, Y = max(1, weighted sum of x), gain = ((Y - L0) k + T) / Y when positive, else 0;
//   outputs x * gain truncated and limited to [0, M] (and to 16 bits).
// A set-up that cannot be formed (B >= M, L0 = M, a maximum below 1 or a non-finite factor) leaves the image as
// it was. Planes smaller than P1 (or missing) are refused the same way.
class RGBDynamikanpassung000 : public RGBDynamikanpassungIfc {
public:
    RGBDynamikanpassung000() = default;

    int DynamikanpassungMitEntsaettigung(int level, CI2Matrix* p1, CI2Matrix* p2, CI2Matrix* p3) override;
    int SetParameter(int* ints, double* doubles) override;
    int GetParameter(int* ints, double* doubles) override;
    int SetParameterAllgemein(int* ints, double* doubles) override;

    int MaxGrauwert = 16383;    // largest output value and full-range value of the stretch
    double Zielanteil = 0.125;  // the level L is mapped to round(L * Zielanteil)
    double Schwarzanteil = 0.5; // black level round(L * Schwarzanteil)
    double GewichtRot = 0.2989; // luminance weights of planes 1, 2, 3
    double GewichtGruen = 0.5866;
    double GewichtBlau = 0.1145;

protected:
    // The common set-up; false when it cannot be formed for this level.
    struct Setup {
        int black, target;
        double stretch, level0, slope;
    };
    bool MakeSetup(int level, Setup* s) const;
    // Whether the three planes hold P1's size.
    static bool PlanesUsable(const CI2Matrix* p1, const CI2Matrix* p2, const CI2Matrix* p3);
};

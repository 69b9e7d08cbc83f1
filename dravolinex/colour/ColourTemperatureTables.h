#pragma once

#include <array>

// Tables of the colour temperature functions. Family-private: only the colour folder includes this header.
namespace dlx {

// CIE 1931 2-degree colour-matching functions, 300 to 790 nm in steps of 10 nm, rounded to three decimals (the
// tabulated observer; wavelengths outside 360 .. 740 nm hold 0).
extern const double X_Lambda[50];
extern const double Y_Lambda[50];
extern const double Z_Lambda[50];

// CIE daylight components S0, S1, S2 from 300 to 830 nm in steps of 5 nm.
extern const std::array<double, 107> TL_S0;
extern const std::array<double, 107> TL_S1;
extern const std::array<double, 107> TL_S2;

// Robertson's isotemperature lines: reciprocal temperature in 10^6 / K, the Planckian locus point (u, v) in the
// CIE 1960 UCS diagram and the slope t of the isotemperature line through it.
struct RobertsonRow {
    double r, u, v, t;
};
extern const RobertsonRow kTempTable[31];

} // namespace dlx

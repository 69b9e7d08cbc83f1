#pragma once

// Fixed positions in the interpolation parameter block (parameter id 2000: 9 ints, 1 double) that the processing
// interface keeps and hands to SetParameter/GetParameter of the Bayer variants and the hue filters.
namespace dlx::interp {

inline constexpr int kInterpBlockInts = 9;
inline constexpr int kInterpBlockDoubles = 1;

inline constexpr int kInterpSieveOn = 0;          // int: run the sieve anti-moire step after the interpolation
inline constexpr int kInterpSieveVariant = 1;     // int: which sieve variant that step runs
inline constexpr int kInterpCurvatureSetting = 2; // int: setting of the curvature line 014, 026 and the 030 family
inline constexpr int kInterp030Setting = 3;       // int: second setting of the 030 family
inline constexpr int kInterpIterations = 4;       // int: hue variants' smoothing iterations (at most 10); hue filters'
                                                  // iteration count
inline constexpr int kInterpHueOffset = 5;        // int: hue variants' hue offset
inline constexpr int kInterpPeakThreshold = 6;    // int: D013 family's smoothing peak threshold; hue filters' second
                                                  // setting (a negative one counts as 0)
inline constexpr int kInterpSecondGreenRuns = 7;  // int: D016 family's second green runs (1 to 6)
inline constexpr int kInterpBorderOn = 8;         // int: the core-and-border interpolation also fills the border strips
inline constexpr int kInterpDouble030 = 0;        // double: setting of 026 and the 030 family

} // namespace dlx::interp

#pragma once

// Fixed positions in the blinking-pixel parameter block (21 ints, 3 doubles) that the processing interface keeps
// for the blinker searches and hands to their SetParameter/GetParameter.
namespace dlx::defects {

inline constexpr int kBlinkerBlockInts = 21;
inline constexpr int kBlinkerBlockDoubles = 3;

// Low-pass difference searches.
inline constexpr int kBlkGaussRadius = 0;   // radius of the same-colour low-pass
inline constexpr int kBlkDiffUpper = 1;     // upper limit of the halved difference
inline constexpr int kBlkDiffLower = 2;     // lower limit of the halved difference (negative)
inline constexpr int kBlkRatioUpper = 3;    // upper limit of the per-mille ratio, counted from 1000
inline constexpr int kBlkRatioLower = 4;    // lower limit of the per-mille ratio (negative)
inline constexpr int kBlkRatioOffset = 5;   // added to the low-pass in the ratio's denominator
inline constexpr int kBlkTolSum = 6;        // extraction: deviating neighbours + marked adjacent pixels
inline constexpr int kBlkTolAdjacent = 7;   // extraction: marked adjacent pixels
inline constexpr int kBlkTolNeighbours = 8; // extraction: deviating same-colour neighbours
// Contrast-filter searches.
inline constexpr int kBlkOffset = 9;         // added to the darker value in the contrast's denominator
inline constexpr int kBlkSwl = 10;           // contrast threshold
inline constexpr int kBlkAdjacentLimit = 11; // found when fewer adjacent candidates than this
inline constexpr int kBlkNachbarR2 = 12;     // failing neighbours at which the tolerant filter rejects
inline constexpr int kBlkArea = 13;          // most candidates allowed in the box around a candidate
inline constexpr int kBlkAreaKante2 = 14;    // radius of that box
// Searches and corrections of the Bayer share.
inline constexpr int kBlkBlinkerType = 15;    // one-image search-and-correct type
inline constexpr int kBlkTwoImageQ2 = 16;     // two-image form, second threshold
inline constexpr int kBlkTwoImageQ1 = 17;     // two-image form, first threshold
inline constexpr int kBlkFourShotFactor = 18; // four-shot search
inline constexpr int kBlkFourShotShift = 19;
inline constexpr int kBlkFourShotWeight = 20;

// Starting values the searches of this block report before any caller sets it.
inline constexpr int kBlkGaussRadiusDefault = 1;
inline constexpr int kBlkDiffUpperDefault = 300;
inline constexpr int kBlkDiffLowerDefault = -300;
inline constexpr int kBlkRatioUpperDefault = 500;
inline constexpr int kBlkRatioLowerDefault = -300;
inline constexpr int kBlkRatioOffsetDefault = 250;
inline constexpr int kBlkOffsetDefault = 100;
inline constexpr int kBlkSwlDefault = 500;
inline constexpr int kBlkAdjacentLimitDefault = 1;
inline constexpr int kBlkNachbarR2Default = 1;
inline constexpr int kBlkAreaDefault = 5;
inline constexpr int kBlkAreaKante2Default = 5;
inline constexpr int kBlkBlinkerTypeDefault = 2;
inline constexpr int kBlkTwoImageQDefault = 8;
inline constexpr double kBlkDoubleDefault = 0.5; // doubles 0 to 2
// No search reports ints 18 to 20, so the block starts with the four-shot search's own defaults.
inline constexpr int kBlkFourShotFactorDefault = 20;
inline constexpr int kBlkFourShotShiftDefault = 4;
inline constexpr int kBlkFourShotWeightDefault = 2;

} // namespace dlx::defects

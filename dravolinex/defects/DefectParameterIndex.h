#pragma once

// Fixed positions in the parameter blocks that the processing interface keeps for the defect family and hands to
// SetParameter/GetParameter of the algorithm objects.
namespace dlx::defects {

// Correction block (parameter ids 501 and 503 to 509): 4 ints and 1 double.
inline constexpr int kCorrectionBlockInts = 4;
inline constexpr int kCorrectionBlockDoubles = 1;
inline constexpr int kCorrRowOffset = 0;         // int: subtracted from list row coordinates
inline constexpr int kCorrColumnOffset = 1;      // int: subtracted from list column coordinates
inline constexpr int kCorrGradientLimit = 2;     // int: cluster correction's starting gradient limit
inline constexpr int kCorrContrastThreshold = 3; // int: cluster smoothing's contrast threshold
inline constexpr int kCorrWeightDecay = 0;       // double: cluster correction's gradient weight decay

// Defect-search block (parameter ids 1, 2, 5, 7, 9 and 10): 5 ints and 11 doubles.
inline constexpr int kSearchBlockInts = 5;
inline constexpr int kSearchBlockDoubles = 11;
inline constexpr int kSearchBudgetWords = 0;         // int: result budget of the pixel search, in buffer words
inline constexpr int kSearchColumnLength = 1;        // int: half-width of the column averaging window
inline constexpr int kSearchColumnStepOn = 2;        // int: the interface runs the column search step
inline constexpr int kSearchPixelStepOn = 3;         // int: the interface runs the pixel or cluster search step
inline constexpr int kSearchClusterVariant = 4;      // int: 10 selects the direction-code search with running means
inline constexpr int kSearchFactor1 = 0;             // double: smoothness limit factor of the pixel search
inline constexpr int kSearchFactor2 = 1;             // double: deviation limit factor of the pixel search
inline constexpr int kSearchClusterBandFirst = 2;    // doubles 2 to 5: the cluster search's band factors, in percent
inline constexpr int kSearchNLPThresholdPercent = 6; // double: the linearity search's threshold, in percent
inline constexpr int kSearchColumnBandFirst = 7;     // doubles 7 to 10: the column search's band factors, in percent

} // namespace dlx::defects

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

} // namespace dlx::defects

#pragma once

#include "dravolinex/colour/KalibriereKoeffModell.h"
#include "dravolinex/colour/RGBErweiterung.h"

#include <memory>

// The calibration model numbers (0 .. 78) of the colour management interface and of the polynomial transform:
// a number selects a term set (RGBErweiterung002 .. 015), the calibration class of the same number and the
// fit of the second and third calibration pass. Numbers outside 0 .. 78 take the default row (term set 002,
// uniform fit); callers that refuse them check inRange.
namespace dlx {

enum class ColourFit { Uniform, LabWeighted, LabWeightedRefit, Coupled }; // _SU, _SG, _SGG, _K

struct ColourModel {
    int termSet; // 2 .. 15: RGBErweiterung and KalibriereKoeffModell of this number
    ColourFit fit;
    bool inRange;
};

// The row of model number m: 3k, 3k + 1, 3k + 2 (k = 0 .. 11) term set 2 + k with _SU, _SG, _K; 54 .. 56 and
// 57 .. 59 term sets 14 and 15 the same way; 60 + k term set 2 + k with _SGG; 77 and 78 term sets 14 and 15 with
// _SGG; 36 .. 53, 72 .. 76 and every number outside 0 .. 78 term set 2 with _SU.
ColourModel ColourModelOf(int m) noexcept;
// Whether m names a model of the table.
inline bool ModelInRange(int m) noexcept { return ColourModelOf(m).inRange; }

// A new term set or calibration model of the given number (2 .. 15; any other number gives number 2).
std::unique_ptr<RGBErweiterung001> CreateTermSet(int termSet);
std::unique_ptr<KalibriereKoeffModell000> CreateCalibrationModel(int termSet);

} // namespace dlx

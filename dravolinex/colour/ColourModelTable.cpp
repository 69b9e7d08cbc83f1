/*
 * Translates a model number into a term set and a kind of fit, and creates the objects belonging
 * to a term set. ColourModelOf does the lookup by arithmetic on ranges of numbers; its termSet
 * result is a valid argument for both factories. The two switches have to cover the same numbers,
 * or a term set would be paired with the calibration model of another.
 */
#include "dravolinex/colour/ColourModelTable.h"

namespace dlx {

ColourModel ColourModelOf(int m) noexcept {
    constexpr ColourFit kByRemainder[3] = {ColourFit::Uniform, ColourFit::LabWeighted, ColourFit::Coupled};
    // Compared as unsigned against 78, so negative numbers take the default row.
    if (static_cast<unsigned>(m) > 78u)
        return {2, ColourFit::Uniform, false};
    // The guard above has already removed negative numbers, whose remainder could index before the
    // array. Example: 7 gives term set 2 + 2 = 4 with remainder 1, LabWeighted.
    if (m <= 35)
        return {2 + m / 3, kByRemainder[m % 3], true};
    // Two groups of three: 58 gives term set 15 and (58 - 54) % 3 = 1, LabWeighted.
    if (m >= 54 && m <= 59)
        return {m <= 56 ? 14 : 15, kByRemainder[(m - 54) % 3], true};
    if (m >= 60 && m <= 71)
        return {2 + (m - 60), ColourFit::LabWeightedRefit, true};
    if (m == 77 || m == 78)
        return {m == 77 ? 14 : 15, ColourFit::LabWeightedRefit, true};
    // Reached by the gaps 36 to 53 and 72 to 76. They share the default row's values but count as
    // in range, so ModelInRange accepts them.
    return {2, ColourFit::Uniform, true};
}

// The caller owns the new object. Number 2 has no case of its own and is served by the default
// branch.
std::unique_ptr<RGBErweiterung001> CreateTermSet(int termSet) {
    switch (termSet) {
    case 3:
        return std::make_unique<RGBErweiterung003>();
    case 4:
        return std::make_unique<RGBErweiterung004>();
    case 5:
        return std::make_unique<RGBErweiterung005>();
    case 6:
        return std::make_unique<RGBErweiterung006>();
    case 7:
        return std::make_unique<RGBErweiterung007>();
    case 8:
        return std::make_unique<RGBErweiterung008>();
    case 9:
        return std::make_unique<RGBErweiterung009>();
    case 10:
        return std::make_unique<RGBErweiterung010>();
    case 11:
        return std::make_unique<RGBErweiterung011>();
    case 12:
        return std::make_unique<RGBErweiterung012>();
    case 13:
        return std::make_unique<RGBErweiterung013>();
    case 14:
        return std::make_unique<RGBErweiterung014>();
    case 15:
        return std::make_unique<RGBErweiterung015>();
    default:
        return std::make_unique<RGBErweiterung002>();
    }
}

// Pass the same number as to CreateTermSet to get the matching pair; both fall back to 002.
std::unique_ptr<KalibriereKoeffModell000> CreateCalibrationModel(int termSet) {
    switch (termSet) {
    case 3:
        return std::make_unique<KalibriereKoeffModell003>();
    case 4:
        return std::make_unique<KalibriereKoeffModell004>();
    case 5:
        return std::make_unique<KalibriereKoeffModell005>();
    case 6:
        return std::make_unique<KalibriereKoeffModell006>();
    case 7:
        return std::make_unique<KalibriereKoeffModell007>();
    case 8:
        return std::make_unique<KalibriereKoeffModell008>();
    case 9:
        return std::make_unique<KalibriereKoeffModell009>();
    case 10:
        return std::make_unique<KalibriereKoeffModell010>();
    case 11:
        return std::make_unique<KalibriereKoeffModell011>();
    case 12:
        return std::make_unique<KalibriereKoeffModell012>();
    case 13:
        return std::make_unique<KalibriereKoeffModell013>();
    case 14:
        return std::make_unique<KalibriereKoeffModell014>();
    case 15:
        return std::make_unique<KalibriereKoeffModell015>();
    default:
        return std::make_unique<KalibriereKoeffModell002>();
    }
}

} // namespace dlx

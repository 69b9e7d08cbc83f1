#pragma once

#include "dravolinex/filters/CNoisefilterSUSAN.h"

#include <vector>

// SUSAN on a Bayer mosaic with a noise-adaptive brightness term: the brightness table of each centre value is the
// one of the noise level that a per-colour noise model gives for that value (levels 5, 10, ... 200), and the sums
// run in double precision. The plane form is the base's.
class DLX_API CNoisefilterSUSAN1 : public CNoisefilterSUSAN {
public:
    static constexpr int kLevels = 40;

    CNoisefilterSUSAN1();

    // As the base form, each phase filtered with the noise tables of its colour. Returns 0, or 1 as the base form
    // (also when the noise tables cannot be built for the current maximum).
    int WorkBM(CBereich_Offset* region, CI2Matrix* raw, CI2Matrix* output) override;
    // Filters the window input into the window output with the Bayer mask and the noise tables of colour class
    // 0 (red), 1 (green) or 2 (blue).
    void Work(int colourClass);
    using CNoisefilterSUSAN::Work;

    // Colour class of phase 1 .. 4 for a region of the given Bayer phase.
    static int ColourClass(int bayerPhase, int phase) noexcept;
    // Noise table entry (the brightness table number before its limit to 39) of class c for grey value v.
    int NoiseLevel(int colourClass, int value) const noexcept;
    // Brightness table k addressed by the difference; null when not built.
    const float* LevelTableAt0(int k) const noexcept;

private:
    // (Re)builds the tables for the current maximum; false when that is below 1 or an allocation fails.
    bool BuildTables() noexcept;

    int tablesMaximum_ = 0;
    std::vector<float> levels_; // kLevels tables of 2 * tablesMaximum_ + 1 entries
    std::vector<int> noise_[3]; // tablesMaximum_ + 1 entries per colour class
};

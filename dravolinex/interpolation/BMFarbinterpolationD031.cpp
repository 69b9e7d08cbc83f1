/*
 * Both variants run D030's sequence with their own difference step; the second chooses its row
 * tables first.
 */
#include "dravolinex/interpolation/BMFarbinterpolationD031.h"

#include "dravolinex/interpolation/ColourDifferenceRows.h"
#include "dravolinex/interpolation/HueRows.h"

void BMFarbinterpolationD031::RunPasses() {
    RunD030Sequence<BMFarbinterpolationD031>();
}

void BMFarbinterpolationD032::RunPasses() {
    const bool rows = path_ != Path::kCells;
    const dlx::cpu::Target target = path_ == Path::kWide ? target_ : dlx::cpu::Target::kBaseline;
    // Reassigned on every run, so kCells also clears tables left by an earlier path.
    differenceRows_ = rows ? &dlx::cdiff::DifferenceRowsFor(target) : nullptr;
    hueRows_ = rows ? &dlx::hue::HueRowsFor(target) : nullptr;
    RunD030Sequence<BMFarbinterpolationD032>();
}

#include "dravolinex/interpolation/BMFarbinterpolationD031.h"

#include "dravolinex/interpolation/ColourDifferenceRows.h"
#include "dravolinex/interpolation/HueRows.h"

void BMFarbinterpolationD031::RunPasses() {
    RunD030Sequence<BMFarbinterpolationD031>();
}

void BMFarbinterpolationD032::RunPasses() {
    const bool rows = path_ != Path::kCells, wide = path_ == Path::kWide;
    differenceRows_ = rows ? &dlx::cdiff::SelectDifferenceRows(wide) : nullptr;
    hueRows_ = rows ? &dlx::hue::SelectHueRows(wide) : nullptr;
    RunD030Sequence<BMFarbinterpolationD032>();
}

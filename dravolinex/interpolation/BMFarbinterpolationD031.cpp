#include "dravolinex/interpolation/BMFarbinterpolationD031.h"

#include "dravolinex/interpolation/ColourDifferenceRows.h"

void BMFarbinterpolationD031::RunPasses() {
    RunD030Sequence<BMFarbinterpolationD031>();
}

void BMFarbinterpolationD032::RunPasses() {
    differenceRow_ =
        path_ == Path::kCells ? nullptr : dlx::cdiff::SelectDifferenceRows(path_ == Path::kWide).interpolation;
    RunD030Sequence<BMFarbinterpolationD032>();
}

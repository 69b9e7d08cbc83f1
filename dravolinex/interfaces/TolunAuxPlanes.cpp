// Auxiliary planes of the processing interface: three 16-bit planes and their area, which the interpolation's
// sieve step and the region filters work in.

#include "dravolinex/interfaces/TolunInterpolationsInterface1.h"

#include <climits>

using I1 = TolunInterpolationsInterface1;

namespace {

// Size of a region; false when it is empty or leaves the int range.
bool RegionSize(const CBereich_Offset& region, int& rows, int& columns) noexcept {
    const long long h = region.height(), w = region.width();
    if (h < 1 || w < 1 || h > INT_MAX || w > INT_MAX)
        return false;
    rows = static_cast<int>(h);
    columns = static_cast<int>(w);
    return true;
}

} // namespace

int I1::FreeAuxPlanes() noexcept {
    for (dlx::Plane16& p : aux_)
        p.Release();
    return 0;
}

// Three zeroed planes of the plane's size and the auxiliary area {0, 0, rows - 1, columns - 1} with the region's flag
// and the phase of a plane starting at the region's first pixel. Returns 0, or 2 when memory runs out (the planes made
// before stay, the area is not updated).
int I1::CreateAntiMoireBildStrukturen(CBereich_Offset* region, CI2Matrix* plane) {
    if (!region || !plane)
        return dlx::kErrSizeMismatch;
    FreeAuxPlanes();
    // Zeroed: a variant that writes nothing (an area under its border) must not hand the sieve what the memory held.
    for (dlx::Plane16& p : aux_) {
        if (p.Allocate(plane->rows, plane->columns) != 0)
            return dlx::kErrNoMemory;
        p.Fill(0);
    }
    auxArea_ = *region;
    auxArea_.Init(0, 0, plane->columns - 1, plane->rows - 1);
    auxArea_.phase = region->phaseAt(region->firstRow, region->firstColumn);
    return 0;
}

int I1::DeleteAntiMoireBildStrukturen() {
    return FreeAuxPlanes();
}

// The green plane of the region's size; the first four fields of the auxiliary area follow it. Returns 0, or 2.
int I1::CreateGruenHilfsbild(CBereich_Offset* region) {
    int rows = 0, columns = 0;
    if (!region || !RegionSize(*region, rows, columns))
        return dlx::kErrSizeMismatch;
    aux_[1].Release();
    if (aux_[1].Allocate(rows, columns) != 0)
        return dlx::kErrNoMemory;
    auxArea_.Init(0, 0, columns - 1, rows - 1);
    return 0;
}

// Red, green and blue planes of the region's size, in that order. Returns 0, or 2.
int I1::CreateRGBHilfsbilder(CBereich_Offset* region) {
    int rows = 0, columns = 0;
    if (!region || !RegionSize(*region, rows, columns))
        return dlx::kErrSizeMismatch;
    for (dlx::Plane16& p : aux_) {
        p.Release();
        if (p.Allocate(rows, columns) != 0)
            return dlx::kErrNoMemory;
    }
    auxArea_.Init(0, 0, columns - 1, rows - 1);
    return 0;
}

int I1::DeleteHilfsbilder() {
    return FreeAuxPlanes();
}

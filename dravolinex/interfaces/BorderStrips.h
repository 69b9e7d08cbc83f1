#pragma once

// Private to the processing interface: the strip geometry and the kept work images of the core-and-border scheme
// shared by the Bayer, high-frame and defect forms. The core pass covers the whole area; its outer rows and columns
// are then redone strip by strip on small work images that a splitter fills from the input, mirroring what lies
// outside it, so every strip pixel sees a full neighbourhood.

#include "dravolinex/foundation/CBereich.h"
#include "dravolinex/foundation/CI2Matrix.h"
#include "dravolinex/foundation/Errors.h"
#include "dravolinex/foundation/OwnedPlane.h"
#include "dravolinex/foundation/RandBereiche.h"

#include <climits>

namespace dlx::ifc {

// Side numbers of the strip forms: 0 left, 1 right, 2 bottom, 3 top; any other value is the left strip.
inline constexpr int kSideLeft = 0, kSideRight = 1, kSideBottom = 2, kSideTop = 3;
inline int NormalSide(int side) noexcept {
    return side == kSideRight || side == kSideBottom || side == kSideTop ? side : kSideLeft;
}

// The strip's source rectangle (input coordinates, with the phase of a work image starting at its first pixel)
// and its target rectangle (output coordinates). The flags are the splitter area's.
inline void StripRects(RandBereiche000& split, int side, CBereich_Offset& source, CBereich_Offset& target) noexcept {
    source.flag = target.flag = split.area.flag;
    target.phase = split.area.phase;
    switch (NormalSide(side)) {
    case kSideRight:
        split.GetRechtenRandBereich(&source, &target);
        break;
    case kSideBottom:
        split.GetUnterenRandBereich(&source, &target);
        break;
    case kSideTop:
        split.GetOberenRandBereich(&source, &target);
        break;
    default:
        split.GetLinkenRandBereich(&source, &target);
        break;
    }
}

// The work area {0, 0, rows - 1, columns - 1} of a strip's work images with the source's phase; false when the
// source rectangle is empty or its sizes leave the int range.
inline bool StripWorkArea(const CBereich_Offset& source, CBereich_Offset& work) noexcept {
    const long long h = source.height(), w = source.width();
    if (h < 1 || w < 1 || h > INT_MAX || w > INT_MAX)
        return false;
    work.Init(0, 0, static_cast<int>(w - 1), static_cast<int>(h - 1));
    work.flag = source.flag;
    work.phase = source.phase;
    return true;
}

// Work images of the border strips. The left and right strips share one set and the top and bottom strips
// another, so the four strips of a frame size reuse their images from call to call; a new size replaces them.
class StripWorkImages {
public:
    static constexpr int kPlanes = 4; // the raw copy and up to three results

    // Plane k of the set for the side, rows x columns; kept when the size is unchanged. Throws 2 when the memory
    // cannot be had.
    CI2Matrix* Plane(int side, int k, int rows, int columns) {
        Plane16& p = sets_[Orientation(side)][k];
        p.Ensure(rows, columns);
        return p.get();
    }
    void Release() noexcept {
        for (auto& set : sets_)
            for (Plane16& p : set)
                p.Release();
    }

private:
    static int Orientation(int side) noexcept {
        const int s = NormalSide(side);
        return s == kSideLeft || s == kSideRight ? 0 : 1;
    }
    Plane16 sets_[2][kPlanes];
};

} // namespace dlx::ifc

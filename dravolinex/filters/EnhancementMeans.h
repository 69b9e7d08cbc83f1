#pragma once

#include "dravolinex/foundation/CI2Matrix.h"
#include "dravolinex/foundation/Errors.h"
#include "dravolinex/foundation/GaussFilter000.h"
#include "dravolinex/foundation/KastenFilter000.h"

#include <initializer_list>

namespace dlx {

// The box and Gauss means of the sharpening and edge smoothing filters, with their buffers kept between calls
// on planes of one size. The filters test every radius a run will use before they change a plane, so a refusal
// never leaves a run half done.
class EnhancementMeans {
public:
    EnhancementMeans() noexcept {
        box_.KeepBuffers(true);
        gauss_.KeepBuffers(true);
    }

    // The box mean's limits: a window of 2r + 1 inside rows - 2 and columns - 2.
    static bool BoxFits(long long r, const CI2Matrix& p) noexcept {
        return r >= 1 && r <= 32767 && 2 * r + 1 <= p.columns - 2LL && 2 * r + 1 <= p.rows - 2LL;
    }
    // The Gauss mean's limits: r <= columns - 2 and at least r + 1 rows.
    static bool GaussFits(long long r, const CI2Matrix& p) noexcept {
        return r >= 1 && r <= p.columns - 2LL && p.rows >= r + 1;
    }
    static bool Fits(bool gauss, long long r, const CI2Matrix& p) noexcept {
        return gauss ? GaussFits(r, p) : BoxFits(r, p);
    }

    // Both throw the int the mean filters use (2 no memory, 7 refused radius, 8 sizes).
    void Box(int r, CI2Matrix* from, CI2Matrix* to) { box_.KastenMittelung(r, from, to); }
    void Gauss(int r, CI2Matrix* from, CI2Matrix* to) {
        const int rc = gauss_.GaussMittelung(r, from, to);
        if (rc != 1)
            throw rc == -1 ? kErrSizeMismatch : kErrRefusedRadius;
    }
    void Mean(bool gauss, int r, CI2Matrix* from, CI2Matrix* to) {
        if (gauss)
            Gauss(r, from, to);
        else
            Box(r, from, to);
    }

    void Release() noexcept {
        box_.ReleaseBuffers();
        gauss_.ReleaseBuffers();
    }

    // True when every plane is present, holds pixels and has the first one's shape.
    static bool SameShapes(std::initializer_list<const CI2Matrix*> planes) noexcept {
        const CI2Matrix* first = *planes.begin();
        for (const CI2Matrix* p : planes)
            if (!p || !first || !p->data || p->rows <= 0 || p->columns <= 0 || !p->sameSize(*first))
                return false;
        return true;
    }

private:
    KastenFilter000 box_;
    GaussFilter000 gauss_;
};

} // namespace dlx

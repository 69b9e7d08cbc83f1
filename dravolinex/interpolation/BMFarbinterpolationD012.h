#pragma once

#include "dravolinex/interpolation/BMFarbinterpolationD008.h"

// D008 with the second green estimation (three passes on the green plane) replaced by one pass that finishes
// the green at the green sites with a self-weighted curvature interpolation of a first green plane T, which the
// first weighting pass leaves in the red output (method id 2113). Pass count 8 + 2N.
class BMFarbinterpolationD012 : public BMFarbinterpolationD008 {
public:
    BMFarbinterpolationD012() = default;

    // The red output (T) stands in for the raw mosaic.
    int ChangeTopologieBMtoGruen() override;

    // Curvature estimates that also leave their weight |q[+s] - q[-s]| + |q[0] - est| in kruemmungsGewicht_.
    int KruemmungsInterpolation1(const uint16_t* q, ptrdiff_t s) noexcept {
        return dlx::hue::KruemmungsInterpolation1(q, s, limits_, kruemmungsGewicht_);
    }
    int KruemmungsInterpolation1W(const uint16_t* q) noexcept { return KruemmungsInterpolation1(q, 1); }
    int KruemmungsInterpolation1S(const uint16_t* q) noexcept { return KruemmungsInterpolation1(q, rawColumns_); }

    //  G (0,0) from T around (0,0): row and column estimates, each weighted by the other's curvature weight
    template <class Self> void GruenAufRotInterpolation1(ptrdiff_t r, ptrdiff_t o) {
        green_->data[o] = static_cast<uint16_t>(SelbstGewichtet<Self>(rawPixels_ + r));
    }
    template <class Self> void GruenAufBlauInterpolation1(ptrdiff_t r, ptrdiff_t o) {
        green_->data[o + outColumns_ + 1] =
            static_cast<uint16_t>(SelbstGewichtet<Self>(rawPixels_ + r + rawColumns_ + 1));
    }

protected:
    void RunPasses() override;
    void UpdatePassCount() override;

    template <class Self> int SelbstGewichtet(const uint16_t* q) {
        Self& s = As<Self>();
        const int W = s.KruemmungsInterpolation1W(q);
        const int ew = kruemmungsGewicht_;
        const int S = s.KruemmungsInterpolation1S(q);
        const int es = kruemmungsGewicht_;
        const long long sum = static_cast<long long>(ew) + es;
        if (sum < 1)
            return (W + S) / 2;
        const long long num = static_cast<long long>(ew) * S + static_cast<long long>(es) * W;
        return dlx::hue::Trunc(static_cast<float>(num) * dlx::InverseOf(inverseLut_, sum));
    }

    // Pass 1_1: with the cell origin on the green site right of the red one, copies T's greens at the red and
    // blue sites and sets the final green at the green sites.
    template <class Self> void Pass1_1() {
        BeginPass();
        Self& s = As<Self>();
        uint16_t* G = green_->data;
        const uint16_t* T = rawPixels_;
        const ptrdiff_t oc = outColumns_;
        ForEachCell([&s, G, T, oc](ptrdiff_t r, ptrdiff_t o) {
            G[o + 1] = T[r + 1];
            G[o + oc] = T[r + oc];
            s.template GruenAufBlauInterpolation1<Self>(r, o);
            s.template GruenAufRotInterpolation1<Self>(r, o);
        });
        UpdateZeitTabelle("GruenAufBlauInterpolation1...");
    }

    template <class Self> void RunD012Sequence() {
        this->template Pass1<Self>("GruenAufBlauInterpolation...");
        this->template Pass2<Self>();
        this->template Pass3<Self>(red_->data, true, "GruenWichtungAufRot...");
        As<Self>().ChangeTopologieBMtoGruen();
        ShiftOneColumn();
        Pass1_1<Self>();
        As<Self>().ChangeTopologieBMtoGruenBack();
        ShiftOneColumn();
        this->template RunTail<Self>();
    }

    int kruemmungsGewicht_ = 0;
};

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

    //  written (0,0) from the plane read around (0,0): row and column estimates, each weighted by the other's
    //  curvature weight
    template <class Self> void GruenAufRotInterpolation1(ptrdiff_t r, ptrdiff_t o) {
        gruenZiel_[o] = static_cast<uint16_t>(SelbstGewichtet<Self>(rawPixels_ + r));
    }
    template <class Self> void GruenAufBlauInterpolation1(ptrdiff_t r, ptrdiff_t o) {
        gruenZiel_[o + outColumns_ + 1] =
            static_cast<uint16_t>(SelbstGewichtet<Self>(rawPixels_ + r + rawColumns_ + 1));
    }

protected:
    void RunPasses() override;
    void UpdatePassCount() override;

    // Whether the self-weighted row form may stand in for Self's steps of the second green stage.
    template <class Self> static constexpr bool SelfWeightedRowsApply() {
        return dlx::hue::kDeclaredIn<BMFarbinterpolationD012, &Self::template GruenAufRotInterpolation1<Self>,
                                     &Self::template GruenAufBlauInterpolation1<Self>,
                                     &Self::template SelbstGewichtet<Self>, &Self::KruemmungsInterpolation1W,
                                     &Self::KruemmungsInterpolation1S>;
    }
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

    // One run of the second green stage: the plane read stands in for the raw mosaic; with the cell origin one
    // column further than before, the run copies the read values at (0,1) and (1,0) and estimates (0,0) and
    // (1,1) into the plane written. The two planes are never the same.
    template <class Self> void Pass1_1(const uint16_t* read, uint16_t* written) {
        ShiftOneColumn();
        BeginPass();
        rawPixels_ = read;
        gruenZiel_ = written;
        Self& s = As<Self>();
        const ptrdiff_t oc = outColumns_;
        if (SelfWeightedRowsApply<Self>() && hueRows_) {
            const auto row = hueRows_->selfWeighted;
            const int lo = limits_.lo, hi = limits_.hi;
            // The plane read stands in for the raw mosaic: raw and plane indices coincide.
            ForEachRowPair([row, read, written, oc, lo, hi](ptrdiff_t r, ptrdiff_t o, ptrdiff_t n) {
                // The values read at (0,1) and (1,0) are copied with the stores.
                row(read + r + oc + 1, written + o + oc + 1, read + r + oc, true, n, oc, lo, hi);
                row(read + r, written + o, read + r + 1, false, n, oc, lo, hi);
            });
        } else {
            ForEachCell([&s, read, written, oc](ptrdiff_t r, ptrdiff_t o) {
                written[o + 1] = read[r + 1];
                written[o + oc] = read[r + oc];
                s.template GruenAufBlauInterpolation1<Self>(r, o);
                s.template GruenAufRotInterpolation1<Self>(r, o);
            });
        }
        UpdateZeitTabelle("GruenAufBlauInterpolation1...");
    }

    // The second green stage with n runs (n >= 1) on the first green plane T that pass 3 left in the red
    // output: the runs alternate between the green and the blue output as the plane written so that the last
    // one writes green, and each starts one column further; the total shift is even, so the later passes start
    // on a red site again.
    template <class Self> void RunSecondGreenStage(int n) {
        As<Self>().ChangeTopologieBMtoGruen();
        const uint16_t* read = red_->data;
        uint16_t* written = (n % 2 != 0) ? green_->data : blue_->data;
        for (int j = 1; j <= n; ++j) {
            Pass1_1<Self>(read, written);
            read = written;
            written = written == green_->data ? blue_->data : green_->data;
        }
        if (n % 2 != 0)
            ShiftOneColumn();
        As<Self>().ChangeTopologieBMtoGruenBack();
    }

    // Passes 1 to 3 with the first green plane into the red output, then the second green stage.
    template <class Self> void RunGreenStages(int n) {
        this->template Pass1<Self>("GruenAufBlauInterpolation...");
        this->template Pass2<Self>();
        this->template Pass3<Self>(red_->data, true, "GruenWichtungAufRot...");
        RunSecondGreenStage<Self>(n);
    }

    template <class Self> void RunD012Sequence() {
        RunGreenStages<Self>(1);
        this->template RunTail<Self>();
    }

    uint16_t* gruenZiel_ = nullptr;
    int kruemmungsGewicht_ = 0;
};

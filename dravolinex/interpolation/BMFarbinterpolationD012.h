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

    // ---- Walkers of pass 1_1, the second green stage (each returns 1). The raw walker runs on the plane that
    // stands in for the raw mosaic, the green walker on the plane written (G (0,0); (1,1) is + oc + 1).
    // InitPointerBereich1_1 writes the green output.
    virtual int InitPointerBereich1_1();
    virtual int UpdatePointerUndWerteZeilenanfang1_1();
    int UpdatePointerBayerzelle1_1() noexcept {
        rawZelle11_ += 2;
        gruenZelle11_ += 2;
        return 1;
    }
    virtual int UpdatePointerZeilenende1_1();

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
    // Places the pass-1_1 walkers for a run from `read` into `written`: through Self's InitPointerBereich1_1
    // with the two planes where Self has that form, else through the plain one, which writes the green output.
    template <class Self> void InitPointerBereich1_1For(CI2Matrix* read, CI2Matrix* written) {
        Self& s = As<Self>();
        if constexpr (requires { s.InitPointerBereich1_1(read, written); }) {
            s.InitPointerBereich1_1(read, written);
        } else {
            rawPixels_ = read->data;
            s.InitPointerBereich1_1();
        }
    }
    // Walker state shared by both forms of InitPointerBereich1_1: the area's first cell in `read` and `written`.
    void PlaceWalkers1_1(const uint16_t* read, uint16_t* written) noexcept {
        gruenZiel_ = written;
        zeilen11_ = height_ > 0 && width_ > 0 ? (height_ + 1) / 2 : 0;
        rawZeile11_ = read + ptrdiff_t(firstRow_) * rawColumns_ + firstColumn_;
        gruenZeile11_ = written + ptrdiff_t(outRowOffset_) * outColumns_ + outColumnOffset_;
    }

    // One run of the second green stage: the plane read stands in for the raw mosaic; with the cell origin one
    // column further than before, the run copies the read values at (0,1) and (1,0) and estimates (0,0) and
    // (1,1) into the plane written. The two planes are never the same.
    template <class Self> void Pass1_1(CI2Matrix* readPlane, CI2Matrix* writtenPlane) {
        ShiftOneColumn();
        AdvancePass();
        InitPointerBereich1_1For<Self>(readPlane, writtenPlane);
        Self& s = As<Self>();
        const uint16_t* read = rawPixels_;
        uint16_t* written = gruenZiel_;
        const ptrdiff_t oc = outColumns_;
        const bool rows = SelfWeightedRowsApply<Self>() && hueRows_ != nullptr;
        const auto row = rows ? hueRows_->selfWeighted : nullptr;
        const int lo = limits_.lo, hi = limits_.hi;
        const ptrdiff_t n = (ptrdiff_t(width_) + 1) / 2;
        while (zeilen11_ > 0) {
            s.UpdatePointerUndWerteZeilenanfang1_1();
            if (rows) {
                // The row form does the row's cells at once; the plane read stands in for the raw mosaic, so raw
                // and plane positions coincide. The values read at (0,1) and (1,0) are copied with the stores.
                const uint16_t* q = rawZelle11_;
                uint16_t* g = gruenZelle11_;
                row(q + oc + 1, g + oc + 1, q + oc, true, n, oc, lo, hi);
                row(q, g, q + 1, false, n, oc, lo, hi);
            } else {
                while (rawZelle11_ < rawZeilenende11_) {
                    const ptrdiff_t r = rawZelle11_ - read, o = gruenZelle11_ - written;
                    written[o + 1] = read[r + 1];
                    written[o + oc] = read[r + oc];
                    s.template GruenAufBlauInterpolation1<Self>(r, o);
                    s.template GruenAufRotInterpolation1<Self>(r, o);
                    s.UpdatePointerBayerzelle1_1();
                }
            }
            s.UpdatePointerZeilenende1_1();
            if (monitor_)
                monitor_->UpdatePixelCounter(progressWidth_);
        }
        UpdateZeitTabelle("GruenAufBlauInterpolation1...");
    }

    // The second green stage with n runs (n >= 1) on the first green plane T that pass 3 left in the red
    // output: the runs alternate between the green and the blue output as the plane written so that the last
    // one writes green, and each starts one column further; the total shift is even, so the later passes start
    // on a red site again.
    template <class Self> void RunSecondGreenStage(int n) {
        As<Self>().ChangeTopologieBMtoGruen();
        CI2Matrix* read = red_;
        CI2Matrix* written = (n % 2 != 0) ? green_ : blue_;
        for (int j = 1; j <= n; ++j) {
            Pass1_1<Self>(read, written);
            read = written;
            written = written == green_ ? blue_ : green_;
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
    // Pass-1_1 walkers: raw row start, cell and row end on the plane read; green row start and cell on the plane
    // written; row pairs left.
    const uint16_t* rawZeile11_ = nullptr;
    const uint16_t* rawZelle11_ = nullptr;
    const uint16_t* rawZeilenende11_ = nullptr;
    uint16_t* gruenZeile11_ = nullptr;
    uint16_t* gruenZelle11_ = nullptr;
    int zeilen11_ = 0;
    int kruemmungsGewicht_ = 0;
};

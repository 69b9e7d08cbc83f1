#pragma once

#include "dravolinex/interpolation/BMFarbinterpolationD012.h"

#include <algorithm>

// D012 with both directions of a site estimated in one correlation call (two guides in pass 2, two colour
// planes in pass 5), a hue smoothing steered by a mask and a peak threshold (after the first iteration only
// sites next to a change are looked at again), red and blue hues at the green sites in one step, and borders
// on the first seven passes only (method id 2114). Base of the later hue variants.
//
// The smoothing mask lives in work plane 0 from the end of pass 5 on: the red-hue mask of a site at the site,
// the blue-hue mask one column right of it.
class BMFarbinterpolationD013 : public BMFarbinterpolationD012 {
public:
    static constexpr int kShrinkingPasses = 7;

    BMFarbinterpolationD013();

    // ints[4] iterations, ints[5] hue offset, ints[6] peak threshold (a negative one is stored as 0). Return 1.
    int SetParameter(int* ints, double* doubles) override;
    int GetParameter(int* ints, double* doubles) override;

    int PeakThreshold() const noexcept { return peakThreshold_; }

    // ---- Cell steps ----
    dlx::hue::Korrelation2 FarbKorrelation4_0(const uint16_t* x, const uint16_t* g1, const uint16_t* g2, ptrdiff_t xs,
                                              ptrdiff_t gs) noexcept {
        korrelation_ = dlx::hue::FarbKorrelation4_0(x, g1, g2, xs, gs, limits_, inverseLut_);
        return korrelation_;
    }
    dlx::hue::Korrelation2 FarbKorrelation4_1(const uint16_t* x1, const uint16_t* x2, const uint16_t* g,
                                              ptrdiff_t s) noexcept {
        korrelation_ = dlx::hue::FarbKorrelation4_1(x1, x2, g, s, limits_, inverseLut_);
        return korrelation_;
    }
    //  W1, W2 (0,0) horizontal and (0,1) vertical hues of the red site; the blue estimate of each direction
    //  combines both diagonals
    template <class Self> void FarbtonAufRotBerechnung(ptrdiff_t r, ptrdiff_t o) { RotHues<Self, false>(r, o); }
    template <class Self> void FarbtonAufBlauBerechnung(ptrdiff_t r, ptrdiff_t o) { BlauHues<Self, false>(r, o); }
    //  final hue pairs of the red site from the adapted colours W1 (0,0) along the row and W1 (0,1) along the
    //  column, the blue estimates from both diagonals of the green output
    template <class Self> void FarbtonAufRotBerechnungNeu(ptrdiff_t o) { RotHuesNeu<Self, false>(o); }
    template <class Self> void FarbtonAufBlauBerechnungNeu(ptrdiff_t o) { BlauHuesNeu<Self, false>(o); }
    // Smoothed hue of a site whose diagonal peak exceeds the threshold (+ 32768 when the main diagonal
    // dominated); clears the site's mask and gives 0 where neither diagonal peaks above it.
    template <class Self> int FarbtonGlaettungM(const uint16_t* h, const uint16_t* g, uint16_t* m) {
        Self& s = As<Self>();
        const ptrdiff_t oc = outColumns_;
        const int T = peakThreshold_;
        const int a = s.PikDetektion(h, oc - 1), b = s.PikDetektion(h, oc + 1);
        if (a > T && b <= T)
            return s.FarbtonGlaettung(h, g, oc - 1);
        if (a > T) {
            const long long v = (static_cast<long long>(a) * s.FarbtonGlaettung(h, g, oc - 1) +
                                 static_cast<long long>(b) * s.FarbtonGlaettung(h, g, oc + 1)) /
                                (static_cast<long long>(a) + b);
            return static_cast<int>(b <= a ? v : v + dlx::hue::kHauptdiagonale);
        }
        if (b > T)
            return s.FarbtonGlaettung(h, g, oc + 1) + dlx::hue::kHauptdiagonale;
        m[0] = 0;
        return 0;
    }
    // Writes the smoothed hue v[0] into out (blended 1:3 with the old hue when a neighbour along the same
    // diagonal was smoothed too) and marks the four diagonal neighbours for the next iteration.
    void FarbtonGlaettung1M(const uint16_t* v, uint16_t* out, uint16_t* m) const noexcept {
        const ptrdiff_t oc = outColumns_;
        m[-(oc + 1)] = m[oc + 1] = m[-(oc - 1)] = m[oc - 1] = 1;
        int c = v[0];
        ptrdiff_t stride = oc - 1;
        if (c > dlx::hue::kHauptdiagonale) {
            c -= dlx::hue::kHauptdiagonale;
            stride = oc + 1;
        }
        if (v[-stride] + v[stride] != 0)
            c = (out[0] + 3 * c) / 4;
        out[0] = static_cast<uint16_t>(c);
    }
    // Red and blue hue at a site from their four direct neighbours, weighted by the green plane.
    void FarbtonInterpolationFloat(uint16_t* hr, uint16_t* hb, const uint16_t* g) const noexcept {
        dlx::hue::FarbtonInterpolationKruemmung(hr, g, outColumns_);
        dlx::hue::FarbtonInterpolationKruemmung(hb, g, outColumns_);
    }
    // Table form of FarbtonInterpolationFloat: reciprocal-table entries in place of the divisions. No pass calls
    // it. The two-pointer form of the base stays visible beside it.
    using BMFarbinterpolationD012::FarbtonInterpolation;
    void FarbtonInterpolation(uint16_t* hr, uint16_t* hb, const uint16_t* g) const noexcept {
        dlx::hue::FarbtonInterpolationTabelle(hr, g, outColumns_, inverseLut_);
        dlx::hue::FarbtonInterpolationTabelle(hb, g, outColumns_, inverseLut_);
    }
    // The same in 32-bit integers (divisions truncated); used by later variants.
    void FarbtonInterpolationInt(uint16_t* hr, uint16_t* hb, const uint16_t* g) const noexcept {
        dlx::hue::FarbtonInterpolationGanzzahl(hr, g, outColumns_);
        dlx::hue::FarbtonInterpolationGanzzahl(hb, g, outColumns_);
    }

    // The form of the hue interpolation at the green sites: a variant declares its own FarbtonForm to choose.
    struct HueForm {
        bool integer;
        const char* text; // timing entry of the pass
    };
    HueForm FarbtonForm() const noexcept { return {false, "FarbtonInterpolation..."}; }

    // The raw-hue row form computes this class's pass-2 steps.
    using RawHueOwner = BMFarbinterpolationD013;

protected:
    void RunPasses() override;

    // The hue steps of passes 2 and 5 with the two diagonals merged by the reciprocal-table rule, or
    // (kIntegerMerge) in integers with the weights halved.
    template <class Self, bool kIntegerMerge> void RotHues(ptrdiff_t r, ptrdiff_t o) {
        const ptrdiff_t rc = rawColumns_, oc = outColumns_;
        const uint16_t* x = rawPixels_ + r;
        int kh, kv;
        Diagonals<Self, kIntegerMerge>(x, w0_ + o, w0_ + o + 1, rc, oc, kh, kv);
        const uint32_t c = x[0];
        RawHue(o, c, Hue16(kh));
        RawHue(o + 1, c, Hue16(kv));
    }
    template <class Self, bool kIntegerMerge> void BlauHues(ptrdiff_t r, ptrdiff_t o) {
        const ptrdiff_t rc = rawColumns_, oc = outColumns_, ob = o + oc + 1;
        const uint16_t* x = rawPixels_ + r + rc + 1;
        int kh, kv;
        Diagonals<Self, kIntegerMerge>(x, w0_ + ob, w0_ + ob + 1, rc, oc, kh, kv);
        const uint32_t b = x[0];
        RawHue(ob, Hue16(kh), b);
        RawHue(ob + 1, Hue16(kv), b);
    }
    template <class Self, bool kIntegerMerge> void RotHuesNeu(ptrdiff_t o) {
        int kh, kv;
        AdaptedDiagonals<Self, kIntegerMerge>(o, kh, kv);
        const uint32_t g = green_->data[o];
        HuePair(w1_[o], kh, g, farbtonErgebnisse_[0], farbtonErgebnisse_[2]);
        HuePair(w1_[o + 1], kv, g, farbtonErgebnisse_[1], farbtonErgebnisse_[3]);
    }
    template <class Self, bool kIntegerMerge> void BlauHuesNeu(ptrdiff_t o) {
        const ptrdiff_t ob = o + outColumns_ + 1;
        int kh, kv;
        AdaptedDiagonals<Self, kIntegerMerge>(ob, kh, kv);
        const uint32_t g = green_->data[ob];
        HuePair(w1_[ob], kh, g, farbtonErgebnisse_[6], farbtonErgebnisse_[4]);
        HuePair(w1_[ob + 1], kv, g, farbtonErgebnisse_[7], farbtonErgebnisse_[5]);
    }
    template <bool kIntegerMerge> int Merge(int e1, int w1, int e2, int w2) const noexcept {
        if constexpr (kIntegerMerge)
            return dlx::hue::GanzzahligeMittelung(e1, w1, e2, w2);
        else
            return dlx::hue::GewichteteMittelung(e1, w1, e2, w2, inverseLut_);
    }
    // Both diagonals of a site x through two guides (its horizontal and vertical green): kh combines the
    // first, kv the second estimates.
    template <class Self, bool kIntegerMerge = false>
    void Diagonals(const uint16_t* x, const uint16_t* gh, const uint16_t* gv, ptrdiff_t rc, ptrdiff_t oc, int& kh,
                   int& kv) {
        Self& s = As<Self>();
        const dlx::hue::Korrelation2 a = s.FarbKorrelation4_0(x, gh, gv, rc - 1, oc - 1);
        const dlx::hue::Korrelation2 b = s.FarbKorrelation4_0(x, gh, gv, rc + 1, oc + 1);
        kh = Merge<kIntegerMerge>(a.e1, a.w1, b.e1, b.w1);
        kv = Merge<kIntegerMerge>(a.e2, a.w2, b.e2, b.w2);
    }
    template <class Self, bool kIntegerMerge = false> void AdaptedDiagonals(ptrdiff_t p, int& kh, int& kv) {
        Self& s = As<Self>();
        const ptrdiff_t oc = outColumns_;
        const uint16_t* g = green_->data + p;
        const dlx::hue::Korrelation2 a = s.FarbKorrelation4_1(w1_ + p, w1_ + p + 1, g, oc - 1);
        const dlx::hue::Korrelation2 b = s.FarbKorrelation4_1(w1_ + p, w1_ + p + 1, g, oc + 1);
        kh = Merge<kIntegerMerge>(a.e1, a.w1, b.e1, b.w1);
        kv = Merge<kIntegerMerge>(a.e2, a.w2, b.e2, b.w2);
    }
    // W1 (p) = K red / s, W2 (p) = K blue / s with s = red + blue + the directional green W0 (p); 0 when s is 0.
    // (16-bit operands: K x value < 2^32, exact in unsigned 32 bits.)
    void RawHue(ptrdiff_t p, uint32_t red, uint32_t blue) noexcept {
        const uint32_t s = red + blue + w0_[p];
        w1_[p] = s > 0 ? static_cast<uint16_t>(uK * red / s) : 0;
        w2_[p] = s > 0 ? static_cast<uint16_t>(blue * uK / s) : 0;
    }

    // One progress report for a whole pass (progress width x height / 2 pixels).
    void ReportWholePass() {
        if (monitor_) {
            const long long px = static_cast<long long>(std::max(progressWidth_, 0)) * std::max(progressHeight_, 0) / 2;
            monitor_->UpdatePixelCounter(static_cast<int>(std::min<long long>(px, 0x7fffffff)));
        }
    }

    template <class Self> void Pass6M() {
        peakCounts_[0] = peakCounts_[1] = 0;
        BeginPass();
        Self& s = As<Self>();
        uint16_t *R = red_->data, *G = green_->data, *B = blue_->data, *W1 = w1_, *W2 = w2_, *M = w0_;
        const ptrdiff_t d = outColumns_ + 1;
        this->template ForEachCell<false>([&s, R, G, B, W1, W2, M, d](ptrdiff_t, ptrdiff_t o) {
            if (M[o] != 0)
                W1[o] = static_cast<uint16_t>(s.template FarbtonGlaettungM<Self>(R + o, G + o, M + o));
            if (M[o + d] != 0)
                W1[o + d] = static_cast<uint16_t>(s.template FarbtonGlaettungM<Self>(R + o + d, G + o + d, M + o + d));
            if (M[o + 1] != 0)
                W2[o] = static_cast<uint16_t>(s.template FarbtonGlaettungM<Self>(B + o, G + o, M + o + 1));
            if (M[o + d + 1] != 0)
                W2[o + d] =
                    static_cast<uint16_t>(s.template FarbtonGlaettungM<Self>(B + o + d, G + o + d, M + o + d + 1));
        });
        ReportWholePass();
        PassText("FarbtonGlaettung... Anz0 %d Anz1 %d ", peakCounts_[0], peakCounts_[1]);
    }
    template <class Self> void Pass6_1M() {
        glaettungsAnzahl_ = 0;
        BeginPass();
        Self& s = As<Self>();
        uint16_t *R = red_->data, *B = blue_->data, *W1 = w1_, *W2 = w2_, *M = w0_;
        const ptrdiff_t d = outColumns_ + 1;
        this->template ForEachCell<false>([&s, R, B, W1, W2, M, d](ptrdiff_t, ptrdiff_t o) {
            if (W1[o] != 0)
                s.FarbtonGlaettung1M(W1 + o, R + o, M + o);
            if (W1[o + d] != 0)
                s.FarbtonGlaettung1M(W1 + o + d, R + o + d, M + o + d);
            if (W2[o] != 0)
                s.FarbtonGlaettung1M(W2 + o, B + o, M + o + 1);
            if (W2[o + d] != 0)
                s.FarbtonGlaettung1M(W2 + o + d, B + o + d, M + o + d + 1);
        });
        ReportWholePass();
        PassText("FarbtonGlaettung1... Anz %d ", glaettungsAnzahl_, 0);
    }
    // Hue interpolation at the cell's two green sites, or (shift 1) at the red site of the next cell and the
    // blue site of this one, in the form Self's FarbtonForm() names, chosen once for the whole pass.
    template <class Self> void Pass7Hue(ptrdiff_t shift) {
        const HueForm form = As<Self>().FarbtonForm();
        if (form.integer)
            Pass7Cells<Self, true>(shift);
        else
            Pass7Cells<Self, false>(shift);
        UpdateZeitTabelle(form.text);
    }
    // The step at the cell's (0,1) and (1,0) through the pass-7 walkers; the shifted pass advances all six cell
    // pointers by one pixel.
    template <class Self, bool kInteger> void Pass7Cells(ptrdiff_t shift) {
        Self& s = As<Self>();
        this->template Walk7<Self>([&s, shift](uint16_t* r01, uint16_t* g01, uint16_t* b01, uint16_t* r10,
                                               uint16_t* g10, uint16_t* b10) {
            if constexpr (kInteger) {
                s.FarbtonInterpolationInt(r01 + shift, b01 + shift, g01 + shift);
                s.FarbtonInterpolationInt(r10 + shift, b10 + shift, g10 + shift);
            } else {
                s.FarbtonInterpolationFloat(r01 + shift, b01 + shift, g01 + shift);
                s.FarbtonInterpolationFloat(r10 + shift, b10 + shift, g10 + shift);
            }
        });
    }
    // Every site marked for smoothing: all 16-bit values of work plane 0 become 257.
    void FillSmoothingMask() noexcept {
        const size_t n = static_cast<size_t>(outRows_) * static_cast<size_t>(outColumns_);
        std::fill(w0_, w0_ + n, uint16_t{257});
    }
    // Passes 4 and 5, N masked smoothing pairs, the hues at the green sites and the colours.
    template <class Self> void RunD013Tail() {
        this->template Pass4<Self>();
        this->template Pass5<Self>();
        FillSmoothingMask();
        for (int i = 0; i < iterationCount_; ++i) {
            Pass6M<Self>();
            Pass6_1M<Self>();
        }
        Pass7Hue<Self>(0);
        this->template Pass8<Self>();
    }
    // Passes 4 and 5, then instead of the smoothing the hues re-estimated: at the green sites, at the red and
    // blue sites (the shifted pass) and, with a positive iteration count, at the green sites again.
    template <class Self> void RunD018Tail() {
        this->template Pass4<Self>();
        this->template Pass5<Self>();
        Pass7Hue<Self>(0);
        Pass7Hue<Self>(1);
        if (iterationCount_ > 0)
            Pass7Hue<Self>(0);
        this->template Pass8<Self>();
    }

    int peakCounts_[2] = {};
    int peakThreshold_ = 100;
    dlx::hue::Korrelation2 korrelation_{};
};

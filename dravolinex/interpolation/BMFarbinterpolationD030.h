#pragma once

#include "dravolinex/interpolation/BMFarbinterpolationD018.h"
#include "dravolinex/interpolation/ColourDifferenceRows.h"
#include "dravolinex/interpolation/ColourDifferenceSteps.h"

// D018's green side (passes 1 to 3 and the second green stage) followed by a colour-difference interpolation
// (method id 2131): A adapts the difference colour - green at every red and blue site by the green error there
// and parks it at the green site to its right, B reduces its curvature across the colour's own sites, C
// interpolates it at the other colour's sites from the diagonals, D at the green sites from the direct
// neighbours, N refinements (E at the colour sites, F at the green sites) re-interpolate everything from the
// direct neighbours, and G adds green back. All 40 pass positions shrink the work area by 2.
class BMFarbinterpolationD030 : public BMFarbinterpolationD018 {
public:
    BMFarbinterpolationD030();

    // ---- Cell steps ----
    [[gnu::always_inline]] int FarbDifferenzAnpassung(const uint16_t* s, const uint16_t* g, ptrdiff_t sr,
                                                      ptrdiff_t gr) const noexcept {
        return static_cast<int>(dlx::cdiff::FarbDifferenzAnpassung(s, g, sr, gr));
    }
    [[gnu::always_inline]] void FarbDifferenzKruemmungsreduktion(const uint16_t* p, uint16_t* out, ptrdiff_t sh,
                                                                 ptrdiff_t sv) const noexcept {
        dlx::cdiff::FarbDifferenzKruemmungsreduktion(p, out, sh, sv);
    }
    [[gnu::always_inline]] void FarbDifferenzInterpolation(uint16_t* p, const uint16_t* g, ptrdiff_t a,
                                                           ptrdiff_t b) const noexcept {
        dlx::cdiff::FarbDifferenzInterpolationVerhaeltnis(p, g, a, b, inverseLut_);
    }
    [[gnu::always_inline]] void FarbAddition(uint16_t* p, const uint16_t* g) const noexcept {
        dlx::cdiff::FarbAddition(p, g, limits_.hi);
    }

protected:
    void RunPasses() override;
    void UpdatePassCount() override;

    //  A: R (0,1) := adapted difference of the red site, B (1,2) := that of the blue site
    template <class Self> void PassA() {
        BeginPass();
        Self& s = As<Self>();
        uint16_t *R = red_->data, *B = blue_->data;
        const uint16_t *G = green_->data, *raw = rawPixels_;
        const ptrdiff_t rc = rawColumns_, oc = outColumns_;
        if (dlx::hue::kDeclaredIn<BMFarbinterpolationD030, &Self::FarbDifferenzAnpassung> && differenceRows_) {
            const auto row = differenceRows_->adaptation;
            ForEachRowPair([row, R, G, B, raw, rc, oc](ptrdiff_t r, ptrdiff_t o, ptrdiff_t n) {
                row(raw + r, G + o, R + o + 1, n, rc, oc);
                row(raw + r + rc + 1, G + o + oc + 1, B + o + oc + 2, n, rc, oc);
            });
        } else {
            ForEachCell([&s, R, G, B, raw, rc, oc](ptrdiff_t r, ptrdiff_t o) {
                R[o + 1] = dlx::cdiff::Store(s.FarbDifferenzAnpassung(raw + r, G + o, rc, oc));
                B[o + oc + 2] = dlx::cdiff::Store(s.FarbDifferenzAnpassung(raw + r + rc + 1, G + o + oc + 1, rc, oc));
            });
        }
        UpdateZeitTabelle("FarbDifferenzAnpassung...");
    }
    //  B: the parked differences, curvature-reduced, to the colour's own sites
    template <class Self> void PassB() {
        BeginPass();
        Self& s = As<Self>();
        uint16_t *R = red_->data, *B = blue_->data;
        const ptrdiff_t oc = outColumns_;
        if (dlx::hue::kDeclaredIn<BMFarbinterpolationD030, &Self::FarbDifferenzKruemmungsreduktion> &&
            differenceRows_) {
            const auto row = differenceRows_->curvatureReduction;
            ForEachRowPair([row, R, B, oc](ptrdiff_t, ptrdiff_t o, ptrdiff_t n) {
                row(R + o + 1, R + o, n, 2, 2 * oc);
                row(B + o + oc + 2, B + o + oc + 1, n, 2, 2 * oc);
            });
        } else {
            ForEachCell([&s, R, B, oc](ptrdiff_t, ptrdiff_t o) {
                s.FarbDifferenzKruemmungsreduktion(R + o + 1, R + o, 2, 2 * oc);
                s.FarbDifferenzKruemmungsreduktion(B + o + oc + 2, B + o + oc + 1, 2, 2 * oc);
            });
        }
        UpdateZeitTabelle("FarbDifferenzKruemmungsreduktion...");
    }
    // Difference interpolation at the cell positions `at` (plane offsets from the red site) of the red or blue
    // plane along a and b.
    template <class Self, int kCount>
    void DifferencePass(const ptrdiff_t (&at)[kCount], const bool (&red)[kCount], ptrdiff_t a, ptrdiff_t b,
                        const char* text) {
        BeginPass();
        Self& s = As<Self>();
        uint16_t* planes[kCount];
        const uint16_t* greens[kCount];
        for (int k = 0; k < kCount; ++k) {
            planes[k] = (red[k] ? red_->data : blue_->data) + at[k];
            greens[k] = green_->data + at[k];
        }
        if (IntegerRowsApply<Self>() && differenceRows_) {
            const auto row = differenceRows_->interpolation;
            const auto pair = differenceRows_->interpolationPair;
            // The four-position passes visit the same two positions in red, then in blue: their green side is
            // shared.
            bool paired = kCount == 4;
            for (int k = 0; paired && k < kCount / 2; ++k)
                paired = at[k] == at[k + kCount / 2] && red[k] && !red[k + kCount / 2];
            ForEachRowPair([row, pair, paired, &planes, &greens, a, b](ptrdiff_t, ptrdiff_t o, ptrdiff_t n) {
                if (paired) {
                    for (int k = 0; k < kCount / 2; ++k)
                        pair(planes[k] + o, planes[k + kCount / 2] + o, greens[k] + o, n, a, b);
                } else {
                    for (int k = 0; k < kCount; ++k)
                        row(planes[k] + o, greens[k] + o, n, a, b);
                }
            });
        } else {
            ForEachCell([&s, &planes, &greens, a, b](ptrdiff_t, ptrdiff_t o) {
                for (int k = 0; k < kCount; ++k)
                    s.FarbDifferenzInterpolation(planes[k] + o, greens[k] + o, a, b);
            });
        }
        UpdateZeitTabelle(text);
    }
    template <class Self> void PassC() {
        const ptrdiff_t oc = outColumns_;
        const ptrdiff_t at[2] = {oc + 1, 0};
        const bool red[2] = {true, false};
        DifferencePass<Self, 2>(at, red, oc - 1, oc + 1, "FarbDifferenzInterpolation...");
    }
    template <class Self> void PassGreenSites() {
        const ptrdiff_t oc = outColumns_;
        const ptrdiff_t at[4] = {oc, 1, oc, 1};
        const bool red[4] = {true, true, false, false};
        DifferencePass<Self, 4>(at, red, 1, oc, "FarbDifferenzInterpolation Gruen...");
    }
    template <class Self> void PassColourSites() {
        const ptrdiff_t oc = outColumns_;
        const ptrdiff_t at[4] = {0, oc + 1, 0, oc + 1};
        const bool red[4] = {true, true, false, false};
        DifferencePass<Self, 4>(at, red, 1, oc, "FarbDifferenzInterpolation Farbe...");
    }
    //  G: green added back at all four positions of red, then of blue
    template <class Self> void PassG() {
        BeginPass();
        Self& s = As<Self>();
        uint16_t *R = red_->data, *B = blue_->data;
        const uint16_t* G = green_->data;
        const ptrdiff_t oc = outColumns_;
        if (dlx::hue::kDeclaredIn<BMFarbinterpolationD030, &Self::FarbAddition> && differenceRows_) {
            const auto row = differenceRows_->addition;
            const int hi = limits_.hi;
            ForEachRowPair([row, R, G, B, oc, hi](ptrdiff_t, ptrdiff_t o, ptrdiff_t n) {
                for (const ptrdiff_t p : {o, o + oc}) {
                    row(R + p, G + p, 2 * n, hi);
                    row(B + p, G + p, 2 * n, hi);
                }
            });
        } else {
            ForEachCell([&s, R, G, B, oc](ptrdiff_t, ptrdiff_t o) {
                for (const ptrdiff_t p : {o, o + 1, o + oc, o + oc + 1})
                    s.FarbAddition(R + p, G + p);
                for (const ptrdiff_t p : {o, o + 1, o + oc, o + oc + 1})
                    s.FarbAddition(B + p, G + p);
            });
        }
        UpdateZeitTabelle("FarbAddition...");
    }
    template <class Self> void RunDifferencePasses() {
        PassA<Self>();
        PassB<Self>();
        PassC<Self>();
        PassGreenSites<Self>();
        for (int i = 0; i < iterationCount_; ++i) {
            PassColourSites<Self>();
            PassGreenSites<Self>();
        }
        PassG<Self>();
    }
    template <class Self> void RunD030Sequence() {
        this->template RunGreenStages<Self>(secondGreenIterations_);
        RunDifferencePasses<Self>();
    }

    // Row forms of the steps (bit-identical to them), set by a variant that uses them; null: the cell steps run.
    // The interpolation's row form is the integer one: used only where the variant reaches the integer step as
    // the class named by IntegerDifferencesOwner declares it. Sites of a pass may be processed in any order: none
    // reads a site the pass writes.
    const dlx::cdiff::DifferenceRows* differenceRows_ = nullptr;
    using IntegerDifferencesOwner = void;
    template <class Self> static constexpr bool IntegerRowsApply() {
        if constexpr (std::is_void_v<typename Self::IntegerDifferencesOwner>)
            return false;
        else
            return dlx::hue::kDeclaredIn<typename Self::IntegerDifferencesOwner, &Self::FarbDifferenzInterpolation>;
    }
};

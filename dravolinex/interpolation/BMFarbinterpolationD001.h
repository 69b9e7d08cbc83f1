#pragma once

#include "dravolinex/foundation/OwnedPlane.h"
#include "dravolinex/interpolation/BMFarbinterpolationD000.h"
#include "dravolinex/interpolation/HueRows.h"
#include "dravolinex/interpolation/HueSteps.h"

#include <cstdio>
#include <type_traits>

namespace dlx::hue {
template <class M> struct DeclaringClass;
template <class C, class F> struct DeclaringClass<F C::*> { using type = C; };
// True when every step named is the one Owner declares: a row form that computes Owner's formulas may then stand
// in for the steps. A class before Owner (other formulas) or after it that replaces one of them runs its cells.
template <class Owner, auto... kSteps>
inline constexpr bool kDeclaredIn = (std::is_same_v<typename DeclaringClass<decltype(kSteps)>::type, Owner> && ...);
} // namespace dlx::hue

// Engine of the hue-based demosaicing family: directional greens at the red and blue sites, hues for both
// directions, a direction-weighted green, a second green estimation on the green plane itself (the topology
// change), colour values adapted to the new green, final hues, iterated hue smoothing, hues at the green
// sites and the conversion of hue back to red and blue.
//
// Dispatch: the pass sequence is chosen once per call (the virtual RunPasses); the passes are templates over
// the most derived class, whose cell steps they call without virtual dispatch. A variant replaces a step by
// declaring a step of the same name and instantiating the sequence with itself in its RunPasses.
//
// Cell positions (dy, dx) are relative to the red site of a 2 x 2 cell: (0,0) red, (0,1) and (1,0) green, (1,1)
// blue. A step receives the raw index r and the plane index o of the cell's red site; raw positions use the raw
// column count rc, plane positions the output column count oc. W0, W1, W2 are the work planes.
class BMFarbinterpolationD001 : public BMFarbinterpolationD000 {
public:
    static constexpr int kMaxIterations = 10;

    BMFarbinterpolationD001();
    ~BMFarbinterpolationD001() override;

    // Interpolates the region of the raw Bayer image into the three outputs (each of at least the region's size,
    // all of one size). Returns 0; 2 when a work plane cannot be allocated; 8 when the planes are refused.
    // A cancel through the monitor throws the monitor's integer; the work planes are released first.
    virtual int Interpolate(CBereich_Offset* region, CI2Matrix* raw, CI2Matrix* red, CI2Matrix* green, CI2Matrix* blue);

    int ParameterInitUndCheck() override;
    int ParameterExit() override;
    int GetMaxRand() override;
    int GetMaxSendCount(CBereich_Offset* region, CI2Matrix* raw) override;
    // ints[4]: smoothing iterations (0 to 10), ints[5]: hue offset (at least 1 at the next run). Return 1.
    int SetParameter(int* ints, double* doubles) override;
    int GetParameter(int* ints, double* doubles) override;

    // Let the green output stand in for the raw mosaic and back. Return 1.
    virtual int ChangeTopologieBMtoGruen();
    virtual int ChangeTopologieBMtoGruenBack();

    // ---- Walkers of pass 7, the hue at the green sites (each returns 1). They walk the green plane instead of
    // the raw mosaic: the cell pointers sit at (0,1) and (1,0) of R, G and B, the row end is G (0,1) + width.
    virtual int InitPointerBereich7();
    virtual int UpdatePointerUndWerteZeilenanfang7();
    int UpdatePointerBayerzelle7() noexcept {
        for (uint16_t*& p : zelle7_)
            p += 2;
        return 1;
    }
    virtual int UpdatePointerZeilenende7();

    // ---- Cell steps (formulas in HueSteps.h) ----
    int KruemmungsMass(const uint16_t* q, ptrdiff_t s) const noexcept { return dlx::hue::KruemmungsMass(q, s); }
    int PikDetektion(const uint16_t* q, ptrdiff_t s) const noexcept { return dlx::hue::PikDetektion(q, s); }
    int KruemmungsInterpolation(const uint16_t* q, ptrdiff_t s) const noexcept {
        return dlx::hue::KruemmungsInterpolation(q, s, limits_);
    }
    int KruemmungsInterpolationW(const uint16_t* q) const noexcept {
        return dlx::hue::KruemmungsInterpolation(q, 1, limits_);
    }
    int KruemmungsInterpolationS(const uint16_t* q) const noexcept {
        return dlx::hue::KruemmungsInterpolation(q, rawColumns_, limits_);
    }
    // Leaves its error weight in korrelationsGewicht_.
    int FarbKorrelation3(const uint16_t* g, const uint16_t* x, ptrdiff_t gs, ptrdiff_t xs) noexcept {
        return dlx::hue::FarbKorrelation3(g, x, gs, xs, limits_, korrelationsGewicht_);
    }
    // Older form of the above; no pass calls it.
    int FarbKorrelation3alt(const uint16_t* g, const uint16_t* x, ptrdiff_t gs, ptrdiff_t xs) noexcept {
        return dlx::hue::FarbKorrelation3alt(g, x, gs, xs, limits_, korrelationsGewicht_);
    }
    int FarbAnpassung(const uint16_t* x, const uint16_t* g, ptrdiff_t xs, ptrdiff_t gs) const noexcept {
        return dlx::hue::FarbAnpassung(x, g, xs, gs, limits_, inverseLut_);
    }
    int FarbtonGlaettung(const uint16_t* h, const uint16_t* g, ptrdiff_t s) const noexcept {
        return dlx::hue::FarbtonGlaettung(h, g, s);
    }
    void FarbtonGlaettung1(const uint16_t* v, uint16_t* out) noexcept {
        glaettungsAnzahl_ += dlx::hue::FarbtonGlaettung1(v, out, outColumns_);
    }
    void FarbtonInterpolation(uint16_t* h, const uint16_t* g) const noexcept {
        dlx::hue::FarbtonInterpolation(h, g, outColumns_);
    }
    // Plane value q[0] from its row and column pairs (output strides); no pass calls it.
    void AchsenKreuzInterpolation(uint16_t* q) const noexcept { dlx::hue::AchsenKreuzInterpolation(q, outColumns_); }
    void FarbBerechnung(uint16_t* r, const uint16_t* g, uint16_t* b) const noexcept {
        dlx::hue::FarbBerechnung(r, g, b, static_cast<unsigned>(summenRand_ < 0 ? 0 : summenRand_), limits_);
    }

    // Steps built from other steps: templates over the most derived class, so that a variant's step is used.
    template <class Self> int FarbtonKruemmungsMass(const uint16_t* q1, const uint16_t* q2, ptrdiff_t s) {
        return As<Self>().KruemmungsMass(q1, s) + As<Self>().KruemmungsMass(q2, s);
    }
    // Both diagonals; the one with the smaller error gets the larger share.
    template <class Self> int FarbKorrelation3m2(const uint16_t* g, const uint16_t* x) {
        return FarbKorrelationPaar<Self>(g, x, planeDiagonal_[0], rawDiagonal_[0], planeDiagonal_[1], rawDiagonal_[1]);
    }
    template <class Self> int FarbKorrelation3m2Neu(const uint16_t* g, const uint16_t* x) {
        return FarbKorrelationPaar<Self>(g, x, planeDiagonal_[0], planeDiagonal_[0], planeDiagonal_[1],
                                         planeDiagonal_[1]);
    }
    //  W0 (0,0) = horizontal, W0 (0,1) = vertical green of the red site
    template <class Self> void GruenAufRotInterpolation(ptrdiff_t r, ptrdiff_t o) {
        w0_[o] = static_cast<uint16_t>(As<Self>().KruemmungsInterpolationW(rawPixels_ + r));
        w0_[o + 1] = static_cast<uint16_t>(As<Self>().KruemmungsInterpolationS(rawPixels_ + r));
    }
    //  W0 (1,1) = horizontal, W0 (1,2) = vertical green of the blue site
    template <class Self> void GruenAufBlauInterpolation(ptrdiff_t r, ptrdiff_t o) {
        const ptrdiff_t b = r + rawColumns_ + 1, ob = o + outColumns_ + 1;
        w0_[ob] = static_cast<uint16_t>(As<Self>().KruemmungsInterpolationW(rawPixels_ + b));
        w0_[ob + 1] = static_cast<uint16_t>(As<Self>().KruemmungsInterpolationS(rawPixels_ + b));
    }
    //  W1 = red hue, W2 = blue hue of the red site, (0,0) horizontal and (0,1) vertical:
    //  hue = K x colour / (blue estimate + red + green)
    // (All operands are 16-bit values, so K x value < 2^32 and the sums stay far below it: unsigned 32-bit
    // division gives the integer results exactly.)
    template <class Self> void FarbtonAufRotBerechnung(ptrdiff_t r, ptrdiff_t o) {
        const uint32_t c = rawPixels_[r];
        for (const ptrdiff_t p : {o, o + 1}) {
            const uint32_t k = Hue16(As<Self>().template FarbKorrelation3m2<Self>(w0_ + p, rawPixels_ + r));
            const uint32_t s = k + c + w0_[p];
            w2_[p] = s > 0 ? static_cast<uint16_t>(k * uK / s) : 0;
            w1_[p] = s > 0 ? static_cast<uint16_t>(uK * c / s) : 0;
        }
    }
    template <class Self> void FarbtonAufBlauBerechnung(ptrdiff_t r, ptrdiff_t o) {
        const ptrdiff_t rb = r + rawColumns_ + 1, ob = o + outColumns_ + 1;
        const uint32_t b = rawPixels_[rb];
        for (const ptrdiff_t p : {ob, ob + 1}) {
            const uint32_t k = Hue16(As<Self>().template FarbKorrelation3m2<Self>(w0_ + p, rawPixels_ + rb));
            const uint32_t s = b + k + w0_[p];
            w2_[p] = s > 0 ? static_cast<uint16_t>(b * uK / s) : 0;
            w1_[p] = s > 0 ? static_cast<uint16_t>(k * uK / s) : 0;
        }
    }
    //  target (0,0): the two directional greens, each weighted by the other direction's hue curvature
    template <class Self> void GruenWichtungAufRot(ptrdiff_t o, uint16_t* target) { GruenWichtung<Self>(o, target); }
    template <class Self> void GruenWichtungAufBlau(ptrdiff_t o, uint16_t* target) {
        GruenWichtung<Self>(o + outColumns_ + 1, target);
    }
    //  W1 (0,0), (0,1): red adapted along the row and the column; W1 (1,1), (1,2) the same for blue
    template <class Self> void RotWertAnpassungAnGruenRichtung(ptrdiff_t r, ptrdiff_t o) {
        const uint16_t* g = green_->data;
        w1_[o] = static_cast<uint16_t>(As<Self>().FarbAnpassung(rawPixels_ + r, g + o, 1, 1));
        w1_[o + 1] = static_cast<uint16_t>(As<Self>().FarbAnpassung(rawPixels_ + r, g + o, rawColumns_, outColumns_));
    }
    template <class Self> void BlauWertAnpassungAnGruenRichtung(ptrdiff_t r, ptrdiff_t o) {
        const uint16_t* g = green_->data;
        const ptrdiff_t rb = r + rawColumns_ + 1, ob = o + outColumns_ + 1;
        w1_[ob] = static_cast<uint16_t>(As<Self>().FarbAnpassung(rawPixels_ + rb, g + ob, 1, 1));
        w1_[ob + 1] =
            static_cast<uint16_t>(As<Self>().FarbAnpassung(rawPixels_ + rb, g + ob, rawColumns_, outColumns_));
    }
    //  hue pairs of the red site from the adapted values, every term raised by the hue offset p
    template <class Self> void FarbtonAufRotBerechnungNeu(ptrdiff_t o) {
        const uint16_t* g = green_->data;
        for (int v = 0; v < 2; ++v) {
            const int k = As<Self>().template FarbKorrelation3m2Neu<Self>(g + o, w1_ + o + v);
            // k + p, r + p and g + p with s = k + r + g + 3p
            HuePair(w1_[o + v], k, g[o], farbtonErgebnisse_[0 + v], farbtonErgebnisse_[2 + v]);
        }
    }
    template <class Self> void FarbtonAufBlauBerechnungNeu(ptrdiff_t o) {
        const uint16_t* g = green_->data;
        const ptrdiff_t ob = o + outColumns_ + 1;
        for (int v = 0; v < 2; ++v) {
            const int k = As<Self>().template FarbKorrelation3m2Neu<Self>(g + ob, w1_ + ob + v);
            HuePair(w1_[ob + v], k, g[ob], farbtonErgebnisse_[6 + v], farbtonErgebnisse_[4 + v]);
        }
    }
    //  R, B at the red and blue sites: the hue pairs blended, the direction whose red and blue hues differ
    //  less weighted more
    void FarbtonAnpassungRotUndBlau(ptrdiff_t o) noexcept {
        HueBlend(o, farbtonErgebnisse_);
        HueBlend(o + outColumns_ + 1, farbtonErgebnisse_ + 4);
    }
    // Smoothed hue at a diagonal peak, 0 without a peak, + 32768 when the main diagonal dominated.
    template <class Self> int FarbtonGlaettung(const uint16_t* h, const uint16_t* g) {
        Self& s = As<Self>();
        const ptrdiff_t oc = outColumns_;
        const int a = s.PikDetektion(h, oc - 1), b = s.PikDetektion(h, oc + 1);
        if (a < 1 && b < 1)
            return 0;
        if (a < 1)
            return s.FarbtonGlaettung(h, g, oc + 1) + dlx::hue::kHauptdiagonale;
        if (b < 1)
            return s.FarbtonGlaettung(h, g, oc - 1);
        const long long v = (static_cast<long long>(a) * s.FarbtonGlaettung(h, g, oc - 1) +
                             static_cast<long long>(b) * s.FarbtonGlaettung(h, g, oc + 1)) /
                            (static_cast<long long>(a) + b);
        return static_cast<int>(a >= b ? v : v + dlx::hue::kHauptdiagonale);
    }

    // Settings and per-call counters, readable by the owner and tests.
    int IterationCount() const noexcept { return iterationCount_; }
    int HueOffset() const noexcept { return hueOffset_; }
    int PassCount() const noexcept { return passCount_; }
    bool WorkPlanesHeld() const noexcept {
        return static_cast<bool>(workPlanes_[0]) || static_cast<bool>(workPlanes_[1]) ||
               static_cast<bool>(workPlanes_[2]);
    }

protected:
    static constexpr long long K = dlx::hue::kFarbtonSkala;
    static constexpr uint32_t uK = dlx::hue::kFarbtonSkala;

    template <class Self> Self& As() noexcept { return static_cast<Self&>(*this); }

    // Whether a row form may stand in for the steps of Self in pass 1 (curvature), 2 (raw hues) and 3
    // (weighting): Self reaches the steps whose formulas the form computes unchanged.
    template <class Self> static constexpr bool CurvatureRowsApply() {
        return dlx::hue::kDeclaredIn<BMFarbinterpolationD001, &Self::template GruenAufRotInterpolation<Self>,
                                     &Self::template GruenAufBlauInterpolation<Self>, &Self::KruemmungsInterpolationW,
                                     &Self::KruemmungsInterpolationS>;
    }
    template <class Self> static constexpr bool WeightingRowsApply() {
        return dlx::hue::kDeclaredIn<BMFarbinterpolationD001, &Self::template GruenWichtungAufRot<Self>,
                                     &Self::template GruenWichtungAufBlau<Self>, &Self::template GruenWichtung<Self>,
                                     &Self::template FarbtonKruemmungsMass<Self>, &Self::KruemmungsMass>;
    }
    // The class whose pass-2 steps the raw-hue row form computes (void: none before it).
    using RawHueOwner = void;
    template <class Self> static constexpr bool RawHueRowsApply() {
        if constexpr (std::is_void_v<typename Self::RawHueOwner>)
            return false;
        else
            return dlx::hue::kDeclaredIn<typename Self::RawHueOwner, &Self::template FarbtonAufRotBerechnung<Self>,
                                         &Self::template FarbtonAufBlauBerechnung<Self>, &Self::FarbKorrelation4_0>;
    }

    // Runs the pass sequence of the variant; called once per run.
    virtual void RunPasses();
    // Sets the pass count for the current iteration count (limited to 0..10 first).
    virtual void UpdatePassCount();
    // (Re)allocates a work plane of the output size, keeping one of that size. Returns 0, or 1 on failure.
    virtual int CreateWorkPlane(dlx::Plane16& plane, int rows, int columns);
    void ReleaseWorkPlanes() noexcept;
    // Saves the raw geometry and lets `standIn` (a plane of the output geometry) stand in for the raw mosaic.
    void ChangeTopologie(const uint16_t* standIn);
    void ShiftOneColumn() noexcept {
        ++firstColumn_;
        ++outColumnOffset_;
    }
    void ClampIterations() noexcept;
    int SumOfBorders(int passes) const noexcept;
    void PassText(const char* text, int a, int b);

    template <class Self>
    int FarbKorrelationPaar(const uint16_t* g, const uint16_t* x, ptrdiff_t gs1, ptrdiff_t xs1, ptrdiff_t gs2,
                            ptrdiff_t xs2) {
        Self& s = As<Self>();
        const int e1 = s.FarbKorrelation3(g, x, gs1, xs1);
        const int w1 = korrelationsGewicht_;
        const int e2 = s.FarbKorrelation3(g, x, gs2, xs2);
        const int w2 = korrelationsGewicht_;
        return dlx::hue::GewichteteMittelung(e1, w1, e2, w2, inverseLut_);
    }
    template <class Self> void GruenWichtung(ptrdiff_t p, uint16_t* target) {
        const int h = FarbtonKruemmungsMass<Self>(w1_ + p, w2_ + p, 2);
        const int v = FarbtonKruemmungsMass<Self>(w1_ + p + 1, w2_ + p + 1, 2 * ptrdiff_t(outColumns_));
        const long long sum = static_cast<long long>(h) + v;
        if (sum < 1) {
            target[p] = static_cast<uint16_t>((w0_[p] + w0_[p + 1]) / 2);
        } else {
            const long long num = static_cast<long long>(v) * w0_[p] + static_cast<long long>(h) * w0_[p + 1];
            target[p] =
                static_cast<uint16_t>(dlx::hue::Trunc(static_cast<float>(num) * dlx::InverseOf(inverseLut_, sum)));
        }
    }
    // Estimates are clamped into the 16-bit range; an out-of-range one (a caller's odd clamp) saturates.
    static uint32_t Hue16(int v) noexcept { return static_cast<uint32_t>(v < 0 ? 0 : (v > 65535 ? 65535 : v)); }
    // Hues of a site's own colour x and the other colour's estimate k, each raised by the hue offset p:
    // own = (x + p) K / s, other = (k + p) K / s with s = (k + p) + (x + p) + (g + p).
    void HuePair(uint32_t x, int k, uint32_t g, int& own, int& other) const noexcept {
        if (hueOffset_ <= 65535) { // K x (2^17 - 2) < 2^32: exact in unsigned 32-bit arithmetic
            const uint32_t p = static_cast<uint32_t>(hueOffset_);
            const uint32_t kp = Hue16(k) + p, xp = x + p, s = kp + xp + (g + p);
            own = static_cast<int>(xp * uK / s);
            other = static_cast<int>(kp * uK / s);
        } else {
            const long long p = hueOffset_, kp = static_cast<long long>(k) + p, xp = x + p, s = kp + xp + (g + p);
            own = static_cast<int>(xp * K / s);
            other = static_cast<int>(kp * K / s);
        }
    }
    void HueBlend(ptrdiff_t p, const int* hue) noexcept {
        // hue: red horizontal, red vertical, blue horizontal, blue vertical
        const long long dh = std::llabs(static_cast<long long>(hue[0]) - hue[2]);
        const long long dv = std::llabs(static_cast<long long>(hue[1]) - hue[3]);
        uint16_t* R = red_->data;
        uint16_t* B = blue_->data;
        if (dh + dv < 1) {
            R[p] = static_cast<uint16_t>(hue[0]);
            B[p] = static_cast<uint16_t>(hue[2]);
        } else {
            R[p] = static_cast<uint16_t>((hue[0] * dv + dh * hue[1]) / (dh + dv));
            B[p] = static_cast<uint16_t>((dv * hue[2] + dh * hue[3]) / (dh + dv));
        }
    }

    // ---- Passes ----
    template <class Self> void Pass1(const char* text) {
        BeginPass();
        Self& s = As<Self>();
        if (CurvatureRowsApply<Self>() && hueRows_) {
            const auto row = hueRows_->curvature;
            const uint16_t* raw = rawPixels_;
            uint16_t* W0 = w0_;
            const ptrdiff_t rc = rawColumns_, oc = outColumns_;
            const int lo = limits_.lo, hi = limits_.hi;
            ForEachRowPair([row, raw, W0, rc, oc, lo, hi](ptrdiff_t r, ptrdiff_t o, ptrdiff_t n) {
                row(raw + r + rc + 1, W0 + o + oc + 1, n, rc, lo, hi);
                row(raw + r, W0 + o, n, rc, lo, hi);
            });
        } else {
            ForEachCell([&s](ptrdiff_t r, ptrdiff_t o) {
                s.template GruenAufBlauInterpolation<Self>(r, o);
                s.template GruenAufRotInterpolation<Self>(r, o);
            });
        }
        UpdateZeitTabelle(text);
    }
    template <class Self> void Pass2() {
        knotenAnzahl_ = extremAnzahl_ = 0;
        BeginPass();
        Self& s = As<Self>();
        if (RawHueRowsApply<Self>() && hueRows_) {
            const dlx::hue::HueRows& rows = *hueRows_;
            const uint16_t* raw = rawPixels_;
            uint16_t *W0 = w0_, *W1 = w1_, *W2 = w2_;
            const ptrdiff_t rc = rawColumns_, oc = outColumns_;
            const int lo = limits_.lo, hi = limits_.hi;
            ForEachRowPair([&rows, raw, W0, W1, W2, rc, oc, lo, hi](ptrdiff_t r, ptrdiff_t o, ptrdiff_t n) {
                rows.rawHues[0](raw + r, W0 + o, W1 + o, W2 + o, n, rc, oc, lo, hi);
                const ptrdiff_t rb = r + rc + 1, ob = o + oc + 1;
                rows.rawHues[1](raw + rb, W0 + ob, W1 + ob, W2 + ob, n, rc, oc, lo, hi);
            });
        } else {
            ForEachCell([&s](ptrdiff_t r, ptrdiff_t o) {
                s.template FarbtonAufRotBerechnung<Self>(r, o);
                s.template FarbtonAufBlauBerechnung<Self>(r, o);
            });
        }
        PassText("FarbtonAufRotBerechnung... KntAnz %d ExtAnz %d", knotenAnzahl_, extremAnzahl_);
    }
    // The weighted greens go to `target`; the first run also copies the raw greens there.
    template <class Self> void Pass3(uint16_t* target, bool copyRawGreens, const char* text) {
        BeginPass();
        Self& s = As<Self>();
        const uint16_t* raw = rawPixels_;
        const ptrdiff_t rc = rawColumns_, oc = outColumns_;
        if (WeightingRowsApply<Self>() && hueRows_) {
            const auto row = hueRows_->weighting;
            const uint16_t *W0 = w0_, *W1 = w1_, *W2 = w2_;
            ForEachRowPair(
                [row, target, raw, rc, oc, W0, W1, W2, copyRawGreens](ptrdiff_t r, ptrdiff_t o, ptrdiff_t n) {
                    // The raw greens carried over are copied with the stores.
                    row(W0 + o, W1 + o, W2 + o, target + o, copyRawGreens ? raw + r + 1 : nullptr, false, n, oc);
                    const ptrdiff_t ob = o + oc + 1;
                    row(W0 + ob, W1 + ob, W2 + ob, target + ob, copyRawGreens ? raw + r + rc : nullptr, true, n, oc);
                });
        } else if (copyRawGreens) {
            ForEachCell([&s, target, raw, rc, oc](ptrdiff_t r, ptrdiff_t o) {
                target[o + 1] = raw[r + 1];
                target[o + oc] = raw[r + rc];
                s.template GruenWichtungAufRot<Self>(o, target);
                s.template GruenWichtungAufBlau<Self>(o, target);
            });
        } else {
            ForEachCell([&s, target](ptrdiff_t, ptrdiff_t o) {
                s.template GruenWichtungAufRot<Self>(o, target);
                s.template GruenWichtungAufBlau<Self>(o, target);
            });
        }
        UpdateZeitTabelle(text);
    }
    template <class Self> void Pass4() {
        BeginPass();
        Self& s = As<Self>();
        ForEachCell([&s](ptrdiff_t r, ptrdiff_t o) {
            s.template RotWertAnpassungAnGruenRichtung<Self>(r, o);
            s.template BlauWertAnpassungAnGruenRichtung<Self>(r, o);
        });
        UpdateZeitTabelle("RotWertAnpassungAnGruenRichtung...");
    }
    template <class Self> void Pass5() {
        knotenAnzahl_ = extremAnzahl_ = 0;
        BeginPass();
        Self& s = As<Self>();
        ForEachCell([&s](ptrdiff_t, ptrdiff_t o) {
            s.template FarbtonAufRotBerechnungNeu<Self>(o);
            s.template FarbtonAufBlauBerechnungNeu<Self>(o);
            s.FarbtonAnpassungRotUndBlau(o);
        });
        PassText("FarbtonAufRotBerechnung... KntAnz %d ExtAnz %d", knotenAnzahl_, extremAnzahl_);
    }
    template <class Self> void Pass6() {
        BeginPass();
        Self& s = As<Self>();
        uint16_t *R = red_->data, *G = green_->data, *B = blue_->data, *W1 = w1_, *W2 = w2_;
        const ptrdiff_t d = outColumns_ + 1;
        ForEachCell([&s, R, G, B, W1, W2, d](ptrdiff_t, ptrdiff_t o) {
            W1[o] = static_cast<uint16_t>(s.template FarbtonGlaettung<Self>(R + o, G + o));
            W1[o + d] = static_cast<uint16_t>(s.template FarbtonGlaettung<Self>(R + o + d, G + o + d));
            W2[o] = static_cast<uint16_t>(s.template FarbtonGlaettung<Self>(B + o, G + o));
            W2[o + d] = static_cast<uint16_t>(s.template FarbtonGlaettung<Self>(B + o + d, G + o + d));
        });
        UpdateZeitTabelle("FarbtonGlaettung...");
    }
    template <class Self> void Pass6_1() {
        glaettungsAnzahl_ = 0;
        BeginPass();
        Self& s = As<Self>();
        uint16_t *R = red_->data, *B = blue_->data, *W1 = w1_, *W2 = w2_;
        const ptrdiff_t d = outColumns_ + 1;
        ForEachCell([&s, R, B, W1, W2, d](ptrdiff_t, ptrdiff_t o) {
            s.FarbtonGlaettung1(W1 + o, R + o);
            s.FarbtonGlaettung1(W1 + o + d, R + o + d);
            s.FarbtonGlaettung1(W2 + o, B + o);
            s.FarbtonGlaettung1(W2 + o + d, B + o + d);
        });
        PassText("FarbtonGlaettung1... Anz %d ", glaettungsAnzahl_, 0);
    }
    // A pass over the pass-7 walkers: cell(R01, G01, B01, R10, G10, B10) per cell.
    template <class Self, class Cell> void Walk7(Cell&& cell) {
        Self& s = As<Self>();
        AdvancePass();
        s.InitPointerBereich7();
        while (zeilen7_ > 0) {
            s.UpdatePointerUndWerteZeilenanfang7();
            while (zelle7_[1] < zeilenende7_) {
                cell(zelle7_[0], zelle7_[1], zelle7_[2], zelle7_[3], zelle7_[4], zelle7_[5]);
                s.UpdatePointerBayerzelle7();
            }
            s.UpdatePointerZeilenende7();
            if (monitor_)
                monitor_->UpdatePixelCounter(progressWidth_);
        }
    }
    template <class Self> void Pass7() {
        Self& s = As<Self>();
        Walk7<Self>([&s](uint16_t* r01, uint16_t* g01, uint16_t* b01, uint16_t* r10, uint16_t* g10, uint16_t* b10) {
            s.FarbtonInterpolation(r01, g01);
            s.FarbtonInterpolation(r10, g10);
            s.FarbtonInterpolation(b01, g01);
            s.FarbtonInterpolation(b10, g10);
        });
        UpdateZeitTabelle("FarbtonInterpolation...");
    }
    template <class Self> void Pass8() {
        BeginPass();
        Self& s = As<Self>();
        uint16_t *R = red_->data, *G = green_->data, *B = blue_->data;
        const ptrdiff_t oc = outColumns_;
        ForEachCell([&s, R, G, B, oc](ptrdiff_t, ptrdiff_t o) {
            for (const ptrdiff_t p : {o, o + 1, o + oc, o + oc + 1})
                s.FarbBerechnung(R + p, G + p, B + p);
        });
        UpdateZeitTabelle("FarbBerechnung...");
    }
    // Passes 4 to 8: colour adaptation, final hues, N smoothing pairs, hues at green sites, colours.
    template <class Self> void RunTail() {
        Pass4<Self>();
        Pass5<Self>();
        for (int i = 0; i < iterationCount_; ++i) {
            Pass6<Self>();
            Pass6_1<Self>();
        }
        Pass7<Self>();
        Pass8<Self>();
    }
    // The whole sequence of this engine: 10 + 2N passes.
    template <class Self> void RunHueSequence() {
        Pass1<Self>("GruenAufBlauInterpolation...");
        Pass2<Self>();
        Pass3<Self>(green_->data, true, "GruenWichtungAufRot...");
        As<Self>().ChangeTopologieBMtoGruen();
        ShiftOneColumn();
        Pass1<Self>("2. IP GruenAufBlauInterpolation...");
        Pass2<Self>();
        Pass3<Self>(green_->data, false, "2. IP GruenWichtungAufRot...");
        As<Self>().ChangeTopologieBMtoGruenBack();
        ShiftOneColumn();
        RunTail<Self>();
    }

    // Pass-7 walkers: row starts of R, G and B; cell pointers R, G, B at (0,1), then at (1,0); row pairs left.
    uint16_t* zeile7_[3] = {};
    uint16_t* zelle7_[6] = {};
    const uint16_t* zeilenende7_ = nullptr;
    int zeilen7_ = 0;

    // Raw diagonals (rc - 1, rc + 1) and plane diagonals (oc - 1, oc + 1).
    ptrdiff_t rawDiagonal_[2] = {};
    ptrdiff_t planeDiagonal_[2] = {};
    // Raw columns, rows, pixels in two rows, both raw diagonals, work-area first row and column, output row and
    // column offset, as before the topology change.
    struct SavedTopology {
        int rawColumns = 0, rawRows = 0, rawTwoRows = 0;
        ptrdiff_t rawDiagonal[2] = {};
        int firstRow = 0, firstColumn = 0, outRowOffset = 0, outColumnOffset = 0;
    } saved_;
    const uint16_t* savedRaw_ = nullptr;

    dlx::Plane16 workPlanes_[3];
    uint16_t* w0_ = nullptr;
    uint16_t* w1_ = nullptr;
    uint16_t* w2_ = nullptr;

    int korrelationsGewicht_ = 0;
    int summenRand_ = 2 * 16383;
    int farbtonErgebnisse_[8] = {};
    int iterationCount_ = 2;
    int hueOffset_ = 1;
    int knotenAnzahl_ = 0;
    int extremAnzahl_ = 0;
    int glaettungsAnzahl_ = 0;
    const float* inverseLut_ = nullptr;
    dlx::hue::Limits limits_{};
    // Row forms of the variant's steps, set by a variant whose steps they equal bit for bit; null: the cell
    // steps run.
    const dlx::hue::HueRows* hueRows_ = nullptr;
};

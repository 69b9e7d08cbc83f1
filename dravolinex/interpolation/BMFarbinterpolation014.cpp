#include "dravolinex/interpolation/BMFarbinterpolation014.h"

#include "dravolinex/foundation/Errors.h"
#include "dravolinex/interpolation/InterpolationParameterIndex.h"

namespace curv = dlx::curvature;

BMFarbinterpolation014::BMFarbinterpolation014() {
    Passanzahl = 5;
    for (int k = 0; k < kMaxPasses; ++k) {
        Passrand[k] = 2;
        // This line reports no progress; the unit only fixes the count GetMaxSendCount gives.
        PassPixelProEinheit[k] = 10000;
    }
}

int BMFarbinterpolation014::ParameterInitUndCheck() {
    if (const int rc = BMFarbinterpolation000::ParameterInitUndCheck(); rc != 0)
        return rc;
    try {
        hilfsbild1_.Ensure(outRows_, outColumns_);
        hilfsbild2_.Ensure(outRows_, outColumns_);
    } catch (int code) {
        return code;
    }
    PikSchwelle = 2000;
    return 0;
}

int BMFarbinterpolation014::SetParameter(int* ints, double*) {
    if (ints)
        PikSchwelle = ints[dlx::interp::kInterpCurvatureSetting];
    return 1;
}

int BMFarbinterpolation014::GetParameter(int* ints, double*) {
    if (ints)
        ints[dlx::interp::kInterpCurvatureSetting] = PikSchwelle;
    return 1;
}

bool BMFarbinterpolation014::Begin(CBereich_Offset* region, CI2Matrix* raw, CI2Matrix* R, CI2Matrix* G, CI2Matrix* B,
                                   int& rc) {
    region_ = region;
    raw_ = raw;
    red_ = R;
    green_ = G;
    blue_ = B;
    // Nothing is written, nor a work plane taken, for an area too small for the passes.
    if (region && raw) {
        AlignWorkArea();
        if (!AreaHoldsPasses() && (R && G && B)) {
            rc = BMFarbinterpolation000::ParameterInitUndCheck();
            ParameterExit();
            return false;
        }
    }
    rc = ParameterInitUndCheck();
    if (rc != 0) {
        ParameterExit();
        return false;
    }
    PassNummer = 0;
    return true;
}

int BMFarbinterpolation014::Interpolate(CBereich_Offset* region, CI2Matrix* raw, CI2Matrix* R, CI2Matrix* G,
                                        CI2Matrix* B) {
    int rc = 0;
    if (!Begin(region, raw, R, G, B, rc))
        return rc;
    RunPass([this] { GruenKruemmungsZeile(); }, false);
    RunPass([this] { GruenRichtungswichtungZeile(); }, false);
    RunPass([this] { GruenRichtungsmittelungZeile(); }, false);
    RunPass([this] { GruenPikZeile(); }, false);
    RunPass([this] { RotBlauZeile(); }, false);
    RandSpiegelung(1, 1, 1, 1);
    ParameterExit();
    return 0;
}

void BMFarbinterpolation014::GruenKruemmungsZeile() {
    GruenKruemmungsZeileT<BMFarbinterpolation014>();
}

//   pass 2, at the red (R) and blue (B) sites of the cell:
//        horizontal curvature h := mean of |hp[-1] + hp[+1] - 2 hp[0]| taken at the site's four neighbours
//        vertical curvature   v := the same along the column in vp
void BMFarbinterpolation014::GruenRichtungswichtungZeile() {
    const ptrdiff_t T = outColumns_, o = OutOffset();
    const uint16_t* hp = red_->data + o;
    const uint16_t* vp = blue_->data + o;
    uint16_t* h2 = hilfsbild2_->data + o;
    uint16_t* h1 = hilfsbild1_->data + o;
    for (int i = 0, n = Cells(); i < n; ++i) {
        const ptrdiff_t tl = 2 * ptrdiff_t(i), br = tl + T + 1;
        h2[tl] = curv::Store(curv::Kruemmung2(hp + tl, 1, T));
        h1[tl] = curv::Store(curv::Kruemmung2(vp + tl, T, T));
        h2[br] = curv::Store(curv::Kruemmung2(hp + br, 1, T));
        h1[br] = curv::Store(curv::Kruemmung2(vp + br, T, T));
    }
}

//   pass 3, at R and B: G := (v hp + h vp) / (h + v), or (hp + vp) / 2 when h + v = 0; clamped.
void BMFarbinterpolation014::GruenRichtungsmittelungZeile() {
    const ptrdiff_t T = outColumns_, o = OutOffset();
    const uint16_t* hp = red_->data + o;
    const uint16_t* vp = blue_->data + o;
    const uint16_t* h2 = hilfsbild2_->data + o;
    const uint16_t* h1 = hilfsbild1_->data + o;
    uint16_t* g = green_->data + o;
    const int lo = Lo(), hi = Hi();
    for (int i = 0, n = Cells(); i < n; ++i) {
        const ptrdiff_t tl = 2 * ptrdiff_t(i), br = tl + T + 1;
        g[tl] = uint16_t(curv::Clamp(curv::EckenMittelung(h2[tl], h1[tl], hp[tl], vp[tl]), lo, hi));
        g[br] = uint16_t(curv::Clamp(curv::EckenMittelung(h2[br], h1[br], hp[br], vp[br]), lo, hi));
    }
}

//   pass 4, at R then B, in place (a cell reads the corrections of the cells before it); the last two cells of
//   each row pair are left as they are.
void BMFarbinterpolation014::GruenPikZeile() {
    const ptrdiff_t S = rawColumns_, T = outColumns_, o = OutOffset();
    const uint16_t* raw = rawZeile_;
    uint16_t* g = green_->data + o;
    const int lo = Lo(), hi = Hi(), thr = PikSchwelle;
    for (int i = 0, n = Cells() - 2; i < n; ++i) {
        const ptrdiff_t c = 2 * ptrdiff_t(i);
        curv::PikKorrektur(raw + c, g + c, S, T, thr, lo, hi);
        curv::PikKorrektur(raw + c + S + 1, g + c + T + 1, S, T, thr, lo, hi);
    }
}

void BMFarbinterpolation014::RotBlauZeile() {
    RotBlauZeileT<BMFarbinterpolation014>();
}

#include "dravolinex/interpolation/BMFarbinterpolation036.h"

#include <cstdio>

namespace {

using i64 = long long;

inline i64 Abs(i64 v) {
    return v < 0 ? -v : v;
}
inline i64 Div1(i64 a, i64 b) {
    return a / (b == 0 ? 1 : b);
}
inline uint16_t ClampU(i64 v, int lo, int hi) {
    return uint16_t(v < lo ? lo : (v > hi ? hi : v));
}

// Direction averaging of the hue at p over the row (2), the column (2T) and both diagonals (T + 1, T - 1):
// v_d = (p[-d] + p + p[d]) / 3 with weight w_d = max(1, |p - p[-d]| + |p[d] - p|); each direction weighs
// (W - w_d) / 3W, W the sum of the weights: the smoother, the heavier.
inline i64 Richtungsmittelung(const uint16_t* p, ptrdiff_t T) {
    const ptrdiff_t d[4] = {2, 2 * T, T + 1, T - 1};
    i64 W = 0, sv = 0, swv = 0;
    for (const ptrdiff_t s : d) {
        const i64 v = (i64(p[-s]) + p[0] + p[s]) / 3;
        const i64 w = std::max<i64>(1, Abs(i64(p[0]) - p[-s]) + Abs(i64(p[s]) - p[0]));
        W += w;
        sv += v;
        swv += w * v;
    }
    return (W * sv - swv) / (3 * W);
}

// Row mean h and column mean v at p, each weighted by the other direction's step: (wh v + wv h) / (wh + wv).
inline i64 KreuzMittelung(const uint16_t* p, ptrdiff_t T) {
    const i64 h = (i64(p[-1]) + p[1]) / 2, wh = std::max<i64>(1, Abs(i64(p[1]) - p[-1]));
    const i64 v = (i64(p[-T]) + p[T]) / 2, wv = std::max<i64>(1, Abs(i64(p[T]) - p[-T]));
    return (wh * v + wv * h) / (wh + wv);
}

} // namespace

BMFarbinterpolation036::BMFarbinterpolation036() {
    Passanzahl = 9;
    const int units[10] = {2800, 2833, 17540, 18870, 18520, 1872, 10990, 4184, 3861, 1000};
    for (int k = 0; k < kMaxPasses; ++k) {
        Passrand[k] = 4;
        PassPixelProEinheit[k] = k < 10 ? units[k] : 1000;
    }
    PixelRest = PixelRestStart = SendCounter = MaxSendCount = 0;
}

void BMFarbinterpolation036::Eintrag036(int id, const char* text) {
    char line[CTimeTable::kTextLength];
    std::snprintf(line, sizeof line, "%s : %d %d %d %d", text, ausgabeZeilen_, ausgabeSpalten_, PixelRest,
                  SendCounter);
    ZeitTabelle->AddEintrag(id, line);
}

int BMFarbinterpolation036::Interpolate(CBereich_Offset* region, CI2Matrix* raw, CI2Matrix* R, CI2Matrix* G,
                                        CI2Matrix* B) {
    ZeitTabelle->Reset();
    int rc = 0;
    if (!Begin(region, raw, R, G, B, rc))
        return rc;
    Eintrag036(0, "Start BMI");
    RunPass([this] { GruenKruemmungsZeile(); }, true);
    Eintrag036(1, "Gruen Kruemmungs-IP");
    RunPass([this] { GruenRichtungswichtungZeile(); }, true);
    Eintrag036(2, "Gruen Richtungswichtung");
    RunPass([this] { GruenRichtungsmittelungZeile(); }, true);
    Eintrag036(3, "Gruen Richtungsmittelung");
    RunPass([this] { ReduzierteToeneRotBlauZeile(); }, true);
    Eintrag036(4, "reduzierte Rot- und Blautoene auf Rot und Blau");
    RunPass([this] { ReduzierteToeneGruenZeile(); }, true);
    Eintrag036(5, "reduzierte Rot- und Blautoene auf HG und DG");
    RunPass([this] { RichtungsmittelungZeile(); }, true);
    Eintrag036(6, "Richtungsmittelung red. R und B Toene auf HG und DG");
    RunPass([this] { FarbtoeneGruenZeile(); }, true);
    Eintrag036(7, "Farbtoene auf Hell- und Dunkelgruen");
    RunPass([this] { FarbtoeneRotBlauZeile(); }, true);
    Eintrag036(8, "Farbtoene auf Rot und Blau");
    RunPass([this] { FarbwerteZeile(); }, true);
    Eintrag036(9, "Farbberechnung aller Pixel");
    ParameterExit();
    Eintrag036(10, "Bildcopy oder Randspiegelung");
    // The remainder in the engine's start unit, for the next call of the job (the next border strip).
    PixelRestStart = int((long long)PixelRest * 1000 / std::max(PixelProEinheit, 1));
    return 0;
}

//   pass 4:  R at R := M r / (r + G),  B at B := M b / (b + G)  (a zero sum counts as 1)
void BMFarbinterpolation036::ReduzierteToeneRotBlauZeile() {
    const ptrdiff_t S = rawColumns_, T = outColumns_, o = OutOffset();
    const uint16_t* raw = rawZeile_;
    const uint16_t* g = green_->data + o;
    uint16_t* R = red_->data + o;
    uint16_t* B = blue_->data + o;
    const i64 M = FarbtonSkala;
    for (int i = 0, n = Cells(); i < n; ++i) {
        const ptrdiff_t c = 2 * ptrdiff_t(i), br = c + T + 1, rbr = c + S + 1;
        R[c] = dlx::curvature::Store(Div1(M * raw[c], i64(raw[c]) + g[c]));
        B[br] = dlx::curvature::Store(Div1(M * raw[rbr], i64(raw[rbr]) + g[br]));
    }
}

//   pass 5:  R at the greens := mean of the red hues left/right (row) or above/below (column); B likewise
void BMFarbinterpolation036::ReduzierteToeneGruenZeile() {
    const ptrdiff_t T = outColumns_, o = OutOffset();
    uint16_t* R = red_->data + o;
    uint16_t* B = blue_->data + o;
    for (int i = 0, n = Cells(); i < n; ++i) {
        const ptrdiff_t c = 2 * ptrdiff_t(i), br = c + T + 1;
        R[c + 1] = uint16_t((i64(R[c]) + R[c + 2]) / 2);
        R[c + T] = uint16_t((i64(R[c]) + R[c + 2 * T]) / 2);
        B[br - T] = uint16_t((i64(B[br]) + B[br - 2 * T]) / 2);
        B[br - 1] = uint16_t((i64(B[br]) + B[br - 2]) / 2);
    }
}

//   pass 6:  R[TL] := A(R at TR), R[BR] := A(R at BL), B[TL] := A(B at TR), B[BR] := A(B at BL)
void BMFarbinterpolation036::RichtungsmittelungZeile() {
    const ptrdiff_t T = outColumns_, o = OutOffset();
    uint16_t* R = red_->data + o;
    uint16_t* B = blue_->data + o;
    for (int i = 0, n = Cells(); i < n; ++i) {
        const ptrdiff_t c = 2 * ptrdiff_t(i);
        R[c] = uint16_t(Richtungsmittelung(R + c + 1, T));
        R[c + T + 1] = uint16_t(Richtungsmittelung(R + c + T, T));
        B[c] = uint16_t(Richtungsmittelung(B + c + 1, T));
        B[c + T + 1] = uint16_t(Richtungsmittelung(B + c + T, T));
    }
}

//   pass 7, at each green with its parked hues rho, beta (TR: from TL, BL: from BR):
//   r' = max(1, g rho / (M - rho)), b' = max(1, g beta / (M - beta)), g' = g or 1; s = r' + g' + b';
//   G, R, B := g' M / s, r' M / s, b' M / s
void BMFarbinterpolation036::FarbtoeneGruenZeile() {
    const ptrdiff_t T = outColumns_, o = OutOffset();
    uint16_t* G = green_->data + o;
    uint16_t* R = red_->data + o;
    uint16_t* B = blue_->data + o;
    const i64 M = FarbtonSkala;
    const auto site = [&](ptrdiff_t k, ptrdiff_t parked) {
        const i64 g = G[k], rho = R[parked], beta = B[parked];
        const i64 r1 = std::max<i64>(1, Div1(g * rho, M - rho));
        const i64 b1 = std::max<i64>(1, Div1(g * beta, M - beta));
        const i64 g1 = g == 0 ? 1 : g;
        const i64 s = r1 + g1 + b1;
        G[k] = dlx::curvature::Store(g1 * M / s);
        R[k] = dlx::curvature::Store(r1 * M / s);
        B[k] = dlx::curvature::Store(b1 * M / s);
    };
    for (int i = 0, n = Cells(); i < n; ++i) {
        const ptrdiff_t c = 2 * ptrdiff_t(i);
        site(c + 1, c);
        site(c + T, c + T + 1);
    }
}

//   pass 8: the greens wait in R[TL] and B[BR]; then G at TL and BR, R at BR and B at TL := the cross mean of
//   their plane's hues at the four neighbouring greens
void BMFarbinterpolation036::FarbtoeneRotBlauZeile() {
    const ptrdiff_t T = outColumns_, o = OutOffset();
    uint16_t* G = green_->data + o;
    uint16_t* R = red_->data + o;
    uint16_t* B = blue_->data + o;
    for (int i = 0, n = Cells(); i < n; ++i) {
        const ptrdiff_t tl = 2 * ptrdiff_t(i), br = tl + T + 1;
        R[tl] = G[tl];
        B[br] = G[br];
        G[tl] = uint16_t(KreuzMittelung(G + tl, T));
        G[br] = uint16_t(KreuzMittelung(G + br, T));
        R[br] = uint16_t(KreuzMittelung(R + br, T));
        B[tl] = uint16_t(KreuzMittelung(B + tl, T));
    }
}

//   pass 9, with gt the site's green hue (1 when 0) and k = (green value) M / gt:
//   TL: R := k (M - gt - B) / M, B := B k / M, G := the waiting green;  BR likewise with R and B exchanged;
//   TR, BL: R := k R / M, B := B k / M, G := the measured green
void BMFarbinterpolation036::FarbwerteZeile() {
    const ptrdiff_t S = rawColumns_, T = outColumns_, o = OutOffset();
    const uint16_t* raw = rawZeile_;
    uint16_t* G = green_->data + o;
    uint16_t* R = red_->data + o;
    uint16_t* B = blue_->data + o;
    const i64 M = FarbtonSkala;
    const int lo = Lo(), hi = Hi();
    const auto gruen = [&](ptrdiff_t k, i64 gv) {
        const i64 gt = G[k] == 0 ? 1 : G[k];
        const i64 f = gv * M / gt;
        R[k] = ClampU(f * R[k] / M, lo, hi);
        B[k] = ClampU(i64(B[k]) * f / M, lo, hi);
        G[k] = uint16_t(gv);
    };
    for (int i = 0, n = Cells(); i < n; ++i) {
        const ptrdiff_t tl = 2 * ptrdiff_t(i), br = tl + T + 1;
        {
            const i64 gv = R[tl], gt = G[tl] == 0 ? 1 : G[tl];
            const i64 f = gv * M / gt;
            R[tl] = ClampU(f * (M - gt - B[tl]) / M, lo, hi);
            B[tl] = ClampU(i64(B[tl]) * f / M, lo, hi);
            G[tl] = uint16_t(gv);
        }
        gruen(tl + 1, raw[2 * i + 1]);
        gruen(tl + T, raw[2 * i + S]);
        {
            const i64 gv = B[br], gt = G[br] == 0 ? 1 : G[br];
            const i64 f = gv * M / gt;
            B[br] = ClampU(f * (M - gt - R[br]) / M, lo, hi);
            R[br] = ClampU(i64(R[br]) * f / M, lo, hi);
            G[br] = uint16_t(gv);
        }
    }
}

/*
 * Stretches three colour planes in place and moves each pixel's luminance onto a straight line,
 * with one gain for its three channels. The setters only store parameters; PlanesUsable and
 * MakeSetup check planes and parameters on each run, before a pixel is written. A refused run and
 * a completed one both return 0.
 */
#include "dravolinex/interpolation/RGBDynamikanpassung000.h"

#include "dravolinex/foundation/SafeMath.h"

#include <algorithm>
#include <cmath>

int RGBDynamikanpassung000::SetParameter(int*, double* doubles) {
    if (doubles) {
        Zielanteil = doubles[0];
        Schwarzanteil = doubles[1];
        GewichtRot = doubles[2];
        GewichtGruen = doubles[3];
        GewichtBlau = doubles[4];
    }
    return 0;
}

int RGBDynamikanpassung000::GetParameter(int*, double* doubles) {
    if (doubles) {
        doubles[0] = Zielanteil;
        doubles[1] = Schwarzanteil;
        doubles[2] = GewichtRot;
        doubles[3] = GewichtGruen;
        doubles[4] = GewichtBlau;
    }
    return 0;
}

int RGBDynamikanpassung000::SetParameterAllgemein(int* ints, double*) {
    if (ints)
        MaxGrauwert = ints[0];
    return 0;
}

bool RGBDynamikanpassung000::PlanesUsable(const CI2Matrix* p1, const CI2Matrix* p2, const CI2Matrix* p3) {
    for (const CI2Matrix* p : {p1, p2, p3})
        if (!p || !p->data)
            return false;
    // Every plane is walked over P1's rows x columns.
    return p1->rows > 0 && p1->columns > 0 && p2->pixelCount() >= p1->pixelCount() &&
           p3->pixelCount() >= p1->pixelCount();
}

// Fills *s step by step, so its contents count only when true is returned. With the default
// parameters and level 4000, black is 2000 and target 500, stretch is 16383 / 14383 = 1.139,
// level0 about 2278 and slope 15883 / 14105 = 1.126.
bool RGBDynamikanpassung000::MakeSetup(int level, Setup* s) const {
    const double m = MaxGrauwert;
    const double blackRaw = level * Schwarzanteil + 0.5, targetRaw = level * Zielanteil + 0.5;
    if (MaxGrauwert < 1 || !std::isfinite(blackRaw) || !std::isfinite(targetRaw))
        return false;
    s->black = dlx::SaturateToInt(blackRaw);
    s->target = dlx::SaturateToInt(targetRaw);
    if (s->black >= MaxGrauwert)
        return false;
    s->stretch = m / (m - s->black);
    s->level0 = (level - double(s->black)) * s->stretch;
    // The slope divides by m - level0, so equality has to be refused first.
    if (s->level0 == m)
        return false;
    s->slope = (m - s->target) / (m - s->level0);
    return std::isfinite(s->stretch) && std::isfinite(s->level0) && std::isfinite(s->slope) &&
           std::isfinite(GewichtRot) && std::isfinite(GewichtGruen) && std::isfinite(GewichtBlau);
}

int RGBDynamikanpassung000::DynamikanpassungMitEntsaettigung(int level, CI2Matrix* p1, CI2Matrix* p2, CI2Matrix* p3) {
    Setup s;
    if (!PlanesUsable(p1, p2, p3) || !MakeSetup(level, &s))
        return 0;
    const double black = s.black, target = s.target;
    // Outputs are stored in 16 bits, so a larger maximum still limits them to 65535.
    const float upper = static_cast<float>(std::min(MaxGrauwert, 65535));
    uint16_t* __restrict a = p1->data;
    uint16_t* __restrict b = p2->data;
    uint16_t* __restrict c = p3->data;
    const size_t n = p1->pixelCount();
    for (size_t i = 0; i < n; ++i) {
        const float x1 = static_cast<float>((a[i] - black) * s.stretch);
        const float x2 = static_cast<float>((b[i] - black) * s.stretch);
        const float x3 = static_cast<float>((c[i] - black) * s.stretch);
        float y = static_cast<float>(x1 * GewichtRot + x2 * GewichtGruen + x3 * GewichtBlau);
        // Samples below black give negative x; the floor of 1 keeps the division below from
        // meeting a zero or negative luminance.
        if (y < 1.0f)
            y = 1.0f;
        const float yMapped = static_cast<float>((y - s.level0) * s.slope + target);
        // With the default set-up for level 4000, a grey pixel of 4000 has y near 2278, is mapped
        // to 500 and gets a gain of about 0.22.
        const float gain = yMapped > 0.0f ? yMapped / y : 0.0f;
        a[i] = dlx::TruncLimit(x1 * gain, upper);
        b[i] = dlx::TruncLimit(x2 * gain, upper);
        c[i] = dlx::TruncLimit(x3 * gain, upper);
    }
    return 0;
}

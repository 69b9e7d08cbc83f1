/*
 * Runs the adaptation with float arithmetic and a table lookup in place of the division per pixel.
 * The constants still come from the inherited MakeSetup in double precision and are narrowed once,
 * before the loop. Parameters and the conditions for refusing a run are those of the base class.
 */
#include "dravolinex/interpolation/RGBDynamikanpassung001.h"
#include "dravolinex/foundation/SafeMath.h"

#include "dravolinex/interpolation/InverseLut.h"

#include <algorithm>
#include <cstdint>

int RGBDynamikanpassung001::DynamikanpassungMitEntsaettigung(int level, CI2Matrix* p1, CI2Matrix* p2, CI2Matrix* p3) {
    const float* lut = GetInverseLut();
    Setup s;
    if (!PlanesUsable(p1, p2, p3) || !MakeSetup(level, &s))
        return 0;
    const float wr = static_cast<float>(GewichtRot), wg = static_cast<float>(GewichtGruen),
                wb = static_cast<float>(GewichtBlau);
    const float stretch = static_cast<float>(s.stretch), slope = static_cast<float>(s.slope);
    // Gathers the constant part of (y - level0) * slope + target, which leaves one multiplication
    // and one addition per pixel.
    const float offset = static_cast<float>(s.target) - static_cast<float>(s.level0) * slope;
    const float upper = static_cast<float>(std::min(MaxGrauwert, 65535));
    // The table's last index bounds the luminance index as well as the maximum does.
    const float indexTop = static_cast<float>(std::min(MaxGrauwert, dlx::kInverseLutSize - 1));
    // Held in 64 bits so that sample - black cannot overflow, even for a black level near the
    // lowest int.
    const long long black = s.black;
    uint16_t* __restrict a = p1->data;
    uint16_t* __restrict b = p2->data;
    uint16_t* __restrict c = p3->data;
    const size_t n = p1->pixelCount();
    for (size_t i = 0; i < n; ++i) {
        const float x1 = static_cast<float>(a[i] - black) * stretch;
        const float x2 = static_cast<float>(b[i] - black) * stretch;
        const float x3 = static_cast<float>(c[i] - black) * stretch;
        const float y = wr * x1 + wg * x2 + wb * x3;
        // Only the table index is clamped; yMapped uses y itself. A y of 2278.7 takes the
        // reciprocal of 2278.
        float t = y > 1.0f ? y : 1.0f;
        t = t < indexTop ? t : indexTop;
        const int index = static_cast<int>(t);
        const float yMapped = slope * y + offset;
        const float gain = yMapped > 0.0f ? yMapped * lut[index] : 0.0f;
        a[i] = dlx::TruncLimit(x1 * gain, upper);
        b[i] = dlx::TruncLimit(x2 * gain, upper);
        c[i] = dlx::TruncLimit(x3 * gain, upper);
    }
    return 0;
}

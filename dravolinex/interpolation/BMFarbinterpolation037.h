#pragma once

#include "dravolinex/interpolation/BMFarbinterpolation036.h"

// 036 with the curvature interpolation computed on values raised by 128 and its estimate clamped (method id
// 2038), so that no green estimate leaves the clamp range.
class BMFarbinterpolation037 : public BMFarbinterpolation036 {
public:
    BMFarbinterpolation037() = default;

    // Single precision, every value + 128, s = a + b:
    //   |a - b| <= max(|c - A|, |c - B|):  ratio = (4b^2 + 2s^2 + 4a^2) / 2(b(c + B) + 2sc + a(A + c))
    //   else:                              ratio = 2(b(c + B) + 2sc + a(A + c)) / ((c + B)^2 + 8c^2 + (A + c)^2)
    // estimate trunc(ratio c - 128), clamped.
    int KruemmungsInterpolation(const uint16_t* p, ptrdiff_t d) noexcept {
        const float a = float(p[d] + 128), b = float(p[-d] + 128), A = float(p[2 * d] + 128), c = float(p[0] + 128),
                    B = float(p[-2 * d] + 128), s = a + b;
        float ratio;
        if (std::fabs(a - b) <= std::fmax(std::fabs(c - A), std::fabs(c - B))) {
            const float den = 2.0f * (b * (c + B) + 2.0f * s * c + a * (A + c));
            ratio = (4.0f * b * b + 2.0f * s * s + 4.0f * a * a) / den;
        } else {
            const float den = (c + B) * (c + B) + 8.0f * c * c + (A + c) * (A + c);
            ratio = 2.0f * (b * (c + B) + 2.0f * s * c + a * (A + c)) / den;
        }
        KrmSchaetzwert = dlx::curvature::ClampTrunc(ratio * c - 128.0f, Lo(), Hi());
        return KrmSchaetzwert;
    }

protected:
    void GruenKruemmungsZeile() override;
};

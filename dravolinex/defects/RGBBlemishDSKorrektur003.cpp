#include "dravolinex/defects/RGBBlemishDSKorrektur003.h"

#include <algorithm>

RGBBlemishDSKorrektur003::RGBBlemishDSKorrektur003() {
    outerWeight_ = AussenGewicht;
}

int RGBBlemishDSKorrektur003::GruenRtgInterpolation(uint16_t* p, int s) {
    outerWeight_ = AussenGewicht;
    return RGBBlemishDSKorrektur000::GruenRtgInterpolation(p, s);
}

// Sum of the squared second differences plus f times the squared distance-two differences.
int RGBBlemishDSKorrektur003::GruenRtgGuete(uint16_t* p, int s) {
    const ptrdiff_t S = s;
    const double a = p[-2 * S], b = p[-S], y = p[2 * S], z = p[3 * S];
    const double e0 = estimate0_, e1 = estimate1_;
    const double s1 = a + e0 - 2 * b, s2 = b + e1 - 2 * e0, s3 = y + e0 - 2 * e1, s4 = z + e1 - 2 * y;
    const double d1 = a - e0, d2 = b - e1, d3 = e0 - y, d4 = e1 - z;
    const double q = s1 * s1 + s2 * s2 + s3 * s3 + s4 * s4 + AussenGewicht * (d1 * d1 + d2 * d2 + d3 * d3 + d4 * d4);
    roughness_ = q < 1.0 ? 1.0 : q;
    return 1;
}

int RGBBlemishDSKorrektur003::RichtungsMittelung() {
    double w[3] = {rough_[1] * rough_[2], rough_[0] * rough_[2], rough_[0] * rough_[1]};
    const int C = columns_;
    colourStride_ = 1;
    if (w[1] > w[0])
        colourStride_ = C + 1;
    if (w[2] > std::max(w[0], w[1]))
        colourStride_ = 1 - C;
    const double sum = w[0] + w[1] + w[2];
    double num = 0.0, den = 0.0;
    // The normalised weights only select; the mean uses the plain ones, so equal lines give their exact value.
    for (int k = 0; k < 3; ++k) {
        if (w[k] / sum > GewichtSchwelle) {
            num += w[k] * estimate_[k];
            den += w[k];
        }
    }
    return clampGreen(num / den);
}

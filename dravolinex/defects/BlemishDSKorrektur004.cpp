#include "dravolinex/defects/BlemishDSKorrektur004.h"

#include "dravolinex/defects/DefectCorrectionKernels.h"
#include "dravolinex/foundation/SafeMath.h"

#include <cmath>

using namespace dlx::defects;

// (2q[-s], q[-2s] + q[0]) (q[-s] + q[s], 2q[0]) (2q[s], q[0] + q[2s]): odd over even distance.
int BlemishDSKorrektur004::AlfaLinksBerechnung(unsigned short* q, int step) {
    const ptrdiff_t s = step;
    const int a[3] = {2 * q[-s], q[-s] + q[s], 2 * q[s]};
    const int b[3] = {q[-2 * s] + q[0], 2 * q[0], q[0] + q[2 * s]};
    ratioLeft_ = kern::lsRatio(a, b);
    return 1;
}

int BlemishDSKorrektur004::AlfaRechtsBerechnung(unsigned short* q, int step) {
    const ptrdiff_t s = step;
    const int a[3] = {q[-2 * s] + q[0], 2 * q[0], q[0] + q[2 * s]};
    const int b[3] = {2 * q[-s], q[-s] + q[s], 2 * q[s]};
    ratioRight_ = kern::lsRatio(a, b);
    return 1;
}

// aL from p[-5s] .. p[-s], aR from p[2s] .. p[6s]; with k = 2w + 6:
//   A = 4 aL p[-s] - (1 - w)(p[-2s] + p[2s]),  B = 4 p[2s] - (1 - w)(aL p[-s] + aR p[3s])
//   x0 = (k A + 4 B) / (k^2 - 16),  x1 = (4 A + k B) / (aR (k^2 - 16))
int BlemishDSKorrektur004::RichtungsKorrektur(unsigned short* p, int step) {
    const ptrdiff_t s = step;
    AlfaLinksBerechnung(p - 3 * s, step);
    AlfaRechtsBerechnung(p + 4 * s, step);
    const double aL = ratioLeft_, aR = ratioRight_;
    const double k = 2.0 * w + 6.0;
    const double A = 4.0 * aL * p[-s] - (1.0 - w) * (double(p[-2 * s]) + double(p[2 * s]));
    const double B = 4.0 * p[2 * s] - (1.0 - w) * (aL * p[-s] + aR * p[3 * s]);
    x0_ = (k * A + 4.0 * B) / (k * k - 16.0);
    x1_ = (4.0 * A + k * B) / (aR * (k * k - 16.0));
    return 1;
}

// quality = C1^2 + C2^2 + C3^2 + C4^2 + w (D1^2 + D2^2 + D3^2 + D4^2), at least 1 (terms as in the base class).
int BlemishDSKorrektur004::RichtungsGuete(unsigned short* p, int step) {
    const ptrdiff_t s = step;
    const double aL = ratioLeft_, aR = ratioRight_;
    const double m2 = p[-2 * s], m1 = p[-s], p2 = p[2 * s], p3 = p[3 * s];
    const double C1 = m2 + x0_ - 2.0 * aL * m1, C2 = aL * m1 + aR * x1_ - 2.0 * x0_;
    const double C3 = p2 + x0_ - 2.0 * aR * x1_, C4 = aR * x1_ + aR * p3 - 2.0 * p2;
    const double D1 = m2 - x0_, D2 = aL * m1 - aR * x1_, D3 = x0_ - p2, D4 = aR * x1_ - aR * p3;
    const double q = C1 * C1 + C2 * C2 + C3 * C3 + C4 * C4 + w * (D1 * D1 + D2 * D2 + D3 * D3 + D4 * D4);
    quality_ = q < 1.0 ? 1.0 : q;
    return 1;
}

// Diagonal qualities divided by 1.414 (kept); normalised weights W1 = q2 q3 / S, W2 = q1 q3 / S, W3 = q1 q2 / S
// with S = q2 q3 + q1 q3 + q1 q2; the mean of the estimates whose weight exceeds the threshold, by those weights.
// A line without a result has weight 0; with none left the pixel keeps the same-colour mean of its row.
int BlemishDSKorrektur004::RichtungsMittelung() {
    Direction* d = directions_;
    d[1].quality = d[1].quality / 1.414;
    d[2].quality = d[2].quality / 1.414;
    bool ok[3];
    int n = 0;
    for (int k = 0; k < 3; ++k) {
        ok[k] = std::isfinite(d[k].quality) && std::isfinite(d[k].estimate);
        n += ok[k];
    }
    double W[3] = {0.0, 0.0, 0.0};
    const double q1 = d[0].quality, q2 = d[1].quality, q3 = d[2].quality;
    if (n == 3) {
        const double S = q2 * q3 + q1 * q3 + q1 * q2;
        W[0] = q2 * q3 / S;
        W[1] = q1 * q3 / S;
        W[2] = q1 * q2 / S;
    } else if (n == 2) {
        const int a = ok[0] ? 0 : 1, b = ok[2] ? 2 : 1;
        W[a] = d[b].quality / (d[a].quality + d[b].quality);
        W[b] = d[a].quality / (d[a].quality + d[b].quality);
    } else if (n == 1) {
        W[ok[0] ? 0 : (ok[1] ? 1 : 2)] = 1.0;
    }
    double sum = 0.0, weights = 0.0;
    for (int k = 0; k < 3; ++k)
        if (W[k] > Gewichtsschwelle) {
            sum += W[k] * d[k].estimate;
            weights += W[k];
        }
    const double v = weights > 0.0 ? sum / weights : fallback_;
    return dlx::defects::kern::limitPixel(dlx::SaturateToInt(v), MinGrauwert, MaxGrauwert);
}

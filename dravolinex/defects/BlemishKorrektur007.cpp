#include "dravolinex/defects/BlemishKorrektur007.h"

#include "dravolinex/defects/DefectCorrectionKernels.h"
#include "dravolinex/foundation/SafeMath.h"

using namespace dlx::defects;

// Samples along the line (o other colour, e p's colour):
//
//     e-4 o-3 e-2 o-1 [x] o1 e2 o3 e4
//
// Least squares over the nine residuals of the measure (each sample against a times, or 1/a times, the mean of
// its two neighbours of the other colour, and x against its same-colour neighbours) gives, with
//   S = 2 o-1^2 + 2 o1^2 + (o-1 + o1)^2/2 + (o-3 + o-1)^2/2 + (o1 + o3)^2/2 + 2 o-3^2 + 2 o3^2
//   T = 2 (o-1 + o1),  Q = 1.5 (e-2 + e2)
//   P = e-2 o-1 + o1 e2 + e-2 (o-3 + o-1) + e2 (o1 + o3) + o-3 (e-4 + e-2) + (e2 + e4) o3
//   D = 7 S - T^2:  a = (7 P + T Q) / D,  x = (T P + S Q) / D.
// Each product is an integer (halved squares by integer division), the terms are summed as doubles.
int BlemishKorrektur007::RichtungsKorrektur(unsigned short* p, int step) {
    long long r, c;
    if (!locate(p, r, c))
        return BlemishKorrektur003::RichtungsKorrektur(p, step);
    const ptrdiff_t s = step;
    const auto sides = kern::lineSides(r, c, s, rows_, columns_, 4);
    if (!(sides.back && sides.forward))
        return BlemishKorrektur003::RichtungsKorrektur(p, step);

    const long long em4 = p[-4 * s], om3 = p[-3 * s], em2 = p[-2 * s], om1 = p[-s];
    const long long o1 = p[s], e2 = p[2 * s], o3 = p[3 * s], e4 = p[4 * s];
    const double S = double(2 * om1 * om1) + double(2 * o1 * o1) + double((om1 + o1) * (om1 + o1) / 2) +
                     double((om3 + om1) * (om3 + om1) / 2) + double((o1 + o3) * (o1 + o3) / 2) + double(2 * om3 * om3) +
                     double(2 * o3 * o3);
    const double T = double(2 * (om1 + o1));
    const double P = double(em2 * om1) + double(o1 * e2) + double(em2 * (om3 + om1)) + double(e2 * (o1 + o3)) +
                     double(om3 * (em4 + em2)) + double((e2 + e4) * o3);
    const double Q = 1.5 * double(em2 + e2);
    const double D = 7.0 * S - T * T;
    if (D == 0.0)
        return BlemishKorrektur003::RichtungsKorrektur(p, step);
    const double a = (7.0 * P + T * Q) / D;
    const double x = (T * P + S * Q) / D;

    const double res[9] = {
        a * double(om3) - double((em4 + em2) / 2),
        double(em2) - a * double(om3 + om1) / 2.0,
        double(e2) - a * double(o1 + o3) / 2.0,
        a * double(om1) - (x + double(em2)) / 2.0,
        x - a * double(om1 + o1) / 2.0,
        x - double(e2),
        a * double(o1) - (x + double(e2)) / 2.0,
        a * double(o3) - double((e2 + e4) / 2),
        x - double(em2),
    };
    double m = 0.0;
    for (double v : res)
        m += v * v;
    if (!(m >= 1.0))
        m = 1.0;
    directionEstimate_ = dlx::SaturateToInt(x);
    directionMeasure_ = m;
    return directionEstimate_;
}

/*
 * Converts XYZ measurements to chromaticity and to L*a*b* relative to a white, and back, and
 * measures the distance between two Lab colours. The forward path divides by white and then
 * applies the cube root or its linear segment; the way back cubes.
 */
#include "dravolinex/foundation/CIE_Types.h"

#include <algorithm>
#include <cmath>

namespace {

// The CIE threshold of the linear segment, as the colour calibration was fitted with it (not 216 / 24389).
constexpr double kLinearLimit = 0.008856;

} // namespace

CIE_xYy::CIE_xYy(double X, double Yin, double Z) : Y(Yin) {
    const double sum = X + Yin + Z;
    // Also false for NaN, so x and y then keep their default 0.
    if (sum > 0) {
        x = X / sum;
        y = Yin / sum;
    }
}

CIE_xIy::CIE_xIy(double X, double Y, double Z) {
    const double sum = X + Y + Z;
    I = sum;
    if (sum > 0) {
        x = X / sum;
        y = Y / sum;
    }
}

int CIE_Lab::XYZInit(double X, double Y, double Z, const CIE_XYZ* white) {
    const double xr = std::max(0.0, X) / white->X;
    const double yr = std::max(0.0, Y) / white->Y;
    const double zr = std::max(0.0, Z) / white->Z;
    // White itself gives yr = 1 and L = 116 - 16 = 100; at the threshold both branches give about
    // 8.
    L = yr > kLinearLimit ? 116.0 * Wurzel3(yr) - 16.0 : 903.3 * yr;
    a = 500.0 * (Wurzel3a(xr) - Wurzel3a(yr));
    b = 200.0 * (Wurzel3a(yr) - Wurzel3a(zr));
    return 1;
}

int CIE_Lab::ConvertToXYZ(double& X, double& Y, double& Z, const CIE_XYZ* white) const {
    const double fy = (L + 16.0) / 116.0;
    const double fx = fy + a / 500.0;
    const double fz = fy - b / 200.0;
    X = fx * fx * fx * white->X;
    Y = fy * fy * fy * white->Y;
    Z = fz * fz * fz * white->Z;
    return 0;
}

double CIE_Lab::Wurzel3(double t) const {
    return std::exp(std::log(t) / 3.0);
}

double CIE_Lab::Wurzel3a(double t) const {
    // The linear branch also keeps t = 0 away from the logarithm.
    return t > kLinearLimit ? Wurzel3(t) : 7.787 * t + 16.0 / 116.0;
}

double CIE_Lab::Abstand(const CIE_Lab* other) const {
    return CIELab_Abstand(this, other);
}

double CIELab_Abstand(const CIE_Lab* p, const CIE_Lab* q) {
    const double dL = p->L - q->L;
    const double da = p->a - q->a;
    const double db = p->b - q->b;
    return std::sqrt(dL * dL + da * da + db * db);
}

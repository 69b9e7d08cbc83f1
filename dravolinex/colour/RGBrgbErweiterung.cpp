/*
 * Expands an R, G, B triple into polynomial terms and multiplies them with a three-row matrix to
 * obtain X, Y, Z. The integer, vector and Init forms all funnel into the double overloads, and a
 * derived class supplies only the chromaticity terms. Both models run the same shared step, which
 * refills the object's term arrays, and differ only in how the row-1 sum is turned into X, Y, Z.
 */
#include "dravolinex/colour/RGBrgbErweiterung.h"

#include <algorithm>

namespace {

// The chromaticity divisor of the combined expansions: never below 1.
inline double Divisor(double R, double G, double B) {
    // The floor also covers dark input: R = G = B = 0.1 is divided by 1 and gives 0.1 per channel
    // instead of 1/3, and black gives zeros rather than 0 / 0.
    return std::max(1.0, R + G + B);
}

// The term counts are public fields, so they are checked against the fixed array size before they
// serve as loop bounds.
inline bool ValidCount(int n) {
    return n >= 0 && n <= kMaxTerme;
}

} // namespace

int RGBrgbErweiterung000::UpdateVektor_RGB(int R, int G, int B, DVektor* out) {
    if (out->n < Len_RGB)
        return -1;
    return UpdateVektor_RGB(R, G, B, out->data);
}

int RGBrgbErweiterung000::UpdateVektor_RGB(int R, int G, int B, double* out) {
    // The casts select the double overload; without them this integer form would call itself.
    return UpdateVektor_RGB(static_cast<double>(R), static_cast<double>(G), static_cast<double>(B), out);
}

int RGBrgbErweiterung000::InitVektor_RGB(Sensor_RGB* c) {
    return UpdateVektor_RGB(c->R, c->G, c->B, Terme_RGB);
}

int RGBrgbErweiterung000::UpdateVektor_rgb(int R, int G, int B, DVektor* out) {
    if (out->n < Len_rgb)
        return -1;
    return UpdateVektor_rgb(R, G, B, out->data);
}

int RGBrgbErweiterung000::UpdateVektor_rgb(int R, int G, int B, double* out) {
    return UpdateVektor_rgb(static_cast<double>(R), static_cast<double>(G), static_cast<double>(B), out);
}

int RGBrgbErweiterung000::InitVektor_rgb(Sensor_RGB* c) {
    // Virtual dispatch picks the derived class's expansion; the result lands in this object's own
    // array and lasts until the next Init or ComputeXYZ call.
    return UpdateVektor_rgb(c->R, c->G, c->B, Terme_rgb);
}

int RGBrgbErweiterung000::UpdateVektor_RGB(double R, double G, double B, double* out) {
    out[0] = R;
    out[1] = G;
    out[2] = B;
    return 1;
}

bool RGBrgbErweiterung000::Chromaticity(double R, double G, double B, const DMatrix* K, double& x, double& y,
                                        double& middle) {
    // The wider of the two expansions decides the column count needed, since row 1 is read with
    // the R, G, B terms and rows 0 and 2 with the chromaticity terms.
    if (!ValidCount(Len_rgb) || !ValidCount(Len_RGB) || K->rows != 3 || K->columns < std::max(Len_rgb, Len_RGB))
        return false;
    UpdateVektor_rgb(R, G, B, Terme_rgb);
    UpdateVektor_RGB(R, G, B, Terme_RGB);
    const double* row0 = K->data;
    const double* row1 = K->data + K->columns;
    const double* row2 = K->data + 2 * K->columns;
    x = 0.0;
    y = 0.0;
    for (int j = 0; j < Len_rgb; ++j) {
        x += Terme_rgb[j] * row0[j];
        y += Terme_rgb[j] * row2[j];
    }
    middle = 0.0;
    for (int j = 0; j < Len_RGB; ++j)
        middle += Terme_RGB[j] * row1[j];
    // Clipping comes before the sum, so a negative value cannot hide an excess in the other. With
    // x = 0.9 and y = 0.6 the sum is 1.5 and the pair becomes 0.6 and 0.4.
    x = std::max(0.0, x);
    y = std::max(0.0, y);
    const double sum = x + y;
    if (sum > 1.0) {
        // Projected onto x + y = 1 along the line through the origin, so that z = 1 - x - y is not negative.
        x = x / sum;
        y = y / sum;
    }
    return true;
}

int RGBrgbErweiterung000::ComputeXYZ(double R, double G, double B, DMatrix* K, double& X, double& Y, double& Z) {
    double x = 0.0, y = 0.0, luminance = 0.0;
    if (!Chromaticity(R, G, B, K, x, y, luminance)) {
        X = Y = Z = 0.0;
        return -1;
    }
    Y = luminance;
    // Y keeps the luminance even when y is 0; only the two quotients are replaced.
    if (y == 0.0) {
        X = 0.0;
        Z = 0.0;
    } else {
        X = x * Y / y;
        Z = (1.0 - x - y) * Y / y;
    }
    return 1;
}

int RGBrgbErweiterung000::ComputeXYZ1(double R, double G, double B, DMatrix* K, double& X, double& Y, double& Z) {
    double x = 0.0, y = 0.0, intensity = 0.0;
    if (!Chromaticity(R, G, B, K, x, y, intensity)) {
        X = Y = Z = 0.0;
        return -1;
    }
    // The three factors add up to 1, so X + Y + Z gives back the intensity: x = 0.3, y = 0.6 and
    // intensity 100 yield 30, 60 and 10.
    X = x * intensity;
    Y = y * intensity;
    Z = (1.0 - x - y) * intensity;
    return 1;
}

int RGBrgbErweiterung001::UpdateVektor_rgb(double R, double G, double B, double* out) {
    const double m = Divisor(R, G, B);
    out[0] = R / m;
    out[1] = G / m;
    out[2] = B / m;
    return 1;
}

int RGBrgbErweiterung002::UpdateVektor_rgb(double R, double G, double B, double* out) {
    const double m = Divisor(R, G, B);
    const double r = R / m, g = G / m, b = B / m;
    out[0] = r;
    out[1] = g;
    out[2] = b;
    // The term order is the column order of K's rows 0 and 2; changing it would invalidate
    // existing matrices.
    out[3] = r * r;
    out[4] = g * g;
    out[5] = b * b;
    return 1;
}

int RGBrgbErweiterung003::UpdateVektor_rgb(double R, double G, double B, double* out) {
    const double m = Divisor(R, G, B);
    const double r = R / m, g = G / m, b = B / m;
    out[0] = r;
    out[1] = g;
    out[2] = b;
    out[3] = r * r;
    out[4] = g * g;
    out[5] = b * b;
    out[6] = r * r * r;
    out[7] = g * g * g;
    out[8] = b * b * b;
    return 1;
}

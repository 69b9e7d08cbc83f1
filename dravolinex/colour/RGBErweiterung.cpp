#include "dravolinex/colour/RGBErweiterung.h"

namespace {

// A divisor that is 0 counts as 1.
inline double NonZero(double d) {
    return d == 0.0 ? 1.0 : d;
}

// s = R + G + B, 1 for black.
inline double Sum(double R, double G, double B) {
    return NonZero(R + G + B);
}

// n / d, or 0 where d is 0.
inline double QuotientOrZero(double n, double d) {
    return d == 0.0 ? 0.0 : n / d;
}

// R, G, B and the pair products over s (terms 0-5 of the ratio expansions).
inline void PairTerms(double R, double G, double B, double s, double* out) {
    out[0] = R;
    out[1] = G;
    out[2] = B;
    out[3] = R * G / s;
    out[4] = R * B / s;
    out[5] = G * B / s;
}

// Each square over the sum of the other two channels.
inline void SquareRatioTerms(double R, double G, double B, double* out) {
    out[0] = R * R / NonZero(G + B);
    out[1] = G * G / NonZero(R + B);
    out[2] = B * B / NonZero(R + G);
}

// R, G, B, their squares and their pair products (terms 0-8 of the polynomial expansions).
inline void QuadraticTerms(double R, double G, double B, double* out) {
    out[0] = R;
    out[1] = G;
    out[2] = B;
    out[3] = R * R;
    out[4] = G * G;
    out[5] = B * B;
    out[6] = R * G;
    out[7] = R * B;
    out[8] = G * B;
}

// R, G, B, then f_c * n_c^p for p = 1 .. maxPower, each product formed left to right (f * n * n ...), which with
// f = 1 is exactly n * n ... .
inline void PowerTerms(double R, double G, double B, const double (&f)[3], const double (&n)[3], int maxPower,
                       double* out) {
    out[0] = R;
    out[1] = G;
    out[2] = B;
    double v[3] = {f[0], f[1], f[2]};
    for (int p = 0; p < maxPower; ++p)
        for (int c = 0; c < 3; ++c)
            out[3 + 3 * p + c] = v[c] *= n[c];
}

} // namespace

int RGBErweiterung001::UpdateVektor(int R, int G, int B, DVektor* out) {
    if (out->n < Len)
        return -1;
    return UpdateVektor(R, G, B, out->data);
}

int RGBErweiterung001::UpdateVektor(int R, int G, int B, double* out) {
    return UpdateVektor(static_cast<double>(R), static_cast<double>(G), static_cast<double>(B), out);
}

int RGBErweiterung001::InitVektor(Sensor_RGB* c) {
    return UpdateVektor(c->R, c->G, c->B, Terme);
}

int RGBErweiterung002::UpdateVektor(double R, double G, double B, double* out) {
    out[0] = R;
    out[1] = G;
    out[2] = B;
    return 1;
}

int RGBErweiterung003::UpdateVektor(double R, double G, double B, double* out) {
    PairTerms(R, G, B, Sum(R, G, B), out);
    return 1;
}

int RGBErweiterung004::UpdateVektor(double R, double G, double B, double* out) {
    PairTerms(R, G, B, Sum(R, G, B), out);
    SquareRatioTerms(R, G, B, out + 6);
    return 1;
}

int RGBErweiterung005::UpdateVektor(double R, double G, double B, double* out) {
    const double s = Sum(R, G, B);
    const double q = s * s; // s is 1 exactly when R + G + B is 0, so q is 1 then
    PairTerms(R, G, B, s, out);
    SquareRatioTerms(R, G, B, out + 6);
    out[9] = R * G * B / q;
    out[10] = QuotientOrZero(R * R * G, s * B);
    out[11] = QuotientOrZero(R * R * B, s * G);
    out[12] = QuotientOrZero(R * G * G, s * B);
    out[13] = QuotientOrZero(G * G * B, s * R);
    out[14] = QuotientOrZero(R * B * B, s * G);
    out[15] = QuotientOrZero(G * B * B, s * R);
    return 1;
}

int RGBErweiterung006::UpdateVektor(double R, double G, double B, double* out) {
    QuadraticTerms(R, G, B, out);
    out[9] = R * R * R;
    out[10] = G * G * G;
    out[11] = B * B * B;
    out[12] = R * R * G;
    out[13] = R * G * G;
    out[14] = R * B * B;
    out[15] = R * R * B;
    out[16] = G * G * B;
    out[17] = G * B * B;
    out[18] = R * G * B;
    out[19] = 1.0;
    return 1;
}

int RGBErweiterung007::UpdateVektor(double R, double G, double B, double* out) {
    PowerTerms(R, G, B, {R, G, B}, {R, G, B}, 1, out);
    return 1;
}

int RGBErweiterung008::UpdateVektor(double R, double G, double B, double* out) {
    QuadraticTerms(R, G, B, out);
    out[9] = R * G * B;
    out[10] = 1.0;
    return 1;
}

// The chromaticity expansions: r = R / s, g = G / s, b = B / s.

int RGBErweiterung009::UpdateVektor(double R, double G, double B, double* out) {
    const double s = Sum(R, G, B);
    PowerTerms(R, G, B, {1.0, 1.0, 1.0}, {R / s, G / s, B / s}, 1, out);
    return 1;
}

int RGBErweiterung010::UpdateVektor(double R, double G, double B, double* out) {
    const double s = Sum(R, G, B);
    PowerTerms(R, G, B, {1.0, 1.0, 1.0}, {R / s, G / s, B / s}, 2, out);
    return 1;
}

int RGBErweiterung011::UpdateVektor(double R, double G, double B, double* out) {
    const double s = Sum(R, G, B);
    PowerTerms(R, G, B, {1.0, 1.0, 1.0}, {R / s, G / s, B / s}, 3, out);
    return 1;
}

int RGBErweiterung012::UpdateVektor(double R, double G, double B, double* out) {
    const double s = Sum(R, G, B);
    PowerTerms(R, G, B, {R, G, B}, {R / s, G / s, B / s}, 2, out);
    return 1;
}

int RGBErweiterung013::UpdateVektor(double R, double G, double B, double* out) {
    const double s = Sum(R, G, B);
    PowerTerms(R, G, B, {R, G, B}, {R / s, G / s, B / s}, 3, out);
    return 1;
}

int RGBErweiterung014::UpdateVektor(double R, double G, double B, double* out) {
    const double s = Sum(R, G, B);
    PowerTerms(R, G, B, {R, G, B}, {R / s, G / s, B / s}, 1, out);
    return 1;
}

int RGBErweiterung015::UpdateVektor(double R, double G, double B, double* out) {
    const double Rs = R * 0.00390625, Gs = G * 0.00390625, Bs = B * 0.00390625;
    const double s = Sum(Rs, Gs, Bs);
    PowerTerms(R, G, B, {Rs, Gs, Bs}, {Rs / s, Gs / s, Bs / s}, 1, out);
    return 1;
}

#pragma once

#include "dravolinex/foundation/DVektor.h"
#include "dravolinex/foundation/Export.h"
#include "dravolinex/foundation/Sensor_RGB.h"

// RGB term expansions: each class turns one sensor colour (R, G, B) into the term vector that a calibration
// matrix multiplies. Terms are written in the fixed order of their class; a power inside a product is expanded
// into repeated factors and the product is formed left to right (R * r * r for R r^2), so a fitted matrix
// reproduces its colours bit for bit. One expansion object serves one caller at a time (InitVektor writes the
// object's own terms).

// Every term vector of the library holds at most this many terms.
inline constexpr int kMaxTerme = 50;

// The element of a term list: a term count and the term values (only the first Len are meaningful).
class DLX_API RGBErweiterung000 {
public:
    int Len = 3;
    double Terme[kMaxTerme] = {};

    RGBErweiterung000() = default;
    virtual ~RGBErweiterung000() = default;
    RGBErweiterung000(const RGBErweiterung000&) = default;
    RGBErweiterung000& operator=(const RGBErweiterung000&) = default;

    // Elements are never ordered or compared; both answer true so that containers accept them.
    bool operator<(const RGBErweiterung000&) const { return true; }
    bool operator==(const RGBErweiterung000&) const { return true; }
};

// The abstract expansion: each class below overrides only the double form of UpdateVektor.
class DLX_API RGBErweiterung001 : public RGBErweiterung000 {
public:
    RGBErweiterung001() { Len = 0; }

    // The terms of (R, G, B) into out's data; -1 (nothing written) when out holds fewer than Len values, else 1.
    virtual int UpdateVektor(int R, int G, int B, DVektor* out);
    // The terms of (R, G, B) into out, which must hold Len values; returns 1.
    virtual int UpdateVektor(int R, int G, int B, double* out);
    // The terms of c into the object's own Terme; returns 1.
    virtual int InitVektor(Sensor_RGB* c);
    // Writes the Len terms of (R, G, B) to out[0 .. Len - 1]; returns 1.
    virtual int UpdateVektor(double R, double G, double B, double* out) = 0;
};

// In the tables s = R + G + B (1 when it is 0) and r, g, b = R / s, G / s, B / s.

// R, G, B.
class DLX_API RGBErweiterung002 : public RGBErweiterung001 {
public:
    RGBErweiterung002() { Len = 3; }
    using RGBErweiterung001::UpdateVektor;
    int UpdateVektor(double R, double G, double B, double* out) override;
};

// R, G, B, RG/s, RB/s, GB/s.
class DLX_API RGBErweiterung003 : public RGBErweiterung001 {
public:
    RGBErweiterung003() { Len = 6; }
    using RGBErweiterung001::UpdateVektor;
    int UpdateVektor(double R, double G, double B, double* out) override;
};

// As 003, then R^2/(G+B), G^2/(R+B), B^2/(R+G), each divisor 1 when it is 0.
class DLX_API RGBErweiterung004 : public RGBErweiterung001 {
public:
    RGBErweiterung004() { Len = 9; }
    using RGBErweiterung001::UpdateVektor;
    int UpdateVektor(double R, double G, double B, double* out) override;
};

// As 004, then RGB/q (q = s^2, 1 for black), R^2G/(sB), R^2B/(sG), RG^2/(sB), G^2B/(sR), RB^2/(sG), GB^2/(sR).
// A term whose divisor sB, sG or sR is 0 (that channel is 0) is 0: the term has no finite limit there, and 0
// keeps a patch with a missing channel from dominating a fit.
class DLX_API RGBErweiterung005 : public RGBErweiterung001 {
public:
    RGBErweiterung005() { Len = 16; }
    using RGBErweiterung001::UpdateVektor;
    int UpdateVektor(double R, double G, double B, double* out) override;
};

// R, G, B, R^2, G^2, B^2, RG, RB, GB, R^3, G^3, B^3, R^2G, RG^2, RB^2, R^2B, G^2B, GB^2, RGB, 1.
class DLX_API RGBErweiterung006 : public RGBErweiterung001 {
public:
    RGBErweiterung006() { Len = 20; }
    using RGBErweiterung001::UpdateVektor;
    int UpdateVektor(double R, double G, double B, double* out) override;
};

// R, G, B, R^2, G^2, B^2.
class DLX_API RGBErweiterung007 : public RGBErweiterung001 {
public:
    RGBErweiterung007() { Len = 6; }
    using RGBErweiterung001::UpdateVektor;
    int UpdateVektor(double R, double G, double B, double* out) override;
};

// R, G, B, R^2, G^2, B^2, RG, RB, GB, RGB, 1.
class DLX_API RGBErweiterung008 : public RGBErweiterung001 {
public:
    RGBErweiterung008() { Len = 11; }
    using RGBErweiterung001::UpdateVektor;
    int UpdateVektor(double R, double G, double B, double* out) override;
};

// R, G, B, r, g, b.
class DLX_API RGBErweiterung009 : public RGBErweiterung001 {
public:
    RGBErweiterung009() { Len = 6; }
    using RGBErweiterung001::UpdateVektor;
    int UpdateVektor(double R, double G, double B, double* out) override;
};

// R, G, B, r, g, b, r^2, g^2, b^2.
class DLX_API RGBErweiterung010 : public RGBErweiterung001 {
public:
    RGBErweiterung010() { Len = 9; }
    using RGBErweiterung001::UpdateVektor;
    int UpdateVektor(double R, double G, double B, double* out) override;
};

// R, G, B, r, g, b, r^2, g^2, b^2, r^3, g^3, b^3.
class DLX_API RGBErweiterung011 : public RGBErweiterung001 {
public:
    RGBErweiterung011() { Len = 12; }
    using RGBErweiterung001::UpdateVektor;
    int UpdateVektor(double R, double G, double B, double* out) override;
};

// R, G, B, Rr, Gg, Bb, Rr^2, Gg^2, Bb^2.
class DLX_API RGBErweiterung012 : public RGBErweiterung001 {
public:
    RGBErweiterung012() { Len = 9; }
    using RGBErweiterung001::UpdateVektor;
    int UpdateVektor(double R, double G, double B, double* out) override;
};

// R, G, B, Rr, Gg, Bb, Rr^2, Gg^2, Bb^2, Rr^3, Gg^3, Bb^3.
class DLX_API RGBErweiterung013 : public RGBErweiterung001 {
public:
    RGBErweiterung013() { Len = 12; }
    using RGBErweiterung001::UpdateVektor;
    int UpdateVektor(double R, double G, double B, double* out) override;
};

// R, G, B, Rr, Gg, Bb.
class DLX_API RGBErweiterung014 : public RGBErweiterung001 {
public:
    RGBErweiterung014() { Len = 6; }
    using RGBErweiterung001::UpdateVektor;
    int UpdateVektor(double R, double G, double B, double* out) override;
};

// R, G, B, R'r', G'g', B'b' with R' = R / 256 (and G', B') and r' = R' / s', s' = R' + G' + B' (1 when 0).
class DLX_API RGBErweiterung015 : public RGBErweiterung001 {
public:
    RGBErweiterung015() { Len = 6; }
    using RGBErweiterung001::UpdateVektor;
    int UpdateVektor(double R, double G, double B, double* out) override;
};

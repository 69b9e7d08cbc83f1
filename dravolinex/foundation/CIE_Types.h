#pragma once

#include "dravolinex/foundation/Export.h"

// Colour values of one measurement in the CIE spaces. The classes are unrelated on purpose: each is a plain
// value of three doubles with a virtual destructor. None reports errors: a zero white component or a zero
// chromaticity y gives infinite or NaN values, never an exception.

class DLX_API CIE_XYZ {
public:
    double X = 0.0;
    double Y = 0.0;
    double Z = 0.0;

    CIE_XYZ() = default;
    CIE_XYZ(double x, double y, double z) : X(x), Y(y), Z(z) {}
    virtual ~CIE_XYZ() = default;

    CIE_XYZ(const CIE_XYZ&) = default;
    CIE_XYZ& operator=(const CIE_XYZ&) = default;
};

// Chromaticity x, y and luminance Y (stored in the order x, Y, y).
class DLX_API CIE_xYy {
public:
    double x = 0.0;
    double Y = 0.0;
    double y = 0.0;

    CIE_xYy() = default;
    // x = X / S, y = Y / S with S = X + Y + Z, both 0 when S is not above 0; the middle field is Y.
    CIE_xYy(double X, double Y, double Z);
    virtual ~CIE_xYy() = default;

    CIE_xYy(const CIE_xYy&) = default;
    CIE_xYy& operator=(const CIE_xYy&) = default;
};

// Chromaticity x, y and intensity I = X + Y + Z (stored in the order x, I, y).
class DLX_API CIE_xIy {
public:
    double x = 0.0;
    double I = 0.0;
    double y = 0.0;

    CIE_xIy() = default;
    // As CIE_xYy, but the middle field is S = X + Y + Z.
    CIE_xIy(double X, double Y, double Z);
    virtual ~CIE_xIy() = default;

    CIE_xIy(const CIE_xIy&) = default;
    CIE_xIy& operator=(const CIE_xIy&) = default;
};

// CIE 1976 L*a*b*. XYZInit calls Wurzel3 and Wurzel3a through the virtual table.
class DLX_API CIE_Lab {
public:
    double L = 0.0;
    double a = 0.0;
    double b = 0.0;

    CIE_Lab() = default;
    CIE_Lab(double l, double aStar, double bStar) : L(l), a(aStar), b(bStar) {}
    virtual ~CIE_Lab() = default;

    CIE_Lab(const CIE_Lab&) = default;
    CIE_Lab& operator=(const CIE_Lab&) = default;

    // Sets L*, a*, b* of (X, Y, Z) relative to white; negative components count as 0. Returns 1.
    virtual int XYZInit(double X, double Y, double Z, const CIE_XYZ* white);
    // Writes the XYZ of this value relative to white. The cube is used on every branch, so colours whose
    // Y / Yn is at or below 0.008856 (L* below 8) do not come back as they went in. Returns 0.
    virtual int ConvertToXYZ(double& X, double& Y, double& Z, const CIE_XYZ* white) const;
    // The cube root exp(ln t / 3) for t > 0 (0 for t = 0, NaN below).
    virtual double Wurzel3(double t) const;
    // Wurzel3(t) above 0.008856, else the linear segment 7.787 t + 16 / 116.
    virtual double Wurzel3a(double t) const;
    // Euclidean distance of the two L*a*b* triples.
    virtual double Abstand(const CIE_Lab* other) const;
};

// The same distance as CIE_Lab::Abstand.
DLX_API double CIELab_Abstand(const CIE_Lab* p, const CIE_Lab* q);

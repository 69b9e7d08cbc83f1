#pragma once

#include "dravolinex/colour/RGBErweiterung.h"
#include "dravolinex/foundation/DMatrix.h"
#include "dravolinex/foundation/DVektor.h"
#include "dravolinex/foundation/Export.h"
#include "dravolinex/foundation/Sensor_RGB.h"

// Combined expansion of the chromaticity models: R, G, B terms for the luminance (or intensity) row and
// chromaticity terms for the x and y rows. The chromaticities divide by m = max(1, R + G + B). One object
// serves one caller at a time (the Init forms and ComputeXYZ/ComputeXYZ1 write its own term arrays).
class DLX_API RGBrgbErweiterung000 {
public:
    int Len_RGB = 3;
    double Terme_RGB[kMaxTerme] = {};
    int Len_rgb = 3;
    double Terme_rgb[kMaxTerme] = {};

    RGBrgbErweiterung000() = default;
    virtual ~RGBrgbErweiterung000() = default;

    // The DVektor forms return -1 (nothing written) when the vector is shorter than the term count; all other
    // operations return 1.
    virtual int UpdateVektor_RGB(int R, int G, int B, DVektor* out);
    virtual int UpdateVektor_RGB(int R, int G, int B, double* out);
    virtual int InitVektor_RGB(Sensor_RGB* c);
    virtual int UpdateVektor_rgb(int R, int G, int B, DVektor* out);
    virtual int UpdateVektor_rgb(int R, int G, int B, double* out);
    virtual int InitVektor_rgb(Sensor_RGB* c);
    // Writes R, G, B.
    virtual int UpdateVektor_RGB(double R, double G, double B, double* out);
    // Writes the Len_rgb chromaticity terms.
    virtual int UpdateVektor_rgb(double R, double G, double B, double* out) = 0;

    // xYy model: x and y from rows 0 and 2 of K over the chromaticity terms, Y from row 1 over R, G, B. x and y
    // are clipped at 0; a pair with x + y > 1 is scaled onto x + y = 1 (both divided by the same sum). Then
    // X = xY / y, Z = (1 - x - y) Y / y, or X = Z = 0 when y is 0.
    // K must have 3 rows and at least Len_rgb columns: -1 with X = Y = Z = 0 otherwise, else 1.
    virtual int ComputeXYZ(double R, double G, double B, DMatrix* K, double& X, double& Y, double& Z);
    // xIy model: as ComputeXYZ with row 1 read as the intensity I = X + Y + Z; then X = xI, Y = yI,
    // Z = (1 - x - y) I. Results as ComputeXYZ.
    virtual int ComputeXYZ1(double R, double G, double B, DMatrix* K, double& X, double& Y, double& Z);

private:
    // Steps shared by both models: fills both term arrays and gives the clipped, normalised x, y and the row-1
    // sum. False when K is too small.
    bool Chromaticity(double R, double G, double B, const DMatrix* K, double& x, double& y, double& middle);
};

// r, g, b.
class DLX_API RGBrgbErweiterung001 : public RGBrgbErweiterung000 {
public:
    RGBrgbErweiterung001() { Len_rgb = 3; }
    using RGBrgbErweiterung000::UpdateVektor_rgb;
    int UpdateVektor_rgb(double R, double G, double B, double* out) override;
};

// r, g, b, r^2, g^2, b^2.
class DLX_API RGBrgbErweiterung002 : public RGBrgbErweiterung000 {
public:
    RGBrgbErweiterung002() { Len_rgb = 6; }
    using RGBrgbErweiterung000::UpdateVektor_rgb;
    int UpdateVektor_rgb(double R, double G, double B, double* out) override;
};

// r, g, b, r^2, g^2, b^2, r^3, g^3, b^3.
class DLX_API RGBrgbErweiterung003 : public RGBrgbErweiterung000 {
public:
    RGBrgbErweiterung003() { Len_rgb = 9; }
    using RGBrgbErweiterung000::UpdateVektor_rgb;
    int UpdateVektor_rgb(double R, double G, double B, double* out) override;
};

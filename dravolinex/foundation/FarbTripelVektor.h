#pragma once

#include "dravolinex/foundation/Export.h"
#include "dravolinex/foundation/FarbTripel.h"

#include <vector>

// A growable list of colour triples. capacity and count are public: callers empty a vector by setting count to
// 0. Appends grow the storage by 250 zero triples when it is full. Element lookups outside 0 .. count - 1
// answer triple 0, which always exists (a zero triple on a vector without storage), so no lookup can reach
// outside the storage.
class DLX_API FarbTripelVektor {
public:
    int capacity = 0;
    int count = 0;

    // count 0; n zero triples of storage (none for a negative n).
    explicit FarbTripelVektor(int n = 0);
    virtual ~FarbTripelVektor() = default;

    FarbTripelVektor(const FarbTripelVektor&) = default;
    FarbTripelVektor& operator=(const FarbTripelVektor&) = default;

    // Resizes the storage to n triples (new ones zero, surplus ones dropped) and sets capacity to n; returns n.
    // count stays, except that it is lowered to n when it was larger. A negative n counts as 0.
    int Create(int n);
    // Appends the triple at index count; returns the new count.
    int AddFarbTripel(double first, double second, double third);
    // Triple i for 0 <= i < count, else triple 0.
    FarbTripel* GetElement(int i);
    const FarbTripel* GetElement(int i) const;
    FarbTripel* operator[](int i) { return GetElement(i); }
    const FarbTripel* operator[](int i) const { return GetElement(i); }

protected:
    // At least one element, so that triple 0 exists even at capacity 0.
    std::vector<FarbTripel> storage_;
};

// X, Y, Z triples.
class DLX_API CIE_XYZVektor : public FarbTripelVektor {
public:
    explicit CIE_XYZVektor(int n = 0) : FarbTripelVektor(n) {}
    int AddXYZ(double X, double Y, double Z) { return AddFarbTripel(X, Y, Z); }
    // Appends the XYZ of chromaticity (x, y) and luminance Y: (Y / y * x, Y, (1 - x - y) * Y / y) when Y > 0,
    // else (0, Y, 0).
    int AddxYy(double x, double Y, double y);
};

// x, Y, y triples.
class DLX_API CIE_xYyVektor : public FarbTripelVektor {
public:
    explicit CIE_xYyVektor(int n = 0) : FarbTripelVektor(n) {}
    // Appends (x, Y, y) as CIE_xYy computes them from X, Y, Z.
    int AddXYZ(double X, double Y, double Z);
};

// x, I, y triples.
class DLX_API CIE_xIyVektor : public FarbTripelVektor {
public:
    explicit CIE_xIyVektor(int n = 0) : FarbTripelVektor(n) {}
    // Appends (x, X + Y + Z, y) as CIE_xIy computes them from X, Y, Z.
    int AddXYZ(double X, double Y, double Z);
};

// L*, a*, b* triples.
class DLX_API CIE_LabVektor : public FarbTripelVektor {
public:
    explicit CIE_LabVektor(int n = 0) : FarbTripelVektor(n) {}
    int AddLab(double L, double a, double b) { return AddFarbTripel(L, a, b); }
};

// Camera R, G, B triples.
class DLX_API Sensor_RGBVektor : public FarbTripelVektor {
public:
    explicit Sensor_RGBVektor(int n = 0) : FarbTripelVektor(n) {}
    int AddRGB(double R, double G, double B) { return AddFarbTripel(R, G, B); }
};

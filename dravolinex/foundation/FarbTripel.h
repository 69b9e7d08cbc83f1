#pragma once

#include "dravolinex/foundation/Export.h"

// One colour measurement of no fixed colour space: the element type of every colour vector. Position 0, 1, 2
// holds X, Y, Z or R, G, B or L*, a*, b* (or x, Y, y and x, I, y), as the vector that stores it says.
class DLX_API FarbTripel {
public:
    double v[3] = {0.0, 0.0, 0.0};

    FarbTripel() = default;
    FarbTripel(double first, double second, double third) : v{first, second, third} {}
    virtual ~FarbTripel() = default;

    FarbTripel(const FarbTripel&) = default;
    FarbTripel& operator=(const FarbTripel&) = default;

    double& operator[](int i) { return v[i]; }
    const double& operator[](int i) const { return v[i]; }
};

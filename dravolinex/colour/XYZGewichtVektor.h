#pragma once

#include "dravolinex/colour/ColourList.h"
#include "dravolinex/foundation/Export.h"

// The weights of one patch in a fit, one per target channel (X, Y, Z; or x, Y, y; or x, I, y).
class DLX_API XYZGewicht {
public:
    double GewichtX = 0.0;
    double GewichtY = 0.0;
    double GewichtZ = 0.0;

    XYZGewicht() = default;
    XYZGewicht(double wX, double wY, double wZ) : GewichtX(wX), GewichtY(wY), GewichtZ(wZ) {}
    virtual ~XYZGewicht() = default;
    XYZGewicht(const XYZGewicht&) = default;
    XYZGewicht& operator=(const XYZGewicht&) = default;

    // Weights are never ordered or compared; both answer true so that containers accept them.
    bool operator<(const XYZGewicht&) const { return true; }
    bool operator==(const XYZGewicht&) const { return true; }

    // Weight of channel c (0, 1, 2).
    double Channel(int c) const { return c == 0 ? GewichtX : (c == 1 ? GewichtY : GewichtZ); }
};

// The weight list of a fit: one element per patch, in patch order.
class DLX_API XYZGewichtVektor : public ColourList<XYZGewicht> {
public:
    explicit XYZGewichtVektor(int n = 0) : ColourList(n) {}

    // Appends (wX, wY, wZ); returns the new AnzElemente.
    int AddGewicht(double wX, double wY, double wZ) {
        AppendSlot() = XYZGewicht(wX, wY, wZ);
        return ++AnzElemente;
    }
};

#pragma once

#include "dravolinex/colour/ColourList.h"
#include "dravolinex/colour/RGBErweiterung.h"
#include "dravolinex/foundation/Export.h"

// The term list of a chart: one term vector per patch, in patch order.
class DLX_API RGBErweiterungVektor : public ColourList<RGBErweiterung000> {
public:
    explicit RGBErweiterungVektor(int n = 0) : ColourList(n) {}

    // Appends a copy of e's Len terms; returns the new AnzElemente. A term count outside 0 .. 50 is clamped.
    int AddRGBErweiterung(const RGBErweiterung000* e);
    // Appends an element of n terms copied from v (n clamped to 0 .. 50); returns the new AnzElemente.
    int AddRGBErweiterung(int n, const double* v);
    // The term count of element 0; 0 for a list without elements.
    int GetRGBLen() const;
    // Element i for 0 <= i < AnzElemente, else element 0.
    RGBErweiterung000* GetRGBErweiterung(int i) { return GetElement(i); }
    const RGBErweiterung000* GetRGBErweiterung(int i) const { return GetElement(i); }
};

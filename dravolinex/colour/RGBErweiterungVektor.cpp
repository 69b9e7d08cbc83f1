#include "dravolinex/colour/RGBErweiterungVektor.h"

#include <algorithm>

int RGBErweiterungVektor::AddRGBErweiterung(const RGBErweiterung000* e) {
    return AddRGBErweiterung(e->Len, e->Terme);
}

int RGBErweiterungVektor::AddRGBErweiterung(int n, const double* v) {
    // v may point into this list, whose storage the append can move: copy first.
    RGBErweiterung000 element;
    element.Len = std::clamp(n, 0, kMaxTerme);
    std::copy_n(v, element.Len, element.Terme);
    AppendSlot() = element;
    return ++AnzElemente;
}

int RGBErweiterungVektor::GetRGBLen() const {
    return AnzElemente > 0 ? GetElement(0)->Len : 0;
}

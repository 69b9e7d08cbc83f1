#include "dravolinex/interpolation/BMFarbinterpolation035.h"

void BMFarbinterpolation035::RotBlauPass() {
    RunPass([this] { QuotientenStartT<BMFarbinterpolation035>(); }, [this] { RotBlauZeile(); }, false);
}

void BMFarbinterpolation035::RotBlauZeile() {
    QuotientenZeileT<BMFarbinterpolation035>();
}

void BMFarbinterpolation035::GruenPikIterationZeile() {
    GruenPikIterationZeileT<BMFarbinterpolation035>();
}

void BMFarbinterpolation035::RotBlauPikIterationZeile() {
    RotBlauPikIterationZeileT<BMFarbinterpolation035>();
}

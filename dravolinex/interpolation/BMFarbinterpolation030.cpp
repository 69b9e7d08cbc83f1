/*
 * Adds one threshold to 026's parameter exchange and instantiates the inherited row loops for this
 * class. The cell steps are not virtual; the loops reach them through a cast to the template
 * argument, so the versions declared here run only when this type is named.
 */
#include "dravolinex/interpolation/BMFarbinterpolation030.h"

#include "dravolinex/interpolation/InterpolationParameterIndex.h"

int BMFarbinterpolation030::SetParameter(int* ints, double* doubles) {
    BMFarbinterpolation026::SetParameter(ints, doubles);
    if (ints)
        RekursionsSchwelle = ints[dlx::interp::kInterp030Setting];
    return 1;
}

int BMFarbinterpolation030::GetParameter(int* ints, double* doubles) {
    BMFarbinterpolation026::GetParameter(ints, doubles);
    if (ints)
        ints[dlx::interp::kInterp030Setting] = RekursionsSchwelle;
    return 1;
}

void BMFarbinterpolation030::GruenKruemmungsZeile() {
    GruenKruemmungsZeileT<BMFarbinterpolation030>();
}

void BMFarbinterpolation030::GruenPikIterationZeile() {
    GruenPikIterationZeileT<BMFarbinterpolation030>();
}

void BMFarbinterpolation030::RotBlauPikIterationZeile() {
    RotBlauPikIterationZeileT<BMFarbinterpolation030>();
}

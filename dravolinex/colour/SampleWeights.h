#pragma once

#include "dravolinex/colour/XYZGewichtVektor.h"
#include "dravolinex/foundation/CIE_Types.h"
#include "dravolinex/foundation/Export.h"
#include "dravolinex/foundation/FarbTripelVektor.h"
#include "dravolinex/foundation/IVektor.h"

// Weight vectors of the calibration fits. The creating functions append to w (none clears it) and return 1.

// Appends n weights (1, 1, 1); nothing for n < 1.
DLX_API int CreateGewichtungsvektor000(int n, XYZGewichtVektor* w);
// One weight per patch: the L*a*b* distances (against white) between the patch's reference with X, Y or Z
// one unit lower and one unit higher. A large weight marks a channel where a unit error is a large Lab error.
DLX_API int CreateGewichtungsvektorLab(CIE_XYZVektor* xyz, CIE_XYZ* white, XYZGewichtVektor* w);
// For xYy targets (x, Y, y): the Lab distances of x and y stepped by 0.05 (chromaticities taken as X, Y, Z
// against the white scaled to a component sum of 1) and the lightness difference of Y stepped by 1.
DLX_API int CreateGewichtungsvektorLab(CIE_xYyVektor* xyy, CIE_XYZ* white, XYZGewichtVektor* w);

// The rescaling functions return 1 and change nothing when w and the second list differ in their number of
// elements, else 0.
// w := w * f, patch by patch and channel by channel.
DLX_API int MultipliziereGewichtungsvektor000(XYZGewichtVektor* w, XYZGewichtVektor* f);
// Per channel, with m the largest value of that channel in f (at least 0): w := w * max(m / k, f).
DLX_API int MultipliziereGewichtungsvektor001(XYZGewichtVektor* w, XYZGewichtVektor* f, double k);
// With s the root mean square of the Lab error lengths (divisor n - 1): the weights of a patch whose error
// length d exceeds s * k are multiplied by (d / s)^2.
DLX_API int MultipliziereGewichtungsvektor002(XYZGewichtVektor* w, CIE_LabVektor* e, double k);
// With s as above: the weights of a patch whose error length exceeds 2 s are multiplied by k. On a single
// patch (divisor 0) nothing changes.
DLX_API int MultipliziereGewichtungsvektor003(XYZGewichtVektor* w, CIE_LabVektor* e, double k);

// Zeroes the weights of the patches from <= i < to (a negative index addresses element 0). Returns -1 when
// to < from, -2 when to > AnzElemente (nothing changed), else 1.
DLX_API int GewichtungsvektorAusblendung(XYZGewichtVektor* w, int from, int to);
// Zeroes the weights of patch i where ex[i] is not 0, for i below the smaller of ex's length and AnzElemente.
// Returns 1.
DLX_API int GewichtungsvektorAusblendung(XYZGewichtVektor* w, IVektor* ex);

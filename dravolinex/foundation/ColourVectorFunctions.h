#pragma once

#include "dravolinex/foundation/CIE_Types.h"
#include "dravolinex/foundation/DMatrix.h"
#include "dravolinex/foundation/DVektor.h"
#include "dravolinex/foundation/FarbTripelVektor.h"
#include "dravolinex/foundation/IVektor.h"

// Conversions between colour vectors, L*a*b* derivatives, the XYZ-to-RGB matrix of a set of primaries, and
// the list tools of the colour fits. None reports an error: degenerate input gives infinite or NaN values.
// The conversions expect an empty destination (count 0): they size its storage to the source count and append.

// Append every source triple through CIE_xYyVektor::AddXYZ, CIE_xIyVektor::AddXYZ or CIE_XYZVektor::AddxYy.
int ConvertCIEXYZToCIExYy(CIE_XYZVektor* source, CIE_xYyVektor* destination);
int ConvertCIEXYZToCIExIy(CIE_XYZVektor* source, CIE_xIyVektor* destination);
int ConvertCIExYyToCIEXYZ(CIE_xYyVektor* source, CIE_XYZVektor* destination);
// Appends (x I, y I, (1 - x - y) I) for each source (x, I, y).
int ConvertCIExIyToCIEXYZ(CIE_xIyVektor* source, CIE_XYZVektor* destination);

// out[i] := component(varied input + 1) - component(varied input - 1) of sample i against white, through
// CIE_Lab::XYZInit (a difference over a step of 2, not divided by 2). out is created with the sample count.
// The name gives the component and the varied input: LY is L* over Y, aX is a* over X, and so on.
int CreateCIE_LabAbleitung_LY(CIE_XYZVektor* samples, const CIE_XYZ* white, DVektor* out);
int CreateCIE_LabAbleitung_aX(CIE_XYZVektor* samples, const CIE_XYZ* white, DVektor* out);
int CreateCIE_LabAbleitung_aY(CIE_XYZVektor* samples, const CIE_XYZ* white, DVektor* out);
int CreateCIE_LabAbleitung_bY(CIE_XYZVektor* samples, const CIE_XYZ* white, DVektor* out);
int CreateCIE_LabAbleitung_bZ(CIE_XYZVektor* samples, const CIE_XYZ* white, DVektor* out);

// out := the XYZ-to-RGB matrix of the primaries under which each primary has only its own channel and the white
// maps to (1, 1, 1). Each row is solved through MInvers (tolerance 0.001, 1000 steps), so it is exact to that
// tolerance. out is made 3 x 3 when it is not. Returns 1, also when an inversion missed its tolerance.
int TM_EBU_von_XYZ_nach_RGB(const CIE_XYZ* red, const CIE_XYZ* green, const CIE_XYZ* blue, const CIE_XYZ* white,
                            DMatrix* out);
// The same with the white scaled to X = whiteScale, mapping it to (level, level, level).
int TM_EBU_von_XYZ_nach_RGB(const CIE_XYZ* red, const CIE_XYZ* green, const CIE_XYZ* blue, const CIE_XYZ* white,
                            double whiteScale, double level, DMatrix* out);

// destination := the source without the triples whose index lies in [from, to); expects
// 0 <= from <= to <= source count. Returns 1.
int RGBBereichsAusblendung(FarbTripelVektor* source, FarbTripelVektor* destination, int from, int to);
// destination := the triples i below min(source count, flags->n) whose flag is 0. Returns 1.
int RGBBereichsAusblendung(FarbTripelVektor* source, FarbTripelVektor* destination, IVektor* flags);

// Labels the triples by groups of equal colour up to brightness: -1 for a triple whose R + G + B lies below
// the integer part of 3 * darkness, leader index + 1 for a triple that, scaled by the ratio of the sums, lies
// within 2 % of an earlier leader's length, 0 for a leader. Returns the number of leaders.
int RGBVektorKorrelation(FarbTripelVektor* triples, double darkness, IVektor* labels);

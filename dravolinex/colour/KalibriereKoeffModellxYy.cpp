/*
 * Fits a colour matrix K from measured chart colours to reference values, then reports Lab errors
 * and the white the fit yields. Both families share the preparation: read the reference white,
 * shading-correct the measured colours in place, expand them into two term lists. They differ in
 * the target space, in the weights on offer and in whether the evaluation takes the prepared lists
 * or the colours plus expansion. A fit works in the expansion object's own buffers, so two fits on
 * one model must not overlap.
 */
#include "dravolinex/colour/KalibriereKoeffModellxYy.h"

#include "dravolinex/colour/CalibrationLeastSquares.h"
#include "dravolinex/colour/ChartShading.h"
#include "dravolinex/colour/SampleWeights.h"
#include "dravolinex/colour/WhiteAndLabError.h"
#include "dravolinex/colour/XYZGewichtVektor.h"
#include "dravolinex/foundation/ColourVectorFunctions.h"

namespace {

constexpr int kWhite = 113;
constexpr int kChart = 240;

enum class Terms { RGB, Chromaticity };

// Each pass overwrites the term buffers of e, which works because AddRGBErweiterung copies the
// values into t. An empty rgb gives an empty t and still returns 1.
int FillTerms(RGBrgbErweiterung000* e, Sensor_RGBVektor* rgb, RGBErweiterungVektor* t, Terms which) {
    t->AnzElemente = 0;
    if (e == nullptr)
        return -1;
    for (int i = 0; i < rgb->count; ++i) {
        const FarbTripel* p = rgb->GetElement(i);
        Sensor_RGB colour(p->v[0], p->v[1], p->v[2]);
        if (which == Terms::RGB) {
            e->InitVektor_RGB(&colour);
            t->AddRGBErweiterung(e->Len_RGB, e->Terme_RGB);
        } else {
            e->InitVektor_rgb(&colour);
            t->AddRGBErweiterung(e->Len_rgb, e->Terme_rgb);
        }
    }
    return 1;
}

// Steps shared by both families up to the fit: chart white, shading correction, term lists, uniform weights
// with the exclusion. K is re-created for the chromaticity terms.
struct Prepared {
    // Reference white of the chart, used for the Lab errors and, in the weighted fit, for the Lab
    // weights. It is not the fitted white returned through weiss.
    CIE_XYZ W;
    RGBErweiterungVektor tRGB{kChart};
    RGBErweiterungVektor trgb{kChart};
    XYZGewichtVektor w{kChart};
};

// The term lists must be built after CC240Kalibrierung2, because it changes rgb and the fit has to
// see the corrected colours. The caller's vector stays corrected, so a second fit on it starts
// from those values. The results of FillTerms can be dropped since callers have already ruled out
// a null e.
void Prepare(RGBrgbErweiterung000* e, Sensor_RGBVektor* rgb, CIE_XYZVektor* xyz, Prepared& p) {
    CCGetWeiss(kWhite, xyz, &p.W);
    CC240Kalibrierung2(xyz, rgb);
    FillTerms(e, rgb, &p.tRGB, Terms::RGB);
    FillTerms(e, rgb, &p.trgb, Terms::Chromaticity);
}

// The exclusion works on existing weights, so it has to follow their creation.
void UniformWeights(XYZGewichtVektor* w, int from, int to) {
    CreateGewichtungsvektor000(kChart, w);
    GewichtungsvektorAusblendung(w, from, to); // an invalid range excludes nothing
}

} // namespace

KalibriereKoeffModellxYy000::~KalibriereKoeffModellxYy000() = default;
KalibriereKoeffModellxIy000::~KalibriereKoeffModellxIy000() = default;

int KalibriereKoeffModellxYy000::InitErweiterungsVektor_RGB(Sensor_RGBVektor* rgb, RGBErweiterungVektor* t) {
    return FillTerms(Erweiterung.get(), rgb, t, Terms::RGB);
}

int KalibriereKoeffModellxYy000::InitErweiterungsVektor_rgb(Sensor_RGBVektor* rgb, RGBErweiterungVektor* t) {
    return FillTerms(Erweiterung.get(), rgb, t, Terms::Chromaticity);
}

int KalibriereKoeffModellxYy000::Fit(Sensor_RGBVektor* rgb, CIE_XYZVektor* xyz, CIE_XYZ* weiss, int from, int to,
                                     DMatrix* K, CIE_LabVektor* lab, bool labWeights) {
    // Emptied before the first exit, so that a model without an expansion leaves no errors from an
    // earlier run.
    lab->count = 0;
    if (!Erweiterung)
        return -1;
    Prepared p;
    Prepare(Erweiterung.get(), rgb, xyz, p);
    CIE_xYyVektor target(xyz->count);
    ConvertCIEXYZToCIExYy(xyz, &target);
    if (labWeights) {
        // These weights depend on the xYy targets and the chart white, so both must be ready
        // before this call.
        CreateGewichtungsvektorLab(&target, &p.W, &p.w);
        GewichtungsvektorAusblendung(&p.w, from, to);
    } else {
        UniformWeights(&p.w, from, to);
    }
    K->Create(3, Erweiterung->Len_rgb);
    bool ok = CCKoeffizientenMatrixMitG(&target, &p.tRGB, &p.trgb, &p.w, K) == 1;
    // The call stands left of "&& ok" so that it still runs after a failed fit; swapping the
    // operands would skip it and leave lab and weiss unfilled.
    ok = CCLabDifferenz(xyz, &p.tRGB, &p.trgb, &p.W, K, lab) == 1 && ok;
    ok = CCGetWeiss(kWhite, &p.tRGB, &p.trgb, K, weiss) == 1 && ok;
    return ok && dlx::IsUsableWhite(weiss) ? 1 : -1;
}

int KalibriereKoeffModellxYy000::KalibriereKoeffModell_SU(Sensor_RGBVektor* rgb, CIE_XYZVektor* xyz, CIE_XYZ* weiss,
                                                          int from, int to, DMatrix* K, CIE_LabVektor* lab) {
    return Fit(rgb, xyz, weiss, from, to, K, lab, false);
}

int KalibriereKoeffModellxYy000::KalibriereKoeffModell_SG(Sensor_RGBVektor* rgb, CIE_XYZVektor* xyz, CIE_XYZ* weiss,
                                                          int from, int to, DMatrix* K, CIE_LabVektor* lab) {
    return Fit(rgb, xyz, weiss, from, to, K, lab, true);
}

int KalibriereKoeffModellxIy000::InitErweiterungsVektor_RGB(Sensor_RGBVektor* rgb, RGBErweiterungVektor* t) {
    return FillTerms(Erweiterung.get(), rgb, t, Terms::RGB);
}

int KalibriereKoeffModellxIy000::InitErweiterungsVektor_rgb(Sensor_RGBVektor* rgb, RGBErweiterungVektor* t) {
    return FillTerms(Erweiterung.get(), rgb, t, Terms::Chromaticity);
}

int KalibriereKoeffModellxIy000::KalibriereKoeffModell_SU(Sensor_RGBVektor* rgb, CIE_XYZVektor* xyz, CIE_XYZ* weiss,
                                                          int from, int to, DMatrix* K, CIE_LabVektor* lab) {
    lab->count = 0;
    if (!Erweiterung)
        return -1;
    Prepared p;
    Prepare(Erweiterung.get(), rgb, xyz, p);
    CIE_xIyVektor target(xyz->count);
    ConvertCIEXYZToCIExIy(xyz, &target);
    UniformWeights(&p.w, from, to);
    K->Create(3, Erweiterung->Len_rgb);
    bool ok = CCKoeffizientenMatrixMitG(&target, &p.tRGB, &p.trgb, &p.w, K) == 1;
    // Unlike the xYy fit, this evaluation gets the colours and the expansion instead of the term
    // lists. It relies on rgb having been corrected in place by Prepare.
    ok = CCLabDifferenz(xyz, rgb, Erweiterung.get(), &p.W, K, lab) == 1 && ok;
    ok = CCGetWeiss1(kWhite, rgb, Erweiterung.get(), K, weiss) == 1 && ok;
    return ok && dlx::IsUsableWhite(weiss) ? 1 : -1;
}

int KalibriereKoeffModellxIy000::KalibriereKoeffModell_SG(Sensor_RGBVektor* rgb, CIE_XYZVektor* xyz, CIE_XYZ* weiss,
                                                          int from, int to, DMatrix* K, CIE_LabVektor* lab) {
    // This is a virtual call, so a derived class that overrides only _SU changes _SG as well.
    return KalibriereKoeffModell_SU(rgb, xyz, weiss, from, to, K, lab);
}

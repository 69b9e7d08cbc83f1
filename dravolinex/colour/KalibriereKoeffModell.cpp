/*
 * Fits the matrix that takes expanded sensor colours to reference XYZ, then reports the fitted
 * white and the Lab errors. The public procedures only choose options for two routines: Weighted
 * keeps all patches in the lists and gives excluded ones weight 0, while Coupled fits on shortened
 * lists. Both take the chart white from the references, expand the colours, size K, fit and finish
 * in Report. A failed fit does not stop the run; it is carried along in ok and turns the result
 * into -1.
 */
#include "dravolinex/colour/KalibriereKoeffModell.h"

#include "dravolinex/colour/CalibrationLeastSquares.h"
#include "dravolinex/colour/SampleWeights.h"
#include "dravolinex/colour/WhiteAndLabError.h"
#include "dravolinex/colour/XYZGewichtVektor.h"
#include "dravolinex/foundation/ColourVectorFunctions.h"

// The patches that take no part in a fit: a range (from <= i < to) or an exclusion vector. The vector forms
// also take their Lab errors against the fitted white.
struct KalibriereKoeffModell000::Exclusion {
    // When set, this selects the vector form and from and to are ignored.
    IVektor* ex = nullptr;
    int from = 0;
    int to = 0;

    // An invalid range is refused by the weight function and excludes nothing.
    void ZeroWeights(XYZGewichtVektor* w) const {
        if (ex != nullptr)
            GewichtungsvektorAusblendung(w, ex);
        else
            GewichtungsvektorAusblendung(w, from, to);
    }
    void Select(FarbTripelVektor* in, FarbTripelVektor* out) const {
        if (ex != nullptr)
            RGBBereichsAusblendung(in, out, ex);
        else
            RGBBereichsAusblendung(in, out, from, to);
    }
    // Only the vector form measures its errors against the white that the fit itself produced.
    bool AgainstFittedWhite() const { return ex != nullptr; }
};

KalibriereKoeffModell000::~KalibriereKoeffModell000() = default;

int KalibriereKoeffModell000::InitRGBErweiterungsVektor(Sensor_RGBVektor* rgb, RGBErweiterungVektor* t) {
    // Emptied before the expansion is tested, so a model without one leaves no old terms behind.
    t->AnzElemente = 0;
    if (!Erweiterung)
        return -1;
    for (int i = 0; i < rgb->count; ++i) {
        const FarbTripel* p = rgb->GetElement(i);
        // The one expansion object is refilled for each colour in turn, and the terms enter t in
        // the order of rgb.
        Sensor_RGB colour(p->v[0], p->v[1], p->v[2]);
        Erweiterung->InitVektor(&colour);
        t->AddRGBErweiterung(Erweiterung.get());
    }
    return 1;
}

bool KalibriereKoeffModell000::Report(CIE_XYZVektor* xyz, RGBErweiterungVektor* t, const CIE_XYZ& chartWhite,
                                      const Exclusion& exclusion, DMatrix* K, CIE_XYZ* weiss, CIE_LabVektor* lab) {
    // The fitted white has to be formed first, because the Lab errors below may be taken against
    // it.
    bool asDescribed = CCGetWeiss(WeissIndex, t, K, weiss) == 1;
    CIE_XYZ labWhite = chartWhite;
    if (exclusion.AgainstFittedWhite()) {
        // An unusable fitted white leaves labWhite at the chart white: the errors are still
        // computed, but the result is reported as not as described.
        if (dlx::IsUsableWhite(weiss))
            labWhite = *weiss;
        else
            asDescribed = false;
    }
    // CCLabDifferenz stands left of && so that lab is filled even when asDescribed is already
    // false.
    return CCLabDifferenz(xyz, t, &labWhite, K, lab) == 1 && asDescribed;
}

int KalibriereKoeffModell000::Weighted(Sensor_RGBVektor* rgb, CIE_XYZVektor* xyz, CIE_XYZ* weiss,
                                       const Exclusion& exclusion, DMatrix* K, CIE_LabVektor* lab, Weighting weighting,
                                       bool refit) {
    // Emptied before the first return, so a caller never finds the errors of an earlier fit after
    // -1.
    lab->count = 0;
    if (!Erweiterung)
        return -1;
    const int n = xyz->count;
    CIE_XYZ W;
    // The white comes from the complete reference list, so excluding the white patch does not
    // change it.
    CCGetWeiss(WeissIndex, xyz, &W);

    RGBErweiterungVektor t(n);
    InitRGBErweiterungsVektor(rgb, &t);
    XYZGewichtVektor w(n);
    // Uniform weights do not depend on the references; the Lab weights are derived from them and
    // the chart white.
    if (weighting == Weighting::Uniform)
        CreateGewichtungsvektor000(n, &w);
    else
        CreateGewichtungsvektorLab(xyz, &W, &w);
    // Zeroing follows the creation of the weights. Excluded patches stay in the lists, so indices,
    // WeissIndex among them, keep their meaning.
    exclusion.ZeroWeights(&w);

    // An empty term list has no term count of its own; K keeps the model's shape all the same.
    const int L = t.AnzElemente > 0 ? t.GetRGBLen() : Erweiterung->Len;
    K->Create(3, L);
    bool ok = CCKoeffizientenMatrixMitG(xyz, &t, &w, K) == 1;
    // Report stands left of && so that weiss and lab are formed even after an unsuccessful fit.
    ok = Report(xyz, &t, W, exclusion, K, weiss, lab) && ok;
    if (!refit)
        return ok ? 1 : -1;

    // One refit: badly fitted patches count ten times; excluded ones stay at weight 0.
    MultipliziereGewichtungsvektor003(&w, lab, 10.0);
    exclusion.ZeroWeights(&w);
    K->Create(3, L);
    // The first pass was needed for its errors in lab, which steered the weights. ok is set anew
    // here, so the result describes the refit, whose K, weiss and lab replace the earlier ones.
    ok = CCKoeffizientenMatrixMitG(xyz, &t, &w, K) == 1;
    ok = Report(xyz, &t, W, exclusion, K, weiss, lab) && ok;
    return ok ? 1 : -1;
}

int KalibriereKoeffModell000::Coupled(Sensor_RGBVektor* rgb, CIE_XYZVektor* xyz, CIE_XYZ* weiss,
                                      const Exclusion& exclusion, DMatrix* K, CIE_LabVektor* lab) {
    lab->count = 0;
    if (!Erweiterung)
        return -1;
    const int n = xyz->count;
    CIE_XYZ W;
    CCGetWeiss(WeissIndex, xyz, &W);

    Sensor_RGBVektor rgbSel(n);
    CIE_XYZVektor xyzSel(n);
    // The same exclusion is applied to both lists, which keeps each colour paired with its
    // reference.
    exclusion.Select(rgb, &rgbSel);
    exclusion.Select(xyz, &xyzSel);
    // Two expansions are needed: tSel feeds the fit, and tAll lets Report cover every patch and
    // find the white one by its index in the whole chart.
    RGBErweiterungVektor tAll(n), tSel(n);
    InitRGBErweiterungsVektor(rgb, &tAll);
    InitRGBErweiterungsVektor(&rgbSel, &tSel);

    // Taken from the expansion, not from a term list, so K has its shape even when no patch is
    // kept.
    const int L = Erweiterung->Len;
    K->Create(3, L);
    bool ok = CCKoeffizientenMatrix_Krl(&xyzSel, &tSel, &W, K) == 1;
    ok = Report(xyz, &tAll, W, exclusion, K, weiss, lab) && ok;
    return ok ? 1 : -1;
}

int KalibriereKoeffModell000::KalibriereKoeffModell_SU(Sensor_RGBVektor* rgb, CIE_XYZVektor* xyz, CIE_XYZ* weiss,
                                                       int from, int to, DMatrix* K, CIE_LabVektor* lab) {
    return Weighted(rgb, xyz, weiss, Exclusion{nullptr, from, to}, K, lab, Weighting::Uniform, false);
}

int KalibriereKoeffModell000::KalibriereKoeffModell_SG(Sensor_RGBVektor* rgb, CIE_XYZVektor* xyz, CIE_XYZ* weiss,
                                                       int from, int to, DMatrix* K, CIE_LabVektor* lab) {
    return Weighted(rgb, xyz, weiss, Exclusion{nullptr, from, to}, K, lab, Weighting::LabSensitivity, false);
}

int KalibriereKoeffModell000::KalibriereKoeffModell_SGG(Sensor_RGBVektor* rgb, CIE_XYZVektor* xyz, CIE_XYZ* weiss,
                                                        int from, int to, DMatrix* K, CIE_LabVektor* lab) {
    return Weighted(rgb, xyz, weiss, Exclusion{nullptr, from, to}, K, lab, Weighting::LabSensitivity, true);
}

int KalibriereKoeffModell000::KalibriereKoeffModell_K(Sensor_RGBVektor* rgb, CIE_XYZVektor* xyz, CIE_XYZ* weiss,
                                                      int from, int to, DMatrix* K, CIE_LabVektor* lab) {
    return Coupled(rgb, xyz, weiss, Exclusion{nullptr, from, to}, K, lab);
}

// Exclusion{ex} leaves from and to at 0, so a null ex behaves as the range form with 0 and 0 and
// takes its errors against the chart white.
int KalibriereKoeffModell000::KalibriereKoeffModell_SU(Sensor_RGBVektor* rgb, CIE_XYZVektor* xyz, CIE_XYZ* weiss,
                                                       IVektor* ex, DMatrix* K, CIE_LabVektor* lab) {
    return Weighted(rgb, xyz, weiss, Exclusion{ex}, K, lab, Weighting::Uniform, false);
}

int KalibriereKoeffModell000::KalibriereKoeffModell_SG(Sensor_RGBVektor* rgb, CIE_XYZVektor* xyz, CIE_XYZ* weiss,
                                                       IVektor* ex, DMatrix* K, CIE_LabVektor* lab) {
    return Weighted(rgb, xyz, weiss, Exclusion{ex}, K, lab, Weighting::LabSensitivity, false);
}

// The errors that steer this refit are taken against the first pass's fitted white if it is
// usable, so the range form may raise the weight of other patches.
int KalibriereKoeffModell000::KalibriereKoeffModell_SGG(Sensor_RGBVektor* rgb, CIE_XYZVektor* xyz, CIE_XYZ* weiss,
                                                        IVektor* ex, DMatrix* K, CIE_LabVektor* lab) {
    return Weighted(rgb, xyz, weiss, Exclusion{ex}, K, lab, Weighting::LabSensitivity, true);
}

// The vector decides which patches enter the fit and which white the errors use; the coupled fit
// itself is still given the chart white.
int KalibriereKoeffModell000::KalibriereKoeffModell_K(Sensor_RGBVektor* rgb, CIE_XYZVektor* xyz, CIE_XYZ* weiss,
                                                      IVektor* ex, DMatrix* K, CIE_LabVektor* lab) {
    return Coupled(rgb, xyz, weiss, Exclusion{ex}, K, lab);
}

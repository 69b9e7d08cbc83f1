/*
 * Evaluates a calibration fit patch by patch, measures its Lab error against reference patches,
 * and scales or copies patch lists for white balance. A fit is evaluated in one of three ways: a
 * plain matrix product, an xYy form using two term lists, or ComputeXYZ1 of an expansion object.
 * The white getters return that result for one patch, while the error functions run it over the
 * whole reference list and compare in Lab. Error lists are emptied before the checks, so a refused
 * call leaves no stale results; the balance and copy functions append instead.
 */
#include "dravolinex/colour/WhiteAndLabError.h"

#include <cmath>

namespace {

// K has 3 rows and at least L columns, so K t reads inside K.
bool FitsTerms(const DMatrix* K, int L) {
    // K may be wider than L, because Apply takes its row step from K->columns and ignores the
    // surplus columns.
    return K->rows == 3 && K->columns >= L && K->data != nullptr;
}

// p := K t over the first L terms.
inline void Apply(const DMatrix* K, const double* t, int L, double p[3]) {
    for (int c = 0; c < 3; ++c) {
        // With 10 columns and L = 4, row 2 starts at element 20 and elements 20 to 23 are used;
        // stepping by L would read the wrong row.
        const double* row = K->data + static_cast<std::size_t>(c) * static_cast<std::size_t>(K->columns);
        double sum = 0.0;
        for (int j = 0; j < L; ++j)
            sum += row[j] * t[j];
        p[c] = sum;
    }
}

// The t2 terms are read across every column of K without asking for that list's length, so
// kMaxTerme bounds the read; the lower bound L1 covers the t1 terms.
bool FitsTwoLists(const DMatrix* K, int L1) {
    return K->rows == 3 && K->columns <= kMaxTerme && K->columns >= L1 && K->data != nullptr;
}

// The xYy evaluation of one patch: Y over the L1 RGB terms t1, x and y over all columns on the terms t2.
void EvaluateXYy(const DMatrix* K, const double* t1, int L1, const double* t2, double p[3]) {
    const int c = K->columns;
    const double* row0 = K->data;
    const double* row1 = K->data + c;
    const double* row2 = K->data + 2 * c;
    double Y = 0.0;
    for (int j = 0; j < L1; ++j)
        Y += t1[j] * row1[j];
    double x = 0.0, y = 0.0;
    for (int j = 0; j < c; ++j) {
        x += t2[j] * row0[j];
        y += t2[j] * row2[j];
    }
    // A y of 0 has no XYZ on the line of this Y; it counts as black chroma like a non-positive Y.
    if (Y > 0 && y != 0) {
        p[0] = x * Y / y;
        p[2] = (1.0 - x - y) * Y / y;
    } else {
        p[0] = 0.0;
        p[2] = 0.0;
    }
    // Y is passed on as computed, even when it is zero or negative and X and Z were set to 0.
    p[1] = Y;
}

CIE_Lab LabOf(const double* v, const CIE_XYZ* white) {
    CIE_Lab lab;
    lab.XYZInit(v[0], v[1], v[2], white);
    return lab;
}

// The sign tells the direction of the error: a reference L of 50 against a fitted L of 48 appends
// +2, so a positive L difference means the fit is too dark.
void AppendDifference(const FarbTripel* ref, const double p[3], const CIE_XYZ* white, CIE_LabVektor* out) {
    const CIE_Lab r = LabOf(ref->v, white);
    const CIE_Lab f = LabOf(p, white);
    out->AddLab(r.L - f.L, r.a - f.a, r.b - f.b);
}

enum class ChannelError { PerChannel, Distance, Squared };

// Common loop of the three CCLabDifferenzXYZ variants, which differ only in kind. Patch i of ref
// is compared with the fit from patch i of t, so both lists must hold the patches in the same
// order.
int ChannelErrors(FarbTripelVektor* ref, RGBErweiterungVektor* t, CIE_XYZ* white, DMatrix* K, XYZGewichtVektor* out,
                  ChannelError kind) {
    out->AnzElemente = 0;
    const int L = t->GetRGBLen();
    if (!dlx::IsUsableWhite(white) || !FitsTerms(K, L))
        return -1;
    for (int i = 0; i < ref->count; ++i) {
        const FarbTripel* reference = ref->GetElement(i);
        double p[3];
        Apply(K, t->GetRGBErweiterung(i)->Terme, L, p);
        const CIE_Lab r = LabOf(reference->v, white);
        if (kind == ChannelError::PerChannel) {
            double e[3];
            for (int c = 0; c < 3; ++c) {
                // Only channel c is taken from the fit and the other two stay at the reference, so
                // e[c] isolates that channel's share. A fit that is off in X alone gives an error
                // in e[0] and zero in the other two.
                double mixed[3] = {reference->v[0], reference->v[1], reference->v[2]};
                mixed[c] = p[c];
                const CIE_Lab f = LabOf(mixed, white);
                e[c] = r.Abstand(&f);
            }
            out->AddGewicht(e[0], e[1], e[2]);
        } else {
            const CIE_Lab f = LabOf(p, white);
            const double e = r.Abstand(&f);
            // Squaring makes large errors count more: distances of 1 and 3 become 1 and 9. The one
            // value fills all three weights because it belongs to the patch as a whole.
            const double v = kind == ChannelError::Distance ? e : e * e;
            out->AddGewicht(v, v, v);
        }
    }
    return 1;
}

void AppendScaled(FarbTripelVektor* in, double f0, double f1, double f2, FarbTripelVektor* out) {
    // The count is fixed before anything is appended, so the loop does not follow the growth of
    // out when both are the same vector.
    const int n = in->count;
    out->Create(n);
    for (int i = 0; i < n; ++i) {
        const FarbTripel v = *in->GetElement(i); // a copy: in may be out, whose storage the append can move
        out->AddFarbTripel(v.v[0] * f0, v.v[1] * f1, v.v[2] * f2);
    }
}

// Works on the common triple base, so the values move between vector types with no colour
// conversion.
void AppendCopy(FarbTripelVektor* in, FarbTripelVektor* out) {
    const int n = in->count;
    out->Create(n);
    for (int i = 0; i < n; ++i) {
        const FarbTripel v = *in->GetElement(i);
        out->AddFarbTripel(v.v[0], v.v[1], v.v[2]);
    }
}

} // namespace

bool dlx::IsUsableWhite(const CIE_XYZ* white) {
    const double c[3] = {white->X, white->Y, white->Z};
    for (double v : c)
        if (!(v > 0.0) || !std::isfinite(v))
            return false;
    return true;
}

int CCGetWeiss(CIE_XYZVektor* v, CIE_XYZ* out) {
    return CCGetWeiss(kWeissIndex240, v, out);
}

int CCGetWeiss(int w, CIE_XYZVektor* v, CIE_XYZ* out) {
    const FarbTripel* p = v->GetElement(w);
    *out = CIE_XYZ(p->v[0], p->v[1], p->v[2]);
    return 1;
}

int CCGetWeiss(Sensor_RGBVektor* v, Sensor_RGB* out) {
    return CCGetWeiss(kWeissIndex240, v, out);
}

int CCGetWeiss(int w, Sensor_RGBVektor* v, Sensor_RGB* out) {
    const FarbTripel* p = v->GetElement(w);
    *out = Sensor_RGB(p->v[0], p->v[1], p->v[2]);
    return 1;
}

int CCGetWeiss(RGBErweiterungVektor* t, DMatrix* K, CIE_XYZ* out) {
    return CCGetWeiss(kWeissIndex240, t, K, out);
}

int CCGetWeiss(int w, RGBErweiterungVektor* t, DMatrix* K, CIE_XYZ* out) {
    const int L = t->GetRGBLen();
    // Checked before out is written, so the caller's value survives a refusal.
    if (!FitsTerms(K, L))
        return -1;
    double p[3];
    Apply(K, t->GetRGBErweiterung(w)->Terme, L, p);
    *out = CIE_XYZ(p[0], p[1], p[2]);
    return 1;
}

int CCGetWeiss(RGBErweiterungVektor* t1, RGBErweiterungVektor* t2, DMatrix* K, CIE_XYZ* out) {
    return CCGetWeiss(kWeissIndex240, t1, t2, K, out);
}

int CCGetWeiss(int w, RGBErweiterungVektor* t1, RGBErweiterungVektor* t2, DMatrix* K, CIE_XYZ* out) {
    const int L1 = t1->GetRGBLen();
    if (!FitsTwoLists(K, L1))
        return -1;
    double p[3];
    // The same index w goes into both lists, so t1 and t2 must describe the same patches in the
    // same order.
    EvaluateXYy(K, t1->GetRGBErweiterung(w)->Terme, L1, t2->GetRGBErweiterung(w)->Terme, p);
    *out = CIE_XYZ(p[0], p[1], p[2]);
    return 1;
}

int CCGetWeiss1(Sensor_RGBVektor* rgb, RGBrgbErweiterung000* e, DMatrix* K, CIE_XYZ* out) {
    return CCGetWeiss1(kWeissIndex240, rgb, e, K, out);
}

// K is not checked here; that is left to ComputeXYZ1, which writes straight into the members of
// out and whose result tells the caller whether they can be used.
int CCGetWeiss1(int w, Sensor_RGBVektor* rgb, RGBrgbErweiterung000* e, DMatrix* K, CIE_XYZ* out) {
    const FarbTripel* p = rgb->GetElement(w);
    return e->ComputeXYZ1(p->v[0], p->v[1], p->v[2], K, out->X, out->Y, out->Z);
}

int CCLabDifferenz(FarbTripelVektor* ref, RGBErweiterungVektor* t, CIE_XYZ* white, DMatrix* K, CIE_LabVektor* out) {
    out->count = 0;
    const int L = t->GetRGBLen();
    if (!dlx::IsUsableWhite(white) || !FitsTerms(K, L))
        return -1;
    for (int i = 0; i < ref->count; ++i) {
        double p[3];
        Apply(K, t->GetRGBErweiterung(i)->Terme, L, p);
        AppendDifference(ref->GetElement(i), p, white, out);
    }
    return 1;
}

int CCLabDifferenz(FarbTripelVektor* ref, RGBErweiterungVektor* t1, RGBErweiterungVektor* t2, CIE_XYZ* white,
                   DMatrix* K, CIE_LabVektor* out) {
    out->count = 0;
    const int L1 = t1->GetRGBLen();
    if (!dlx::IsUsableWhite(white) || !FitsTwoLists(K, L1))
        return -1;
    for (int i = 0; i < ref->count; ++i) {
        double p[3];
        EvaluateXYy(K, t1->GetRGBErweiterung(i)->Terme, L1, t2->GetRGBErweiterung(i)->Terme, p);
        AppendDifference(ref->GetElement(i), p, white, out);
    }
    return 1;
}

// K is judged only through the result of ComputeXYZ1, so an empty ref returns 1 without K having
// been looked at.
int CCLabDifferenz(FarbTripelVektor* ref, Sensor_RGBVektor* rgb, RGBrgbErweiterung000* e, CIE_XYZ* white, DMatrix* K,
                   CIE_LabVektor* out) {
    out->count = 0;
    if (!dlx::IsUsableWhite(white))
        return -1;
    for (int i = 0; i < ref->count; ++i) {
        const FarbTripel* c = rgb->GetElement(i);
        double p[3];
        if (e->ComputeXYZ1(c->v[0], c->v[1], c->v[2], K, p[0], p[1], p[2]) != 1) {
            // Drops the differences already appended for earlier patches, so the caller gets
            // either the whole list or an empty one.
            out->count = 0;
            return -1;
        }
        AppendDifference(ref->GetElement(i), p, white, out);
    }
    return 1;
}

int CCLabDifferenzXYZ(FarbTripelVektor* ref, RGBErweiterungVektor* t, CIE_XYZ* white, DMatrix* K,
                      XYZGewichtVektor* out) {
    return ChannelErrors(ref, t, white, K, out, ChannelError::PerChannel);
}

int CCLabDifferenzXYZ1(FarbTripelVektor* ref, RGBErweiterungVektor* t, CIE_XYZ* white, DMatrix* K,
                       XYZGewichtVektor* out) {
    return ChannelErrors(ref, t, white, K, out, ChannelError::Distance);
}

int CCLabDifferenzXYZ2(FarbTripelVektor* ref, RGBErweiterungVektor* t, CIE_XYZ* white, DMatrix* K,
                       XYZGewichtVektor* out) {
    return ChannelErrors(ref, t, white, K, out, ChannelError::Squared);
}

// The factors are applied as given, with no test for zero or negative values; the caller must have
// formed them already.
int CCWeissAbgleich(CIE_XYZVektor* in, CIE_XYZ* f, CIE_XYZVektor* out) {
    AppendScaled(in, f->X, f->Y, f->Z, out);
    return 0;
}

int CCWeissAbgleich(Sensor_RGBVektor* in, Sensor_RGB* w, Sensor_RGBVektor* out) {
    const double wR = w->R, wG = w->G, wB = w->B; // w may be an element of in
    double f[3] = {1.0, 1.0, 1.0};
    // One unusable channel switches off the balance for all three, which avoids a division by zero
    // and leaves the triples unscaled. A white of (200, 250, 125) has m = 250 and factors (1.25,
    // 1, 2), so it becomes (250, 250, 250); no factor is below 1.
    if (wR > 0 && wG > 0 && wB > 0) {
        const double m = std::fmax(std::fmax(wR, wG), wB);
        f[0] = m / wR;
        f[1] = m / wG;
        f[2] = m / wB;
    }
    AppendScaled(in, f[0], f[1], f[2], out);
    return 0;
}

int CCWeissAbgleich(Sensor_RGBVektor* in, int w, Sensor_RGBVektor* out) {
    const FarbTripel* p = in->GetElement(w);
    // The patch is copied into a local white, so the balance does not depend on the storage of in
    // while out is being filled.
    Sensor_RGB white(p->v[0], p->v[1], p->v[2]);
    return CCWeissAbgleich(in, &white, out);
}

int CCWeissAbgleichNorm(Sensor_RGBVektor* in, int w, Sensor_RGBVektor* out) {
    const FarbTripel white = *in->GetElement(w);
    double f[3] = {1.0, 1.0, 1.0};
    // The target level is 1 instead of the largest channel, so the overall scale changes too: a
    // white of (0.5, 0.8, 0.25) gives factors (2, 1.25, 4).
    if (white.v[0] > 0 && white.v[1] > 0 && white.v[2] > 0)
        for (int c = 0; c < 3; ++c)
            f[c] = 1.0 / white.v[c];
    AppendScaled(in, f[0], f[1], f[2], out);
    return 0;
}

// The numbers are only relabelled: an XYZ triple (40, 50, 30) arrives as RGB (40, 50, 30).
int CCBlindCopy(CIE_XYZVektor* in, Sensor_RGBVektor* out) {
    AppendCopy(in, out);
    return 0;
}

int CCBlindCopy(Sensor_RGBVektor* in, CIE_XYZVektor* out) {
    AppendCopy(in, out);
    return 0;
}

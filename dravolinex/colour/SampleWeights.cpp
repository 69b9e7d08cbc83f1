/*
 * Builds and adjusts per-patch, per-channel weights for a colour fit. The creating functions
 * append one weight per patch, either constant or measured as the Lab difference that a small step
 * in a channel causes. The rescaling functions then multiply an existing list in place, by a
 * second list or according to the current Lab errors, and the last two switch patches off by
 * zeroing their weights. Weights and patches are matched by index alone, so both lists must keep
 * the same order.
 */
#include "dravolinex/colour/SampleWeights.h"

#include <algorithm>
#include <cmath>

namespace {

double LabDistance(double X0, double Y0, double Z0, double X1, double Y1, double Z1, const CIE_XYZ* white) {
    CIE_Lab lower, upper;
    lower.XYZInit(X0, Y0, Z0, white);
    upper.XYZInit(X1, Y1, Z1, white);
    return lower.Abstand(&upper);
}

double Length(const FarbTripel* e) {
    return std::sqrt(e->v[0] * e->v[0] + e->v[1] * e->v[1] + e->v[2] * e->v[2]);
}

// Root mean square of the error lengths about 0 with n - 1 in the divisor (infinite or NaN for one patch,
// which no comparison then passes).
double ErrorScale(CIE_LabVektor* e) {
    // No mean is subtracted, so an error shared by all patches raises the scale as well.
    double squares = 0.0;
    for (int i = 0; i < e->count; ++i) {
        const FarbTripel* t = e->GetElement(i);
        squares += t->v[0] * t->v[0] + t->v[1] * t->v[1] + t->v[2] * t->v[2];
    }
    return std::sqrt(squares / (e->count - 1));
}

void Scale(XYZGewicht* w, double f) {
    w->GewichtX *= f;
    w->GewichtY *= f;
    w->GewichtZ *= f;
}

} // namespace

int CreateGewichtungsvektor000(int n, XYZGewichtVektor* w) {
    for (int i = 0; i < n; ++i)
        w->AddGewicht(1.0, 1.0, 1.0);
    return 1;
}

// The step is centred on the reference and two units wide, so each weight approximates twice the
// local Lab change per unit.
int CreateGewichtungsvektorLab(CIE_XYZVektor* xyz, CIE_XYZ* white, XYZGewichtVektor* w) {
    for (int i = 0; i < xyz->count; ++i) {
        const FarbTripel* p = xyz->GetElement(i);
        const double X = p->v[0], Y = p->v[1], Z = p->v[2];
        const double wX = LabDistance(X - 1.0, Y, Z, X + 1.0, Y, Z, white);
        const double wY = LabDistance(X, Y - 1.0, Z, X, Y + 1.0, Z, white);
        const double wZ = LabDistance(X, Y, Z - 1.0, X, Y, Z + 1.0, white);
        w->AddGewicht(wX, wY, wZ);
    }
    return 1;
}

int CreateGewichtungsvektorLab(CIE_xYyVektor* xyy, CIE_XYZ* white, XYZGewichtVektor* w) {
    // The chromaticities x, y, z add up to 1, so the white is brought to the same scale: 95, 100,
    // 105 becomes about 0.317, 0.333, 0.35.
    const double sum = white->X + white->Y + white->Z;
    const CIE_XYZ chromaticityWhite(white->X / sum, white->Y / sum, white->Z / sum);
    for (int i = 0; i < xyy->count; ++i) {
        const FarbTripel* p = xyy->GetElement(i);
        // The element order is x, Y, y, with the luminance in the middle; the weights are appended
        // in that same order.
        const double x = p->v[0], Y = p->v[1], y = p->v[2];
        const double z = 1.0 - x - y;
        // Only L* of these two values is used, and it depends on Y alone, so a y of 0 may give X = Z = 0.
        double X = 0.0, Z = 0.0;
        if (Y > 0 && y != 0) {
            X = x * Y / y;
            Z = z * Y / y;
        }
        CIE_Lab lower, upper;
        lower.XYZInit(X, Y - 1.0, Z, white);
        upper.XYZInit(X, Y + 1.0, Z, white);
        // z stays at its original value while x moves, so the stepped triple no longer adds up to
        // 1 and only one coordinate changes.
        const double wx = LabDistance(x - 0.05, y, z, x + 0.05, y, z, &chromaticityWhite);
        const double wY = std::fabs(lower.L - upper.L);
        const double wy = LabDistance(x, y - 0.05, z, x, y + 0.05, z, &chromaticityWhite);
        w->AddGewicht(wx, wY, wy);
    }
    return 1;
}

// Here 0 means success and 1 a length mismatch, unlike the creating functions, which return 1 on
// success.
int MultipliziereGewichtungsvektor000(XYZGewichtVektor* w, XYZGewichtVektor* f) {
    if (w->AnzElemente != f->AnzElemente)
        return 1;
    for (int i = 0; i < w->AnzElemente; ++i) {
        XYZGewicht* a = w->GetElement(i);
        const XYZGewicht* b = f->GetElement(i);
        a->GewichtX *= b->GewichtX;
        a->GewichtY *= b->GewichtY;
        a->GewichtZ *= b->GewichtZ;
    }
    return 0;
}

int MultipliziereGewichtungsvektor001(XYZGewichtVektor* w, XYZGewichtVektor* f, double k) {
    if (w->AnzElemente != f->AnzElemente)
        return 1;
    double mX = 0.0, mY = 0.0, mZ = 0.0;
    for (int i = 0; i < f->AnzElemente; ++i) {
        const XYZGewicht* b = f->GetElement(i);
        mX = std::max(mX, b->GewichtX);
        mY = std::max(mY, b->GewichtY);
        mZ = std::max(mZ, b->GewichtZ);
    }
    // The floor keeps small factors from nearly removing a patch. With a largest X factor of 10
    // and k = 5 it is 2, so a factor of 1 counts as 2 while 6 stays 6. k is a divisor and must not
    // be 0.
    const double lX = mX / k, lY = mY / k, lZ = mZ / k;
    for (int i = 0; i < w->AnzElemente; ++i) {
        XYZGewicht* a = w->GetElement(i);
        const XYZGewicht* b = f->GetElement(i);
        a->GewichtX *= std::max(lX, b->GewichtX);
        a->GewichtY *= std::max(lY, b->GewichtY);
        a->GewichtZ *= std::max(lZ, b->GewichtZ);
    }
    return 0;
}

int MultipliziereGewichtungsvektor002(XYZGewichtVektor* w, CIE_LabVektor* e, double k) {
    if (w->AnzElemente != e->count)
        return 1;
    const double s = ErrorScale(e);
    for (int i = 0; i < w->AnzElemente; ++i) {
        const double d = Length(e->GetElement(i));
        // Error lengths 1, 1, 1, 3 give s = sqrt(12 / 3) = 2; with k = 1 only the last patch
        // passes and its weights grow by 1.5 squared, 2.25. When all errors are 0 the strict
        // comparison fails, so d / s is not evaluated.
        if (d > s * k) {
            const double q = d / s;
            Scale(w->GetElement(i), q * q);
        }
    }
    return 0;
}

int MultipliziereGewichtungsvektor003(XYZGewichtVektor* w, CIE_LabVektor* e, double k) {
    if (w->AnzElemente != e->count)
        return 1;
    const double s = ErrorScale(e);
    // k is the factor here, not the threshold as in the 002 form. A length cannot exceed s *
    // sqrt(n - 1), so a patch can pass the 2 s limit only in a list of at least six.
    for (int i = 0; i < w->AnzElemente; ++i)
        if (Length(e->GetElement(i)) > 2.0 * s)
            Scale(w->GetElement(i), k);
    return 0;
}

int GewichtungsvektorAusblendung(XYZGewichtVektor* w, int from, int to) {
    // Both range checks precede the first write. An empty range, to equal to from, passes them and
    // changes nothing.
    if (to < from)
        return -1;
    if (to > w->AnzElemente)
        return -2;
    // Every negative index of the range addresses element 0: zero it once, then walk the rest.
    if (from < 0 && to > from)
        *w->GetElement(0) = XYZGewicht();
    // The end is exclusive: from = -3 and to = 2 clear elements 0 and 1.
    for (int i = std::max(from, 0); i < to; ++i)
        *w->GetElement(i) = XYZGewicht();
    return 1;
}

int GewichtungsvektorAusblendung(XYZGewichtVektor* w, IVektor* ex) {
    // Surplus entries in the longer list are ignored, so a short exclusion list leaves the
    // remaining patches weighted.
    const int m = std::min(ex->n, w->AnzElemente);
    for (int i = 0; i < m; ++i)
        if (ex->data[i] != 0)
            *w->GetElement(i) = XYZGewicht();
    return 1;
}

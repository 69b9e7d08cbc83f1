/*
 * Turns lists of colour patches into a grid of two-colour cells in three borrowed 16-bit planes,
 * and in most forms collects one Lab difference per cell. Init has to bind the planes first; until
 * then the chart methods return -1. Each chart form prepares its matrices and its Lab white once,
 * then gives EachPatch a lambda that computes the two colours of patch k. EachPatch sends them
 * through FarbfeldMalen and Fill to SetRectInI2MatrixAufWert. Lab values come from the unclamped
 * doubles, so the limits applied for painting do not reach them.
 */
#include "dravolinex/colour/XYZRGBVergleich000.h"

#include "dravolinex/colour/FarbTransformation000.h"
#include "dravolinex/foundation/LinearAlgebra.h"

#include <algorithm>
#include <climits>

namespace {

// Truncation toward zero into 0 .. 16383; NaN and everything below 0 paint 0.
int Clamp14(double v) {
    // The comparison is negated because NaN fails every comparison and so leaves here with 0; a
    // plain v < 0.0 would let it through to the cast.
    if (!(v >= 0.0))
        return 0;
    // Tested before the cast, since converting a double outside the int range is undefined.
    // 16383.9 passes and truncates to 16383; 16384.0 is caught here.
    if (v >= 16384.0)
        return 16383;
    return static_cast<int>(v);
}

// Truncation toward zero, saturated to the int range (NaN gives 0), for colours painted unclamped.
int Trunc(double v) {
    // NaN is the one value that differs from itself.
    if (!(v == v))
        return 0;
    if (v >= 2147483647.0)
        return INT_MAX;
    if (v <= -2147483648.0)
        return INT_MIN;
    return static_cast<int>(v);
}

RGBIntTripel Clamped(const double v[3]) {
    return RGBIntTripel(Clamp14(v[0]), Clamp14(v[1]), Clamp14(v[2]));
}

// out := m v for a 3 x 3 matrix; zeros for any other shape.
void Mul3(const DMatrix* m, const double v[3], double out[3]) {
    // A matrix that is null or not 3 x 3 is tolerated and gives a zero colour. out must not be the
    // same array as v, because out[0] is written while v[0] is still needed for the next rows.
    const bool ok = m != nullptr && m->rows == 3 && m->columns == 3;
    for (int r = 0; r < 3; ++r)
        out[r] = ok ? m->data[r * 3] * v[0] + m->data[r * 3 + 1] * v[1] + m->data[r * 3 + 2] * v[2] : 0.0;
}

// out := the first n terms times the 3 x columns matrix m (terms beyond the matrix's columns are not read).
void MulTerms(const DMatrix& m, const RGBErweiterung000* t, int n, double out[3]) {
    // The smallest of three limits wins: with n = 9 and a 3 x 6 matrix, 6 terms are summed.
    // Without 3 rows k is 0 and each sum stays 0.0.
    const int k = m.rows == 3 ? std::min({n, m.columns, kMaxTerme}) : 0;
    for (int r = 0; r < 3; ++r) {
        double s = 0.0;
        for (int i = 0; i < k; ++i)
            s += m.data[r * m.columns + i] * t->Terme[i];
        out[r] = s;
    }
}

// A = m2 m1, left at zero when the shapes do not chain.
DMatrix Product(DMatrix* m2, DMatrix* m1) {
    DMatrix c(m2->rows, m1->columns);
    MatrixMultiplikation(m2, m1, &c);
    return c;
}

void Get(FarbTripelVektor* v, int k, double out[3]) {
    const FarbTripel& t = *v->GetElement(k);
    out[0] = t[0];
    out[1] = t[1];
    out[2] = t[2];
}

// Entry k of out belongs to patch k only if the caller resets the count and appends once per patch
// in order; the chart forms that take a Lab list do both.
void AppendDifference(CIE_LabVektor* out, const double ref[3], const double cam[3], const CIE_XYZ& white) {
    CIE_Lab a, b;
    a.XYZInit(ref[0], ref[1], ref[2], &white);
    b.XYZInit(cam[0], cam[1], cam[2], &white);
    out->AddLab(a.L - b.L, a.a - b.a, a.b - b.b);
}

// Applies a transform that may refuse (no accepted Init): zeros then.
void Apply(FarbTransformation000& t, const double in[3], double out[3]) {
    // Zeroing comes first because Transformation may return without writing. It also means that in
    // and out must be different arrays.
    out[0] = out[1] = out[2] = 0.0;
    t.Transformation(in[0], in[1], in[2], out[0], out[1], out[2]);
}

} // namespace

int SetRectInI2MatrixAufWert(CBereich* area, CI2Matrix* plane, int value) {
    if (plane->empty())
        return 1;
    // Clips one side of the rectangle. On a size of 10, 7 .. 15 becomes 7 .. 9, 12 .. 15 becomes 9
    // .. 9 and -5 .. -2 becomes 0 .. 0. A reversed range such as 6 .. 3 also shrinks to a single
    // line, 3 .. 3. The clamp needs size - 1 >= 0, hence the test for an empty plane beforehand.
    auto span = [](long long first, long long last, long long size, long long& lo, long long& hi) {
        lo = std::max(first, 0LL);
        hi = std::min(last, size - 1);
        if (lo > hi)
            lo = hi = std::clamp(hi, 0LL, size - 1);
    };
    long long r0, r1, c0, c1;
    span(area->firstRow, area->lastRow, plane->rows, r0, r1);
    span(area->firstColumn, area->lastColumn, plane->columns, c0, c1);
    // Going through unsigned keeps the wrap well defined for negative values: -1 is stored as
    // 65535 and 70000 as 4464.
    const uint16_t v = static_cast<uint16_t>(static_cast<unsigned>(value) & 0xFFFFu);
    for (long long r = r0; r <= r1; ++r)
        std::fill(plane->row(static_cast<int>(r)) + c0, plane->row(static_cast<int>(r)) + c1 + 1, v);
    return 1;
}

// These cell sizes belong to the default 1000 x 600 canvas and are replaced by Init. The counts
// are tested so that 0 is not used as a divisor.
XYZRGBVergleich000::XYZRGBVergleich000(int r, int c)
    : rows(r), columns(c), cellWidth(c >= 1 ? 1000 / c : 0), cellHeight(r >= 1 ? 600 / r : 0) {}

int XYZRGBVergleich000::Init(CI2Matrix* r, CI2Matrix* g, CI2Matrix* b) {
    if (rows < 1 || columns < 1)
        return -1;
    // Just the pointers are kept, so the planes must outlive the painting. The sizes of g and b
    // are not compared with r; each fill is clipped to its own plane.
    redPlane = r;
    greenPlane = g;
    bluePlane = b;
    width = r->columns;
    height = r->rows;
    // Integer division can leave a strip unpainted: a width of 1000 with 24 columns gives cells of
    // 41, so the last 16 pixel columns stay as they were.
    cellWidth = width / columns;
    cellHeight = height / rows;
    return 1;
}

void XYZRGBVergleich000::Fill(long long r0, long long c0, long long r1, long long c1, const RGBIntTripel& c) {
    // Saturating keeps a huge coordinate on its own side of the plane, where a plain narrowing
    // could wrap it to a position inside.
    auto i32 = [](long long v) { return static_cast<int32_t>(std::clamp<long long>(v, INT_MIN, INT_MAX)); };
    CBereich a;
    a.firstRow = i32(r0);
    a.firstColumn = i32(c0);
    a.lastRow = i32(r1);
    a.lastColumn = i32(c1);
    SetRectInI2MatrixAufWert(&a, redPlane, c.r);
    SetRectInI2MatrixAufWert(&a, greenPlane, c.g);
    SetRectInI2MatrixAufWert(&a, bluePlane, c.b);
}

int XYZRGBVergleich000::FarbfeldMalen(int row, int column, RGBIntTripel* a, RGBIntTripel* b) {
    if (!ready())
        return -1;
    const long long top = static_cast<long long>(row) * cellHeight, left = static_cast<long long>(column) * cellWidth;
    const long long iy = insetY, ix = insetX;
    // For a 50 x 50 cell with insets of 4 and partsY 2: h = 21, w = 42, w3 = 14, h4 = 10. Counted
    // from the cell's corner, a covers rows 4 .. 25 and b rows 25 .. 46; the square of b takes
    // rows 14 .. 24 and the square of a rows 25 .. 35, both in columns 18 .. 32.
    const long long h = (cellHeight - 2 * iy) / std::max(1, partsY);
    const long long w = cellWidth - 2 * ix, w3 = w / 3, h4 = h / 2;
    // Later fills overwrite earlier ones, so the order is fixed: frame over the whole cell, then
    // the halves, then the squares. Bounds are inclusive, so the two halves share one row, which b
    // wins.
    Fill(top, left, top + cellHeight - 1, left + cellWidth - 1, frameColour);
    Fill(top + iy, left + ix, top + iy + h, left + ix + w, *a);
    Fill(top + iy + h, left + ix, top + iy + 2 * h, left + ix + w, *b);
    Fill(top + iy + h4, left + ix + w3, top + iy + 2 * h4, left + ix + 2 * w3, *b);
    Fill(top + iy + h, left + ix + w3, top + iy + h + h4, left + ix + 2 * w3, *a);
    return 1;
}

// The shared loop: patch k at (k mod rows, k / rows); paint(k) gives the two colours.
template <typename F> static int EachPatch(XYZRGBVergleich000& p, int rows, int columns, F&& paint) {
    // k runs over the whole grid, not over the length of a colour vector, so a Lab list filled by
    // paint ends with rows * columns entries. With 12 rows, k = 13 lands in row 1 of column 1.
    int k = 0;
    for (int c = 0; c < columns; ++c)
        for (int r = 0; r < rows; ++r, ++k) {
            RGBIntTripel a, b;
            paint(k, a, b);
            p.FarbfeldMalen(r, c, &a, &b);
        }
    return 1;
}

int XYZRGBVergleich000::FarbvergleichsTafel(FarbTripelVektor* v) {
    if (!ready())
        return -1;
    return EachPatch(*this, rows, columns, [&](int k, RGBIntTripel& a, RGBIntTripel& b) {
        double x[3];
        Get(v, k, x);
        // Equal colours make both squares disappear into their halves, which leaves a plain patch.
        a = b = Clamped(x);
    });
}

int XYZRGBVergleich000::FarbvergleichsTafel(FarbTripelVektor* xyz, RGBErweiterungVektor* t, DMatrix* m1, DMatrix* m2) {
    if (!ready())
        return -1;
    // Folded once before the loop, so that each patch goes from its terms to the space of m2 in
    // one multiplication.
    const DMatrix c = Product(m2, m1);
    const int n = t->GetRGBLen();
    return EachPatch(*this, rows, columns, [&](int k, RGBIntTripel& a, RGBIntTripel& b) {
        double x[3], ref[3], cam[3];
        Get(xyz, k, x);
        Mul3(m2, x, ref);
        MulTerms(c, t->GetRGBErweiterung(k), n, cam);
        a = Clamped(ref);
        b = Clamped(cam);
    });
}

int XYZRGBVergleich000::FarbvergleichsTafel(FarbTripelVektor* xyz, RGBErweiterungVektor* t, DMatrix* m1, DMatrix* m2,
                                            CIE_XYZ* w, CIE_LabVektor* out) {
    if (!ready())
        return -1;
    const DMatrix c = Product(m2, m1);
    const int n = t->GetRGBLen();
    const CIE_XYZ white = *w;
    // Without this reset a reused list would keep its old differences in front, and entry k would
    // no longer be patch k.
    out->count = 0;
    return EachPatch(*this, rows, columns, [&](int k, RGBIntTripel& a, RGBIntTripel& b) {
        double x[3], ref[3], cam[3], fit[3];
        Get(xyz, k, x);
        Mul3(m2, x, ref);
        MulTerms(c, t->GetRGBErweiterung(k), n, cam);
        // The Lab pair stays in the space of xyz, so m2 is left out here; it serves only the
        // painted pair.
        MulTerms(*m1, t->GetRGBErweiterung(k), n, fit);
        AppendDifference(out, x, fit, white);
        a = Clamped(ref);
        b = Clamped(cam);
    });
}

// The expansion forms. wm null: the reference is taken as it is. white given: the Lab white; else the camera's
// white patch, or (adaptedWhite) the adapted reference white patch.
int XYZRGBVergleich000::ExpansionChart(FarbTripelVektor* xyz, Sensor_RGBVektor* rgb, RGBErweiterung001* e, DMatrix* m1,
                                       DMatrix* m2, DMatrix* wm, const CIE_XYZ* white, int wi, bool adaptedWhite,
                                       CIE_LabVektor* out) {
    if (!ready())
        return -1;
    const DMatrix c = Product(m2, m1);
    DMatrix d(3, 3);
    if (wm != nullptr)
        d = Product(m2, wm);
    else
        d = *m2;
    // The transforms take non-const matrix pointers, so they get local copies, declared first so
    // that they outlive t1 and t2. t1 gives the fitted colour for Lab, t2 the colour to paint.
    DMatrix m1copy(*m1), ccopy(c);
    FarbTransformation000 t1(&m1copy, e), t2(&ccopy, e);
    auto adapt = [&](const double in[3], double o[3]) {
        if (wm != nullptr)
            Mul3(wm, in, o);
        else
            std::copy(in, in + 3, o);
    };
    CIE_XYZ lw;
    if (white != nullptr) {
        lw = *white;
    } else {
        double in[3], o[3];
        if (adaptedWhite) {
            Get(xyz, wi, in);
            adapt(in, o);
        } else {
            Get(rgb, wi, in);
            Apply(t1, in, o);
        }
        lw = CIE_XYZ(o[0], o[1], o[2]);
    }
    out->count = 0;
    return EachPatch(*this, rows, columns, [&](int k, RGBIntTripel& a, RGBIntTripel& b) {
        double x[3], s[3], ref[3], cam[3], adapted[3], fit[3];
        Get(xyz, k, x);
        Get(rgb, k, s);
        Apply(t2, s, cam);
        Mul3(&d, x, ref);
        adapt(x, adapted);
        Apply(t1, s, fit);
        AppendDifference(out, adapted, fit, lw);
        a = Clamped(ref);
        b = Clamped(cam);
    });
}

int XYZRGBVergleich000::FarbvergleichsTafel(FarbTripelVektor* xyz, Sensor_RGBVektor* rgb, RGBErweiterung001* e,
                                            DMatrix* m1, DMatrix* m2, CIE_XYZ* w, CIE_LabVektor* out) {
    // With wm null the reference is not adapted, and wi = 0 goes unread as long as w is given. A
    // null w would make the fitted camera colour of patch 0 the white.
    return ExpansionChart(xyz, rgb, e, m1, m2, nullptr, w, 0, false, out);
}

int XYZRGBVergleich000::FarbvergleichsTafel(FarbTripelVektor* xyz, Sensor_RGBVektor* rgb, RGBErweiterung001* e,
                                            DMatrix* m1, DMatrix* m2, DMatrix* wm, int wi, CIE_LabVektor* out) {
    // The white is the fitted camera colour of patch wi, so that patch's camera side is the Lab
    // white and its difference shows how far the reference is from it.
    return ExpansionChart(xyz, rgb, e, m1, m2, wm, nullptr, wi, false, out);
}

int XYZRGBVergleich000::FarbvergleichsTafelXYZ(FarbTripelVektor* xyz, Sensor_RGBVektor* rgb, RGBErweiterung001* e,
                                               DMatrix* m1, DMatrix* m2, DMatrix* wm, int wi, CIE_LabVektor* out) {
    // Here the reference side of patch wi is the Lab white instead, so the deviation of that patch
    // lies on the camera side.
    return ExpansionChart(xyz, rgb, e, m1, m2, wm, nullptr, wi, true, out);
}

int XYZRGBVergleich000::FarbvergleichsTafelB(FarbTripelVektor* xyz, Sensor_RGBVektor* rgb, DMatrix* m, int wi,
                                             CIE_LabVektor* out) {
    if (!ready())
        return -1;
    // The inverse of m brings camera values back to XYZ. It is computed from a copy, which leaves
    // m itself untouched for painting the reference.
    DMatrix mi(3, 3);
    if (m->rows == 3 && m->columns == 3) {
        DMatrix copy(*m);
        MInvers(&copy, &mi, 0.001, 1000);
    }
    double w[3], cw[3], xw[3];
    Get(rgb, wi, w);
    Mul3(&mi, w, cw);
    Get(xyz, wi, xw);
    // A reference white component of 0 leaves its channel unscaled rather than infinite.
    double s[3];
    // With a camera white X of 90 and a reference white X of 100 the factor is 0.9, so a reference
    // X of 50 is compared as 45. Patch wi itself then differs by about zero.
    for (int c = 0; c < 3; ++c)
        s[c] = xw[c] != 0.0 ? cw[c] / xw[c] : 1.0;
    const CIE_XYZ white(cw[0], cw[1], cw[2]);
    out->count = 0;
    return EachPatch(*this, rows, columns, [&](int k, RGBIntTripel& a, RGBIntTripel& b) {
        double x[3], v[3], ref[3], cam[3];
        Get(xyz, k, x);
        Get(rgb, k, v);
        const double scaled[3] = {s[0] * x[0], s[1] * x[1], s[2] * x[2]};
        Mul3(m, scaled, ref);
        Mul3(&mi, v, cam);
        AppendDifference(out, scaled, cam, white);
        a = Clamped(ref);
        // The camera value is painted as stored, without the 14-bit clamp: 20000 stays 20000 and
        // -1 ends up as 65535 in the plane.
        b = RGBIntTripel(Trunc(v[0]), Trunc(v[1]), Trunc(v[2]));
    });
}

int XYZRGBVergleich000::FarbvergleichsTafel(CIE_XYZVektor* xyz, Sensor_RGBVektor* rgb,
                                            TolunFarbtransformationsInterface* t1,
                                            TolunFarbtransformationsInterface* t2,
                                            TolunFarbtransformationsInterface* t3,
                                            TolunFarbtransformationsInterface* t4, int wi, CIE_LabVektor* out) {
    if (!ready())
        return -1;
    auto apply = [](TolunFarbtransformationsInterface* t, const double in[3], double o[3]) {
        o[0] = o[1] = o[2] = 0.0;
        t->Transformation(in[0], in[1], in[2], o[0], o[1], o[2]);
    };
    double w[3], cw[3];
    Get(rgb, wi, w);
    apply(t1, w, cw);
    const CIE_XYZ white(cw[0], cw[1], cw[2]);
    out->count = 0;
    return EachPatch(*this, rows, columns, [&](int k, RGBIntTripel& a, RGBIntTripel& b) {
        double x[3], v[3], ref[3], shown[3], cam[3], fit[3];
        Get(xyz, k, x);
        Get(rgb, k, v);
        apply(t3, x, ref);
        // t4 continues from the output of t3, not from x, so ref has to exist first. The same ref
        // is compared in Lab with the output of t1.
        apply(t4, ref, shown);
        apply(t2, v, cam);
        apply(t1, v, fit);
        AppendDifference(out, ref, fit, white);
        for (int c = 0; c < 3; ++c) {
            // Stretches 0 .. 1 to the painted range: 0.5 becomes 8191.5 and is painted as 8191,
            // 1.0 becomes 16383.
            shown[c] *= 16383.0;
            cam[c] *= 16383.0;
        }
        a = Clamped(shown);
        b = Clamped(cam);
    });
}

// Always the 240 patches of the 12 x 20 chart, whatever the painter was made with.
int XYZRGBVergleich000::RGBrgbChart(FarbTripelVektor* xyz, Sensor_RGBVektor* rgb, RGBrgbErweiterung000* e, DMatrix* m1,
                                    DMatrix* m2, bool intensity) {
    if (!ready())
        return -1;
    // The cell size still follows the painter's own rows and columns, so the chart fits the planes
    // when the painter was made as 12 x 20.
    return EachPatch(*this, 12, 20, [&](int k, RGBIntTripel& a, RGBIntTripel& b) {
        double x[3], v[3], ref[3], fit[3] = {0, 0, 0}, cam[3];
        Get(xyz, k, x);
        Get(rgb, k, v);
        Mul3(m2, x, ref);
        if (intensity)
            e->ComputeXYZ1(v[0], v[1], v[2], m1, fit[0], fit[1], fit[2]);
        else
            e->ComputeXYZ(v[0], v[1], v[2], m1, fit[0], fit[1], fit[2]);
        Mul3(m2, fit, cam);
        a = Clamped(ref);
        b = Clamped(cam);
    });
}

int XYZRGBVergleich000::FarbvergleichsTafel(FarbTripelVektor* xyz, Sensor_RGBVektor* rgb, RGBrgbErweiterung000* e,
                                            DMatrix* m1, DMatrix* m2) {
    return RGBrgbChart(xyz, rgb, e, m1, m2, false);
}

int XYZRGBVergleich000::FarbvergleichsTafel1(FarbTripelVektor* xyz, Sensor_RGBVektor* rgb, RGBrgbErweiterung000* e,
                                             DMatrix* m1, DMatrix* m2) {
    return RGBrgbChart(xyz, rgb, e, m1, m2, true);
}

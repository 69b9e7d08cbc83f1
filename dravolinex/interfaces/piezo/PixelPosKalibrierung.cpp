/*
 * Computes new piezo positions for a grid of shots from the measured pairs of piezo and pixel
 * position, so that the shots land at their target pixel positions. Each PiezoPosUpdate first
 * passes its arguments through Store, which keeps the borrowed arrays for the helpers, then writes
 * piezo values into the target array and ends in GrenzPruefung. Variant 000 solves locally with
 * two neighbours per shot, 001 corrects each shot from its own measurement, and 002 and 003 chain
 * shots along the scan path. The result is 0 when done, -1 for a rejected grid and, in 002 and
 * 003, 1 for vertical rows.
 */
#include "dravolinex/interfaces/piezo/PixelPosKalibrierung.h"

#include <cmath>

namespace {

constexpr long long kMaxShots = 1LL << 24; // far above any scan; keeps row x column indices inside int

// Rounds v half up to a whole step inside [lo, hi]; a value that is not a number falls back to fallback first.
double RoundIntoRange(double v, double fallback, double lo, double hi) noexcept {
    if (std::isnan(v))
        v = fallback;
    // The clamp comes before the truncation, so 12.5 gives 13 and 100.2 with hi 100 gives 100.
    // fmax and fmin ignore a NaN operand, so a NaN fallback still ends at lo.
    double r = std::trunc(std::fmin(hi, std::fmax(lo, v + 0.5)));
    if (std::isnan(r)) // fallback and bounds all unusable
        r = 0.0;
    return r;
}

} // namespace

PixelPosKalibrierung000::PixelPosKalibrierung000(double lowestX, double highestX, double lowestY,
                                                 double highestY) noexcept
    : lowestX(lowestX), highestX(highestX), lowestY(lowestY), highestY(highestY) {}

bool PixelPosKalibrierung000::Store(int w, int h, PiezoPxlPos* m, PiezoPxlPos* t, int minRows) noexcept {
    // The product is formed in long long because w * h could overflow int before the limit is
    // tested.
    if (!m || !t || w < 2 || h < minRows || static_cast<long long>(w) * h > kMaxShots)
        return false;
    shotsPerRow = w;
    rows = h;
    measured = m;
    target = t;
    return true;
}

// Judges by the first target row only; equal extents count as horizontal.
bool PixelPosKalibrierung000::RowsRunVertically() const noexcept {
    const PiezoPxlPos& first = target[0];
    const PiezoPxlPos& last = target[shotsPerRow - 1];
    return std::fabs(last.pixelY - first.pixelY) > std::fabs(last.pixelX - first.pixelX);
}

// r = T[a].p - M[a].p written as alpha e1 + beta e2 in the measured pixel steps to b and c; the same combination of
// the piezo steps moves a's piezo position.
int PixelPosKalibrierung000::UpdatePiezoPos(int a, int b, int c) {
    const PiezoPxlPos& ma = measured[a];
    const PiezoPxlPos& mb = measured[b];
    const PiezoPxlPos& mc = measured[c];
    const double e1x = mb.pixelX - ma.pixelX, e1y = mb.pixelY - ma.pixelY;
    const double e2x = mc.pixelX - ma.pixelX, e2y = mc.pixelY - ma.pixelY;
    const double rx = target[a].pixelX - ma.pixelX, ry = target[a].pixelY - ma.pixelY;
    // Zero when the two measured steps are parallel or one is missing; alpha and beta then stay 0
    // and the shot keeps its measured piezo position.
    const double det = e1x * e2y - e2x * e1y;
    double alpha = 0.0, beta = 0.0;
    if (det != 0.0) {
        alpha = (e2y * rx - e2x * ry) / det;
        beta = (e1x * ry - e1y * rx) / det;
    }
    // damping is a percentage: steps (10, 0) and (0, 20) with r = (5, 5) give alpha 0.5 and beta
    // 0.25, and damping 50 halves both.
    alpha = alpha * damping / 100.0;
    beta = beta * damping / 100.0;
    target[a].piezoX = ma.piezoX + alpha * (mb.piezoX - ma.piezoX) + beta * (mc.piezoX - ma.piezoX);
    target[a].piezoY = ma.piezoY + alpha * (mb.piezoY - ma.piezoY) + beta * (mc.piezoY - ma.piezoY);
    return 0;
}

int PixelPosKalibrierung000::GrenzPruefung() {
    const long long n = static_cast<long long>(shotsPerRow) * rows;
    if (!measured || !target)
        return 0;
    // Runs last over the whole grid, since rounding earlier would carry the error into shots
    // chained from a rounded one.
    for (long long k = 0; k < n; ++k) {
        target[k].piezoX = RoundIntoRange(target[k].piezoX, measured[k].piezoX, lowestX, highestX);
        target[k].piezoY = RoundIntoRange(target[k].piezoY, measured[k].piezoY, lowestY, highestY);
    }
    return 0;
}

int PixelPosKalibrierung000::PiezoPosUpdate(int w, int h, PiezoPxlPos* m, PiezoPxlPos* t) {
    if (!Store(w, h, m, t, 2))
        return -1;
    // The first row has no row above, so it takes the row below as second neighbour, hence the
    // minimum of 2 rows. Shot 0 is not recomputed here, only rounded and clamped at the end.
    for (int i = 1; i < w; ++i)
        UpdatePiezoPos(i, i - 1, w + i);
    for (int j = 1; j < h; ++j) {
        const int s = j * w;
        const int kept = damping;
        damping = kept / 2; // a row start moves half as far
        UpdatePiezoPos(s, s + 1, s - w);
        damping = kept;
        for (int i = 1; i < w; ++i)
            UpdatePiezoPos(s + i, s + i - 1, s + i - w);
    }
    return GrenzPruefung();
}

int PixelPosKalibrierung001::PiezoPosUpdate(int w, int h, PiezoPxlPos* m, PiezoPxlPos* t) {
    if (!Store(w, h, m, t, 1))
        return -1;
    t[0].piezoX = m[0].piezoX;
    t[0].piezoY = m[0].piezoY;
    const bool vertical = RowsRunVertically();
    double colX = 1.0, colY = 1.0; // column step ratios; 1 until a row change has given them
    for (int j = 0; j < h; ++j) {
        const int s = j * w, l = s + w - 1, n = s + w;
        const double sqx = m[l].piezoX - m[s].piezoX, sqy = m[l].piezoY - m[s].piezoY;
        const double spx = m[l].pixelX - m[s].pixelX, spy = m[l].pixelY - m[s].pixelY;
        if (j < h - 1) {
            // The row change runs from the last shot of this row to the first of the next. The
            // last row reuses the ratio of the row change before it.
            colX = (m[n].piezoX - m[l].piezoX) / (m[n].pixelX - m[l].pixelX);
            colY = (m[n].piezoY - m[l].piezoY) / (m[n].pixelY - m[l].pixelY);
        }
        // The axis along the row takes its ratio from the row's own ends, the other from the row
        // change. A row spanning 300 piezo steps and 30 pixels gives 10, so a target 2 pixels
        // further adds 20.
        const double fx = vertical ? colX : sqx / spx;
        const double fy = vertical ? sqy / spy : colY;
        for (int i = 1; i < w; ++i) {
            t[s + i].piezoX = m[s + i].piezoX + (t[s + i].pixelX - m[s + i].pixelX) * fx;
            t[s + i].piezoY = m[s + i].piezoY + (t[s + i].pixelY - m[s + i].pixelY) * fy;
        }
        if (j < h - 1) {
            t[n].piezoX = m[n].piezoX + (t[n].pixelX - m[n].pixelX) * colX;
            t[n].piezoY = m[n].piezoY + (t[n].pixelY - m[n].pixelY) * colY;
        }
    }
    return GrenzPruefung();
}

int PixelPosKalibrierung002::PiezoPosUpdate(int w, int h, PiezoPxlPos* m, PiezoPxlPos* t) {
    if (!Store(w, h, m, t, 1))
        return -1;
    if (RowsRunVertically())
        return 1;
    t[0].piezoX = m[0].piezoX;
    t[0].piezoY = m[0].piezoY;
    double ry = 1.0;
    for (int j = 0; j < h; ++j) {
        const int s = j * w, l = s + w - 1, n = s + w;
        const double tw = t[l].pixelX - t[s].pixelX;
        const double mw = m[l].pixelX - m[s].pixelX;
        // How much more the target row climbs from start to end than the measured one; f spreads
        // this linearly over the row.
        const double dr = (t[l].pixelY - t[s].pixelY) - (m[l].pixelY - m[s].pixelY);
        const double qw = m[l].piezoX - m[s].piezoX;
        if (j < h - 1)
            ry = (m[n].piezoY - m[l].piezoY) / (m[n].pixelY - m[l].pixelY);
        for (int i = 1; i < w; ++i) {
            const double f = (t[s + i].pixelX - t[s].pixelX) / tw;
            // At the row end f is 1: with qw 300, mw 30 and tw 33 the step is 300 + 3 * 300 / 30 =
            // 330.
            t[s + i].piezoX = t[s].piezoX + (m[s + i].piezoX - m[s].piezoX) + (tw - mw) * f * qw / mw;
            t[s + i].piezoY = t[s].piezoY + (m[s + i].piezoY - m[s].piezoY) + dr * f * ry;
        }
        if (j < h - 1) {
            // Needs t[l] from the loop above, as the next row starts from this row's corrected
            // end.
            t[n].piezoX =
                t[l].piezoX + (m[n].piezoX - m[l].piezoX) / (m[n].pixelX - m[l].pixelX) * (t[n].pixelX - t[l].pixelX);
            t[n].piezoY = t[l].piezoY + (t[n].pixelY - t[l].pixelY) * ry;
        }
    }
    return GrenzPruefung();
}

namespace {

// pixel = [[g, h], [h, g]] piezo fitted to one step (a, b) -> (c, d); maps a pixel step D back to a piezo step.
void SymmetricInverse(double a, double b, double c, double d, double dx, double dy, double& qx, double& qy) {
    // With (a, b) = (10, 0) and (c, d) = (5, 1), g is 0.5 and h 0.1, and D = (5, 1) maps back to
    // (10, 0). If a and b have equal magnitude, n is 0 and the result NaN, which GrenzPruefung
    // replaces by the measured position.
    const double n = a * a - b * b;
    const double g = (c * a - d * b) / n;
    const double h = (d * a - c * b) / n;
    const double m = g * g - h * h;
    qx = (g * dx - h * dy) / m;
    qy = (g * dy - h * dx) / m;
}

} // namespace

int PixelPosKalibrierung003::PiezoPosUpdate(int w, int h, PiezoPxlPos* m, PiezoPxlPos* t) {
    if (!Store(w, h, m, t, 1))
        return -1;
    if (RowsRunVertically())
        return 1;
    t[0].piezoX = m[0].piezoX;
    t[0].piezoY = m[0].piezoY;
    for (int j = 0; j < h; ++j) {
        const int s = j * w, l = s + w - 1, n = s + w;
        const double a = m[l].piezoX - m[s].piezoX, b = m[l].piezoY - m[s].piezoY;
        const double c = m[l].pixelX - m[s].pixelX, d = m[l].pixelY - m[s].pixelY;
        for (int i = 1; i < w; ++i) {
            double qx = 0.0, qy = 0.0;
            SymmetricInverse(a, b, c, d, t[s + i].pixelX - t[s].pixelX, t[s + i].pixelY - t[s].pixelY, qx, qy);
            t[s + i].piezoX = t[s].piezoX + qx;
            t[s + i].piezoY = t[s].piezoY + qy;
        }
        if (j < h - 1) {
            double qx = 0.0, qy = 0.0;
            // The row change gets its own fit from its own measured step, so the fit along the row
            // does not have to hold across rows.
            SymmetricInverse(m[n].piezoX - m[l].piezoX, m[n].piezoY - m[l].piezoY, m[n].pixelX - m[l].pixelX,
                             m[n].pixelY - m[l].pixelY, t[n].pixelX - t[l].pixelX, t[n].pixelY - t[l].pixelY, qx, qy);
            t[n].piezoX = t[l].piezoX + qx;
            t[n].piezoY = t[l].piezoY + qy;
        }
    }
    return GrenzPruefung();
}

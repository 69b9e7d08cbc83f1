/*
 * Turns a source plane and its low-pass into a list of outlying pixels. A difference function
 * overwrites the low-pass in diff with a level per pixel, a marking function compares these levels
 * with fixed limits and with the same-colour neighbours, and an extraction function or writeMarks
 * reads the marks. markPlain belongs with extractPlain and markGraded with extractGraded, because
 * the two mark scales differ. Marking writes candidates only, so the mark plane must arrive
 * zeroed.
 */
#include "dravolinex/defects/BlinkerSucheKernels.h"

namespace dlx::defects::blinker {

// The low-pass value is read from diff just before its place is overwritten, so a second call on
// the same diff would take levels for low-pass values. src and diff must not share memory, as
// __restrict promises. With maxGrey 4095, v = 1000 and g = 600 give 200 + 2047 = 2247; equal
// values give 2047.
void differenceHalved(const CI2Matrix& src, CI2Matrix& diff, int maxGrey) noexcept {
    const int top = maxGrey < 65535 ? maxGrey : 65535;
    const int mid = maxGrey / 2;
    const size_t n = src.pixelCount();
    const uint16_t* __restrict v = src.data;
    uint16_t* __restrict g = diff.data;
    for (size_t i = 0; i < n; ++i) {
        // (v - g) / 2 truncates toward zero like the signed division it stands for.
        int d = (int(v[i]) - int(g[i])) / 2 + mid;
        d = d < 0 ? 0 : (d > top ? top : d);
        g[i] = uint16_t(d);
    }
}

void differenceRatio(const CI2Matrix& src, CI2Matrix& diff, int64_t offset) noexcept {
    const size_t n = src.pixelCount();
    const uint16_t* __restrict v = src.data;
    uint16_t* __restrict g = diff.data;
    const double k = double(offset);
    for (size_t i = 0; i < n; ++i) {
        // A low-pass of 0 is raised to 1, which keeps the denominator above zero even with offset
        // 0.
        const int gp = g[i] == 0 ? 1 : g[i];
        // |numerator| < 2^27, so the truncated double quotient is the exact integer quotient.
        const double q = double((int(v[i]) - gp) * 1000) / (double(gp) + k);
        // The cast drops the fraction toward zero before 1000 is added. For v = 1500, g = 1000 and
        // offset 250 the quotient is 500000 / 1250 = 400, so the level is 1400.
        double d = double(int64_t(q)) + 1000.0;
        d = d < 0.0 ? 0.0 : (d > 10000.0 ? 10000.0 : d);
        g[i] = uint16_t(d);
    }
}

namespace {

struct Rows {
    const uint16_t* up;
    const uint16_t* mid;
    const uint16_t* down;
};

// The eight same-colour neighbours of column c.
template <class F> inline int countNeighbours(const Rows& r, int c, F dev) noexcept {
    // Reads two columns to either side without a check, so callers keep c within 2 .. w - 3.
    return int(dev(r.up[c - 2])) + int(dev(r.up[c])) + int(dev(r.up[c + 2])) + int(dev(r.mid[c - 2])) +
           int(dev(r.mid[c + 2])) + int(dev(r.down[c - 2])) + int(dev(r.down[c])) + int(dev(r.down[c + 2]));
}

} // namespace

// Neighbours are held to a tenth of the candidate limit, so mild deviation around a pixel is
// enough to demote it. With middle 1000 and upper 500, level 1600 is a candidate, and one
// neighbour at 1060, above hi = 1050, turns its mark from 2 into 1. Planes under five rows or
// columns get no marks.
void markPlain(const CI2Matrix& diff, CI1Matrix& marks, const MarkLimits& l, bool zeroRule) noexcept {
    const int h = diff.rows, w = diff.columns;
    for (int r = 2; r <= h - 3; ++r) {
        const Rows rows{diff.row(r - 2), diff.row(r), diff.row(r + 2)};
        uint8_t* m = marks.row(r);
        for (int c = 2; c <= w - 3; ++c) {
            //  NW . N . NE     candidate when s = d - m leaves [lower, upper];
            //  .  . . .  .     mark 2 when no same-colour neighbour
            //  W  . X .  E     lies beyond hi (bright) or lo (dark)
            //  .  . . .  .
            //  SW . S . SE
            const int64_t s = int64_t(rows.mid[c]) - l.middle;
            if (s > l.upper) {
                const int n = countNeighbours(rows, c, [&](int d) { return d > l.hi; });
                m[c] = n == 0 ? 2 : 1;
            } else if (s < l.lower) {
                // On ratio levels around 1000 this means level 0, the lowest there is, so the
                // neighbours are not consulted.
                if (zeroRule && s <= -1000) {
                    m[c] = 2;
                    continue;
                }
                const int n = countNeighbours(rows, c, [&](int d) { return d < l.lo; });
                m[c] = n == 0 ? 2 : 1;
            }
        }
    }
}

void markGraded(const CI2Matrix& diff, CI1Matrix& marks, const MarkLimits& l) noexcept {
    const int h = diff.rows, w = diff.columns;
    for (int r = 2; r <= h - 3; ++r) {
        const Rows rows{diff.row(r - 2), diff.row(r), diff.row(r + 2)};
        uint8_t* m = marks.row(r);
        for (int c = 2; c <= w - 3; ++c) {
            const int64_t s = int64_t(rows.mid[c]) - l.middle;
            // The count runs from 0 to 8, so a candidate gets 9 down to 1 and 0 stays free to mean
            // no candidate.
            if (s > l.upper)
                m[c] = uint8_t(9 - countNeighbours(rows, c, [&](int d) { return d > l.hi; }));
            else if (s < l.lower)
                m[c] = s <= -1000 ? 9 : uint8_t(9 - countNeighbours(rows, c, [&](int d) { return d < l.lo; }));
        }
    }
}

// The largest graded mark gives 9000, well within 16 bits. The two-pixel border of out keeps its
// old content.
void writeMarks(const CI1Matrix& marks, CI2Matrix& out) noexcept {
    const int h = marks.rows, w = marks.columns;
    for (int r = 2; r <= h - 3; ++r) {
        const uint8_t* m = marks.row(r);
        uint16_t* o = out.row(r);
        for (int c = 2; c <= w - 3; ++c)
            o[c] = uint16_t(m[c] * 1000);
    }
}

namespace {

// Looks at the directly touching pixels, whatever their colour, and counts weak marks as well as
// strong ones. For the outermost judged pixels this reaches into the border that marking leaves
// unwritten, so leftovers there would count too.
inline int markedAdjacent(const uint8_t* up, const uint8_t* mid, const uint8_t* down, int c) noexcept {
    return int(up[c - 1] != 0) + int(up[c] != 0) + int(up[c + 1] != 0) + int(mid[c - 1] != 0) + int(mid[c + 1] != 0) +
           int(down[c - 1] != 0) + int(down[c] != 0) + int(down[c + 1] != 0);
}

} // namespace

// Points are appended without a reset, so the result includes entries the list already held.
int extractPlain(const CI1Matrix& marks, PunktDefektVektor& points, int row0, int col0) {
    const int h = marks.rows, w = marks.columns;
    for (int r = 2; r <= h - 3; ++r) {
        const uint8_t *up = marks.row(r - 1), *mid = marks.row(r), *down = marks.row(r + 1);
        for (int c = 2; c <= w - 3; ++c)
            if (mid[c] == 2 && markedAdjacent(up, mid, down, c) == 0)
                points.AddPunktDefekt(row0 + r, col0 + c);
    }
    return points.count();
}

int extractGraded(const CI1Matrix& marks, PunktDefektVektor& points, int row0, int col0, int tolSum, int tolAdjacent,
                  int tolNeighbours) {
    const int h = marks.rows, w = marks.columns;
    for (int r = 2; r <= h - 3; ++r) {
        const uint8_t *up = marks.row(r - 1), *mid = marks.row(r), *down = marks.row(r + 1);
        for (int c = 2; c <= w - 3; ++c) {
            if (mid[c] == 0)
                continue;
            // Undoes the 9 - n of markGraded. Mark 7 means k = 2 deviating neighbours; with a = 1
            // marked adjacent pixel it passes when tolNeighbours >= 2, tolAdjacent >= 1 and tolSum
            // >= 3.
            const int k = 9 - mid[c];
            const int a = markedAdjacent(up, mid, down, c);
            if (k <= tolNeighbours && a <= tolAdjacent && int64_t(a) + k <= tolSum)
                points.AddPunktDefekt(row0 + r, col0 + c);
        }
    }
    return points.count();
}

} // namespace dlx::defects::blinker

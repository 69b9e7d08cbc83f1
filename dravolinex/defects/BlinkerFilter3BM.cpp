/*
 * Marks pixels that differ strongly, and in one direction, from all eight same-colour neighbours,
 * and writes the weakest of the eight contrasts as their strength. The output is cleared first, so
 * the loop stores only accepted centres and rejected ones can be left at the first failing
 * neighbour.
 */
#include "dravolinex/defects/BlinkerFilter3BM.h"

#include "dravolinex/defects/BlinkerFilterCommon.h"

using namespace dlx::defects::blinker;

int BlinkerFilter3BM(int threshold, int k, CI2Matrix* in, CI2Matrix* out) {
    if (threshold < 1 || k < 1 || !usablePair(in, out))
        return -1;
    clearPlane(out);
    const int rows = in->rows, cols = in->columns;
    if (rows < 5 || cols < 7)
        return 1;
    ptrdiff_t off[8];
    neighbourOffsets(cols, off);
    const int64_t t1 = int64_t(threshold) + 1;
    for (int r = 2; r <= rows - 3; ++r) {
        const uint16_t* src = in->row(r);
        uint16_t* dst = out->row(r);
        for (int c = 4; c <= cols - 3; ++c) {
            //  NW . N . NE
            //  .  . . .  .
            //  W  . X .  E     rel > threshold to all eight, all on the side W gives
            //  .  . . .  .
            //  SW . S . SE
            const uint16_t* p = src + c;
            const int x = *p;
            const int w = p[off[0]];
            Contrast cw = contrast(x, w, k);
            // Equals rel <= threshold without a division. With threshold 100, k 1, X 1000 and W
            // 1100, 102400 is not below 101 * 1001 = 101101, so W passes; its rel is 102. An equal
            // W has contrast 0 and fails here.
            if (cw.num < t1 * cw.den)
                continue;
            const bool darker = w > x; // then every neighbour must be >= x, else < x
            int64_t best = cw.rel();
            bool ok = true;
            for (int i = 1; i < 8; ++i) {
                const int n = p[off[i]];
                if (darker ? n < x : n >= x) {
                    ok = false;
                    break;
                }
                const Contrast cn = contrast(x, n, k);
                if (cn.num < t1 * cn.den) {
                    ok = false;
                    break;
                }
                const int64_t rel = cn.rel();
                best = rel < best ? rel : best;
            }
            if (ok)
                dst[c] = saturate16(best);
        }
    }
    return 1;
}

/*
 * Marks pixels that stand out from their same-colour neighbours while tolerating a limited number
 * of exceptions. Misses are counted in neighbour order and a centre is dropped as soon as they
 * reach the allowance, so with misses = 1 all eight must hold.
 */
#include "dravolinex/defects/BlinkerFilter4BM.h"

#include "dravolinex/defects/BlinkerFilterCommon.h"

using namespace dlx::defects::blinker;

int BlinkerFilter4BM(int threshold, int k, int misses, CI2Matrix* in, CI2Matrix* out) {
    if (threshold < 1 || k < 1 || !usablePair(in, out))
        return -1;
    clearPlane(out);
    const int rows = in->rows, cols = in->columns;
    if (rows < 5 || cols < 7 || misses < 1)
        return 1;
    ptrdiff_t off[8];
    neighbourOffsets(cols, off);
    const int64_t t = threshold;
    for (int r = 2; r <= rows - 3; ++r) {
        const uint16_t* src = in->row(r);
        uint16_t* dst = out->row(r);
        for (int c = 4; c <= cols - 3; ++c) {
            // Neighbours as in BlinkerFilter3BM; a miss is rel < threshold or the wrong side (not for W).
            const uint16_t* p = src + c;
            const int x = *p;
            const int w = p[off[0]];
            const bool darker = w > x;
            const Contrast cw = contrast(x, w, k);
            // Compares with the threshold itself, so rel equal to it still counts as a hit here,
            // unlike in BlinkerFilter3BM.
            int missed = cw.num < t * cw.den ? 1 : 0;
            if (missed >= misses)
                continue;
            int64_t best = cw.rel();
            int i = 1;
            for (; i < 8; ++i) {
                const int n = p[off[i]];
                const Contrast cn = contrast(x, n, k);
                if ((darker ? n < x : n >= x) || cn.num < t * cn.den) {
                    if (++missed >= misses)
                        break;
                }
                // Tolerated misses take part in the minimum too, so best can fall to 0.
                const int64_t rel = cn.rel();
                best = rel < best ? rel : best;
            }
            // i reaches 8 only when the loop was not left early. The added 1 keeps an accepted
            // centre apart from the cleared background: a tolerated neighbour equal to X gives
            // best 0 and stores 1.
            if (i == 8)
                dst[c] = saturate16(best + 1);
        }
    }
    return 1;
}

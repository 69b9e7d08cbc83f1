/*
 * Replaces the column pass so that threeLines, in form 2, takes green from one line alone; points
 * and rows keep the inherited weighting.
 */
#include "dravolinex/defects/RGBBlemishKorrektur001.h"

#include <algorithm>

int RGBBlemishKorrektur001::SpaltendefektKorrektur(int i) {
    const SpaltenDefekt& d = (*columnsList_)[i];
    const long long c = (long long)d.col - columnOffset_;
    if (c < borderColumns_ || c >= columns_ - 4)
        return 0;
    const long long r0 = std::max<long long>((long long)d.firstRow - rowOffset_, borderRows_);
    const long long r1 = std::min<long long>((long long)d.lastRow - rowOffset_, rows_ - 4);
    const int C = columns_;
    for (long long r = r0; r <= r1; ++r) {
        const ptrdiff_t o = ptrdiff_t(r) * C + ptrdiff_t(c);
        // Equal roughness prefers stride 1, then C - 1.
        writeColours(o, threeLines(o, 1, C - 1, C + 1, 2));
    }
    return 1;
}

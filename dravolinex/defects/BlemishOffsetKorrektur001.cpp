/*
 * Leaves a pixel unmarked only if its second value is below the threshold and at most the offset
 * above its first.
 */
#include "dravolinex/defects/BlemishOffsetKorrektur001.h"

int BlemishOffsetKorrektur001::Markierung2(CI2Matrix* a, CI2Matrix* b, CI4Matrix* mask) {
    const int t = threshold_, o = offset_;
    markPairs(a, b, mask, [t, o](int va, int vb) { return vb < t && vb - va <= o; });
    return 0;
}

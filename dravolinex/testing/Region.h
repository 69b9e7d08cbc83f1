#pragma once

// The processing area the tests hand to the filters and interpolations.

#include "dravolinex/foundation/CBereich.h"

namespace dlx::testing {

// The inclusive region (r0, c0)-(r1, c1) with the given Bayer phase and flag.
inline CBereich_Offset Region(int r0, int c0, int r1, int c1, int phase = 0, bool flag = false) {
    CBereich_Offset a;
    a.Init(c0, r0, c1, r1);
    a.phase = phase;
    a.flag = flag;
    return a;
}

} // namespace dlx::testing

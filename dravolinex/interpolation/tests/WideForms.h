#pragma once

// Whether the wide row forms run on this processor. Without AVX2 the wide selection gives the baseline forms
// again, and a test over both would compare the baseline twice; such tests skip the wide round and say so.

#include "dravolinex/interpolation/ColourDifferenceRows.h"
#include "dravolinex/interpolation/HueRows.h"

#include <gtest/gtest.h>

inline bool WideFormsRun() {
    return &dlx::cdiff::SelectDifferenceRows(true) != &dlx::cdiff::SelectDifferenceRows(false) &&
           &dlx::hue::SelectHueRows(true) != &dlx::hue::SelectHueRows(false);
}

// At the end of a test whose wide round was left out.
#define DLX_SKIP_IF_NO_WIDE_FORMS()                                                                                    \
    do {                                                                                                               \
        if (!WideFormsRun())                                                                                           \
            GTEST_SKIP() << "the processor has no AVX2: only the baseline forms were compared";                        \
    } while (0)

#pragma once

// The targets of the row forms that run on this processor, the baseline first. Without AVX2 a test over all
// of them compares the baseline forms alone; such tests say so at their end.

#include "dravolinex/foundation/CpuDispatch.h"

#include <gtest/gtest.h>

#include <vector>

inline std::vector<dlx::cpu::Target> RunnableTargets() {
    std::vector<dlx::cpu::Target> targets;
    for (const dlx::cpu::Target t : dlx::cpu::kTargets)
        if (dlx::cpu::Runs(t))
            targets.push_back(t);
    return targets;
}

// At the end of a test whose wide rounds were left out.
#define DLX_SKIP_IF_NO_WIDE_FORMS()                                                                                    \
    do {                                                                                                               \
        if (!dlx::cpu::Runs(dlx::cpu::Target::kAvx2))                                                                  \
            GTEST_SKIP() << "the processor has no AVX2: only the baseline forms were compared";                        \
    } while (0)

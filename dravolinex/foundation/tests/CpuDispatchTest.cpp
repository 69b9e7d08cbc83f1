// The choice of the pixel loops' instruction set from the machine's widest and ORV_CPU_TARGET's text.

#include "dravolinex/foundation/CpuDispatch.h"

#include <gtest/gtest.h>

namespace {

using dlx::cpu::Target;

TEST(CpuDispatch, ChooseTakesTheLowerOfAskedAndWidest) {
    const struct {
        const char* text;
        Target widest;
        Target want;
        bool understood;
    } cases[] = {
        {nullptr, Target::kAvx512, Target::kAvx512, true},
        {nullptr, Target::kBaseline, Target::kBaseline, true},
        {"baseline", Target::kAvx512, Target::kBaseline, true},
        {"avx2", Target::kAvx512, Target::kAvx2, true},
        {"avx512", Target::kAvx512, Target::kAvx512, true},
        {"avx512", Target::kAvx2, Target::kAvx2, true},  // asked for more than the machine runs
        {"avx2", Target::kBaseline, Target::kBaseline, true},
        {"AVX2", Target::kAvx512, Target::kAvx512, false},
        {"", Target::kAvx2, Target::kAvx2, false},
        {"avx2 ", Target::kAvx512, Target::kAvx512, false},
    };
    for (const auto& c : cases) {
        bool understood = !c.understood;
        EXPECT_EQ(dlx::cpu::Choose(c.text, c.widest, &understood), c.want) << (c.text ? c.text : "(unset)");
        EXPECT_EQ(understood, c.understood) << (c.text ? c.text : "(unset)");
    }
}

TEST(CpuDispatch, FormOfFallsBackToTheNextNarrowerForm) {
    static const int base = 0, wide = 2;
    const int* const forms[dlx::cpu::kTargetCount] = {&base, nullptr, &wide};
    EXPECT_EQ(&dlx::cpu::FormOf(forms, Target::kBaseline), &base);
    EXPECT_EQ(&dlx::cpu::FormOf(forms, Target::kAvx2), &base);
    EXPECT_EQ(&dlx::cpu::FormOf(forms, Target::kAvx512), &wide);
    EXPECT_TRUE(dlx::cpu::Runs(Target::kBaseline));
    EXPECT_TRUE(dlx::cpu::Runs(dlx::cpu::Chosen()));
}

}  // namespace

// The choice of the pixel loops' instruction set from the machine's widest and ORV_CPU_TARGET's text.

#include "dravolinex/foundation/CpuDispatch.h"

#include <gtest/gtest.h>

namespace {

// A request is capped by the machine: "avx512" on a kAvx2 machine gives kAvx2, and still counts as
// understood. Text has to match exactly, so "AVX2", "avx2 " and "" are reported as not understood
// and leave the widest target in force. A null text means no request, which is not an error.
TEST(CpuDispatch, ChooseTakesTheLowerOfAskedAndWidest) {
    const struct {
        const char* text;
        dlx::cpu::Target widest;
        dlx::cpu::Target want;
        bool understood;
    } cases[] = {
        {nullptr, dlx::cpu::Target::kAvx512, dlx::cpu::Target::kAvx512, true},
        {nullptr, dlx::cpu::Target::kBaseline, dlx::cpu::Target::kBaseline, true},
        {"baseline", dlx::cpu::Target::kAvx512, dlx::cpu::Target::kBaseline, true},
        {"avx2", dlx::cpu::Target::kAvx512, dlx::cpu::Target::kAvx2, true},
        {"avx512", dlx::cpu::Target::kAvx512, dlx::cpu::Target::kAvx512, true},
        {"avx512", dlx::cpu::Target::kAvx2, dlx::cpu::Target::kAvx2, true},  // asked for more than the machine runs
        {"avx2", dlx::cpu::Target::kBaseline, dlx::cpu::Target::kBaseline, true},
        {"AVX2", dlx::cpu::Target::kAvx512, dlx::cpu::Target::kAvx512, false},
        {"", dlx::cpu::Target::kAvx2, dlx::cpu::Target::kAvx2, false},
        {"avx2 ", dlx::cpu::Target::kAvx512, dlx::cpu::Target::kAvx512, false},
    };
    for (const auto& c : cases) {
        // Starts as the opposite of the wanted flag, so a Choose that never writes it fails the
        // check below.
        bool understood = !c.understood;
        EXPECT_EQ(dlx::cpu::Choose(c.text, c.widest, &understood), c.want) << (c.text ? c.text : "(unset)");
        EXPECT_EQ(understood, c.understood) << (c.text ? c.text : "(unset)");
    }
}

// The slots run from narrowest to widest. The empty middle slot makes kAvx2 step down to base,
// never up to wide, which the machine might not run.
TEST(CpuDispatch, FormOfFallsBackToTheNextNarrowerForm) {
    static const int base = 0, wide = 2;
    const int* const forms[dlx::cpu::kTargetCount] = {&base, nullptr, &wide};
    EXPECT_EQ(&dlx::cpu::FormOf(forms, dlx::cpu::Target::kBaseline), &base);
    EXPECT_EQ(&dlx::cpu::FormOf(forms, dlx::cpu::Target::kAvx2), &base);
    EXPECT_EQ(&dlx::cpu::FormOf(forms, dlx::cpu::Target::kAvx512), &wide);
    EXPECT_TRUE(dlx::cpu::Runs(dlx::cpu::Target::kBaseline));
    EXPECT_TRUE(dlx::cpu::Runs(dlx::cpu::Chosen()));
}

}  // namespace

#pragma once

// The instruction set of the pixel loops, chosen once per process: the widest of the x86-64 baseline, AVX2
// (x86-64-v3) and AVX-512 (x86-64-v4) that the processor and the system run, or a lower one named by the
// environment variable ORV_CPU_TARGET ("baseline", "avx2", "avx512"; a target the machine lacks gives the
// widest it has). Every form of a loop gives the same bits: no contraction, no reassociation, the same
// operations in every width.
//
// A loop built for several targets is compiled once per target from one source, either as a function with the
// target's attribute (DLX_TARGET_AVX2, DLX_TARGET_AVX512) that inlines the loop's body, or as a source region
// between DLX_PUSH_TARGET_* and DLX_POP_TARGET; its forms go into a table that Pick (or FormOf) chooses from.
// The options name instruction sets only (no arch=), so that the ordinary inline functions of the body,
// which carry the baseline's options, still inline into it.

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace dlx::cpu {

enum class Target : int { kBaseline = 0, kAvx2 = 1, kAvx512 = 2 };
inline constexpr int kTargetCount = 3;
inline constexpr Target kTargets[kTargetCount] = {Target::kBaseline, Target::kAvx2, Target::kAvx512};

#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
#define DLX_CPU_DISPATCH 1
#define DLX_AVX2_OPTIONS "avx2,bmi,bmi2,lzcnt,popcnt,f16c,movbe"
#define DLX_AVX512_OPTIONS DLX_AVX2_OPTIONS ",avx512f,avx512bw,avx512cd,avx512dq,avx512vl,prefer-vector-width=512"
#define DLX_TARGET_AVX2 [[gnu::target(DLX_AVX2_OPTIONS)]]
#define DLX_TARGET_AVX512 [[gnu::target(DLX_AVX512_OPTIONS)]]
#define DLX_PRAGMA(x) _Pragma(#x)
#define DLX_PUSH_TARGET(options) DLX_PRAGMA(GCC push_options) DLX_PRAGMA(GCC target(options))
#define DLX_PUSH_TARGET_AVX2 DLX_PUSH_TARGET(DLX_AVX2_OPTIONS)
#define DLX_PUSH_TARGET_AVX512 DLX_PUSH_TARGET(DLX_AVX512_OPTIONS)
#define DLX_POP_TARGET DLX_PRAGMA(GCC pop_options)
#endif

inline const char* NameOf(Target t) noexcept {
    switch (t) {
    case Target::kAvx2:
        return "avx2";
    case Target::kAvx512:
        return "avx512";
    case Target::kBaseline:
        break;
    }
    return "baseline";
}

// The target named by text (as ORV_CPU_TARGET takes it); false, t unchanged, for any other text.
inline bool Parse(const char* text, Target& t) noexcept {
    if (text == nullptr)
        return false;
    for (const Target k : kTargets)
        if (std::strcmp(text, NameOf(k)) == 0) {
            t = k;
            return true;
        }
    return false;
}

// The widest target the processor and the system run (the checks include the saved register state).
inline Target Widest() noexcept {
#ifdef DLX_CPU_DISPATCH
    __builtin_cpu_init();
    if (__builtin_cpu_supports("x86-64-v4"))
        return Target::kAvx512;
    if (__builtin_cpu_supports("x86-64-v3"))
        return Target::kAvx2;
#endif
    return Target::kBaseline;
}

inline bool Runs(Target t) noexcept {
    return static_cast<int>(t) <= static_cast<int>(Widest());
}

// The target asked for by `text` (ORV_CPU_TARGET's value, null when unset) on a machine whose widest is
// `widest`: the lower of the two; unset or not understood, the widest (then *understood is false).
inline Target Choose(const char* text, Target widest, bool* understood = nullptr) noexcept {
    Target asked = widest;
    const bool ok = text == nullptr || Parse(text, asked);
    if (understood != nullptr)
        *understood = ok;
    return static_cast<int>(asked) < static_cast<int>(widest) ? asked : widest;
}

// The target of this process, decided at its first use.
inline Target Chosen() noexcept {
    static const Target chosen = [] {
        const char* text = std::getenv("ORV_CPU_TARGET");
        bool understood = true;
        const Target t = Choose(text, Widest(), &understood);
        if (!understood)
            std::fprintf(stderr, "ORV_CPU_TARGET=%s is none of baseline, avx2, avx512: %s is used\n", text, NameOf(t));
        return t;
    }();
    return chosen;
}

// The form of target t from a table of forms by target, a missing one (null: not built here) replaced by the
// next narrower one; the baseline form is always there.
template <class Form> const Form& FormOf(const Form* const (&forms)[kTargetCount], Target t) noexcept {
    for (int k = static_cast<int>(t); k > 0; --k)
        if (forms[k] != nullptr)
            return *forms[k];
    return *forms[0];
}
template <class Form> const Form& Pick(const Form* const (&forms)[kTargetCount]) noexcept {
    return FormOf(forms, Chosen());
}

} // namespace dlx::cpu

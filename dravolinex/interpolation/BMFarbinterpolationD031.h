#pragma once

#include "dravolinex/foundation/CpuDispatch.h"
#include "dravolinex/interpolation/BMFarbinterpolationD030.h"

// D030 interpolating the colour differences themselves instead of their ratios to green, the weight sums
// divided through the single-precision reciprocal table (method id 2132).
class BMFarbinterpolationD031 : public BMFarbinterpolationD030 {
public:
    BMFarbinterpolationD031() = default;

    [[gnu::always_inline]] void FarbDifferenzInterpolation(uint16_t* p, const uint16_t* g, ptrdiff_t a,
                                                           ptrdiff_t b) const noexcept {
        dlx::cdiff::FarbDifferenzInterpolationFloat(p, g, a, b, inverseLut_);
    }

protected:
    void RunPasses() override;
};

// D030 interpolating the colour differences with integer divisions only (method id 2133): the interpolation
// of every colour frame of the camera control library. Its hot passes run in row forms, bit-identical to the
// cell steps, which are kept as the reference.
class BMFarbinterpolationD032 : public BMFarbinterpolationD030 {
public:
    // How the passes with a row form run: in the forms of the process's instruction set (dlx::cpu::Chosen, or
    // the target given to SetPath), in the x86-64 baseline's, or as the cell steps.
    enum class Path { kWide, kBaseline, kCells };

    BMFarbinterpolationD032() = default;

    // For comparisons and benchmarks; kWide on the process's target unless set. Takes effect at the next call.
    void SetPath(Path path) noexcept { path_ = path; }
    void SetPath(Path path, dlx::cpu::Target target) noexcept {
        path_ = path;
        target_ = target;
    }

    [[gnu::always_inline]] void FarbDifferenzInterpolation(uint16_t* p, const uint16_t* g, ptrdiff_t a,
                                                           ptrdiff_t b) const noexcept {
        dlx::cdiff::FarbDifferenzInterpolationGanzzahl(p, g, a, b);
    }

    // The integer row form computes this class's difference interpolation.
    using IntegerDifferencesOwner = BMFarbinterpolationD032;

protected:
    void RunPasses() override;

private:
    Path path_ = Path::kWide;
    dlx::cpu::Target target_ = dlx::cpu::Chosen();
};

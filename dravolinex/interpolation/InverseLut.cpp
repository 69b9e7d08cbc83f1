#include "dravolinex/interpolation/InverseLut.h"

#include <mutex>

namespace dlx {

std::atomic<bool> InverLutInit{false};

namespace {

alignas(64) float InverseLut0[kInverseLutSize];
std::once_flag inverseLutOnce;

void FillInverseLut() {
    InverseLut0[0] = 1.0f;
    for (int i = 1; i < kInverseLutSize; ++i)
        InverseLut0[i] = static_cast<float>(1.0 / i);
    InverLutInit.store(true, std::memory_order_release);
}

} // namespace
} // namespace dlx

const float* GetInverseLut() {
    // call_once publishes the filled table to every thread that returns from it.
    std::call_once(dlx::inverseLutOnce, dlx::FillInverseLut);
    return dlx::InverseLut0;
}

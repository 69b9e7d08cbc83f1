#pragma once

#include "dravolinex/foundation/CI2Matrix.h"
#include "dravolinex/foundation/Export.h"
#include "dravolinex/foundation/KastenFilter000.h"

#include <cstdint>
#include <memory>

// Two-dimensional weighted mean over a (2r + 1) x (2r + 1) mirrored window: floor(sum of in * C / N) where
// N >= 1, else the input pixel itself. The box filter's traversal with a ring of 64-bit row sums of the
// products, so no weight can overflow a sum. Called with the box filter's three-plane form it is that box mean.
class DLX_API KastenFilter005 : public KastenFilter000 {
public:
    using KastenFilter000::KastenMittelung;
    // Returns 1. Throws as the box mean (8 shapes, 7 radius, 2 memory), and 8 as well when N or C is missing or
    // shaped unlike the input; nothing is written then.
    virtual int KastenMittelung(int r, CI2Matrix* in, CI2Matrix* out, CI2Matrix* N, CI2Matrix* C);
    // The input pixel at the index of the given output position.
    uint16_t GetOriginalPxlWert(const uint16_t* position) const noexcept;

protected:
    int ParameterInitUndCheck() override;
    int ParameterExit() override;
    int ZeilenFilter0() override;
    int ZeilenFilter1() override;
    int ZeilenFilter2() override;
    int ZeilenFilter3() override;

    uint64_t* productRow(int inputRow) const noexcept {
        return products_.get() + static_cast<ptrdiff_t>(inputRow % ringRows_) * columns_;
    }
    uint64_t* readProductSums() noexcept;
    void writeWeighted(int outputRow) noexcept;

    CI2Matrix* norm_ = nullptr;
    CI2Matrix* weight_ = nullptr;
    std::unique_ptr<uint64_t[]> products_; // ringRows_ x columns_ mirrored row sums of in * C
};

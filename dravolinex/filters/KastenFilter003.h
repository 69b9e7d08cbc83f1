#pragma once

#include "dravolinex/foundation/KastenFilter000.h"

// Box filter whose output is the window sum divided by a per-pixel count (0 where the count is 0): over a
// plane that is 0 outside a mask, with the count of marked pixels per window, the masked window mean.
class DLX_API KastenFilter003 : public KastenFilter000 {
public:
    using KastenFilter000::KastenMittelung;
    // Returns 1. Throws as KastenFilter000, and 8 when the count plane is missing or of another size.
    virtual int KastenMittelung(int r, CI2Matrix* input, CI2Matrix* output, CI2Matrix* count);

protected:
    int ParameterInitUndCheck() override;
    int ZeilenFilter0() override;
    int ZeilenFilter1() override;
    int ZeilenFilter2() override;
    int ZeilenFilter3() override;
    void writeDivided(uint16_t* dst, int outputRow) noexcept;

    CI2Matrix* count_ = nullptr;
    const uint16_t* countRow_ = nullptr;
};

#pragma once

#include "dravolinex/foundation/CI2Matrix.h"
#include "dravolinex/foundation/Export.h"

#include <cstdint>

// One-dimensional box filters along every row (or every column) of a plane, with the mirrored extension
// (the edge pixel is not repeated). Each output costs a constant number of operations whatever the radius: one
// running window sum per line. Stack objects: construct, run one row or column operation, destroy; they hold
// no buffer. Input and output must be different planes: a line is read r samples ahead of the output.
class DLX_API ZeilenFilter000 {
public:
    ZeilenFilter000() noexcept = default;
    virtual ~ZeilenFilter000() = default;
    ZeilenFilter000(const ZeilenFilter000&) = delete;
    ZeilenFilter000& operator=(const ZeilenFilter000&) = delete;

    // Box mean floor(sum over 2r + 1 / (2r + 1)) along every row, first row first. Returns 1. Throws the int 8
    // when the output's shape differs from the input's (or a plane is missing), 7 when r <= 0, 2r + 1 >
    // columns - 2 or 2r + 1 > rows - 2; nothing is written then.
    virtual int ZeilenMittelung(int r, CI2Matrix* in, CI2Matrix* out);
    // The same along every column, first column first; same results and throws.
    virtual int SpaltenMittelung(int r, CI2Matrix* in, CI2Matrix* out);

protected:
    virtual int ParameterInitUndCheck();
    virtual int ParameterExit();
    virtual int ZeilenFilter();  // row line_
    virtual int SpaltenFilter(); // column line_

    int run(int r, CI2Matrix* in, CI2Matrix* out, bool rows);
    // The element pointers and step of line line_ in a plane of the call's shape.
    const uint16_t* lineOf(const CI2Matrix* p) const noexcept;
    uint16_t* lineOf(CI2Matrix* p) const noexcept;

    CI2Matrix* input_ = nullptr;
    CI2Matrix* output_ = nullptr;
    int32_t rows_ = 0;
    int32_t columns_ = 0;
    int32_t radius_ = 0;
    int32_t window_ = 0; // 2r + 1
    int32_t line_ = 0;   // current row or column
    bool alongRows_ = true;
    ptrdiff_t step_ = 1;   // element distance along the current line
    ptrdiff_t length_ = 0; // samples per line
};

// Box sum over 2r + 1 pixels, stored as its low 16 bits.
class DLX_API ZeilenFilter001 : public ZeilenFilter000 {
protected:
    int ZeilenFilter() override;
    int SpaltenFilter() override;
};

// Box sum divided by a per-pixel divisor D: floor(sum / D[j]) where D[j] >= 1, else 0.
class DLX_API ZeilenFilter003 : public ZeilenFilter000 {
public:
    using ZeilenFilter000::SpaltenMittelung;
    using ZeilenFilter000::ZeilenMittelung;
    // As the box mean, and also throws 8 when the divisor's shape differs from the input's.
    virtual int ZeilenMittelung(int r, CI2Matrix* in, CI2Matrix* out, CI2Matrix* divisor);
    virtual int SpaltenMittelung(int r, CI2Matrix* in, CI2Matrix* out, CI2Matrix* divisor);

protected:
    int ParameterInitUndCheck() override;
    int ZeilenFilter() override;
    int SpaltenFilter() override;
    void line() noexcept;

    CI2Matrix* divisor_ = nullptr;
};

// Weighted mean: floor(sum of x * C over 2r + 1 / N[j]) where N[j] >= 1, else the centre pixel x[j]. The sums
// are 64-bit, so any weights are safe; the result is stored as its low 16 bits.
class DLX_API ZeilenFilter005 : public ZeilenFilter000 {
public:
    using ZeilenFilter000::SpaltenMittelung;
    using ZeilenFilter000::ZeilenMittelung;
    // As the box mean, and also throws 8 when N or C is missing or shaped unlike the input.
    virtual int ZeilenMittelung(int r, CI2Matrix* in, CI2Matrix* out, CI2Matrix* N, CI2Matrix* C);
    virtual int SpaltenMittelung(int r, CI2Matrix* in, CI2Matrix* out, CI2Matrix* N, CI2Matrix* C);

protected:
    int ParameterInitUndCheck() override;
    int ZeilenFilter() override;
    int SpaltenFilter() override;
    void line() noexcept;

    CI2Matrix* norm_ = nullptr;
    CI2Matrix* weight_ = nullptr;
};

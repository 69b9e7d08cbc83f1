#pragma once

#include "dravolinex/foundation/CI2Matrix.h"
#include "dravolinex/foundation/Export.h"

#include <cstdint>
#include <memory>

// Binomial smoothing of radius r along every row (or column): 2r cascaded floor halvings of neighbour pairs on
// the mirrored line, so output j is level 2r over x[m(j - r .. j + r)] with the truncation after every level
// (r = 1: 1 2 1 / 4 before truncation). Each level is one pass over the line that the compiler vectorises.
// The level scratch is kept and grows only when a longer line needs it, so repeated calls of one size allocate
// nothing, nor do the alternating row lengths of a caller that transposes between passes. Input and output may be
// the same plane.
class DLX_API GaussZeilenFilter000 {
public:
    GaussZeilenFilter000() noexcept = default;
    virtual ~GaussZeilenFilter000() = default;
    GaussZeilenFilter000(const GaussZeilenFilter000&) = delete;
    GaussZeilenFilter000& operator=(const GaussZeilenFilter000&) = delete;

    // Filters every row, first row first. Returns 1. Throws the int 8 when the output's shape differs from the
    // input's (or a plane is missing), 7 when r < 1 or r > columns - 2, and 2 when the scratch cannot be taken;
    // nothing is written then.
    virtual int ZeilenMittelung(int r, CI2Matrix* in, CI2Matrix* out);
    // Every column; as above with the limit r > rows - 2 as well, since the mirror runs along the columns.
    virtual int SpaltenMittelung(int r, CI2Matrix* in, CI2Matrix* out);

    // The check alone: 0, or -1 shapes differ, -2 r < 1, -3 r > columns - 2 (or, for the column form, more than
    // rows - 2). On 0 the scratch is ready; throws 2 when it cannot be taken.
    virtual int ParameterInitUndCheck();
    // Returns 1; the scratch stays for the next call.
    virtual int ParameterExit();

protected:
    virtual int ZeilenFilter();  // row line_
    virtual int SpaltenFilter(); // column line_

    int run(int r, CI2Matrix* in, CI2Matrix* out, bool rows);

    CI2Matrix* input_ = nullptr;
    CI2Matrix* output_ = nullptr;
    int32_t rows_ = 0;
    int32_t columns_ = 0;
    int32_t radius_ = 0;
    int32_t line_ = 0;
    bool alongRows_ = true;
    size_t scratchLength_ = 0;           // entries each level line can hold
    std::unique_ptr<uint16_t[]> levelA_; // the mirrored line and every even level
    std::unique_ptr<uint16_t[]> levelB_; // every odd level
};

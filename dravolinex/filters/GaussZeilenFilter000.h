#pragma once

#include "dravolinex/foundation/CI2Matrix.h"
#include "dravolinex/foundation/Export.h"

#include <cstddef>
#include <cstdint>
#include <memory>

// Binomial smoothing of radius r along every row (or column): a cascade of 2r floor halvings of neighbour pairs on
// the mirrored line, so output j is level 2r over x[m(j - r .. j + r)] with the truncation after every level
// (r = 1: 1 2 1 / 4 before truncation).
//
// The cascade runs as a stage machine: two stage arrays of 2r + 1 levels (level 0 the input, level k the k-th
// halving) hold the levels at the last input position fed and at the one before; feeding a pixel computes its
// levels from the previous array, and the arrays change roles (Puffer_Umschaltung1). A line is fed in three parts:
// its start x[0 .. r] (ZR_Anfang / SR_Anfang, which grows the levels by two per pixel, the mirror making the second
// a copy of the first), its middle x[r + 1 .. L - 1] (ZR_Mitte / SR_Mitte) and the mirrored end x[L - 2 .. L - 1 -
// r] (ZR_Ende / SR_Ende). Middle and end feed the pixels in blocks: each level of a block is one pass over it that
// the compiler vectorises, carried in from the previous array and carried out into the current one, which is the
// per-pixel machine over the block. The stage arrays and the block scratch are kept and grow only for a larger
// radius, so repeated calls allocate nothing. Input and output may be the same plane.
class DLX_API GaussZeilenFilter000 {
public:
    GaussZeilenFilter000() noexcept = default;
    virtual ~GaussZeilenFilter000() = default;
    GaussZeilenFilter000(const GaussZeilenFilter000&) = delete;
    GaussZeilenFilter000& operator=(const GaussZeilenFilter000&) = delete;

    // Filters every row, first row first. Returns 1. Throws the int 8 when the output's shape differs from the
    // input's (or a plane is missing), 7 when r < 1 or r > columns - 2, and 2 when the stage arrays cannot be
    // taken; nothing is written then.
    virtual int ZeilenMittelung(int r, CI2Matrix* in, CI2Matrix* out);
    // Every column; as above with the limit r > rows - 2 as well, since the mirror runs along the columns.
    virtual int SpaltenMittelung(int r, CI2Matrix* in, CI2Matrix* out);

    // The check alone: 0, or -1 shapes differ, -2 r < 1, -3 r > columns - 2 (or, for the column form, more than
    // rows - 2). On 0 the stage arrays are ready; throws 2 when they cannot be taken.
    virtual int ParameterInitUndCheck();
    // Returns 1; the stage arrays stay for the next call.
    virtual int ParameterExit();

protected:
    // One row (line_) or one column: Puffer_Initialisierung, then the start, the middle and the end.
    virtual int ZeilenFilter();
    virtual int SpaltenFilter();
    // At the start of every line: A is the current array, B the previous one.
    virtual int Puffer_Initialisierung();
    virtual int ZR_Anfang();
    virtual int ZR_Mitte();
    virtual int ZR_Ende();
    virtual int SR_Anfang();
    virtual int SR_Mitte();
    virtual int SR_Ende();
    // After every pixel of the start and every block of the middle and end: the current array becomes the
    // previous one.
    virtual int Puffer_Umschaltung1();

    int run(int r, CI2Matrix* in, CI2Matrix* out, bool rows);

    static constexpr ptrdiff_t kBlock = 1024; // pixels fed per block (the scratch stays in the first-level cache)

    CI2Matrix* input_ = nullptr;
    CI2Matrix* output_ = nullptr;
    int32_t rows_ = 0;
    int32_t columns_ = 0;
    // The current line: its first input and output pixel, the step between two pixels, its length.
    const uint16_t* inLine_ = nullptr;
    uint16_t* outLine_ = nullptr;
    ptrdiff_t lineStep_ = 1;
    ptrdiff_t lineLength_ = 0;
    ptrdiff_t written_ = 0; // outputs of the line written so far
    int32_t stageLength_ = 0; // 2r + 1
    std::unique_ptr<int32_t[]> stages_; // stage arrays A and B, B directly behind A
    int32_t* previous_ = nullptr;
    int32_t* current_ = nullptr;
    int32_t previousValue_ = 0; // the input at the last position fed
    int32_t radius_ = 0;
    int32_t width_ = 0;  // 2r + 1
    int32_t width2_ = 0; // 2r - 1
    int32_t line_ = 0;
    bool alongRows_ = true;
    size_t capacity_ = 0;                // levels the stage arrays were taken for
    std::unique_ptr<uint16_t[]> block_;  // two levels of a block (kBlock + 1 each) and the line's end (r + 1)

private:
    int start(ptrdiff_t step);
    int middle(ptrdiff_t step);
    int end(ptrdiff_t step);
    void feed(const uint16_t* x, ptrdiff_t n);
    void emit(int32_t value) noexcept { outLine_[written_++ * lineStep_] = static_cast<uint16_t>(value); }
};

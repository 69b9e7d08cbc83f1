#pragma once

#include "dravolinex/foundation/CI2Matrix.h"
#include "dravolinex/foundation/Export.h"

#include <cstdint>
#include <memory>

// Binomial smoothing of order 2r in both directions (the library's Gauss averaging) with mirrored borders:
// every output is level 2r of the pairwise floor halvings over the 2r + 1 samples around it, indices
// reflected at the edge sample. One pass over the rows: each row is smoothed along the row at once and its
// result enters the per-column level stacks of the vertical direction, which write an output row as soon as
// it is complete. Input and output may be the same plane.
class DLX_API GaussFilter000 {
public:
    GaussFilter000() noexcept;
    virtual ~GaussFilter000();
    GaussFilter000(const GaussFilter000&) = delete;
    GaussFilter000& operator=(const GaussFilter000&) = delete;

    // Returns 1, or the code of the failed check with nothing written: -1 sizes differ (or a plane is missing),
    // -2 r < 1, -3 r > columns - 2, -4 fewer than r + 1 rows. Throws the int 2 when the buffers cannot be taken.
    virtual int GaussMittelung(int r, CI2Matrix* input, CI2Matrix* output);

protected:
    virtual int ParameterInitUndCheck();
    virtual int ParameterExit();
    virtual int ZeilenFilter0();  // row 0: row pass, stacks started
    virtual int ZeilenFilter1();  // rows 1 .. r - 1: stacks grow by two levels a row, no output
    virtual int ZeilenFilter1_(); // row r: stacks complete, writes output row 0
    virtual int ZeilenFilter2();  // rows r + 1 .. last: writes output rows 1 .. rows - 1 - r
    virtual int ZeilenFilter3();  // mirrored rows rows - 2, rows - 3, ...: writes the last r output rows

    // Row pass of input row readRow_ into its slot of the ring of row results; returns that slot.
    uint16_t* rowPass() noexcept;
    uint16_t* ringRow(int inputRow) const noexcept {
        return ring_.get() + static_cast<ptrdiff_t>(inputRow % (radius_ + 1)) * columns_;
    }
    uint16_t* level(int k) const noexcept { return stack_.get() + static_cast<ptrdiff_t>(k) * columns_; }
    void pushGrowing(const uint16_t* x, int n) noexcept; // row n < r + 1 of the mirrored start
    void pushFull(const uint16_t* x) noexcept;

    CI2Matrix* input_ = nullptr;
    CI2Matrix* output_ = nullptr;
    int radius_ = 0;
    int rows_ = 0;
    int columns_ = 0;
    int readRow_ = 0;
    int writeRow_ = 0;
    std::unique_ptr<uint16_t[]> ring_;   // row-pass results of the last r + 1 rows
    std::unique_ptr<uint16_t[]> stack_;  // levels 0 .. 2r per column, plus one running row
    std::unique_ptr<uint16_t[]> padded_; // a mirrored row and its level scratch
};

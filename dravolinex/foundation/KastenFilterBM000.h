#pragma once

#include "dravolinex/foundation/CI2Matrix.h"
#include "dravolinex/foundation/Export.h"

#include <cstdint>
#include <memory>

// Box mean over the same-colour samples of a Bayer mosaic: each output is the mean of the (2r + 1) x (2r + 1)
// samples of its colour around it (neighbours two pixels apart), mirrored at the borders within each colour.
// Only the even-sized part is filtered; an odd last row or column is copied unfiltered. One pass over the rows
// with a ring of row sums and running column sums per row parity; input and output may be the same plane.
class DLX_API KastenFilterBM000 {
public:
    KastenFilterBM000() noexcept;
    virtual ~KastenFilterBM000();
    KastenFilterBM000(const KastenFilterBM000&) = delete;
    KastenFilterBM000& operator=(const KastenFilterBM000&) = delete;

    // Returns 1, or the code of the failed check with nothing written: -1 sizes differ (or a plane is missing),
    // -2 r < 1, -3 r > columns - 2 or fewer than r + 1 samples of a colour in a row, -4 r > rows - 2 or fewer
    // than r + 1 in a column (counted in the even-sized part). Throws the int 2 when the buffers cannot be taken.
    virtual int KastenMittelung(int r, CI2Matrix* input, CI2Matrix* output);

protected:
    virtual int ParameterInitUndCheck();
    virtual int ParameterExit();
    // Row steps for the input row readRow_ of parity parity_; columnSums is that parity's column-sum row.
    virtual int ZeilenFilter0(uint64_t* columnSums); // colour rows 0 .. r - 1
    virtual int ZeilenFilter1(uint64_t* columnSums); // colour row r: first output row of the parity
    virtual int ZeilenFilter2(uint64_t* columnSums); // later colour rows
    virtual int ZeilenFilter3(uint64_t* columnSums); // the last r output rows of the parity (mirrored end)
    virtual int CopyLetzteZeile();
    virtual int CopyLetzteSpalte();

    uint32_t* ringRow(int parity, int colourRow) const noexcept {
        return ring_.get() + (static_cast<ptrdiff_t>(parity) * ringRows_ + colourRow % ringRows_) * evenColumns_;
    }
    uint32_t* readRowSums() noexcept;
    void shiftColumns(uint64_t* columnSums, const uint32_t* entering, const uint32_t* leaving) noexcept;
    void writeMeans(const uint64_t* columnSums, uint16_t* dst) const noexcept;

    CI2Matrix* input_ = nullptr;
    CI2Matrix* output_ = nullptr;
    int radius_ = 0;
    int rows_ = 0, columns_ = 0;
    int evenRows_ = 0, evenColumns_ = 0; // the filtered part
    int window_ = 0;
    int readRow_ = 0;          // input row of the next reading step
    int parity_ = 0;           // its parity
    int writeRow_[2] = {0, 0}; // next output colour row per parity
    int ringRows_ = 0;         // 2r + 2 per parity
    std::unique_ptr<uint32_t[]> ring_;
    std::unique_ptr<uint64_t[]> columnSums_; // two rows: even, odd
    std::unique_ptr<uint16_t[]> scratch_;    // de-interleaved, mirrored row halves
    std::unique_ptr<uint32_t[]> halfSums_;
    // Element counts the four buffers were made for; kept between calls so that frames of one size and radius
    // allocate nothing.
    struct Needs {
        size_t ring = 0, columnSums = 0, scratch = 0, halfSums = 0;
        bool operator==(const Needs&) const = default;
    };
    Needs needs_;
};

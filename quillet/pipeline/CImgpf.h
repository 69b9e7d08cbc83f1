#pragma once
// Row tables over image planes and the box mean that works through them.

#include <cstdint>
#include <vector>

#include "Toolkit_Orvanta/Common/TKMemory.h"

// A table of row addresses over a plane. The shifted forms view a buffer moved up by `shift` rows, the last
// `shift` rows in memory of their own, so that a filter can write its result over the rows it still reads.
class CImgpf {
public:
    explicit CImgpf(int rows = 0);
    CImgpf(const CImgpf&) = delete;
    CImgpf& operator=(const CImgpf&) = delete;

    // A new table when the length differs; 0, or 1 when rows is negative.
    int speicher(int rows);
    void speichfrei();
    // table[j] = buffer + j * width * bytesPerPixel.
    void setzbild(void* buffer, int width, int rows, int bytesPerPixel);
    // For shift >= 2: table[j] = buffer row j + shift for j < rows - shift, the last shift entries own rows.
    // 0, or 1 when the own rows could not be had (the table is then empty).
    int setzbildg(void* buffer, int width, int rows, int bytesPerPixel, int shift);
    // shift < 2: the caller's row addresses copied. Otherwise the shifted view over the caller's rows, with
    // the image copied into it (last row first), so the view holds the image and the caller's first `shift`
    // rows are free. 0, or 1 as setzbildg.
    int setzbildp(void* const* rowTable, int width, int rows, int bytesPerPixel, int shift);

    void* buffer() const { return buffer_; }
    int width() const { return width_; }
    int rows() const { return rows_; }
    int bytesPerPixel() const { return bytes_; }
    void** table() { return table_.empty() ? nullptr : table_.data(); }
    int length() const { return int(table_.size()); }

private:
    int ownRows(int width, int rows, int bytesPerPixel, int shift);

    void* buffer_ = nullptr;
    int width_ = 0;
    int rows_ = 0;
    int bytes_ = 0;
    std::vector<void*> table_;
    TKMemory extra_;
};

// Box mean over n columns x a rows of a width x height plane (8-bit samples for bytesPerPixel 1, else 16-bit),
// the window shrinking at the borders, the integer mean rounded down; n < 2 and a < 2 copy. Source and target
// may be the same rows. Costs the same per pixel for every window size. 0, or 1 when no work rows could be
// had (the target is then unchanged) or an argument is out of range.
int mittelw(int n, int a, void* const* source, void* const* target, int width, int height, int bytesPerPixel);
int mittelw8(int n, int a, void* const* source, void* const* target, int width, int height);
int mittelw16(int n, int a, void* const* source, void* const* target, int width, int height);
// mittelw over two contiguous buffers (target may be source).
int glaettung(int n, int a, void* source, int width, int height, int bytesPerPixel, void* target);

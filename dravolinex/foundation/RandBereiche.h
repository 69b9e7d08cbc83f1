#pragma once

#include "dravolinex/foundation/CBereich.h"
#include "dravolinex/foundation/CI2Matrix.h"
#include "dravolinex/foundation/Export.h"

#include <cstdint>

// Border splitters. A window algorithm cannot compute the pixels near the edge of its processing area from the
// area alone; the splitter divides the area into a core and four border strips of width b. For each strip it
// gives the strip widened by the margin m = f b + d in input-plane coordinates (to be copied into a small work
// plane with CreateBrcAlgRandCopy, which mirrors what lies outside the input plane, keeping the parity of the
// 2 x 2 colour cell) and the strip itself in output coordinates (to be copied back with CopyBrc). The left and
// right strips span the full height and the top and bottom strips the full width.
//
//   RandBereiche000  input and output of the same geometry
//   RandBereiche001  s input columns per output column, margins scaled by a (rows) and s (columns)
//   RandBereiche002  as 001 with output row and column factors p and q
//   RandBereiche003  as 002 with its own output sizes and a separate border width for the rows
//
// A splitter lives for one strip or one call; it only computes regions and copies, and any thread may use its
// own splitter.
class DLX_API RandBereiche000 {
public:
    // Stores the input plane's sizes and the area unchanged (phase and flag included); R and C from the area.
    RandBereiche000(CI2Matrix* input, CBereich_Offset* area) noexcept;
    virtual ~RandBereiche000();

    // Border width := max(n, 2). Returns 1.
    virtual int SetRand(int n) noexcept;
    // Write the first four fields of the input strip and of the output strip, and the input strip's phase;
    // the flags and the output strip's phase are left alone. Return 1.
    virtual int GetLinkenRandBereich(CBereich_Offset* inputStrip, CBereich_Offset* outputStrip) noexcept;
    virtual int GetRechtenRandBereich(CBereich_Offset* inputStrip, CBereich_Offset* outputStrip) noexcept;
    virtual int GetOberenRandBereich(CBereich_Offset* inputStrip, CBereich_Offset* outputStrip) noexcept;
    virtual int GetUnterenRandBereich(CBereich_Offset* inputStrip, CBereich_Offset* outputStrip) noexcept;
    // Sets the strip's phase to that of a work plane starting at the strip's first pixel. Returns 1.
    virtual int SetRotOffset(CBereich_Offset* strip) noexcept;
    // Fits the stored area into the input plane (R and C stay). Returns 1.
    virtual int RandBereichMatrixAbgleich() noexcept;
    // Copies the region into the work plane from its top left corner; positions outside the input plane take
    // the mirrored pixel (position -k reads k, position n - 1 + k reads n - 1 - k, reflecting again when a
    // margin is not smaller than the plane; a one-pixel side reads 0). Returns 1, or -1 with the work plane
    // untouched when the region has more rows or columns than the work plane, or a plane has no pixels.
    virtual int CreateBrcAlgRandCopy(CBereich_Offset* region, CI2Matrix* input, CI2Matrix* work) noexcept;
    // Copies the output strip's pixels from the work result (from the margin offsets on) into the output
    // plane. Returns 1, or 2 when the strip had to be clipped to the output plane (or the work plane).
    virtual int CopyBrc(CBereich_Offset* outputStrip, CI2Matrix* work, CI2Matrix* output) noexcept;
    // Writes the core in output coordinates. Returns 0.
    virtual int SetKernBrc(CBereich* core) noexcept;

    int32_t marginFactor = 2; // f
    int32_t marginAddend = 2; // d
    int32_t inputRows = 0;
    int32_t inputColumns = 0;
    int32_t borderWidth = 3; // b
    CBereich_Offset area;
    int32_t outputRows = 0;    // R
    int32_t outputColumns = 0; // C

protected:
    long long margin() const noexcept { return static_cast<long long>(marginFactor) * borderWidth + marginAddend; }
    // Geometry of the variants: input rows and columns per output pixel, the row margin and row border width
    // of the input strips, the output plane's columns, the output width of the left and right strips and the
    // output height of the top and bottom strips, and the strip's offsets inside the work result (CopyBrc).
    virtual long long rowStep() const noexcept { return 1; }
    virtual long long columnStepOf() const noexcept { return 1; }
    virtual long long rowMargin() const noexcept { return margin(); }
    virtual long long rowBorder() const noexcept { return borderWidth; }
    virtual long long outColumns() const noexcept { return outputColumns; }
    virtual long long sideWidth() const noexcept { return borderWidth; }
    virtual long long capHeight() const noexcept { return borderWidth; }
    virtual long long workRowOffset() const noexcept { return margin(); }
    virtual long long workColumnOffset() const noexcept { return margin(); }
    // Writes a strip given in 64 bits (saturated into the int fields).
    static void setRegion(CBereich* r, long long r0, long long c0, long long r1, long long c1) noexcept;
};

class DLX_API RandBereiche001 : public RandBereiche000 {
public:
    // As 000, then moves the first column to the colour parity of the phase, raises the width to a multiple
    // of s, fits the columns into the plane by steps of s and clamps the rows. s and a below 1 count as 1.
    RandBereiche001(CI2Matrix* input, CBereich_Offset* area, int a, int s) noexcept;

    // Moves the columns into the plane by steps of s, then clamps the rows as 000 does. Returns 1.
    int RandBereichMatrixAbgleich() noexcept override;

    int32_t rowFactor = 1;  // a
    int32_t columnStep = 1; // s

protected:
    // Steps 2 to 5 of the fitting: parity of the first column, width raised to a multiple of s, columns moved
    // into the plane by steps of s, rows clamped; raiseRows also raises the height to a multiple of a first.
    void fitArea(bool raiseRows) noexcept;
    long long rowStep() const noexcept override { return rowFactor; }
    long long columnStepOf() const noexcept override { return columnStep; }
    long long outColumns() const noexcept override { return outputColumns / columnStep; }
};

class DLX_API RandBereiche002 : public RandBereiche001 {
public:
    RandBereiche002(CI2Matrix* input, CBereich_Offset* area, int a, int s, int p, int q) noexcept;

    int32_t outputRowFactor = 1;    // p
    int32_t outputColumnFactor = 1; // q

protected:
    long long workRowOffset() const noexcept override { return margin() * outputRowFactor; }
    long long outColumns() const noexcept override { return outputColumns; }
    long long sideWidth() const noexcept override { return static_cast<long long>(borderWidth) * outputColumnFactor; }
    long long capHeight() const noexcept override { return static_cast<long long>(borderWidth) * outputRowFactor; }
};

class DLX_API RandBereiche003 : public RandBereiche001 {
public:
    RandBereiche003(CI2Matrix* input, CBereich_Offset* area, int a, int s, int p, int q) noexcept;

    // b := max(n, 2) and the row border width bV := max(n, 2). Returns 1.
    int SetRand(int n) noexcept override;
    // b := max(n, 2), bV := max(v, 2). Returns 1.
    virtual int SetRand(int n, int v) noexcept;

    int32_t rowBorderWidth = 3;     // bV; the column border's default until SetRand
    int32_t outputRowFactor = 1;    // p
    int32_t outputColumnFactor = 1; // q

protected:
    long long rowMarginV() const noexcept {
        return static_cast<long long>(marginFactor) * rowBorderWidth + marginAddend;
    }
    long long rowMargin() const noexcept override { return rowMarginV(); }
    long long rowBorder() const noexcept override { return rowBorderWidth; }
    long long workRowOffset() const noexcept override { return rowMarginV() * outputRowFactor; }
    long long workColumnOffset() const noexcept override { return margin() * outputColumnFactor; }
    long long outColumns() const noexcept override { return outputColumns; }
    long long sideWidth() const noexcept override { return static_cast<long long>(borderWidth) * outputColumnFactor; }
    long long capHeight() const noexcept override { return static_cast<long long>(rowBorderWidth) * outputRowFactor; }
};

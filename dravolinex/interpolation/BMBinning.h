#pragma once

#include "dravolinex/foundation/CI2Matrix.h"

#include <cstdint>
#include <vector>

class SpaltenDefektVektor;

// Vertically binned Bayer frames: every binned row is the mean of f sensor rows (f odd), so neighbouring binned
// rows hold the two Bayer row types mixed (h1 + h = f rows, h = f / 2, h1 = h + 1) in alternating proportions.
// A cell is a 2 x 2 group of binned values named by role:
//
//      red column   other column
//        c            d            red-majority row:  (h1 R + h Gb) / f    (h1 Gr + h B) / f
//        a            b            blue-majority row: (h R + h1 Gb) / f    (h Gr + h1 B) / f
//
// The phase (0 to 3) says where c lies in the first cell (bit 0 column, bit 1 row). Roles follow the parity of a
// cell's absolute row and column, so every output row starts with its phase's roles, also at an odd output width.
//
// Every reconstruction checks its sizes first and writes nothing when they do not fit (sizes below per operation),
// when a plane is missing, when the phase is outside 0 to 3 or when the factor is unusable: the three-plane forms
// need an odd factor from 3 to kMaxBinningFactor, the pairwise (mosaic) forms a factor from 1 to kMaxBinningFactor.
// Unmixed values are limited to [0, MaxGrauwert] (and to 16 bits). No operation throws or allocates per frame: the
// increment table is rebuilt only when its step, its column list or the needed width change.
// One caller at a time.
class BMBinning {
public:
    // Largest factor whose unmixing stays exact in double precision (numerators far below 2^53).
    static constexpr int kMaxBinningFactor = 1023;
    // Table positions built at least (the table holds one spare entry beyond them).
    static constexpr int kIncrementPositions = 2221;

    BMBinning() = default;
    virtual ~BMBinning() = default;
    BMBinning(const BMBinning&) = delete;
    BMBinning& operator=(const BMBinning&) = delete;

    // Writes in[i * sy][j * sx] for i < in rows / sy and j < in columns / sx, packed row after row with
    // in columns / sx values per row. Returns 1 (nothing written) when both steps are below 2, either is below 1
    // or the output holds fewer values; else 0.
    virtual int Thinning(CI2Matrix* in, CI2Matrix* out, int sx, int sy);
    // out[r][j] = mean of in[r * f + k][j], k < f, truncated. Returns 1 (nothing written) for a factor below 2 or
    // even, or when the input has fewer than out rows * f rows or fewer columns than the output; else 0.
    virtual int CreateBinning(CI2Matrix* in, CI2Matrix* out, int factor);
    // Bayer mosaic of R x W in 2 x 2 blocks from binned rows 2k, 2k + 1 (an odd last row or column stays as it
    // was), by Submode: 1 pairwise unmixing with the second cell column f columns right (input at least
    // 2 (R / 2) rows, 2f (W / 2 - 1) + f + 1 columns); 2 pairwise with the neighbour column, both greens then
    // (g1 / 2) + (g2 / 2); 3 the three-colour unmixing (red at c, blue at b, green at a and d). Other submodes
    // write nothing. Inputs of 2 and 3 need 2f (W / 2 - 1) + 2 columns.
    virtual void Reconstruction(CI2Matrix* in, CI2Matrix* out, int phase);
    // Three planes R x W (P1 blue, P2 green, P3 red), one unmixed cell per 2 x 2 block at binned rows 2k, 2k + 1
    // and columns 2f j, 2f j + 1 (an odd last row or column stays as it was). Input at least 2 (R / 2) rows and
    // 2f (W / 2 - 1) + 2 columns.
    virtual void ReconstructionCI1(CI2Matrix* in, CI2Matrix* p1, CI2Matrix* p2, CI2Matrix* p3, int phase);
    // One cell per output pixel at binned rows k, k + 1 and columns j f, j f + 1; the last row repeats the row
    // before. R >= 2; input at least R rows and (W - 1) f + 2 columns.
    virtual void ReconstructionCI2(CI2Matrix* in, CI2Matrix* p1, CI2Matrix* p2, CI2Matrix* p3, int phase);
    // CI1 and CI2 with the cells at the increment table's positions (step 2f and f; Mode becomes 3 and 4); the
    // input must hold every position's cell.
    virtual void ReconstructionCI3(CI2Matrix* in, CI2Matrix* p1, CI2Matrix* p2, CI2Matrix* p3, int phase);
    virtual void ReconstructionCI4(CI2Matrix* in, CI2Matrix* p1, CI2Matrix* p2, CI2Matrix* p3, int phase);
    // Bayer mosaic R x W with the input's phase, pairwise unmixing in 2 x 2 blocks at columns 2f j, 2f j + 1; an
    // odd last column comes from the left column of the next cell, an odd last row from the last binned row and
    // the one above it. Input at least R rows (R >= 2) and the columns of every cell used.
    virtual void ReconstructionCI5(CI2Matrix* in, CI2Matrix* out, int phase);
    // CI5 at the increment table's positions (step 2f, Mode becomes 6).
    virtual void ReconstructionCI6(CI2Matrix* in, CI2Matrix* out, int phase);
    // Full width: cells at columns j, j + 1; the last column and the last row repeat the ones before them.
    // R >= 2, W >= 2; input at least R x W.
    virtual void ReconstructionCI7(CI2Matrix* in, CI2Matrix* p1, CI2Matrix* p2, CI2Matrix* p3, int phase);

    // Stores the factor; in modes 3 and 6 rebuilds the table for step 2f, in mode 4 for step f.
    void SetFactor(int f);
    // Stores the mode and rebuilds the table as SetFactor.
    void SetMode(int m);
    // Takes the column numbers of the list (ascending expected; null is an empty list) and rebuilds the table as
    // SetFactor. A failed allocation keeps the previous list.
    void SetRowDefect(SpaltenDefektVektor* list);
    // Builds the increment table for step s: every entry s, and the sample pair of each position moved right in
    // steps of 2 past listed columns, the following entry giving the shift back. Nothing happens before a column
    // list was ever set.
    void CalculateIncrement(int step);

    // The current table (entry 0 unused), or null when none is built; IncrementEntries() entries.
    const int32_t* IncrementTable() const noexcept { return increment_.empty() ? nullptr : increment_.data(); }
    int IncrementEntries() const noexcept { return static_cast<int>(increment_.size()); }

    int Submode = 3;         // variant of Reconstruction: 1, 2 or 3
    int MaxGrauwert = 16383; // upper limit of every unmixed value, written by the owner
    int Factor = 5;          // binning factor f
    int Mode = 1;            // current table: 3 (step 2f), 4 (step f), 6 (step 2f); other values none

private:
    // Rebuilds per the mode, at the table's current width.
    void RebuildForMode();
    // Makes the table hold step s and at least `positions` positions (uniform without a list); false when that
    // is impossible (allocation failure or a width beyond any table).
    bool EnsureTable(int step, long long positions);
    void BuildTable(int step, int positions);
    // Whether the table's cells 0 .. cells - 1 (sample pair x, x + 1) and, with `single`, one more cell whose
    // left column alone is read, all lie inside [0, columns).
    bool TableFits(int cells, bool single, int columns) const noexcept;

    std::vector<int32_t> increment_;
    int incrementStep_ = 0;
    bool tableStale_ = false; // the column list changed since the table was built
    bool hasColumnList_ = false;
    std::vector<int> columns_;
};

// Cell unmixing with two outputs per column: out3 = h1 c - h a, out1 = h1 a - h c, out2 = h1 b - h d,
// out4 = h1 d - h b, each limited to [0, max] (and to 16 bits). Factors outside 1 to kMaxBinningFactor write
// nothing.
void BlockReconstruction1(int a, int b, int c, int d, uint16_t* out1, uint16_t* out2, uint16_t* out3, uint16_t* out4,
                          int f, int max);
// Three-colour cell unmixing in 64-bit integers, K = h1^2 + h^2, truncating divisions:
// out1 = f trunc((h1 (a + d) - h (b + c)) / 2f)                              (green)
// out2 = f trunc((h1^3 b + h1 h^2 c - h^3 d - h1^2 h a) / (f K))              (blue)
// out3 = f trunc((h1^3 c + h1 h^2 b - h^3 a - h1^2 h d) / (f K))              (red)
// each limited to [0, max] (and to 16 bits). Even factors, factors below 3 and above kMaxBinningFactor write
// nothing.
void BlockReconstruction3(int a, int b, int c, int d, uint16_t* out1, uint16_t* out2, uint16_t* out3, int f, int max);

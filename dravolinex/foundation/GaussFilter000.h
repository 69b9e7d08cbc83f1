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

    // Off (the default), the buffers go at the end of every call. On, they stay for the next call on a plane
    // of the same size (an owner filtering a stream of frames allocates nothing) and go when a call throws, at
    // ReleaseBuffers and at destruction. Results are the same either way.
    void KeepBuffers(bool keep) noexcept { keepBuffers_ = keep; }
    void ReleaseBuffers() noexcept;

protected:
    virtual int ParameterInitUndCheck();
    virtual int ParameterExit();
    virtual int ZeilenFilter0();  // row 0: row pass, stacks started
    virtual int ZeilenFilter1();  // rows 1 .. r - 1: stacks grow by two levels a row, no output
    virtual int ZeilenFilter1_(); // row r: stacks complete, writes output row 0
    virtual int ZeilenFilter2();  // rows r + 1 .. last: writes output rows 1 .. rows - 1 - r
    virtual int ZeilenFilter3();  // mirrored rows rows - 2, rows - 3, ...: writes the last r output rows

    // Per-sample steps. The class itself runs whole rows at once; a subclass's call runs these for every
    // sample, so an override takes effect. State: zrEingabe_ is the sample entering the row pass (set by the
    // row driver), zrStelle_ its position n in the mirrored row; the row result goes to column srSpalte_ as
    // srWert_, and the column steps read and write the level planes at that column (srStelle_ is the position
    // of the row in the mirrored column). Each returns 1.
    virtual int Puffer_Initialisierung(); // the level planes swap roles: this row's stacks become the previous
    virtual int ZR_Anfang();              // samples 0 .. r - 1: row levels grow, no row result yet
    virtual int ZR_Mitte0();              // samples r .. last of row 0: the row result starts its column stack
    virtual int ZR_Mitte1();              // ... of rows 1 .. r - 1: the column stack grows
    virtual int ZR_Mitte1_();             // ... of row r: the column stack completes, writes output row 0
    virtual int ZR_Mitte2();              // ... of rows r + 1 .. last: writes an output row
    virtual int ZR_Ende0();               // the r mirrored samples at the end of row 0, and likewise:
    virtual int ZR_Ende1();
    virtual int ZR_Ende1_();
    virtual int ZR_Ende2();
    virtual int SR_Anfang();  // column rows 0 .. r - 1: levels grow
    virtual int SR_Anfang_(); // column row r: the stack is complete, writes the output
    virtual int SR_Mitte();   // full stack, writes the output
    virtual int Puffer_Umschaltung0(); // the row level buffers swap roles after a sample of the row
    virtual int Puffer_Umschaltung1(); // ... after a mirrored sample at the row's end

    // The levels of the current sample from those of the previous one; the result level 2r goes to srWert_.
    void zeilenStufen() noexcept;
    // The row result of zrStelle_ to its column: kept for the mirrored rows, then handed to the column step.
    void anSpalte(int (GaussFilter000::*spaltenSchritt)());
    // Levels of position n of a sequence: level 0 is x, level k the floor mean of levels k - 1 of this and the
    // previous position; the first new level of a growing stack copies the one below it.
    static void stufen(int32_t* cur, const int32_t* prev, int32_t x, int n, int r) noexcept;
    void rowSteps(int (GaussFilter000::*mitte)(), int (GaussFilter000::*ende)());
    void columnSteps(const uint16_t* rowResults, int (GaussFilter000::*spaltenSchritt)());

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
    bool keepBuffers_ = false;
    size_t ringCapacity_ = 0, stackCapacity_ = 0, paddedCapacity_ = 0, zeilenCapacity_ = 0, spaltenCapacity_ = 0;
    int keptRows_ = 0, keptColumns_ = 0;

    // Step path (a subclass's call).
    bool steps_ = false;
    std::unique_ptr<int32_t[]> zeilenPuffer_;  // two level rows of 2r + 1 values
    std::unique_ptr<int32_t[]> spaltenPuffer_; // two level planes of (2r + 1) x columns values
    int32_t* zrAktuell_ = nullptr;
    int32_t* zrVorher_ = nullptr;
    int32_t* srAktuell_ = nullptr;
    int32_t* srVorher_ = nullptr;
    int32_t zrEingabe_ = 0;
    int zrStelle_ = 0;
    int32_t srWert_ = 0;
    int srSpalte_ = 0;
    int srStelle_ = 0;
};

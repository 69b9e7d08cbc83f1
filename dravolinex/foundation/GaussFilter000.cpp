/*
 * Binomial smoothing of order 2r on a 16-bit plane, mirrored at its edges without repeating the
 * edge sample, in one sweep over the rows. GaussMittelung puts each row through a row pass; the
 * result goes into a ring and into per-column stacks of averaging levels, whose level 2r is an
 * output row. Objects of exactly this class work on whole rows, while derived classes run the same
 * recurrence sample by sample through the ZR and SR steps, which hand values on in members. The
 * phases must keep their order, because each level builds on those of the preceding sample or row.
 */
#include "dravolinex/foundation/GaussFilter000.h"

#include "dravolinex/foundation/FilterKernels.h"

#include <algorithm>
#include <cstring>
#include <typeinfo>

using dlx::kern::floorAvg;

namespace {

// A buffer of at least n entries: the kept one when it is large enough, else a new one.
template <class T> void takeBuffer(std::unique_ptr<T[]>& buffer, size_t& capacity, size_t n, bool keep) {
    // Reuse leaves the old contents in place, so users must write an entry before reading it.
    if (keep && buffer && capacity >= n)
        return;
    // The old block goes first so that the two never exist together, and capacity 0 keeps the pair
    // consistent if scratch throws.
    buffer.reset();
    capacity = 0;
    buffer = dlx::kern::scratch<T>(n);
    capacity = n;
}

} // namespace

GaussFilter000::GaussFilter000() noexcept = default;
GaussFilter000::~GaussFilter000() = default;

int GaussFilter000::GaussMittelung(int r, CI2Matrix* input, CI2Matrix* output) {
    input_ = input;
    output_ = output;
    radius_ = r;
    // The whole-row path serves the class itself; a subclass may have replaced any step, so its call walks the
    // steps sample by sample.
    steps_ = typeid(*this) != typeid(GaussFilter000);
    try {
        if (int e = ParameterInitUndCheck(); e != 1)
            return e;
        // Rows 0 .. r - 1 only build up levels, row r gives output 0 and each later row one more.
        // With 10 rows and r = 2, rows 3 to 9 give outputs 1 to 7, and ZeilenFilter3 adds 8 and 9
        // from mirrored rows.
        readRow_ = 0;
        ZeilenFilter0();
        for (readRow_ = 1; readRow_ < radius_; ++readRow_)
            ZeilenFilter1();
        // The loop leaves readRow_ at r, even for r = 1 where its body does not run, so this call
        // takes row r.
        ZeilenFilter1_();
        for (readRow_ = radius_ + 1; readRow_ < rows_; ++readRow_)
            ZeilenFilter2();
        while (writeRow_ < rows_)
            ZeilenFilter3();
    } catch (...) {
        // An exception, such as a failed allocation, frees even buffers that were meant to be
        // kept.
        ParameterExit();
        ReleaseBuffers();
        throw;
    }
    ParameterExit();
    return 1;
}

int GaussFilter000::ParameterInitUndCheck() {
    if (!input_ || !output_ || !input_->sameSize(*output_))
        return -1;
    // An empty plane may have null data here; the size checks below reject it, since r is at least
    // 1.
    if (input_->rows > 0 && input_->columns > 0 && (!input_->data || !output_->data))
        return -1;
    if (radius_ < 1)
        return -2;
    // Leaves columns >= r + 2, so the mirrored end, which reads back to x[columns - 1 - r], stays
    // inside the row.
    if (radius_ > input_->columns - 2)
        return -3;
    if (input_->rows < radius_ + 1LL)
        return -4; // the mirrored start needs rows 1 .. r
    rows_ = input_->rows;
    columns_ = input_->columns;
    writeRow_ = 0;
    // Kept buffers serve calls on planes of one size (with any radius that fits them); another size frees them.
    if (keptRows_ != rows_ || keptColumns_ != columns_)
        ReleaseBuffers();
    keptRows_ = rows_;
    keptColumns_ = columns_;
    const size_t cols = static_cast<size_t>(columns_), r = static_cast<size_t>(radius_);
    // The ring needs r + 1 rows because the last mirrored row is rows - 1 - r. The stack holds
    // levels 0 .. 2r plus a working row, and padded_ the mirrored row plus equally long scratch.
    takeBuffer(ring_, ringCapacity_, (r + 1) * cols, keepBuffers_);
    takeBuffer(stack_, stackCapacity_, (2 * r + 2) * cols, keepBuffers_);
    takeBuffer(padded_, paddedCapacity_, 2 * (cols + 2 * r), keepBuffers_);
    if (steps_) {
        const size_t w = 2 * r + 1;
        // Two level sets of 2r + 1 entries, current and previous; the column buffer has such a
        // pair for every column.
        takeBuffer(zeilenPuffer_, zeilenCapacity_, 2 * w, keepBuffers_);
        takeBuffer(spaltenPuffer_, spaltenCapacity_, 2 * w * cols, keepBuffers_);
        zrAktuell_ = zeilenPuffer_.get();
        zrVorher_ = zrAktuell_ + w;
        srAktuell_ = spaltenPuffer_.get();
        srVorher_ = srAktuell_ + w * cols;
    }
    return 1;
}

int GaussFilter000::ParameterExit() {
    if (!keepBuffers_)
        ReleaseBuffers();
    // These point into the buffers and are set again by the next call that uses the steps.
    zrAktuell_ = zrVorher_ = srAktuell_ = srVorher_ = nullptr;
    return 1;
}

void GaussFilter000::ReleaseBuffers() noexcept {
    ring_.reset();
    stack_.reset();
    padded_.reset();
    zeilenPuffer_.reset();
    spaltenPuffer_.reset();
    ringCapacity_ = stackCapacity_ = paddedCapacity_ = zeilenCapacity_ = spaltenCapacity_ = 0;
}

// ---- Step path --------------------------------------------------------------------------------------------------

void GaussFilter000::stufen(int32_t* cur, const int32_t* prev, int32_t x, int n, int r) noexcept {
    cur[0] = x;
    // While n <= r the window still reaches over the mirrored start, so only 2n - 1 levels have a
    // predecessor and level 2n is copied. For samples 10, 20 and n = 1: level 0 is 20, level 1 is
    // 15, and level 2 is 15, as for the window 20, 10, 20.
    const int top = std::min(2 * n - 1, 2 * r);
    for (int k = 1; k <= top; ++k)
        cur[k] = (cur[k - 1] & prev[k - 1]) + ((cur[k - 1] ^ prev[k - 1]) >> 1); // floor((a + b) / 2)
    if (n >= 1 && n <= r)
        cur[2 * n] = cur[2 * n - 1];
}

void GaussFilter000::zeilenStufen() noexcept {
    stufen(zrAktuell_, zrVorher_, zrEingabe_, zrStelle_, radius_);
    srWert_ = zrAktuell_[2 * radius_];
}

void GaussFilter000::anSpalte(int (GaussFilter000::*spaltenSchritt)()) {
    // The window ending at sample zrStelle_ is centred r samples earlier. Column and value must be
    // set before the step, which reads them from members; the ring copy serves the mirrored rows
    // at the end.
    srSpalte_ = zrStelle_ - radius_;
    ringRow(readRow_)[srSpalte_] = static_cast<uint16_t>(srWert_);
    (this->*spaltenSchritt)();
}

int GaussFilter000::Puffer_Initialisierung() {
    std::swap(srAktuell_, srVorher_);
    return 1;
}
int GaussFilter000::Puffer_Umschaltung0() {
    std::swap(zrAktuell_, zrVorher_);
    return 1;
}
int GaussFilter000::Puffer_Umschaltung1() {
    std::swap(zrAktuell_, zrVorher_);
    return 1;
}

int GaussFilter000::ZR_Anfang() {
    stufen(zrAktuell_, zrVorher_, zrEingabe_, zrStelle_, radius_);
    return 1;
}
int GaussFilter000::ZR_Mitte0() {
    zeilenStufen();
    anSpalte(&GaussFilter000::SR_Anfang);
    return 1;
}
int GaussFilter000::ZR_Mitte1() {
    zeilenStufen();
    anSpalte(&GaussFilter000::SR_Anfang);
    return 1;
}
int GaussFilter000::ZR_Mitte1_() {
    zeilenStufen();
    anSpalte(&GaussFilter000::SR_Anfang_);
    return 1;
}
int GaussFilter000::ZR_Mitte2() {
    zeilenStufen();
    anSpalte(&GaussFilter000::SR_Mitte);
    return 1;
}
int GaussFilter000::ZR_Ende0() {
    // The qualified call bypasses overriding, so a subclass that replaces ZR_Mitte0 does not
    // change this step.
    return GaussFilter000::ZR_Mitte0();
}
int GaussFilter000::ZR_Ende1() {
    return GaussFilter000::ZR_Mitte1();
}
int GaussFilter000::ZR_Ende1_() {
    return GaussFilter000::ZR_Mitte1_();
}
int GaussFilter000::ZR_Ende2() {
    return GaussFilter000::ZR_Mitte2();
}

int GaussFilter000::SR_Anfang() {
    // The 2r + 1 levels of one column lie side by side here, unlike in the whole-row stack.
    const ptrdiff_t at = static_cast<ptrdiff_t>(srSpalte_) * (2 * radius_ + 1);
    stufen(srAktuell_ + at, srVorher_ + at, srWert_, srStelle_, radius_);
    return 1;
}
int GaussFilter000::SR_Anfang_() {
    GaussFilter000::SR_Anfang();
    output_->row(writeRow_)[srSpalte_] =
        static_cast<uint16_t>(srAktuell_[static_cast<ptrdiff_t>(srSpalte_) * (2 * radius_ + 1) + 2 * radius_]);
    return 1;
}
int GaussFilter000::SR_Mitte() {
    return GaussFilter000::SR_Anfang_();
}

// One input row through the row steps: the mirrored start, the forward samples, then r samples read backwards
// from the second-last (the mirrored end).
void GaussFilter000::rowSteps(int (GaussFilter000::*mitte)(), int (GaussFilter000::*ende)()) {
    // The row number selects growing or full levels in stufen for the columns.
    srStelle_ = readRow_;
    const uint16_t* x = input_->row(readRow_);
    for (zrStelle_ = 0; zrStelle_ < radius_; ++zrStelle_) {
        zrEingabe_ = x[zrStelle_];
        ZR_Anfang();
        Puffer_Umschaltung0();
    }
    for (; zrStelle_ < columns_; ++zrStelle_) {
        zrEingabe_ = x[zrStelle_];
        (this->*mitte)();
        Puffer_Umschaltung0();
    }
    for (int k = 1; k <= radius_; ++k, ++zrStelle_) {
        zrEingabe_ = x[columns_ - 1 - k];
        (this->*ende)();
        Puffer_Umschaltung1();
    }
    // Swapped only after the complete row, since every column needs its levels from the row
    // before.
    Puffer_Initialisierung();
}

// A row of finished row results (the mirrored rows at the end) through the column step.
void GaussFilter000::columnSteps(const uint16_t* rowResults, int (GaussFilter000::*spaltenSchritt)()) {
    for (srSpalte_ = 0; srSpalte_ < columns_; ++srSpalte_) {
        srWert_ = rowResults[srSpalte_];
        (this->*spaltenSchritt)();
    }
    Puffer_Initialisierung();
}

uint16_t* GaussFilter000::rowPass() noexcept {
    uint16_t* y = padded_.get();
    uint16_t* scratch = y + columns_ + 2 * radius_;
    uint16_t* dst = ringRow(readRow_);
    dlx::kern::mirrorPad(input_->row(readRow_), 1, columns_, radius_, y);
    // This overwrites the padded row as scratch, so it is filled anew for each row.
    dlx::kern::binomialMirrored(y, columns_, radius_, dst, scratch);
    return dst;
}

// Row n of the mirrored start carries levels 0 .. 2n. Level 2n - 1 of row n - 1 does not exist; it equals
// level 2n - 1 of row n (the two windows are mirror images, and pairwise halving is symmetric), so level 2n of
// row n is level 2n - 1 itself.
void GaussFilter000::pushGrowing(const uint16_t* x, int n) noexcept {
    uint16_t* __restrict t = level(2 * radius_ + 1);
    std::memcpy(t, x, sizeof(uint16_t) * static_cast<size_t>(columns_));
    // Each pass stores this row's level k - 1 while taking out the previous row's. Column values
    // 10, 20, 30 with r = 2 give levels 30, 25, 20, 17, 17 at n = 2.
    for (int k = 1; k <= 2 * n - 1; ++k) {
        uint16_t* __restrict prev = level(k - 1);
        for (int c = 0; c < columns_; ++c) {
            const uint16_t u = prev[c];
            prev[c] = t[c];
            t[c] = floorAvg(t[c], u);
        }
    }
    const int top = n == 0 ? 0 : 2 * n - 1;
    std::memcpy(level(top), t, sizeof(uint16_t) * static_cast<size_t>(columns_));
    if (n > 0)
        std::memcpy(level(2 * n), t, sizeof(uint16_t) * static_cast<size_t>(columns_));
}

void GaussFilter000::pushFull(const uint16_t* x) noexcept {
    uint16_t* __restrict t = level(2 * radius_ + 1);
    std::memcpy(t, x, sizeof(uint16_t) * static_cast<size_t>(columns_));
    // Needs levels 0 .. 2r - 1 of the preceding row, so pushGrowing must have run up to n = r.
    for (int k = 1; k <= 2 * radius_; ++k) {
        uint16_t* __restrict prev = level(k - 1);
        for (int c = 0; c < columns_; ++c) {
            const uint16_t u = prev[c];
            prev[c] = t[c];
            t[c] = floorAvg(t[c], u);
        }
    }
    std::memcpy(level(2 * radius_), t, sizeof(uint16_t) * static_cast<size_t>(columns_));
}

int GaussFilter000::ZeilenFilter0() {
    if (steps_) {
        rowSteps(&GaussFilter000::ZR_Mitte0, &GaussFilter000::ZR_Ende0);
        return 1;
    }
    pushGrowing(rowPass(), 0);
    return 1;
}

int GaussFilter000::ZeilenFilter1() {
    if (steps_) {
        rowSteps(&GaussFilter000::ZR_Mitte1, &GaussFilter000::ZR_Ende1);
        return 1;
    }
    pushGrowing(rowPass(), readRow_);
    return 1;
}

int GaussFilter000::ZeilenFilter1_() {
    if (steps_) {
        rowSteps(&GaussFilter000::ZR_Mitte1_, &GaussFilter000::ZR_Ende1_);
        writeRow_ = 1;
        return 1;
    }
    pushGrowing(rowPass(), radius_);
    std::memcpy(output_->row(0), level(2 * radius_), sizeof(uint16_t) * static_cast<size_t>(columns_));
    writeRow_ = 1;
    return 1;
}

int GaussFilter000::ZeilenFilter2() {
    if (steps_) {
        rowSteps(&GaussFilter000::ZR_Mitte2, &GaussFilter000::ZR_Ende2);
        ++writeRow_;
        return 1;
    }
    pushFull(rowPass());
    // Output row p is written after input row p + r has been read, so input and output may be the
    // same matrix.
    std::memcpy(output_->row(writeRow_), level(2 * radius_), sizeof(uint16_t) * static_cast<size_t>(columns_));
    ++writeRow_;
    return 1;
}

int GaussFilter000::ZeilenFilter3() {
    // Output row p needs mirrored input row 2 (rows - 1) - (p + r), whose row result is still in the ring.
    const int mirrored = 2 * (rows_ - 1) - (writeRow_ + radius_);
    if (steps_) {
        // This position is above r, so stufen computes all 2r levels.
        srStelle_ = writeRow_ + radius_;
        columnSteps(ringRow(mirrored), &GaussFilter000::SR_Mitte);
        ++writeRow_;
        return 1;
    }
    // With 10 rows and r = 2, outputs 8 and 9 take row results 8 and 7; nothing writes to the ring
    // in this phase.
    pushFull(ringRow(mirrored));
    std::memcpy(output_->row(writeRow_), level(2 * radius_), sizeof(uint16_t) * static_cast<size_t>(columns_));
    ++writeRow_;
    return 1;
}

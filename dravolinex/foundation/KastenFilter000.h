#pragma once

#include "dravolinex/foundation/AblaufUeberwachung.h"
#include "dravolinex/foundation/CI2Matrix.h"
#include "dravolinex/foundation/Export.h"

#include <cstdint>
#include <memory>

// Box mean over a (2r + 1) x (2r + 1) window with mirrored borders (index -1 reads 1, index n reads n - 2),
// in one pass over the rows: the mirrored row sums of each input row go into a ring of 2r + 2 rows and update
// one row of running column sums, from which each output row is written. Each input row is read once and each
// output row written once, so input and output may be the same plane.
//
// The row steps are the points where derived filters change what is summed and written; they reach the ring,
// the column sums and the positions through the protected members and helpers. An object can run any number
// of calls; nothing but the monitor pointer (and buffers it is asked to keep) survives a call.
class DLX_API KastenFilter000 {
public:
    KastenFilter000() noexcept;
    virtual ~KastenFilter000();
    KastenFilter000(const KastenFilter000&) = delete;
    KastenFilter000& operator=(const KastenFilter000&) = delete;

    // Filters input into output. Returns 1. Throws the int 8 when the planes differ in size (or one is
    // missing), 7 when r < 1, 2r + 1 > columns - 2, 2r + 1 > rows - 2 or r > 32767, 2 when the buffers cannot
    // be taken, and the monitor's id when its progress function cancels; the buffers are released in every case.
    virtual int KastenMittelung(int r, CI2Matrix* input, CI2Matrix* output);

    // Optional; while set, every output row after the first is reported with the column count.
    AblaufUeberwachung* Ueberwachung = nullptr;

    // Off (the default), the buffers go at the end of every call. On, they stay for the next call on a plane
    // of the same size (an owner filtering a stream of frames allocates nothing) and go when a call throws, at
    // ReleaseBuffers and at destruction. Results are the same either way.
    void KeepBuffers(bool keep) noexcept { keepBuffers_ = keep; }
    void ReleaseBuffers() noexcept;

protected:
    // Checks the arguments (throws as above) and takes the zeroed ring and column sums. Returns 1.
    virtual int ParameterInitUndCheck();
    // Releases the buffers. Returns 1.
    virtual int ParameterExit();
    // Input rows 0 .. r - 1: row sums into the ring, added to the column sums.
    virtual int ZeilenFilter0();
    // Input row r: the mirrored window of output row 0 (2 (sums + row r) - row 0); writes output row 0.
    virtual int ZeilenFilter1();
    // Input rows r + 1 .. last: the entering row replaces the leaving one; writes one output row.
    virtual int ZeilenFilter2();
    // The last r output rows: no input; rows - 2, rows - 3, ... enter from the ring (the mirrored end).
    virtual int ZeilenFilter3();

    uint32_t* ringRow(int inputRow) const noexcept {
        return ring_.get() + static_cast<ptrdiff_t>(inputRow % ringRows_) * columns_;
    }
    int enteringRow(int outputRow) const noexcept; // m(outputRow + r)
    int leavingRow(int outputRow) const noexcept;  // m(outputRow - r - 1)
    // Mirrored running row sums of one row of 16-bit samples.
    void rowSums(const uint16_t* src, uint32_t* dst) const noexcept;
    // Forms the row sums of input row readRow_ into its ring row and returns that row.
    uint32_t* readRowSums() noexcept;
    void addToColumns(const uint32_t* sums) noexcept;
    void startColumns(const uint32_t* sumsRowR, const uint32_t* sumsRow0) noexcept;
    void shiftColumns(const uint32_t* entering, const uint32_t* leaving) noexcept;
    void writeMeans(uint16_t* dst) const noexcept; // column sum / (2r + 1)^2
    void writeSums(uint16_t* dst) const noexcept;  // low 16 bits of the column sum

    CI2Matrix* input_ = nullptr;
    CI2Matrix* output_ = nullptr;
    int radius_ = 0;
    int rows_ = 0;
    int columns_ = 0;
    int window_ = 0;                         // 2r + 1
    int readRow_ = 0;                        // input row of the next reading step
    int writeRow_ = 0;                       // output row of the next writing step
    int ringRows_ = 0;                       // 2r + 2
    std::unique_ptr<uint32_t[]> ring_;       // ringRows_ x columns_ row sums
    std::unique_ptr<uint64_t[]> columnSums_; // columns_
    std::unique_ptr<uint16_t[]> padded_;     // one mirrored input row, columns_ + 2r samples

private:
    bool keepBuffers_ = false;
    size_t ringCapacity_ = 0, columnCapacity_ = 0, paddedCapacity_ = 0;
    int keptRows_ = 0, keptColumns_ = 0;
};

// The window sum instead of the mean, stored as its low 16 bits.
class DLX_API KastenFilter001 : public KastenFilter000 {
protected:
    int ZeilenFilter0() override;
    int ZeilenFilter1() override;
    int ZeilenFilter2() override;
    int ZeilenFilter3() override;
};

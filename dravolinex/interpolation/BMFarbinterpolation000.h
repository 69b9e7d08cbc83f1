#pragma once

#include "dravolinex/foundation/CBereich.h"
#include "dravolinex/foundation/CI2Matrix.h"
#include "dravolinex/foundation/CTimeTable.h"
#include "dravolinex/foundation/CpuDispatch.h"
#include "dravolinex/foundation/Errors.h"
#include "dravolinex/foundation/OwnedPlane.h"
#include "dravolinex/foundation/RowPairCounter.h"

#include <cstddef>
#include <cstdint>
#include <memory>

// Base of the full-frame Bayer interpolation family. It turns a region of a raw Bayer frame into R, G and B
// planes of the region's size: it aligns the region to whole 2 x 2 cells (red top left), shrinks the work area by
// each pass's border, walks it row pair by row pair with pointer sets, mirrors the output border around the valid
// area, counts progress in pixels and cancels on request, and holds the clamp range and a timing table. The
// variants add Interpolate and their cell steps; their pass loops call the per-row pointer operations here and
// process a whole row pair per (non-virtual) kernel call. One call at a time, on the caller's thread.
//
// Sound behaviour where the plain design checks nothing: a missing plane, planes of different sizes or planes
// too small for the part of the region inside the frame refuse the call with 8 before anything is written; an
// aligned area not larger than twice the sum of the pass borders plus 2 in either direction returns 0 without
// writing; every pass weight is positive.
class BMFarbinterpolation000 : public dlx::RowPairCounter {
public:
    static constexpr int kMaxPasses = 16;

    BMFarbinterpolation000();
    virtual ~BMFarbinterpolation000();
    BMFarbinterpolation000(const BMFarbinterpolation000&) = delete;
    BMFarbinterpolation000& operator=(const BMFarbinterpolation000&) = delete;

    // Aligns the stored region to the raw frame and takes the output geometry. Returns 0; 8 when the planes
    // cannot take the call. Variants extend it (2 when an allocation fails).
    virtual int ParameterInitUndCheck();
    // Releases what ParameterInitUndCheck allocated (the work planes). Returns 1.
    virtual int ParameterExit();
    // Shrinks the work area by the border of the pass in progress, rescales the carried progress remainder to the
    // pass's unit and advances the pass index. Returns 1.
    virtual int UpdateArbeitsbereich();
    // UpdateArbeitsbereich, then the row-pair pointers at the work area's first cell. Returns 1.
    virtual int InitPointerBereich();
    // Cell pointers to the start of the current row pair, and the row end. Returns 1.
    virtual int UpdatePointerUndWerteZeilenanfang();
    // Cell pointers one cell right. Returns 1.
    virtual int UpdatePointerBayerzelle();
    // Row-pair pointers one row pair down. Returns 1.
    virtual int UpdatePointerZeilenende();
    // Trims the valid area by the given widths, then mirrors all three planes around it. Returns 1.
    virtual int RandSpiegelung(int top, int left, int bottom, int right);
    // Mirrors one plane around the valid area. Returns 1.
    virtual int RandSpiegelung(CI2Matrix* plane);
    // Copies the three work planes into the caller's planes (work-plane mode only). Returns 1.
    virtual int CopyZB();
    // Copies the valid area of one plane into the caller's plane at the output position. Returns 1.
    virtual int CopyZB(CI2Matrix* from, CI2Matrix* to);
    // The margin a caller adds around a region: the first pass's border twice plus every other pass's border.
    virtual int GetMaxRand();
    // Counts one finished row pair and reports when due. Returns 1; on a cancel it calls ParameterExit and throws
    // kErrCancelledFullFrame (3).
    virtual int UpdatePixelCounter();
    // Store the progress function (an int(int, int), or int(int, int, void*) for the context form, given untyped);
    // null switches reports off. Return 0.
    virtual int SetCountMsg(void* fn);
    virtual int SetCountMsgmC(void* fn);
    int SetCountMsg(CountFn fn) { return SetCountMsg(reinterpret_cast<void*>(fn)); }
    int SetCountMsgmC(CountFnCtx fn) { return SetCountMsgmC(reinterpret_cast<void*>(fn)); }
    int SetCountMsg(std::nullptr_t) { return SetCountMsg(static_cast<void*>(nullptr)); }
    int SetCountMsgmC(std::nullptr_t) { return SetCountMsgmC(static_cast<void*>(nullptr)); }
    // Stores region and raw frame, aligns as ParameterInitUndCheck does (output planes untouched) and returns
    // the progress units that an Interpolate over the region will count; 1 without passes.
    virtual int GetMaxSendCount(CBereich_Offset* region, CI2Matrix* raw);
    // Take and give nothing here. Return 1.
    virtual int SetParameter(int* ints, double* doubles);
    virtual int GetParameter(int* ints, double* doubles);

    CTimeTable* GetZeitTabelle() noexcept { return ZeitTabelle.get(); }

    // Clamp range of computed values; the processing interface writes the maximum.
    int MinGrauwert = 1;
    int MaxGrauwert = 16383;

    // Instruction set of the row kernels built per target (the single-pass line's): the process's unless set,
    // for comparisons and benchmarks.
    void SetTarget(dlx::cpu::Target target) noexcept { target_ = target; }

    // Geometry of the current (or last) call, in raw coordinates for the work area and in output coordinates for
    // the valid area. Read by tests and by the owner's border handling.
    struct Area {
        int firstRow = 0, firstColumn = 0, rows = 0, columns = 0;
    };
    const Area& Arbeitsbereich() const noexcept { return arbeitsbereich_; }
    const CPunkt& Zielversatz() const noexcept { return zielversatz_; }
    int AusgabeZeilen() const noexcept { return ausgabeZeilen_; }
    int AusgabeSpalten() const noexcept { return ausgabeSpalten_; }

protected:
    dlx::cpu::Target target_ = dlx::cpu::Chosen();
    // Runs step 1 of the set-up (alignment) on the stored region and raw sizes.
    void AlignWorkArea();
    // True when the aligned area holds the passes and the final one-pixel mirror (larger than twice the sum of
    // the borders plus 2 in both directions).
    bool AreaHoldsPasses() const noexcept;
    int BorderSum() const noexcept;
    bool MoreRowPairs() const noexcept { return rowPairsLeft_ > 0; }
    // The single-pass loop: pass 0's pointers, then per row pair the row start, the variant's row step (every cell
    // of the row pair), the progress count and the step down.
    template <class RowStep> void RunSinglePass(RowStep&& rowStep) {
        PassNummer = 0;
        InitPointerBereich();
        while (MoreRowPairs()) {
            UpdatePointerUndWerteZeilenanfang();
            rowStep();
            UpdatePixelCounter();
            UpdatePointerZeilenende();
        }
    }
    // One pass of a multi-pass variant: the pass's pointers (shrinking the area by its border), then per row pair
    // the row start, the variant's row step, the progress count when the variant reports progress, and the step
    // down. The caller sets PassNummer to 0 before the first pass.
    template <class RowStep> void RunPass(RowStep&& rowStep, bool countProgress) {
        InitPointerBereich();
        while (MoreRowPairs()) {
            UpdatePointerUndWerteZeilenanfang();
            rowStep();
            if (countProgress)
                UpdatePixelCounter();
            UpdatePointerZeilenende();
        }
    }
    // The same with a step run once after the pass's pointers are set, before the first row pair.
    template <class StartStep, class RowStep>
    void RunPass(StartStep&& startStep, RowStep&& rowStep, bool countProgress) {
        InitPointerBereich();
        startStep();
        while (MoreRowPairs()) {
            UpdatePointerUndWerteZeilenanfang();
            rowStep();
            if (countProgress)
                UpdatePixelCounter();
            UpdatePointerZeilenende();
        }
    }
    int PassBorder(int k) const noexcept { return Passrand[k < 0 ? 0 : (k < kMaxPasses ? k : kMaxPasses - 1)]; }
    int PassUnit(int k) const noexcept {
        const int u = PassPixelProEinheit[k < 0 ? 0 : (k < kMaxPasses ? k : kMaxPasses - 1)];
        return u < 1 ? 1 : u;
    }

    // Pass description, set by the variant's constructor.
    int Passanzahl = 0;
    int PassNummer = 0;
    int Passrand[kMaxPasses] = {};
    int PassPixelProEinheit[kMaxPasses] = {};

    // Call arguments (borrowed).
    CBereich_Offset* region_ = nullptr;
    CI2Matrix* raw_ = nullptr;
    CI2Matrix* red_ = nullptr;
    CI2Matrix* green_ = nullptr;
    CI2Matrix* blue_ = nullptr;

    // Region copy: first row, first column, rows, columns.
    CGBereich bereich_;

    // Raw geometry.
    int rawRows_ = 0;
    int rawColumns_ = 0;
    ptrdiff_t rawTwoRows_ = 0;
    Area arbeitsbereich_;
    // Output geometry (the R plane's; its column count is the stride of all three planes).
    int outRows_ = 0;
    int outColumns_ = 0;
    ptrdiff_t outTwoRows_ = 0;
    CPunkt zielversatz_;
    int ausgabeZeilen_ = 0;
    int ausgabeSpalten_ = 0;

    // Planes the output pointer sets address: the caller's, or work planes in work-plane mode.
    CI2Matrix* planeR_ = nullptr;
    CI2Matrix* planeG_ = nullptr;
    CI2Matrix* planeB_ = nullptr;
    bool workPlaneMode_ = false;
    dlx::Plane16 workR_, workG_, workB_;

    // Pointer sets: raw row pair, raw cell and row end; per plane the row pair and the cell's TL. In place of an
    // end pointer (which could lie past the raw buffer) the row pairs left are counted; the pointers stop at the
    // last row pair.
    int rowPairsLeft_ = 0;
    const uint16_t* rawZeile_ = nullptr;
    const uint16_t* rawZelle_ = nullptr;
    const uint16_t* rawZeilenende_ = nullptr;
    uint16_t* zeileR_ = nullptr;
    uint16_t* zeileG_ = nullptr;
    uint16_t* zeileB_ = nullptr;
    uint16_t* zelleR_ = nullptr;
    uint16_t* zelleG_ = nullptr;
    uint16_t* zelleB_ = nullptr;

    std::unique_ptr<CTimeTable> ZeitTabelle;

private:
    int CheckPlanes() const noexcept;
};

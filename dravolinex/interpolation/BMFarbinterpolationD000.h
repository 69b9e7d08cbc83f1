#pragma once

#include "dravolinex/foundation/AblaufUeberwachung.h"
#include "dravolinex/foundation/CBereich.h"
#include "dravolinex/foundation/CI2Matrix.h"
#include "dravolinex/foundation/CTimeTable.h"
#include "dravolinex/interpolation/BayerWorkArea.h"

#include <cstddef>
#include <cstdint>
#include <memory>

// Common base of the hue-based demosaicing family. It has no interpolation of its own: it holds the borrowed
// region, raw mosaic and output planes of the current call, the work area (the Bayer-aligned part of the region
// the passes walk in 2 x 2 cells) with its per-pass borders and progress weights, the clamp range, the monitor
// and the timing table, and it provides the set-up, the per-pass shrinking, the cell walk, the progress
// estimate and the timing entries. One call at a time per object, on the caller's thread.
class BMFarbinterpolationD000 {
public:
    static constexpr int kMaxPasses = 40;

    BMFarbinterpolationD000();
    virtual ~BMFarbinterpolationD000();
    BMFarbinterpolationD000(const BMFarbinterpolationD000&) = delete;
    BMFarbinterpolationD000& operator=(const BMFarbinterpolationD000&) = delete;

    // Sets up the work area for the stored region, raw mosaic and outputs. Returns 0, or 8 when the planes
    // cannot take the call (a plane missing, the outputs of different sizes or smaller than the region).
    virtual int ParameterInitUndCheck();
    // Returns 1; variants release their per-call resources here.
    virtual int ParameterExit();
    // Shrinks the work area by the border of the current pass on every side. Returns 1.
    virtual int UpdateArbeitsbereich();
    // Appends "<text> : <output rows> <output columns> 0 0 " with the next timing id. Returns 1.
    virtual int UpdateZeitTabelle(const char* text);
    // The margin a caller adds around the wanted region; 20 here.
    virtual int GetMaxRand();
    // Stores the monitor (null: no progress reports). Returns 1.
    virtual int SetAblaufUeberwachung(AblaufUeberwachung* monitor);
    // Stores region and raw mosaic, computes the work area and returns the progress units of a full run
    // (1 without passes or without a region).
    virtual int GetMaxSendCount(CBereich_Offset* region, CI2Matrix* raw);
    // Return 1 and touch nothing; variants exchange their parameter block entries.
    virtual int SetParameter(int* ints, double* doubles);
    virtual int GetParameter(int* ints, double* doubles);

    // The timing table of the last run (owned).
    CTimeTable* GetZeitTabelle() noexcept { return timeTable_.get(); }

    // Clamp range of every value a step writes; the processing interface writes the maximum directly.
    int MinGrauwert = 1;
    int MaxGrauwert = 16383;

protected:
    // Steps 1 to 8 of the set-up for the stored region and raw sizes.
    dlx::BayerWorkArea AlignedArea() const;
    int CheckPlanes(const dlx::BayerWorkArea& area) const;
    // Pass k starts: the first pass of a call keeps index 0, every later one advances it and sets the
    // monitor's pixels per unit; then the work area shrinks by the pass's border.
    void BeginPass();
    // The first half of BeginPass: the pass index and the monitor's unit, without the shrinking.
    void AdvancePass();
    int BorderOf(int pass) const noexcept {
        return passBorders_[pass < 0 ? 0 : (pass < kMaxPasses ? pass : kMaxPasses - 1)];
    }
    int WeightOf(int pass) const noexcept;

    // Visits every 2 x 2 cell of the current work area row pair by row pair with the raw index and the plane
    // index of its red site; reports the progress width once per row pair (kReport false: not at all). An
    // empty area reports nothing.
    template <bool kReport = true, class Cell> void ForEachCell(Cell&& cell) {
        if (height_ <= 0 || width_ <= 0)
            return;
        for (int y = 0; y < height_; y += 2) {
            const ptrdiff_t r = ptrdiff_t(firstRow_ + y) * rawColumns_ + firstColumn_;
            const ptrdiff_t o = ptrdiff_t(outRowOffset_ + y) * outColumns_ + outColumnOffset_;
            for (int x = 0; x < width_; x += 2)
                cell(r + x, o + x);
            if (kReport && monitor_)
                monitor_->UpdatePixelCounter(progressWidth_);
        }
    }

    // The same walk a row pair at a time: row(r, o, n) with the raw and plane index of the first cell's red
    // site and the number n of cells in the pair; the cells lie 2 apart.
    template <bool kReport = true, class Row> void ForEachRowPair(Row&& row) {
        if (height_ <= 0 || width_ <= 0)
            return;
        const ptrdiff_t n = (ptrdiff_t(width_) + 1) / 2;
        for (int y = 0; y < height_; y += 2) {
            row(ptrdiff_t(firstRow_ + y) * rawColumns_ + firstColumn_,
                ptrdiff_t(outRowOffset_ + y) * outColumns_ + outColumnOffset_, n);
            if (kReport && monitor_)
                monitor_->UpdatePixelCounter(progressWidth_);
        }
    }

    // Current call (borrowed).
    CBereich_Offset* region_ = nullptr;
    CI2Matrix* raw_ = nullptr;
    CI2Matrix* red_ = nullptr;
    CI2Matrix* green_ = nullptr;
    CI2Matrix* blue_ = nullptr;

    int passCount_ = 0;
    int currentPass_ = 0;
    bool passStarted_ = false;
    int passBorders_[kMaxPasses] = {};
    AblaufUeberwachung* monitor_ = nullptr;
    int passWeights_[kMaxPasses] = {};

    // The mosaic the passes read: the raw frame, or a plane standing in for it while the topology is changed.
    const uint16_t* rawPixels_ = nullptr;
    int rawRows_ = 0;
    int rawColumns_ = 0;
    int rawTwoRows_ = 0;

    // Work area in raw coordinates (first row and column on a red site, height and width even).
    int firstRow_ = 0;
    int firstColumn_ = 0;
    int height_ = 0;
    int width_ = 0;

    // Output geometry, taken from the green output; all outputs and work planes have it.
    int outRows_ = 0;
    int outColumns_ = 0;
    int outTwoRows_ = 0;
    int outThreeRows_ = 0;
    int outRowOffset_ = 0;
    int outColumnOffset_ = 0;

    int progressHeight_ = 0;
    int progressWidth_ = 0;

    int timingCounter_ = 0;
    std::unique_ptr<CTimeTable> timeTable_;
};

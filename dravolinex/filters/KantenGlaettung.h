#pragma once

#include "dravolinex/filters/EnhancementMeans.h"
#include "dravolinex/filters/FilterSteps.h"
#include "dravolinex/foundation/AblaufUeberwachung.h"
#include "dravolinex/foundation/CBereich.h"
#include "dravolinex/foundation/CI2Matrix.h"
#include "dravolinex/foundation/CTimeTable.h"
#include "dravolinex/foundation/Export.h"

// Edge smoothing of an RGB image in three 16-bit planes: removes colour fringes along edges. Green passes
// unchanged; red and blue are rebuilt from colour differences (in 004 from their local means) that are smoothed
// or pulled towards neutral where green shows detail the difference itself does not.
//
// The inputs are work space (red and blue hold colour differences afterwards; 005 leaves the gradient of the blue
// difference in the red input); the outputs serve as buffers for means and gradients. The gradient's first and
// last rows, which the gradient leaves unwritten, repeat the nearest written row, so no result depends on what a
// reused plane held. The mean filters' buffers stay between calls on planes of one size. One call at a time.
class DLX_API KantenGlaettung000 {
public:
    KantenGlaettung000() noexcept = default;
    virtual ~KantenGlaettung000() = default;
    KantenGlaettung000(const KantenGlaettung000&) = delete;
    KantenGlaettung000& operator=(const KantenGlaettung000&) = delete;

    // Six planes of one shape. Returns 0; 8 with nothing written when the planes do not share one shape, 7 with
    // nothing written when the mean radius does not fit the planes; else the int a step threw (the monitor's id
    // on a cancel, 2 without memory), the planes then holding what was done so far.
    virtual int Glaettung(CI2Matrix* inR, CI2Matrix* inG, CI2Matrix* inB, CI2Matrix* outR, CI2Matrix* outG,
                          CI2Matrix* outB);
    // C := the variant's blend of the difference A[i] and its mean C[i] by the green detail B[i] - D[i]. 0, or 8
    // with nothing written when the four planes do not share one shape (likewise Glaettung1 and Glaettung2).
    virtual int Glaettung0(CI2Matrix* A, CI2Matrix* B, CI2Matrix* C, CI2Matrix* D);
    virtual int ParameterInitUndCheck();                                  // region := the whole red input plane; 0
    virtual int ParameterExit();                                          // 0
    virtual int GetMaxSendCount(CBereich_Offset* area, CI2Matrix* plane); // 8
    // Time table attached: ids restart at 0 and the table is emptied; the monitor counts in units of 100
    // pixels; then the step for text. 0.
    virtual int InitZeitTabelleUndUeberwachung(const char* text);
    // The entry "<text> : rows rows 0 0 " and one unit of progress (throws the monitor's id on a cancel). 1.
    virtual int UpdateZeitTabelleUndUeberwachung(const char* text);
    virtual int SetAblaufUeberwachung(AblaufUeberwachung* monitor); // 1
    virtual int SetZeitTabelle(CTimeTable* table);                  // 1
    virtual int SetParameter(int* ints, double* doubles);           // ints 0 (at least 1) and 7; 1
    virtual int GetParameter(int* ints, double* doubles);           // 1
    virtual int SetParameterQUBR(int* ints, double* doubles);       // GwMax := ints[0]; 1
    virtual int GetParameterQUBR(int* ints, double* doubles);       // 1

    CTimeTable* ZeitTabelle() noexcept { return timeTable_; }
    void ReleaseBuffers() noexcept { means_.Release(); }

    int GwMax = 16383;
    int FilterLaenge = 1;
    int MittelungsArt = 1;

protected:
    // True when the means of the run fit the planes.
    virtual bool RadiiFit(const CI2Matrix& plane) const noexcept;
    // The steps after the start.
    virtual void Run();
    void Differences();
    void Mean(CI2Matrix* from, CI2Matrix* to);
    void CopyGreen(const char* text);
    void Sums();
    // The gradient of from into to, its unwritten first and last rows repeating the nearest written row.
    static void Gradient(CI2Matrix* from, CI2Matrix* to);

    CI2Matrix* in_[3] = {nullptr, nullptr, nullptr};
    CI2Matrix* out_[3] = {nullptr, nullptr, nullptr};
    CBereich region_;
    AblaufUeberwachung* monitor_ = nullptr;
    CTimeTable* timeTable_ = nullptr;
    dlx::FilterSteps steps_;
    dlx::EnhancementMeans means_;
};

// The difference pulled towards neutral in the ratio of green detail to its own distance from neutral.
class DLX_API KantenGlaettung001 : public KantenGlaettung000 {
public:
    int Glaettung0(CI2Matrix* A, CI2Matrix* B, CI2Matrix* C, CI2Matrix* D) override;
};

// 000's blend, then 001's pull of the result.
class DLX_API KantenGlaettung002 : public KantenGlaettung000 {
public:
    int Glaettung0(CI2Matrix* A, CI2Matrix* B, CI2Matrix* C, CI2Matrix* D) override;
};

// The pull towards neutral guided by the green gradient.
class DLX_API KantenGlaettung003 : public KantenGlaettung000 {
public:
    int GetMaxSendCount(CBereich_Offset* area, CI2Matrix* plane) override; // 6
    // C := GwMax + (a - GwMax) |a - GwMax| / (|a - GwMax| + G[i]), a := A[i]; a where the divisor is 0. 0.
    virtual int Glaettung1(CI2Matrix* A, CI2Matrix* G, CI2Matrix* C);

protected:
    bool RadiiFit(const CI2Matrix& plane) const noexcept override;
    void Run() override;
};

// Colour planes without differences: red and blue become their local means plus the green detail.
class DLX_API KantenGlaettung004 : public KantenGlaettung000 {
public:
    int Glaettung0(CI2Matrix* A, CI2Matrix* B, CI2Matrix* C, CI2Matrix* D) override;
    int GetMaxSendCount(CBereich_Offset* area, CI2Matrix* plane) override; // 6

protected:
    void Run() override;
};

// The difference and its mean blended by the difference's own gradient against the green gradient.
class DLX_API KantenGlaettung005 : public KantenGlaettung000 {
public:
    int GetMaxSendCount(CBereich_Offset* area, CI2Matrix* plane) override; // 10
    // B := (A[i] C[i] + B[i] D[i]) / (C[i] + D[i]); A[i] where the divisor is 0. 0.
    virtual int Glaettung2(CI2Matrix* A, CI2Matrix* B, CI2Matrix* C, CI2Matrix* D);

protected:
    void Run() override;
};

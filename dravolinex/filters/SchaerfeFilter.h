#pragma once

#include "dravolinex/filters/EnhancementMeans.h"
#include "dravolinex/filters/FilterSteps.h"
#include "dravolinex/foundation/AblaufUeberwachung.h"
#include "dravolinex/foundation/CBereich.h"
#include "dravolinex/foundation/CI2Matrix.h"
#include "dravolinex/foundation/CTimeTable.h"
#include "dravolinex/foundation/Export.h"

// Sharpening of an RGB image in three 16-bit planes: green by unsharp masking against its local mean, and at the
// same places the colour differences red - green and blue - green pulled towards neutral in proportion to the
// green detail, so that the sharpening makes no colour fringes. The variants differ in the mean filter and in
// pre-smoothing of green (002) and of the colour differences (003).
//
// The inputs are work space: red and blue hold colour differences after a run, and pre-smoothed planes replace
// the inputs. The outputs serve as buffers for the means. The mean filters' buffers stay between calls on planes
// of one size. One call at a time.
class DLX_API SchaerfeFilter000 {
public:
    SchaerfeFilter000() noexcept = default;
    virtual ~SchaerfeFilter000() = default;
    SchaerfeFilter000(const SchaerfeFilter000&) = delete;
    SchaerfeFilter000& operator=(const SchaerfeFilter000&) = delete;

    // Six planes of one shape. Returns 0; 8 with nothing written when the planes do not share one shape, 7 with
    // nothing written when a radius of the run does not fit the planes; else the int a step threw (the monitor's
    // id on a cancel, 2 without memory), the planes then holding what was done so far.
    virtual int Schaerfung(CI2Matrix* inR, CI2Matrix* inG, CI2Matrix* inB, CI2Matrix* outR, CI2Matrix* outG,
                           CI2Matrix* outB);
    // Per pixel, from the input green and the green mean in outG: outG := g + the scaled detail, clamped to
    // 0 .. GwMax; outR and outB := the input differences moved towards GwMax by the scaled absolute detail. 0.
    virtual int SchaerfungPlusEntsaettigung();
    virtual int ParameterInitUndCheck();                                  // region := the whole red input plane; 0
    virtual int ParameterExit();                                          // 0
    virtual int GetMaxSendCount(CBereich_Offset* area, CI2Matrix* plane); // 4
    // Time table attached: ids restart at 0, the table is emptied and gets the entry for text; the monitor
    // counts in units of 100 pixels. 0.
    virtual int InitZeitTabelleUndUeberwachung(const char* text);
    // The entry "<text> : rows rows 0 0 " and one unit of progress (throws the monitor's id on a cancel). 1.
    virtual int UpdateZeitTabelleUndUeberwachung(const char* text);
    virtual int UpdateZeitTabelle(const char* text);                // the entry alone; 0
    virtual int SetAblaufUeberwachung(AblaufUeberwachung* monitor); // 0
    virtual int SetZeitTabelle(CTimeTable* table);                  // 0
    virtual int SetAblaufUeberwachungUndZeitTabelle(AblaufUeberwachung* monitor, CTimeTable* table); // 0
    // ints 0 to 4 and 7 of the sharpening block (0 raised to 1, 2 and 4 to 0). 1.
    virtual int SetParameter(int* ints, double* doubles);
    virtual int GetParameter(int* ints, double* doubles);
    virtual int SetParameterQUBR(int* ints, double* doubles); // GwMax := ints[0]; 1
    virtual int GetParameterQUBR(int* ints, double* doubles); // 1

    CTimeTable* ZeitTabelle() noexcept { return timeTable_; }
    // Releases the mean filters' buffers now.
    void ReleaseBuffers() noexcept { means_.Release(); }

    int GwMax = 16383;
    int FilterLaenge = 1;
    int MittelungsArt = 1;
    int SchaerfungFaktor = 1;
    int SchaerfungShift = 0;
    int EntsaettigungFaktor = 1;
    int EntsaettigungShift = 0;

protected:
    // True when every mean the run will form fits the planes.
    virtual bool RadiiFit(const CI2Matrix& plane) const noexcept;
    // The steps after the colour differences.
    virtual void Run();
    // Steps 4 and 5 of every variant: the pull and the recomposition.
    void Finish();
    // A step whose text carries values.
    void Step(const char* format, int a);

    CI2Matrix* in_[3] = {nullptr, nullptr, nullptr};
    CI2Matrix* out_[3] = {nullptr, nullptr, nullptr};
    CBereich region_;
    AblaufUeberwachung* monitor_ = nullptr;
    CTimeTable* timeTable_ = nullptr;
    dlx::FilterSteps steps_;
    dlx::EnhancementMeans means_;
};

// The Gauss mean in place of the box mean.
class DLX_API SchaerfeFilter001 : public SchaerfeFilter000 {
protected:
    bool RadiiFit(const CI2Matrix& plane) const noexcept override;
    void Run() override;
};

// Green pre-smoothed (ints 5 and 8) before the mean, which MittelungsArt picks (0 box, else Gauss).
class DLX_API SchaerfeFilter002 : public SchaerfeFilter000 {
public:
    int GetMaxSendCount(CBereich_Offset* area, CI2Matrix* plane) override; // 6
    int SetParameter(int* ints, double* doubles) override;                 // also ints 5 and 8
    int GetParameter(int* ints, double* doubles) override;

    int GruenVorglaettung = 1;
    int GruenVorglaettungArt = 1;

protected:
    bool RadiiFit(const CI2Matrix& plane) const noexcept override;
    void Run() override;
    // The green pre-smoothing inG -> outG with its step; the kind 0 box, 1 Gauss, others none. True when it ran.
    bool PreSmoothGreen();
    bool GreenPreSmoothingFits(const CI2Matrix& plane) const noexcept;
    void Mean();
};

// The colour differences pre-smoothed too (ints 6 and 9).
class DLX_API SchaerfeFilter003 : public SchaerfeFilter002 {
public:
    // 4, + 1 with green pre-smoothing, + 2 with difference pre-smoothing, + 1 when that makes at least 5.
    int GetMaxSendCount(CBereich_Offset* area, CI2Matrix* plane) override;
    int SetParameter(int* ints, double* doubles) override; // all ten ints
    int GetParameter(int* ints, double* doubles) override;

    int DifferenzVorglaettung = 1;
    int DifferenzVorglaettungArt = 1;

protected:
    bool RadiiFit(const CI2Matrix& plane) const noexcept override;
    void Run() override;
};

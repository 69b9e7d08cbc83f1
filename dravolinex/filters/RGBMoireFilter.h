#pragma once

#include "dravolinex/filters/FuzzyKlassen.h"
#include "dravolinex/foundation/CBereich.h"
#include "dravolinex/foundation/CI2Matrix.h"
#include "dravolinex/foundation/CTimeTable.h"
#include "dravolinex/foundation/Errors.h"
#include "dravolinex/foundation/Export.h"
#include "dravolinex/foundation/OwnedPlane.h"
#include "dravolinex/foundation/RowPairCounter.h"

#include <cstddef>
#include <cstdint>
#include <memory>

// Sieve anti-moire filters on the three planes of a Bayer interpolation. The work area is a whole number of
// 2 x 2 cells (red site at (0, 0), blue at (1, 1) of a cell); at every red and blue site the green plane's
// curvature along the axes and the diagonals is classified fuzzily, and a saddle along the axes that is flat
// along the diagonals gives a sieve weight. Where it is non-zero the variants pull the colour towards green,
// smooth green around the site and re-estimate red and blue of the neighbours from green. Each pass works on
// the area of the previous one inset by its border. One call at a time, on the caller's thread.
//
// The variants differ in their cell steps; each object fixes its forms in its constructor and the pass loops
// run them without a virtual call per cell.
//
// Sound behaviour where the plain design relies on its callers: missing planes, input planes of different
// shapes or not covering the region, and output planes of different shapes or smaller than the region (or, with
// the output flag, than the region's last row and column) are refused with 8 by ParameterInitUndCheck before
// anything is written; curvatures are clamped to the membership tables; with the output flag set the output
// planes take the region at the region's own coordinates, the copy included. The class plane is kept between
// calls of one size and freed on a size change, on a failure and at destruction.

class DLX_API RGBMoireFilter000 : public dlx::RowPairCounter {
public:
    static constexpr int kMaxPasses = 4;

    RGBMoireFilter000();
    virtual ~RGBMoireFilter000();
    RGBMoireFilter000(const RGBMoireFilter000&) = delete;
    RGBMoireFilter000& operator=(const RGBMoireFilter000&) = delete;

    // Walks the cells of the work area without touching them. Returns 0 or the set-up's refusal.
    virtual int Korrektur(CBereich_Offset* region, CI2Matrix* inR, CI2Matrix* inG, CI2Matrix* inB, CI2Matrix* outR,
                          CI2Matrix* outG, CI2Matrix* outB);
    // Work area and output offset from the stored region and planes. Returns 0, or 8 when the planes cannot take
    // the call.
    virtual int ParameterInitUndCheck();
    // Ends a call. Returns 1.
    virtual int ParameterExit();
    // UpdateArbeitsbereich, then the cell rows from the inset area's first cell. Returns 1.
    virtual int InitPointerBereich();
    // Insets the work area by the border of the pass index, takes its divisor (rescaling the remainder) and
    // advances the pass index. Returns 1.
    virtual int UpdateArbeitsbereich();
    // Copies the region of from into to at the output position. Returns 1.
    virtual int CopyMatrix(CI2Matrix* from, CI2Matrix* to);
    // Counts one finished cell row and reports when due; on a cancel it runs ParameterExit and throws 3.
    virtual int UpdatePixelCounter();
    // The progress function, untyped; null switches reports off. Return 0.
    virtual int SetCountMsg(void* fn);
    virtual int SetCountMsgmC(void* fn);
    int SetCountMsg(CountFn fn) { return SetCountMsg(reinterpret_cast<void*>(fn)); }
    int SetCountMsgmC(CountFnCtx fn) { return SetCountMsgmC(reinterpret_cast<void*>(fn)); }
    int SetCountMsg(std::nullptr_t) { return SetCountMsg(static_cast<void*>(nullptr)); }
    int SetCountMsgmC(std::nullptr_t) { return SetCountMsgmC(static_cast<void*>(nullptr)); }
    // Stores region and plane, takes the work area with the plane as input and returns 1 + the progress units of
    // the passes (1 without passes, a region or a plane).
    virtual int GetMaxSendCount(CBereich_Offset* region, CI2Matrix* plane);

    CTimeTable* GetZeitTabelle() noexcept { return ZeitTabelle.get(); }

    // Geometry of the current (or last) call: the work area in input coordinates, its first cell in the output.
    int StartZeile() const noexcept { return startRow_; }
    int StartSpalte() const noexcept { return startCol_; }
    int ArbeitsHoehe() const noexcept { return workH_; }
    int ArbeitsBreite() const noexcept { return workW_; }
    int ZielZeile() const noexcept { return outRowOff_; }
    int ZielSpalte() const noexcept { return outColOff_; }

protected:
    // Work area from region and input sizes (no checks).
    void Arbeitsbereich();
    // Runs rowStep(inRow, outRow) for each cell row of the current pass, with the progress count when counted.
    template <class RowStep> void Pass(bool reset, bool counted, RowStep&& rowStep);
    int CellRows() const noexcept { return workH_ > 0 && workW_ > 0 ? (workH_ + 1) / 2 : 0; }
    int Cells() const noexcept { return workH_ > 0 && workW_ > 0 ? (workW_ + 1) / 2 : 0; }
    void Entry(int id, const char* text);

    CBereich_Offset* region_ = nullptr;
    CI2Matrix *inR_ = nullptr, *inG_ = nullptr, *inB_ = nullptr;
    CI2Matrix *outR_ = nullptr, *outG_ = nullptr, *outB_ = nullptr;
    CGBereich Bereich;
    int Passanzahl = 0;
    int PassIndex = 0;
    int Passrand[kMaxPasses] = {};
    int PassPixelProEinheit[kMaxPasses] = {2967, 20410, 19230, 19230};
    int inRows_ = 0, inCols_ = 0;
    int startRow_ = 0, startCol_ = 0, workH_ = 0, workW_ = 0;
    int outRows_ = 0, outCols_ = 0;
    int outRowOff_ = 0, outColOff_ = 0;
    std::unique_ptr<CTimeTable> ZeitTabelle;
};

class DLX_API RGBMoireFilter001 : public RGBMoireFilter000 {
public:
    RGBMoireFilter001();
    ~RGBMoireFilter001() override;

    // Output green = input green, output red and blue = the votes at every red and blue site of the work area
    // inset by 2: the rule-1 sum x 4 at the site and x 1 at its four diagonal neighbours into blue, the rule-2 sum
    // likewise into red. A diagnostic form. Returns 0 or the set-up's refusal.
    int Korrektur(CBereich_Offset* region, CI2Matrix* inR, CI2Matrix* inG, CI2Matrix* inB, CI2Matrix* outR,
                  CI2Matrix* outG, CI2Matrix* outB) override;
    // Adds the membership tables and the rule table.
    int ParameterInitUndCheck() override;
    // Axis inner and outer, diagonal inner and outer limits from ints[0..3] (007: ints[4..7]). Return 1.
    virtual int SetParameter(int* ints, double* doubles);
    virtual int GetParameter(int* ints, double* doubles);

    // The curvature of the object's form at green pointer p along step d (clamped to the tables).
    int GruenKruemmung(const uint16_t* p, ptrdiff_t d) const noexcept;
    // Fills the axis and diagonal lists at green pointer p (input row length from the input green plane).
    void PixelKlassifizierung(const uint16_t* p) noexcept;
    // Sum of (u1 x u2) >> 7 over the pairs whose rule value is v.
    int RegelSumme(int v) const noexcept;

    int AchseInnen = 200, AchseAussen = 400, DiagonaleInnen = 4000, DiagonaleAussen = 5000;
    std::unique_ptr<CFuzzySet2> AchsenMenge, DiagonalMenge;
    CIPPxlKls AchsenListe, DiagonalListe;
    int32_t Regel[16][16] = {};

protected:
    enum class Kruemmung { Mittel, Extremum, Relativ };
    Kruemmung kruemmung_ = Kruemmung::Mittel;
    int parameterBase_ = 0; // first of the four limits in the parameter block
    const int32_t* achse_ = nullptr;
    const int32_t* diagonale_ = nullptr;
    int classifyStride_ = 0;
};

class DLX_API RGBMoireFilter002 : public RGBMoireFilter001 {
public:
    explicit RGBMoireFilter002(int max);
    ~RGBMoireFilter002() override;

    // The sieve correction of the variant. Returns 0, 8 when the set-up refuses the planes, 2 when the class
    // plane cannot be had; 006 and 007 throw 3 on a cancel, after ParameterExit, with the output partly done.
    int Korrektur(CBereich_Offset* region, CI2Matrix* inR, CI2Matrix* inG, CI2Matrix* inB, CI2Matrix* outR,
                  CI2Matrix* outG, CI2Matrix* outB) override;
    // Adds the class plane of output size, cleared (2 when it cannot be had).
    int ParameterInitUndCheck() override;
    // Estimate of X at x from green at g along d, in single precision, limited to 1 ... max.
    int FarbKorrelation3(const uint16_t* g, const uint16_t* x, ptrdiff_t d) const noexcept;

    bool HoldsClassPlane() const noexcept { return static_cast<bool>(klassen_); }
    void ReleaseClassPlane() noexcept { klassen_.Release(); }
    const CI2Matrix* Klassen() const noexcept { return klassen_.get(); }

    int UntereGrenze = 1;
    int ObereGrenze = 16383;

protected:
    enum class Form { F002, F003, F005, F006 };
    Form form_ = Form::F002;
    template <Form F> void Run();
    template <Form F> void Classify(const uint16_t* g, uint16_t* q, uint16_t* oR, uint16_t* oB, ptrdiff_t oc);
    template <Form F> void GreenSite(const uint16_t* g, ptrdiff_t ic, uint16_t* q, uint16_t* oG, uint16_t* oR,
                                     uint16_t* oB, ptrdiff_t oc);
    template <Form F> void ColourSiteGreen(uint16_t* q, uint16_t* oG, uint16_t* oR, uint16_t* oB, ptrdiff_t oc);
    template <Form F> void RedBlue(uint16_t* q, uint16_t* oG, uint16_t* oR, uint16_t* oB, ptrdiff_t oc);
    template <Form F> void Correlate1(uint16_t* g, uint16_t* b, uint16_t* r, uint16_t* q, ptrdiff_t d);
    template <Form F>
    void Correlate2(uint16_t* g, uint16_t* b, uint16_t* r, uint16_t* q, ptrdiff_t d1, ptrdiff_t d2);
    void Fail() noexcept { klassen_.Release(); }

    dlx::Plane16 klassen_;
};

class DLX_API RGBMoireFilter003 : public RGBMoireFilter002 {
public:
    explicit RGBMoireFilter003(int max);
};

class DLX_API RGBMoireFilter005 : public RGBMoireFilter003 {
public:
    explicit RGBMoireFilter005(int max);
};

class DLX_API RGBMoireFilter006 : public RGBMoireFilter002 {
public:
    explicit RGBMoireFilter006(int max);
};

class DLX_API RGBMoireFilter007 : public RGBMoireFilter006 {
public:
    explicit RGBMoireFilter007(int max);
};

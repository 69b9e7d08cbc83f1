#pragma once

#include "dravolinex/filters/FilterSteps.h"
#include "dravolinex/foundation/AblaufUeberwachung.h"
#include "dravolinex/foundation/CBereich.h"
#include "dravolinex/foundation/CI2Matrix.h"
#include "dravolinex/foundation/CTimeTable.h"
#include "dravolinex/foundation/Export.h"
#include "dravolinex/foundation/OwnedPlane.h"

#include <cstdint>
#include <initializer_list>

// Noise filters by repeated curvature smoothing: colour images as green and the two colour differences to green,
// each smoothed its own number of passes, so that colour noise is smoothed along the luminance edges instead of
// across them. The passes alternate between the input and the output plane, so the inputs are work space.
//
// The two quarter planes of the mosaic form stay between calls of one size (a stream of frames allocates
// nothing) and are released on a change of size, when a thrown integer ends a call, and at destruction. One
// call at a time.
class DLX_API RauschfilterKrmGlt000 {
public:
    RauschfilterKrmGlt000() noexcept = default;
    virtual ~RauschfilterKrmGlt000() = default;
    RauschfilterKrmGlt000(const RauschfilterKrmGlt000&) = delete;
    RauschfilterKrmGlt000& operator=(const RauschfilterKrmGlt000&) = delete;

    // Three planes of one shape; inR and inB end as differences or intermediate passes, inG as work space.
    // Returns 0, 8 (nothing written) when the six planes are not of one shape, or the integer a step threw (the
    // monitor's id on a cancel).
    virtual int Filterung(CI2Matrix* inR, CI2Matrix* inG, CI2Matrix* inB, CI2Matrix* outR, CI2Matrix* outG,
                          CI2Matrix* outB);
    // One plane, the red pass count; in is work space from two passes on. Returns as above.
    virtual int Filterung(CI2Matrix* in, CI2Matrix* out);
    // A Bayer mosaic cell by cell with the red pass count; in is only read, a last row or column outside the
    // cell grid is not written. Returns as above, and 2 when the quarter planes cannot be allocated.
    virtual int FilterungBayermask(CI2Matrix* in, CI2Matrix* out);

    // One smoothing pass of the class's curvature filter. Returns 0.
    virtual int Glaettung(CBereich* region, CI2Matrix* from, CI2Matrix* to);
    virtual int Glaettung(CI2Matrix* from, CI2Matrix* to);
    virtual int ParameterInitUndCheck(); // region from input plane 1; 0
    virtual int ParameterExit();         // 0; the quarter planes stay for the next call of this size
    // 2 + each pass count (at least 1): the steps of a three-plane run.
    virtual int GetMaxSendCount(CBereich_Offset* area, CI2Matrix* plane);
    // The red pass count (at least 1): the steps of a one-plane run and of each mosaic cell.
    virtual int GetMaxSendCount0(CBereich_Offset* area, CI2Matrix* plane);
    // One named step: a timing entry "<text> a b  : rows rows 0 0 " when a table is attached and one progress
    // unit; throws the monitor's id on a cancel. Returns 0.
    virtual int UpdateUeberwachung(const char* text, int a, int b);
    // A timing entry "<text> : rows rows 0 0 " under the next id, when a table is attached. Returns 1.
    virtual int UpdateZeitTabelle(const char* text);
    virtual int SetAblaufUeberwachung(AblaufUeberwachung* monitor); // 1
    virtual int SetZeitTabelle(CTimeTable* table);                  // 1
    virtual int SetParameter(int* ints, double* doubles);           // block ints 31..33; 1
    virtual int GetParameter(int* ints, double* doubles);           // 1

    // Releases the quarter planes now.
    void ReleaseWorkPlanes() noexcept;

    int AnzGlaettungGruen = 1;
    int AnzGlaettungRot = 1;
    int AnzGlaettungBlau = 1;

protected:
    // Gives both quarter planes rows x columns; throws 2 when one cannot be allocated.
    virtual void PrepareWorkPlanes(int rows, int columns);
    // n passes from -> to, alternating; n <= 0 copies from into to.
    void Passes(int n, CI2Matrix* from, CI2Matrix* to, const char* label, const char* copyLabel);
    void Start(CI2Matrix* in1);
    void SetRegion(const CI2Matrix* plane) noexcept;
    static bool SameShapes(std::initializer_list<const CI2Matrix*> planes) noexcept;

    CI2Matrix* input_[3] = {nullptr, nullptr, nullptr};
    CI2Matrix* output_[3] = {nullptr, nullptr, nullptr};
    CBereich region_;
    AblaufUeberwachung* monitor_ = nullptr;
    CTimeTable* timeTable_ = nullptr;
    int32_t maximum_ = 16383;
    dlx::Plane16 work1_, work2_;
    dlx::FilterSteps steps_;
};

// With the curvature offset KrmOffset (block int 34), every direction keeping a weight.
class DLX_API RauschfilterKrmGlt001 : public RauschfilterKrmGlt000 {
public:
    RauschfilterKrmGlt001() noexcept = default;
    int Glaettung(CBereich* region, CI2Matrix* from, CI2Matrix* to) override;
    int Glaettung(CI2Matrix* from, CI2Matrix* to) override;
    int SetParameter(int* ints, double* doubles) override; // block ints 31..34; 1
    int GetParameter(int* ints, double* doubles) override;

    int KrmOffset = 1;
};

// As 001 with the two-point means that leave the centre out.
class DLX_API RauschfilterKrmGlt002 : public RauschfilterKrmGlt001 {
public:
    RauschfilterKrmGlt002() noexcept = default;
    int Glaettung(CBereich* region, CI2Matrix* from, CI2Matrix* to) override;
    int Glaettung(CI2Matrix* from, CI2Matrix* to) override;
};

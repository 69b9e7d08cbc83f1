#pragma once

#include "dravolinex/filters/FilterSteps.h"
#include "dravolinex/foundation/AblaufUeberwachung.h"
#include "dravolinex/foundation/CBereich.h"
#include "dravolinex/foundation/CI2Matrix.h"
#include "dravolinex/foundation/CTimeTable.h"
#include "dravolinex/foundation/Export.h"
#include "dravolinex/foundation/GaussFilter000.h"
#include "dravolinex/foundation/KastenFilter000.h"
#include "dravolinex/foundation/OwnedPlane.h"

#include <cstdint>
#include <initializer_list>

// Low-pass blending noise filter: two cascaded low-passes, their absolute difference as a local structure
// measure w, and a blend of each pixel between its input o and the smoothed value lp by w against a threshold
// T, floor((o w + lp (T - w)) / T) where w < T, else o. Colour images are filtered as green and two colour
// differences, a Bayer mosaic cell by cell.
//
// The work planes and the two-dimensional low-passes' buffers stay between calls of one size (so a stream of
// frames allocates nothing) and are released on a change of size, when a thrown integer ends a call, and at
// destruction. One call at a time.
class DLX_API RauschfilterLM000 {
public:
    RauschfilterLM000() noexcept;
    virtual ~RauschfilterLM000() = default;
    RauschfilterLM000(const RauschfilterLM000&) = delete;
    RauschfilterLM000& operator=(const RauschfilterLM000&) = delete;

    // Three planes of one shape (inputs R, G, B, outputs oR, oG, oB); the inputs are work space and are
    // changed. Returns 0, 8 when the six planes are not of one shape, or the integer a step threw (2 no memory,
    // 7 a radius that does not fit, the monitor's id on a cancel).
    virtual int Filterung(CI2Matrix* R, CI2Matrix* G, CI2Matrix* B, CI2Matrix* oR, CI2Matrix* oG, CI2Matrix* oB);
    // One plane; in is only read. Returns as above (8 when in and out differ in shape).
    virtual int Filterung(CI2Matrix* in, CI2Matrix* out);
    // A Bayer mosaic, cell by cell; a last row or column outside the cell grid is not written. Returns as above.
    virtual int FilterungBayermask(CI2Matrix* in, CI2Matrix* out);

    // work := LP1(in), out := LP2(work), work := |out - work|, blend of in and out by work against T; weight A
    // := work. Four steps. Returns 0.
    virtual int FilterA(CI2Matrix* in, CI2Matrix* out, CI2Matrix* work, int T, int m1, int r1, int m2, int r2);
    // The same low-passes with the blend against the smaller of a / T1 (weight A) and b / T2 (this work).
    virtual int FilterB(CI2Matrix* in, CI2Matrix* out, CI2Matrix* work, int T1, int T2, int m3, int r3, int m4,
                        int r4);
    virtual int ParameterInitUndCheck(); // area from input plane 1; 0
    virtual int ParameterExit();         // 0; the work planes stay for the next call of this size
    virtual int GetMaxSendCount(CBereich_Offset* area, CI2Matrix* plane);  // steps of a three-plane run
    virtual int GetMaxSendCount0(CBereich_Offset* area, CI2Matrix* plane); // steps of a one-plane run
    // One named step: a timing entry "<text> a b : rows rows 0 0 " when a table is attached and one progress
    // unit; throws the monitor's id on a cancel. Returns 0.
    virtual int UpdateUeberwachung(const char* text, int a, int b);
    // A timing entry "<text> : rows rows 0 0 " under the next id, when a table is attached. Returns 1.
    virtual int UpdateZeitTabelle(const char* text);
    virtual int SetAblaufUeberwachung(AblaufUeberwachung* monitor); // 1
    virtual int SetZeitTabelle(CTimeTable* table);                  // 1
    virtual int SetParameter(int* ints, double* doubles);           // block ints 4..18; 1
    virtual int GetParameter(int* ints, double* doubles);           // 1

    // method 1: binomial filter, other methods: box mean, radius <= 0: copy. Returns 0; throws 8 for planes of
    // different shape and 7 for a radius that does not fit the plane.
    int TPFilter(int method, int radius, CI2Matrix* src, CI2Matrix* dst);
    // lp := blend of in and lp by w against T. 0, 1 when in and lp differ in shape, 2 when w does.
    int WichtungsFilterA(CI2Matrix* in, CI2Matrix* lp, CI2Matrix* w, int T);
    // lp := blend by the smaller relative weight of wA / T1 and wB / T2 (wB / T2 at equality); o where wA > T1
    // or wB > T2. 0, 1 when in and lp differ in shape, 2 when a weight plane does.
    int WichtungsFilterB(CI2Matrix* in, CI2Matrix* lp, CI2Matrix* wA, int T1, CI2Matrix* wB, int T2);

    // Releases the work planes (and the low-pass filters' buffers) now.
    virtual void ReleaseWorkPlanes() noexcept;

protected:
    // Start of every run: planes, area, step counter, start entry, parameter check.
    void Start(CI2Matrix* in1);
    int Fail(int code) noexcept; // releases the work planes and returns code
    static int SecondThreshold(int T, int extra) noexcept;
    int CellThreshold(int k) const noexcept;
    // Gives a work plane the shape rows x columns, keeping its buffer when the pixel count is unchanged (the
    // two-pass forms hand shapes back and forth); throws 2 when it cannot be allocated.
    static void PrepareWorkPlane(dlx::Plane16& plane, int rows, int columns);
    static bool SameShapes(std::initializer_list<const CI2Matrix*> planes) noexcept;

    CI2Matrix* inputPlane1_ = nullptr;
    CI2Matrix* inputPlane2_ = nullptr;
    CI2Matrix* inputPlane3_ = nullptr;
    CI2Matrix* outputPlane1_ = nullptr;
    CI2Matrix* outputPlane2_ = nullptr;
    CI2Matrix* outputPlane3_ = nullptr;
    CBereich area_;
    AblaufUeberwachung* monitor_ = nullptr;
    CTimeTable* timeTable_ = nullptr;
    int32_t maximum_ = 16383;
    int32_t lowPass_[12] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}; // block ints 4..15
    int32_t extraRed_ = 128;                                      // int 17
    int32_t threshold_ = 128;                                     // int 16
    int32_t extraBlue_ = 128;                                     // int 18
    CI2Matrix* weightA_ = nullptr;
    dlx::Plane16 work1_, work2_, work3_;

    dlx::FilterSteps steps_;
    KastenFilter000 box_;
    GaussFilter000 gauss_;
};

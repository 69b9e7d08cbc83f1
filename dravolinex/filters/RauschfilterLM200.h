#pragma once

#include "dravolinex/filters/CKrmGltFilter000.h"
#include "dravolinex/filters/FilterSteps.h"
#include "dravolinex/foundation/AblaufUeberwachung.h"
#include "dravolinex/foundation/CBereich.h"
#include "dravolinex/foundation/CI2Matrix.h"
#include "dravolinex/foundation/CTimeTable.h"
#include "dravolinex/foundation/Export.h"
#include "dravolinex/foundation/OwnedPlane.h"

#include <cstdint>

// Repeated curvature smoothing (CKrmGltFilter002 over the whole plane): n steps of a plane P into Q, alternating
// P -> Q -> P, the last step into Q; n <= 0 copies. Colour images are smoothed as green and two colour
// differences with counts nG, nR, nB; one plane and each Bayer cell with nR. The planes smoothed in place of P (the
// one-plane input, the three inputs) are work space and are changed. The Bayer form's two cell planes stay
// between calls of one size and are released on a change of size, when a thrown integer ends a call and at
// destruction. One call at a time.
class DLX_API RauschfilterLM200 {
public:
    RauschfilterLM200() noexcept = default;
    virtual ~RauschfilterLM200() = default;
    RauschfilterLM200(const RauschfilterLM200&) = delete;
    RauschfilterLM200& operator=(const RauschfilterLM200&) = delete;

    // Returns 0, 8 when the planes are not all of one shape, or the integer a step threw (2 no memory, the
    // monitor's id on a cancel).
    virtual int Filterung(CI2Matrix* R, CI2Matrix* G, CI2Matrix* B, CI2Matrix* oR, CI2Matrix* oG, CI2Matrix* oB);
    virtual int Filterung(CI2Matrix* in, CI2Matrix* out);
    // Each Bayer cell on its own; a last row or column outside the cell grid is not written.
    virtual int FilterungBayermask(CI2Matrix* in, CI2Matrix* out);
    virtual int ParameterInitUndCheck(); // area from input plane 1; 0
    virtual int ParameterExit();         // 0; the cell planes stay for the next call of this size
    // 2 + c(nG) + c(nR) + c(nB), c(n) = n for n > 0 and 1 otherwise: the steps of a three-plane run.
    virtual int GetMaxSendCount(CBereich_Offset* area, CI2Matrix* plane);
    virtual int GetMaxSendCount0(CBereich_Offset* area, CI2Matrix* plane); // c(nR)
    // One named step: a timing entry "<text> a b : rows rows 0 0 " when a table is attached and one progress
    // unit; throws the monitor's id on a cancel. Returns 0.
    virtual int UpdateUeberwachung(const char* text, int a, int b);
    virtual int UpdateZeitTabelle(const char* text); // 1
    virtual int SetAblaufUeberwachung(AblaufUeberwachung* monitor);
    virtual int SetZeitTabelle(CTimeTable* table);
    virtual int SetParameter(int* ints, double* doubles); // nG, nR, nB := block ints 5, 9, 13; 1
    virtual int GetParameter(int* ints, double* doubles); // 1

    void ReleaseWorkPlanes() noexcept;

protected:
    static int StepsOf(int n) noexcept { return n > 0 ? n : 1; }
    void Start(CI2Matrix* in1);
    // n smoothing steps of P into Q (P overwritten), each reported with text; n <= 0 (and the last step of an
    // even n) a copy reported with copyText.
    void Repeated(CI2Matrix* P, CI2Matrix* Q, int n, const char* text, const char* copyText);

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
    int32_t countGreen_ = 1; // block int 5
    int32_t countRed_ = 1;   // int 9
    int32_t countBlue_ = 1;  // int 13
    dlx::Plane16 work1_, work2_;

    dlx::FilterSteps steps_;
    CKrmGltFilter002 smoothing_;
};

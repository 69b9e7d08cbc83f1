#pragma once

#include "dravolinex/filters/FilterSteps.h"
#include "dravolinex/foundation/AblaufUeberwachung.h"
#include "dravolinex/foundation/CBereich.h"
#include "dravolinex/foundation/CI2Matrix.h"
#include "dravolinex/foundation/CTimeTable.h"
#include "dravolinex/foundation/Export.h"

#include <memory>

// Chromaticity planes: a and c become their shares of a + b + c scaled to S (0 where the sum is 0); b stays.
// Works in place on rows x columns pixels of a. Returns 1; planes missing or smaller than a are left alone.
DLX_API int Farb_Ton1(CI2Matrix* a, CI2Matrix* b, CI2Matrix* c, int S);
// The inverse: a and c are recomposed from the shares a, c and the guide b (sum limited to 2S + b, values
// clamped to 0 .. S). Returns 1; with S < 1 or planes missing or too small nothing is changed.
DLX_API int Farb_Ton1Invers(CI2Matrix* a, CI2Matrix* b, CI2Matrix* c, int S);

namespace dlx::hue {
// Recomposition of one pixel from the shares c1, c3 (of scale S >= 1) and the guide g; outputs clamped to
// 0 .. M. Products in 64 bits: shares times sums up to 2S + 65535 do not fit 32.
void Recompose(int c1, int c3, int g, int S, int M, int& out1, int& out3) noexcept;
} // namespace dlx::hue

// Hue smoothing without peak smoothing: the round trip through chromaticities with the floating-point
// re-interpolation of the (row + column)-odd positions. Planes are red, green, blue; green is the guide and is
// copied unchanged. One call at a time.
class DLX_API FarbGlaettung000 {
public:
    FarbGlaettung000();
    virtual ~FarbGlaettung000();
    FarbGlaettung000(const FarbGlaettung000&) = delete;
    FarbGlaettung000& operator=(const FarbGlaettung000&) = delete;

    // Runs the filter. Returns 0, the monitor's id when its progress function cancels (outputs then partly
    // written), or 8 with nothing written when a plane is missing or differs in size from in1, or an output
    // plane is one of the inputs.
    virtual int Glaettung(CI2Matrix* in1, CI2Matrix* in2, CI2Matrix* in3, CI2Matrix* out1, CI2Matrix* out2,
                          CI2Matrix* out3);
    virtual int ParameterInitUndCheck();
    virtual int FarbtonBerechnung();
    virtual int FarbtonInterpolation();
    virtual int FarbBerechnung();
    virtual int FarbtonInterpolationFloat(unsigned short* c1, unsigned short* c3, unsigned short* guide);
    virtual int FarbtonInterpolationInt(unsigned short* c1, unsigned short* c3, unsigned short* guide);
    virtual int GetMaxSendCount(CBereich_Offset* region, CI2Matrix* plane);
    virtual int UpdateZeitTabelle(char* text);
    virtual int SetAblaufUeberwachung(AblaufUeberwachung* monitor);
    virtual int SetParameter(int* ints, double* doubles);
    virtual int GetParameter(int* ints, double* doubles);

    CTimeTable* ZeitTabelle() noexcept { return table_.get(); }
    int Maximum() const noexcept { return M_; }
    void SetMaximum(int m) noexcept { M_ = m; }

protected:
    // Stores the planes and checks them; false when the run must be refused.
    bool StorePlanes(CI2Matrix* in1, CI2Matrix* in2, CI2Matrix* in3, CI2Matrix* out1, CI2Matrix* out2,
                     CI2Matrix* out3) noexcept;
    void Step(const char* text);
    // Work-area positions with (row + column) odd, the integer or the floating-point estimate.
    template <bool Int> void InterpolateOddPositions();

    CI2Matrix* in1_ = nullptr;
    CI2Matrix* in2_ = nullptr;
    CI2Matrix* in3_ = nullptr;
    CI2Matrix* out1_ = nullptr;
    CI2Matrix* out2_ = nullptr;
    CI2Matrix* out3_ = nullptr;
    int rows_ = 0;
    int columns_ = 0;
    int threeRows_ = 0;
    int fourRows_ = 0;
    int S_ = 32767;
    int M_ = 16383;
    AblaufUeberwachung* monitor_ = nullptr;
    dlx::FilterSteps steps_;
    std::unique_ptr<CTimeTable> table_;
};

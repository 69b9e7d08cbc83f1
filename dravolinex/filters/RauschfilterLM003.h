#pragma once

#include "dravolinex/filters/RauschfilterLM002.h"
#include "dravolinex/filters/ZeilenFilter000.h"

// The two-pass blending filter whose smoothed value is an edge-preserving weighted mean: weights C = max(T - W,
// 0) of the smoothed structure measure W, normalised by their window sum N. The camera pipeline's noise filter.
class DLX_API RauschfilterLM003 : public RauschfilterLM002 {
public:
    using RauschfilterLM002::Filterung;
    // The forms refuse with 7, before anything is changed, a threshold T whose window sum T (2r + 1) of the
    // weighted mean would pass the 16-bit normaliser's range 65535.
    int Filterung(CI2Matrix* R, CI2Matrix* G, CI2Matrix* B, CI2Matrix* oR, CI2Matrix* oG, CI2Matrix* oB) override;
    int Filterung(CI2Matrix* in, CI2Matrix* out) override;
    int FilterungBayermask(CI2Matrix* in, CI2Matrix* out) override;
    int ParameterExit() override;
    int GetMaxSendCount(CBereich_Offset* area, CI2Matrix* plane) override;  // 65
    int GetMaxSendCount0(CBereich_Offset* area, CI2Matrix* plane) override; // 21
    int SpiegelungHinRGB() override;
    int SpiegelungHinR() override;
    void ReleaseWorkPlanes() noexcept override;

    // One pass along the rows into out, transposed. Ten steps. Returns 0; throws 7 for a threshold the
    // normaliser cannot hold.
    virtual int FilterA3Z(CI2Matrix* in, CI2Matrix* out, CI2Matrix* W, CI2Matrix* C, CI2Matrix* N, CI2Matrix* S,
                          int T, int m1, int r1, int m2, int r2);
    virtual int FilterB3Z(CI2Matrix* in, CI2Matrix* out, CI2Matrix* W, CI2Matrix* C, CI2Matrix* N, CI2Matrix* S,
                          int T1, int T2, int m3, int r3, int m4, int r4);

    // Weighted row mean of in by C normalised by N (a copy when r <= 0). 0; throws 7 or 8.
    int TPFilter2Z(int r, CI2Matrix* in, CI2Matrix* out, CI2Matrix* C, CI2Matrix* N);
    int TPFilter2S(int r, CI2Matrix* in, CI2Matrix* out, CI2Matrix* C, CI2Matrix* N); // along columns

protected:
    static bool NormaliserFits(int T, int r) noexcept;
    // Throws 7 when it does not.
    static void CheckNormaliser(int T, int r);

    dlx::Plane16 work6_, work7_;
    ZeilenFilter005 weightedMean_;
};

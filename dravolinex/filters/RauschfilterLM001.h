#pragma once

#include "dravolinex/filters/RauschfilterLM000.h"

// The blending filter with the weight smoothed once more by the second low-pass before the blend.
class DLX_API RauschfilterLM001 : public RauschfilterLM000 {
public:
    using RauschfilterLM000::Filterung;
    int Filterung(CI2Matrix* R, CI2Matrix* G, CI2Matrix* B, CI2Matrix* oR, CI2Matrix* oG, CI2Matrix* oB) override;
    int Filterung(CI2Matrix* in, CI2Matrix* out) override;
    int FilterungBayermask(CI2Matrix* in, CI2Matrix* out) override;
    int ParameterExit() override;
    int GetMaxSendCount(CBereich_Offset* area, CI2Matrix* plane) override;  // 18
    int GetMaxSendCount0(CBereich_Offset* area, CI2Matrix* plane) override; // 5

    // work := LP1(in), out := LP2(work), work := |out - work|, weight := LP2(work), blend; weight A := weight.
    int FilterA2(CI2Matrix* in, CI2Matrix* out, CI2Matrix* weight, CI2Matrix* work, int T, int m1, int r1, int m2,
                 int r2);
    int FilterB2(CI2Matrix* in, CI2Matrix* out, CI2Matrix* weightB, CI2Matrix* work, int T1, int T2, int m3, int r3,
                 int m4, int r4);

    void ReleaseWorkPlanes() noexcept override;

protected:
    dlx::Plane16 work4_;
};

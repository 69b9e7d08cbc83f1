#pragma once

#include "dravolinex/filters/RauschfilterLM000.h"

// The blending scheme of RauschfilterLM000 blending with the first low-pass: w = |LP2(LP1(in)) - LP1(in)|, and
// each pixel lies between its input o and LP1 by w against T. Its own class (no base); the frame of the three
// Filterung forms, the step reports, the parameters and the kept work planes are those of RauschfilterLM000,
// which it runs inside with its own FilterA and FilterB. One call at a time.
class DLX_API RauschfilterLM100 {
public:
    RauschfilterLM100() noexcept : engine_(*this) {}
    virtual ~RauschfilterLM100() = default;
    RauschfilterLM100(const RauschfilterLM100&) = delete;
    RauschfilterLM100& operator=(const RauschfilterLM100&) = delete;

    // As RauschfilterLM000's forms: 0, 8 for planes of different shape, or the integer a step threw.
    virtual int Filterung(CI2Matrix* R, CI2Matrix* G, CI2Matrix* B, CI2Matrix* oR, CI2Matrix* oG, CI2Matrix* oB);
    virtual int Filterung(CI2Matrix* in, CI2Matrix* out);
    virtual int FilterungBayermask(CI2Matrix* in, CI2Matrix* out);
    virtual int ParameterInitUndCheck();
    virtual int ParameterExit();
    virtual int GetMaxSendCount(CBereich_Offset* area, CI2Matrix* plane);  // 15
    virtual int GetMaxSendCount0(CBereich_Offset* area, CI2Matrix* plane); // 4
    virtual int UpdateUeberwachung(const char* text, int a, int b);
    virtual int UpdateZeitTabelle(const char* text);
    virtual int SetAblaufUeberwachung(AblaufUeberwachung* monitor);
    virtual int SetZeitTabelle(CTimeTable* table);
    virtual int SetParameter(int* ints, double* doubles); // block ints 4..18; 1
    virtual int GetParameter(int* ints, double* doubles);

    // out := LP1(in), work := |LP2(out) - out|, out := blend of in and LP1 by work against T; weight A := work.
    // Four steps. Returns 0; throws as TPFilter.
    int FilterA(CI2Matrix* in, CI2Matrix* out, CI2Matrix* work, int T, int m1, int r1, int m2, int r2);
    // The same low-passes with the two-weight blend against LP3 (weight A and this difference).
    int FilterB(CI2Matrix* in, CI2Matrix* out, CI2Matrix* work, int T1, int T2, int m3, int r3, int m4, int r4);
    int TPFilter(int method, int radius, CI2Matrix* src, CI2Matrix* dst);
    int WichtungsFilterA(CI2Matrix* in, CI2Matrix* lp, CI2Matrix* w, int T);
    int WichtungsFilterB(CI2Matrix* in, CI2Matrix* lp, CI2Matrix* wA, int T1, CI2Matrix* wB, int T2);

    void ReleaseWorkPlanes() noexcept { engine_.ReleaseWorkPlanes(); }

private:
    // The base's frame with this class's steps; its overridable steps call back into the owner's.
    class Engine : public RauschfilterLM000 {
    public:
        explicit Engine(RauschfilterLM100& owner) noexcept : owner_(owner) {}
        int FilterA(CI2Matrix* in, CI2Matrix* out, CI2Matrix* work, int T, int m1, int r1, int m2, int r2) override;
        int FilterB(CI2Matrix* in, CI2Matrix* out, CI2Matrix* work, int T1, int T2, int m3, int r3, int m4,
                    int r4) override;
        int ParameterInitUndCheck() override { return owner_.ParameterInitUndCheck(); }
        int ParameterExit() override { return owner_.ParameterExit(); }
        int UpdateUeberwachung(const char* text, int a, int b) override {
            return owner_.UpdateUeberwachung(text, a, b);
        }
        int UpdateZeitTabelle(const char* text) override { return owner_.UpdateZeitTabelle(text); }

        int BaseParameterInitUndCheck() { return RauschfilterLM000::ParameterInitUndCheck(); }
        int BaseParameterExit() { return RauschfilterLM000::ParameterExit(); }
        int BaseUpdateUeberwachung(const char* text, int a, int b) {
            return RauschfilterLM000::UpdateUeberwachung(text, a, b);
        }
        int BaseUpdateZeitTabelle(const char* text) { return RauschfilterLM000::UpdateZeitTabelle(text); }

    private:
        RauschfilterLM100& owner_;
    };
    Engine engine_;
};

/*
 * Offers the blending filter as a class without a base and does the work in an inner engine
 * derived from RauschfilterLM000. Calls go to the engine, whose frame runs the engine's FilterA
 * and FilterB. Set-up, exit and reporting steps travel back to the owner's virtual methods, so a
 * derived class can override them, and from there to the base implementation.
 */
#include "dravolinex/filters/RauschfilterLM100.h"

#include "dravolinex/foundation/ImageFunctions.h"

int RauschfilterLM100::Engine::FilterA(CI2Matrix* in, CI2Matrix* out, CI2Matrix* work, int T, int m1, int r1, int m2,
                                       int r2) {
    TPFilter(m1, r1, in, out);
    UpdateUeberwachung("TP1", m1, r1);
    TPFilter(m2, r2, out, work);
    UpdateUeberwachung("TP2", m2, r2);
    // work holds the second low-pass and is replaced by its distance from the first: 200 in out
    // and 190 in work leave 10.
    BildDifferenzAbsolut(out, work);
    UpdateUeberwachung("BildDifferenzAbsolut", 0, 0);
    WichtungsFilterA(in, out, work, T); // out holds LP1
    // Stored as a pointer, so the plane must keep its contents until FilterB has read it.
    weightA_ = work;
    UpdateUeberwachung("WichtungsFilterA", T, 0);
    return 0;
}

// Needs an earlier FilterA for weightA_, and a work plane other than that one, since work is
// overwritten before the blend.
int RauschfilterLM100::Engine::FilterB(CI2Matrix* in, CI2Matrix* out, CI2Matrix* work, int T1, int T2, int m3, int r3,
                                       int m4, int r4) {
    TPFilter(m3, r3, in, out);
    UpdateUeberwachung("TP3", m3, r3);
    TPFilter(m4, r4, out, work);
    UpdateUeberwachung("TP4", m4, r4);
    BildDifferenzAbsolut(out, work);
    UpdateUeberwachung("BildDifferenzAbsolut", 0, 0);
    WichtungsFilterB(in, out, weightA_, T1, work, T2); // out holds LP3
    UpdateUeberwachung("WichtungsFilterB", T1, T2);
    return 0;
}

int RauschfilterLM100::Filterung(CI2Matrix* R, CI2Matrix* G, CI2Matrix* B, CI2Matrix* oR, CI2Matrix* oG,
                                 CI2Matrix* oB) {
    return engine_.Filterung(R, G, B, oR, oG, oB);
}

int RauschfilterLM100::Filterung(CI2Matrix* in, CI2Matrix* out) {
    return engine_.Filterung(in, out);
}

int RauschfilterLM100::FilterungBayermask(CI2Matrix* in, CI2Matrix* out) {
    return engine_.FilterungBayermask(in, out);
}

// Must call the Base form: the engine's own ParameterInitUndCheck comes straight back here and the
// two would call each other without end. The same holds for ParameterExit, UpdateUeberwachung and
// UpdateZeitTabelle.
int RauschfilterLM100::ParameterInitUndCheck() {
    return engine_.BaseParameterInitUndCheck();
}

int RauschfilterLM100::ParameterExit() {
    return engine_.BaseParameterExit();
}

int RauschfilterLM100::GetMaxSendCount(CBereich_Offset* area, CI2Matrix* plane) {
    return engine_.GetMaxSendCount(area, plane);
}

int RauschfilterLM100::GetMaxSendCount0(CBereich_Offset* area, CI2Matrix* plane) {
    return engine_.GetMaxSendCount0(area, plane);
}

int RauschfilterLM100::UpdateUeberwachung(const char* text, int a, int b) {
    return engine_.BaseUpdateUeberwachung(text, a, b);
}

int RauschfilterLM100::UpdateZeitTabelle(const char* text) {
    return engine_.BaseUpdateZeitTabelle(text);
}

int RauschfilterLM100::SetAblaufUeberwachung(AblaufUeberwachung* monitor) {
    return engine_.SetAblaufUeberwachung(monitor);
}

int RauschfilterLM100::SetZeitTabelle(CTimeTable* table) {
    return engine_.SetZeitTabelle(table);
}

int RauschfilterLM100::SetParameter(int* ints, double* doubles) {
    return engine_.SetParameter(ints, doubles);
}

int RauschfilterLM100::GetParameter(int* ints, double* doubles) {
    return engine_.GetParameter(ints, doubles);
}

// Works on the same engine as FilterB, so weight A set by a direct call here is found by a later
// direct FilterB.
int RauschfilterLM100::FilterA(CI2Matrix* in, CI2Matrix* out, CI2Matrix* work, int T, int m1, int r1, int m2, int r2) {
    return engine_.FilterA(in, out, work, T, m1, r1, m2, r2);
}

int RauschfilterLM100::FilterB(CI2Matrix* in, CI2Matrix* out, CI2Matrix* work, int T1, int T2, int m3, int r3, int m4,
                               int r4) {
    return engine_.FilterB(in, out, work, T1, T2, m3, r3, m4, r4);
}

int RauschfilterLM100::TPFilter(int method, int radius, CI2Matrix* src, CI2Matrix* dst) {
    return engine_.TPFilter(method, radius, src, dst);
}

int RauschfilterLM100::WichtungsFilterA(CI2Matrix* in, CI2Matrix* lp, CI2Matrix* w, int T) {
    return engine_.WichtungsFilterA(in, lp, w, T);
}

int RauschfilterLM100::WichtungsFilterB(CI2Matrix* in, CI2Matrix* lp, CI2Matrix* wA, int T1, CI2Matrix* wB, int T2) {
    return engine_.WichtungsFilterB(in, lp, wA, T1, wB, T2);
}

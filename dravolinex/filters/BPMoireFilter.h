#pragma once

#include "dravolinex/filters/FilterSteps.h"
#include "dravolinex/foundation/AblaufUeberwachung.h"
#include "dravolinex/foundation/CBereich.h"
#include "dravolinex/foundation/CI2Matrix.h"
#include "dravolinex/foundation/CTimeTable.h"
#include "dravolinex/foundation/Export.h"
#include "dravolinex/foundation/OwnedPlane.h"
#include "dravolinex/foundation/RowPairCounter.h"

#include <initializer_list>
#include <memory>

// Band-pass anti-moire: the image is split into the sum R + G + B and the red and blue shares of it; where the
// green plane's fine band dominates its middle band (the moire mark) the middle band is taken out of the two
// shares, which are then recombined with the sum. Green is never changed. The processing interface runs the
// pipeline of 011 (whole-image smoothing functions) and of 013 (the ring-buffer smoothing objects).
//
// Sound behaviour where the plain design relies on its callers: input planes of different sizes or not
// holding the region, and output planes not of the region's size, return 8 with nothing written; before anything
// is written every smoothing window of the call is checked against the limits of the filter that runs it and a
// window that does not fit throws 7; the sum plane saturates at 65535. The object planes and the work planes are
// kept between calls of one size and freed on a size change, on a failure and at destruction. One call at a time.
//
// The earlier classes keep their own band filters and a set of views of their intermediate planes; every view
// starts and ends like the correction and hands its planes out unscaled (FarbUebernahme).
class DLX_API BPMoireFilter000 : public dlx::RowPairCounter {
public:
    BPMoireFilter000();
    virtual ~BPMoireFilter000();
    BPMoireFilter000(const BPMoireFilter000&) = delete;
    BPMoireFilter000& operator=(const BPMoireFilter000&) = delete;

    // Split and recombination without filtering. Returns 0 or the set-up's refusal.
    virtual int Korrektur(CBereich_Offset* region, CI2Matrix* inR, CI2Matrix* inG, CI2Matrix* inB, CI2Matrix* outR,
                          CI2Matrix* outG, CI2Matrix* outB);
    // Output red and blue := the shares R x max / S and B x max / S of the region (0 where S = 0); S into the sum
    // plane, saturated. Returns 1.
    virtual int FarbtonErzeugung();
    // Output red and blue := min(max, share x S / max) from the object's share planes. Returns 1.
    virtual int FarbErzeugung();
    // Output red and blue := the object's share planes, unscaled. Returns 1.
    virtual int FarbUebernahme();
    // Checks the planes (8) and takes the object planes (throws 2). Returns 0.
    virtual int ParameterInitUndCheck();
    // Ends a call; the planes are kept for the next call of the same size. Returns 1.
    virtual int ParameterExit();
    // The own pass counter after the pattern of the full-frame walkers: each pass shrinks the work area by its
    // border and switches to its divisor; UpdatePixelCounter counts one row of the work area and, when the own
    // progress function asks to stop, ends the call and throws 3. No pipeline of this chain counts with it.
    virtual int UpdateArbeitsbereich();
    virtual int UpdatePixelCounter();
    // 1 + the units of all passes over the region (1 without region or plane).
    virtual int GetMaxSendCount(CBereich_Offset* region, CI2Matrix* plane);
    // "<text> : rows cols 0 0 " under the next entry number. Returns 1.
    virtual int UpdateZeitTabelle(char* text);
    virtual int SetAblaufUeberwachung(AblaufUeberwachung* monitor);
    // Take and give nothing here. Return 1.
    virtual int SetParameter(int* ints, double* doubles);
    virtual int GetParameter(int* ints, double* doubles);

    CTimeTable* GetZeitTabelle() noexcept { return ZeitTabelle.get(); }
    virtual void ReleaseWorkPlanes() noexcept;
    virtual bool HoldsWorkPlanes() const noexcept { return static_cast<bool>(rot_); }

    int MaxGrauwert = 16383;

    static constexpr int kMaxPasses = 3;
    int Passanzahl = 1;
    int PassIndex = 0;
    int Passrand[1] = {0};
    int PassPixelProEinheit[kMaxPasses] = {2967, 20410, 19230};
    // The work area of the own counter: first row, first column, height, width.
    int ArbeitsZeile = 0, ArbeitsSpalte = 0, ArbeitsHoehe = 0, ArbeitsBreite = 0;

protected:
    void Store(CBereich_Offset* region, CI2Matrix* inR, CI2Matrix* inG, CI2Matrix* inB, CI2Matrix* outR,
               CI2Matrix* outG, CI2Matrix* outB) noexcept;
    // A named step: table entry and one monitor step of 100.
    void Step(const char* text);
    void Entry(const char* text);
    void Begin();

    CBereich_Offset* region_ = nullptr;
    CI2Matrix *inR_ = nullptr, *inG_ = nullptr, *inB_ = nullptr;
    CI2Matrix *outR_ = nullptr, *outG_ = nullptr, *outB_ = nullptr;
    int outRows_ = 0, outCols_ = 0;
    dlx::Plane16 rot_, blau_, summe_;
    AblaufUeberwachung* monitor_ = nullptr;
    dlx::FilterSteps steps_;
    std::unique_ptr<CTimeTable> ZeitTabelle;
};

class DLX_API BPMoireFilter001 : public BPMoireFilter000 {
public:
    BPMoireFilter001();
    // The band-pass correction: split, band filter, recombination. Returns 0 or the set-up's refusal; throws 7
    // for a window that does not fit (nothing written), 2 with no memory and the monitor's id on a cancel.
    int Korrektur(CBereich_Offset* region, CI2Matrix* inR, CI2Matrix* inG, CI2Matrix* inB, CI2Matrix* outR,
                  CI2Matrix* outG, CI2Matrix* outB) override;
    // Adds the work planes of the band filters, so that every plane of the call is there before its first step.
    int ParameterInitUndCheck() override;
    // Throws 7 when a window of the class's band filter does not fit the output size.
    virtual void FensterCheck();

    // The views: started and refused like Korrektur, the object's share planes handed out unscaled. KorrekturFaktor
    // shows BandpassFilterFaktor, Bandpass the extraction the mode selects (0 ... 5; other modes return 8 with
    // nothing written).
    virtual int KorrekturFaktor(CBereich_Offset* region, CI2Matrix* inR, CI2Matrix* inG, CI2Matrix* inB,
                                CI2Matrix* outR, CI2Matrix* outG, CI2Matrix* outB);
    virtual int Bandpass(CBereich_Offset* region, CI2Matrix* inR, CI2Matrix* inG, CI2Matrix* inB, CI2Matrix* outR,
                         CI2Matrix* outG, CI2Matrix* outB);

    // Works on the output red and blue shares into the object's share planes: D = Box(g), F = Box(k) of
    // Gauss(g) for green and each share, then the share's band scaled to green's. Returns 1.
    virtual int BandpassFilter();
    // The reduction factor of BandpassFilter into the share planes. Returns 1.
    virtual int BandpassFilterFaktor();
    // With Fg' = max(Fg, 1), Fc' = max(Fc, 1), a = |Dg - Fg'| 1000 / Fg', b = |Dc - Fc'| 1000 / Fc':
    // out := max(1, Fc' + C - Dc + a (Dc - Fc') / max(a, b, 1)). -1 when the green planes differ in size, -2 when
    // the share planes or out differ from them; else 1.
    virtual int BandPassReduktion(CI2Matrix* Gref, CI2Matrix* Dg, CI2Matrix* Fg, CI2Matrix* C, CI2Matrix* Dc,
                                  CI2Matrix* Fc, CI2Matrix* out);
    // out := max(1, 1000 - a 1000 / max(a, b, 1)) with a and b as above; -1 / -2 as above, else 1.
    virtual int BandPassReduktionFaktor(CI2Matrix* Gref, CI2Matrix* Dg, CI2Matrix* Fg, CI2Matrix* Dc, CI2Matrix* Fc,
                                        CI2Matrix* out);
    // |Box(g) - max(Box(k), 1)| of each output plane: red share, green, blue share. Returns 1.
    virtual int BandpassExtraktion();
    // Here all fall back to BandpassExtraktion().
    virtual int BandpassExtraktion1();
    virtual int BandpassExtraktion2();
    virtual int BandpassExtraktion3();
    virtual int BandpassExtraktion4();
    virtual int BandpassExtraktion5();
    // c := |a - max(b, 1)| (c may be a or b). -1 on a size mismatch, else 1.
    virtual int BandpassExtraktion(CI2Matrix* a, CI2Matrix* b, CI2Matrix* c);

    void ReleaseWorkPlanes() noexcept override;
    bool HoldsWorkPlanes() const noexcept override;

    int Extraktionsmodus = 0;
    int GaussLaenge = 1; // g
    int KastenLaenge = 20; // k

protected:
    using Check = void (BPMoireFilter001::*)();
    using Body = int (BPMoireFilter001::*)();
    // One run: start, set-up, window check, green copy, split, body, then the recombination or the unscaled
    // hand-out. Planes are released on every failure.
    int Run(CBereich_Offset* region, CI2Matrix* inR, CI2Matrix* inG, CI2Matrix* inB, CI2Matrix* outR,
            CI2Matrix* outG, CI2Matrix* outB, Check check, Body body, bool views);
    // Whether the smoothing of the variant takes the window (both directions of the output size).
    virtual bool GaussPasst(long long r) const;
    virtual bool KastenPasst(long long r) const;
    // Throws 7 unless the Gauss window and every box window fit.
    void Fenster(long long gauss, std::initializer_list<long long> boxes) const;
    // The smoothing of the variant; a refusal throws 7.
    virtual void Gauss(int r, CI2Matrix* in, CI2Matrix* out);
    virtual void Kasten(int r, CI2Matrix* in, CI2Matrix* out);
    // Gauss(g) of src into tmp, then Box(g) of it into d and Box(k) into f.
    void Baender(CI2Matrix* src, CI2Matrix* tmp, CI2Matrix* d, CI2Matrix* f, const char* what);
    CI2Matrix* W(int i) { return w_[i].get(); }
    dlx::Plane16 w_[14];
};

class DLX_API BPMoireFilter009 : public BPMoireFilter001 {
public:
    BPMoireFilter009();
    // g = ints[0], k = ints[1], t1 = ints[2], t2 = ints[3]. Return 1.
    int SetParameter(int* ints, double* doubles) override;
    int GetParameter(int* ints, double* doubles) override;

    // Bands g, m, k of the shares; mark of opposite share swings, edges of strong middle bands, both spread; the
    // share takes Box(m) - Box(g) where marked off the edges.
    int BandpassFilter() override;
    void FensterCheck() override;
    // Views of the marks: the spread mark into red and the spread edges into blue.
    int BandpassFilterFaktor() override;
    // Views (started like Korrektur) of the marks before spreading: mark into red, edges into blue; the green form
    // also writes 10 into output green where the spread marks would reduce, else 0.
    virtual int FilterSchwellen(CBereich_Offset* region, CI2Matrix* inR, CI2Matrix* inG, CI2Matrix* inB,
                                CI2Matrix* outR, CI2Matrix* outG, CI2Matrix* outB);
    virtual int FilterSchwellenGruen(CBereich_Offset* region, CI2Matrix* inR, CI2Matrix* inG, CI2Matrix* inB,
                                     CI2Matrix* outR, CI2Matrix* outG, CI2Matrix* outB);
    virtual int BandpassFilterSchwellen();
    virtual int BandpassFilterSchwellenGruen();
    // With dR = Rg - R and dB = Bg - B: mark := dB where dR < -t1 and dB > t1, -dB where dR > t1 and dB < -t1,
    // else 0. Returns 1.
    virtual int MoireMarkierung(CI2Matrix* Rg, CI2Matrix* R, CI2Matrix* Bg, CI2Matrix* B, CI2Matrix* mark);
    // e := max(|Rm - Rk|, |Bm - Bk|) where above t2, else 0. Returns 1.
    virtual int KantenMarkierung(CI2Matrix* Rm, CI2Matrix* Rk, CI2Matrix* Bm, CI2Matrix* Bk, CI2Matrix* edge);
    // out := max(P + Pm - Pg, 1) where mark >= 1 and edge <= 0, else P. Returns 1.
    virtual int BandPassReduktion(CI2Matrix* P, CI2Matrix* Pm, CI2Matrix* Pg, CI2Matrix* mark, CI2Matrix* edge,
                                  CI2Matrix* out);
    using BPMoireFilter001::BandPassReduktion;

    int MittelLaenge = 10; // m
    int Schwelle1 = 50;    // t1
    int Schwelle2 = 400;   // t2
    int MarkenRadius = 2;
    int KantenRadius = 3;

protected:
    void Fenster009();
    // Marks and edges of the shares: raw mark 7, raw edges 8, spread mark 9, spread edges 10; bands Rg 1, Rm 2,
    // Bg 4, Bm 5.
    void Marken();
};

class DLX_API BPMoireFilter010 : public BPMoireFilter009 {
public:
    // Green mark Box(1) of |Box(g)(Gauss G) - G|; share bands |Rm - Rg| and Box(1) of |Rk - Rm|; the reduction
    // of the interface's pipeline.
    int BandpassFilter() override;
    void FensterCheck() override;
    // The factor of each share's three bands into the share planes; the green mark into output green.
    int BandpassFilterFaktor() override;
    // out := max(P - (D - F), 0) where N > t1, G > H and H < t2, else P. Returns 1.
    int BandPassReduktion(CI2Matrix* P, CI2Matrix* D, CI2Matrix* F, CI2Matrix* G, CI2Matrix* H, CI2Matrix* N,
                          CI2Matrix* out) override;
    using BPMoireFilter009::BandPassReduktion;
    // With x = a - b and y = b - c: out := |x - y| where d > t1 and (x < 0 and x < y, or x >= 0 and x > y), else
    // 0. Returns 1.
    virtual int BandPassReduktionFaktor(CI2Matrix* a, CI2Matrix* b, CI2Matrix* c, CI2Matrix* d, CI2Matrix* out);
    using BPMoireFilter001::BandPassReduktionFaktor;
    // N := |B - A|. Returns 1.
    virtual int MoireMarkierung(CI2Matrix* A, CI2Matrix* B, CI2Matrix* N);
    using BPMoireFilter009::MoireMarkierung;

protected:
    // The green mark into 13 and the red and blue bands g, m, k into 3 4 5 and 8 9 10 (Gauss in 0).
    void Baender010();
};

class DLX_API BPMoireFilter011 : public BPMoireFilter010 {
public:
    BPMoireFilter011();
    int BandpassFilter() override;
    void FensterCheck() override;
    // 25 whatever the arguments: one call makes 24 steps.
    int GetMaxSendCount(CBereich_Offset* region, CI2Matrix* plane) override;
    // N := t1 + 1 where B > A and B > t1, else 0. Returns 1.
    int MoireMarkierung(CI2Matrix* B, CI2Matrix* A, CI2Matrix* N) override;
    using BPMoireFilter010::MoireMarkierung;
    // out := max(P - a + b, 0) where d > t1, else P. Returns 1.
    virtual int BandPassReduktion(CI2Matrix* P, CI2Matrix* a, CI2Matrix* b, CI2Matrix* d, CI2Matrix* out);
    using BPMoireFilter010::BandPassReduktion;
    // Views of the green steps: the fine band into red, the middle band into blue, the mark into output green.
    int BandpassFilterFaktor() override;
    int BandpassExtraktion() override;
    // The red (1) or blue (2) share's bands |g - m| into red and |m - k| into blue.
    int BandpassExtraktion1() override;
    int BandpassExtraktion2() override;
    using BPMoireFilter010::BandpassExtraktion;

protected:
    // The green steps of the band filter: fine band in 1, middle band in 0, mark in 13.
    void GruenMarke();
    // Gauss(g) of src into 0, then its boxes g, m, k into d, e, f; the texts start with what.
    void Anteil(CI2Matrix* src, const char* what, int d, int e, int f);
};

class DLX_API BPMoireFilter013 : public BPMoireFilter011 {
protected:
    bool GaussPasst(long long r) const override;
    bool KastenPasst(long long r) const override;
    void Gauss(int r, CI2Matrix* in, CI2Matrix* out) override;
    void Kasten(int r, CI2Matrix* in, CI2Matrix* out) override;
};

#pragma once

#include "dravolinex/filters/FilterSteps.h"
#include "dravolinex/foundation/AblaufUeberwachung.h"
#include "dravolinex/foundation/CBereich.h"
#include "dravolinex/foundation/CI2Matrix.h"
#include "dravolinex/foundation/CTimeTable.h"
#include "dravolinex/foundation/Export.h"
#include "dravolinex/foundation/OwnedPlane.h"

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
class DLX_API BPMoireFilter000 {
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
    // 25 whatever the arguments: one call makes 24 steps.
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
    // The band-pass correction: split, band filter, recombination. Returns 0 or the set-up's refusal; throws 7
    // for a window that does not fit (nothing written), 2 with no memory and the monitor's id on a cancel.
    int Korrektur(CBereich_Offset* region, CI2Matrix* inR, CI2Matrix* inG, CI2Matrix* inB, CI2Matrix* outR,
                  CI2Matrix* outG, CI2Matrix* outB) override;
    // Throws 7 when a window of the band filter does not fit the output size.
    virtual void FensterCheck();
    // Works on the output red and blue shares into the object's share planes. Returns 1.
    virtual int BandpassFilter() = 0;

    int Extraktionsmodus = 0;
    int GaussLaenge = 1; // g
    int KastenLaenge = 20; // k
};

class DLX_API BPMoireFilter009 : public BPMoireFilter001 {
public:
    BPMoireFilter009();
    // g = ints[0], k = ints[1], t1 = ints[2], t2 = ints[3]. Return 1.
    int SetParameter(int* ints, double* doubles) override;
    int GetParameter(int* ints, double* doubles) override;

    int MittelLaenge = 10; // m
    int Schwelle1 = 50;    // t1
    int Schwelle2 = 400;   // t2
    int MarkenRadius = 2;
    int KantenRadius = 3;
};

class DLX_API BPMoireFilter010 : public BPMoireFilter009 {
public:
    // out := max(P - (D - F), 0) where N > t1, G > H and H < t2, else P. Returns 1.
    virtual int BandPassReduktion(CI2Matrix* P, CI2Matrix* D, CI2Matrix* F, CI2Matrix* G, CI2Matrix* H, CI2Matrix* N,
                                  CI2Matrix* out);
};

class DLX_API BPMoireFilter011 : public BPMoireFilter010 {
public:
    BPMoireFilter011();
    // Adds the work planes of the band filter, so that every plane of the call is there before its first step.
    int ParameterInitUndCheck() override;
    int BandpassFilter() override;
    void FensterCheck() override;
    // N := t1 + 1 where B > A and B > t1, else 0. Returns 1.
    virtual int MoireMarkierung(CI2Matrix* B, CI2Matrix* A, CI2Matrix* N);
    using BPMoireFilter010::BandPassReduktion;
    void ReleaseWorkPlanes() noexcept override;
    bool HoldsWorkPlanes() const noexcept override;

protected:
    // The smoothing of the variant; a refusal throws 7.
    virtual void Gauss(int r, CI2Matrix* in, CI2Matrix* out);
    virtual void Kasten(int r, CI2Matrix* in, CI2Matrix* out);
    dlx::Plane16 w_[14]; // A ... N
};

class DLX_API BPMoireFilter013 : public BPMoireFilter011 {
public:
    void FensterCheck() override;

protected:
    void Gauss(int r, CI2Matrix* in, CI2Matrix* out) override;
    void Kasten(int r, CI2Matrix* in, CI2Matrix* out) override;
};

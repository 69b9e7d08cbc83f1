#pragma once

#include "dravolinex/filters/FilterSteps.h"
#include "dravolinex/foundation/AblaufUeberwachung.h"
#include "dravolinex/foundation/CBereich.h"
#include "dravolinex/foundation/CI2Matrix.h"
#include "dravolinex/foundation/CTimeTable.h"
#include "dravolinex/foundation/Export.h"
#include "dravolinex/foundation/OwnedPlane.h"

#include <memory>

// Sigma anti-moire: a per-channel inhomogeneity measure, summed over the three channels, decides where the
// colour shares of red and blue are replaced by their box mean; green passes unchanged. The work planes are
// kept between calls of one size and freed on a size change, on failure and at destruction. One call at a time.
class DLX_API SigmaMoireFilter000 {
public:
    SigmaMoireFilter000();
    virtual ~SigmaMoireFilter000();
    SigmaMoireFilter000(const SigmaMoireFilter000&) = delete;
    SigmaMoireFilter000& operator=(const SigmaMoireFilter000&) = delete;

    // Returns 0; 8 with nothing written when a plane is missing or the six differ in shape; 2 when the work
    // planes cannot be taken; 7 when 2L + 1 exceeds rows - 2 or columns - 2; the monitor's id on cancel (the
    // outputs then hold what the steps before wrote).
    virtual int Korrektur(CI2Matrix* inR, CI2Matrix* inG, CI2Matrix* inB, CI2Matrix* outR, CI2Matrix* outG,
                          CI2Matrix* outB);
    // The three channel measures into the outputs. Returns 0 or the code as Korrektur.
    virtual int Homogenitaet(CI2Matrix* inR, CI2Matrix* inG, CI2Matrix* inB, CI2Matrix* outR, CI2Matrix* outG,
                             CI2Matrix* outB);
    // The summed measure into out. Returns 0 or the code as Korrektur.
    virtual int Homogenitaet(CI2Matrix* inR, CI2Matrix* inG, CI2Matrix* inB, CI2Matrix* out);
    // Takes the work planes at the input's size. Returns 0, or 2 when that fails (none kept then).
    virtual int ParameterInitUndCheck();
    // Keeps the work planes for the next call of this size. Returns 1.
    virtual int ParameterExit();
    // Inhomogeneity of plane x into m, with w as scratch. Returns 1; throws 7, 8, 2 from the box steps.
    virtual int Klassifizierung(CI2Matrix* x, CI2Matrix* w, CI2Matrix* m);
    // Box mean of p into w; p := w wherever the sum map s is below T. Returns 1.
    virtual int Korrektur(CI2Matrix* p, CI2Matrix* w, CI2Matrix* s);
    // 26: the monitor steps of one run.
    virtual int GetMaxSendCount(CBereich_Offset* region, CI2Matrix* plane);
    virtual int UpdateZeitTabelle(char* text);
    virtual int SetAblaufUeberwachung(AblaufUeberwachung* monitor);
    // L = ints[0], T = ints[1], each at least 1. Returns 1.
    virtual int SetParameter(int* ints, double* doubles);
    virtual int GetParameter(int* ints, double* doubles);

    CTimeTable* ZeitTabelle() noexcept { return table_.get(); }
    int Maximum() const noexcept { return max_; }
    void SetMaximum(int m) noexcept { max_ = m; }
    // Whether work planes are held (for tests of the keep-and-free rule).
    bool HoldsWorkPlanes() const noexcept { return static_cast<bool>(scratch_); }
    void ReleaseWorkPlanes() noexcept;

protected:
    // Stores the planes; false when one is missing or the shapes differ.
    bool StorePlanes(CI2Matrix* inR, CI2Matrix* inG, CI2Matrix* inB, CI2Matrix* outR, CI2Matrix* outG,
                     CI2Matrix* outB) noexcept;
    void Begin();
    void Step(const char* format, int value);
    void Box(CI2Matrix* in, CI2Matrix* out);
    void Spread(CI2Matrix* in, CI2Matrix* out);
    // The channel measures and their sum into the sum map.
    void SumMap();
    template <class F> int Run(F&& body);

    CI2Matrix* inR_ = nullptr;
    CI2Matrix* inG_ = nullptr;
    CI2Matrix* inB_ = nullptr;
    CI2Matrix* outR_ = nullptr;
    CI2Matrix* outG_ = nullptr;
    CI2Matrix* outB_ = nullptr;
    AblaufUeberwachung* monitor_ = nullptr;
    int rows_ = 0;
    int columns_ = 0;
    int rows2_ = 0;
    int columns2_ = 0;
    dlx::Plane16 scratch_;
    dlx::Plane16 sumMap_;
    dlx::Plane16 channelMap_;
    dlx::FilterSteps steps_;
    std::unique_ptr<CTimeTable> table_;
    int max_ = 16383;
    int L_ = 10;
    int T_ = 20;
};

// The last step of the measure is the relative gradient (ParallelerGradientenBetragRelativ) at distance 2L.
class DLX_API SigmaMoireFilter003 : public SigmaMoireFilter000 {
public:
    int Klassifizierung(CI2Matrix* x, CI2Matrix* w, CI2Matrix* m) override;
    int GetMaxSendCount(CBereich_Offset* region, CI2Matrix* plane) override; // 23
};

// The same with ParallelerGradientenBetragRelativ1.
class DLX_API SigmaMoireFilter004 : public SigmaMoireFilter000 {
public:
    int Klassifizierung(CI2Matrix* x, CI2Matrix* w, CI2Matrix* m) override;
    int GetMaxSendCount(CBereich_Offset* region, CI2Matrix* plane) override; // 23
};

#pragma once

#include "dravolinex/foundation/AblaufUeberwachung.h"
#include "dravolinex/foundation/CBereich.h"
#include "dravolinex/foundation/CI2Matrix.h"
#include "dravolinex/foundation/CTimeTable.h"
#include "dravolinex/foundation/Export.h"
#include "dravolinex/foundation/OwnedPlane.h"
#include "dravolinex/interfaces/piezo/PiezoPxlPos.h"

#include <cstdint>
#include <memory>

class TolunInterpolationsInterface;

// Shot distance measurement: how far the scene moved between two raw shots, with sub-pixel resolution, from the
// edges of their green images (the processing interface's green interpolation, method 2133). 003/004 collect the
// displacement of every edge pixel along its gradient in direction histograms and fit a shift vector to them; 005
// averages the displacements per axis, 006 with a threshold per axis. Over a grid of shots each is measured
// against its neighbour and the measured pixel positions go to the position update.
//
// The operations throw 2 (no memory), 9 (too few edges, a degenerate fit) and the monitor's id (cancel); the
// piezo scan interface catches them. One object serves one caller at a time.
class DLX_API DistanceScanImage002 {
public:
    // Uses ip (not owned) or, without one, creates its own processing interface with maximum 16383 and owns it.
    explicit DistanceScanImage002(TolunInterpolationsInterface* ip = nullptr);
    DistanceScanImage002(const DistanceScanImage002&) = delete;
    DistanceScanImage002& operator=(const DistanceScanImage002&) = delete;
    virtual ~DistanceScanImage002();

    // Edge map of one raw image into marks (green and marks of the region's size). Returns the number of edge
    // pixels marked, or -1 before any work when a plane is missing or has another size.
    virtual int KantenMarkierung(CBereich_Offset* region, CI2Matrix* raw, CI2Matrix* green, CI2Matrix* marks);
    virtual int ParameterInitUndCheck();
    virtual int ParameterExit();
    virtual int ParameterInitUndCheck1(CI2Matrix* green, CI2Matrix* marks);
    virtual int ParameterExit1();
    virtual int InitPosAktuell();
    virtual int BerechnePosAbsolut();
    virtual int SchwellenKalibrierung();
    virtual int KantenMarkierung();
    virtual int GetGradIndex(double v, int n);
    virtual int GetMaxSendCount(int a, int b); // 3 a b + 2
    virtual int UpdateZeitTabelle(const char* text);
    virtual int UpdateZeitTabelleUndAblaufUeberwachung(const char* text);
    virtual int InitZeitTabelleUndAblaufUeberwachung(const char* text);
    virtual int SetAblaufUeberwachung(AblaufUeberwachung* monitor);
    // Block 11001: 7 ints, 4 doubles. Both return 1.
    virtual int SetParameter(int* ints, double* doubles);
    virtual int GetParameter(int* ints, double* doubles);

    CTimeTable* ZeitTabelle() noexcept { return timeTable_.get(); }

    int32_t shotsPerRow = 0, rows = 0;
    CI2Matrix* shots = nullptr;
    PiezoPxlPos* target = nullptr;
    PiezoPxlPos* measured = nullptr;
    CBereich_Offset* region = nullptr;
    int32_t shotCount = 0;
    int32_t rowStartShot = 0, currentShot = 0;
    CI2Matrix work[3];
    double workMean[3] = {};
    int32_t thresholdImage = 0, referenceImage = 0, newImage = 1;
    int32_t workCount = 3;
    int32_t maxGrauwert = 16383;
    int32_t squaredThreshold = 1000000;
    int32_t edgeContrast = 100;
    int32_t negativeMaximum = -16383;
    int32_t minEdgePixels = 10000, spareEntry = 80, minSamples = 0, smoothingHalfWidth = 1;
    double bounds[4] = {0.0, 255.0, 0.0, 255.0};
    double scratchMean[2] = {};
    int32_t positionVariant = 0;
    int32_t estimator[2] = {0, 0};
    double dx = 0.0, dy = 0.0;

    // Green image of shot into working slot, its mean into the slot and into means[shot] (when given); timing lines
    // when timed.
    void BerechneGruenBild(int shot, int slot, double* means, bool timed = true);
    void GreenOf(CI2Matrix* raw, int slot, bool timed);

protected:
    // True for a raw image that holds the region.
    bool RegionFits(const CI2Matrix* raw) const noexcept;
    // Common argument check of the measurements: region inside the images.
    bool MeasureArgumentsUsable(CBereich_Offset* region, CI2Matrix* raw1, CI2Matrix* raw2) const noexcept;
    // Scales the new image's brightness to the reference's.
    double BrightnessRatio() const noexcept;

    AblaufUeberwachung* monitor_ = nullptr;
    int32_t stepCounter_ = 0;
    std::unique_ptr<CTimeTable> timeTable_;
    TolunInterpolationsInterface* ip_ = nullptr;
    std::unique_ptr<TolunInterpolationsInterface> ownedIp_;
    dlx::Plane16 owned_[3];
};

class DLX_API DistanceScanImage003 : public DistanceScanImage002 {
public:
    using DistanceScanImage002::DistanceScanImage002;

    // Grid calibration: measured pixel positions, corrected piezo positions, mean green of every shot. Returns 0,
    // or -1 before any work for a grid under 2 shots per row or 1 row, missing arrays, a region outside a shot or a
    // smoothing half width outside 0..200.
    virtual int PositionsKorrektur(CBereich_Offset* region, int shotsPerRow, int rows, CI2Matrix* shots,
                                   PiezoPxlPos* target, PiezoPxlPos* measured, double* means);
    // Shift of raw2 against raw1: a scene moved by (X, Y) gives about (-X, -Y). Returns 0, or -1 as above.
    virtual int DistanceMeasure(CBereich_Offset* region, CI2Matrix* raw1, CI2Matrix* raw2, double& dx, double& dy);
    virtual int ParameterInitGrad();
    virtual int ParameterExitGrad();
    virtual int BerechneBildAbstand();
    virtual int VerschiebungsAbstand(double& dx, double& dy);
    virtual int GradientenVermessung();
    virtual int GradientenZusammenfassungInit();
    virtual int GradientenZusammenfassung();
    virtual int GradientenZusammenfassung(int* prev, int* cur, int* next, int* out);
    virtual int GradientenZusammenfassung(double* prev, double* cur, double* next, double* out);
    virtual int UpdateGradXY(double v, double d, int* counts, double* sums);
    virtual int VerschiebungsKreisParameter();
    virtual int VerschiebungsKreisParameterKMS();
    virtual int VerschiebungsKreisParameterVVS();
    virtual int VerschiebungsRichtungsUeberlagerung();

    // Diagnostic images (cleared, then drawn with the image centre as origin and one pixel of displacement as a
    // quarter of the image across and down). Each returns 0 or -1 before any work as DistanceMeasure; they throw
    // as the measurements.
    virtual int GradientenVerschiebungsHistogramm(CBereich_Offset* region, CI2Matrix* raw1, CI2Matrix* raw2,
                                                  CI2Matrix* out);
    // Self-test on one raw image: the region narrowed by |sx| columns and |sy| rows on each side, then moved by
    // (sx, sy) for the second green image; the caller's region keeps the narrowed and moved values.
    virtual int GradientenVerschiebungsHistogramm(CBereich_Offset* region, CI2Matrix* raw, int sx, int sy,
                                                  CI2Matrix* out);
    virtual int GradientenVerschiebungsHistogramm(CI2Matrix* out);
    virtual int GradientenVerschiebungsHistogrammAusRichtungsVektoren0(CI2Matrix* out);
    virtual int GradientenVerschiebungsHistogrammAusBildern0(CI2Matrix* out);
    virtual int VerschiebungsKreis(CI2Matrix* out);
    // Measures the gradients only, so the fit finds nothing in the smoothed set and throws 9.
    virtual int VerschiebungsKreis(CBereich_Offset* region, CI2Matrix* raw1, CI2Matrix* raw2, CI2Matrix* out);

    static constexpr int kBins = 201;
    enum Direction { kRight = 0, kLeft = 1, kDown = 2, kUp = 3 };
    int32_t histogramHalfWidth = 100;
    int32_t lastBin = 200;
    // set 1 (raw) and set 2 (smoothed), per direction
    std::unique_ptr<int[]> counts1, counts2;
    std::unique_ptr<double[]> sums1, sums2;

protected:
    int* Counts(int set, int dir) noexcept { return (set == 1 ? counts1 : counts2).get() + dir * kBins; }
    double* Sums(int set, int dir) noexcept { return (set == 1 ? sums1 : sums2).get() + dir * kBins; }
    // The measurement between the reference and the new slot, with its timing line.
    virtual void MeasurePair();
    void PlotBins(CI2Matrix* out, bool capped);
    void PlotCircle(CI2Matrix* out, bool overwrite);
    bool PrepareTwo(CBereich_Offset* region, CI2Matrix* raw1, CI2Matrix* raw2, CI2Matrix* out);
    const char* measureText_ = "BerechneBildAbstand";
};

class DLX_API DistanceScanImage004 : public DistanceScanImage003 {
public:
    using DistanceScanImage003::DistanceScanImage003;
};

class DLX_API DistanceScanImage005 : public DistanceScanImage002 {
public:
    using DistanceScanImage002::DistanceScanImage002;
    virtual int PositionsKorrektur(CBereich_Offset* region, int shotsPerRow, int rows, CI2Matrix* shots,
                                   PiezoPxlPos* target, PiezoPxlPos* measured, double* means);
    virtual int DistanceMeasure(CBereich_Offset* region, CI2Matrix* raw1, CI2Matrix* raw2, double& dx, double& dy);
    virtual int AchsenVerschiebung();
};

class DLX_API DistanceScanImage006 : public DistanceScanImage005 {
public:
    using DistanceScanImage005::DistanceScanImage005;
    int SchwellenKalibrierung() override;
    int KantenMarkierung() override;
    int AchsenVerschiebung() override;
    using DistanceScanImage002::KantenMarkierung;

    int32_t xThreshold = 0, yThreshold = 0;
};

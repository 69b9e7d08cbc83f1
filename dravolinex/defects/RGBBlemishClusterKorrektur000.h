#pragma once

#include "dravolinex/defects/CBlemishPixel2.h"
#include "dravolinex/foundation/CI2Matrix.h"
#include "dravolinex/foundation/Export.h"

#include <cstdint>
#include <vector>

// Cluster defects of a four-shot image repaired in its three colour planes. A defective sensor pixel spoils a
// 2 x 2 block of its own colour's plane only, so each cluster gets one mask per plane and is filled in passes
// from the outside in: first from the ratio to an intact other plane (both sides, then one side), then from the
// own plane alone (interpolation, then extrapolation), the demand on the number of one-sided estimates relaxed
// when a pass corrects nothing; the relaxed demand carries over to the next cluster of the same call. Clusters
// closer than 4 pixels to the edge are left alone. One caller at a time; the masks are kept between clusters.
class DLX_API RGBBlemishClusterKorrektur000 {
public:
    RGBBlemishClusterKorrektur000() = default;
    virtual ~RGBBlemishClusterKorrektur000() = default;

    virtual int ParameterInitUndCheck(); // 0
    // Every cluster of the list in list order. 0. Throws 8 (nothing written) when a plane or the list is missing
    // or the planes differ in size, 2 when the masks cannot be allocated (planes then hold the clusters before).
    virtual int Korrektur(CI2Matrix* red, CI2Matrix* green, CI2Matrix* blue, CBlemishPixel2* list);
    // Cluster i: 1 when corrected, -1 when outside the correctable area.
    virtual int ClusterdefektKorrektur(int i);
    // One pass of a step over a target plane (mask mt, pixels t) with the other planes' masks and pixels.
    virtual int ClusterdefektKorrekturMitKorrelationIntern(uint8_t* mt, uint8_t* m1, uint8_t* m2, uint16_t* t,
                                                           uint16_t* o1, uint16_t* o2);
    virtual int ClusterdefektKorrekturMitKorrelationExtern(uint8_t* mt, uint8_t* m1, uint8_t* m2, uint16_t* t,
                                                           uint16_t* o1, uint16_t* o2);
    virtual int ClusterdefektKorrekturMitExtrapolation(uint8_t* mt, uint16_t* t);
    virtual int ClusterdefektKorrekturMitInterpolation(uint8_t* mt, uint16_t* t);
    // Direction sets at one pixel: each usable direction adds an estimate. Return the estimates added.
    virtual int ClusterdefektKorrelationExtern(uint8_t* mt, uint8_t* mo, uint16_t* t, uint16_t* o);
    virtual int ClusterdefektKorrelationIntern(uint8_t* mt, uint8_t* mo, uint16_t* t, uint16_t* o);
    virtual int ClusterdefektExtrapolation(uint8_t* mt, uint16_t* t);
    virtual int ClusterdefektInterpolation(uint8_t* mt, uint16_t* t);
    // With count 0: 0. Otherwise turns the pass's 2s back into 0 and returns the 1s left in the mask.
    virtual int ClusterdefektLoeschen(int count, uint8_t* mask);
    // One direction (image stride s, mask stride m): 1 and the current value and error when usable, else 0.
    virtual int RichtungsKorrelationExtern(uint8_t* mt, uint8_t* mo, uint16_t* t, uint16_t* o, int s, int m);
    virtual int RichtungsKorrelationIntern(uint8_t* mt, uint8_t* mo, uint16_t* t, uint16_t* o, int s, int m);
    virtual int RichtungsExtrapolation(uint8_t* mt, uint16_t* t, int s, int m);
    virtual int RichtungsInterpolation(uint8_t* mt, uint16_t* t, int s, int m);
    // The collected estimate with the smallest error (the first on ties).
    virtual int RichtungsMittelung();
    // ints[0], ints[1]: row and column offsets subtracted from the cluster positions. 1.
    virtual int SetParameter(int* ints, double* doubles);
    virtual int GetParameter(int* ints, double* doubles);

    // Builds the three masks of cluster i: 0, or -1 (no masks) when outside the correctable area.
    int InitMatrizen(int i);
    int ExitMatrizen(); // 0
    // Marks the 2 x 2 block at cluster position (y, x). 0.
    int Markiere4ShotPixel(int x, int y, uint8_t* mask);

    int Phase = 0;              // (column parity) + 2 x (row parity) of the red sensor pixels
    int MinGrauwert = 1;
    int MaxGrauwert = 16383;
    int BenoetigteRichtungen = 3; // demand of the one-sided steps; reset by each Korrektur
    int RestRot = 0, RestGruen = 0, RestBlau = 0, RestGesamt = 0;

protected:
    uint16_t clampValue(long long v) const noexcept;
    void addEstimate();
    void recount();
    // Visits every position holding 1 in the scanned area of mask: f(mask offset, image offset).
    template <class F> int forEachSpoiled(uint8_t* mask, F f);

    CBlemishPixel2* list_ = nullptr;
    CI2Matrix *red_ = nullptr, *green_ = nullptr, *blue_ = nullptr;
    uint16_t *greenPx_ = nullptr, *redPx_ = nullptr, *bluePx_ = nullptr;
    int rows_ = 0, columns_ = 0;
    int rowOffset_ = 0, columnOffset_ = 0;
    int border_ = 4;
    int clusterCount_ = 0;
    ClusterDefektVektor* clusters_ = nullptr;
    long long clusterRow_ = 0, clusterColumn_ = 0;
    int clusterWidth_ = 0, clusterHeight_ = 0;
    int maskRowLength_ = 0, maskRows_ = 0;
    std::vector<uint8_t> redMask_, greenMask_, blueMask_;
    bool masksLive_ = false;
    int directionCount_ = 0;
    int errors_[16] = {};
    int values_[16] = {};
    int currentError_ = 0, currentValue_ = 0;
};

// Colour-plane defect correction of the processing interface: the defect list repaired in three full-resolution
// colour planes by the member objects of the id, or by four-shot objects made for the call.

#include "dravolinex/defects/RGBBlemishClusterKorrektur000.h"
#include "dravolinex/defects/RGBBlemishKorrektur002.h"
#include "dravolinex/interfaces/TolunInterpolationsInterface1.h"
#include "dravolinex/interfaces/TolunMethodIds.h"

using namespace dlx::ifc;
namespace ids = dlx::ids;
using I1 = TolunInterpolationsInterface1;

// 803: RGBBlemishKorrektur000 and RGBBlemishDSKorrektur003; 804: 001 and DS003; 805: a four-shot
// RGBBlemishKorrektur002 with phase 0 made for the call, no double columns; any other id 000 and DS000. Returns
// 0; thrown ints pass (8, nothing written, for a missing plane or list or planes of different sizes).
int I1::RGBBlemishKorrektur(int id, CI2Matrix* R, CI2Matrix* G, CI2Matrix* B, CBlemishPixel2* list) {
    BlockStore& block = Store(Block::Correction);
    switch (id) {
    case ids::kRgbCorrection000:
        lastRan_ = "RGBBlemishKorrektur000, RGBBlemishDSKorrektur003";
        rgbKorrektur000_.Korrektur(R, G, B, list);
        rgbDsKorrektur003_.Korrektur(R, G, B, list);
        break;
    case ids::kRgbCorrection001:
        lastRan_ = "RGBBlemishKorrektur001, RGBBlemishDSKorrektur003";
        rgbKorrektur001_.Korrektur(R, G, B, list);
        rgbDsKorrektur003_.Korrektur(R, G, B, list);
        break;
    case ids::kRgbCorrectionFourShot: {
        lastRan_ = "RGBBlemishKorrektur002";
        RGBBlemishKorrektur002 fourShot;
        fourShot.SetParameter(block.ints, block.doubles);
        fourShot.Korrektur(R, G, B, list);
        break;
    }
    default:
        lastRan_ = "RGBBlemishKorrektur000, RGBBlemishDSKorrektur000";
        rgbKorrektur000_.Korrektur(R, G, B, list);
        rgbDsKorrektur000_.Korrektur(R, G, B, list);
        break;
    }
    return 0;
}

// A four-shot image with the Bayer phase x of its red sensor pixels: points, columns and rows by an
// RGBBlemishKorrektur002 made for the call, and for 805 its clusters by an RGBBlemishClusterKorrektur000 as well,
// both set from the correction block. Returns 0; thrown ints pass (8 as above, 2 when the cluster masks cannot be
// had).
int I1::RGBBlemishKorrektur(int id, int x, CI2Matrix* R, CI2Matrix* G, CI2Matrix* B, CBlemishPixel2* list) {
    return NoMemoryAsInt([&] { return FourShotCorrection(id, x, R, G, B, list); });
}

int I1::FourShotCorrection(int id, int x, CI2Matrix* R, CI2Matrix* G, CI2Matrix* B, CBlemishPixel2* list) {
    BlockStore& block = Store(Block::Correction);
    lastRan_ = "RGBBlemishKorrektur002";
    {
        RGBBlemishKorrektur002 fourShot;
        fourShot.SetParameter(block.ints, block.doubles);
        fourShot.Phase = x;
        fourShot.Korrektur(R, G, B, list);
    }
    if (id == ids::kRgbCorrectionFourShot) {
        lastRan_ = "RGBBlemishKorrektur002, RGBBlemishClusterKorrektur000";
        RGBBlemishClusterKorrektur000 clusters;
        clusters.SetParameter(block.ints, block.doubles);
        clusters.Phase = x;
        clusters.Korrektur(R, G, B, list);
    }
    return 0;
}

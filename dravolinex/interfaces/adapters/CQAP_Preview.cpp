/*
 * Takes a raw frame through sampling into filter 0 to 2, low-pass into filter 3 to 5 and
 * subsampling into the output planes. Every low-pass and subsampling call first rewrites block
 * 17001, so preview and thumbnail calls can alternate on one interface. SetFilterRGBMatrixes has
 * to come first, since the later stages work on the views it binds. The sampled flag it clears and
 * RGBAbtastung sets decides whether the pushed radius is halved.
 */
#include "dravolinex/interfaces/adapters/CQAP_Preview.h"

#include "dravolinex/interfaces/TolunMethodIds.h"

namespace ids = dlx::ids;

CQAP_Preview::CQAP_Preview(TolunInterpolationsInterface* given) : CQAP_Interface(given) {}

// Halving is a shift right by one (toward minus infinity).
int CQAP_Preview::PushRadius(int radius, int second) {
    if (!iface)
        return -1;
    if (sampled)
        radius >>= 1;
    // Only ints 0 and 1 are replaced, so the rest of the block goes back as it was read.
    ReadBlock(ids::kParamSubsampling);
    scratchInts_[0] = radius;
    // A given second value is passed on unhalved; a derived one follows the radius after halving.
    // With the defaults and sampled planes the thumbnail pushes 8 and 4, and the preview starts
    // from 16 >> 1 = 8 and pushes 4 and 2.
    scratchInts_[1] = second >= 0 ? second : radius >> 1;
    WriteBlock(ids::kParamSubsampling);
    return 1;
}

int CQAP_Preview::UpdateParameterPreviewToInterface() {
    return PushRadius(previewRadius >= 0 ? previewRadius : thumbnailRadius >> 1, previewSecond);
}

int CQAP_Preview::UpdateParameterThumbnailToInterface() {
    return PushRadius(thumbnailRadius, thumbnailSecond);
}

int CQAP_Preview::SetFilterRGBMatrixes(int width, int height, unsigned short* p1, unsigned short* p2,
                                       unsigned short* p3, unsigned short* p4, unsigned short* p5, unsigned short* p6) {
    unsigned short* planes[6] = {p1, p2, p3, p4, p5, p6};
    for (int k = 0; k < 6; ++k)
        Wrap(filter[k], width, height, planes[k]);
    sampled = false;
    return 0;
}

int CQAP_Preview::RGBAbtastung(int width, int height, unsigned short* rawPixels, int bayerPhase) {
    if (!iface)
        return -1;
    ParameterConversion(width, height, rawPixels);
    const int method = samplingMode == 1   ? ids::kSamplingSiteVerticalDiagonal
                       : samplingMode == 2 ? ids::kSamplingSiteMeanDiagonal
                                           : ids::kSamplingSiteHorizontalDiagonal;
    const int result = iface->RGBAbtastung(method, bayerPhase, &raw, &filter[0], &filter[1], &filter[2]);
    sampled = true;
    return result;
}

// Has no interface test of its own: both callers push the radius first and leave on its -1.
int CQAP_Preview::Filter(int form) {
    return iface->TiefpassGlaettung(form != 0 ? ids::kLowPassGauss : ids::kLowPassBox, &filter[0], &filter[1],
                                    &filter[2], &filter[3], &filter[4], &filter[5]);
}

int CQAP_Preview::PreviewFilterung() {
    if (UpdateParameterPreviewToInterface() < 0)
        return -1;
    return Filter(previewFilterForm);
}

int CQAP_Preview::ThumbnailFilterung() {
    if (UpdateParameterThumbnailToInterface() < 0)
        return -1;
    return Filter(thumbnailFilterForm);
}

int CQAP_Preview::PreviewAbtastung(int width, int height, unsigned short* o1, unsigned short* o2, unsigned short* o3) {
    ParameterConversion(width, height, o1, o2, o3);
    if (UpdateParameterPreviewToInterface() < 0)
        return -1;
    // Reads the low-passed planes, so the matching filter call must have run before.
    return iface->UnterAbtastung(ids::kSubsampling, &filter[3], &filter[4], &filter[5], &out[0], &out[1], &out[2]);
}

int CQAP_Preview::ThumbnailAbtastung(int width, int height, unsigned short* o1, unsigned short* o2,
                                     unsigned short* o3) {
    ParameterConversion(width, height, o1, o2, o3);
    if (UpdateParameterThumbnailToInterface() < 0)
        return -1;
    return iface->UnterAbtastung(ids::kSubsampling, &filter[3], &filter[4], &filter[5], &out[0], &out[1], &out[2]);
}

int CQAP_Preview::ParameterConversion(int width, int height, unsigned short* rawPixels) {
    Wrap(raw, width, height, rawPixels);
    return 0;
}

int CQAP_Preview::ParameterConversion(int width, int height, unsigned short* o1, unsigned short* o2,
                                      unsigned short* o3) {
    Wrap(out[0], width, height, o1);
    Wrap(out[1], width, height, o2);
    Wrap(out[2], width, height, o3);
    return 0;
}

#pragma once

#include "dravolinex/foundation/CI2Matrix.h"
#include "dravolinex/interfaces/adapters/CQAP_Interface.h"

// The preview and thumbnail adapter: a raw frame sampled into three planes, low-passed into three more and
// subsampled into the caller's output planes, with the low-pass radius of block 17001 set for the preview or
// the thumbnail (halved once the planes are sampled). The six filter planes are the caller's.
class DLX_API CQAP_Preview : public CQAP_Interface {
public:
    CI2Matrix raw;
    CI2Matrix filter[6]; // 0 to 2 the sampled planes, 3 to 5 the filtered planes
    CI2Matrix out[3];
    int samplingMode = 0;   // 1: 17003, 2: 17004, otherwise 17002
    int previewRadius = -1; // negative: half the thumbnail radius
    int thumbnailRadius = 16;
    int previewSecond = -1;    // block 17001 int 1 for the preview; negative: half the radius used
    int thumbnailSecond = -1;  // the same for the thumbnail
    int previewFilterForm = 1; // non-zero: 17012, zero: 17011
    int thumbnailFilterForm = 0;
    bool sampled = false; // set by RGBAbtastung, cleared by SetFilterRGBMatrixes

    explicit CQAP_Preview(TolunInterpolationsInterface* iface = nullptr);

    // Block 17001 ints 0 and 1 for the preview or the thumbnail. Return 1, -1 without an interface.
    virtual int UpdateParameterPreviewToInterface();
    virtual int UpdateParameterThumbnailToInterface();

    // The six filter planes, width x height each; clears sampled. Returns 0.
    int SetFilterRGBMatrixes(int width, int height, unsigned short* p1, unsigned short* p2, unsigned short* p3,
                             unsigned short* p4, unsigned short* p5, unsigned short* p6);
    // The raw frame width x height into the sampled planes; sets sampled. The interface's result.
    int RGBAbtastung(int width, int height, unsigned short* raw, int bayerPhase);
    // The sampled planes low-passed into the filtered planes. The interface's result.
    int PreviewFilterung();
    int ThumbnailFilterung();
    // The filtered planes subsampled into the caller's planes width x height (17031). The interface's result.
    int PreviewAbtastung(int width, int height, unsigned short* o1, unsigned short* o2, unsigned short* o3);
    int ThumbnailAbtastung(int width, int height, unsigned short* o1, unsigned short* o2, unsigned short* o3);
    // Only the raw view or the output views. Return 0.
    int ParameterConversion(int width, int height, unsigned short* raw);
    int ParameterConversion(int width, int height, unsigned short* o1, unsigned short* o2, unsigned short* o3);

private:
    int PushRadius(int radius, int second);
    int Filter(int form);
};

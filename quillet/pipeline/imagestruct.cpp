/*
 * Points an image record at planes the caller holds; only pointers are stored, no pixels are
 * copied. Both functions set all four plane pointers, so a reused record keeps none from its
 * former kind.
 */
#include "quillet/pipeline/imagestruct.h"

namespace {

void fillCommon(int type, int width, int height, int bits, QLET_IMAGE* image) {
    image->Type = type;
    image->Width = width;
    image->Height = height;
    image->Bits = bits;
    image->RawCorrection = 0;
    image->DefectsCorrected = 0;
    image->Interpolated = 0;
}

}  // namespace

void fill_imagestruct_gray(void* plane, int width, int height, int bits, QLET_IMAGE* image) {
    if (!image) {
        return;
    }
    fillCommon(QLET_IMAGE_GRAY, width, height, bits, image);
    image->pData = plane;
    image->pRed = nullptr;
    image->pGreen = nullptr;
    image->pBlue = nullptr;
}

QLET_IMAGE* fill_imagestruct_color(void* red, void* green, void* blue, int width, int height, int bits,
                                   QLET_IMAGE* image) {
    // A null record is left alone and the same null is handed back.
    if (!image) {
        return image;
    }
    fillCommon(QLET_IMAGE_COLOR, width, height, bits, image);
    image->pData = nullptr;
    image->pRed = red;
    image->pGreen = green;
    image->pBlue = blue;
    return image;
}

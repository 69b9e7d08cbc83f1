#pragma once

// What the image buffer's two source files share: a copy of the colour parameters and a set of
// tables built from them.

#include "capture/ImgLib/CImageBuffer.h"

struct CImageBuffer::Parameters {
    unsigned char grayMode, grayImage;
    float colorBalance[3];
    float whiteBalanceScale[3];
    float blackAdjustment, levelLo, levelHi, contrast, brightness, gamma, saturation, gain;
};

struct CImageBuffer::Tables {
    float colorMatrix[3][3];
    float lut[3][kLutEntries];
    uint8_t lutLive[3][kLiveLutEntries];
};

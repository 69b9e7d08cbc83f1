#pragma once

#include "dravolinex/filters/CQAMA_Interface.h"
#include "dravolinex/foundation/CI2Matrix.h"

// Runs the mask filter (method 10002) with window radius 10 and marking threshold 128 on 16-bit planes,
// 8-bit planes or interleaved 8-bit RGB rows. A null mask runs the form without mask.
class DLX_API CQAMA_MaskMoire : public CQAMA_Interface {
public:
    explicit CQAMA_MaskMoire(TolunAntiMoireInterface* iface);

    // Each returns 1.
    int ParameterConversion(int width, int height, unsigned char* mask, unsigned short* in1, unsigned short* in2,
                            unsigned short* in3, unsigned short* out1, unsigned short* out2, unsigned short* out3);
    int ParameterConversion(int width, int height, unsigned char* mask, unsigned char* in1, unsigned char* in2,
                            unsigned char* in3, unsigned char* out1, unsigned char* out2, unsigned char* out3);
    // n pixels per row; strides in bytes.
    int ParameterConversion(int n, int rows, int maskStride, unsigned char* mask, int inStride,
                            unsigned char* rgbIn, int outStride, unsigned char* rgbOut);
    // Push the maximum and {10, 128}, then run. Return the interface's result, or -1 without interface.
    int Filter(int width, int height, unsigned char* mask, unsigned short* in1, unsigned short* in2,
               unsigned short* in3, unsigned short* out1, unsigned short* out2, unsigned short* out3);
    int Filter(int width, int height, unsigned char* mask, unsigned char* in1, unsigned char* in2,
               unsigned char* in3, unsigned char* out1, unsigned char* out2, unsigned char* out3);
    int Filter(int n, int rows, int maskStride, unsigned char* mask, int inStride, unsigned char* rgbIn,
               int outStride, unsigned char* rgbOut);

protected:
    bool Prepare();

    CI1Matrix mask_;
    CI2Matrix in16_[3];
    CI2Matrix out16_[3];
    CI1Matrix in8_[3];
    CI1Matrix out8_[3];
    int pixelsPerRow_ = 0;
    int radius_ = 10;
    int threshold_ = 128;
};

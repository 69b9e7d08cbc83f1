#pragma once

#include "dravolinex/filters/CQAMA_Interface.h"
#include "dravolinex/foundation/CI2Matrix.h"

// Runs the sigma filter (method 8005) with box length 10 and threshold 50 on six 16-bit buffers of
// width x height pixels.
class DLX_API CQAMA_SigmaMoire : public CQAMA_Interface {
public:
    explicit CQAMA_SigmaMoire(TolunAntiMoireInterface* iface);

    // Aims the six wrappers at the buffers. Returns 1.
    int ParameterConversion(int width, int height, unsigned short* in1, unsigned short* in2, unsigned short* in3,
                            unsigned short* out1, unsigned short* out2, unsigned short* out3);
    // Pushes the maximum and {10, 50}, then runs. Returns the interface's result, or -1 without interface.
    int Filter(int width, int height, unsigned short* in1, unsigned short* in2, unsigned short* in3,
               unsigned short* out1, unsigned short* out2, unsigned short* out3);

protected:
    CI2Matrix in_[3];
    CI2Matrix out_[3];
    int length_ = 10;
    int threshold_ = 50;
};

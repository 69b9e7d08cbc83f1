#pragma once
// What the live image driver asks of its owner: the frame copy on the camera thread, the drawing on the
// main thread, and the optimal exposure's result on the measurement thread.

class CLiveImageCallbackIF {
public:
    // planes: red, green and blue (one plane three times for a monochrome frame), 16 bits a sample with
    // significantBits of them used.
    virtual void CopyImageData(unsigned short** planes, unsigned int significantBits) = 0;
    // For each "LIVE" event; startFlag is the one the last start gave, for its first frame only.
    virtual void DrawImageData(unsigned char startFlag) = 0;
    virtual void AutoExposureCallback(unsigned char ok, double exposureMs, double gain) = 0;
    virtual ~CLiveImageCallbackIF() {}
};

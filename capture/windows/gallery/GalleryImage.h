#pragma once

// One image file opened in the gallery: the file's samples and an image buffer whose colour parameters
// the gallery window adjusts; on demand the adjusted image is rendered into a 32-bit picture (pad, red,
// green, blue), imported afresh each time so that parameter changes never accumulate. Main thread (the
// buffer and the source run their own tasks).

#include "capture/ImgLib/CImageBuffer.h"
#include "capture/ImgLib/CSourceImage.h"
#include "capture/framework/prefs/CObjectList.h"
#include "capture/framework/views/CHistogram.h"

#include <cstdint>

class CGalleryImage : public CListObject {
public:
    CGalleryImage() = default;
    ~CGalleryImage() override = default;
    CGalleryImage(const CGalleryImage&) = delete;
    CGalleryImage& operator=(const CGalleryImage&) = delete;

    // Reads the file into the source and allocates the buffer for it: 0, or the first code (the file
    // system's, the importer's, -50, -108); the outputs (each may be null) are written only on 0.
    OSStatus Allocate(const FSRef* file, unsigned long* height, unsigned long* width, unsigned char* grey,
                      unsigned char* is16);
    // The facts of the last successful Allocate.
    void GetInfo(unsigned long* height, unsigned long* width, unsigned char* grey, unsigned char* is16) const;
    // Renders into dest (the image's size); with a wavelength of 390 to 690 nm every channel is scaled
    // by that wavelength's colour.
    void UpdateImage(vImage_Buffer& dest, const unsigned long* wavelength);
    void Free();

    // The gallery's reset (black 0, colour, white balance 1, balance 0, levels 0..255, contrast,
    // brightness and gamma 1, saturation 0).
    virtual void SetDefaultParameters();
    // False only for the reset's values (the levels and the gain do not count).
    virtual bool ImageParameterChanged();
    virtual void ImportImage();
    // The colour of the file's samples (not of the adjusted image).
    virtual void GetImageColor(Point point, short size, float* red, float* green, float* blue);
    // 0 none, 1 8-bit, 2 16-bit.
    virtual int GetImageKind();
    virtual CHistogram* GetHistogram();
    virtual void GetImage_F(vImage_Buffer** planes);
    virtual void GetColorValue_8(Point point, unsigned char* red, unsigned char* green, unsigned char* blue);
    virtual void SetGrayMode(unsigned char on);
    virtual void SetColorBalance_Red(float value);
    virtual void SetColorBalance_Green(float value);
    virtual void SetColorBalance_Blue(float value);
    virtual void SetColorBalance(const float* balance);
    virtual void SetBlackAdjustment(float value);
    virtual void SetWhiteBalance(const float* white);
    virtual void SetLevel_Hi(unsigned long level);
    virtual void SetLevel_Lo(unsigned long level);
    virtual void SetContrast(float value);
    virtual void SetBrightness(float value);
    virtual void SetGamma(float value);
    virtual void SetSaturation(float value);
    virtual unsigned char GetGrayMode();
    virtual unsigned char GetGrayImage();
    // The three balances; the three white-balance factors (largest white component over each).
    virtual void GetColorBalance(float* out);
    virtual void GetWhiteBalance(float* out);
    virtual float GetBlackAdjustment();
    virtual float GetContrast();
    virtual float GetBrightness();
    virtual float GetGamma();
    virtual float GetSaturation();

protected:
    CImageBuffer buffer;
    CSourceImage source;
    uint32_t height = 0, width = 0;
    unsigned char grey = 0, is16 = 0;
};

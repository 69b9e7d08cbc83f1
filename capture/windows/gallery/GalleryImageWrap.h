#pragma once

// The gallery window's one image: a single file through its own image, or the file of the loaded
// fluorescence set through the set's image, rendered by the set's display kind (1 plain, 2 tinted by
// the channel's wavelength, 3 the merge). Every operation goes to the current image. Main thread.

#include "capture/framework/prefs/CPrefsIF.h"
#include "capture/windows/gallery/FluorescenceImage.h"
#include "capture/windows/gallery/GalleryImage.h"

class CGalleryImageWrap : public CGalleryImage {
public:
    CGalleryImageWrap() = default;
    ~CGalleryImageWrap() override = default;

    // Must come before ShowImage. Both stay the caller's.
    void SetReference(CPrefsIF& prefs, CFluorescenceImage& fluorescence);
    // A file of the set: its image becomes current without reading anything (0). Otherwise the own
    // image reads the file (its code; the own image must have been freed).
    OSStatus ShowImage(const FSRef* file, unsigned long* height, unsigned long* width, unsigned char* grey,
                       unsigned char* is16);
    // Frees the own image, or only lets go of the set's.
    void FreeImage();
    // Renders the current image (or the merge, or nothing for an unknown kind); with histogram set the
    // current image's histogram is counted from dest.
    void UpdateImage(vImage_Buffer& dest, unsigned char histogram);

    CFluorescenceInfo* GetFluorescenceInfo() const { return fluorescenceInfo; }
    CGalleryImage* GetCurrentImage() const { return currentImage; }

    void SetDefaultParameters() override;
    bool ImageParameterChanged() override;
    void ImportImage() override;
    void GetImageColor(Point point, short size, float* red, float* green, float* blue) override;
    int GetImageKind() override;
    CHistogram* GetHistogram() override;
    void GetImage_F(vImage_Buffer** planes) override;
    void GetColorValue_8(Point point, unsigned char* red, unsigned char* green, unsigned char* blue) override;
    void SetGrayMode(unsigned char on) override;
    void SetColorBalance_Red(float value) override;
    void SetColorBalance_Green(float value) override;
    void SetColorBalance_Blue(float value) override;
    void SetColorBalance(const float* balance) override;
    void SetBlackAdjustment(float value) override;
    void SetWhiteBalance(const float* white) override;
    void SetLevel_Hi(unsigned long level) override;
    void SetLevel_Lo(unsigned long level) override;
    void SetContrast(float value) override;
    void SetBrightness(float value) override;
    void SetGamma(float value) override;
    void SetSaturation(float value) override;
    unsigned char GetGrayMode() override;
    unsigned char GetGrayImage() override;
    void GetColorBalance(float* out) override;
    void GetWhiteBalance(float* out) override;
    float GetBlackAdjustment() override;
    float GetContrast() override;
    float GetBrightness() override;
    float GetGamma() override;
    float GetSaturation() override;

private:
    CGalleryImage ownImage;
    CGalleryImage* currentImage = &ownImage;
    CPrefsIF* prefs = nullptr;
    CFluorescenceImage* fluorescenceImage = nullptr;
    CFluorescenceInfo* fluorescenceInfo = nullptr;
};

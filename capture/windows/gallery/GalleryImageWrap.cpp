/*
 * Passes picture operations on to one image picked by ShowImage: the wrapper's own, which reads
 * the file, or one that belongs to the fluorescence set. The pointer to the set's entry doubles as
 * the mode: while it is null the image is rendered plainly, otherwise the set's kind decides, and
 * the reset and the change check are switched off. currentImage starts at the own image and is
 * never set to null, so the forwarding calls use it unchecked.
 */
#include "capture/windows/gallery/GalleryImageWrap.h"

void CGalleryImageWrap::SetReference(CPrefsIF& p, CFluorescenceImage& fluorescence) {
    prefs = &p;
    fluorescenceImage = &fluorescence;
}

OSStatus CGalleryImageWrap::ShowImage(const FSRef* file, unsigned long* h, unsigned long* w, unsigned char* g,
                                      unsigned char* sixteen) {
    // Before SetReference there is no set to search, and the file goes to the own image.
    if (CGalleryImage* image = fluorescenceImage ? fluorescenceImage->GetImageByFileRef(file) : nullptr) {
        image->GetInfo(h, w, g, sixteen);
        currentImage = image;
        unsigned long index = 0;
        fluorescenceInfo = fluorescenceImage->GetInfoByFileRef(file, &index);
        return noErr;
    }
    // Cleared before the file is read, so even a failed Allocate leaves the wrapper in plain mode
    // on its own image.
    fluorescenceInfo = nullptr;
    currentImage = &ownImage;
    return ownImage.Allocate(file, h, w, g, sixteen);
}

void CGalleryImageWrap::FreeImage() {
    // The set keeps its images, so only the pointer moves back; calling Free on one of them would
    // empty an image the set still holds.
    if (fluorescenceImage && fluorescenceImage->IsInList(currentImage))
        currentImage = &ownImage;
    else
        ownImage.Free();
    fluorescenceInfo = nullptr;
}

void CGalleryImageWrap::UpdateImage(vImage_Buffer& dest, unsigned char histogram) {
    if (!fluorescenceInfo) {
        currentImage->UpdateImage(dest, nullptr);
    } else {
        const CFluorescenceDict* set = fluorescenceImage ? fluorescenceImage->GetSet() : nullptr;
        // Without a set the kind is 0, which ends in the default branch and renders nothing.
        const int32_t kind = set ? set->FluorescenceKind.value : 0;
        // A negative wavelength becomes 0 before the unsigned conversion, which would otherwise
        // wrap -1 to a huge number; 0 lies outside the 390 to 690 that tint.
        const unsigned long nm =
            fluorescenceInfo->Wavelength.value > 0 ? static_cast<unsigned long>(fluorescenceInfo->Wavelength.value) : 0;
        switch (kind) {
        case 1:
            currentImage->UpdateImage(dest, nullptr);
            break;
        case 2:
            currentImage->UpdateImage(dest, &nm);
            break;
        case 3:
            fluorescenceImage->Merge(dest);
            break;
        default:
            return; // dest keeps what it had
        }
    }
    // Counted after rendering because the counts come from dest; for a merge they therefore
    // describe the merged picture, though the current image's histogram holds them.
    if (histogram)
        if (CHistogram* counts = currentImage->GetHistogram())
            counts->CalcHistogram(&dest);
}

void CGalleryImageWrap::SetDefaultParameters() {
    if (!fluorescenceInfo)
        currentImage->SetDefaultParameters();
}

bool CGalleryImageWrap::ImageParameterChanged() {
    // An image of the set never reports a change, whatever its parameters are.
    return !fluorescenceInfo && currentImage->ImageParameterChanged();
}

// The calls from here on also reach the set's images: a value set through them stays in the set's
// object after FreeImage has let go of it.
void CGalleryImageWrap::ImportImage() { currentImage->ImportImage(); }
void CGalleryImageWrap::GetImageColor(Point p, short size, float* r, float* g, float* b) {
    currentImage->GetImageColor(p, size, r, g, b);
}
int CGalleryImageWrap::GetImageKind() { return currentImage->GetImageKind(); }
CHistogram* CGalleryImageWrap::GetHistogram() { return currentImage->GetHistogram(); }
void CGalleryImageWrap::GetImage_F(vImage_Buffer** planes) { currentImage->GetImage_F(planes); }
void CGalleryImageWrap::GetColorValue_8(Point p, unsigned char* r, unsigned char* g, unsigned char* b) {
    currentImage->GetColorValue_8(p, r, g, b);
}
void CGalleryImageWrap::SetGrayMode(unsigned char on) { currentImage->SetGrayMode(on); }
void CGalleryImageWrap::SetColorBalance_Red(float v) { currentImage->SetColorBalance_Red(v); }
void CGalleryImageWrap::SetColorBalance_Green(float v) { currentImage->SetColorBalance_Green(v); }
void CGalleryImageWrap::SetColorBalance_Blue(float v) { currentImage->SetColorBalance_Blue(v); }
void CGalleryImageWrap::SetColorBalance(const float* b) { currentImage->SetColorBalance(b); }
void CGalleryImageWrap::SetBlackAdjustment(float v) { currentImage->SetBlackAdjustment(v); }
void CGalleryImageWrap::SetWhiteBalance(const float* w) { currentImage->SetWhiteBalance(w); }
void CGalleryImageWrap::SetLevel_Hi(unsigned long l) { currentImage->SetLevel_Hi(l); }
void CGalleryImageWrap::SetLevel_Lo(unsigned long l) { currentImage->SetLevel_Lo(l); }
void CGalleryImageWrap::SetContrast(float v) { currentImage->SetContrast(v); }
void CGalleryImageWrap::SetBrightness(float v) { currentImage->SetBrightness(v); }
void CGalleryImageWrap::SetGamma(float v) { currentImage->SetGamma(v); }
void CGalleryImageWrap::SetSaturation(float v) { currentImage->SetSaturation(v); }
unsigned char CGalleryImageWrap::GetGrayMode() { return currentImage->GetGrayMode(); }
unsigned char CGalleryImageWrap::GetGrayImage() { return currentImage->GetGrayImage(); }
void CGalleryImageWrap::GetColorBalance(float* out) { currentImage->GetColorBalance(out); }
void CGalleryImageWrap::GetWhiteBalance(float* out) { currentImage->GetWhiteBalance(out); }
float CGalleryImageWrap::GetBlackAdjustment() { return currentImage->GetBlackAdjustment(); }
float CGalleryImageWrap::GetContrast() { return currentImage->GetContrast(); }
float CGalleryImageWrap::GetBrightness() { return currentImage->GetBrightness(); }
float CGalleryImageWrap::GetGamma() { return currentImage->GetGamma(); }
float CGalleryImageWrap::GetSaturation() { return currentImage->GetSaturation(); }

/*
 * Ties a picture as read from disk to a working buffer that holds the adjustments. Allocate reads
 * the source and sizes the buffer to match, the setters store parameters in the buffer, and
 * UpdateImage runs the source through it into a caller's 8-bit picture. The source is imported
 * afresh each time, so parameters can be changed and rendered repeatedly without adding up.
 * Allocate must have succeeded before anything is rendered.
 */
#include "capture/windows/gallery/GalleryImage.h"

#include "capture/framework/prefs/CFluorescencePrefs.h"

OSStatus CGalleryImage::Allocate(const FSRef* file, unsigned long* h, unsigned long* w, unsigned char* g,
                                 unsigned char* sixteen) {
    unsigned long rh = 0, rw = 0;
    unsigned char rg = 0, r16 = 0;
    // Locals take the results, so a failed read leaves the size and flags as they were.
    if (const OSStatus e = source.ReadImage(file, &rh, &rw, &rg, &r16))
        return e;
    height = uint32_t(rh), width = uint32_t(rw), grey = rg, is16 = r16;
    // If this fails, the members already describe the new picture although no buffer fits it;
    // CFluorescenceImage destroys the image in that case.
    if (const OSStatus e = buffer.Allocate(rh, rw))
        return e;
    GetInfo(h, w, g, sixteen);
    return noErr;
}

void CGalleryImage::GetInfo(unsigned long* h, unsigned long* w, unsigned char* g, unsigned char* sixteen) const {
    if (h)
        *h = height;
    if (w)
        *w = width;
    if (g)
        *g = grey;
    if (sixteen)
        *sixteen = is16;
}

void CGalleryImage::UpdateImage(vImage_Buffer& dest, const unsigned long* wavelength) {
    // The order matters: each step works on what the one before left in the buffer. The picture
    // stays in floating point through the tint and is reduced to 8 bits just before the export.
    // dest must have this image's height and width, which Merge checks beforehand.
    buffer.ImportImage(source);
    buffer.MakeBWImage();
    buffer.ApplyMatrix();
    buffer.ApplyLut();
    // The factors go on the diagonal of a 3 by 3 matrix, so each scales its own channel and the
    // zeros elsewhere prevent mixing; factors 0, 1, 0 keep green alone. When GetColor answers
    // false the matrix is not applied, as all zeros would blacken the picture.
    float tint[9] = {};
    if (wavelength && GetColor(*wavelength, &tint[0], &tint[4], &tint[8]))
        buffer.ApplyMatrix(tint);
    buffer.PlanarF_To_Planar8();
    buffer.Export_Planar8_To_RGB8(dest);
}

void CGalleryImage::Free() {
    // Size and flags keep their values, so GetInfo still answers the old ones afterwards.
    source.Free();
    buffer.Free();
}

// Sets values that leave the picture unchanged: factors of 1, offsets of 0 and the full 0 to 255
// level range. ImageParameterChanged compares against the same numbers, so a default changed here
// must be changed there too.
void CGalleryImage::SetDefaultParameters() {
    const float ones[3] = {1.0f, 1.0f, 1.0f}, zeros[3] = {0.0f, 0.0f, 0.0f};
    buffer.SetBlackAdjustment(0.0f);
    buffer.SetGrayMode(0);
    buffer.SetWhiteBalance(ones);
    buffer.SetColorBalance(zeros);
    buffer.SetLevel_Lo(0);
    buffer.SetLevel_Hi(255);
    buffer.SetContrast(1.0f);
    buffer.SetBrightness(1.0f);
    buffer.SetSaturation(0.0f);
    buffer.SetGamma(1.0f);
}

bool CGalleryImage::ImageParameterChanged() {
    // Exact float comparison works because 0 and 1 are stored exactly. A channel image loaded with
    // an intensity of 0.8 counts as changed, since its brightness is no longer 1.
    if (buffer.GetBlackAdjustment() != 0.0f || buffer.GetGrayMode() != 0 || buffer.GetContrast() != 1.0f ||
        buffer.GetBrightness() != 1.0f || buffer.GetSaturation() != 0.0f || buffer.GetGamma() != 1.0f)
        return true;
    for (int c = 0; c < 3; ++c)
        if (buffer.GetWhiteBalanceScale(c) != 1.0f || buffer.GetColorBalance(c) != 0.0f)
            return true;
    return false;
}

void CGalleryImage::ImportImage() {
    // Loads the buffer without the adjustment steps that UpdateImage runs after the same call.
    buffer.ImportImage(source);
}

void CGalleryImage::GetImageColor(Point point, short size, float* red, float* green, float* blue) {
    // Asks the source, so the adjustments have no part in the answer, unlike GetColorValue_8,
    // which asks the buffer.
    source.GetImageColor(point, size, red, green, blue);
}

int CGalleryImage::GetImageKind() {
    return source.GetKind();
}

CHistogram* CGalleryImage::GetHistogram() {
    // The histogram belongs to the buffer: the caller must not delete it or use it after this
    // image is gone.
    return &buffer.GetHistogram();
}

void CGalleryImage::GetImage_F(vImage_Buffer** planes) {
    buffer.GetImage_F(planes);
}

void CGalleryImage::GetColorValue_8(Point point, unsigned char* red, unsigned char* green, unsigned char* blue) {
    buffer.GetColorValue_8(point, red, green, blue);
}

// The setters from here on reach just the buffer; a picture already exported keeps its pixels
// until UpdateImage runs again.
void CGalleryImage::SetGrayMode(unsigned char on) { buffer.SetGrayMode(on); }
void CGalleryImage::SetColorBalance_Red(float v) { buffer.SetColorBalance_Red(v); }
void CGalleryImage::SetColorBalance_Green(float v) { buffer.SetColorBalance_Green(v); }
void CGalleryImage::SetColorBalance_Blue(float v) { buffer.SetColorBalance_Blue(v); }
void CGalleryImage::SetColorBalance(const float* balance) { buffer.SetColorBalance(balance); }
void CGalleryImage::SetBlackAdjustment(float v) { buffer.SetBlackAdjustment(v); }
void CGalleryImage::SetWhiteBalance(const float* white) { buffer.SetWhiteBalance(white); }
void CGalleryImage::SetLevel_Hi(unsigned long level) { buffer.SetLevel_Hi(level); }
void CGalleryImage::SetLevel_Lo(unsigned long level) { buffer.SetLevel_Lo(level); }
void CGalleryImage::SetContrast(float v) { buffer.SetContrast(v); }
void CGalleryImage::SetBrightness(float v) { buffer.SetBrightness(v); }
void CGalleryImage::SetGamma(float v) { buffer.SetGamma(v); }
void CGalleryImage::SetSaturation(float v) { buffer.SetSaturation(v); }
unsigned char CGalleryImage::GetGrayMode() { return buffer.GetGrayMode(); }
unsigned char CGalleryImage::GetGrayImage() { return buffer.GetGrayImage(); }

void CGalleryImage::GetColorBalance(float* out) {
    // The pointer is part of the loop condition, so null writes nothing; otherwise out needs room
    // for three floats, in the order red, green, blue.
    for (int c = 0; c < 3 && out; ++c)
        out[c] = buffer.GetColorBalance(c);
}

void CGalleryImage::GetWhiteBalance(float* out) {
    for (int c = 0; c < 3 && out; ++c)
        out[c] = buffer.GetWhiteBalanceScale(c);
}

float CGalleryImage::GetBlackAdjustment() { return buffer.GetBlackAdjustment(); }
float CGalleryImage::GetContrast() { return buffer.GetContrast(); }
float CGalleryImage::GetBrightness() { return buffer.GetBrightness(); }
float CGalleryImage::GetGamma() { return buffer.GetGamma(); }
float CGalleryImage::GetSaturation() { return buffer.GetSaturation(); }

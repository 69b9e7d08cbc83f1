#pragma once

// One colour image twice over: three float planes (red, green, blue; nominally 0.0 to 1.0), on which
// the colour work is done, and three 8-bit planes for the screen and 8-bit files. It imports camera
// frames and decoded files, applies the colour pipeline (tables and matrix, CImageBufferColour.cpp),
// mirrors and turns the planes, counts the histogram, answers colour queries and exports.
//
// Threads: every operation that works on all three planes alike runs as three Multiprocessing
// Services tasks, one per plane, and waits for them. Each plane has its own critical region, entered
// float before 8-bit and red, green, blue; an operation that takes several takes them in that order.
// The tables and the matrix are built aside and swapped in under the tables' region, which the
// operations that read them hold for the whole pass, so a frame never meets a half-built table; the
// colour parameters are written under it too. Setters run on one thread at a time (the main thread);
// the live frame path (import, histogram, grey, matrix, 8-bit table, export) may run on another.
//
// Results are operating-system codes: 0, -108 (out of memory). A platform failure inside a pixel
// operation is written to standard error as the operation's name, a blank and the result, and the
// operation goes on with the next plane.

#include "capture/framework/prefs/CObjectList.h"
#include "capture/framework/views/CHistogram.h"
#include "platform/carbon/MacTypes.h"
#include "platform/carbon/Multiprocessing.h"
#include "platform/vimage/vImage.h"

#include <cstdint>
#include <memory>

class CSourceImage;

class CImageBuffer : public CListObject {
public:
    static constexpr int kLutEntries = 4097;     // float tables: 4096 cells over the input range
    static constexpr int kLiveLutEntries = 4096; // 8-bit tables over 0.0 .. 1.0

    // Empty planes, default colour parameters, the six regions, and the matrix and tables built.
    CImageBuffer();
    ~CImageBuffer() override;
    CImageBuffer(const CImageBuffer&) = delete;
    CImageBuffer& operator=(const CImageBuffer&) = delete;

    // ---- Storage: planes of height × row bytes (+ 16 spare bytes) from the C allocator ----
    // The float planes, then the 8-bit planes; the first non-zero code. The planes must be empty
    // (held storage is not released here: Free first).
    OSStatus Allocate(unsigned long height, unsigned long width);
    // -108 when a plane cannot be had; that kind's planes are then all empty.
    OSStatus Allocate_PlanarF(unsigned long height, unsigned long width);
    OSStatus Allocate_Planar8(unsigned long height, unsigned long width);
    void Free();
    void Free_PlanarF();
    void Free_Planar8();
    // Without locks: copies the float descriptors out, takes the caller's (their storage is the
    // buffer's from then on, released with free), forgets them without releasing, or hands out the
    // addresses of the buffer's own descriptors.
    void Get_PlanarF(vImage_Buffer* out[3]) const;
    void Set_PlanarF(vImage_Buffer* in[3]);
    void Clear_PlanarF();
    void GetImage_F(vImage_Buffer* out[3]);

    // ---- Import into the float planes (allocated by the caller with the source's size) ----
    // The source's grey flag becomes grayImage; 8-bit planes as s / 255, 16-bit ones as s / 65535.
    void ImportImage(CSourceImage& source);
    void Import_Planar8_To_PlanarF(vImage_Buffer (&src)[3]);
    // s × 1 / (2^bits - 1); bits 1 to 16 (others: the error line with -50, nothing imported).
    void Import_Planar16_To_PlanarF(vImage_Buffer (&src)[3], unsigned long bits);
    // A camera frame: three planes of 16-bit words (machine order) of the float planes' size, rows of
    // width words; a null second or third pointer is replaced by the first (a monochrome frame).
    // bits is the camera's depth, 9 to 16 (others: the error line with -50, nothing imported).
    void Import_Planar16_To_PlanarF(void* planes[3], unsigned long bits);

    // ---- Pixel work (three tasks each) ----
    void UpdateHistogramm(); // histogram arrays 1, 2, 3 from the float planes
    void FlipHor_PlanarF();
    void FlipVer_PlanarF();
    void FlipHor_Planar8();
    void FlipVer_Planar8();
    void PlanarF_To_Planar8(); // clipped to 0.0 .. 1.0, rounded
    // Into the caller's 16-bit planes (1.0 is 65535); nothing unless all three have storage.
    void Export_PlanarF_To_Planar16(vImage_Buffer* dest[3]);
    // The float planes through the float tables over the levels' input range.
    void ApplyLut();
    // The float planes into the 8-bit planes through the 8-bit tables.
    void ApplyLutAndExport();

    // ---- On the calling thread ----
    // Every pixel through the colour matrix (one row per source channel).
    void ApplyMatrix();
    // The same with the caller's nine floats, under all six regions.
    void ApplyMatrix(const float* matrix);
    // With grey mode set: Y = 0.299 R + 0.587 G + 0.114 B (double, rounded to float) into all three.
    void MakeBWImage();
    // The 8-bit planes interleaved into dest (pad, red, green, blue); dest has the planes' size.
    void Export_Planar8_To_RGB8(vImage_Buffer& dest);
    // Quarter turns counter-clockwise (0 to 3) of that kind's three planes, red, green, blue, stopping
    // at the first failure: 0, -108 (that plane and the later ones unchanged) or the platform's result
    // (that plane unchanged, its new block released). Empty planes: 0, nothing done.
    OSStatus RotateImage_F(int rotation);
    OSStatus RotateImage_8(int rotation);

    // ---- Colour queries, no lock; zero-based column h and row v ----
    // The 8-bit samples at (h, v); a position outside the image leaves the outputs.
    void GetColorValue_8(Point point, unsigned char* red, unsigned char* green, unsigned char* blue) const;
    // size up to 2: the float samples at (h, v), outside: outputs left. Larger: the mean over the
    // square of side 2 × ((size - 1) / 2) + 1 around the point, clipped to the image (0 with no
    // position inside).
    void GetImageColor_F(Point point, short size, double* red, double* green, double* blue) const;

    const CHistogram& GetHistogram() const { return histogram; }
    CHistogram& GetHistogram() { return histogram; }

    // ---- Colour parameters and the pipeline (CImageBufferColour.cpp) ----
    // Each stores its value and rebuilds the matrix (where marked in the pipeline), the float and the
    // 8-bit tables, swapping them in together.
    void SetGain(float gain);
    void SetGamma(float gamma);
    void SetBrightness(float brightness);
    void SetContrast(float contrast);
    void SetLevel_Lo(unsigned long level); // level / 255
    void SetLevel_Hi(unsigned long level);
    void SetBlackAdjustment(float adjustment);
    // Factors that lift every channel to the largest component. A component not above 0 (or not a
    // number) is refused: the factors stay as they were.
    void SetWhiteBalance(const float white[3]);
    void SetSaturation(float saturation);
    void SetColorBalance(const float balance[3]);
    void SetColorBalance_Red(float value);
    void SetColorBalance_Green(float value);
    void SetColorBalance_Blue(float value);
    void SetGrayMode(unsigned char on);
    void UpdateMatrix();
    void UpdateLut();
    void UpdateLut_Live();

    unsigned char GetGrayMode() const;
    unsigned char GetGrayImage() const;
    // The colour parameters as last set (read on the thread that sets them).
    float GetColorBalance(int channel) const { return colorBalance[channel]; }
    float GetBlackAdjustment() const { return blackAdjustment; }
    float GetContrast() const { return contrast; }
    float GetBrightness() const { return brightness; }
    float GetGamma() const { return gamma; }
    float GetSaturation() const { return saturation; }
    // The current tables and matrix (for tests and tools; copies taken under the tables' region).
    float GetLut(int channel, int index) const;
    uint8_t GetLutLive(int channel, int index) const;
    float GetColorMatrix(int row, int column) const;
    float GetWhiteBalanceScale(int channel) const;

    // The colour pipeline's own records (CImageBufferTables.h).
    struct Parameters;
    struct Tables;

private:
    Parameters Snapshot() const;
    // Builds what the parameters give (the matrix too when asked) aside and swaps it in.
    void Rebuild(bool matrix);
    void Publish(const Tables& built, bool matrix, bool floatTables, bool liveTables);
    void SetBalanceComponent(int channel, float value);

    CHistogram histogram;
    vImage_Buffer planesF[3];
    vImage_Buffer planes8[3];

    // Colour parameters, written under tablesRegion_.
    unsigned char grayMode = 0;
    unsigned char grayImage = 0;
    float colorBalance[3] = {0.0f, 0.0f, 0.0f};
    float whiteBalanceScale[3] = {1.0f, 1.0f, 1.0f};
    float colorMatrix[3][3];
    float blackAdjustment = 0.0f;
    float levelLo = 0.0f;
    float levelHi = 1.0f;
    float contrast = 1.0f;
    float brightness = 1.0f;
    float gamma = 0.5f;
    float saturation = 0.0f;
    float gain = 1.0f;

    // The tables in use, guarded by tablesRegion_.
    float lut[3][kLutEntries];
    uint8_t lutLive[3][kLiveLutEntries];

    MPCriticalRegionID regionF[3];
    MPCriticalRegionID region8[3];
    MPCriticalRegionID tablesRegion_ = nullptr;  // tables, matrix and parameters
    MPCriticalRegionID rebuildRegion_ = nullptr; // one rebuild at a time (the scratch tables)
    std::unique_ptr<Tables> scratch_;            // where a rebuild builds, allocated once
};

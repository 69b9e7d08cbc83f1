#pragma once
// Black and white shading reference blocks: their format and checks, the running average used to record
// them, their measurement, their conversion to the geometry of high-frame-rate readouts and of binned
// acquisitions, and the computation of shading data from them.
//
// A block is a header of 32-bit little-endian words (word 0 the block size in bytes, word 1 the magic,
// word 2 the header length in 16-bit words), row-major 16-bit samples, and the magic again in the last
// word. Blocks come from callers, so every reader checks them first; `available` is the number of bytes
// the caller's buffer really holds, where it is known (kUnknownSize trusts word 0).

#include <cstddef>
#include <cstdint>
#include <memory>

#include "Toolkit_Orvanta/Common/TKMemory.h"
#include "quillet/api/QuilletRecords.h"

constexpr size_t kUnknownSize = SIZE_MAX;
constexpr int kBlackHeaderBytes = 60;
constexpr int kWhiteHeaderBytes = 92;

long black_shad_length(long width, long height, int bytesPerSample);
long white_shad_length(long width, long height, int bytesPerSample);

// What a checked block holds; the pointers point into the block.
struct ShadingBlockView {
    uint8_t* block = nullptr;
    long size = 0;
    long width = 0;
    long height = 0;
    int bits = 0;
    uint16_t* samples = nullptr;
    uint16_t* extraRow = nullptr;  // black blocks: the row after the image (present in every black block)
};

// 0 when the block is well formed (magics at word 1 and at word 0 - 4, header length, positive size, bits
// 1..16, word 0 within `available` and large enough for the samples), else 1.
int check_black_block(const void* block, size_t available, ShadingBlockView* view);
int check_white_block(const void* block, size_t available, ShadingBlockView* view);

// Running average of equally sized images.
class CMittelbild2 {
public:
    void start();
    // 0 added; 2 an image of another size (ignored, not counted); 1 no room for the sums.
    int add(const uint16_t* samples, int width, int height);
    // The rounded mean into `samples` (width x height of the first image); the number of images added,
    // 0 when none (samples untouched).
    int ergebnis(uint16_t* samples);
    int count() const { return count_; }

private:
    TKMemory sums_;
    int width_ = 0;
    int height_ = 0;
    int count_ = 0;
};

int ComputeBlackShading(void* black, long* level95);
int ComputeWhiteShading(int ignoreExposure, void* black, void* white);

int getgroesse(int acquisitionMode, int binningMode, int binningX, int binningY, long width, long height,
               int interleaved, long* newWidth, long* newHeight, int* conversion);
int hfr_bild(int conversion, const uint16_t* source, long width, long height, uint16_t* target, long targetWidth,
             long targetHeight);
int genShadingTarviHFR(int type, const uint16_t* source, long width, long height, uint16_t* target,
                       long targetWidth, long targetHeight);
int binning_bild(int binningMode, const uint16_t* source, long width, long height, int binningX, int binningY,
                 int sumX, int sumY, int sameColour, uint16_t* target, long targetWidth, long targetHeight);
int binning_bild_i(int binningMode, const uint16_t* source, long width, long height, int sumX, int sumY,
                   uint16_t* target, long targetWidth, long targetHeight);

// A holder of one converted reference block; empty until a conversion succeeds.
class CShadingHolder {
public:
    CShadingHolder(const CShadingHolder&) = delete;
    CShadingHolder& operator=(const CShadingHolder&) = delete;

    // 0, or 1 when no buffer could be had (the holder is then empty). Word 0 receives the size.
    int speicher(long size);
    void speichfrei();
    void* block() const { return block_; }

protected:
    explicit CShadingHolder(bool black) : black_(black) {}
    int convert(int acquisitionMode, int binningMode, int interleaved, int binningX, int binningY, int sumX, int sumY,
                int sameColour, bool binned, const void* source, size_t available);

private:
    bool black_;
    std::unique_ptr<TKMemory> memory_;
    void* block_ = nullptr;
};

class CBlackshad : public CShadingHolder {
public:
    CBlackshad() : CShadingHolder(true) {}
    int setzen(int acquisitionMode, const void* block, size_t available = kUnknownSize);
    int setzen_binn(int binningMode, int interleaved, int binningX, int binningY, int sumX, int sumY, int sameColour,
                    const void* block, size_t available = kUnknownSize);
};

class CWhiteshad : public CShadingHolder {
public:
    CWhiteshad() : CShadingHolder(false) {}
    int setzen(int acquisitionMode, const void* block, size_t available = kUnknownSize);
    int setzen_binn(int binningMode, int interleaved, int binningX, int binningY, int sumX, int sumY, int sameColour,
                    const void* block, size_t available = kUnknownSize);
};

// The pipeline object's shading data computations (it forwards to these).
int ComputeShadingData(const void* black1, const void* black2, const void* white, long exposure,
                       QLET_SHADING_DATA* data);
int ComputeShadingDataEx2(int acquisitionMode, int binningMode, int binningX, int binningY, int sumX, int sumY,
                          int interleaved, int sameColour, const void* black1, const void* black2, const void* white,
                          long exposure, QLET_SHADING_DATA* data);
int GetShadingDataSizeEx2(int acquisitionMode, int binningMode, int binningX, int binningY, int sumX, int sumY,
                          int width, int height, int interleaved, int sameColour, int* newWidth, int* newHeight);

// Per-channel values mixed for a binning (binning mode 1 or 2); factors as reciprocals, normalised to the
// smallest, levels directly. Nothing with sameColour.
void binning_werte(int binningMode, int sumX, int sumY, int sameColour, double values[4], bool factors);

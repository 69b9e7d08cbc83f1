#pragma once
// Plain helpers of the acquisition geometry: the Trivane back's two-half sensor and the Tarvi timing grid.

#include "quillet/api/QuilletRecords.h"

#include <algorithm>
#include <cstdint>

// Camera types of the camera table that read out in their own ways.
constexpr int kTrivaneType = 16;
constexpr int kTarviType = 20;

// A 64-bit size or position held in a record's 32-bit field.
inline int32_t clampInt(int64_t v) {
    return int32_t(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
}

// The Trivane back has 24 dark columns before the image and is read out in two halves split at column 2520
// of its 5040 columns; it has 6668 lines.
constexpr int kTrivaneDarkColumns = 24;
constexpr int kTrivaneSplitColumn = 2520;
constexpr int kTrivaneColumns = 5040;
constexpr int kTrivaneLines = 6668;

// Fits a region to the binning of the Trivane sensor (in and out may be the same record; the divisor is
// kept). Binning factors below 1 count as 1.
void binningregion_trivane(int binX, int binY, int subSampX, const QLET_IMAGE_PART* in, QLET_IMAGE_PART* out);
// The binned width and height of a region of the Trivane sensor.
void binninggroesse_trivane(int binX, int binY, int subSampX, const QLET_IMAGE_PART* region, int* width,
                            int* height);

// One entry of the Tarvi timing table.
struct TarviFrameInfo {
    uint8_t unused[4];
    uint16_t step0;
    uint16_t step1;
    uint16_t group0;
    uint16_t group1;
    uint32_t unused1;
    uint32_t unused2;
    uint32_t threshold0;
    uint32_t threshold1;
};
constexpr unsigned kTarviTimingEntries = 9;
extern const TarviFrameInfo FrameInfo[kTarviTimingEntries];

// The post delay the timing index needs: -1 for an index above 8, else 0.
int TarviEXP_CalcPostDelay(unsigned* delay, unsigned postDelay, unsigned shutterDelay, unsigned index);
// The exposure on the timing grid: -1 for an index above 8, -2 when delay is not the index's delay, else 0.
int TarviEXP_CalcExposureTime(unsigned* exposure, unsigned ticks, unsigned delay, unsigned shutterDelay,
                              unsigned index);

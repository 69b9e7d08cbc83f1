#pragma once
// The colour of a frame as a DNG file states it: the colour filter pattern at the frame's first pixel and, where
// the pipeline's colour road for the camera is known, the colour matrix and white balance of that road in the
// DNG convention (XYZ relative to D50 to camera colours, and the camera colours of a neutral).

#include <cstdint>

#include "quillet/api/QuilletRecords.h"

// The linear colour road from the camera's red, green and blue to the linear RGB of a monitor, as one 3 x 3
// matrix row by row: the white balance (raw factors, colour gains) and the colour matrix the pipeline applies.
// The monitor is one of the colour matrix computation's: 1 sRGB, 2 Adobe RGB, any other EBU.
struct DngCalibration {
    bool known;
    double cameraToMonitor[9];
    int32_t monitor;
};

// ColorMatrix1/2 and AsShotNeutral of a known road, each value n / 10000.
struct DngColourTags {
    int32_t colorMatrix[9];
    uint32_t asShotNeutral[3];
};

// The EXIF light source both colour matrices of our files are for: D50, the white of the colour matrix
// computation. The fixed matrix of files without a known road takes D50 to a neutral as well.
constexpr uint16_t kDngLightSourceD50 = 23;

// The DNG colour codes (0 red, 1 green, 2 blue) of the 2 x 2 cell at the frame's first pixel, row by row, for
// an image record's Bayer code 1 to 4; false for any other code, a frame without a mosaic.
bool dng_cfa_pattern(int bayerCode, uint8_t pattern[4]);

// The road of a processing record for a frame of the given Bayer code, composed in the order of its list: raw
// factors (the red and blue sites' factors and the mean of the two green sites'), colour gains, the colour
// matrix (also on raw cells); defect correction, interpolation and noise filters leave colours as they are.
// False (out unchanged) without a mosaic, for a colour matrix step without a matrix, and for steps that are no
// linear map of the colours: shading, look-up tables, the matrix with cross terms and the display images.
bool dng_colour_road(const QLET_PROCESS_PARA& prm, int bayerCode, int monitor, DngCalibration* out);

// The tags of a known road: the road's colours taken to XYZ by the monitor's primaries and white and adapted to
// D50 (Bradford, as DNG and ICC readers adapt), inverted into XYZ to camera; the neutral is the camera colour
// the road turns into the monitor's white. Both are scaled so that the neutral's largest component is 1.
// False (out unchanged) for a road that is not known or cannot be inverted, a neutral with a component that
// does not come out above 0, or a matrix entry beyond +-100.
bool dng_colour_tags(const DngCalibration& road, DngColourTags* out);

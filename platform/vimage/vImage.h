#pragma once

// Accelerate vImage stand-in: the image buffer record and the histogram calculations, as plain
// scalar loops. The header compiles as C.

#include <stddef.h>
#include <stdint.h>
#include <sys/types.h>

#if defined(VIMAGE_BUILD)
#define VIMAGE_EXPORT __attribute__((visibility("default")))
#else
#define VIMAGE_EXPORT
#endif

#ifdef __cplusplus
extern "C" {
#endif

typedef unsigned long vImagePixelCount;
typedef ssize_t vImage_Error;
typedef uint32_t vImage_Flags;
typedef float Pixel_F;
typedef uint8_t Pixel_8;

// Rows of rowBytes bytes, `height` of them, each holding `width` pixels from its start.
typedef struct vImage_Buffer {
    void* data;
    vImagePixelCount height;
    vImagePixelCount width;
    size_t rowBytes;
} vImage_Buffer;

enum {
    kvImageNoError = 0,
    kvImageRoiLargerThanInputBuffer = -21766,
    kvImageMemoryAllocationError = -21771,
    kvImageNullPointerArgument = -21772,
    kvImageInvalidParameter = -21773,
    kvImageBufferSizeMismatch = -21774,
    kvImageUnknownFlagsBit = -21775
};

enum {
    kvImageNoFlags = 0,
    kvImageLeaveAlphaUnchanged = 1,
    kvImageCopyInPlace = 2,
    kvImageBackgroundColorFill = 4,
    kvImageEdgeExtend = 8,
    kvImageDoNotTile = 16,
    kvImageHighQualityResampling = 32,
    kvImageTruncateKernel = 64,
    kvImageGetTempBufferSize = 128,
    kvImagePrintDiagnosticsToConsole = 256,
    kvImageNoAllocate = 512
};

// Counts the samples of a planar float image into histogram_entries bins spanning [minVal, maxVal]
// in equal steps: bin = floor((v - minVal) * entries / (maxVal - minVal)). Samples below minVal count
// in the first bin, samples at or above maxVal in the last; NaN samples are not counted. The
// histogram is cleared first.
// Results: kvImageNoError; kvImageNullPointerArgument (NULL buffer, data or histogram);
// kvImageInvalidParameter (no bins, bounds not finite or maxVal not above minVal);
// kvImageRoiLargerThanInputBuffer (rowBytes shorter than a row); kvImageUnknownFlagsBit (a flag
// other than kvImageDoNotTile, kvImageLeaveAlphaUnchanged and kvImagePrintDiagnosticsToConsole).
// Nothing is written to the histogram on an error. Thread-safe on distinct histograms.
VIMAGE_EXPORT vImage_Error vImageHistogramCalculation_PlanarF(const vImage_Buffer* src, vImagePixelCount* histogram,
                                                               unsigned int histogram_entries, Pixel_F minVal,
                                                               Pixel_F maxVal, vImage_Flags flags);

// Counts the bytes of an interleaved 8-bit image, A R G B in memory order, into histogram[0]
// (alpha), [1] (red), [2] (green) and [3] (blue), 256 bins each, cleared first. Results as above
// (a NULL table among the four: kvImageNullPointerArgument).
VIMAGE_EXPORT vImage_Error vImageHistogramCalculation_ARGB8888(const vImage_Buffer* src,
                                                                vImagePixelCount* histogram[4], vImage_Flags flags);

#ifdef __cplusplus
}
#endif

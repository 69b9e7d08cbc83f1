#pragma once

// Accelerate vImage stand-in: the image buffer record, the histogram calculations, the planar
// conversions, look-up tables, matrix multiply, interleave, rotation and reflections, as plain
// scalar loops over contiguous rows. The header compiles as C.
//
// Common rules of the pixel functions below: the destination's height and width are the region
// worked on, and each source must be at least that large (kvImageRoiLargerThanInputBuffer
// otherwise, also for rows shorter than `width` samples); a NULL buffer or NULL data of a non-empty
// buffer is kvImageNullPointerArgument; a flag other than kvImageDoNotTile,
// kvImagePrintDiagnosticsToConsole and the ones a function names is kvImageUnknownFlagsBit. On an
// error nothing is written. An empty region is no error. Every function is thread-safe on buffers no
// other thread writes.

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
typedef uint16_t Pixel_16U;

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

// ---- Conversions ----
// 8-bit to float: minFloat + (maxFloat - minFloat) * s / 255, computed in double and rounded to float
// once (so 0 gives minFloat and 255 maxFloat exactly).
VIMAGE_EXPORT vImage_Error vImageConvert_Planar8toPlanarF(const vImage_Buffer* src, const vImage_Buffer* dest,
                                                          Pixel_F maxFloat, Pixel_F minFloat, vImage_Flags flags);
// Float to 8-bit: (v - minFloat) * 255 / (maxFloat - minFloat) in float, clipped to 0..255, plus 0.5
// and truncated (halves round up); NaN gives 0. maxFloat not above minFloat, or a span over the
// float range: kvImageInvalidParameter.
VIMAGE_EXPORT vImage_Error vImageConvert_PlanarFtoPlanar8(const vImage_Buffer* src, const vImage_Buffer* dest,
                                                          Pixel_F maxFloat, Pixel_F minFloat, vImage_Flags flags);
// 16-bit unsigned (machine byte order) to float: s * scale + offset in float.
VIMAGE_EXPORT vImage_Error vImageConvert_16UToF(const vImage_Buffer* src, const vImage_Buffer* dest, float offset,
                                                float scale, vImage_Flags flags);
// Float to 16-bit unsigned: (v - offset) / scale in float, clipped to 0..65535, plus 0.5 and
// truncated; NaN gives 0. A scale of 0 or not finite: kvImageInvalidParameter.
VIMAGE_EXPORT vImage_Error vImageConvert_FTo16U(const vImage_Buffer* src, const vImage_Buffer* dest, float offset,
                                                float scale, vImage_Flags flags);
// Four 8-bit planes interleaved into A R G B bytes (in memory order). With kvImageLeaveAlphaUnchanged
// the destination's alpha bytes are not written (srcA may then be NULL).
VIMAGE_EXPORT vImage_Error vImageConvert_Planar8toARGB8888(const vImage_Buffer* srcA, const vImage_Buffer* srcR,
                                                           const vImage_Buffer* srcG, const vImage_Buffer* srcB,
                                                           const vImage_Buffer* dest, vImage_Flags flags);

// ---- Look-up tables ----
// `table` holds tableEntries + 1 values spread evenly over [minFloat, maxFloat]. A sample is clipped
// to that range, placed at x = (v - minFloat) * (tableEntries / (maxFloat - minFloat)) (float), and
// the result is table[i] + (x - i) * (table[i + 1] - table[i]) with i = floor(x), at most
// tableEntries - 1; NaN gives table[0]. With maxFloat not above minFloat the table is a step: a
// sample at or below minFloat gives table[0], any other table[tableEntries]. src and dest may be the
// same buffer. No table: kvImageNullPointerArgument; no entries or a bound that is not finite:
// kvImageInvalidParameter.
VIMAGE_EXPORT vImage_Error vImageInterpolatedLookupTable_PlanarF(const vImage_Buffer* src, const vImage_Buffer* dest,
                                                                 const Pixel_F* table, vImagePixelCount tableEntries,
                                                                 Pixel_F maxFloat, Pixel_F minFloat,
                                                                 vImage_Flags flags);
// Float to 8-bit through a 4096-entry table: the sample is clipped to 0..1 and looked up at
// floor(v * 4095 + 0.5) (float), so 0 takes the first entry and 1 the last; NaN takes the first.
VIMAGE_EXPORT vImage_Error vImageLookupTable_PlanarFtoPlanar8(const vImage_Buffer* src, const vImage_Buffer* dest,
                                                              const Pixel_8 table[4096], vImage_Flags flags);

// ---- Matrix ----
// dest[j] = sum over i of (src[i] + pre_bias[i]) * matrix[i * dest_planes + j], summed in float from
// i = 0 up, then + post_bias[j]: one matrix row per source plane. The biases may be NULL (no bias).
// Sources and destinations may be the same planes (each pixel is read whole before it is written);
// planes between 1 and 16 each, else kvImageInvalidParameter.
VIMAGE_EXPORT vImage_Error vImageMatrixMultiply_PlanarF(const vImage_Buffer* srcs[], const vImage_Buffer* dests[],
                                                        uint32_t src_planes, uint32_t dest_planes, const float matrix[],
                                                        const float* pre_bias, const float* post_bias,
                                                        vImage_Flags flags);

// ---- Geometry ----
// Rotation constants: quarter turns counter-clockwise.
enum {
    kRotate0DegreesClockwise = 0,
    kRotate90DegreesCounterClockwise = 1,
    kRotate180DegreesClockwise = 2,
    kRotate90DegreesClockwise = 3,
    kRotate0DegreesCounterClockwise = 0,
    kRotate180DegreesCounterClockwise = 2,
    kRotate270DegreesCounterClockwise = 3,
    kRotate270DegreesClockwise = 1
};
// The source turned about its centre into the destination: with the turned size (width and height
// swapped for 1 and 3) the destination is filled exactly; a larger or smaller destination is
// centred on it (offsets rounded down) and its pixels outside the turned source get backColor.
// Here the source need not be as large as the destination. A constant above 3:
// kvImageInvalidParameter; the same storage for both: kvImageInvalidParameter.
VIMAGE_EXPORT vImage_Error vImageRotate90_PlanarF(const vImage_Buffer* src, const vImage_Buffer* dest,
                                                  uint8_t rotationConstant, Pixel_F backColor, vImage_Flags flags);
VIMAGE_EXPORT vImage_Error vImageRotate90_Planar8(const vImage_Buffer* src, const vImage_Buffer* dest,
                                                  uint8_t rotationConstant, Pixel_8 backColor, vImage_Flags flags);
// Mirrors left to right (Horizontal) or top to bottom (Vertical); src and dest may be the same
// buffer. The source must have the destination's size exactly (kvImageBufferSizeMismatch).
VIMAGE_EXPORT vImage_Error vImageHorizontalReflect_PlanarF(const vImage_Buffer* src, const vImage_Buffer* dest,
                                                           vImage_Flags flags);
VIMAGE_EXPORT vImage_Error vImageHorizontalReflect_Planar8(const vImage_Buffer* src, const vImage_Buffer* dest,
                                                           vImage_Flags flags);
VIMAGE_EXPORT vImage_Error vImageVerticalReflect_PlanarF(const vImage_Buffer* src, const vImage_Buffer* dest,
                                                         vImage_Flags flags);
VIMAGE_EXPORT vImage_Error vImageVerticalReflect_Planar8(const vImage_Buffer* src, const vImage_Buffer* dest,
                                                         vImage_Flags flags);

#ifdef __cplusplus
}
#endif

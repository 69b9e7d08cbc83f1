// The image buffer's storage, imports, per-plane work, exports and colour queries. The colour
// parameters and the building of the tables and the matrix are in CImageBufferColour.cpp.

#include "capture/ImgLib/CImageBuffer.h"

#include "capture/ImgLib/CImageBufferTables.h"
#include "capture/ImgLib/CSourceImage.h"
#include "capture/ImgLib/ImgLibThreads.h"
#include "capture/ImgLib/PlaneMemory.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>

namespace {

constexpr size_t kSpare = 16;

// A plane counts as empty by its data pointer alone; height and width are not consulted, so a
// descriptor must be reset as a whole when its block goes.
bool hasStorage(const vImage_Buffer& b) {
    return b.data != nullptr;
}

void errorLine(const char* operation, long result) {
    std::fprintf(stderr, "%s %ld\n", operation, result);
}

using Region = ImgLibRegion;
template <size_t N> using Regions = ImgLibRegions<N>;

// The parameters of one plane's task (on the caller's stack).
struct PlaneTask {
    // The task functions receive this record as a void pointer and cast it back. src and dest are
    // descriptors copied by value, so a task works on the same pixels but cannot change the
    // buffer's own height, width or pointer.
    MPCriticalRegionID regionF = nullptr;
    MPCriticalRegionID region8 = nullptr;
    vImage_Buffer src = kImgLibNoPlane;
    vImage_Buffer dest = kImgLibNoPlane;
    // Size of one 16-bit step in float terms, for example 1/65535; both the import and the export
    // task pass it to vImage.
    float scale = 0.0f;
    CHistogram* histogram = nullptr;
    // Histogram array number, counted from 1, unlike the plane indices, which count from 0.
    unsigned long channel = 0;
    const float* lut = nullptr;
    const uint8_t* lut8 = nullptr;
    // Input range of the float table: hi maps to its upper end and lo to its lower end.
    float hi = 1.0f;
    float lo = 0.0f;
};

// Each plane's regions, source and (when given) destination.
void setUp(PlaneTask (&p)[3], const MPCriticalRegionID (&regionF)[3], const MPCriticalRegionID (&region8)[3],
           const vImage_Buffer (&src)[3], const vImage_Buffer (*dest)[3] = nullptr) {
    // Both regions are filled in whatever the operation; which of them is entered is decided
    // later, in onPlane or in the task itself.
    for (int c = 0; c < 3; ++c) {
        p[c].regionF = regionF[c];
        p[c].region8 = region8[c];
        p[c].src = src[c];
        if (dest)
            p[c].dest = (*dest)[c];
    }
}

// The tasks get addresses into the caller's array, which therefore has to outlive them; this works
// because the run waits for all three before it returns.
void runPerPlane(TaskProc fn, PlaneTask (&p)[3]) {
    void* const args[3] = {&p[0], &p[1], &p[2]};
    ImgLibRunPerPlane(fn, args);
}

// The choice follows which of the buffer's own planes are touched. Imports and the 16-bit export
// need the float region alone, because their other side belongs to the caller.
enum PlaneRegions { kFloatRegion, kBothRegions, kByteRegion };

// One plane's vImage call under the plane's regions (float before 8-bit), skipped for a plane (or
// destination) without storage; a failure is written as the operation's line.
template <typename Call>
OSStatus onPlane(void* arg, PlaneRegions regions, bool toDest, const char* operation, Call call) {
    PlaneTask& p = *static_cast<PlaneTask*>(arg);
    Region first(regions == kByteRegion ? p.region8 : p.regionF);
    // Optional, so that the second region is entered on request but still held until the function
    // ends; a Region declared inside the if would be left before the vImage call.
    std::optional<Region> second;
    if (regions == kBothRegions)
        second.emplace(p.region8);
    if (hasStorage(p.src) && (!toDest || hasStorage(p.dest)))
        if (const vImage_Error e = call(p))
            errorLine(operation, long(e));
    // The result is noErr even after a failed call: the error line is the sole report, and the
    // other planes' tasks carry on regardless.
    return noErr;
}

} // namespace

// ---- The task functions, one per operation ----
namespace imagebuffer_tasks {

// The three tasks share one CHistogram and differ in their channel number, which is what keeps
// their counts apart.
OSStatus UpdateHistogramm(void* arg) {
    auto* p = static_cast<PlaneTask*>(arg);
    Region f(p->regionF);
    if (hasStorage(p->src))
        p->histogram->CalcHistogram(&p->src, p->channel);
    return noErr;
}

// Source and destination are the same descriptor, so the plane is mirrored in place and no second
// block is needed. The stringised name becomes the operation in the error line.
#define IMAGEBUFFER_FLIP(name, regions, call)                                                                          \
    OSStatus name(void* arg) {                                                                                         \
        return onPlane(arg, regions, false, #name, [](PlaneTask& p) { return call(&p.src, &p.src, kvImageNoFlags); }); \
    }
IMAGEBUFFER_FLIP(FlipHor_PlanarF, kFloatRegion, vImageHorizontalReflect_PlanarF)
IMAGEBUFFER_FLIP(FlipVer_PlanarF, kFloatRegion, vImageVerticalReflect_PlanarF)
IMAGEBUFFER_FLIP(FlipHor_Planar8, kByteRegion, vImageHorizontalReflect_Planar8)
IMAGEBUFFER_FLIP(FlipVer_Planar8, kByteRegion, vImageVerticalReflect_Planar8)
#undef IMAGEBUFFER_FLIP

OSStatus PlanarF_To_Planar8(void* arg) {
    // The limits are passed as maximum, then minimum: 1.0 becomes 255, 0.2 becomes 51, and values
    // outside the range are clipped. Both regions are needed because a float plane is read while
    // an 8-bit one is written.
    return onPlane(arg, kBothRegions, true, "PlanarF_To_Planar8", [](PlaneTask& p) {
        return vImageConvert_PlanarFtoPlanar8(&p.src, &p.dest, 1.0f, 0.0f, kvImageNoFlags);
    });
}

OSStatus Export_PlanarF_To_Planar16(void* arg) {
    // This conversion divides by the scale, so with 1/65535 a sample of 1.0 comes out as 65535.
    return onPlane(arg, kFloatRegion, true, "Export_PlanarF_To_Planar16",
                   [](PlaneTask& p) { return vImageConvert_FTo16U(&p.src, &p.dest, 0.0f, p.scale, kvImageNoFlags); });
}

OSStatus ApplyLut(void* arg) {
    // The table is told to have 4096 entries although it holds 4097 floats: interpolation reads an
    // entry together with the one after it, and the extra float serves the top end. The plane is
    // overwritten in place.
    return onPlane(arg, kFloatRegion, false, "ApplyLut", [](PlaneTask& p) {
        return vImageInterpolatedLookupTable_PlanarF(&p.src, &p.src, p.lut, CImageBuffer::kLutEntries - 1, p.hi, p.lo,
                                                     kvImageNoFlags);
    });
}

OSStatus ApplyLutAndExport(void* arg) {
    // vImage takes no length for this table and expects exactly 4096 bytes, so kLiveLutEntries
    // cannot be changed on its own.
    return onPlane(arg, kBothRegions, true, "ApplyLut", [](PlaneTask& p) {
        return vImageLookupTable_PlanarFtoPlanar8(&p.src, &p.dest, p.lut8, kvImageNoFlags);
    });
}

OSStatus Import_Planar16_To_PlanarF(void* arg) {
    // Here the scale multiplies, the reverse of the 16-bit export: with 1/4095 a sample of 4095
    // becomes 1.0.
    return onPlane(arg, kFloatRegion, true, "Import_Planar16_To_PlanarF",
                   [](PlaneTask& p) { return vImageConvert_16UToF(&p.src, &p.dest, 0.0f, p.scale, kvImageNoFlags); });
}

OSStatus Import_Planar8_To_PlanarF(void* arg) {
    return onPlane(arg, kFloatRegion, true, "Import_Planar8_To_PlanarF", [](PlaneTask& p) {
        return vImageConvert_Planar8toPlanarF(&p.src, &p.dest, 1.0f, 0.0f, kvImageNoFlags);
    });
}

} // namespace imagebuffer_tasks

namespace tasks = imagebuffer_tasks;

// ---- Life cycle and storage ----

CImageBuffer::CImageBuffer() : scratch_(std::make_unique<Tables>()) {
    // The planes must read as empty before anything else uses them, since Allocate, Free and the
    // pixel operations all judge them by their descriptors.
    for (int c = 0; c < 3; ++c) {
        planesF[c] = kImgLibNoPlane;
        planes8[c] = kImgLibNoPlane;
    }
    std::memset(colorMatrix, 0, sizeof colorMatrix);
    std::memset(lut, 0, sizeof lut);
    std::memset(lutLive, 0, sizeof lutLive);
    for (int c = 0; c < 3; ++c) {
        MPCreateCriticalRegion(&regionF[c]);
        MPCreateCriticalRegion(&region8[c]);
    }
    MPCreateCriticalRegion(&tablesRegion_);
    MPCreateCriticalRegion(&rebuildRegion_);
    // Comes last because a rebuild needs the scratch tables and the regions created above.
    Rebuild(true);
}

CImageBuffer::~CImageBuffer() {
    // Freeing enters the plane regions, so it has to happen before they are deleted.
    Free();
    for (int c = 0; c < 3; ++c) {
        MPDeleteCriticalRegion(regionF[c]);
        MPDeleteCriticalRegion(region8[c]);
    }
    MPDeleteCriticalRegion(tablesRegion_);
    MPDeleteCriticalRegion(rebuildRegion_);
}

// If the 8-bit planes cannot be had, the float planes just made are kept; a caller that gives up
// must still call Free.
OSStatus CImageBuffer::Allocate(unsigned long height, unsigned long width) {
    if (const OSStatus e = Allocate_PlanarF(height, width))
        return e;
    return Allocate_Planar8(height, width);
}

namespace {

// A plane of height × width samples of `size` bytes, rows of width samples, 16 spare bytes.
bool createPlane(vImage_Buffer& plane, unsigned long height, unsigned long width, size_t size) {
    // The sample count is checked for overflow before allocating, because a wrapped product would
    // yield a small block behind a descriptor claiming the full size.
    size_t samples = 0;
    void* block = __builtin_mul_overflow(size_t(height), size_t(width), &samples)
                      ? nullptr
                      : ImgLibAllocateArray(samples, size, kSpare);
    if (!block) {
        plane = kImgLibNoPlane;
        return false;
    }
    // Rows are packed without padding: 640 float samples give 2560 row bytes.
    plane = vImage_Buffer{block, height, width, size_t(width) * size};
    return true;
}

// Resetting the descriptor along with the free keeps a later Free from releasing the same block
// twice.
void releasePlane(vImage_Buffer& plane) {
    std::free(plane.data);
    plane = kImgLibNoPlane;
}

} // namespace

OSStatus CImageBuffer::Allocate_PlanarF(unsigned long height, unsigned long width) {
    for (int c = 0; c < 3; ++c) {
        // The outcome is carried out of the inner block so that the plane's region is left before
        // Free_PlanarF enters all three. Entering red while still holding green or blue would
        // break the fixed order.
        bool ok;
        {
            Region r(regionF[c]);
            ok = createPlane(planesF[c], height, width, sizeof(float));
        }
        if (!ok) {
            // Also releases the planes made in earlier rounds, so the kind ends up either complete
            // or empty.
            Free_PlanarF();
            return memFullErr;
        }
    }
    return noErr;
}

OSStatus CImageBuffer::Allocate_Planar8(unsigned long height, unsigned long width) {
    for (int c = 0; c < 3; ++c) {
        bool ok;
        {
            Region r(region8[c]);
            ok = createPlane(planes8[c], height, width, 1);
        }
        if (!ok) {
            Free_Planar8();
            return memFullErr;
        }
    }
    return noErr;
}

void CImageBuffer::Free() {
    Free_PlanarF();
    Free_Planar8();
}

// The regions are taken one at a time, not together, and empty planes are passed over, so repeated
// calls do no harm.
void CImageBuffer::Free_PlanarF() {
    for (int c = 0; c < 3; ++c) {
        Region r(regionF[c]);
        if (hasStorage(planesF[c]))
            releasePlane(planesF[c]);
    }
}

void CImageBuffer::Free_Planar8() {
    for (int c = 0; c < 3; ++c) {
        Region r(region8[c]);
        if (hasStorage(planes8[c]))
            releasePlane(planes8[c]);
    }
}

void CImageBuffer::Get_PlanarF(vImage_Buffer* out[3]) const {
    for (int c = 0; c < 3; ++c)
        *out[c] = planesF[c];
}

// The descriptors held before are overwritten without being freed; a caller must release them or
// take them out first.
void CImageBuffer::Set_PlanarF(vImage_Buffer* in[3]) {
    for (int c = 0; c < 3; ++c)
        planesF[c] = *in[c];
}

// Get_PlanarF followed by this call moves the storage out to the caller, who then has to free it.
void CImageBuffer::Clear_PlanarF() {
    for (int c = 0; c < 3; ++c)
        planesF[c] = kImgLibNoPlane;
}

// The pointers lead to the live descriptors, so a later rotation, Free or Set_PlanarF shows
// through them.
void CImageBuffer::GetImage_F(vImage_Buffer* out[3]) {
    for (int c = 0; c < 3; ++c)
        out[c] = &planesF[c];
}

// ---- Import ----

void CImageBuffer::ImportImage(CSourceImage& source) {
    {
        // ApplyLut reads this flag under the same region. The region is left before the import
        // starts, so the tables are not locked while pixels are converted.
        Region t(tablesRegion_);
        grayImage = source.IsGrey();
    }
    switch (source.GetKind()) {
    case CSourceImage::kKind8:
        Import_Planar8_To_PlanarF(source.GetPlanes8());
        break;
    case CSourceImage::kKind16:
        Import_Planar16_To_PlanarF(source.GetPlanes16(), 16);
        break;
    // Another kind leaves the float planes as they were, although the grey flag has already been
    // taken over.
    default:
        break;
    }
}

void CImageBuffer::Import_Planar8_To_PlanarF(vImage_Buffer (&src)[3]) {
    PlaneTask p[3];
    setUp(p, regionF, region8, src, &planesF);
    runPerPlane(tasks::Import_Planar8_To_PlanarF, p);
}

void CImageBuffer::Import_Planar16_To_PlanarF(vImage_Buffer (&src)[3], unsigned long bits) {
    if (bits < 1 || bits > 16) {
        errorLine("Import_Planar16_To_PlanarF", paramErr);
        return;
    }
    // For 12 bits, 65535 >> 4 is 4095, so full scale becomes 1.0. The range check above keeps the
    // shift between 0 and 15; a shift of 16 would leave 0 to divide by.
    const float scale = 1.0f / float(65535u >> (16 - bits));
    PlaneTask p[3];
    setUp(p, regionF, region8, src, &planesF);
    for (int c = 0; c < 3; ++c)
        p[c].scale = scale;
    runPerPlane(tasks::Import_Planar16_To_PlanarF, p);
}

void CImageBuffer::Import_Planar16_To_PlanarF(void* planes[3], unsigned long bits) {
    // The lower limit is 9, not 1 as in the other overload, because the row size below is worked
    // out from the depth and samples here are 16-bit words; 8 bits would give one byte per sample.
    if (bits < 9 || bits > 16) {
        errorLine("Import_Planar16_To_PlanarF", paramErr);
        return;
    }
    void* red = planes[0];
    // All three tasks may then read the same red block at once, which is fine because an import
    // does not write to its source.
    void* green = planes[1] ? planes[1] : red;
    void* blue = planes[2] ? planes[2] : red;
    // The size is the float planes' (red's): the frame must have it.
    const vImagePixelCount height = planesF[0].height, width = planesF[0].width;
    // Depths 9 to 16 all round up to 2 bytes, so a 640-sample row is 1280 bytes.
    const size_t rowBytes = size_t((bits + 7) / 8) * width;
    vImage_Buffer src[3] = {
        {red, height, width, rowBytes}, {green, height, width, rowBytes}, {blue, height, width, rowBytes}};
    Import_Planar16_To_PlanarF(src, bits);
}

// ---- Pixel work ----

void CImageBuffer::UpdateHistogramm() {
    PlaneTask p[3];
    setUp(p, regionF, region8, planesF);
    for (int c = 0; c < 3; ++c) {
        p[c].histogram = &histogram;
        p[c].channel = static_cast<unsigned long>(c + 1);
    }
    runPerPlane(tasks::UpdateHistogramm, p);
}

namespace {

// The planes argument picks what is mirrored, while the task function picks the region; the two
// must be of the same kind, float or 8-bit.
void onePlanePerTask(TaskProc fn, const vImage_Buffer (&planes)[3], const MPCriticalRegionID (&regionF)[3],
                     const MPCriticalRegionID (&region8)[3]) {
    PlaneTask p[3];
    setUp(p, regionF, region8, planes);
    runPerPlane(fn, p);
}

} // namespace

void CImageBuffer::FlipHor_PlanarF() {
    onePlanePerTask(tasks::FlipHor_PlanarF, planesF, regionF, region8);
}

void CImageBuffer::FlipVer_PlanarF() {
    onePlanePerTask(tasks::FlipVer_PlanarF, planesF, regionF, region8);
}

void CImageBuffer::FlipHor_Planar8() {
    onePlanePerTask(tasks::FlipHor_Planar8, planes8, regionF, region8);
}

void CImageBuffer::FlipVer_Planar8() {
    onePlanePerTask(tasks::FlipVer_Planar8, planes8, regionF, region8);
}

void CImageBuffer::PlanarF_To_Planar8() {
    PlaneTask p[3];
    setUp(p, regionF, region8, planesF, &planes8);
    runPerPlane(tasks::PlanarF_To_Planar8, p);
}

void CImageBuffer::Export_PlanarF_To_Planar16(vImage_Buffer* dest[3]) {
    // Checked for all three up front, because onPlane would skip just the empty one and leave the
    // caller with a partial image.
    if (!hasStorage(*dest[0]) || !hasStorage(*dest[1]) || !hasStorage(*dest[2]))
        return;
    PlaneTask p[3];
    setUp(p, regionF, region8, planesF);
    for (int c = 0; c < 3; ++c) {
        p[c].dest = *dest[c];
        p[c].scale = 1.0f / 65535.0f;
    }
    runPerPlane(tasks::Export_PlanarF_To_Planar16, p);
}

void CImageBuffer::ApplyLut() {
    // The tables and the levels stay as they are for the whole pass.
    Region t(tablesRegion_);
    // Grey treatment applies when either the mode is switched on or the imported source was grey.
    const bool grey = grayMode || grayImage;
    // The black adjustment moves the lower end of the input range for grey images alone: levelLo
    // 0.10 with an adjustment of 0.05 starts the table at 0.15.
    const float lo = grey ? levelLo + blackAdjustment : levelLo;
    PlaneTask p[3];
    setUp(p, regionF, region8, planesF);
    for (int c = 0; c < 3; ++c) {
        // A pointer into the live table, not a copy, which is why the tables' region stays held
        // until the tasks have finished.
        p[c].lut = lut[c];
        p[c].hi = levelHi;
        p[c].lo = lo;
    }
    // This thread waits here while holding the tables' region, so a task must not enter that
    // region itself: each would wait for the other.
    runPerPlane(tasks::ApplyLut, p);
}

void CImageBuffer::ApplyLutAndExport() {
    // The levels are not passed on, since the 8-bit tables cover the fixed range 0.0 to 1.0.
    Region t(tablesRegion_);
    PlaneTask p[3];
    setUp(p, regionF, region8, planesF, &planes8);
    for (int c = 0; c < 3; ++c)
        p[c].lut8 = lutLive[c];
    runPerPlane(tasks::ApplyLutAndExport, p);
}

// ---- On the calling thread ----

namespace {

void multiply(vImage_Buffer (&planes)[3], const float* matrix) {
    // The same planes serve as source and destination. The matrix has a row per source channel, so
    // new red is red × m[0] + green × m[3] + blue × m[6]; the null arguments mean no bias is added
    // before or after.
    const vImage_Buffer* io[3] = {&planes[0], &planes[1], &planes[2]};
    if (const vImage_Error e = vImageMatrixMultiply_PlanarF(io, io, 3, 3, matrix, nullptr, nullptr, kvImageNoFlags))
        errorLine("ApplyMatrix", long(e));
}

} // namespace

void CImageBuffer::ApplyMatrix() {
    if (!hasStorage(planesF[0]) || !hasStorage(planesF[1]) || !hasStorage(planesF[2]))
        return;
    // The tables' region comes before the plane regions, the same order as in ApplyLut; reversing
    // it here could deadlock the two.
    Region t(tablesRegion_);
    Regions<3> f(regionF);
    multiply(planesF, &colorMatrix[0][0]);
}

void CImageBuffer::ApplyMatrix(const float* matrix) {
    if (!matrix || !hasStorage(planesF[0]) || !hasStorage(planesF[1]) || !hasStorage(planesF[2]))
        return;
    // Float regions first, then 8-bit, each red, green, blue: the order the per-plane tasks follow
    // as well. The tables' region is not needed because the matrix is the caller's.
    const MPCriticalRegionID all[6] = {regionF[0], regionF[1], regionF[2], region8[0], region8[1], region8[2]};
    Regions<6> r(all);
    multiply(planesF, matrix);
}

void CImageBuffer::MakeBWImage() {
    {
        // Scoped so that the tables are free again during the pixel loop. Only grayMode counts
        // here; a grey source image alone does not trigger the conversion.
        Region t(tablesRegion_);
        if (!grayMode)
            return;
    }
    if (!hasStorage(planesF[0]) || !hasStorage(planesF[1]) || !hasStorage(planesF[2]))
        return;
    Regions<3> f(regionF);
    const vImage_Buffer& r = planesF[0];
    for (vImagePixelCount y = 0; y < r.height; ++y) {
        // Rows are stepped in bytes, so the pointer is advanced as bytes before it becomes a float
        // pointer. __restrict promises that the three planes do not share storage.
        float* __restrict red =
            reinterpret_cast<float*>(static_cast<uint8_t*>(planesF[0].data) + y * planesF[0].rowBytes);
        float* __restrict green =
            reinterpret_cast<float*>(static_cast<uint8_t*>(planesF[1].data) + y * planesF[1].rowBytes);
        float* __restrict blue =
            reinterpret_cast<float*>(static_cast<uint8_t*>(planesF[2].data) + y * planesF[2].rowBytes);
        for (vImagePixelCount x = 0; x < r.width; ++x) {
            // All three samples are read before any is overwritten. The double constants keep the
            // sum in double until the single rounding to float: (1.0, 0.5, 0.0) gives 0.299 +
            // 0.2935 = 0.5925.
            const float v = float((0.299 * red[x] + 0.587 * green[x]) + 0.114 * blue[x]);
            red[x] = green[x] = blue[x] = v;
        }
    }
}

void CImageBuffer::Export_Planar8_To_RGB8(vImage_Buffer& dest) {
    if (!hasStorage(planes8[0]) || !hasStorage(planes8[1]) || !hasStorage(planes8[2]) || !hasStorage(dest))
        return;
    // These regions cover the source planes; dest belongs to the caller, who must keep others from
    // using it meanwhile.
    Regions<3> b(region8);
    // The red plane stands in for the alpha source; alpha is left (the pad byte is the platform's).
    if (const vImage_Error e = vImageConvert_Planar8toARGB8888(&planes8[0], &planes8[0], &planes8[1], &planes8[2],
                                                               &dest, kvImageLeaveAlphaUnchanged))
        errorLine("Export_Planar8_To_RGB8", long(e));
}

namespace {

// Turns one plane into a new block; on any failure the plane keeps its storage and size.
OSStatus rotatePlane(vImage_Buffer& plane, int rotation, size_t sampleSize, const char* operation) {
    const bool swap = rotation == 1 || rotation == 3;
    // An odd number of quarter turns exchanges the sides: 480 rows of 640 become 640 rows of 480.
    // Rotation 0 keeps the shape but still goes through a new block.
    const vImagePixelCount h = swap ? plane.width : plane.height, w = swap ? plane.height : plane.width;
    void* block = ImgLibAllocateArray(size_t(h) * size_t(w), sampleSize, kSpare);
    if (!block)
        return memFullErr;
    const vImage_Buffer turned{block, h, w, size_t(w) * sampleSize};
    // The sample size selects the vImage call, so it must be either sizeof(float) or 1.
    const vImage_Error e = sampleSize == sizeof(float)
                               ? vImageRotate90_PlanarF(&plane, &turned, uint8_t(rotation), 0.0f, kvImageNoFlags)
                               : vImageRotate90_Planar8(&plane, &turned, uint8_t(rotation), 0, kvImageNoFlags);
    if (e != kvImageNoError) {
        errorLine(operation, long(e));
        std::free(block);
        return OSStatus(e);
    }
    // The old block goes only after the turn has succeeded, so sample pointers taken earlier are
    // no longer valid from here on.
    std::free(plane.data);
    plane = turned;
    return noErr;
}

OSStatus rotateKind(vImage_Buffer (&planes)[3], const MPCriticalRegionID (&regions)[3], int rotation, size_t sampleSize,
                    const char* operation) {
    // All three regions are held for the whole turn, so code that enters them does not meet planes
    // of mixed orientation while it runs.
    Regions<3> r(regions);
    if (!hasStorage(planes[0]) || !hasStorage(planes[1]) || !hasStorage(planes[2]))
        return noErr;
    // A failure on green leaves red already turned, so after a quarter turn the planes can differ
    // in shape; the caller has to act on the code.
    for (int c = 0; c < 3; ++c)
        if (const OSStatus e = rotatePlane(planes[c], rotation, sampleSize, operation))
            return e;
    return noErr;
}

} // namespace

// Turns the float planes alone; RotateImage_8 must be called with the same rotation to keep the
// 8-bit planes in step.
OSStatus CImageBuffer::RotateImage_F(int rotation) {
    return rotateKind(planesF, regionF, rotation, sizeof(float), "Rotate_F");
}

OSStatus CImageBuffer::RotateImage_8(int rotation) {
    return rotateKind(planes8, region8, rotation, 1, "Rotate_8");
}

// ---- Colour queries ----

void CImageBuffer::GetColorValue_8(Point point, unsigned char* red, unsigned char* green, unsigned char* blue) const {
    // Bounds and storage are judged by the red plane, which stands for all three. The outputs may
    // stay unwritten, so callers should set them beforehand.
    const vImage_Buffer& r = planes8[0];
    if (!hasStorage(r) || point.h < 0 || point.v < 0 || vImagePixelCount(point.h) >= r.width ||
        vImagePixelCount(point.v) >= r.height)
        return;
    const size_t h = size_t(point.h), v = size_t(point.v);
    *red = static_cast<const uint8_t*>(planes8[0].data)[v * planes8[0].rowBytes + h];
    *green = static_cast<const uint8_t*>(planes8[1].data)[v * planes8[1].rowBytes + h];
    *blue = static_cast<const uint8_t*>(planes8[2].data)[v * planes8[2].rowBytes + h];
}

void CImageBuffer::GetImageColor_F(Point point, short size, double* red, double* green, double* blue) const {
    const vImage_Buffer& r = planesF[0];
    auto sample = [&](int c, long x, long y) {
        const vImage_Buffer& p = planesF[c];
        // The row offset is in bytes, while x then indexes floats.
        return double(reinterpret_cast<const float*>(static_cast<const uint8_t*>(p.data) + size_t(y) * p.rowBytes)[x]);
    };
    // An empty plane gets size 0, so the single-sample path returns early and the averaging loops
    // below do not run.
    const long width = hasStorage(r) ? long(r.width) : 0, height = hasStorage(r) ? long(r.height) : 0;
    if (size <= 2) {
        if (point.h < 0 || point.v < 0 || point.h >= width || point.v >= height)
            return;
        *red = sample(0, point.h, point.v);
        *green = sample(1, point.h, point.v);
        *blue = sample(2, point.h, point.v);
        return;
    }
    // Sizes 3 and 4 both give 1, a square of side 3; 5 and 6 give 2, a square of side 5.
    const long half = (long(size) - 1) / 2;
    long left = long(point.h) - half, top = long(point.v) - half;
    if (left < 0)
        left = 0;
    if (top < 0)
        top = 0;
    // Both ends are inclusive. At the corner (0, 0) with size 5 the square shrinks to columns and
    // rows 0 to 2.
    const long right = std::min(long(point.h) + half, width - 1), bottom = std::min(long(point.v) + half, height - 1);
    double sums[3] = {0, 0, 0};
    long count = 0;
    for (long y = top; y <= bottom; ++y)
        for (long x = left; x <= right; ++x) {
            for (int c = 0; c < 3; ++c)
                sums[c] += sample(c, x, y);
            // Dividing by the samples actually visited keeps the mean right at the edges: 9 in
            // that corner, not 25.
            ++count;
        }
    *red = count ? sums[0] / double(count) : 0.0;
    *green = count ? sums[1] / double(count) : 0.0;
    *blue = count ? sums[2] / double(count) : 0.0;
}

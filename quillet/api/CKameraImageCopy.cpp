// What the worker does to a finished image besides the processing steps: the 8-bit conversion, the
// software region cut, the descriptor fields it hands on and the copy of a compressed frame.
#include "quillet/api/CKamera.h"
#include "quillet/api/ImageCopy.h"
#include "quillet/pipeline/ImageRecords.h"
#include "quillet/pipeline/ImageStats.h"

#include <algorithm>
#include <cstring>

namespace {
// The step code that marks a region cut in a process list; HasSoftwareRoiInProcessList looks for
// nothing else.
constexpr uint32_t kSoftwareRegionStep = 46;
} // namespace

// Both images must agree in size and type, or the target is left as it was. The caller sets
// dst->Bits beforehand, because the shift comes from it: 12 bits to 8 bits gives a shift of 4.
void CKamera::wandel_16_8(QLET_IMAGE* src, QLET_IMAGE* dst) {
    if (src == nullptr || dst == nullptr || src->Width != dst->Width || src->Height != dst->Height ||
        src->Type != dst->Type)
        return;
    const int shift = src->Bits - dst->Bits;
    const auto plane = [&](void* from, void* to) {
        if (from != nullptr && to != nullptr)
            wandel16_8(static_cast<const uint16_t*>(from), src->Width, src->Height, shift, static_cast<uint8_t*>(to));
    };
    if (src->Type == QLET_IMAGE_COLOR) {
        plane(src->pRed, dst->pRed);
        plane(src->pGreen, dst->pGreen);
        plane(src->pBlue, dst->pBlue);
    } else {
        plane(src->pData, dst->pData);
    }
    dst->MaxValue = 255;
    dst->BayerCode = src->BayerCode;
    dst->RawCorrection = src->RawCorrection;
    dst->DefectsCorrected = src->DefectsCorrected;
    dst->Interpolated = src->Interpolated;
    dst->ExposureTicks = src->ExposureTicks;
    dst->SecondExposure = src->SecondExposure;
}

int CKamera::HasSoftwareRoiInProcessList(const PROCESS_PARA_INTERN* proc) {
    if (proc == nullptr)
        return 0;
    for (uint32_t step : proc->ProcessList) {
        if (step == kSoftwareRegionStep)
            return 1;
    }
    return 0;
}

int CKamera::doSoftRoi(QLET_IMAGE* image, PROCESS_PARA_INTERN proc) {
    // Software subsampling takes precedence over hardware binning on each axis, and 1 stands for
    // neither: subSampX 2 with hwBinX 4 gives a factor of 2.
    const int fx = subSampX > 1 ? subSampX : hwBinX > 1 ? hwBinX : 1;
    const int fy = subSampY > 1 ? subSampY : hwBinY > 1 ? hwBinY : 1;
    return calculateSoftwareRoi(image, fx, fy, proc.SoftwarePart);
}

void CKamera::kopier_img(const QLET_IMAGE* src, QLET_IMAGE* dst) {
    if (src == nullptr || dst == nullptr || src == dst)
        return;
    constexpr size_t first = offsetof(QLET_IMAGE, BayerCode);
    constexpr size_t end = offsetof(QLET_IMAGE, MaxValue) + sizeof(uint32_t);
    // The copy relies on the order in which QLET_IMAGE declares its fields. A field inserted in
    // this range stops the build here instead of being copied unnoticed.
    static_assert(end - first == 7 * sizeof(int32_t), "seven fields from the frame format to the maximum");
    std::memcpy(reinterpret_cast<uint8_t*>(dst) + first, reinterpret_cast<const uint8_t*>(src) + first, end - first);
}

uint64_t copy_jpeg_frame(const void* frame, uint64_t frameBytes, QLET_IMAGE* target) {
    if (frame == nullptr || target == nullptr || target->Width <= 0 || target->Height <= 0)
        return 0;
    // A target that is not grey takes the byte stream in its green plane alone.
    void* plane = target->Type == QLET_IMAGE_GRAY ? target->pData : target->pGreen;
    if (plane == nullptr)
        return 0;
    // The room is counted as one byte per pixel, so a 640 x 480 target takes at most 307200 bytes.
    // A longer frame is cut there, and the returned count tells how much was written.
    const uint64_t room = uint64_t(target->Width) * uint64_t(target->Height);
    const uint64_t n = std::min(frameBytes, room);
    std::memcpy(plane, frame, size_t(n));
    return n;
}

bool is_jpeg_frame(const void* frame, uint64_t frameBytes) {
    if (frame == nullptr || frameBytes < 2)
        return false;
    const auto* b = static_cast<const uint8_t*>(frame);
    // A JPEG stream opens with the start-of-image marker FF D8, so two bytes are enough to decide.
    return b[0] == 0xFF && b[1] == 0xD8;
}

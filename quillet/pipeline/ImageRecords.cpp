#include "quillet/pipeline/ImageRecords.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "quillet/pipeline/CImageProcessing.h"

namespace {

constexpr uint32_t kCodeSoftwareRegion = 46;

bool hasShadingTable(const QLET_SHADING_DATA* d) { return d && (d->pGain || d->pOffset); }

int32_t toInt32(long v) { return static_cast<int32_t>(std::clamp<long>(v, INT32_MIN, INT32_MAX)); }

// Rows y .. y + h - 1, columns x .. x + w - 1 of a W-sample-wide plane to its start as rows of w samples.
// Every target lies at or before its source, so moving rows from the top never overwrites a row still to
// be moved.
void cutPlane(void* plane, long long W, long long x, long long y, long long w, long long h, long long bytes) {
    uint8_t* base = static_cast<uint8_t*>(plane);
    for (long long r = 0; r < h; ++r)
        std::memmove(base + r * w * bytes, base + ((y + r) * W + x) * bytes, static_cast<size_t>(w * bytes));
}

long long dibRowBytes(long long width) { return (3 * width + 3) & ~3LL; }

// The same cut on a bottom-up 24-bit bitmap: image row t is stored as bitmap row H - 1 - t, rows padded to
// four bytes. Bitmap row j of the cut holds image row y + h - 1 - j, which sits at old bitmap row
// H - y - h + j; rows get the new padding (zeros).
void cutDib(void* dib, long long W, long long H, long long x, long long y, long long w, long long h) {
    uint8_t* base = static_cast<uint8_t*>(dib);
    const long long oldStride = dibRowBytes(W);
    const long long newStride = dibRowBytes(w);
    for (long long j = 0; j < h; ++j) {
        uint8_t* to = base + j * newStride;
        std::memmove(to, base + (H - y - h + j) * oldStride + 3 * x, static_cast<size_t>(3 * w));
        std::memset(to + 3 * w, 0, static_cast<size_t>(newStride - 3 * w));
    }
}

}  // namespace

// Counts the steps of the list up to the first 0 or 20 codes into raw-type steps (raw and defect steps),
// interpolations, colour steps and DIB steps (null counters are skipped). Returns the error bits: order or
// repetition, missing data (the shading data only with checkData), DIB step not last. A missing record
// counts as missing data.
int kanaele(const PROCESS_PARA_INTERN* prm, int* rawSteps, int* interpolations, int* colourSteps, int* dibSteps,
            bool checkData) {
    int raw = 0, defect = 0, interp = 0, colour = 0, rawMatrix = 0, dib = 0;
    int greyNoise = 0, bayerNoise = 0, colourNoise = 0;
    int err = 0;
    if (!prm) {
        err = kStepListNoData;
    } else {
        int n = 0;
        while (n < kMaxSteps && prm->ProcessList[n] != 0) ++n;
        for (int k = 0; k < n; ++k) {
            const auto rawAfterLaterStages = [&] {
                if (colour || interp || greyNoise || bayerNoise) err |= kStepListOrder;
            };
            const auto needs = [&](const void* data) {
                if (!data) err |= kStepListNoData;
            };
            switch (prm->ProcessList[k]) {
            case 3:
            case 4:
                if (checkData && !hasShadingTable(prm->pShadingData)) err |= kStepListNoData;
                [[fallthrough]];
            case 1:
            case 2:
                rawAfterLaterStages();
                ++raw;
                break;
            case 5:
            case 6:
                needs(prm->pBlemishData);
                rawAfterLaterStages();
                ++defect;
                break;
            case 7:
            case 8:
            case 30:
            case 31:
            case 44:
            case 45:
                if (colour) err |= kStepListOrder;
                ++interp;
                break;
            case 10: ++colour; break;
            case 11:
                needs(prm->pTable1);
                ++colour;
                break;
            case 12:
                needs(prm->pTable2);
                ++colour;
                break;
            case 13:
                needs(prm->pTable3);
                ++colour;
                break;
            case 14:
                needs(prm->pMatrix18);
                ++colour;
                break;
            case 15:
                needs(prm->pColorMatrix);
                if (rawMatrix) err |= kStepListNoData;
                ++colour;
                break;
            case 32:
            case 33:
                needs(prm->pColorMatrix);
                if (colour || interp) err |= kStepListOrder;
                ++rawMatrix;
                break;
            case 34:
                // The software region code after it is no step.
                if (k + 1 < n && prm->ProcessList[k + 1] != kCodeSoftwareRegion) err |= kStepListDibLast;
                ++dib;
                break;
            case 35:
            case 36:
            case 37:
                if (colour || interp || bayerNoise) err |= kStepListOrder;
                ++greyNoise;
                break;
            case 38:
            case 39:
            case 40:
                if (colour || interp || greyNoise) err |= kStepListOrder;
                ++bayerNoise;
                break;
            case 41:
            case 42:
            case 43:
                if ((raw && !interp) || colour) err |= kStepListOrder;
                ++colourNoise;
                break;
            // The shortcuts stand for the steps the acquisition puts in their place.
            case 100:
            case 102:
                raw = 1;
                defect = 1;
                break;
            case 101:
            case 103:
                raw = 1;
                defect = 1;
                interp = 1;
                break;
            default: break;
            }
        }
        if (interp > 1 || raw > 1 || defect > 1 || rawMatrix > 1 || greyNoise > 1 || bayerNoise > 1 ||
            colourNoise > 1)
            err |= kStepListOrder;
    }
    if (rawSteps) *rawSteps = raw + defect;
    if (interpolations) *interpolations = interp;
    if (colourSteps) *colourSteps = colour;
    if (dibSteps) *dibSteps = dib;
    return err;
}

// Size, depth and type of the image the list makes from a width x height image of the given depth and
// type: the input's without interpolation or colour steps, else a colour image of the processing region's
// output size. 0; 2 without records or for an invalid region (info then unchanged). The list's error bits do
// not change the result.
int GetImgInfo(long width, long height, long bits, long type, const PROCESS_PARA_INTERN* prm,
               QLET_IMAGE_INFO* info) {
    if (!prm || !info) return kResultBad;
    int raw = 0, interp = 0, colour = 0, dib = 0;
    kanaele(prm, &raw, &interp, &colour, &dib, true);
    long w = width;
    long h = height;
    if (interp > 0 || colour > 0) {
        if (!region_output_size(prm->ImagePart, width, height, &w, &h)) return kResultBad;
        type = QLET_IMAGE_COLOR;
    }
    info->Width = toInt32(w);
    info->Height = toInt32(h);
    info->Bits = toInt32(bits);
    info->BytesPerSample = toInt32((std::clamp<long>(bits, 0, 64) + 7) / 8);
    info->Type = toInt32(type);
    return 0;
}

int GetImageInfo(QLET_IMAGE image, PROCESS_PARA_INTERN prm, QLET_IMAGE_INFO* info) {
    return GetImgInfo(image.Width, image.Height, image.Bits, image.Type, &prm, info);
}

// Whether a running online acquisition can take the next list: 0 same output kind (grey or colour) and
// DIB count; 2 only the kind differs; 4 only the DIB count; 6 both; 1 when either list has error bits or a
// record is missing.
int vergl_online(const PROCESS_PARA_INTERN* running, const PROCESS_PARA_INTERN* next) {
    if (!running || !next) return 1;
    int rawA = 0, interpA = 0, colourA = 0, dibA = 0;
    int rawB = 0, interpB = 0, colourB = 0, dibB = 0;
    const int errA = kanaele(running, &rawA, &interpA, &colourA, &dibA, false);
    const int errB = kanaele(next, &rawB, &interpB, &colourB, &dibB, false);
    if (errA || errB) return 1;
    const bool colourOutA = interpA > 0 || colourA > 0;
    const bool colourOutB = interpB > 0 || colourB > 0;
    return (colourOutA != colourOutB ? 2 : 0) | (dibA != dibB ? 4 : 0);
}

// Cuts the software region (in sensor samples, reduced by the acquisition's factors; x and y rounded down
// to even) out of the image in place: grey and colour planes and bitmaps alike. Factors below 1 count as
// 1. 0; 2 (image unchanged) for a missing image or plane, a fifth value below 1, an empty cut, a cut not
// inside the image, a depth outside 1..16 bits or an unknown image type.
int calculateSoftwareRoi(QLET_IMAGE* image, int factorX, int factorY, QLET_IMAGE_PART region) {
    if (!image || region.Divisor <= 0) return kResultBad;
    const long long fx = std::max(factorX, 1);
    const long long fy = std::max(factorY, 1);
    const long long w = region.Width / fx;
    const long long h = region.Height / fy;
    const long long x = (region.X / fx) & ~1LL;
    const long long y = (region.Y / fy) & ~1LL;
    const long long W = image->Width;
    const long long H = image->Height;
    if (x < 0 || y < 0 || w <= 0 || h <= 0 || x + w > W || y + h > H) return kResultBad;
    if (w == W && h == H) return 0;
    const long long bytes = (static_cast<long long>(image->Bits) + 7) / 8;
    const bool depthOk = image->Bits >= 1 && image->Bits <= 16;
    switch (image->Type) {
    case QLET_IMAGE_GRAY:
        if (!image->pData || !depthOk) return kResultBad;
        cutPlane(image->pData, W, x, y, w, h, bytes);
        break;
    case QLET_IMAGE_COLOR:
        if (!image->pRed || !image->pGreen || !image->pBlue || !depthOk) return kResultBad;
        cutPlane(image->pRed, W, x, y, w, h, bytes);
        cutPlane(image->pGreen, W, x, y, w, h, bytes);
        cutPlane(image->pBlue, W, x, y, w, h, bytes);
        break;
    case QLET_IMAGE_DIB:
        if (!image->pData) return kResultBad;
        cutDib(image->pData, W, H, x, y, w, h);
        break;
    default: return kResultBad;
    }
    image->Width = static_cast<int32_t>(w);
    image->Height = static_cast<int32_t>(h);
    return 0;
}

// The sizes of work images A and B and of the processing region limited to a decoded DNG frame.
void CImageProcessing::setzdimension_dng(int width, int height) {
    imageA_.Width = std::min(imageA_.Width, width);
    imageA_.Height = std::min(imageA_.Height, height);
    imageB_.Width = std::min(imageB_.Width, width);
    imageB_.Height = std::min(imageB_.Height, height);
    prm_.ImagePart.Width = std::min(prm_.ImagePart.Width, width);
    prm_.ImagePart.Height = std::min(prm_.ImagePart.Height, height);
}

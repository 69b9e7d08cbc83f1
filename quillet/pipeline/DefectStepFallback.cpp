// The defect correction step for builds without the defect operations' own file: a weak definition that
// the full one (with the searches, text files and editing commands) replaces at link time. It runs the same
// correction: checks, copy, list from the caller's buffer, block 501, interface method 504 or 509.

#include <cstring>

#include "dravolinex/interfaces/TolunInterpolationsInterface.h"
#include "quillet/pipeline/CImageProcessing.h"

__attribute__((weak)) int CImageProcessing::BlemishKorrektur(QLET_IMAGE* in, int variant, QLET_BLEMISH_DATA* list,
                                                             QLET_IMAGE* out, long value1, long value2) {
    if (in == nullptr || out == nullptr || list == nullptr || list->pData == nullptr || list->Length <= 0) return 2;
    if (in->Width <= 0 || in->Height <= 0 || in->pData == nullptr || out->pData == nullptr ||
        in->Type != out->Type || in->Width != out->Width || in->Height != out->Height || in->Bits != out->Bits)
        return 2;
    if (in->pData != out->pData)
        std::memmove(out->pData, in->pData,
                     static_cast<size_t>(in->Width) * static_cast<size_t>(in->Height) * sizeof(uint16_t));
    if (blemish_.ReadFromBuffer(list->Length / 2, list->pData) != 0) return 2;
    if (bv_ != nullptr) {
        int ints[64] = {};
        double doubles[64] = {};
        bv_->GetParameter(501, ints, doubles);
        ints[0] = static_cast<int>(value2);
        ints[1] = static_cast<int>(value1);
        bv_->SetParameter(501, ints, doubles);
        CI2Matrix image;
        image.Init(out->Height, out->Width, static_cast<uint16_t*>(out->pData));
        bv_->BlemishKorrektur(variant == 1 ? 509 : 504, &image, &blemish_);
    }
    out->DefectsCorrected = 1;
    return 0;
}

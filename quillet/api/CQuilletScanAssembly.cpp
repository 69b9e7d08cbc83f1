// The camera-less scan assembly: up to 12 assemblies at once, each in a slot keyed by its target image.
#include "quillet/api/CQuillet.h"

namespace {

bool shotUsable(const QLET_IMAGE* shot) {
    // The assembler reads every shot as 16-bit samples of width x height.
    return shot != nullptr && shot->pData != nullptr && shot->Type == QLET_IMAGE_GRAY && shot->Width > 0 &&
           shot->Height > 0 && shot->Bits > 8 && shot->Bits <= 16;
}

// Configures an assembler from the record and its current shot (the shot checked): the error state.
int configure(CImageScan& scan, const QLET_ACQUIS_PARA_ASSEMBLE& r) {
    scan.setsensortype(r.SensorType);
    return scan.setscanparam(r.ScanType, r.pShot->Width, r.pShot->Height, r.pShot->Bits, r.X, r.Y, r.Width,
                             r.Height);
}

} // namespace

const void* CQuillet::scanSlotOwner(int index) {
    if (index < 0 || index >= kScanSlots)
        return nullptr;
    std::lock_guard<std::mutex> lock(scanMutex_);
    return scanSlots_[index].key;
}

void CQuillet::freeScanSlot(CImageScanM& slot) {
    std::lock_guard<std::mutex> lock(scanMutex_);
    slot.speichfrei();
}

// 0 shot taken (the assembly finished or not); 1 all 12 slots busy; 2 a null target, an unusable shot, a
// configuration the assembler refuses, a target too small, of another kind or below 9 bits, too few shots in
// the list, a later shot of another size, or a later shot for a target without a started assembly (nothing
// is written then). A failed step keeps its slot until ScanAssembleEnd. Any thread.
int CQuillet::ScanAssembleStep(QLET_ACQUIS_PARA_ASSEMBLE* record, QLET_IMAGE* target) {
    if (target == nullptr || record == nullptr)
        return 2;
    CImageScanM* slot = nullptr;
    {
        std::lock_guard<std::mutex> lock(scanMutex_);
        for (auto& s : scanSlots_) {
            if (s.key == target) {
                slot = &s;
                break;
            }
        }
        if (slot == nullptr) {
            for (auto& s : scanSlots_) {
                if (s.key == nullptr) {
                    s.key = target;
                    slot = &s;
                    break;
                }
            }
        }
    }
    if (slot == nullptr)
        return 1;
    return ScanAssembleStep0(*slot, *record, target);
}

int CQuillet::ScanAssembleStep0(CImageScanM& slot, const QLET_ACQUIS_PARA_ASSEMBLE& r, QLET_IMAGE* target) {
    const QLET_IMAGE* shot = r.pShot;
    if (!shotUsable(shot))
        return 2;
    if (r.NotFirstShot == 0) {
        slot.started = false;
        if (configure(slot, r) != 0)
            return 2;
        int width = 0, height = 0, planes = 0;
        slot.getimageinfo(&width, &height, &planes);
        const int type = planes == 3 ? QLET_IMAGE_COLOR : QLET_IMAGE_GRAY;
        if (target->Width < width || target->Height < height || target->Type != type || target->Bits < 9)
            return 2;
        const int n = slot.getschrittzahl();
        if (r.NumberOfShots < n * n)
            return 2;
        slot.setzscantype(r.ScanOrder);
        slot.setznachbearbeitung(r.LevelMatching, r.LevelTolerance);
        if (type == QLET_IMAGE_GRAY) {
            if (target->pData == nullptr)
                return 2;
            slot.grey.setzbild(target->pData, target->Width, target->Height, 2);
            if (slot.setgrayimage(slot.grey.table(), target->Width, target->Height) != 0)
                return 2;
        } else {
            if (target->pRed == nullptr || target->pGreen == nullptr || target->pBlue == nullptr)
                return 2;
            slot.red.setzbild(target->pRed, target->Width, target->Height, 2);
            slot.green.setzbild(target->pGreen, target->Width, target->Height, 2);
            slot.blue.setzbild(target->pBlue, target->Width, target->Height, 2);
            if (slot.setcolorimage(slot.red.table(), slot.green.table(), slot.blue.table(), target->Width,
                                   target->Height) != 0)
                return 2;
        }
        slot.verkaemmung_start();
        slot.stepParameter = 1;
        slot.imageType = type;
        slot.shotWidth = shot->Width;
        slot.shotHeight = shot->Height;
        slot.shotBits = shot->Bits;
        slot.started = true;
    } else {
        // A shot after the last one (or before any first shot) has no grid position left to take.
        if (!slot.started)
            return 2;
        if (shot->Width != slot.shotWidth || shot->Height != slot.shotHeight || shot->Bits != slot.shotBits)
            return 2;
    }
    slot.verkaemmung_add(shot->pData);
    if (!slot.testverkaemmung_ende())
        return 0;
    slot.verkaemmung_ende();
    // The smoothing after the assembly runs with the stored step parameter 1, which leaves the image as it is.
    target->BayerCode = r.SensorType;
    target->RawCorrection = shot->RawCorrection;
    target->DefectsCorrected = shot->DefectsCorrected;
    target->ExposureTicks = shot->ExposureTicks;
    target->SecondExposure = shot->SecondExposure;
    target->Interpolated = slot.imageType == QLET_IMAGE_COLOR ? 1 : 0;
    freeScanSlot(slot);
    return 0;
}

// Always 0; frees the slot of the target, if it has one. Any thread.
int CQuillet::ScanAssembleEnd(QLET_IMAGE* target) {
    if (target == nullptr)
        return 0;
    std::lock_guard<std::mutex> lock(scanMutex_);
    for (auto& s : scanSlots_) {
        if (s.key == target)
            s.speichfrei();
    }
    return 0;
}

// Size and kind of the result an assembly of this record gives: 0, or 2 when the current shot is missing or
// not a grey image or the assembler refuses the configuration. The info record is written whenever there is
// a shot (sizes 0 when refused).
int CQuillet::GetImageInfoScanAssemble(QLET_ACQUIS_PARA_ASSEMBLE* record, QLET_IMAGE_INFO* info) {
    if (record == nullptr || record->pShot == nullptr)
        return 2;
    const QLET_IMAGE* shot = record->pShot;
    CImageScan scan;
    const int state = configure(scan, *record);
    int width = 0, height = 0, planes = 0;
    scan.getimageinfo(&width, &height, &planes);
    if (info != nullptr) {
        *info = QLET_IMAGE_INFO{};
        info->Width = width;
        info->Height = height;
        info->Type = planes == 3 ? QLET_IMAGE_COLOR : QLET_IMAGE_GRAY;
        info->Bits = shot->Bits;
        info->BytesPerSample = 2;
    }
    if (shot->Type != QLET_IMAGE_GRAY || state != 0 || info == nullptr)
        return 2;
    return 0;
}

// The library's generic dispatch call: its own codes, and every other code to the camera's.

#include "quillet/api/CQuillet.h"
#include "quillet/api/CameraTypeTable.h"
#include "quillet/pipeline/CDibLuts.h"
#include "quillet/pipeline/CImageScan.h"

#include <climits>
#include <cstring>

// Meant to be called twice: with a null pTarget to learn DibSize, then with a buffer of that size.
// The kind and depth checks run only in the second case, so a 0 from the size query does not
// promise that the conversion will accept the source.
int CQuillet::wandeldib(QLET_DispatchDIBImage* record) {
    if (record == nullptr)
        return 2;
    int kind = 0;
    int size = 0;
    berechdib0(record->pSource, &kind, &size);
    record->DibSize = size;
    if (record->pTarget == nullptr)
        return 0;
    // Samples are 16-bit: deeper tables than that would only be allocated, never read.
    if (kind <= 0 || record->pSource->Bits < 1 || record->pSource->Bits > 16)
        return 2;
    CDibLuts luts;
    luts.init(int(lut_size(record->pSource->Bits)));
    luts.setzen(record->pGrayLut, record->pRedLut, record->pGreenLut, record->pBlueLut, record->LutLength);
    return berechdib1(&luts, record->pSource, kind, size, record->pTarget) == 0 ? 0 : 2;
}

int CQuillet::Dispatch(uint64_t guid, uint32_t code, void* data) {
    switch (code) {
    case 3:
        return getimgprocess()->BlemishAnzeige(data);
    case 6:
        if (data == nullptr)
            return 2;
        // A connected camera gets the table too, but the library's own copy is set with or without
        // one. data must span a whole QLET_LUT.
        if (CKamera* k = find(guid))
            k->Dispatch(6, data);
        std::memcpy(&lut_, data, sizeof lut_);
        return 0;
    case 9: {
        if (data == nullptr)
            return 2;
        // Looked up in the type table by GUID, so the camera need not be connected.
        const int r = camera_type_index(guid);
        if (r < 0)
            return 8;
        const int32_t colourType = colour_type_of(kCameraTypes[r].colourCode);
        std::memcpy(data, &colourType, sizeof colourType);
        return 0;
    }
    case 11: {
        if (data == nullptr)
            return 2;
        int32_t border = 0;
        std::memcpy(&border, data, sizeof border);
        // GUID 0 means everywhere: the value is kept for a processing object made later and set at
        // once in the registered cameras and in an existing object. Another GUID changes that
        // camera alone; if it is not registered, nothing changes and the result is still 0.
        if (guid == 0) {
            oneShotBorder_ = border;
            for (int i = 0; i < count_; ++i)
                cameras_[i]->imageProcessing.set_oneshot_border(border);
            if (processing_)
                processing_->set_oneshot_border(border);
        } else if (CKamera* k = find(guid)) {
            k->imageProcessing.set_oneshot_border(border);
        }
        return 0;
    }
    case 13:
        // data is the function's address itself, not a pointer to it, and null is stored like any
        // other value.
        debugCallback_ = data;
        setdebugcallback(reinterpret_cast<ScanDebugCallback>(data));
        return 0;
    case 17:
        return wandeldib(static_cast<QLET_DispatchDIBImage*>(data));
    case 18:
        if (data == nullptr)
            return 2;
        return getimgprocess()->piezojust_difference(static_cast<QLET_DispatchPosDiff*>(data));
    default: {
        CKamera* k = find(guid);
        return k == nullptr ? 9 : k->Dispatch(code, data);
    }
    }
}

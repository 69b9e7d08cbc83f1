#include "quillet/api/ApiFrame.h"

#include "quillet/api/CQuillet.h"

namespace qlet_frame {

std::atomic<int> myApiVersion{0};

void gateAssembleImages(const QLET_ACQUIS_PARA_ASSEMBLE& record, int apiVersion) {
    if (apiVersion > 0)
        return;
    if (record.pShot != nullptr)
        gate(*record.pShot, apiVersion);
    if (record.pShotList == nullptr)
        return;
    for (int32_t i = 0; i < record.NumberOfShots; ++i) {
        if (record.pShotList[i] != nullptr)
            gate(*record.pShotList[i], apiVersion);
    }
}

CQuillet& library() {
    // A constructor that throws leaves the static uninitialised; the next call constructs it again.
    static CQuillet instance;
    return instance;
}

} // namespace qlet_frame

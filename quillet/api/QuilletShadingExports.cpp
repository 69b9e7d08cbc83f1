// The exported shading reference acquisitions and the generic dispatch call.
#include "quillet/api/ApiFrame.h"
#include "quillet/api/CQuillet.h"
#include "quillet/api/Quillet.h"

namespace {

// The record copied and gated first, then the registry; the blocks are the caller's own.
template <class F> int withShading(uint64_t guid, QLET_SHADING_PARA* shading, F&& body) {
    // The lambda's number is the call's result: 2 when the record is not accepted, 9 when no
    // camera has this guid, otherwise what body returns. Exported functions add no result codes of
    // their own, so a new acquisition needs just a body that calls the camera.
    return qlet_guarded([&] {
        QLET_SHADING_PARA copy;
        // The record check comes before the lookup, so a bad record sent with an unknown guid
        // gives 2 and not 9. Swapping the steps would change what callers see. From here on the
        // body works on the local copy and not on the caller's record.
        if (qlet_frame::takeRecords(qlet_frame::myApiVersion.load(), shading, copy) != 0)
            return 2;
        CKamera* k = qlet_frame::library().find(guid);
        return k == nullptr ? 9 : body(*k, copy);
    });
}

} // namespace

extern "C" {

QLET_EXPORT QLET_RES QLET_AcquireBlackShading(uint64_t guid, QLET_SHADING_PARA* shading,
                                              QLET_BLACK_SHADING_IMAGE* black) {
    return withShading(guid, shading, [&](CKamera& k, const QLET_SHADING_PARA& p) {
        // The null stands for the lookup table: this variant and the Ex variant run the same
        // camera method and differ in that argument alone.
        return k.AcquireBlackShading(p, nullptr, black);
    });
}

QLET_EXPORT QLET_RES QLET_AcquireBlackShading2(uint64_t guid, QLET_SHADING_PARA* shading, long firstExposure,
                                               QLET_BLACK_SHADING_IMAGE* black) {
    return withShading(guid, shading, [&](CKamera& k, const QLET_SHADING_PARA& p) {
        // firstExposure travels beside the record as a plain value, so the record check above does
        // not look at it.
        return k.AcquireBlackShading2(p, nullptr, firstExposure, black);
    });
}

QLET_EXPORT QLET_RES QLET_AcquireWhiteShading(uint64_t guid, QLET_SHADING_PARA* shading,
                                              QLET_BLACK_SHADING_IMAGE* black, QLET_WHITE_SHADING_IMAGE* white) {
    return withShading(guid, shading, [&](CKamera& k, const QLET_SHADING_PARA& p) {
        // The leading 0 selects the first form of the white acquisition and 1 the second; both
        // exports share one camera method, so a change there reaches all four white calls.
        return k.AcquireWhiteShading(0, p, nullptr, black, white);
    });
}

QLET_EXPORT QLET_RES QLET_AcquireWhiteShading2(uint64_t guid, QLET_SHADING_PARA* shading,
                                               QLET_BLACK_SHADING_IMAGE* black, QLET_WHITE_SHADING_IMAGE* white) {
    return withShading(guid, shading, [&](CKamera& k, const QLET_SHADING_PARA& p) {
        return k.AcquireWhiteShading(1, p, nullptr, black, white);
    });
}

QLET_EXPORT QLET_RES QLET_AcquireBlackShadingEx(uint64_t guid, QLET_SHADING_PARA* shading, QLET_LUT* lut,
                                                QLET_BLACK_SHADING_IMAGE* black) {
    return withShading(guid, shading,
                       [&](CKamera& k, const QLET_SHADING_PARA& p) { return k.AcquireBlackShading(p, lut, black); });
}

QLET_EXPORT QLET_RES QLET_AcquireBlackShading2Ex(uint64_t guid, QLET_SHADING_PARA* shading, QLET_LUT* lut,
                                                 long firstExposure, QLET_BLACK_SHADING_IMAGE* black) {
    return withShading(guid, shading, [&](CKamera& k, const QLET_SHADING_PARA& p) {
        return k.AcquireBlackShading2(p, lut, firstExposure, black);
    });
}

QLET_EXPORT QLET_RES QLET_AcquireWhiteShadingEx(uint64_t guid, QLET_SHADING_PARA* shading, QLET_LUT* lut,
                                                QLET_BLACK_SHADING_IMAGE* black, QLET_WHITE_SHADING_IMAGE* white) {
    return withShading(guid, shading, [&](CKamera& k, const QLET_SHADING_PARA& p) {
        return k.AcquireWhiteShading(0, p, lut, black, white);
    });
}

QLET_EXPORT QLET_RES QLET_AcquireWhiteShading2Ex(uint64_t guid, QLET_SHADING_PARA* shading, QLET_LUT* lut,
                                                 QLET_BLACK_SHADING_IMAGE* black, QLET_WHITE_SHADING_IMAGE* white) {
    return withShading(guid, shading, [&](CKamera& k, const QLET_SHADING_PARA& p) {
        return k.AcquireWhiteShading(1, p, lut, black, white);
    });
}

QLET_EXPORT QLET_RES QLET_Dispatch(uint64_t guid, uint32_t code, void* data) {
    // There is no record to copy here: code and data go on as they came, and finding the camera
    // for guid is left to the library's Dispatch.
    return qlet_guarded([&] { return qlet_frame::library().Dispatch(guid, code, data); });
}

} // extern "C"

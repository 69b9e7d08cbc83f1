// The exported image information of a camera.
#include "quillet/api/ApiFrame.h"
#include "quillet/api/CQuillet.h"
#include "quillet/api/Quillet.h"

extern "C" {

// Size, depth and kind of the image an acquisition with these records will deliver; the camera is not asked.
// 2 for a null record or an acquisition the camera cannot make (the size is still filled when the step
// list could be read), 9 not registered.
QLET_EXPORT QLET_RES QLET_GetCameraImageInfo(uint64_t guid, QLET_ACQUIS_PARA* acquisition, QLET_PROCESS_PARA* process,
                                            QLET_IMAGE_INFO* info) {
    return qlet_guarded([&] {
        const int version = qlet_frame::myApiVersion.load();
        QLET_ACQUIS_PARA acq;
        QLET_PROCESS_PARA proc;
        if (qlet_frame::takeRecords(version, acquisition, acq, process, proc) != 0)
            return 2;
        CKamera* k = qlet_frame::library().find(guid);
        if (k == nullptr)
            return 9;
        if (info == nullptr)
            return 2;
        PROCESS_PARA_INTERN intern{};
        kopierprocessingprm(&proc, &intern);
        return k->GetImageInfo(&acq, &intern, info);
    });
}

} // extern "C"

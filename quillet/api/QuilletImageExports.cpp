// The exported image information of a camera.
#include "quillet/api/ApiFrame.h"
#include "quillet/api/CQuillet.h"
#include "quillet/api/Quillet.h"

namespace {

// The caller's records copied in this library's form for its API version, then `body` with the camera, the
// copies and the version: 2 for a null record, 9 for a camera not registered.
template <class Acquis, class Body>
int withRecords(uint64_t guid, Acquis* acquisition, QLET_PROCESS_PARA* process, Body&& body) {
    const int version = qlet_frame::myApiVersion.load();
    Acquis acq;
    QLET_PROCESS_PARA proc;
    if (qlet_frame::takeRecords(version, acquisition, acq, process, proc) != 0)
        return 2;
    CKamera* k = qlet_frame::library().find(guid);
    if (k == nullptr)
        return 9;
    PROCESS_PARA_INTERN intern{};
    kopierprocessingprm(&proc, &intern);
    return body(*k, acq, intern, version);
}

// 2 unless every one of the caller's targets is there (none at all only where allowed); a version-0
// caller's targets get their newer fields cleared.
int takeTargets(QLET_IMAGE** images, uint32_t count, int version, bool noneAllowed) {
    if (count == 0 ? !noneAllowed : images == nullptr)
        return 2;
    for (uint32_t i = 0; i < count; ++i) {
        if (images[i] == nullptr)
            return 2;
    }
    for (uint32_t i = 0; i < count; ++i)
        qlet_frame::gate(*images[i], version);
    return 0;
}

} // namespace

extern "C" {

// Size, depth and kind of the image an acquisition with these records will deliver; the camera is not asked.
// 2 for a null record or an acquisition the camera cannot make (the size is still filled when the step
// list could be read), 9 not registered.
QLET_EXPORT QLET_RES QLET_GetCameraImageInfo(uint64_t guid, QLET_ACQUIS_PARA* acquisition, QLET_PROCESS_PARA* process,
                                            QLET_IMAGE_INFO* info) {
    return qlet_guarded([&] {
        return withRecords(guid, acquisition, process, [&](CKamera& k, QLET_ACQUIS_PARA& acq,
                                                           PROCESS_PARA_INTERN& intern, int) {
            return info == nullptr ? 2 : k.GetImageInfo(&acq, &intern, info);
        });
    });
}

// The records are private copies; the target images are the caller's own, and for a version-0 caller their
// fields of API version 1 are cleared in place as the other records' are in the copies.
QLET_EXPORT QLET_RES QLET_StartImageAcquisition(uint64_t guid, QLET_ACQUIS_PARA* acquisition,
                                                QLET_PROCESS_PARA* process, QLET_IMAGE** images, uint32_t count,
                                                QLET_IMAGE_CALLBACK callback, void* user) {
    return qlet_guarded([&] {
        return withRecords(guid, acquisition, process, [&](CKamera& k, QLET_ACQUIS_PARA& acq,
                                                           PROCESS_PARA_INTERN& intern, int version) {
            if (takeTargets(images, count, version, false) != 0)
                return 2;
            return k.StartImageAcquisition(acq, intern, images, count, callback, user);
        });
    });
}

QLET_EXPORT QLET_RES QLET_ContinueOnline(uint64_t guid, uint32_t count, QLET_IMAGE** images) {
    return qlet_guarded([&] {
        CKamera* k = qlet_frame::library().find(guid);
        if (k == nullptr)
            return 9;
        if (takeTargets(images, count, qlet_frame::myApiVersion.load(), true) != 0)
            return 2;
        return k->ContinueOnline(images, long(count));
    });
}

QLET_EXPORT QLET_RES QLET_SetOnlineParameter(uint64_t guid, QLET_ACQUIS_PARA* acquisition,
                                             QLET_PROCESS_PARA* process) {
    return qlet_guarded([&] {
        return withRecords(guid, acquisition, process, [&](CKamera& k, QLET_ACQUIS_PARA& acq,
                                                           PROCESS_PARA_INTERN& intern, int) {
            return k.QueueOnlineParameter(acq, intern);
        });
    });
}

QLET_EXPORT QLET_RES QLET_GetCameraImageInfoScan(uint64_t guid, QLET_ACQUIS_PARA_SCAN* scan, QLET_PROCESS_PARA* process,
                                                QLET_IMAGE_INFO_SCAN* info) {
    return qlet_guarded([&] {
        return withRecords(guid, scan, process, [&](CKamera& k, QLET_ACQUIS_PARA_SCAN& sc,
                                                    PROCESS_PARA_INTERN& intern, int) {
            return info == nullptr ? 2 : k.GetImageInfoScan(&sc, &intern, info);
        });
    });
}

QLET_EXPORT QLET_RES QLET_StartImageAcquisitionScan(uint64_t guid, QLET_ACQUIS_PARA_SCAN* scan,
                                                    QLET_PROCESS_PARA* process, QLET_IMAGE** images, uint32_t count,
                                                    QLET_IMAGE_CALLBACK callback, void* user,
                                                    QLET_SCAN_PROGRESS progress, void* progressUser) {
    return qlet_guarded([&] {
        return withRecords(guid, scan, process, [&](CKamera& k, QLET_ACQUIS_PARA_SCAN& sc,
                                                    PROCESS_PARA_INTERN& intern, int version) {
            if (takeTargets(images, count, version, false) != 0)
                return 2;
            return k.StartImageAcquisitionScan(sc, intern, images, count, callback, user, progress, progressUser);
        });
    });
}

QLET_EXPORT QLET_RES QLET_PiezoCalibrationStep(uint64_t guid, QLET_ACQUIS_PARA_SCAN* scan, QLET_PROCESS_PARA* process,
                                               QLET_PIEZO_CALIB* calib, QLET_PIEZO_PROGRESS progress, void* user) {
    return qlet_guarded([&] {
        return withRecords(guid, scan, process, [&](CKamera& k, QLET_ACQUIS_PARA_SCAN& sc,
                                                    PROCESS_PARA_INTERN& intern, int) {
            return calib == nullptr ? 2 : k.PiezoCalibrationStep(sc, intern, calib, progress, user);
        });
    });
}

} // extern "C"

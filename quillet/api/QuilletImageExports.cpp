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

// The records are private copies; the target images are the caller's own, and for a version-0 caller their
// fields of API version 1 are cleared in place as the other records' are in the copies.
QLET_EXPORT QLET_RES QLET_StartImageAcquisition(uint64_t guid, QLET_ACQUIS_PARA* acquisition,
                                                QLET_PROCESS_PARA* process, QLET_IMAGE** images, uint32_t count,
                                                QLET_IMAGE_CALLBACK callback, void* user) {
    return qlet_guarded([&] {
        const int version = qlet_frame::myApiVersion.load();
        QLET_ACQUIS_PARA acq;
        QLET_PROCESS_PARA proc;
        if (qlet_frame::takeRecords(version, acquisition, acq, process, proc) != 0)
            return 2;
        CKamera* k = qlet_frame::library().find(guid);
        if (k == nullptr)
            return 9;
        if (images == nullptr || count == 0)
            return 2;
        for (uint32_t i = 0; i < count; ++i) {
            if (images[i] == nullptr)
                return 2;
        }
        for (uint32_t i = 0; i < count; ++i)
            qlet_frame::gate(*images[i], version);
        PROCESS_PARA_INTERN intern{};
        kopierprocessingprm(&proc, &intern);
        return k->StartImageAcquisition(acq, intern, images, count, callback, user);
    });
}

QLET_EXPORT QLET_RES QLET_ContinueOnline(uint64_t guid, uint32_t count, QLET_IMAGE** images) {
    return qlet_guarded([&] {
        CKamera* k = qlet_frame::library().find(guid);
        if (k == nullptr)
            return 9;
        if (count != 0 && images == nullptr)
            return 2;
        for (uint32_t i = 0; i < count; ++i) {
            if (images[i] == nullptr)
                return 2;
        }
        const int version = qlet_frame::myApiVersion.load();
        for (uint32_t i = 0; i < count; ++i)
            qlet_frame::gate(*images[i], version);
        return k->ContinueOnline(images, long(count));
    });
}

QLET_EXPORT QLET_RES QLET_SetOnlineParameter(uint64_t guid, QLET_ACQUIS_PARA* acquisition,
                                             QLET_PROCESS_PARA* process) {
    return qlet_guarded([&] {
        const int version = qlet_frame::myApiVersion.load();
        QLET_ACQUIS_PARA acq;
        QLET_PROCESS_PARA proc;
        if (qlet_frame::takeRecords(version, acquisition, acq, process, proc) != 0)
            return 2;
        CKamera* k = qlet_frame::library().find(guid);
        if (k == nullptr)
            return 9;
        PROCESS_PARA_INTERN intern{};
        kopierprocessingprm(&proc, &intern);
        return k->QueueOnlineParameter(acq, intern);
    });
}

QLET_EXPORT QLET_RES QLET_GetCameraImageInfoScan(uint64_t guid, QLET_ACQUIS_PARA_SCAN* scan, QLET_PROCESS_PARA* process,
                                                QLET_IMAGE_INFO_SCAN* info) {
    return qlet_guarded([&] {
        const int version = qlet_frame::myApiVersion.load();
        QLET_ACQUIS_PARA_SCAN sc;
        QLET_PROCESS_PARA proc;
        if (qlet_frame::takeRecords(version, scan, sc, process, proc) != 0)
            return 2;
        CKamera* k = qlet_frame::library().find(guid);
        if (k == nullptr)
            return 9;
        if (info == nullptr)
            return 2;
        PROCESS_PARA_INTERN intern{};
        kopierprocessingprm(&proc, &intern);
        return k->GetImageInfoScan(&sc, &intern, info);
    });
}

QLET_EXPORT QLET_RES QLET_StartImageAcquisitionScan(uint64_t guid, QLET_ACQUIS_PARA_SCAN* scan,
                                                    QLET_PROCESS_PARA* process, QLET_IMAGE** images, uint32_t count,
                                                    QLET_IMAGE_CALLBACK callback, void* user,
                                                    QLET_SCAN_PROGRESS progress, void* progressUser) {
    return qlet_guarded([&] {
        const int version = qlet_frame::myApiVersion.load();
        QLET_ACQUIS_PARA_SCAN sc;
        QLET_PROCESS_PARA proc;
        if (qlet_frame::takeRecords(version, scan, sc, process, proc) != 0)
            return 2;
        CKamera* k = qlet_frame::library().find(guid);
        if (k == nullptr)
            return 9;
        if (images == nullptr || count == 0)
            return 2;
        for (uint32_t i = 0; i < count; ++i) {
            if (images[i] == nullptr)
                return 2;
        }
        for (uint32_t i = 0; i < count; ++i)
            qlet_frame::gate(*images[i], version);
        PROCESS_PARA_INTERN intern{};
        kopierprocessingprm(&proc, &intern);
        return k->StartImageAcquisitionScan(sc, intern, images, count, callback, user, progress, progressUser);
    });
}

QLET_EXPORT QLET_RES QLET_PiezoCalibrationStep(uint64_t guid, QLET_ACQUIS_PARA_SCAN* scan, QLET_PROCESS_PARA* process,
                                               QLET_PIEZO_CALIB* calib, QLET_PIEZO_PROGRESS progress, void* user) {
    return qlet_guarded([&] {
        const int version = qlet_frame::myApiVersion.load();
        QLET_ACQUIS_PARA_SCAN sc;
        QLET_PROCESS_PARA proc;
        if (qlet_frame::takeRecords(version, scan, sc, process, proc) != 0)
            return 2;
        CKamera* k = qlet_frame::library().find(guid);
        if (k == nullptr)
            return 9;
        if (calib == nullptr)
            return 2;
        PROCESS_PARA_INTERN intern{};
        kopierprocessingprm(&proc, &intern);
        return k->PiezoCalibrationStep(sc, intern, calib, progress, user);
    });
}

} // extern "C"

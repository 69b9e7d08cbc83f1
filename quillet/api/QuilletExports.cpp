// The exported C functions: each copies what it must, makes sure the library object exists and forwards.
#include "quillet/api/ApiFrame.h"
#include "quillet/api/CQuillet.h"
#include "quillet/api/Quillet.h"

using qlet_frame::library;

extern "C" {

// Stores the caller's API version (0 or less: the records of the first version); always 0. Does not make
// the library object. Any thread.
QLET_EXPORT QLET_RES QLET_SetApiVersion(int version) {
    qlet_frame::myApiVersion = version;
    return 0;
}

// Type 1 this library (works before QLET_Init), 2 the bus library, 3 its driver: 0 or the mapped bus result;
// 2 for a null record or another type.
QLET_EXPORT QLET_RES QLET_GetVersion(int type, QLET_VERSION* version) {
    return qlet_guarded([&] { return library().GetVersion(type, version); });
}

// Stores the status callback and initialises the bus library: the mapped bus result.
QLET_EXPORT QLET_RES QLET_Init(QLET_STATUS_CALLBACK callback, void* user) {
    return qlet_guarded([&] { return library().Init(callback, user); });
}

// Closes every camera (last first) and ends the bus library; always 0. Does nothing on a camera's own
// thread or inside a bus library callback.
QLET_EXPORT QLET_RES QLET_Exit(void) {
    qlet_guarded([&] { return library().Exit(); });
    return 0;
}

// On entry *count is the room in guids and guids[0] the pattern; the mapped bus result (19 before Init).
QLET_EXPORT QLET_RES QLET_FindCameras(uint64_t mask, uint32_t* count, uint64_t* guids) {
    return qlet_guarded([&] { return library().FindCameras(mask, count, guids); });
}

// 0; 8 camera type unknown (the camera stays registered); 9 ten cameras registered; 2 called on the
// camera's own thread; else the mapped bus result of the second try.
QLET_EXPORT QLET_RES QLET_ConnectCamera(uint64_t guid, QLET_DEVICE_CALLBACK callback, void* user) {
    return qlet_guarded([&] { return library().ConnectCamera(guid, callback, user); });
}

// Connects (as QLET_ConnectCamera; a failed connect leaves nothing registered), loads the FPGA bitstream
// {bit count, stream} unless the FPGA is loaded already and reads the camera's frame features. 23 a block that
// is not a bit count and its stream, 24 the FPGA in error; after a failed upload or feature read the camera
// stays registered.
QLET_EXPORT QLET_RES QLET_OpenCamera(uint64_t guid, void* fpga, long length, QLET_DEVICE_CALLBACK callback,
                                     void* user) {
    return qlet_guarded([&] { return library().OpenCamera(guid, fpga, length, callback, user); });
}

// Connects a camera that runs its boot loader: as QLET_ConnectCamera without device callback; a refused
// connect unregisters the camera again and gives the mapped bus result.
QLET_EXPORT QLET_RES QLET_ConnectLoader(uint64_t guid) {
    return qlet_guarded([&] { return library().ConnectLoader(guid); });
}

// 0 also for a camera not registered; 2 on one of the camera's own threads (nothing changes); else the
// mapped result of the disconnect.
QLET_EXPORT QLET_RES QLET_CloseCamera(uint64_t guid) {
    return qlet_guarded([&] { return library().CloseCamera(guid); });
}

// 0 for a registered camera, else 9; the bus is not asked.
QLET_EXPORT QLET_RES QLET_IsConnected(uint64_t guid) {
    return qlet_guarded([&] { return library().IsConnected(guid); });
}

// 0; 8 for a GUID of no camera type; 2 for a null record.
QLET_EXPORT QLET_RES QLET_GetCameraInfo(uint64_t guid, QLET_CAMERA_INFO* info) {
    return qlet_guarded([&] { return library().GetCameraInfo(guid, info); });
}

// Kinds 0 firmware, 1 and 3 the FPGAs, 2 loader, 6..9 and 13 further components, 10 white reference, 11
// dual-output table, 12 defect list: 0, 9 not registered, 2 another kind, else the camera's refusal.
QLET_EXPORT QLET_RES QLET_GetCameraVersion(uint64_t guid, int type, QLET_VERSION* version) {
    return qlet_guarded([&] {
        CKamera* k = library().find(guid);
        return k == nullptr ? 9 : k->GetCameraVersion(type, version);
    });
}

// 0 with the camera running its new firmware and connected as before; 9 not registered; 2 a null text or a
// length of 0 or less (the camera is not touched); 1 a failed step (the callback was told which; the camera may
// be left on its loader); else the mapped result of the reconnect. Several cameras may be updated at once from
// different threads.
QLET_EXPORT QLET_RES QLET_Update_Firmware(uint64_t guid, void* hex, long length, QLET_FIRMWARE_PROGRESS progress,
                                          void* user) {
    return qlet_guarded([&] {
        CKamera* k = library().find(guid);
        return k == nullptr ? 9 : k->Update_Firmware(hex, length, progress, user);
    });
}

// Bytes of a data frame (kind 0) or a transfer block (kind 1): 0, 9 not registered, 2 another kind.
QLET_EXPORT QLET_RES QLET_GetDataSize(uint64_t guid, int kind, uint32_t* size) {
    return qlet_guarded([&] {
        CKamera* k = library().find(guid);
        return k == nullptr ? 9 : k->GetDataSize(kind, size);
    });
}

// Sends one command and waits for its answer, registered or not: the mapped bus result; 2 for a null request.
QLET_EXPORT QLET_RES QLET_OperateCommand(uint64_t guid, QLET_REQUEST* request) {
    return qlet_guarded([&] { return library().OperateCommand(guid, request); });
}

// Sends commands without waiting; each answer or time-out reaches the response callback on the bus library's
// thread. 9 not registered; 2 for a count beyond 2^31 - 1; else the mapped bus result.
QLET_EXPORT QLET_RES QLET_SendCommands(uint64_t guid, uint32_t count, QLET_REQUEST** requests,
                                       QLET_RESPONSE_CALLBACK callback, void* user) {
    return qlet_guarded([&] { return library().SendCommand(guid, count, requests, callback, user); });
}

// Writes a data block (9 not registered, else the mapped bus result); a write of the colour letter block
// (data id 85) makes a switchable camera take the colour type it then reads back.
QLET_EXPORT QLET_RES QLET_WriteDataToCamera(uint64_t guid, uint32_t length, uint8_t* data, uint32_t dataId,
                                            uint32_t setNumber, uint8_t* userBytes, uint32_t timeoutMs) {
    return qlet_guarded(
        [&] { return library().WriteDataToCamera(guid, length, data, dataId, setNumber, userBytes, timeoutMs); });
}

// Reads a data block into the caller's buffer of `length` bytes: 9 not registered, else the mapped bus result.
QLET_EXPORT QLET_RES QLET_ReadDataFromCamera(uint64_t guid, uint32_t length, uint8_t* buffer, uint32_t dataId,
                                             uint32_t setNumber, uint8_t* userBytes, uint32_t timeoutMs) {
    return qlet_guarded(
        [&] { return library().ReadDataFromCamera(guid, length, buffer, dataId, setNumber, userBytes, timeoutMs); });
}

// Library-wide for GUID 0 and the ids of blocks 1 and 501, else for the camera (9 when not registered).
// With both arrays the block's values are copied into them (they must hold the block), else only the
// lengths are written.
QLET_EXPORT QLET_RES QLET_GetBVParameter(uint64_t guid, int id, int* ints, int* intCount, double* doubles,
                                         int* doubleCount) {
    return qlet_guarded([&] { return library().GetBVParameter(guid, id, ints, intCount, doubles, doubleCount); });
}

// The arrays must hold the block's lengths. 0; 2 for a camera slot outside 0..39 or a set the store refuses.
QLET_EXPORT QLET_RES QLET_SetBVParameter(uint64_t guid, int id, int slot, int* ints, double* doubles) {
    return qlet_guarded([&] { return library().SetBVParameter(guid, id, slot, ints, doubles); });
}

// The first `capacity` features {id, minimum, maximum, mask} in the camera's order; their number in *count.
// 9 not registered, 2 null pointers.
QLET_EXPORT QLET_RES QLET_GetFeatureList(uint64_t guid, QLET_FRAME_FEATURE* list, uint32_t capacity, uint32_t* count) {
    return qlet_guarded([&] {
        CKamera* k = library().find(guid);
        return k == nullptr ? 9 : k->GetFeatureList(list, capacity, count);
    });
}

// The acquisition-control blocks of frame type 0 (Ex: of the given type); on entry NumberOfBlocks is the room
// in the pointer list, on return the blocks copied. 9 not registered (or a camera without features), 2 a
// frame type above 39, else the result of the feature read.
QLET_EXPORT QLET_RES QLET_GetAcqControl(uint64_t guid, QLET_ACQCTRL* ctrl) {
    return qlet_guarded([&] {
        CKamera* k = library().find(guid);
        return k == nullptr ? 9 : k->GetAcqControl(0, ctrl);
    });
}

QLET_EXPORT QLET_RES QLET_GetAcqControlEx(uint64_t guid, uint32_t frameType, QLET_ACQCTRL* ctrl) {
    return qlet_guarded([&] {
        CKamera* k = library().find(guid);
        return k == nullptr ? 9 : k->GetAcqControl(frameType, ctrl);
    });
}

// The record is kept (not copied): the bus library or the worker fills its buffer and received count.
QLET_EXPORT QLET_RES QLET_StartDataTransfer(uint64_t guid, QLET_TRANSFER_DATA* data, QLET_TRANSFER_CALLBACK callback,
                                            void* user) {
    return qlet_guarded([&] {
        if (data == nullptr)
            return 2;
        CKamera* k = library().find(guid);
        return k == nullptr ? 9 : k->StartDataTransfer(data, callback, user);
    });
}

QLET_EXPORT QLET_RES QLET_CloseFrameTransfer(uint64_t guid) {
    return qlet_guarded([&] {
        CKamera* k = library().find(guid);
        return k == nullptr ? 9 : k->CloseFrameTransfer();
    });
}

QLET_EXPORT QLET_RES QLET_SetTransferMode(uint64_t guid, uint32_t mode) {
    return qlet_guarded([&] {
        CKamera* k = library().find(guid);
        return k == nullptr ? 9 : k->SetTransferMode(int(mode));
    });
}

QLET_EXPORT QLET_RES QLET_AbortAcquisition(uint64_t guid) {
    return qlet_guarded([&] {
        CKamera* k = library().find(guid);
        return k == nullptr ? 9 : k->AbortAcquisition();
    });
}

// The camera's display tables (length entries each; a null table becomes the ramp): 0, 9 not registered,
// 2 for a length other than the camera's table length.
QLET_EXPORT QLET_RES QLET_Set_DIBLuts(uint64_t guid, uint8_t* grey, uint8_t* red, uint8_t* green, uint8_t* blue,
                                      int length) {
    return qlet_guarded([&] {
        CKamera* k = library().find(guid);
        return k == nullptr ? 9 : k->Set_DIBLuts(red, green, blue, grey, length);
    });
}

} // extern "C"

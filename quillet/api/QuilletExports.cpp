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

} // extern "C"

#ifndef QUILLET_API_QUILLET_H
#define QUILLET_API_QUILLET_H
/* The Quillet C API: callback types and the exported QLET_* functions. Every function returns a QLET_RES
 * and never throws; records passed by pointer are copied before use. Plain C. */

#include <stdint.h>

#include "quillet/api/QuilletExport.h"
#include "quillet/api/QuilletRecords.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Callbacks --------------------------------------------------------------------------------- */

/* General status 1..9 (0 for any other bus notice), user data, two bus values, GUID. Bus callback thread. */
typedef void (*QLET_STATUS_CALLBACK)(int status, void* user, uint32_t value1, uint32_t value2, uint64_t guid);
/* Device status (0 message, 1 connection lost, 2 resumed, 256 other), user data, the 128-byte camera
 * message or null. Bus callback thread. */
typedef void (*QLET_DEVICE_CALLBACK)(int status, void* user, uint8_t (*message)[128]);
/* 0 answer arrived, 1 timed out; user data; the request. Bus callback thread. */
typedef void (*QLET_RESPONSE_CALLBACK)(int status, void* user, QLET_REQUEST* request);
/* Image status, the image or null, user data. The camera's callback thread (and its worker thread with
 * status 14). */
typedef void (*QLET_IMAGE_CALLBACK)(int status, QLET_IMAGE* image, void* user);
typedef void (*QLET_TRANSFER_CALLBACK)(int status, QLET_TRANSFER_DATA* data, void* user);
typedef void (*QLET_FIRMWARE_PROGRESS)(uint32_t step, uint32_t stepCount, uint32_t failedStep, void* user);
typedef void (*QLET_SCAN_PROGRESS)(int value1, int value2, void* user);
typedef int (*QLET_PIEZO_PROGRESS)(int value1, int value2, int value3, void* user);

/* ---- Library ----------------------------------------------------------------------------------- */

QLET_EXPORT QLET_RES QLET_SetApiVersion(int version);
QLET_EXPORT QLET_RES QLET_GetVersion(int type, QLET_VERSION* version);
QLET_EXPORT QLET_RES QLET_Init(QLET_STATUS_CALLBACK callback, void* user);
QLET_EXPORT QLET_RES QLET_Exit(void);
QLET_EXPORT QLET_RES QLET_FindCameras(uint64_t mask, uint32_t* count, uint64_t* guids);

/* ---- Cameras ----------------------------------------------------------------------------------- */

QLET_EXPORT QLET_RES QLET_ConnectCamera(uint64_t guid, QLET_DEVICE_CALLBACK callback, void* user);
QLET_EXPORT QLET_RES QLET_OpenCamera(uint64_t guid, void* fpga, long length, QLET_DEVICE_CALLBACK callback,
                                     void* user);
QLET_EXPORT QLET_RES QLET_ConnectLoader(uint64_t guid);
QLET_EXPORT QLET_RES QLET_CloseCamera(uint64_t guid);
QLET_EXPORT QLET_RES QLET_IsConnected(uint64_t guid);
QLET_EXPORT QLET_RES QLET_GetCameraInfo(uint64_t guid, QLET_CAMERA_INFO* info);
QLET_EXPORT QLET_RES QLET_GetCameraVersion(uint64_t guid, int type, QLET_VERSION* version);
QLET_EXPORT QLET_RES QLET_GetDataSize(uint64_t guid, int kind, uint32_t* size);

/* ---- Commands and data blocks ------------------------------------------------------------------ */

QLET_EXPORT QLET_RES QLET_OperateCommand(uint64_t guid, QLET_REQUEST* request);
QLET_EXPORT QLET_RES QLET_SendCommands(uint64_t guid, uint32_t count, QLET_REQUEST** requests,
                                       QLET_RESPONSE_CALLBACK callback, void* user);
QLET_EXPORT QLET_RES QLET_WriteDataToCamera(uint64_t guid, uint32_t length, uint8_t* data, uint32_t dataId,
                                            uint32_t setNumber, uint8_t* userBytes, uint32_t timeoutMs);
QLET_EXPORT QLET_RES QLET_ReadDataFromCamera(uint64_t guid, uint32_t length, uint8_t* buffer, uint32_t dataId,
                                             uint32_t setNumber, uint8_t* userBytes, uint32_t timeoutMs);

/* ---- Processing parameters --------------------------------------------------------------------- */

QLET_EXPORT QLET_RES QLET_GetBVParameter(uint64_t guid, int id, int* ints, int* intCount, double* doubles,
                                         int* doubleCount);
QLET_EXPORT QLET_RES QLET_SetBVParameter(uint64_t guid, int id, int slot, int* ints, double* doubles);

/* ---- Frame features and acquisition control ------------------------------------------------------ */

QLET_EXPORT QLET_RES QLET_GetFeatureList(uint64_t guid, QLET_FRAME_FEATURE* list, uint32_t capacity, uint32_t* count);
QLET_EXPORT QLET_RES QLET_GetAcqControl(uint64_t guid, QLET_ACQCTRL* ctrl);
QLET_EXPORT QLET_RES QLET_GetAcqControlEx(uint64_t guid, uint32_t frameType, QLET_ACQCTRL* ctrl);

/* ---- Image information ------------------------------------------------------------------------- */

QLET_EXPORT QLET_RES QLET_GetCameraImageInfo(uint64_t guid, QLET_ACQUIS_PARA* acquisition, QLET_PROCESS_PARA* process,
                                            QLET_IMAGE_INFO* info);

/* ---- Frame transfer ------------------------------------------------------------------------------ */

/* A raw data transfer into the record's buffer (the record stays in use until the transfer callback):
 * without a buffer only BufferSize is set to the bytes needed. 2 while an acquisition or transfer runs. */
QLET_EXPORT QLET_RES QLET_StartDataTransfer(uint64_t guid, QLET_TRANSFER_DATA* data, QLET_TRANSFER_CALLBACK callback,
                                            void* user);
/* Closes the camera's frame transfer (up to three attempts, the acquisition aborted between them). */
QLET_EXPORT QLET_RES QLET_CloseFrameTransfer(uint64_t guid);
/* Modes 2 and 3 mark the transfer bit of the frames; 12 during an online acquisition. */
QLET_EXPORT QLET_RES QLET_SetTransferMode(uint64_t guid, uint32_t mode);
/* Starts a one-shot or online acquisition into the caller's target images (kept in use until the last
 * notice or the abort); the image callback gets 14 on the camera's worker thread and then 64, 9, 10 on its
 * callback thread. */
QLET_EXPORT QLET_RES QLET_StartImageAcquisition(uint64_t guid, QLET_ACQUIS_PARA* acquisition,
                                                QLET_PROCESS_PARA* process, QLET_IMAGE** images, uint32_t count,
                                                QLET_IMAGE_CALLBACK callback, void* user);
/* Queues further target images of a running online acquisition (16 when none runs). */
QLET_EXPORT QLET_RES QLET_ContinueOnline(uint64_t guid, uint32_t count, QLET_IMAGE** images);
/* Changes the parameters of a running online acquisition before its next image. */
QLET_EXPORT QLET_RES QLET_SetOnlineParameter(uint64_t guid, QLET_ACQUIS_PARA* acquisition,
                                             QLET_PROCESS_PARA* process);
/* Stops the camera and drops the queued images and notices; the bus abort's result. */
QLET_EXPORT QLET_RES QLET_AbortAcquisition(uint64_t guid);

/* ---- Firmware ---------------------------------------------------------------------------------- */

/* Replaces the camera's firmware from Intel HEX text of `length` bytes through its boot loader; blocks the
 * calling thread for at least 20 s and reports the steps to `progress` on it. */
QLET_EXPORT QLET_RES QLET_Update_Firmware(uint64_t guid, void* hex, long length, QLET_FIRMWARE_PROGRESS progress,
                                          void* user);

/* ---- Display ----------------------------------------------------------------------------------- */

QLET_EXPORT QLET_RES QLET_Set_DIBLuts(uint64_t guid, uint8_t* grey, uint8_t* red, uint8_t* green, uint8_t* blue,
                                      int length);

#ifdef __cplusplus
}
#endif

#endif

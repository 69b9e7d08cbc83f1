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
/* Size, depth, kind and count of the images of a scan; the camera is not asked. 2 for a null record or a
 * scan the camera cannot make. */
QLET_EXPORT QLET_RES QLET_GetCameraImageInfoScan(uint64_t guid, QLET_ACQUIS_PARA_SCAN* scan, QLET_PROCESS_PARA* process,
                                                QLET_IMAGE_INFO_SCAN* info);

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
/* Starts a multi-shot scan: the shots are assembled into the first target image (one notice) or, with the
 * step flag set, delivered one per target. The progress function is called on the camera's callback thread
 * after every shot of an assembled scan. 2 while a one-shot runs. */
QLET_EXPORT QLET_RES QLET_StartImageAcquisitionScan(uint64_t guid, QLET_ACQUIS_PARA_SCAN* scan,
                                                    QLET_PROCESS_PARA* process, QLET_IMAGE** images, uint32_t count,
                                                    QLET_IMAGE_CALLBACK callback, void* user,
                                                    QLET_SCAN_PROGRESS progress, void* progressUser);
/* One piezo calibration step: a scan of single shots, their measured positions into the record. Blocks until
 * the shots are in; 43 when the progress function (kind 0 per shot, 1 during the measurement) returns non-zero
 * or the acquisition is aborted, 44 when the measurement finds no usable shots. */
QLET_EXPORT QLET_RES QLET_PiezoCalibrationStep(uint64_t guid, QLET_ACQUIS_PARA_SCAN* scan, QLET_PROCESS_PARA* process,
                                               QLET_PIEZO_CALIB* calib, QLET_PIEZO_PROGRESS progress, void* user);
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

/* ---- Shading references ------------------------------------------------------------------------ */

/* Full-sensor one-shot images averaged into the caller's block (NumberOfFrames of them), on the calling
 * thread: 0; 2 a block missing or too small (the camera is not touched); 25 a failed image; 29 aborted; 30
 * black reference too bright; 31 white reference too dark; 32 too bright. The Ex forms linearise the images
 * with the caller's table. The 2 form of the white reference subtracts the black level interpolated between
 * the two exposures of a black block of AcquireBlackShading2. */
QLET_EXPORT QLET_RES QLET_AcquireBlackShading(uint64_t guid, QLET_SHADING_PARA* shading, QLET_BLACK_SHADING_IMAGE* black);
QLET_EXPORT QLET_RES QLET_AcquireBlackShading2(uint64_t guid, QLET_SHADING_PARA* shading, long firstExposure,
                                               QLET_BLACK_SHADING_IMAGE* black);
QLET_EXPORT QLET_RES QLET_AcquireWhiteShading(uint64_t guid, QLET_SHADING_PARA* shading, QLET_BLACK_SHADING_IMAGE* black,
                                              QLET_WHITE_SHADING_IMAGE* white);
QLET_EXPORT QLET_RES QLET_AcquireWhiteShading2(uint64_t guid, QLET_SHADING_PARA* shading,
                                               QLET_BLACK_SHADING_IMAGE* black, QLET_WHITE_SHADING_IMAGE* white);
QLET_EXPORT QLET_RES QLET_AcquireBlackShadingEx(uint64_t guid, QLET_SHADING_PARA* shading, QLET_LUT* lut,
                                                QLET_BLACK_SHADING_IMAGE* black);
QLET_EXPORT QLET_RES QLET_AcquireBlackShading2Ex(uint64_t guid, QLET_SHADING_PARA* shading, QLET_LUT* lut,
                                                 long firstExposure, QLET_BLACK_SHADING_IMAGE* black);
QLET_EXPORT QLET_RES QLET_AcquireWhiteShadingEx(uint64_t guid, QLET_SHADING_PARA* shading, QLET_LUT* lut,
                                                QLET_BLACK_SHADING_IMAGE* black, QLET_WHITE_SHADING_IMAGE* white);
QLET_EXPORT QLET_RES QLET_AcquireWhiteShading2Ex(uint64_t guid, QLET_SHADING_PARA* shading, QLET_LUT* lut,
                                                 QLET_BLACK_SHADING_IMAGE* black, QLET_WHITE_SHADING_IMAGE* white);

/* ---- Dispatch ---------------------------------------------------------------------------------- */

/* The generic call: the library's own codes (3, 6, 9, 11, 13, 17, 18), any other the camera's (9 when the
 * camera is not registered). */
QLET_EXPORT QLET_RES QLET_Dispatch(uint64_t guid, uint32_t code, void* data);

/* ---- Camera-less scan assembly ------------------------------------------------------------------ */

/* Hands in one shot of a multi-shot scan assembled into `target` (up to 12 targets at once): 0 taken, 1 all
 * slots busy, 2 invalid shot, target or parameters. Version-0 callers get bytes 68..75 of their shot images
 * cleared in place. */
QLET_EXPORT QLET_RES QLET_ScanAssembleStep(QLET_ACQUIS_PARA_ASSEMBLE* record, QLET_IMAGE* target);
/* Frees the assembly slot of the target, if any; always 0. */
QLET_EXPORT QLET_RES QLET_ScanAssembleEnd(QLET_IMAGE* target);
QLET_EXPORT QLET_RES QLET_GetImageInfoScanAssemble(QLET_ACQUIS_PARA_ASSEMBLE* record, QLET_IMAGE_INFO* info);

/* ---- Camera-less processing -------------------------------------------------------------------- */

QLET_EXPORT QLET_RES QLET_ProcessImage(QLET_IMAGE* raw, QLET_PROCESS_PARA* process, QLET_IMAGE* target);
QLET_EXPORT QLET_RES QLET_GetImageInfo(QLET_IMAGE* raw, QLET_PROCESS_PARA* process, QLET_IMAGE_INFO* info);
QLET_EXPORT QLET_RES QLET_ComputeShadingData(QLET_BLACK_SHADING_IMAGE* black, QLET_BLACK_SHADING_IMAGE* black2,
                                             QLET_WHITE_SHADING_IMAGE* white, int exposure, QLET_SHADING_DATA* data);
QLET_EXPORT QLET_RES QLET_ComputeShadingDataEx(int a, QLET_BLACK_SHADING_IMAGE* black,
                                               QLET_BLACK_SHADING_IMAGE* black2, QLET_WHITE_SHADING_IMAGE* white,
                                               int exposure, QLET_SHADING_DATA* data);
QLET_EXPORT QLET_RES QLET_ComputeShadingDataEx2(int a, int b, int c, int d, QLET_BLACK_SHADING_IMAGE* black,
                                                QLET_BLACK_SHADING_IMAGE* black2, QLET_WHITE_SHADING_IMAGE* white,
                                                int exposure, QLET_SHADING_DATA* data);
QLET_EXPORT QLET_RES QLET_ComputeShadingDataEx3(int a, int b, int c, int d, int e, QLET_BLACK_SHADING_IMAGE* black,
                                                QLET_BLACK_SHADING_IMAGE* black2, QLET_WHITE_SHADING_IMAGE* white,
                                                int exposure, QLET_SHADING_DATA* data);
QLET_EXPORT QLET_RES QLET_ComputeShadingDataEx4(int a, int b, int c, int d, int e, int f, int g, int h,
                                                QLET_BLACK_SHADING_IMAGE* black, QLET_BLACK_SHADING_IMAGE* black2,
                                                QLET_WHITE_SHADING_IMAGE* white, int exposure,
                                                QLET_SHADING_DATA* data);
QLET_EXPORT QLET_RES QLET_GetShadingDataSize(int a, int b, int c, int* size, int* size2);
QLET_EXPORT QLET_RES QLET_GetShadingDataSizeEx2(int a, int b, int c, int d, int e, int f, int* size, int* size2);
QLET_EXPORT QLET_RES QLET_GetShadingDataSizeEx3(int a, int b, int c, int d, int e, int f, int g, int* size,
                                                int* size2);
QLET_EXPORT QLET_RES QLET_GetShadingDataSizeEx4(int a, int b, int c, int d, int e, int f, int g, int h, int i, int j,
                                                int* size, int* size2);
QLET_EXPORT QLET_RES QLET_BlemishSuche(QLET_IMAGE* image, QLET_BLEMISH_SEARCH* search, QLET_BLEMISH_DATA* found,
                                       QLET_BLEMISH_DATA* second, int capacity);
QLET_EXPORT QLET_RES QLET_BlemishSucheNLP(QLET_IMAGE** images, int count, QLET_BLEMISH_SEARCHNLP search,
                                          QLET_BLEMISH_DATA* found, QLET_BLEMISH_DATA* second, int capacity);
QLET_EXPORT QLET_RES QLET_BlemishSucheEx(int kind, QLET_IMAGE** images, int count, QLET_BLEMISH_DATA* found,
                                         QLET_BLEMISH_DATA* second, int capacity);
QLET_EXPORT QLET_RES QLET_WriteBlemishTextfile(const char* path, const char* secondText, QLET_BLEMISH_DATA* list);
QLET_EXPORT QLET_RES QLET_ReadBlemishTextfile(const char* path, const char* secondText, QLET_BLEMISH_DATA* list,
                                              int size);

/* ---- Colour matrix ----------------------------------------------------------------------------- */

QLET_EXPORT QLET_RES QLET_ComputeColorMatrix9(int chart, double (*reference)[3], double (*measured)[3], int n,
                                              int whitePatch, int monitor, QLET_XYZ_TO_RGBOUT* matrix,
                                              QLET_COLOR_QUALITY* quality);
QLET_EXPORT QLET_RES QLET_Get_StandardXYZMatrix(int chart, double (*xyz)[3], int* n, int* whitePatch);

#ifdef __cplusplus
}
#endif

#endif

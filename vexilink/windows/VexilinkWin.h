/* Vexilink, Windows form: access to the cameras on the IEEE 1394 bus and to the maker's USB cameras.
 *
 * The records are those of vexilink/vexilink.h; the functions differ from that form as follows. Every camera
 * GUID (and the FindCameras mask) crosses as two 32-bit halves, the low half first. Calls run on the caller's
 * thread; general callbacks come from the library's notification thread (1394 arrivals and removals, bus
 * changes) and from the USB library's threads, device, response and frame callbacks from the library's and the
 * USB library's threads. A process uses either this form or the other, never both.
 *
 * Ownership: a request passed to Vexil_SendCommands, and its answer buffer, stay in use until its response
 * callback has run or until the camera is disconnected. Frame buffers given to Vexil_StartAcquisition stay in
 * use until the acquisition is aborted or the frame transfer closed. */
#ifndef VEXILINK_WINDOWS_VEXILINKWIN_H
#define VEXILINK_WINDOWS_VEXILINKWIN_H

#ifndef VEXIL_RECORDS_ONLY
#define VEXIL_RECORDS_ONLY
#define VEXIL_WIN_UNDEF_RECORDS_ONLY
#endif
#include "vexilink/vexilink.h"
#ifdef VEXIL_WIN_UNDEF_RECORDS_ONLY
#undef VEXIL_RECORDS_ONLY
#undef VEXIL_WIN_UNDEF_RECORDS_ONLY
#endif

#include <stdint.h>

#if defined(VEXILINK_WIN_BUILD)
#define VEXIL_WIN_API __attribute__((visibility("default")))
#else
#define VEXIL_WIN_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* General status of this form: 1 the devices of the machine changed (a and b 0, GUID 0), 2 a camera arrived,
 * 3 a camera was removed, 4 another device arrived, 5 another device was removed. */
enum { Vexil_GEN_STATUS_DEVNODES_CHANGED = 1 };

/* Status, user data, two values (0 for the notifications), GUID low half, GUID high half. */
typedef void (*Vexil_WIN_GEN_CALLBACK)(uint32_t status, void* user, uint32_t a, uint32_t b, uint32_t guidLow,
                                       uint32_t guidHigh);

/* InternConfig ids of this form only. */
#define Vexil_ID_BUS_RESET 0x42525354u      /* 'BRST' */
#define Vexil_ID_SERIAL 0x48524553u         /* 'SERH', USB cameras */
#define Vexil_ID_HARDWARE_ERROR 0x48455252u /* 'HERR', USB cameras */

/* 0; 1 when no backend exists and no callback was given. Each distinct pair stays registered until
 * Vexil_UnRegisterGenCB or Vexil_Exit. */
VEXIL_WIN_API Vexil_RES Vexil_Init(Vexil_WIN_GEN_CALLBACK callback, void* user);
VEXIL_WIN_API Vexil_RES Vexil_Exit(void);
/* 0 when a backend claims the GUID, else 1. */
VEXIL_WIN_API Vexil_RES Vexil_CanHandle(uint32_t guidLow, uint32_t guidHigh);
/* Type 0: the library's version record (0, or 7 when it could not be built; 5 for a null record); type 1: 3;
 * other types: 5. */
VEXIL_WIN_API Vexil_RES Vexil_GetVersion(int32_t type, Vexil_VERSION* version);
/* *count: capacity in, cameras listed out; guids[0] holds the filter on entry. A camera both backends list is
 * listed once. 0 when a backend answered, else 1. */
VEXIL_WIN_API Vexil_RES Vexil_FindCameras(uint32_t maskLow, uint32_t maskHigh, int32_t* count, uint64_t* guids);
VEXIL_WIN_API Vexil_RES Vexil_ConnectCamera(uint32_t guidLow, uint32_t guidHigh, Vexil_DEV_CALLBACK callback,
                                            void* user);
VEXIL_WIN_API Vexil_RES Vexil_ConnectLoader(uint32_t guidLow, uint32_t guidHigh);
VEXIL_WIN_API Vexil_RES Vexil_DisconnectCamera(uint32_t guidLow, uint32_t guidHigh);
VEXIL_WIN_API Vexil_RES Vexil_Get1394DriverVersion(uint32_t guidLow, uint32_t guidHigh, Vexil_VERSION* version);
VEXIL_WIN_API Vexil_RES Vexil_GetCameraVersion(uint32_t guidLow, uint32_t guidHigh, Vexil_CAMERA_VERSION* version);
VEXIL_WIN_API Vexil_RES Vexil_OperateCommand(uint32_t guidLow, uint32_t guidHigh, Vexil_REQUEST* request);
VEXIL_WIN_API Vexil_RES Vexil_SendCommands(uint32_t guidLow, uint32_t guidHigh, int32_t count,
                                           Vexil_REQUEST** requests, Vexil_RESP_CALLBACK callback, void* user);
VEXIL_WIN_API Vexil_RES Vexil_WriteDataToCamera(uint32_t guidLow, uint32_t guidHigh, uint32_t length, uint8_t* data,
                                                uint32_t dataId, uint32_t setNumber, uint8_t* userBytes,
                                                uint32_t timeoutMs);
VEXIL_WIN_API Vexil_RES Vexil_ReadDataFromCamera(uint32_t guidLow, uint32_t guidHigh, uint32_t length, uint8_t* data,
                                                 uint32_t dataId, uint32_t setNumber, uint8_t* userBytes,
                                                 uint32_t timeoutMs);
VEXIL_WIN_API Vexil_RES Vexil_ConfigureFrameInterim(uint32_t guidLow, uint32_t guidHigh,
                                                    Vexil_FRAME_FEATURES* features);
VEXIL_WIN_API Vexil_RES Vexil_ConfigureFrame(uint32_t guidLow, uint32_t guidHigh, Vexil_FRAME_FEATURES* features);
VEXIL_WIN_API Vexil_RES Vexil_ConfigureFrameEx(uint32_t guidLow, uint32_t guidHigh, Vexil_FRAME_FEATURES* features,
                                               int32_t mode);
VEXIL_WIN_API Vexil_RES Vexil_QueryFrame(uint32_t guidLow, uint32_t guidHigh, Vexil_FRAME_FEATURES* features);
VEXIL_WIN_API Vexil_RES Vexil_OpenFrameTransfer(uint32_t guidLow, uint32_t guidHigh, Vexil_FRAME_SEQUENCE* sequence);
VEXIL_WIN_API Vexil_RES Vexil_CloseFrameTransfer(uint32_t guidLow, uint32_t guidHigh);
/* 1 open, 0 or -1 closed, -2 no such camera. */
VEXIL_WIN_API Vexil_RES Vexil_GetFrameTransferMode(uint32_t guidLow, uint32_t guidHigh);
VEXIL_WIN_API Vexil_RES Vexil_StartAcquisition(uint32_t guidLow, uint32_t guidHigh, Vexil_ACQPARA* parameters);
VEXIL_WIN_API Vexil_RES Vexil_AbortAcquisition(uint32_t guidLow, uint32_t guidHigh);
/* For the ids that take a number, the number travels as the pointer's value ((int32_t*)(intptr_t)n); the others
 * read or write *value. 'SERH' and 'HERR' give 13 unless the camera is a USB camera. */
VEXIL_WIN_API Vexil_RES Vexil_InternConfig(uint32_t guidLow, uint32_t guidHigh, int32_t* value, uint32_t id);
VEXIL_WIN_API Vexil_RES Vexil_GetFPGAStatus(uint32_t guidLow, uint32_t guidHigh, int32_t* status);
VEXIL_WIN_API Vexil_RES Vexil_GetFPGALoadCapabilities(uint32_t guidLow, uint32_t guidHigh, int32_t* capabilities);
/* n = 0 allocates as n = 1. Freed with Vexil_Free. */
VEXIL_WIN_API Vexil_FRAME_FEATURES* Vexil_Alloc_FRAME_FEATURES(uint32_t n);
VEXIL_WIN_API Vexil_FRAME_SEQUENCE* Vexil_Alloc_FRAME_SEQUENCE(uint32_t n);
VEXIL_WIN_API Vexil_ACQPARA* Vexil_Alloc_ACQPARA(uint32_t n);
VEXIL_WIN_API void Vexil_Free(void* record);
/* 0 when the pair was registered and is removed, else 1. */
VEXIL_WIN_API Vexil_RES Vexil_UnRegisterGenCB(Vexil_WIN_GEN_CALLBACK callback, void* user);

#ifdef __cplusplus
}
#endif

#endif /* VEXILINK_WINDOWS_VEXILINKWIN_H */

// The interface through which every camera operation of the Windows form reaches a backend (1394 or USB).
// GUIDs travel as two 32-bit halves, low half first. Results are the library's result codes.
#pragma once

#include "vexilink/vexilink.h"

#include <cstdint>

// The general callback of the Windows form (Vexil_WIN_GEN_CALLBACK): status, user data, two values, GUID low half,
// GUID high half.
using WinGenCallback = void (*)(uint32_t status, void* user, uint32_t a, uint32_t b, uint32_t guidLow,
                                uint32_t guidHigh);

class DevAdmin {
public:
    virtual ~DevAdmin() = default;

    // 1 when this backend finds the camera (classGuid, 16 bytes, gets the device-interface class), else 0.
    virtual int Claims(uint32_t guidLow, uint32_t guidHigh, uint8_t* classGuid) = 0;
    virtual void SetReportBits(uint32_t bits) = 0;
    virtual void SetTransferMode(int mode) = 0;
    virtual int ConnectedCount() = 0;
    // guids[0] is the filter on entry; *count the capacity on entry and the cameras listed on return.
    virtual int FindCameras(uint32_t maskLow, uint32_t maskHigh, int* count, uint64_t* guids) = 0;
    virtual int ConnectCamera(uint32_t guidLow, uint32_t guidHigh, Vexil_DEV_CALLBACK callback, void* user,
                              uint8_t loader, const uint8_t* interfaceGuid) = 0;
    virtual int DisconnectCamera(uint32_t guidLow, uint32_t guidHigh) = 0;
    virtual int GetCameraVersion(uint32_t guidLow, uint32_t guidHigh, Vexil_CAMERA_VERSION* version) = 0;
    virtual int Get1394DriverVersion(uint32_t guidLow, uint32_t guidHigh, Vexil_VERSION* version) = 0;
    virtual int OperateCommand(uint32_t guidLow, uint32_t guidHigh, Vexil_REQUEST* request) = 0;
    virtual int SendCommands(uint32_t guidLow, uint32_t guidHigh, int count, Vexil_REQUEST** requests,
                             Vexil_RESP_CALLBACK callback, void* user) = 0;
    virtual int WriteDataToCamera(uint32_t guidLow, uint32_t guidHigh, uint32_t length, uint8_t* data,
                                  uint32_t dataId, uint32_t setNumber, uint8_t* userBytes, uint32_t timeoutMs) = 0;
    virtual int ReadDataFromCamera(uint32_t guidLow, uint32_t guidHigh, uint32_t length, uint8_t* data,
                                   uint32_t dataId, uint32_t setNumber, uint8_t* userBytes, uint32_t timeoutMs) = 0;
    virtual int ConfigureFrameInterim(uint32_t guidLow, uint32_t guidHigh, Vexil_FRAME_FEATURES* features) = 0;
    virtual int ConfigureFrame(uint32_t guidLow, uint32_t guidHigh, Vexil_FRAME_FEATURES* features) = 0;
    virtual int ConfigureFrameEx(uint32_t guidLow, uint32_t guidHigh, Vexil_FRAME_FEATURES* features, int mode) = 0;
    virtual int QueryFrame(uint32_t guidLow, uint32_t guidHigh, Vexil_FRAME_FEATURES* features) = 0;
    virtual int OpenFrameTransfer(uint32_t guidLow, uint32_t guidHigh, Vexil_FRAME_SEQUENCE* sequence) = 0;
    virtual int CloseFrameTransfer(uint32_t guidLow, uint32_t guidHigh) = 0;
    // 1 open, 0 or -1 closed, -2 no such camera.
    virtual int GetFrameTransferMode(uint32_t guidLow, uint32_t guidHigh) = 0;
    virtual int StartAcquisition(uint32_t guidLow, uint32_t guidHigh, Vexil_ACQPARA* acqpara) = 0;
    virtual int AbortAcquisition(uint32_t guidLow, uint32_t guidHigh) = 0;
    // value is a number or a pointer, by id.
    virtual int InternConfig(uint32_t guidLow, uint32_t guidHigh, intptr_t value, uint32_t id) = 0;
    virtual int GetFPGAStatus(uint32_t guidLow, uint32_t guidHigh, int* status) = 0;
    virtual int GetFPGALoadCapabilities(uint32_t guidLow, uint32_t guidHigh, int* capabilities) = 0;
    // The backend itself when it holds the camera, else null.
    virtual DevAdmin* Owns(uint32_t guidLow, uint32_t guidHigh) = 0;
    virtual int Finalize() = 0;
    struct GenCallback {
        WinGenCallback callback;
        void* user;
    };
    virtual GenCallback RegisterGenCB(WinGenCallback callback, void* user) = 0;
};

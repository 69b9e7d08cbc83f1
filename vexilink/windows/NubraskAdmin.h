// The USB backend: hands every operation for the maker's USB cameras to the outside library Nubrask, loaded
// once from the library's own folder, with its Nubr_* functions resolved by name (a missing name keeps its
// default). No lock of its own: the library is called on the caller's thread.
#pragma once

#include "platform/win32/windows.h"
#include "vexilink/windows/DevAdmin.h"

#include <atomic>
#include <cstdint>

class NubraskAdmin : public DevAdmin {
public:
    static constexpr int kFunctions = 50;
    enum LoadState { kNotTried = 0, kFailed = 1, kLoaded = 2 };

    // The process's instance once its library is loaded (the first call loads it), else null.
    static NubraskAdmin* Get();
    // Whether `high` (a GUID's high half) lies in the maker's USB camera range.
    static bool UsbGuid(uint32_t high);

    int Claims(uint32_t guidLow, uint32_t guidHigh, uint8_t* classGuid) override;
    void SetReportBits(uint32_t bits) override;
    void SetTransferMode(int mode) override;
    int ConnectedCount() override;
    int FindCameras(uint32_t maskLow, uint32_t maskHigh, int* count, uint64_t* guids) override;
    int ConnectCamera(uint32_t guidLow, uint32_t guidHigh, Vexil_DEV_CALLBACK callback, void* user, uint8_t loader,
                      const uint8_t* interfaceGuid) override;
    int DisconnectCamera(uint32_t guidLow, uint32_t guidHigh) override;
    int GetCameraVersion(uint32_t guidLow, uint32_t guidHigh, Vexil_CAMERA_VERSION* version) override;
    int Get1394DriverVersion(uint32_t guidLow, uint32_t guidHigh, Vexil_VERSION* version) override;
    int OperateCommand(uint32_t guidLow, uint32_t guidHigh, Vexil_REQUEST* request) override;
    int SendCommands(uint32_t guidLow, uint32_t guidHigh, int count, Vexil_REQUEST** requests,
                     Vexil_RESP_CALLBACK callback, void* user) override;
    int WriteDataToCamera(uint32_t guidLow, uint32_t guidHigh, uint32_t length, uint8_t* data, uint32_t dataId,
                          uint32_t setNumber, uint8_t* userBytes, uint32_t timeoutMs) override;
    int ReadDataFromCamera(uint32_t guidLow, uint32_t guidHigh, uint32_t length, uint8_t* data, uint32_t dataId,
                           uint32_t setNumber, uint8_t* userBytes, uint32_t timeoutMs) override;
    int ConfigureFrameInterim(uint32_t guidLow, uint32_t guidHigh, Vexil_FRAME_FEATURES* features) override;
    int ConfigureFrame(uint32_t guidLow, uint32_t guidHigh, Vexil_FRAME_FEATURES* features) override;
    int ConfigureFrameEx(uint32_t guidLow, uint32_t guidHigh, Vexil_FRAME_FEATURES* features, int mode) override;
    int QueryFrame(uint32_t guidLow, uint32_t guidHigh, Vexil_FRAME_FEATURES* features) override;
    int OpenFrameTransfer(uint32_t guidLow, uint32_t guidHigh, Vexil_FRAME_SEQUENCE* sequence) override;
    int CloseFrameTransfer(uint32_t guidLow, uint32_t guidHigh) override;
    int GetFrameTransferMode(uint32_t guidLow, uint32_t guidHigh) override;
    int StartAcquisition(uint32_t guidLow, uint32_t guidHigh, Vexil_ACQPARA* acqpara) override;
    int AbortAcquisition(uint32_t guidLow, uint32_t guidHigh) override;
    int InternConfig(uint32_t guidLow, uint32_t guidHigh, intptr_t value, uint32_t id) override;
    int GetFPGAStatus(uint32_t guidLow, uint32_t guidHigh, int* status) override;
    int GetFPGALoadCapabilities(uint32_t guidLow, uint32_t guidHigh, int* capabilities) override;
    DevAdmin* Owns(uint32_t guidLow, uint32_t guidHigh) override;
    int Finalize() override;
    GenCallback RegisterGenCB(WinGenCallback callback, void* user) override;

    LoadState State() const { return state_; }
    // Names the library exported, of the 50.
    int Resolved() const { return resolved_; }

private:
    NubraskAdmin();
    void Load();

    std::atomic<LoadState> state_{kNotTried};
    DWORD osMajor_ = 0, osMinor_ = 0;
    int resolved_ = 0;
    HMODULE module_ = nullptr;
};

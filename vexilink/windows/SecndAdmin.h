// The 1394 backend: finds cameras through the VHPD1394 driver, keeps a table of 16 devices, connects and
// disconnects them with retries, routes every camera operation to its device, resets the bus and reports the
// driver's version. Connections are serialised; operations on connected cameras take no admin lock.
#pragma once

#include "platform/vhpd/vhpd.h"
#include "vexilink/windows/DevAdmin.h"
#include "vexilink/windows/Device.h"
#include "vexilink/windows/RangeManager.h"

#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

class SecndAdmin : public DevAdmin {
public:
    static constexpr int kMaxCameras = 16;
    static constexpr int kMaxDeviceIndex = 63;
    static constexpr uint32_t kBusResetId = ('B' << 24) | ('R' << 16) | ('S' << 8) | 'T';

    SecndAdmin();
    ~SecndAdmin() override;
    // The process's instance, built on first use.
    static SecndAdmin& Instance();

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

    // The table entry that holds this camera (also after its disconnect), or null.
    Device* Entry(uint64_t guid);
    RangeManager& Ranges() { return ranges_; }
    uint32_t ReportBits() const { return reportBits_; }

private:
    // Calls visit(guid, classGuid) for every driver device of every class; visit returns false to end the scan
    // of that class, and sets *stop to end the whole enumeration.
    void Enumerate(const std::function<bool(uint64_t, const GUID&, bool*)>& visit);
    int BusReset(uint64_t guid);
    int ConnectAttempts(Device& d, uint64_t guid, Vexil_DEV_CALLBACK callback, void* user, bool loader);

    CVhpd driver_; // used for no request of its own
    RangeManager ranges_;
    std::array<std::unique_ptr<Device>, kMaxCameras> devices_;
    std::mutex tableMutex_;
    std::recursive_mutex connectMutex_; // a failing connect disconnects under it
    GenCallback gen_{nullptr, nullptr};
    std::atomic<uint32_t> reportBits_{0};
    std::atomic<int> transferMode_{1};
    std::atomic<bool> userBlockDefault_{false};
};

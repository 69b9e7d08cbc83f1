#pragma once
// The update driver for the maker's 1394 cameras: one component, the camera firmware, flashed through the
// camera's boot loader.

#include "updater/driver/UpdateBase.h"

#include <atomic>
#include <cstdint>

class Orvanta1394Update : public UpdateBase {
public:
    Orvanta1394Update();
    ~Orvanta1394Update() noexcept(false) override;

    int getStepRange(int index, int* first, int* last) override;
    bool hasStepRange(int index) override;
    const char* getComponentName(int index) override;
    const char* getComponentLabel(int index) override;
    // The model group name of the connected (or last found) camera; "Orvanta camera" for any other. Rewrites
    // one buffer on each call.
    const char* getCameraName() override;
    updater::FirmwareVersion getInstalledVersion(int index) override;
    const char* getText(int number) override;
    int updateCurComponent() override;
    const char* getFailureText() override;

    int getWadderTag(int index);
    bool getFirmwareComponent(uint8_t** data, size_t* size, int index);

    // The flashing progress, as DownloadHexfile reports it.
    static void progress(int step, int steps, int failedStep, void* driver);

private:
    char cameraName_[50] = {};
    // Why the last update failed, when the screen should say more than the general text; written by the
    // worker before it reports the component done.
    char failureText_[400] = {};
    std::atomic<bool> failureReady_{false};
};

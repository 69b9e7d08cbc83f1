/*
 * Updates the one firmware component of a 1394 camera. The base class's worker calls
 * updateCurComponent, which loads the package for the camera's name, reads the installed version
 * and passes the firmware text to DownloadHexfile. Steps come back through the static progress,
 * which posts them to the screen controller. A refused text is turned into failureText_, and
 * failureReady_ tells getFailureText whether that buffer may be shown.
 */
#include "updater/driver/Orvanta1394Update.h"

#include "updater/driver/ScreenControl.h"
#include "updater/flash/LoadHexfile.h"
#include "updater/log/Log.h"
#include "vexilink/VexilinkIdentities.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>

namespace {

constexpr int kModelsPerVendor = 6;
const AcceptedId kVendors[1] = {{VLK_OUI_MAKER, 0}};
// A model added here also needs a row in kModelNames, or getCameraName falls back to the general
// name and the package is looked up under it.
const AcceptedId kModels[kModelsPerVendor] = {{24, 0}, {23, 0}, {20, 0}, {21, 0}, {41, 0}, {44, 0}};

struct ModelName {
    uint32_t model;
    const char* name;
};
constexpr ModelName kModelNames[] = {{20, "Orvanta T208"}, {21, "Orvanta T209"},  {23, "Orvanta T202"},
                                     {24, "Orvanta T206/T100"}, {41, "Orvanta Drell"}, {44, "Orvanta Tarvi"}};

const char* const kTexts[10] = {
    "Please connect your Orvanta camera with the computer via Firewire.",
    "The camera is connected to the computer and ready for updating the firmware. Please press \"Next\" to "
    "proceed.",
    "The following versions were detected:",
    "Do you want to proceed?",
    "",
    "Update in progress. Please wait...\nDo not disconnect the camera.",
    "Firmware update was completed successfully.",
    "An error occurred during the firmware updating process.\n\n1. Please Quit the Fireware Update program\n2. "
    "Please disconnect the camera\n3. Please connect the camera to the PC\n4. Please start the Firmware update "
    "program again\n5. Please retry the update.",
    "",
    "Loading firmware files",
};

// The last step shown, for the whole process: a repeated step is not posted again.
std::atomic<int> lastStepShown{0};

} // namespace

Orvanta1394Update::Orvanta1394Update()
    : UpdateBase(1, new FirewireBase(kVendors, 1, kModels, kModelsPerVendor), nullptr) {}

// The worker must end here, while this class's overrides and buffers still exist; the base
// destructor would be too late for that.
Orvanta1394Update::~Orvanta1394Update() noexcept(false) { stopWorker(); }

bool Orvanta1394Update::hasStepRange(int index) { return index == 0 && kFirmwareComponents[0].hasProgressRange; }

int Orvanta1394Update::getStepRange(int index, int* first, int* last) {
    if (hasStepRange(index)) {
        *first = kFirmwareComponents[0].progressFirst;
        *last = kFirmwareComponents[0].progressLast;
        return 0;
    }
    *first = 0;
    *last = 0;
    return 4;
}

const char* Orvanta1394Update::getComponentName(int index) { return index == 0 ? "Firmware" : nullptr; }

const char* Orvanta1394Update::getComponentLabel(int index) { return index == 0 ? "Downloading firmware" : nullptr; }

const char* Orvanta1394Update::getCameraName() {
    const uint64_t guid = connection() != nullptr ? connection()->getGuid() : 0;
    // Bits 16 to 39 of the GUID hold the model: with low 40 bits 0x0000151234 the shift and mask
    // leave 0x15, which is 21, the T209.
    const uint32_t model = uint32_t(guid >> 16) & 0xFFFFFFu;
    const char* name = "Orvanta camera";
    if (guid != 0)
        for (const auto& m : kModelNames)
            if (m.model == model)
                name = m.name;
    // The name is cut to 49 characters and a terminator, and a later call overwrites the text an
    // earlier pointer shows.
    std::snprintf(cameraName_, sizeof cameraName_, "%s", name);
    return cameraName_;
}

updater::FirmwareVersion Orvanta1394Update::getInstalledVersion(int index) {
    if (index != 0 || connection() == nullptr)
        return {0, 0};
    return static_cast<FirewireBase*>(connection())->getFirmwareVersion();
}

const char* Orvanta1394Update::getText(int number) {
    return number >= 0 && number < 10 ? kTexts[number] : nullptr;
}

int Orvanta1394Update::getWadderTag(int index) {
    const int tag = ::getWadderTag(index);
    return tag;
}

bool Orvanta1394Update::getFirmwareComponent(uint8_t** data, size_t* size, int index) {
    // On success the caller owns the buffer and releases it with std::free, as updateCurComponent
    // does.
    return ::getFirmwareComponent(getCameraName(), data, size, index);
}

void Orvanta1394Update::progress(int step, int steps, int, void* driver) {
    auto* self = static_cast<Orvanta1394Update*>(driver);
    // The final step is dropped before the exchange and so is not remembered: 8, 8, 9, 22, 9 of 22
    // steps posts 8 and 9 once each.
    if (step == steps || lastStepShown.exchange(step) == step)
        return;
    self->tellScreen([&](ScreenControlIF& s) { s.showStepPosition(step, "Downloading firmware"); });
}

const char* Orvanta1394Update::getFailureText() {
    return failureReady_.load() ? failureText_ : nullptr;
}

int Orvanta1394Update::updateCurComponent() {
    // Cleared first, so that the text of an earlier failure is not shown for this update.
    failureReady_.store(false);
    const int index = curComponent();
    uint8_t* data = nullptr;
    size_t size = 0;
    if (!getFirmwareComponent(&data, &size, index))
        return 1;
    // The installed version is read (and not used further) once the package is known to be there, so that a
    // missing package puts no traffic on the bus.
    (void)getInstalledVersion(index);
    if (index != 0) {
        std::free(data);
        return 0;
    }
    UPDATER_LOG("Orvanta1394Update::updateCurComponent", kLogInfo, "updating firmware");
    const uint64_t guid = connection()->getGuid();
    TKHexProblem refused;
    int result = updater::DownloadHexfile(uint32_t(guid), uint32_t(guid >> 32), reinterpret_cast<const char*>(data),
                                          size, &Orvanta1394Update::progress, this, &refused);
    if (result != 0) {
        UPDATER_LOG("Orvanta1394Update::updateCurComponent", kLogError, "DownloadHexfile returned %i", result);
        // DownloadHexfile fills refused only when the text check fails, which separates result 2,
        // camera untouched, from 3, a failure at a later stage.
        if (refused.error != kTKHexOk) {
            std::snprintf(failureText_, sizeof failureText_,
                          "The firmware file is damaged (line %zu: %s) and was not sent to the camera.\n\n"
                          "The camera keeps its present firmware. Please get an intact firmware package.",
                          refused.line, TKHexErrorText(refused.error));
            // Set after the text is complete, since a reader on another thread takes the flag as
            // leave to read the buffer.
            failureReady_.store(true);
            result = 2;
        } else {
            result = 3;
        }
    }
    std::free(data);
    return result;
}

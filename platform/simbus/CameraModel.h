#pragma once

#include "platform/simbus/Export.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace simbus {

enum class Personality { Application, Bootloader };

// One row of the camera type table as the simulator needs it: identity, sensor and colour mask.
struct SIMBUS_API CameraModel {
    std::string name;
    uint32_t vendorOui = 0;
    uint32_t modelId = 0;
    int wguidIndex = -1; // device-interface class, -1 for none (USB models)
    int colourCode = 2;  // 2, 18, 34, 50 Bayer variants; 3 a further kind; 1, 4 no mosaic
    int frameCode = 1;   // 2: several frames per image
    int width = 0, height = 0, bits = 14;
    int fullWidth = 0, fullHeight = 0, offsetX = 0, offsetY = 0;
    int typeNumber = 0;
    int framesPerImage = 1;
    bool usb = false;

    bool monochrome() const {
        return colourCode != 2 && colourCode != 18 && colourCode != 34 && colourCode != 50 && colourCode != 3;
    }
    // Bayer phase of the sensor's first pixel: bit 1 = row parity of red, bit 0 = column parity.
    int bayerPhase() const;
    uint64_t guid(uint16_t serial) const;
    std::array<uint8_t, 16> interfaceClass() const; // zero without a class
};

// Every row of the camera type table, in table order.
SIMBUS_API const std::vector<CameraModel>& cameraModels();
// A model by its table name, or null.
SIMBUS_API const CameraModel* findModel(const std::string& name);
// The row whose (vendor OUI, model id) a GUID carries (first match), or null.
SIMBUS_API const CameraModel* findModel(uint64_t guid);
// A small model for tests: any size, bits and colour code, the identity of the first table row.
SIMBUS_API CameraModel testModel(int width, int height, int bits = 14, int colourCode = 2);

} // namespace simbus

#pragma once
// The camera types this library supports, keyed by the vendor OUI and model id inside a camera's GUID.

#include <cstdint>

struct CameraTypeRow {
    const char* modelName;
    uint32_t vendorOui;
    uint32_t modelId;
    const char* fpgaFile;
    int32_t colourCode; // 2, 18, 34, 50 Bayer sensors; 3 the sensor kind of row 6; others no mosaic
    int32_t frameCode;  // 2: an image in several frames
    uint16_t width;
    uint16_t height;
    uint16_t bits;
    uint16_t fullWidth;
    uint16_t fullHeight;
    uint16_t offsetX;
    uint16_t offsetY;
    int32_t typeNumber; // the engine's camera type 0..22
};

constexpr int kCameraTypeRows = 52;
extern const CameraTypeRow kCameraTypes[kCameraTypeRows];

// Row index of the first row whose OUI and model id the GUID carries (GUID bits 63..40 and 39..16), or -1.
int camera_type_index(uint64_t guid);
const CameraTypeRow* camera_type_row(uint64_t guid);
// The first row with this OUI and model id, or -1.
int camera_type_index(uint32_t oui, uint32_t modelId);

// The colour type reported to callers: 2 -> 1, 18 -> 2, 34 -> 3, 50 -> 4, 3 -> 5, others 0.
int colour_type_of(int colourCode);
// The engine's bit depth: the row's bits, 14 for camera types 5, 7, 12, 13 and 19.
int effective_bits(const CameraTypeRow& row);
// Frames per image handed to the engine: 5 for the Tarvi row, 2 for other rows of frame code 2, else 1.
int frames_per_image(int rowIndex);

// Camera type table and its companion tables: which devices on the bus are cameras this library serves.
// Constant data shared by both builds of the library and by the firmware updater.
#pragma once

#include <cstddef>
#include <cstdint>

// A device-interface class GUID, laid out as the Windows GUID record.
struct vlk_wguid_t {
    uint32_t data1;
    uint16_t data2;
    uint16_t data3;
    uint8_t data4[8];
};
static_assert(sizeof(vlk_wguid_t) == 16);

// One camera type. Only the vendor OUI and the model id take part in recognition; the other columns are
// descriptive data for the callers.
struct vlk_camera_type_t {
    const char* modelName;
    uint64_t vendorOui; // 24 bits used
    uint64_t modelId;   // 24 bits used: GUID bits 39..16
    const char* familyName;
    const char* secondFpgaFile;
    const char* fpgaFile;
    uint32_t fpgaType; // 1..4 or 255; 0 where unknown
    const char* firmwareFile;
    uint32_t colourMask;  // 2, 18, 34, 50 colour mask variants; 3 further sensor kind; 1, 4 none
    uint32_t sensorClass; // 0..3
    uint16_t sensorWidth;
    uint16_t sensorHeight;
    uint16_t outputCount;  // 0, 1 or 2
    uint16_t bitsPerPixel; // 0, 8, 10, 12, 14 or 16
    uint16_t smallValue1;  // 1 or 2
    uint16_t smallValue2;  // 0, 8, 16, 32, 36, 38 or 72
    uint32_t zero;         // always 0
    uint64_t transferSize;
    uint16_t layout[4];
    const char* vendorText;
    uint32_t cameraTypeNumber;   // 0..17
    vlk_wguid_t deviceInterface; // one of g_WguidsTable, or all zero
    uint16_t activeX;
    uint16_t activeY;
    uint16_t activeWidth;
    uint16_t activeHeight;
};

// A product built on one of the maker's universal boards.
struct vlk_camera_mapping_t {
    uint64_t boardVendorOui;
    uint64_t boardModelId;
    uint64_t cameraVendorOui;
    uint64_t cameraModelId;
    const char* vendorText;
    const char* displayName;
};

// A camera that runs the firmware of one of the maker's models.
struct vlk_firmware_mapping_t {
    uint64_t firmwareModelId; // the maker's model whose firmware runs
    uint64_t vendorOui;
    uint64_t modelId;
};

inline constexpr int g_NumberOfCameras = 63;
inline constexpr int g_NumberOfVendors = 6;
inline constexpr int g_NumberOfCameraMappings = 12;
inline constexpr int g_NumberOfFirmwareMappings = 7;
inline constexpr int g_NumberOfWguids = 36;
inline constexpr int g_NumberOfVexilinkWguids = 23;

extern const vlk_camera_type_t g_CameraTable[g_NumberOfCameras];
// Vendor OUIs shifted left by 40 bits, comparable with a GUID whose low 40 bits are cleared; in search order.
extern const uint64_t g_VendorGuidTable[g_NumberOfVendors];
extern const vlk_camera_mapping_t g_CameraMappingTable[g_NumberOfCameraMappings];
extern const vlk_firmware_mapping_t g_FirmwareMappingTable[g_NumberOfFirmwareMappings];
extern const vlk_wguid_t g_WguidsTable[g_NumberOfWguids];
// The first g_NumberOfVexilinkWguids entries of g_WguidsTable: the classes of the maker's own driver.
extern const vlk_wguid_t* const WG_VexlinkTable;

// Whether a row of the camera type table carries this GUID's vendor OUI and model id.
bool vlk_is_supported_camera(uint64_t guid);

// The first row that carries this GUID's vendor OUI and model id, or null.
const vlk_camera_type_t* vlk_find_camera_type(uint64_t guid);

// The search over the bus nodes that builds the found list.
inline constexpr size_t kVlkMaxFoundCameras = 1024;

struct vlk_search_node_t {
    uint64_t guid;
    int validState; // 1 while the node is on the bus and usable
};

// Whether the search takes a node: valid, one of the accepted vendors (tried in table order), supported.
bool vlk_search_accepts(uint64_t guid, int validState);

// Appends to found (room for kVlkMaxFoundCameras) the GUID of every node, in the given order, that is valid,
// carries one of the accepted vendor OUIs and is supported; stops at kVlkMaxFoundCameras. Returns the count.
size_t vlk_search_cameras(const vlk_search_node_t* nodes, size_t nodeCount, uint64_t* found);

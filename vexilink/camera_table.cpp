/*
 * Decides which nodes on the bus are cameras to serve, and holds the constant tables behind that
 * decision. A 64-bit GUID is split into a vendor in its top 24 bits and a model in the next 24,
 * and this pair is looked up in the camera type rows. The bus search adds two further conditions,
 * a valid node state and a vendor from the accepted list, and packs the GUIDs that pass into the
 * caller's array. The mapping and firmware tables and the interface GUIDs play no part in these
 * lookups. The tables are constant and the functions keep no state between calls, so no order of
 * calls is needed.
 */
#include "vexilink/camera_table.h"

#include "vexilink/VexilinkIdentities.h"
#include "vexilink/vexilinkprivate.h"

// The camera type rows. Recognition reads only the vendor and the model id. Of the descriptive columns, the
// rows marked in the tests as telling rows carry every column as released; the other rows carry the sensor
// data that the camera control library's table holds for the same model name (FPGA file, colour mask code,
// sensor class, size, bits, active area), and zero or empty text in the columns that no table gives for
// them. The second FPGA file is empty throughout.
//
// Columns: model name, vendor OUI, model id, family, second FPGA file, FPGA file, FPGA type, firmware file,
// colour mask code, sensor class, width, height, outputs, bits, two small values, zero, transfer size,
// layout, vendor text, camera type number, device-interface GUID, active x, y, width, height.
// clang-format off
#define kNoGuid {0, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}}

// The lookup walks these rows from the top and stops at the first match, so a second row with the
// same vendor and model would never be found. Rows with placeholder-like contents, such as the two
// named "nn", still take part in recognition. Several rows have a sensor size of 0 by 0, so a
// caller must check before dividing by it. The active area may be larger than the sensor size: row
// 16 has a width of 4008 but an active width of 4072. An interface GUID does not identify a type,
// since rows 0, 1 and 26 share one; the rows whose names end in _usb carry the all-zero one.
const vlk_camera_type_t g_CameraTable[g_NumberOfCameras] = {
    {"OrvantaT100", VLK_VENDOR_ORVANTA_T100, VLK_MODEL_ORVANTA_T100, "Orvanta", "", "FPGA01.RBT", 1, "FW01.HEX", 2, 2, 1300, 1030, 2, 14, 1, 0, 0, 10000, {236, 0, 2116, 0}, "Kelvaron V.Q.T.", 0, VLK_WGUID_00_INIT, 0, 0, 1300, 1030},  // 0
    {"Orvanta T101", VLK_VENDOR_ORVANTA_T101, VLK_MODEL_ORVANTA_T101, "", "", "FPGA01.RBT", 0, "", 2, 2, 1300, 1030, 0, 14, 0, 0, 0, 0, {0, 0, 0, 0}, "", 0, VLK_WGUID_00_INIT, 0, 0, 1300, 1030},  // 1
    {"OrvantaT102", VLK_VENDOR_ORVANTA_T102, VLK_MODEL_ORVANTA_T102, "", "", "FPGA02.RBT", 0, "", 2, 2, 2080, 1542, 0, 12, 0, 0, 0, 0, {0, 0, 0, 0}, "", 0, VLK_WGUID_01_INIT, 0, 0, 2080, 1542},  // 2
    {"Orvanta T103", VLK_VENDOR_ORVANTA_T103, VLK_MODEL_ORVANTA_T103, "", "", "FPGA04.RBT", 0, "", 2, 1, 3072, 2048, 0, 14, 0, 0, 0, 0, {0, 0, 0, 0}, "", 0, VLK_WGUID_02_INIT, 0, 0, 3072, 2048},  // 3
    {"Orvanta T104", VLK_VENDOR_ORVANTA_T104, VLK_MODEL_ORVANTA_T104, "", "", "FPGA04.RBT", 0, "", 2, 1, 3072, 2048, 0, 14, 0, 0, 0, 0, {0, 0, 0, 0}, "", 0, VLK_WGUID_02_INIT, 0, 0, 3072, 2048},  // 4
    {"Orvanta T105", VLK_VENDOR_ORVANTA_T105, VLK_MODEL_ORVANTA_T105, "Tamrix", "", "FPGA06.RBT", 4, "FW04.HEX", 1, 1, 2048, 1, 2, 14, 2, 16, 0, 0x6000, {22, 500, 12884, 0}, "Kelvaron V.Q.T.", 4, VLK_WGUID_03_INIT, 0, 0, 2048, 1},  // 5
    {"Orvanta T106", VLK_VENDOR_ORVANTA_T106, VLK_MODEL_ORVANTA_T106, "", "", "", 0, "", 3, 1, 320, 240, 0, 16, 0, 0, 0, 0, {0, 0, 0, 0}, "", 0, VLK_WGUID_04_INIT, 0, 0, 320, 240},  // 6
    {"Orvanta T107", VLK_VENDOR_ORVANTA_T107, VLK_MODEL_ORVANTA_T107, "", "", "FPGA07.RBT", 0, "", 2, 1, 3072, 2048, 0, 14, 0, 0, 0, 0, {0, 0, 0, 0}, "", 0, VLK_WGUID_05_INIT, 0, 0, 3072, 2048},  // 7
    {"Orvanta T108", VLK_VENDOR_ORVANTA_T108, VLK_MODEL_ORVANTA_T108, "", "", "FPGA07.RBT", 0, "", 2, 1, 4000, 2672, 0, 14, 0, 0, 0, 0, {0, 0, 0, 0}, "", 0, VLK_WGUID_06_INIT, 0, 0, 4000, 2672},  // 8
    {"Orvanta T109", VLK_VENDOR_ORVANTA_T109, VLK_MODEL_ORVANTA_T109, "", "", "FPGA08.RBT", 0, "", 2, 1, 4080, 4080, 0, 14, 0, 0, 0, 0, {0, 0, 0, 0}, "", 0, VLK_WGUID_07_INIT, 0, 0, 4080, 4080},  // 9
    {"Orvanta T110", VLK_VENDOR_ORVANTA_T110, VLK_MODEL_ORVANTA_T110, "adq", "", "FPGA09.RBT", 2, "FW06.HEX", 4, 0, 2, 2, 0, 0, 1, 0, 0, 0, {0, 0, 4, 0}, "Kelvaron V.Q.T.", 14, VLK_WGUID_08_INIT, 0, 0, 2, 2},  // 10
    {"Orvanta T111", VLK_VENDOR_ORVANTA_T111, VLK_MODEL_ORVANTA_T111, "", "", "FPGA10.RBT", 0, "", 2, 1, 4000, 2672, 0, 14, 0, 0, 0, 0, {0, 0, 0, 0}, "", 0, VLK_WGUID_09_INIT, 0, 0, 4000, 2672},  // 11
    {"Orvanta T112", VLK_VENDOR_ORVANTA_T112, VLK_MODEL_ORVANTA_T112, "", "", "FPGA11.RBT", 0, "", 2, 1, 4080, 5440, 0, 14, 0, 0, 0, 0, {0, 0, 0, 0}, "", 0, VLK_WGUID_10_INIT, 0, 0, 4080, 5440},  // 12
    {"Orvanta T113", VLK_VENDOR_ORVANTA_T113, VLK_MODEL_ORVANTA_T113, "", "", "FPGA12.RBT", 0, "", 2, 1, 3072, 2048, 0, 14, 0, 0, 0, 0, {0, 0, 0, 0}, "", 0, VLK_WGUID_11_INIT, 0, 0, 3072, 2048},  // 13
    {"OrvantaT114", VLK_VENDOR_ORVANTA_T114, VLK_MODEL_ORVANTA_T114, "", "", "FPGA02.RBT", 0, "", 2, 2, 2080, 1542, 0, 10, 0, 0, 0, 0, {0, 0, 0, 0}, "", 0, VLK_WGUID_12_INIT, 0, 0, 2080, 1542},  // 14
    {"Orvanta T115", VLK_VENDOR_ORVANTA_T115, VLK_MODEL_ORVANTA_T115, "", "", "FPGA13.RBT", 0, "", 50, 3, 1280, 1024, 0, 12, 0, 0, 0, 0, {0, 0, 0, 0}, "", 0, VLK_WGUID_13_INIT, 0, 0, 1280, 1024},  // 15
    {"Orvanta T116", VLK_VENDOR_ORVANTA_T116, VLK_MODEL_ORVANTA_T116, "Orvanta T116", "", "FPGA14.RBT", 2, "FW11.HEX", 2, 1, 4008, 2672, 2, 14, 1, 32, 0, 0x3000, {0, 0, 3076, 0}, "Kelvaron V.Q.T.", 14, VLK_WGUID_14_INIT, 32, 20, 4072, 2718},  // 16
    {"Orvanta T117", VLK_VENDOR_ORVANTA_T117, VLK_MODEL_ORVANTA_T117, "", "", "FPGA15.RBT", 0, "", 18, 2, 2080, 1542, 0, 12, 0, 0, 0, 0, {0, 0, 0, 0}, "", 0, VLK_WGUID_15_INIT, 0, 0, 2080, 1542},  // 17
    {"OrvantaT118", VLK_VENDOR_ORVANTA_T118, VLK_MODEL_ORVANTA_T118, "", "", "FPGA16.RBT", 0, "", 18, 2, 2080, 1542, 0, 12, 0, 0, 0, 0, {0, 0, 0, 0}, "", 0, VLK_WGUID_16_INIT, 0, 0, 2080, 1542},  // 18
    {"OrvantaT119", VLK_VENDOR_ORVANTA_T119, VLK_MODEL_ORVANTA_T119, "", "", "FPGA17.RBT", 0, "", 18, 2, 2580, 1944, 0, 12, 0, 0, 0, 0, {0, 0, 0, 0}, "", 0, VLK_WGUID_17_INIT, 0, 0, 2580, 1944},  // 19
    {"nn", VLK_VENDOR_NN_16, VLK_MODEL_NN_16, "", "", ".RBT", 0, "", 2, 1, 1, 1, 0, 0, 0, 0, 0, 0, {0, 0, 0, 0}, "", 0, VLK_WGUID_18_INIT, 0, 0, 1, 1},  // 20
    {"OrvantaT121", VLK_VENDOR_ORVANTA_T121, VLK_MODEL_ORVANTA_T121, "", "", "FPGA18.RBT", 0, "", 1, 1, 1360, 1024, 0, 14, 0, 0, 0, 0, {0, 0, 0, 0}, "", 0, VLK_WGUID_19_INIT, 0, 0, 1360, 1024},  // 21
    {"OrvantaT122", VLK_VENDOR_ORVANTA_T122, VLK_MODEL_ORVANTA_T122, "", "", "FPGA18.RBT", 0, "", 18, 1, 1360, 1024, 0, 14, 0, 0, 0, 0, {0, 0, 0, 0}, "", 0, VLK_WGUID_20_INIT, 0, 0, 1360, 1024},  // 22
    {"Orvanta T123", VLK_VENDOR_ORVANTA_T123, VLK_MODEL_ORVANTA_T123, "", "", "", 0, "", 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, {0, 0, 0, 0}, "", 0, VLK_WGUID_23_INIT, 0, 0, 0, 0},  // 23
    {"Orvanta T124", VLK_VENDOR_ORVANTA_T124, VLK_MODEL_ORVANTA_T124, "", "", "FPGA19.RBT", 0, "", 2, 1, 4080, 5440, 0, 14, 0, 0, 0, 0, {0, 0, 0, 0}, "", 0, VLK_WGUID_21_INIT, 0, 0, 4080, 5440},  // 24
    {"nn", VLK_VENDOR_NN_1A, VLK_MODEL_NN_1A, "", "", ".RBT", 0, "", 2, 1, 1, 1, 0, 0, 0, 0, 0, 0, {0, 0, 0, 0}, "", 0, VLK_WGUID_22_INIT, 0, 0, 1, 1},  // 25
    {"Orvanta T126", VLK_VENDOR_ORVANTA_T126, VLK_MODEL_ORVANTA_T126, "", "", "FPGA07.RBT", 0, "", 2, 1, 4008, 5344, 0, 14, 0, 0, 0, 0, {0, 0, 0, 0}, "", 0, VLK_WGUID_00_INIT, 0, 0, 4008, 5344},  // 26
    {"Orvanta T127", VLK_VENDOR_ORVANTA_T127, VLK_MODEL_ORVANTA_T127, "", "", "FPGA20.RBT", 0, "", 2, 1, 4080, 5440, 0, 14, 0, 0, 0, 0, {0, 0, 0, 0}, "", 0, VLK_WGUID_01_INIT, 0, 0, 4080, 5440},  // 27
    {"Orvanta T128", VLK_VENDOR_ORVANTA_T128, VLK_MODEL_ORVANTA_T128, "", "", "FPGA21.RBT", 0, "", 18, 2, 2080, 1542, 0, 12, 0, 0, 0, 0, {0, 0, 0, 0}, "", 0, VLK_WGUID_24_INIT, 0, 0, 2080, 1542},  // 28
    {"Orvanta T129", VLK_VENDOR_ORVANTA_T129, VLK_MODEL_ORVANTA_T129, "", "", "FPGA14.RBT", 0, "", 2, 1, 4008, 2672, 0, 8, 0, 0, 0, 0, {0, 0, 0, 0}, "", 0, VLK_WGUID_02_INIT, 32, 20, 4072, 2718},  // 29
    {"Orvanta T130", VLK_VENDOR_ORVANTA_T130, VLK_MODEL_ORVANTA_T130, "", "", "", 0, "", 4, 0, 1, 1, 0, 0, 0, 0, 0, 0, {0, 0, 0, 0}, "", 0, VLK_WGUID_03_INIT, 0, 0, 1, 1},  // 30
    {"Orvanta T131", VLK_VENDOR_ORVANTA_T131, VLK_MODEL_ORVANTA_T131, "", "", "FPGA19.RBT", 0, "", 2, 1, 4080, 5440, 0, 14, 0, 0, 0, 0, {0, 0, 0, 0}, "", 0, VLK_WGUID_25_INIT, 0, 0, 4080, 5440},  // 31
    {"Orvanta T132", VLK_VENDOR_ORVANTA_T132, VLK_MODEL_ORVANTA_T132, "", "", "", 0, "", 18, 1, 4008, 5344, 0, 14, 0, 0, 0, 0, {0, 0, 0, 0}, "", 0, VLK_WGUID_04_INIT, 0, 0, 4008, 5344},  // 32
    {"Orvanta T133", VLK_VENDOR_ORVANTA_T133, VLK_MODEL_ORVANTA_T133, "", "", "FPGA14.rbt", 0, "", 2, 1, 4072, 2718, 0, 14, 0, 0, 0, 0, {0, 0, 0, 0}, "", 0, VLK_WGUID_26_INIT, 0, 0, 4072, 2718},  // 33
    {"Orvanta T134", VLK_VENDOR_ORVANTA_T134, VLK_MODEL_ORVANTA_T134, "", "", "FPGA23.RBT", 0, "", 2, 1, 1392, 1040, 0, 8, 0, 0, 0, 0, {0, 0, 0, 0}, "", 0, VLK_WGUID_05_INIT, 0, 0, 1392, 1040},  // 34
    {"Orvanta T135", VLK_VENDOR_ORVANTA_T135, VLK_MODEL_ORVANTA_T135, "", "", "FPGA24.RBT", 0, "", 2, 1, 1628, 1236, 0, 8, 0, 0, 0, 0, {0, 0, 0, 0}, "", 0, VLK_WGUID_06_INIT, 0, 0, 1628, 1236},  // 35
    {"Orvanta T136", VLK_VENDOR_ORVANTA_T136, VLK_MODEL_ORVANTA_T136, "", "", "", 0, "", 2, 1, 3970, 2646, 0, 14, 0, 0, 0, 0, {0, 0, 0, 0}, "", 0, VLK_WGUID_07_INIT, 0, 0, 3970, 2646},  // 36
    {"Orvanta T137_usb", VLK_VENDOR_ORVANTA_T137_USB, VLK_MODEL_ORVANTA_T137_USB, "Kessa Digital", "", "", 2, "", 18, 1, 3968, 2646, 2, 14, 1, 0, 0, 0x3000, {0, 0, 3076, 0}, "Kelvaron V.Q.T", 0, kNoGuid, 0, 0, 3968, 2646},  // 37
    {"Orvanta T138", VLK_VENDOR_ORVANTA_T138, VLK_MODEL_ORVANTA_T138, "", "", "", 0, "", 18, 1, 4992, 6668, 0, 14, 0, 0, 0, 0, {0, 0, 0, 0}, "", 0, VLK_WGUID_08_INIT, 0, 0, 4992, 6668},  // 38
    {"Trivane", VLK_VENDOR_TRIVANE, VLK_MODEL_TRIVANE, "", "", "FPGA25.BIN", 0, "", 18, 1, 4992, 6668, 0, 14, 0, 0, 0, 0, {0, 0, 0, 0}, "", 0, VLK_WGUID_27_INIT, 0, 0, 4992, 6668},  // 39
    {"Orvanta T140", VLK_VENDOR_ORVANTA_T140, VLK_MODEL_ORVANTA_T140, "", "", "FPGA26.BIN", 0, "", 2, 1, 4008, 2672, 0, 14, 0, 0, 0, 0, {0, 0, 0, 0}, "", 0, VLK_WGUID_09_INIT, 36, 20, 4080, 2718},  // 40
    {"Halvorsund_usb", VLK_VENDOR_HALVORSUND_USB, VLK_MODEL_HALVORSUND_USB, "", "", "", 0, "", 18, 1, 3072, 2304, 0, 14, 0, 0, 0, 0, {0, 0, 0, 0}, "", 0, kNoGuid, 0, 0, 3072, 2304},  // 41
    {"Orvanta T142_usb", VLK_VENDOR_ORVANTA_T142_USB, VLK_MODEL_ORVANTA_T142_USB, "", "", "", 0, "", 18, 1, 2, 2, 0, 0, 0, 0, 0, 0, {0, 0, 0, 0}, "", 0, kNoGuid, 0, 0, 2, 2},  // 42
    {"Orvanta T143", VLK_VENDOR_ORVANTA_T143, VLK_MODEL_ORVANTA_T143, "", "", "FPGA26.BIN", 0, "", 2, 1, 4008, 2672, 0, 14, 0, 0, 0, 0, {0, 0, 0, 0}, "", 0, VLK_WGUID_28_INIT, 36, 20, 4080, 2718},  // 43
    {"Orvanta Drell", VLK_VENDOR_ORVANTA_DRELL, VLK_MODEL_ORVANTA_DRELL, "Orvanta", "", "FPGA27.RBT", 2, "FW25.HEX", 2, 3, 2048, 1536, 1, 10, 1, 0, 0, 0x9000, {0, 0, 4612, 0}, "Kelvaron V.Q.T.", 14, VLK_WGUID_10_INIT, 32, 16, 2112, 1568},  // 44
    {"Orvanta T145", VLK_VENDOR_ORVANTA_T145, VLK_MODEL_ORVANTA_T145, "", "", "", 0, "", 18, 1, 4008, 5344, 0, 14, 0, 0, 0, 0, {0, 0, 0, 0}, "", 0, VLK_WGUID_29_INIT, 0, 0, 4008, 5344},  // 45
    {"Orvanta T146", VLK_VENDOR_ORVANTA_T146, VLK_MODEL_ORVANTA_T146, "", "", "FPGA28.RBT", 0, "", 4, 0, 2, 2, 0, 0, 0, 0, 0, 0, {0, 0, 0, 0}, "", 0, VLK_WGUID_11_INIT, 0, 0, 2, 2},  // 46
    {"Orvanta T147", VLK_VENDOR_ORVANTA_T147, VLK_MODEL_ORVANTA_T147, "", "", "FPGA29.RBT", 0, "", 4, 0, 2, 2, 0, 0, 0, 0, 0, 0, {0, 0, 0, 0}, "", 0, VLK_WGUID_12_INIT, 0, 0, 2, 2},  // 47
    {"Orvanta Tarvi", VLK_VENDOR_ORVANTA_TARVI, VLK_MODEL_ORVANTA_TARVI, "Orvanta", "", "FPGA30.RBT", 2, "FW28.HEX", 34, 2, 3072, 2300, 1, 12, 1, 0, 0, 0x8000, {0, 0, 4100, 0}, "Kelvaron V.Q.T.", 14, VLK_WGUID_13_INIT, 24, 20, 3120, 2330},  // 48
    {"Orvanta T149", VLK_VENDOR_ORVANTA_T149, VLK_MODEL_ORVANTA_T149, "", "", "FPGA31.BIN", 0, "", 18, 1, 6496, 4872, 0, 14, 0, 0, 0, 0, {0, 0, 0, 0}, "", 0, VLK_WGUID_30_INIT, 33, 32, 6560, 4936},  // 49
    {"Orvanta T150", VLK_VENDOR_ORVANTA_T150, VLK_MODEL_ORVANTA_T150, "", "", "FPGA31.BIN", 0, "", 18, 1, 6496, 4872, 0, 14, 0, 0, 0, 0, {0, 0, 0, 0}, "", 0, VLK_WGUID_31_INIT, 33, 32, 6560, 4936},  // 50
    {"Orvanta T151_usb", VLK_VENDOR_ORVANTA_T151_USB, VLK_MODEL_ORVANTA_T151_USB, "", "", "", 0, "", 18, 1, 5268, 3516, 0, 14, 0, 0, 0, 0, {0, 0, 0, 0}, "", 0, kNoGuid, 0, 0, 5268, 3516},  // 51
    {"Orvanta T152", VLK_VENDOR_ORVANTA_T152, VLK_MODEL_ORVANTA_T152, "", "", "", 0, "", 18, 1, 1634, 1224, 0, 14, 0, 0, 0, 0, {0, 0, 0, 0}, "", 0, VLK_WGUID_14_INIT, 0, 0, 1634, 1224},  // 52
    {"Orvanta T153", VLK_VENDOR_ORVANTA_T153, VLK_MODEL_ORVANTA_T153, "", "", "", 0, "", 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, {0, 0, 0, 0}, "", 0, VLK_WGUID_15_INIT, 0, 0, 0, 0},  // 53
    {"Orvanta T154", VLK_VENDOR_ORVANTA_T154, VLK_MODEL_ORVANTA_T154, "", "", "", 0, "", 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, {0, 0, 0, 0}, "", 0, VLK_WGUID_16_INIT, 0, 0, 0, 0},  // 54
    {"Orvanta T155", VLK_VENDOR_ORVANTA_T155, VLK_MODEL_ORVANTA_T155, "", "", "", 0, "", 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, {0, 0, 0, 0}, "", 0, VLK_WGUID_17_INIT, 0, 0, 0, 0},  // 55
    {"Orvanta T156", VLK_VENDOR_ORVANTA_T156, VLK_MODEL_ORVANTA_T156, "", "", "", 0, "", 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, {0, 0, 0, 0}, "", 0, VLK_WGUID_32_INIT, 0, 0, 0, 0},  // 56
    {"Orvanta T157", VLK_VENDOR_ORVANTA_T157, VLK_MODEL_ORVANTA_T157, "", "", "", 0, "", 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, {0, 0, 0, 0}, "", 0, VLK_WGUID_18_INIT, 0, 0, 0, 0},  // 57
    {"Orvanta T158", VLK_VENDOR_ORVANTA_T158, VLK_MODEL_ORVANTA_T158, "", "", "", 0, "", 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, {0, 0, 0, 0}, "", 0, VLK_WGUID_19_INIT, 0, 0, 0, 0},  // 58
    {"Orvanta T159", VLK_VENDOR_ORVANTA_T159, VLK_MODEL_ORVANTA_T159, "", "", "", 0, "", 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, {0, 0, 0, 0}, "", 0, VLK_WGUID_33_INIT, 0, 0, 0, 0},  // 59
    {"Orvanta T160_usb", VLK_VENDOR_ORVANTA_T160_USB, VLK_MODEL_ORVANTA_T160_USB, "", "", "", 0, "", 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, {0, 0, 0, 0}, "", 0, kNoGuid, 0, 0, 0, 0},  // 60
    {"Orvanta T161", VLK_VENDOR_ORVANTA_T161, VLK_MODEL_ORVANTA_T161, "", "", "", 0, "", 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, {0, 0, 0, 0}, "", 0, VLK_WGUID_34_INIT, 0, 0, 0, 0},  // 61
    {"Orvanta T162", VLK_VENDOR_ORVANTA_T162, VLK_MODEL_ORVANTA_T162, "", "", "", 255, "", 4, 0, 2, 2, 0, 0, 1, 0, 0, 0, {0, 0, 4, 0}, "KELVARON Optical Systems GmbH", 14, VLK_WGUID_20_INIT, 0, 0, 2, 2},  // 62
};

// The widening to 64 bits must come before the shift, because shifting a 32-bit value by 40 is
// undefined. An OUI of 0x000102 becomes 0x0001020000000000. A new vendor needs an entry here as
// well as a row in the camera type table: with the row alone, vlk_find_camera_type() finds the
// camera but the bus search still passes it over.
const uint64_t g_VendorGuidTable[g_NumberOfVendors] = {
    uint64_t{VLK_OUI_MAKER} << 40, uint64_t{VLK_OUI_ZUK} << 40,  uint64_t{VLK_OUI_TESMOR} << 40,
    uint64_t{VLK_OUI_QOR} << 40,   uint64_t{VLK_OUI_DARVO} << 40, uint64_t{VLK_OUI_UNREGISTERED} << 40,
};

// The board ids alone do not tell the product: board A appears in eight rows, board B in three and
// board C in one. Adding the camera ids does not always settle it either, as the first three rows
// agree in all four ids and differ only in the display name. Code that looks up a name here must
// therefore expect several matches. In the last row the vendor changes too, from the board's
// unregistered OUI to that of the camera.
const vlk_camera_mapping_t g_CameraMappingTable[g_NumberOfCameraMappings] = {
    {VLK_OUI_MAKER, VLK_MODEL_BOARD_A, VLK_OUI_MAKER, VLK_MODEL_ORVANTA_T121, "KELVARON Optical Systems GmbH", "Orvanta T200"},
    {VLK_OUI_MAKER, VLK_MODEL_BOARD_A, VLK_OUI_MAKER, VLK_MODEL_ORVANTA_T121, "KELVARON Optical Systems GmbH", "Orvanta T201"},
    {VLK_OUI_MAKER, VLK_MODEL_BOARD_A, VLK_OUI_MAKER, VLK_MODEL_ORVANTA_T121, "KELVARON Optical Systems GmbH", "Orvanta T202"},
    {VLK_OUI_MAKER, VLK_MODEL_BOARD_A, VLK_OUI_MAKER, VLK_MODEL_ORVANTA_T122, "KELVARON Optical Systems GmbH", "Orvanta T203"},
    {VLK_OUI_MAKER, VLK_MODEL_BOARD_A, VLK_OUI_MAKER, VLK_MODEL_ORVANTA_T122, "KELVARON Optical Systems GmbH", "Orvanta T204"},
    {VLK_OUI_MAKER, VLK_MODEL_BOARD_A, VLK_OUI_MAKER, VLK_MODEL_ORVANTA_T122, "KELVARON Optical Systems GmbH", "Orvanta T205"},
    {VLK_OUI_MAKER, VLK_MODEL_BOARD_A, VLK_OUI_MAKER, VLK_MODEL_ORVANTA_T122, "KELVARON Optical Systems GmbH", "Orvanta T206"},
    {VLK_OUI_MAKER, VLK_MODEL_BOARD_A, VLK_OUI_MAKER, VLK_MODEL_ORVANTA_T122, "Darvo Microsystems", "Orvanta T207"},
    {VLK_OUI_MAKER, VLK_MODEL_BOARD_B, VLK_OUI_MAKER, VLK_MODEL_ORVANTA_T118, "KELVARON Optical Systems GmbH", "Orvanta T208"},
    {VLK_OUI_MAKER, VLK_MODEL_BOARD_B, VLK_OUI_MAKER, VLK_MODEL_ORVANTA_T119, "KELVARON Optical Systems GmbH", "Orvanta T209"},
    {VLK_OUI_MAKER, VLK_MODEL_BOARD_B, VLK_OUI_MAKER, VLK_MODEL_ORVANTA_DRELL, "KELVARON Optical Systems GmbH", "Orvanta Drell"},
    {VLK_OUI_UNREGISTERED, VLK_MODEL_BOARD_C, VLK_OUI_DARVO, VLK_MODEL_ORVANTA_T123, "Darvo Microsystems", "Orvanta T123"},
};

// Model 0x32 of the maker has no row of its own: it is known here only as running T122 firmware.
const vlk_firmware_mapping_t g_FirmwareMappingTable[g_NumberOfFirmwareMappings] = {
    {VLK_MODEL_ORVANTA_T122, VLK_OUI_MAKER, VLK_MODEL_ORVANTA_T121},
    {VLK_MODEL_ORVANTA_T122, VLK_OUI_MAKER, VLK_MODEL_ORVANTA_T122},
    {VLK_MODEL_ORVANTA_T118, VLK_OUI_MAKER, VLK_MODEL_ORVANTA_T118},
    {VLK_MODEL_ORVANTA_T119, VLK_OUI_MAKER, VLK_MODEL_ORVANTA_T119},
    {VLK_MODEL_ORVANTA_DRELL, VLK_OUI_MAKER, VLK_MODEL_ORVANTA_DRELL},
    {VLK_MODEL_ORVANTA_T122, VLK_OUI_DARVO, VLK_MODEL_ORVANTA_T123},
    {VLK_MODEL_ORVANTA_T122, VLK_OUI_MAKER, 0x32},
};
// clang-format on

const vlk_wguid_t g_WguidsTable[g_NumberOfWguids] = {VLK_WGUIDS_INIT};
// This is a second name for the start of the same array, not a copy. The pointer carries no
// length, so a loop over it must stop at g_NumberOfVexilinkWguids, which is 23; going on would run
// into the remaining 13 of the 36 entries, which belong to other classes.
const vlk_wguid_t* const WG_VexlinkTable = g_WguidsTable;

// An array whose bound is larger than its initialiser list compiles without complaint and gets
// zero entries at the end. Tying the header's counts, 36 and 23, to the VLK_ counts turns a change
// made on one side only into a build error.
static_assert(g_NumberOfWguids == VLK_NUMBER_OF_WGUIDS && g_NumberOfVexilinkWguids == VLK_NUMBER_OF_VEXILINK_WGUIDS);

// Scans the rows in order and compares two parts of the GUID; the low 16 bits are ignored, so
// units that differ only there get the same row. The result points into the constant table: it
// stays valid for the whole run and must not be freed. A caller has to test for null before
// reading any column.
const vlk_camera_type_t* vlk_find_camera_type(uint64_t guid) {
    // The GUID is unsigned, so the shift brings in zeros and leaves just the top 24 bits; no mask
    // is needed before comparing with a row's OUI.
    const uint64_t vendor = guid >> 40;
    // Here the mask is needed, because the vendor bits still stand above the model after the
    // shift. For the GUID 0x0001020000030004 the vendor is 0x000102, the model is 0x000003 and the
    // ignored rest is 0x0004.
    const uint64_t model = (guid >> 16) & 0xFFFFFFu;
    for (const vlk_camera_type_t& row : g_CameraTable) {
        // Both parts must agree, so a row of another vendor with the same model number does not
        // answer for this GUID.
        if (row.vendorOui == vendor && row.modelId == model)
            return &row;
    }
    // An unknown GUID is an ordinary outcome, not an error: vlk_is_supported_camera() turns this
    // null into false.
    return nullptr;
}

// Looks at the camera type table only. It is a weaker test than vlk_search_accepts(): it knows
// nothing of the node's state and does not ask whether the vendor is on the accepted list.
bool vlk_is_supported_camera(uint64_t guid) {
    return vlk_find_camera_type(guid) != nullptr;
}

// Runs the cheapest test first: the node state, then the vendor, and the walk over the camera rows
// only once a vendor has matched. The order of the vendor table affects how soon a match is found,
// not the answer.
bool vlk_search_accepts(uint64_t guid, int validState) {
    // The inner part is 2^40 - 1, or 0x000000FFFFFFFFFF, and its complement 0xFFFFFF0000000000
    // keeps only the vendor bits. The 1 must be a 64-bit value for the shift by 40 to be defined.
    constexpr uint64_t kVendorMask = ~((uint64_t{1} << 40) - 1);
    // Only the exact value 1 counts as valid. Any other non-zero state is refused just like 0, so
    // this must not be shortened to a plain truth test.
    if (validState != 1)
        return false;
    for (uint64_t vendor : g_VendorGuidTable) {
        // The masked GUID keeps the vendor in its upper bits, which is the form the vendor table
        // stores. With the GUID 0x0001020000030004 the left side is 0x0001020000000000. The &&
        // keeps the row scan from running for vendors that do not match.
        if ((guid & kVendorMask) == vendor && vlk_is_supported_camera(guid))
            return true;
    }
    // Reached when no listed vendor matches, and also when the vendor is listed but no row carries
    // the model.
    return false;
}

// The caller must supply kVlkMaxFoundCameras slots, 1024 values of 8 bytes, however few nodes
// there are, because the unused tail is written too. With a nodeCount of 0 the nodes pointer is
// never read, the whole array is cleared and the result is 0. Duplicates are not removed: a GUID
// that occurs twice among the nodes is listed twice.
size_t vlk_search_cameras(const vlk_search_node_t* nodes, size_t nodeCount, uint64_t* found) {
    size_t count = 0;
    // The second condition protects the end of the found array: once 1024 cameras are stored the
    // loop stops, and later nodes are not examined at all.
    for (size_t i = 0; i < nodeCount && count < kVlkMaxFoundCameras; ++i) {
        // Accepted GUIDs are packed without gaps, so positions in found do not match positions in
        // nodes. If nodes 0 and 2 of three pass, they land in slots 0 and 1 and the count is 2.
        if (vlk_search_accepts(nodes[i].guid, nodes[i].validState))
            found[count++] = nodes[i].guid;
    }
    // Clears what an earlier search may have left in a reused array. After two hits, slots 2 to
    // 1023 become 0.
    for (size_t i = count; i < kVlkMaxFoundCameras; ++i)
        found[i] = 0;
    // The cast matches the argument to %lu, since size_t is wider than unsigned long on 64-bit
    // Windows. The count is at most 1024, so nothing is lost.
    vlk_trace("vlk_search_cameras() found %lu supported cameras", static_cast<unsigned long>(count));
    return count;
}

// The camera type table and its companion tables, and camera recognition by GUID.
#include "vexilink/VexilinkIdentities.h"
#include "vexilink/camera_table.h"
#include "vexilink/vexilink.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {

// The expected contents of one table row. The rows below are filled by position, so a field added
// or moved here must be added or moved in each of them.
struct TellingRow {
    // Index into g_CameraTable. Inserting a row in the middle of that table means renumbering the
    // entries after it.
    int row;
    const char* model;
    const char* family;
    const char* fpga;
    uint32_t fpgaType;
    const char* firmware;
    uint32_t colour, sensorClass;
    uint16_t width, height, outputs, bits;
    uint16_t small1, small2;
    uint64_t transfer;
    uint16_t layout[4];
    const char* vendorText;
    uint32_t typeNumber;
    // Holds x, y, width and height in that order. They aren't bounded by the width and height
    // above: row 16 has 4008 by 2672 there but 4072 by 2718 here.
    uint16_t active[4];
};

// Every column but the GUID; "" where the table has no text.
// clang-format off
const TellingRow kTellingRows[] = {
    {0, "OrvantaT100", "Orvanta", "FPGA01.RBT", 1, "FW01.HEX", 2, 2, 1300, 1030, 2, 14, 1, 0, 10000,
     {236, 0, 2116, 0}, "Kelvaron V.Q.T.", 0, {0, 0, 1300, 1030}},
    {5, "Orvanta T105", "Tamrix", "FPGA06.RBT", 4, "FW04.HEX", 1, 1, 2048, 1, 2, 14, 2, 16, 0x6000,
     {22, 500, 12884, 0}, "Kelvaron V.Q.T.", 4, {0, 0, 2048, 1}},
    {10, "Orvanta T110", "adq", "FPGA09.RBT", 2, "FW06.HEX", 4, 0, 2, 2, 0, 0, 1, 0, 0, {0, 0, 4, 0},
     "Kelvaron V.Q.T.", 14, {0, 0, 2, 2}},
    {16, "Orvanta T116", "Orvanta T116", "FPGA14.RBT", 2, "FW11.HEX", 2, 1, 4008, 2672, 2, 14, 1, 32, 0x3000,
     {0, 0, 3076, 0}, "Kelvaron V.Q.T.", 14, {32, 20, 4072, 2718}},
    {37, "Orvanta T137_usb", "Kessa Digital", "", 2, "", 18, 1, 3968, 2646, 2, 14, 1, 0, 0x3000, {0, 0, 3076, 0},
     "Kelvaron V.Q.T", 0, {0, 0, 3968, 2646}},
    {44, "Orvanta Drell", "Orvanta", "FPGA27.RBT", 2, "FW25.HEX", 2, 3, 2048, 1536, 1, 10, 1, 0, 0x9000,
     {0, 0, 4612, 0}, "Kelvaron V.Q.T.", 14, {32, 16, 2112, 1568}},
    {48, "Orvanta Tarvi", "Orvanta", "FPGA30.RBT", 2, "FW28.HEX", 34, 2, 3072, 2300, 1, 12, 1, 0, 0x8000,
     {0, 0, 4100, 0}, "Kelvaron V.Q.T.", 14, {24, 20, 3120, 2330}},
    {62, "Orvanta T162", "", "", 255, "", 4, 0, 2, 2, 0, 0, 1, 0, 0, {0, 0, 4, 0},
     "KELVARON Optical Systems GmbH", 14, {0, 0, 2, 2}},
};
// clang-format on

TEST(CameraTable, TellingRowsColumnByColumn) {
    // Each entry is compared with the row it names, and the trace adds the model name to a
    // failure, since the checks share the same source lines for all rows.
    for (const TellingRow& t : kTellingRows) {
        SCOPED_TRACE(t.model);
        const vlk_camera_type_t& r = g_CameraTable[t.row];
        EXPECT_STREQ(r.modelName, t.model);
        EXPECT_STREQ(r.familyName, t.family);
        // The same for all the rows chosen, so it has no field in TellingRow; the `zero` column
        // below is treated likewise. EXPECT_STREQ tells null from "", so an empty text column must
        // hold "" and not a null pointer.
        EXPECT_STREQ(r.secondFpgaFile, "");
        EXPECT_STREQ(r.fpgaFile, t.fpga);
        EXPECT_EQ(r.fpgaType, t.fpgaType);
        EXPECT_STREQ(r.firmwareFile, t.firmware);
        EXPECT_EQ(r.colourMask, t.colour);
        EXPECT_EQ(r.sensorClass, t.sensorClass);
        EXPECT_EQ(r.sensorWidth, t.width);
        EXPECT_EQ(r.sensorHeight, t.height);
        EXPECT_EQ(r.outputCount, t.outputs);
        EXPECT_EQ(r.bitsPerPixel, t.bits);
        EXPECT_EQ(r.smallValue1, t.small1);
        EXPECT_EQ(r.smallValue2, t.small2);
        EXPECT_EQ(r.zero, 0u);
        EXPECT_EQ(r.transferSize, t.transfer);
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(r.layout[i], t.layout[i]) << "layout " << i;
        EXPECT_STREQ(r.vendorText, t.vendorText);
        EXPECT_EQ(r.cameraTypeNumber, t.typeNumber);
        EXPECT_EQ(r.activeX, t.active[0]);
        EXPECT_EQ(r.activeY, t.active[1]);
        EXPECT_EQ(r.activeWidth, t.active[2]);
        EXPECT_EQ(r.activeHeight, t.active[3]);
    }
}

// Every row's name and key as released, against the shared identities the table is built from.
TEST(CameraTable, NamesAndKeysOfEveryRow) {
    // Listed in table order, since the position is the row number. Too many entries would not
    // compile; too few would leave a null name at the end, which fails the name check.
    const struct {
        const char* name;
        char vendor; // M maker, D Darvo, Z ZUK, T Tesmor, Q QOR, U unregistered
        uint64_t model;
        // clang-format off
  } rows[g_NumberOfCameras] = {
    {"OrvantaT100", 'M', 0x1},
    {"Orvanta T101", 'M', 0x1},
    {"OrvantaT102", 'M', 0x5},
    {"Orvanta T103", 'M', 0x2},
    {"Orvanta T104", 'M', 0x2},
    {"Orvanta T105", 'M', 0xA},
    {"Orvanta T106", 'M', 0x6},
    {"Orvanta T107", 'M', 0x4},
    {"Orvanta T108", 'M', 0x8},
    {"Orvanta T109", 'M', 0x9},
    {"Orvanta T110", 'M', 0x7},
    {"Orvanta T111", 'M', 0xC},
    {"Orvanta T112", 'M', 0xD},
    {"Orvanta T113", 'M', 0xB},
    {"OrvantaT114", 'M', 0xE},
    {"Orvanta T115", 'M', 0xF},
    {"Orvanta T116", 'M', 0x10},
    {"Orvanta T117", 'M', 0x11},
    {"OrvantaT118", 'M', 0x14},
    {"OrvantaT119", 'M', 0x15},
    {"nn", 'M', 0x16},
    {"OrvantaT121", 'M', 0x17},
    {"OrvantaT122", 'M', 0x18},
    {"Orvanta T123", 'D', 0x1},
    {"Orvanta T124", 'M', 0x19},
    {"nn", 'M', 0x1A},
    {"Orvanta T126", 'M', 0x1B},
    {"Orvanta T127", 'M', 0x1C},
    {"Orvanta T128", 'Z', 0xA},
    {"Orvanta T129", 'M', 0x1D},
    {"Orvanta T130", 'M', 0x1E},
    {"Orvanta T131", 'T', 0x1},
    {"Orvanta T132", 'M', 0x20},
    {"Orvanta T133", 'Q', 0x1},
    {"Orvanta T134", 'M', 0x22},
    {"Orvanta T135", 'M', 0x23},
    {"Orvanta T136", 'M', 0x24},
    {"Orvanta T137_usb", 'M', 0xF00001},
    {"Orvanta T138", 'M', 0x25},
    {"Trivane", 'T', 0x2},
    {"Orvanta T140", 'M', 0x27},
    {"Halvorsund_usb", 'M', 0xF00003},
    {"Orvanta T142_usb", 'M', 0xF00003},
    {"Orvanta T143", 'Q', 0x2},
    {"Orvanta Drell", 'M', 0x29},
    {"Orvanta T145", 'T', 0x3},
    {"Orvanta T146", 'M', 0x2A},
    {"Orvanta T147", 'M', 0x2B},
    {"Orvanta Tarvi", 'M', 0x2C},
    {"Orvanta T149", 'T', 0x4},
    {"Orvanta T150", 'T', 0x5},
    {"Orvanta T151_usb", 'M', 0xF00004},
    {"Orvanta T152", 'M', 0x2D},
    {"Orvanta T153", 'M', 0x2E},
    {"Orvanta T154", 'M', 0x30},
    {"Orvanta T155", 'M', 0x31},
    {"Orvanta T156", 'T', 0x6},
    {"Orvanta T157", 'M', 0x1FFFFF},
    {"Orvanta T158", 'M', 0x2FFFFF},
    {"Orvanta T159", 'U', 0x3FFFFF},
    {"Orvanta T160_usb", 'M', 0xF00005},
    {"Orvanta T161", 'T', 0x7},
    {"Orvanta T162", 'M', 0xFFFFFF},
  };
    // clang-format on
    for (int i = 0; i < g_NumberOfCameras; ++i) {
        // The row number is traced and not the name, because names such as "nn" occur more than
        // once.
        SCOPED_TRACE(i);
        const vlk_camera_type_t& r = g_CameraTable[i];
        EXPECT_STREQ(r.modelName, rows[i].name);
        EXPECT_EQ(r.modelId, rows[i].model);
        // The letter is turned into the vendor's OUI, so that the list above stays readable while
        // the check still compares the whole 24-bit value.
        uint64_t oui = 0;
        switch (rows[i].vendor) {
        case 'M':
            oui = VLK_OUI_MAKER;
            break;
        case 'D':
            oui = VLK_OUI_DARVO;
            break;
        case 'Z':
            oui = VLK_OUI_ZUK;
            break;
        case 'T':
            oui = VLK_OUI_TESMOR;
            break;
        case 'Q':
            oui = VLK_OUI_QOR;
            break;
        default:
            // Reached for 'U', and also for a letter without a case of its own, so a new vendor
            // needs a case above. The value is written as a number, which checks the table without
            // going through the shared constant.
            oui = 0xFFFFFF;
            break;
        }
        EXPECT_EQ(r.vendorOui, oui);
    }
    // The five firms have distinct OUIs, none the unregistered one.
    const std::set<uint64_t> ouis = {VLK_OUI_MAKER,  VLK_OUI_DARVO, VLK_OUI_ZUK,
                                     VLK_OUI_TESMOR, VLK_OUI_QOR,   VLK_OUI_UNREGISTERED};
    // If two vendors shared an OUI, the set would shrink below 6 and the vendor check above could
    // no longer tell their letters apart.
    EXPECT_EQ(ouis.size(), 6u);
}

// Compares the raw bytes of the whole record, so padding would count too if the type ever gained
// any.
bool isZeroGuid(const vlk_wguid_t& g) {
    static const vlk_wguid_t kZero{};
    return std::memcmp(&g, &kZero, sizeof g) == 0;
}

TEST(CameraTable, KeysVendorsAndClasses) {
    // Distinct keys except the three pairs that are one camera.
    std::set<std::pair<uint64_t, uint64_t>> keys;
    // Collects, in ascending order, the rows whose vendor and model were already inserted by an
    // earlier row.
    std::vector<int> repeated;
    for (int i = 0; i < g_NumberOfCameras; ++i) {
        const vlk_camera_type_t& r = g_CameraTable[i];
        if (!keys.insert({r.vendorOui, r.modelId}).second)
            repeated.push_back(i);
        // A GUID has 24 bits for the vendor and 24 for the model. A wider model would spill into
        // the vendor bits once VLK_MAKE_GUID joins them.
        EXPECT_LE(r.vendorOui, 0xFFFFFFu) << i;
        EXPECT_LE(r.modelId, 0xFFFFFFu) << i;
        // Every row's vendor is an accepted one.
        bool accepted = false;
        // The vendor table holds OUIs already shifted to their place in a GUID, while a row holds
        // the bare number. 0xFFFFFF, for instance, must be compared as 0xFFFFFF0000000000.
        for (uint64_t v : g_VendorGuidTable)
            accepted |= v == r.vendorOui << 40;
        EXPECT_TRUE(accepted) << i;
        // USB models carry no device-interface class; every other class is one of the table's.
        const bool usb = std::string(r.modelName).ends_with("_usb");
        // Name and number must agree in both directions: 0xF00003 >> 16 is 0xF0 and belongs to a
        // "_usb" name, while 0xFFFFFF gives 0xFF and must not have one.
        EXPECT_EQ(usb, (r.modelId >> 16) == 0xF0) << i;
        if (usb) {
            EXPECT_TRUE(isZeroGuid(r.deviceInterface)) << i;
        } else {
            bool listed = false;
            for (const vlk_wguid_t& g : g_WguidsTable)
                listed |= std::memcmp(&g, &r.deviceInterface, sizeof g) == 0;
            EXPECT_TRUE(listed) << i;
        }
    }
    // Row 1 repeats row 0 (model 0x1), row 4 repeats row 3 (0x2) and row 42 repeats row 41
    // (0xF00003), all under the maker. The same model number under another vendor is a different
    // key and isn't counted.
    EXPECT_EQ(repeated, (std::vector<int>{1, 4, 42}));

    std::set<std::vector<uint8_t>> guids;
    for (const vlk_wguid_t& g : g_WguidsTable) {
        const auto* b = reinterpret_cast<const uint8_t*>(&g);
        // The bytes are copied into a vector because that type has an ordering the set can use.
        // Two equal classes would collapse into one and bring the size below 36.
        guids.insert(std::vector<uint8_t>(b, b + sizeof g));
        EXPECT_FALSE(isZeroGuid(g));
    }
    EXPECT_EQ(guids.size(), 36u);
    // Compares addresses: the exported name must point at the table itself, not at a copy with
    // equal contents.
    EXPECT_EQ(WG_VexlinkTable, &g_WguidsTable[0]);

    // The vendors' positions are fixed as well as their values: the maker comes first and the
    // unregistered OUI at index 5.
    EXPECT_EQ(g_VendorGuidTable[0], uint64_t{VLK_OUI_MAKER} << 40);
    EXPECT_EQ(g_VendorGuidTable[5], 0xFFFFFFull << 40);
}

TEST(CameraTable, MappingsNameRowsOfTheTable) {
    for (const vlk_camera_mapping_t& m : g_CameraMappingTable) {
        SCOPED_TRACE(m.displayName);
        // Serial 0 will do, as recognition ignores the low 16 bits. Both halves of a mapping, the
        // board and the camera, must lead to a row of the camera table.
        EXPECT_NE(vlk_find_camera_type(VLK_MAKE_GUID(m.boardVendorOui, m.boardModelId, 0)), nullptr);
        EXPECT_NE(vlk_find_camera_type(VLK_MAKE_GUID(m.cameraVendorOui, m.cameraModelId, 0)), nullptr);
    }
    EXPECT_STREQ(g_CameraMappingTable[11].displayName, "Orvanta T123");
    // Here the two halves differ in vendor: the board has the key of Orvanta T159, unregistered
    // with 0x3FFFFF, and the camera that of Orvanta T123 under Darvo.
    EXPECT_EQ(g_CameraMappingTable[11].boardVendorOui, 0xFFFFFFu);
    EXPECT_EQ(g_CameraMappingTable[11].boardModelId, 0x3FFFFFu);
    EXPECT_EQ(g_CameraMappingTable[11].cameraVendorOui, VLK_OUI_DARVO);
    EXPECT_EQ(g_CameraMappingTable[7].cameraModelId, 0x18u);
    EXPECT_STREQ(g_CameraMappingTable[7].vendorText, "Darvo Microsystems");

    // Each triple is the firmware's model, then the vendor and model it is used for. Firmware 0x18
    // serves four keys, among them maker model 0x17. The last key, maker model 0x32, has no row in
    // the camera table, so these entries can't be checked like the mappings above.
    const uint64_t firmware[7][3] = {{0x18, VLK_OUI_MAKER, 0x17}, {0x18, VLK_OUI_MAKER, 0x18},
                                     {0x14, VLK_OUI_MAKER, 0x14}, {0x15, VLK_OUI_MAKER, 0x15},
                                     {0x29, VLK_OUI_MAKER, 0x29}, {0x18, VLK_OUI_DARVO, 0x1},
                                     {0x18, VLK_OUI_MAKER, 0x32}};
    // Runs to the table's own count, so the 7 in the array above has to grow with the table or
    // this would read past its end.
    for (int i = 0; i < g_NumberOfFirmwareMappings; ++i) {
        EXPECT_EQ(g_FirmwareMappingTable[i].firmwareModelId, firmware[i][0]) << i;
        EXPECT_EQ(g_FirmwareMappingTable[i].vendorOui, firmware[i][1]) << i;
        EXPECT_EQ(g_FirmwareMappingTable[i].modelId, firmware[i][2]) << i;
    }
}

// Recognition works without Vexil_Init.
TEST(CameraRecognition, CanHandle) {
    // 0 means recognised and 1 not. Vendor and model must match as a pair: model 0x1 exists under
    // several vendors, yet 0x123456 with 0x1 is refused. Maker model 0x26 falls in a gap between
    // 0x25 and 0x27.
    const struct {
        uint64_t guid;
        Vexil_RES expected;
        // clang-format off
  } cases[] = {
      {VLK_MAKE_GUID(VLK_OUI_MAKER, 0x17, 0x0001), 0},
      {VLK_MAKE_GUID(VLK_OUI_MAKER, 0x17, 0xFFFF), 0},  // the serial bits do not matter
      {VLK_MAKE_GUID(VLK_OUI_MAKER, 0x26, 0x0001), 1},
      {VLK_MAKE_GUID(0xFFFFFF, 0x3FFFFF, 0x0001), 0},
      {VLK_MAKE_GUID(0xFFFFFF, 0x1FFFFF, 0x0001), 1},  // the board model under the maker only
      {VLK_MAKE_GUID(VLK_OUI_MAKER, 0x1FFFFF, 0x0001), 0},
      {VLK_MAKE_GUID(VLK_OUI_DARVO, 0x1, 0x0001), 0},
      {VLK_MAKE_GUID(VLK_OUI_DARVO, 0x2, 0x0001), 1},
      {VLK_MAKE_GUID(VLK_OUI_ZUK, 0xA, 0x0001), 0},
      {VLK_MAKE_GUID(VLK_OUI_MAKER, 0xF00003, 0x0001), 0},
      {VLK_MAKE_GUID(VLK_OUI_MAKER, 0xFFFFFF, 0x0001), 0},
      {VLK_MAKE_GUID(0x123456, 0x1, 0x0001), 1},
      {0, 1},
  };
    // clang-format on
    for (const auto& c : cases) {
        EXPECT_EQ(Vexil_CanHandle(c.guid), c.expected) << std::hex << c.guid;
    }
}

TEST(CameraRecognition, RowsWithEqualKeysAreOne) {
    for (const auto& [first, second] : {std::pair{0, 1}, std::pair{3, 4}, std::pair{41, 42}}) {
        const vlk_camera_type_t& r = g_CameraTable[second];
        // Of two rows with the same key the lower-numbered one must be returned, and as a pointer
        // into the table itself. Serial 9 is arbitrary.
        EXPECT_EQ(vlk_find_camera_type(VLK_MAKE_GUID(r.vendorOui, r.modelId, 9)), &g_CameraTable[first]);
        // One node of that key is found once.
        const vlk_search_node_t node{VLK_MAKE_GUID(r.vendorOui, r.modelId, 9), 1};
        // The array has room for the full maximum, whatever the number of nodes, because the
        // search clears the unused entries too. The 0xDEAD filling shows that the zero checked in
        // the second entry was written by the search.
        std::vector<uint64_t> found(kVlkMaxFoundCameras, 0xDEAD);
        EXPECT_EQ(vlk_search_cameras(&node, 1, found.data()), 1u);
        EXPECT_EQ(found[0], node.guid);
        EXPECT_EQ(found[1], 0u);
    }
    // Rows 41 and 42 share this key, so the name of row 41 is the one reported and "Orvanta
    // T142_usb" can't be reached through a GUID.
    EXPECT_STREQ(vlk_find_camera_type(VLK_MAKE_GUID(VLK_OUI_MAKER, VLK_MODEL_HALVORSUND_USB, 1))->modelName,
                 "Halvorsund_usb");
}

TEST(CameraRecognition, SearchKeepsOrderSkipsInvalidAndStopsAt1024) {
    // The second member of a node must be 1 for the search to take it; 0 and 2 are passed over
    // even though the GUID beside them is a known camera.
    std::vector<vlk_search_node_t> nodes;
    nodes.push_back({VLK_MAKE_GUID(VLK_OUI_MAKER, 0x17, 1), 0}); // left the bus
    nodes.push_back({VLK_MAKE_GUID(VLK_OUI_MAKER, 0x17, 2), 2}); // published, not placed
    nodes.push_back({VLK_MAKE_GUID(VLK_OUI_MAKER, 0x26, 3), 1}); // not a camera of the table
    nodes.push_back({VLK_MAKE_GUID(VLK_OUI_TESMOR, 0x7, 4), 1});
    nodes.push_back({VLK_MAKE_GUID(0xFFFFFF, 0x3FFFFF, 5), 1});
    // With the two cameras before them, 1100 more are enough to pass the limit of 1024. The
    // serials stay well below 65536, so they fit their 16 bits and each GUID is distinct.
    for (uint64_t serial = 0; serial < 1100; ++serial) {
        nodes.push_back({VLK_MAKE_GUID(VLK_OUI_MAKER, 0x18, serial), 1});
    }
    std::vector<uint64_t> found(kVlkMaxFoundCameras, 0xDEAD);
    ASSERT_EQ(vlk_search_cameras(nodes.data(), nodes.size(), found.data()), 1024u);
    EXPECT_EQ(found[0], nodes[3].guid);
    EXPECT_EQ(found[1], nodes[4].guid);
    EXPECT_EQ(found[2], VLK_MAKE_GUID(VLK_OUI_MAKER, 0x18, 0));
    // Two entries are taken by nodes 3 and 4, which leaves 1022 for this series: serials 0 to
    // 1021. The remaining 78 are dropped, so the search keeps the first matches and not the last.
    EXPECT_EQ(found[1023], VLK_MAKE_GUID(VLK_OUI_MAKER, 0x18, 1021));

    // A fresh search clears what an earlier one found.
    ASSERT_EQ(vlk_search_cameras(nodes.data(), 3, found.data()), 0u);
    // Goes through all 1024 entries, since old GUIDs left behind could be taken for cameras.
    // ASSERT stops at the first one and avoids a failure message for each entry.
    for (uint64_t g : found)
        ASSERT_EQ(g, 0u);
}

} // namespace

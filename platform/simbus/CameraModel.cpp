/*
 * Turns the constant camera type table into the list of CameraModel objects that the simulator
 * builds its cameras from. buildModels converts each table row once, cameraModels holds the result
 * for the life of the program, and both findModel overloads search that list from the front. A
 * model then derives further values from its own fields: the place of red in the mosaic, a GUID
 * for a given serial number and the bytes of its device-interface class. testModel starts from the
 * first row and replaces the sensor, so the order of the table matters beyond its looks.
 */
#include "platform/simbus/CameraModel.h"

#include "vexilink/VexilinkIdentities.h"

namespace simbus {
namespace {

// The rows are filled by position, so the order of these fields is the order of the columns. The
// ID macro supplies oui, model and wguid, and the first plain number after it is the colour code.
// A field added in the middle shifts every later column of every row, often without a compile
// error, because nearly all of them are int.
struct Row {
    const char* name;
    uint32_t oui, model;
    int wguid, colour, frameCode, w, h, bits, fullW, fullH, offX, offY, type;
};

// One table name expands to three initializers: vendor, model id and class index. They therefore
// cannot come from different cameras, and Row must keep oui, model and wguid next to each other in
// this order.
#define ID(n) VLK_VENDOR_##n, VLK_MODEL_##n, VLK_WGUID_INDEX_##n

// Sensor columns follow the camera control library's copy of the table where it lists the row;
// rows it does not list (T123, T153-T162 but T162's adapter) get a 1300 x 1030 14-bit colour
// sensor, the simulator's choice.
constexpr Row kRows[] = {
    {"OrvantaT100", ID(ORVANTA_T100), 2, 2, 1300, 1030, 14, 1300, 1030, 0, 0, 0},
    {"Orvanta T101", ID(ORVANTA_T101), 2, 2, 1300, 1030, 14, 1300, 1030, 0, 0, 0},
    {"OrvantaT102", ID(ORVANTA_T102), 2, 2, 2080, 1542, 12, 2080, 1542, 0, 0, 0},
    {"Orvanta T103", ID(ORVANTA_T103), 2, 1, 3072, 2048, 14, 3072, 2048, 0, 0, 0},
    {"Orvanta T104", ID(ORVANTA_T104), 2, 1, 3072, 2048, 14, 3072, 2048, 0, 0, 0},
    {"Orvanta T105", ID(ORVANTA_T105), 1, 1, 2048, 1, 14, 2048, 1, 0, 0, 0},
    {"Orvanta T106", ID(ORVANTA_T106), 3, 1, 320, 240, 16, 320, 240, 0, 0, 0},
    {"Orvanta T107", ID(ORVANTA_T107), 2, 1, 3072, 2048, 14, 3072, 2048, 0, 0, 0},
    {"Orvanta T108", ID(ORVANTA_T108), 2, 1, 4000, 2672, 14, 4000, 2672, 0, 0, 0},
    {"Orvanta T109", ID(ORVANTA_T109), 2, 1, 4080, 4080, 14, 4080, 4080, 0, 0, 0},
    {"Orvanta T110", ID(ORVANTA_T110), 4, 0, 2, 2, 0, 2, 2, 0, 0, 0},
    {"Orvanta T111", ID(ORVANTA_T111), 2, 1, 4000, 2672, 14, 4000, 2672, 0, 0, 0},
    {"Orvanta T112", ID(ORVANTA_T112), 2, 1, 4080, 5440, 14, 4080, 5440, 0, 0, 0},
    {"Orvanta T113", ID(ORVANTA_T113), 2, 1, 3072, 2048, 14, 3072, 2048, 0, 0, 0},
    {"OrvantaT114", ID(ORVANTA_T114), 2, 2, 2080, 1542, 10, 2080, 1542, 0, 0, 0},
    {"Orvanta T115", ID(ORVANTA_T115), 50, 3, 1280, 1024, 12, 1280, 1024, 0, 0, 2},
    {"Orvanta T116", ID(ORVANTA_T116), 2, 1, 4008, 2672, 14, 4072, 2718, 32, 20, 5},
    {"Orvanta T117", ID(ORVANTA_T117), 18, 2, 2080, 1542, 12, 2080, 1542, 0, 0, 1},
    {"OrvantaT118", ID(ORVANTA_T118), 18, 2, 2080, 1542, 12, 2080, 1542, 0, 0, 4},
    {"OrvantaT119", ID(ORVANTA_T119), 18, 2, 2580, 1944, 12, 2580, 1944, 0, 0, 9},
    {"nn", ID(NN_16), 2, 1, 1, 1, 0, 1, 1, 0, 0, 0},
    {"OrvantaT121", ID(ORVANTA_T121), 1, 1, 1360, 1024, 14, 1360, 1024, 0, 0, 10},
    {"OrvantaT122", ID(ORVANTA_T122), 18, 1, 1360, 1024, 14, 1360, 1024, 0, 0, 10},
    {"Orvanta T123", ID(ORVANTA_T123), 2, 1, 1300, 1030, 14, 1300, 1030, 0, 0, 14},
    {"Orvanta T124", ID(ORVANTA_T124), 2, 1, 4080, 5440, 14, 4080, 5440, 0, 0, 6},
    {"nn", ID(NN_1A), 2, 1, 1, 1, 0, 1, 1, 0, 0, 8},
    {"Orvanta T126", ID(ORVANTA_T126), 2, 1, 4008, 5344, 14, 4008, 5344, 0, 0, 0},
    {"Orvanta T127", ID(ORVANTA_T127), 2, 1, 4080, 5440, 14, 4080, 5440, 0, 0, 0},
    {"Orvanta T128", ID(ORVANTA_T128), 18, 2, 2080, 1542, 12, 2080, 1542, 0, 0, 3},
    {"Orvanta T129", ID(ORVANTA_T129), 2, 1, 4008, 2672, 8, 4072, 2718, 32, 20, 7},
    {"Orvanta T130", ID(ORVANTA_T130), 4, 0, 1, 1, 0, 1, 1, 0, 0, 0},
    {"Orvanta T131", ID(ORVANTA_T131), 2, 1, 4080, 5440, 14, 4080, 5440, 0, 0, 0},
    {"Orvanta T132", ID(ORVANTA_T132), 18, 1, 4008, 5344, 14, 4008, 5344, 0, 0, 11},
    {"Orvanta T133", ID(ORVANTA_T133), 2, 1, 4072, 2718, 14, 4072, 2718, 0, 0, 5},
    {"Orvanta T134", ID(ORVANTA_T134), 2, 1, 1392, 1040, 8, 1392, 1040, 0, 0, 12},
    {"Orvanta T135", ID(ORVANTA_T135), 2, 1, 1628, 1236, 8, 1628, 1236, 0, 0, 13},
    {"Orvanta T136", ID(ORVANTA_T136), 2, 1, 3970, 2646, 14, 3970, 2646, 0, 0, 14},
    {"Orvanta T137_usb", ID(ORVANTA_T137_USB), 18, 1, 3968, 2646, 14, 3968, 2646, 0, 0, 15},
    {"Orvanta T138", ID(ORVANTA_T138), 18, 1, 4992, 6668, 14, 4992, 6668, 0, 0, 11},
    {"Trivane", ID(TRIVANE), 18, 1, 4992, 6668, 14, 4992, 6668, 0, 0, 16},
    {"Orvanta T140", ID(ORVANTA_T140), 2, 1, 4008, 2672, 14, 4080, 2718, 36, 20, 19},
    {"Halvorsund_usb", ID(HALVORSUND_USB), 18, 1, 3072, 2304, 14, 3072, 2304, 0, 0, 17},
    {"Orvanta T142_usb", ID(ORVANTA_T142_USB), 18, 1, 2, 2, 0, 2, 2, 0, 0, 17},
    {"Orvanta T143", ID(ORVANTA_T143), 2, 1, 4008, 2672, 14, 4080, 2718, 36, 20, 19},
    {"Orvanta Drell", ID(ORVANTA_DRELL), 2, 3, 2048, 1536, 10, 2112, 1568, 32, 16, 18},
    {"Orvanta T145", ID(ORVANTA_T145), 18, 1, 4008, 5344, 14, 4008, 5344, 0, 0, 11},
    {"Orvanta T146", ID(ORVANTA_T146), 4, 0, 2, 2, 0, 2, 2, 0, 0, 0},
    {"Orvanta T147", ID(ORVANTA_T147), 4, 0, 2, 2, 0, 2, 2, 0, 0, 0},
    {"Orvanta Tarvi", ID(ORVANTA_TARVI), 34, 2, 3072, 2300, 12, 3120, 2330, 24, 20, 20},
    {"Orvanta T149", ID(ORVANTA_T149), 18, 1, 6496, 4872, 14, 6560, 4936, 33, 32, 21},
    {"Orvanta T150", ID(ORVANTA_T150), 18, 1, 6496, 4872, 14, 6560, 4936, 33, 32, 21},
    {"Orvanta T151_usb", ID(ORVANTA_T151_USB), 18, 1, 5268, 3516, 14, 5268, 3516, 0, 0, 22},
    {"Orvanta T152", ID(ORVANTA_T152), 18, 1, 1634, 1224, 14, 1634, 1224, 0, 0, 0},
    {"Orvanta T153", ID(ORVANTA_T153), 2, 1, 1300, 1030, 14, 1300, 1030, 0, 0, 14},
    {"Orvanta T154", ID(ORVANTA_T154), 2, 1, 1300, 1030, 14, 1300, 1030, 0, 0, 14},
    {"Orvanta T155", ID(ORVANTA_T155), 2, 1, 1300, 1030, 14, 1300, 1030, 0, 0, 14},
    {"Orvanta T156", ID(ORVANTA_T156), 2, 1, 1300, 1030, 14, 1300, 1030, 0, 0, 14},
    {"Orvanta T157", ID(ORVANTA_T157), 4, 0, 2, 2, 0, 2, 2, 0, 0, 14},
    {"Orvanta T158", ID(ORVANTA_T158), 4, 0, 2, 2, 0, 2, 2, 0, 0, 14},
    {"Orvanta T159", ID(ORVANTA_T159), 4, 0, 2, 2, 0, 2, 2, 0, 0, 14},
    {"Orvanta T160_usb", ID(ORVANTA_T160_USB), 4, 1, 1300, 1030, 14, 1300, 1030, 0, 0, 0},
    {"Orvanta T161", ID(ORVANTA_T161), 2, 1, 1300, 1030, 14, 1300, 1030, 0, 0, 14},
    {"Orvanta T162", ID(ORVANTA_T162), 4, 0, 2, 2, 0, 2, 2, 0, 0, 14},
};
#undef ID

// The first three parts are kept as numbers, not bytes, so that interfaceClass decides the byte
// order by shifting and the result does not depend on the host.
struct WGuid {
    uint32_t d1;
    uint16_t d2, d3;
    uint8_t d4[8];
};
// Row::wguid indexes this array. Too many initializers would fail to compile, while too few would
// leave all-zero classes at the end.
constexpr WGuid kWguids[VLK_NUMBER_OF_WGUIDS] = {VLK_WGUIDS_INIT};

// The output keeps the row order, which findModel needs for its first match and testModel for its
// identity.
std::vector<CameraModel> buildModels() {
    std::vector<CameraModel> out;
    for (const Row& r : kRows) {
        CameraModel m;
        m.name = r.name;
        m.vendorOui = r.oui;
        m.modelId = r.model;
        m.wguidIndex = r.wguid;
        m.colourCode = r.colour;
        m.frameCode = r.frameCode;
        m.width = r.w;
        m.height = r.h;
        // Rows that carry no bit depth hold 0 here. They get 8, so a model from the table has a
        // positive depth: "Orvanta T110" with 0 becomes 8, "OrvantaT102" stays at 12.
        m.bits = r.bits > 0 ? r.bits : 8;
        m.fullWidth = r.fullW;
        m.fullHeight = r.fullH;
        m.offsetX = r.offX;
        m.offsetY = r.offY;
        m.typeNumber = r.type;
        // The name is tested first because "Orvanta Tarvi" also has frame code 2 and would
        // otherwise get two frames. So Tarvi gives 5, "OrvantaT100" with code 2 gives 2, and
        // "Orvanta T115" with code 3 gives 1. The text must match the table's spelling exactly.
        m.framesPerImage = m.name == "Orvanta Tarvi" ? 5 : r.frameCode == 2 ? 2 : 1;
        // USB is recognised by the model id alone: ids from VLK_USB_MODEL_FIRST upwards count,
        // except 0xFFFFFF, which lies in that range without being a USB model.
        m.usb = r.model >= VLK_USB_MODEL_FIRST && r.model != 0xFFFFFFu;
        out.push_back(m);
    }
    return out;
}

} // namespace

// The camera table's colour codes 2, 18, 34 and 50 are the colour types 1 to 4 that the processing reads as
// red at (even row, odd column), (even, even), (odd, even) and (odd, odd).
int CameraModel::bayerPhase() const {
    // Red at (even row, odd column) has row parity 0 and column parity 1, so code 2 gives binary
    // 01 = 1, and code 34 gives binary 10 = 2. Code 18 reaches the default, as do the codes
    // without a mosaic and code 3, so a 0 does not prove that red is at the first pixel; ask
    // monochrome() as well.
    switch (colourCode) {
    case 2:
        return 1;
    case 34:
        return 2;
    case 50:
        return 3;
    default:
        return 0;
    }
}

// The vendor and model parts are the ones findModel(guid) takes out again, so a GUID made here
// leads back to the first row with that identity, whatever the serial.
uint64_t CameraModel::guid(uint16_t serial) const {
    return VLK_MAKE_GUID(vendorOui, modelId, serial);
}

std::array<uint8_t, 16> CameraModel::interfaceClass() const {
    std::array<uint8_t, 16> g{};
    // This covers the -1 of models without a class and keeps the array access in range; the caller
    // then gets sixteen zero bytes.
    if (wguidIndex < 0 || wguidIndex >= VLK_NUMBER_OF_WGUIDS)
        return g;
    // As an example of the byte order, a d1 of 0x12345678 is written as 78 56 34 12, and a d2 of
    // 0xABCD as CD AB.
    const WGuid& w = kWguids[wguidIndex];
    // Windows GUID record layout: Data1..Data3 little-endian, Data4 as bytes.
    for (int i = 0; i < 4; ++i)
        g[size_t(i)] = uint8_t(w.d1 >> (8 * i));
    g[4] = uint8_t(w.d2);
    g[5] = uint8_t(w.d2 >> 8);
    g[6] = uint8_t(w.d3);
    g[7] = uint8_t(w.d3 >> 8);
    for (int i = 0; i < 8; ++i)
        g[size_t(8 + i)] = w.d4[i];
    return g;
}

const std::vector<CameraModel>& cameraModels() {
    // The list is built on the first call, which the language makes thread-safe for a local
    // static. It is const afterwards, so the pointers that findModel hands out stay valid until
    // the program ends.
    static const std::vector<CameraModel> models = buildModels();
    return models;
}

// The comparison is exact, including case and blanks: the table has "OrvantaT100" but "Orvanta
// T101". Two rows are named "nn", and only the first of them can be reached this way.
const CameraModel* findModel(const std::string& name) {
    for (const auto& m : cameraModels())
        if (m.name == name)
            return &m;
    return nullptr;
}

// The serial number in the GUID plays no part, so any unit of a type finds the same row.
const CameraModel* findModel(uint64_t guid) {
    for (const auto& m : cameraModels())
        if (m.vendorOui == VLK_GUID_OUI(guid) && m.modelId == VLK_GUID_MODEL(guid))
            return &m;
    return nullptr;
}

CameraModel testModel(int width, int height, int bits, int colourCode) {
    // Vendor, model id, class index, type number and the zero offsets stay those of the first row.
    // A GUID of the test model therefore finds that row, while the name "test" finds nothing.
    CameraModel m = cameraModels().front();
    m.name = "test";
    // The full and the visible size are set together; with the inherited offsets of 0 the image
    // covers the whole sensor.
    m.width = m.fullWidth = width;
    m.height = m.fullHeight = height;
    m.bits = bits;
    m.colourCode = colourCode;
    // The first row takes two frames per image, so both fields are reset to keep one frame equal
    // to one image.
    m.frameCode = 1;
    m.framesPerImage = 1;
    return m;
}

} // namespace simbus

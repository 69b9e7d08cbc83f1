/*
 * Holds the fixed table of supported camera models and answers questions about its rows. A GUID is
 * split into vendor OUI and model id, a linear search turns these into a row index, and the other
 * functions derive the colour type, bit depth and frame count from a row's fields or its index.
 * Row index and typeNumber are different numberings: the Tarvi camera is row 47 but type 20, while
 * row 20 is another entry of type 0. The table is constant, so lookups share no changing state.
 */
#include "quillet/api/CameraTypeTable.h"

#include "vexilink/VexilinkIdentities.h"

// Fills the first three fields of a row from one key: the key is pasted onto both prefixes, so
// vendor and model constants cannot come from different cameras by a slip in one of them. A new
// row needs both constants defined under the same key.
#define ROW(name, key) name, VLK_VENDOR_##key, VLK_MODEL_##key

// clang-format off
const CameraTypeRow kCameraTypes[kCameraTypeRows] = {
    /*  0 */ {ROW("OrvantaT100", ORVANTA_T100), "FPGA01.RBT", 2, 2, 1300, 1030, 14, 1300, 1030, 0, 0, 0},
    /*  1 */ {ROW("Orvanta T101", ORVANTA_T101), "FPGA01.RBT", 2, 2, 1300, 1030, 14, 1300, 1030, 0, 0, 0},
    /*  2 */ {ROW("OrvantaT102", ORVANTA_T102), "FPGA02.RBT", 2, 2, 2080, 1542, 12, 2080, 1542, 0, 0, 0},
    /*  3 */ {ROW("Orvanta T103", ORVANTA_T103), "FPGA04.RBT", 2, 1, 3072, 2048, 14, 3072, 2048, 0, 0, 0},
    /*  4 */ {ROW("Orvanta T104", ORVANTA_T104), "FPGA04.RBT", 2, 1, 3072, 2048, 14, 3072, 2048, 0, 0, 0},
    /*  5 */ {ROW("Orvanta T105", ORVANTA_T105), "FPGA06.RBT", 1, 1, 2048, 1, 14, 2048, 1, 0, 0, 0},
    /*  6 */ {ROW("Orvanta T106", ORVANTA_T106), "", 3, 1, 320, 240, 16, 320, 240, 0, 0, 0},
    /*  7 */ {ROW("Orvanta T107", ORVANTA_T107), "FPGA07.RBT", 2, 1, 3072, 2048, 14, 3072, 2048, 0, 0, 0},
    /*  8 */ {ROW("Orvanta T108", ORVANTA_T108), "FPGA07.RBT", 2, 1, 4000, 2672, 14, 4000, 2672, 0, 0, 0},
    /*  9 */ {ROW("Orvanta T109", ORVANTA_T109), "FPGA08.RBT", 2, 1, 4080, 4080, 14, 4080, 4080, 0, 0, 0},
    /* 10 */ {ROW("Orvanta T110", ORVANTA_T110), "FPGA09.RBT", 4, 0, 2, 2, 0, 2, 2, 0, 0, 0},
    /* 11 */ {ROW("Orvanta T111", ORVANTA_T111), "FPGA10.RBT", 2, 1, 4000, 2672, 14, 4000, 2672, 0, 0, 0},
    /* 12 */ {ROW("Orvanta T112", ORVANTA_T112), "FPGA11.RBT", 2, 1, 4080, 5440, 14, 4080, 5440, 0, 0, 0},
    /* 13 */ {ROW("Orvanta T113", ORVANTA_T113), "FPGA12.RBT", 2, 1, 3072, 2048, 14, 3072, 2048, 0, 0, 0},
    /* 14 */ {ROW("OrvantaT114", ORVANTA_T114), "FPGA02.RBT", 2, 2, 2080, 1542, 10, 2080, 1542, 0, 0, 0},
    /* 15 */ {ROW("Orvanta T115", ORVANTA_T115), "FPGA13.RBT", 50, 3, 1280, 1024, 12, 1280, 1024, 0, 0, 2},
    /* 16 */ {ROW("Orvanta T116", ORVANTA_T116), "FPGA14.RBT", 2, 1, 4008, 2672, 14, 4072, 2718, 32, 20, 5},
    /* 17 */ {ROW("Orvanta T117", ORVANTA_T117), "FPGA15.RBT", 18, 2, 2080, 1542, 12, 2080, 1542, 0, 0, 1},
    /* 18 */ {ROW("OrvantaT118", ORVANTA_T118), "FPGA16.RBT", 18, 2, 2080, 1542, 12, 2080, 1542, 0, 0, 4},
    /* 19 */ {ROW("OrvantaT119", ORVANTA_T119), "FPGA17.RBT", 18, 2, 2580, 1944, 12, 2580, 1944, 0, 0, 9},
    /* 20 */ {ROW("nn", NN_16), ".RBT", 2, 1, 1, 1, 0, 1, 1, 0, 0, 0},
    /* 21 */ {ROW("OrvantaT121", ORVANTA_T121), "FPGA18.RBT", 1, 1, 1360, 1024, 14, 1360, 1024, 0, 0, 10},
    /* 22 */ {ROW("OrvantaT122", ORVANTA_T122), "FPGA18.RBT", 18, 1, 1360, 1024, 14, 1360, 1024, 0, 0, 10},
    /* 23 */ {ROW("Orvanta T124", ORVANTA_T124), "FPGA19.RBT", 2, 1, 4080, 5440, 14, 4080, 5440, 0, 0, 6},
    /* 24 */ {ROW("nn", NN_1A), ".RBT", 2, 1, 1, 1, 0, 1, 1, 0, 0, 8},
    /* 25 */ {ROW("Orvanta T126", ORVANTA_T126), "FPGA07.RBT", 2, 1, 4008, 5344, 14, 4008, 5344, 0, 0, 0},
    /* 26 */ {ROW("Orvanta T127", ORVANTA_T127), "FPGA20.RBT", 2, 1, 4080, 5440, 14, 4080, 5440, 0, 0, 0},
    /* 27 */ {ROW("Orvanta T128", ORVANTA_T128), "FPGA21.RBT", 18, 2, 2080, 1542, 12, 2080, 1542, 0, 0, 3},
    /* 28 */ {ROW("Orvanta T129", ORVANTA_T129), "FPGA14.RBT", 2, 1, 4008, 2672, 8, 4072, 2718, 32, 20, 7},
    /* 29 */ {ROW("Orvanta T130", ORVANTA_T130), "", 4, 0, 1, 1, 0, 1, 1, 0, 0, 0},
    /* 30 */ {ROW("Orvanta T131", ORVANTA_T131), "FPGA19.RBT", 2, 1, 4080, 5440, 14, 4080, 5440, 0, 0, 0},
    /* 31 */ {ROW("Orvanta T132", ORVANTA_T132), "", 18, 1, 4008, 5344, 14, 4008, 5344, 0, 0, 11},
    /* 32 */ {ROW("Orvanta T133", ORVANTA_T133), "FPGA14.rbt", 2, 1, 4072, 2718, 14, 4072, 2718, 0, 0, 5},
    /* 33 */ {ROW("Orvanta T134", ORVANTA_T134), "FPGA23.RBT", 2, 1, 1392, 1040, 8, 1392, 1040, 0, 0, 12},
    /* 34 */ {ROW("Orvanta T135", ORVANTA_T135), "FPGA24.RBT", 2, 1, 1628, 1236, 8, 1628, 1236, 0, 0, 13},
    /* 35 */ {ROW("Orvanta T136", ORVANTA_T136), "", 2, 1, 3970, 2646, 14, 3970, 2646, 0, 0, 14},
    /* 36 */ {ROW("Orvanta T137_usb", ORVANTA_T137_USB), "", 18, 1, 3968, 2646, 14, 3968, 2646, 0, 0, 15},
    /* 37 */ {ROW("Orvanta T138", ORVANTA_T138), "", 18, 1, 4992, 6668, 14, 4992, 6668, 0, 0, 11},
    /* 38 */ {ROW("Trivane", TRIVANE), "FPGA25.BIN", 18, 1, 4992, 6668, 14, 4992, 6668, 0, 0, 16},
    /* 39 */ {ROW("Orvanta T140", ORVANTA_T140), "FPGA26.BIN", 2, 1, 4008, 2672, 14, 4080, 2718, 36, 20, 19},
    /* 40 */ {ROW("Halvorsund_usb", HALVORSUND_USB), "", 18, 1, 3072, 2304, 14, 3072, 2304, 0, 0, 17},
    /* 41 */ {ROW("Orvanta T142_usb", ORVANTA_T142_USB), "", 18, 1, 2, 2, 0, 2, 2, 0, 0, 17},
    /* 42 */ {ROW("Orvanta T143", ORVANTA_T143), "FPGA26.BIN", 2, 1, 4008, 2672, 14, 4080, 2718, 36, 20, 19},
    /* 43 */ {ROW("Orvanta Drell", ORVANTA_DRELL), "FPGA27.RBT", 2, 3, 2048, 1536, 10, 2112, 1568, 32, 16, 18},
    /* 44 */ {ROW("Orvanta T145", ORVANTA_T145), "", 18, 1, 4008, 5344, 14, 4008, 5344, 0, 0, 11},
    /* 45 */ {ROW("Orvanta T146", ORVANTA_T146), "FPGA28.RBT", 4, 0, 2, 2, 0, 2, 2, 0, 0, 0},
    /* 46 */ {ROW("Orvanta T147", ORVANTA_T147), "FPGA29.RBT", 4, 0, 2, 2, 0, 2, 2, 0, 0, 0},
    /* 47 */ {ROW("Orvanta Tarvi", ORVANTA_TARVI), "FPGA30.RBT", 34, 2, 3072, 2300, 12, 3120, 2330, 24, 20, 20},
    /* 48 */ {ROW("Orvanta T149", ORVANTA_T149), "FPGA31.BIN", 18, 1, 6496, 4872, 14, 6560, 4936, 33, 32, 21},
    /* 49 */ {ROW("Orvanta T150", ORVANTA_T150), "FPGA31.BIN", 18, 1, 6496, 4872, 14, 6560, 4936, 33, 32, 21},
    /* 50 */ {ROW("Orvanta T151_usb", ORVANTA_T151_USB), "", 18, 1, 5268, 3516, 14, 5268, 3516, 0, 0, 22},
    /* 51 */ {ROW("Orvanta T152", ORVANTA_T152), "", 18, 1, 1634, 1224, 14, 1634, 1224, 0, 0, 0},
};
// clang-format on

#undef ROW

// Scans from row 0 upwards, so if two rows ever carried the same pair, the lower index would win.
// Both numbers must match; a known vendor with an unlisted model gives -1.
int camera_type_index(uint32_t oui, uint32_t modelId) {
    for (int r = 0; r < kCameraTypeRows; ++r) {
        if (kCameraTypes[r].vendorOui == oui && kCameraTypes[r].modelId == modelId)
            return r;
    }
    return -1;
}

// The low 16 bits of the GUID take no part in the match, so cameras that differ only there share
// one row.
int camera_type_index(uint64_t guid) {
    return camera_type_index(VLK_GUID_OUI(guid), VLK_GUID_MODEL(guid));
}

// The pointer leads into the static table, so it stays valid for the whole run and must not be
// freed. Null means the model is not listed, and callers have to test for it before reading a
// field.
const CameraTypeRow* camera_type_row(uint64_t guid) {
    const int r = camera_type_index(guid);
    return r < 0 ? nullptr : &kCameraTypes[r];
}

// Expects a row's colourCode, not its typeNumber. For example row 16 has code 2 and gives 1, row
// 47 has 34 and gives 3, and row 6 has 3 and gives 5. Codes 1 and 4, as in rows 5 and 10, fall to
// the default.
int colour_type_of(int colourCode) {
    switch (colourCode) {
    case 2:
        return 1;
    case 18:
        return 2;
    case 34:
        return 3;
    case 50:
        return 4;
    case 3:
        return 5;
    default:
        return 0;
    }
}

// Switches on typeNumber, so it holds for every row that shares a type. With the present table it
// changes only rows 28, 33 and 34 (types 7, 12 and 13), whose bits field is 8 but which yield 14;
// the rows of types 5 and 19 already store 14.
int effective_bits(const CameraTypeRow& row) {
    switch (row.typeNumber) {
    case 5:
    case 7:
    case 12:
    case 13:
    case 19:
        return 14;
    default:
        return row.bits;
    }
}

// Indexes the table without a range check, so the -1 of a failed lookup must be caught before this
// call.
int frames_per_image(int rowIndex) {
    constexpr int kTarviRow = 47;
    // Has to come before the frame code test, since row 47 also has frame code 2 and would
    // otherwise give 2. The constant is a position in the table: inserting or moving rows above it
    // means changing it too.
    if (rowIndex == kTarviRow)
        return 5;
    // Only code 2 gives two frames; codes 0, 1 and 3 give one, so row 43 with code 3 yields 1.
    return kCameraTypes[rowIndex].frameCode == 2 ? 2 : 1;
}

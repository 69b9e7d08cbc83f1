/*
 * Checks the table of camera types and what the library derives from it. The first tests walk the
 * rows, build a guid from each row's vendor and model id, and compare the lookup, the simulator's
 * model list and the public camera record. The tests on the simulated bus then connect a camera
 * and look into its CKamera object, where the working values can differ from the reported ones.
 * They also cover the colour letter and stored gain, offset and delays that are read or refused
 * during connection.
 */
#include "qlet_sim_fixture.h"
#include "quillet/api/CameraTypeTable.h"
#include "vexilink/VexilinkIdentities.h"

#include <cstring>
#include <set>
#include <string>

using namespace qtest;

namespace {
uint64_t guidOfRow(int r, uint16_t serial = 1) {
    return VLK_MAKE_GUID(kCameraTypes[r].vendorOui, kCameraTypes[r].modelId, serial);
}
} // namespace

TEST(CameraTypeTable, FirstMatchWinsAndTheSharedKeysAreNeverFound) {
    std::set<std::string> seen;
    for (int r = 0; r < kCameraTypeRows; ++r) {
        const int found = camera_type_index(guidOfRow(r));
        // Rows 1, 4 and 41 have the same vendor and model id as the row before them. The search
        // stops at the first match, so their guids lead to rows 0, 3 and 40, and the order of the
        // table matters.
        const int want = r == 1 ? 0 : r == 4 ? 3 : r == 41 ? 40 : r;
        EXPECT_EQ(found, want) << "row " << r;
    }
    QLET_CAMERA_INFO info{};
    // The guid is built from row 41, but the name that comes back is the one of row 40.
    ASSERT_EQ(QLET_GetCameraInfo(guidOfRow(41), &info), 0);
    EXPECT_STREQ(info.ModelName, "Halvorsund_usb");
}

TEST(CameraTypeTable, UsbRowsHaveModelIdsWithHighByteF0) {
    for (int r = 0; r < kCameraTypeRows; ++r) {
        const std::string name = kCameraTypes[r].modelName;
        // The length test keeps the subtraction from going below zero for short names.
        if (name.size() > 4 && name.compare(name.size() - 4, 4, "_usb") == 0) {
            EXPECT_EQ(kCameraTypes[r].modelId >> 16, 0xF0u) << name;
        }
    }
}

TEST(CameraTypeTable, SimulatorRowsAgreeOnTheColumnsThisLibraryReads) {
    for (int r = 0; r < kCameraTypeRows; ++r) {
        // These rows share their key with an earlier row, so a search by guid cannot reach them
        // and would compare the wrong one.
        if (r == 1 || r == 4 || r == 41)
            continue;
        const simbus::CameraModel* m = simbus::findModel(guidOfRow(r));
        ASSERT_NE(m, nullptr) << r;
        EXPECT_EQ(m->width, kCameraTypes[r].width) << r;
        EXPECT_EQ(m->height, kCameraTypes[r].height) << r;
        EXPECT_EQ(m->colourCode, kCameraTypes[r].colourCode) << r;
        EXPECT_EQ(m->typeNumber, kCameraTypes[r].typeNumber) << r;
    }
}

TEST(CameraTypeTable, InfoOverridesForTheWideWindowRows) {
    struct Case {
        int row;
        int width, height, bits, colour;
    };
    // The expected numbers are written out and not taken from the table, because the reported
    // record may differ from its row; the names and files further down do come from the row.
    const Case cases[] = {
        {16, 4008, 2672, 14, 1}, {28, 4008, 2672, 14, 1}, {32, 4008, 2672, 14, 1}, {39, 4008, 2672, 14, 1},
        {42, 4008, 2672, 14, 1}, {33, 1392, 1040, 8, 1},  {15, 1280, 1024, 12, 4}, {6, 320, 240, 16, 5},
        {47, 3072, 2300, 12, 3}, {21, 1360, 1024, 14, 0}, {22, 1360, 1024, 14, 2},
    };
    for (const Case& c : cases) {
        QLET_CAMERA_INFO info{};
        ASSERT_EQ(QLET_GetCameraInfo(guidOfRow(c.row), &info), 0) << c.row;
        EXPECT_EQ(info.Width, c.width) << c.row;
        EXPECT_EQ(info.Height, c.height) << c.row;
        EXPECT_EQ(info.BitsPerPixel, c.bits) << c.row;
        EXPECT_EQ(info.ColorType, c.colour) << c.row;
        EXPECT_STREQ(info.ModelName, kCameraTypes[c.row].modelName);
        EXPECT_STREQ(info.FpgaFile, kCameraTypes[c.row].fpgaFile);
    }
}

TEST(CameraTypeTable, TextFieldsGetThirtyNineBytesAndTheFortiethStaysTheCallers) {
    QLET_CAMERA_INFO info;
    // The filler shows which bytes the call writes.
    std::memset(&info, 'x', sizeof info);
    ASSERT_EQ(QLET_GetCameraInfo(guidOfRow(0), &info), 0);
    EXPECT_STREQ(info.ModelName, "OrvantaT100");
    // The name has 11 characters, so positions 11 to 38 must be zero. Position 39 keeps the
    // caller's 'x', which means a caller who needs a terminated field for a longer name has to
    // clear the record first.
    for (int i = 11; i < 39; ++i)
        EXPECT_EQ(info.ModelName[i], '\0') << i;
    EXPECT_EQ(info.ModelName[39], 'x');
    EXPECT_EQ(info.FpgaFile[39], 'x');
}

TEST(CameraTypeTable, UnknownGuidGivesEightAndLeavesTheRecord) {
    QLET_CAMERA_INFO info;
    std::memset(&info, 0x5A, sizeof info);
    // Kept for a bytewise comparison: a failed lookup must not change even one byte of the
    // caller's record.
    const QLET_CAMERA_INFO before = info;
    EXPECT_EQ(QLET_GetCameraInfo(VLK_MAKE_GUID(VLK_OUI_MAKER, 0x777777, 1), &info), 8);
    EXPECT_EQ(std::memcmp(&info, &before, sizeof info), 0);
    EXPECT_EQ(QLET_GetCameraInfo(guidOfRow(0), nullptr), 2);
}

namespace {
class CameraTypesOnBus : public SimBusTest {};
} // namespace

TEST_F(CameraTypesOnBus, Row33ReportsEightBitsWhileItsEngineWorksWithFourteen) {
    auto& cam = addCamera("Orvanta T134", 1);
    initAndFind();
    ASSERT_EQ(QLET_ConnectCamera(cam.guid(), nullptr, nullptr), 0);
    QLET_CAMERA_INFO info{};
    ASSERT_EQ(QLET_GetCameraInfo(cam.guid(), &info), 0);
    EXPECT_EQ(info.BitsPerPixel, 8);
    CKamera* k = lib().find(cam.guid());
    // frameBits follows the reported depth and sigBits the working one, so code that changes one
    // must not assume the other is equal.
    EXPECT_EQ(k->frameBits, 8);
    EXPECT_EQ(k->sigBits, 14);
    EXPECT_EQ(k->cameraType, 12);
    EXPECT_EQ(k->sensorWidth, 1392);
    EXPECT_EQ(k->framesPerImage, 1);
    EXPECT_EQ(k->monochrome, 0);
}

TEST_F(CameraTypesOnBus, SwitchableCamerasTellTheirColourThroughTheColourLetter) {
    for (const char* model : {"OrvantaT121", "OrvantaT122"}) {
        auto& cam = addCamera(model, 1);
        initAndFind();
        ASSERT_EQ(QLET_ConnectCamera(cam.guid(), nullptr, nullptr), 0) << model;
        CKamera* k = lib().find(cam.guid());
        uint8_t user[8] = {26};
        // Capital and small C both give 2, while M and small n give 0. The letters run in turn on
        // one connection, so each write must replace the colour left by the one before.
        for (auto [letter, want] : {std::pair<uint8_t, int>{'C', 2}, {'M', 0}, {'c', 2}, {'n', 0}}) {
            uint8_t block[4] = {letter, 'O', 'L', 0};
            ASSERT_EQ(QLET_WriteDataToCamera(cam.guid(), 4, block, 85, 0, user, 3000), 0);
            EXPECT_EQ(k->formatCode, want) << model << letter;
            EXPECT_EQ(k->formatCode2, want);
            EXPECT_EQ(k->runFormat, want);
            QLET_CAMERA_INFO info{};
            ASSERT_EQ(QLET_GetCameraInfo(cam.guid(), &info), 0);
            EXPECT_EQ(info.ColorType, want) << model << letter;
        }
        // A letter of no meaning leaves the table's colour type.
        uint8_t block[4] = {'?', 0, 0, 0};
        ASSERT_EQ(QLET_WriteDataToCamera(cam.guid(), 4, block, 85, 0, user, 3000), 0);
        QLET_CAMERA_INFO info{};
        ASSERT_EQ(QLET_GetCameraInfo(cam.guid(), &info), 0);
        EXPECT_EQ(info.ColorType, colour_type_of(kCameraTypes[camera_type_index(cam.guid())].colourCode));
        // Ends the session so that the next model starts with its own Init and search.
        QLET_Exit();
    }
}

TEST_F(CameraTypesOnBus, TarviHandsFormatCodesThreeAndTwoFiveFramesAndItsStoredValues) {
    auto& cam = addCamera("Orvanta Tarvi", 1);
    initAndFind();
    ASSERT_EQ(QLET_ConnectCamera(cam.guid(), nullptr, nullptr), 0);
    CKamera* k = lib().find(cam.guid());
    // The two format codes differ for this camera, unlike the switchable ones, where a colour
    // letter sets both to the same value.
    EXPECT_EQ(k->formatCode, 3);
    EXPECT_EQ(k->runFormat, 3);
    EXPECT_EQ(k->formatCode2, 2);
    EXPECT_EQ(k->framesPerImage, 5);
    EXPECT_EQ(k->cameraType, 20);
    EXPECT_EQ(k->fullWidth, 3120);
    EXPECT_EQ(k->fullHeight, 2330);
    // The simulated camera stores gain 1000, offset 100, delays 1200 (post) and 2400 (shutter).
    EXPECT_EQ(k->postDelay, 1200);
    EXPECT_EQ(k->shutterDelay, 2400);
    for (int t = 0; t < kFrameTypes; ++t) {
        // The gain is held in ten bits; 1000 is below 1024, so the mask leaves it as it is.
        EXPECT_EQ(k->frameGain[t], 1000 & 0x3FF);
        EXPECT_EQ(k->frameOffset[t], 100);
    }
    EXPECT_EQ(k->imageProcessing.dibLuts().length(), int(lut_size(12)));
}

TEST_F(CameraTypesOnBus, TarviWhoseStoredValuesCannotBeReadKeepsZeroGainAndItsDelays) {
    auto& cam = addCamera("Orvanta Tarvi", 1);
    // 82 is the command for offset and gain, 83 the one for the delays.
    for (int code : {82, 83}) {
        simbus::Fault f;
        f.kind = simbus::Fault::Kind::CommandError;
        f.match = code;
        f.value = 3;
        f.count = -1;
        cam.addFault(f);
    }
    initAndFind();
    // The connection still succeeds; failing to read the stored values only leaves them at zero.
    ASSERT_EQ(QLET_ConnectCamera(cam.guid(), nullptr, nullptr), 0);
    CKamera* k = lib().find(cam.guid());
    EXPECT_EQ(k->postDelay, 0);
    EXPECT_EQ(k->shutterDelay, 0);
    EXPECT_EQ(k->frameGain[0], 0);
    EXPECT_EQ(k->frameOffset[39], 0);
    // The starting values of -5 prove that a failed read returns 1 without writing to its outputs.
    int offset = -5;
    int gain = -5;
    EXPECT_EQ(k->readOffsetGain(&offset, &gain, 2, 0), 1);
    EXPECT_EQ(offset, -5);
    EXPECT_EQ(gain, -5);
}

TEST_F(CameraTypesOnBus, ACameraOfFrameCodeTwoGetsTwoFramesPerImage) {
    auto& a = addCamera("OrvantaT102", 1);
    initAndFind();
    ASSERT_EQ(QLET_ConnectCamera(a.guid(), nullptr, nullptr), 0);
    EXPECT_EQ(lib().find(a.guid())->framesPerImage, 2);
    EXPECT_EQ(lib().find(a.guid())->sigBits, 12);
}

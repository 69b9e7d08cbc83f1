// The FPGA bitstream the caller hands over at open, and which FPGA versions the camera can report.
#include "quillet/api/CKamera.h"
#include "quillet/api/CZuordnung.h"
#include "quillet/api/CameraAnswers.h"

#include <cstring>

namespace {
constexpr uint32_t kFpgaDataId = 2;
constexpr uint8_t kFpgaTypeCommand = 10;
} // namespace

// Asks the camera for its FPGA status before looking at the data. Status 1 ends with 24 and status
// 2 with 0, so in those cases the data may even be null; otherwise the block is checked and
// written.
int CKamera::Upload_FPGA(const void* data, long length) {
    int32_t status = 0;
    const int result = vexilink_status(Vexil_GetFPGAStatus(guid, &status));
    if (result != 0)
        return result;
    if (status == 1)
        return 24;
    if (status == 2)
        return 0;
    uint32_t bytes = 0;
    // Comes before the first read from the block and also supplies the byte count used below.
    if (!fpga_block_valid(data, length, &bytes))
        return 23;
    uint8_t user[8] = {};
    // The byte count travels in the first four user bytes, the other four stay 0. The stream
    // itself starts after the block's first 4 bytes.
    std::memcpy(user, &bytes, sizeof bytes);
    const auto* stream = static_cast<const uint8_t*>(data) + 4;
    return vexilink_status(
        Vexil_WriteDataToCamera(guid, bytes, stream, kFpgaDataId, 0, user, fpga_write_timeout(bytes)));
}

int CKamera::GetFPGAType() {
    // Set before the query, so a failed command or a value of 3 or less leaves 1.
    fpgaTypeFlags = 1;
    uint8_t request[32] = {};
    request[0] = kFpgaTypeCommand;
    uint8_t answer[kAnswerBytes];
    const int result = command(request, answer);
    if (result != 0)
        return result;
    // Low byte first: bytes 4 and 0 give 4, which is enough to take the flags from bits 3 and 4 of
    // answer[4]; 0x18 there gives 3.
    const unsigned value = unsigned(answer[2]) | unsigned(answer[3]) << 8;
    if (value > 3)
        fpgaTypeFlags = (answer[4] >> 3) & 3;
    return 0;
}

// Leaves ctrl unwritten when the features of this type cannot be read.
int CKamera::GetAcqControl(unsigned type, QLET_ACQCTRL* ctrl) {
    if (ctrl == nullptr)
        return 2;
    CFrameFeatures ff;
    const int result = featureListe.GetFrameFeatures(type, &ff);
    if (result == 0)
        ff.GetAcqControl(ctrl);
    return result;
}

int CKamera::ownercaptdelay(int set, int* value) {
    if (value == nullptr)
        return 2;
    CFrameFeatures ff;
    int result = featureListe.GetFrameFeatures(0, &ff);
    if (result != 0)
        return result;
    if (set == 0) {
        *value = int(ff.ownerCaptureDelay);
        return 0;
    }
    // The entry was read first, so its other fields go back unchanged.
    ff.ownerCaptureDelay = uint32_t(*value);
    result = featureListe.SetFrameFeatures0(0, &ff);
    return result != 0 ? result : featureListe.SetFrameFeatures();
}

// Splits a combined mode into single shot and a format number. Other modes stay as they are, and
// their format is set to 0 only while keepFrameFormat is 0.
void CKamera::test_usb(int* mode, int* format) const {
    if (mode == nullptr || format == nullptr)
        return;
    switch (*mode) {
    case QLET_ACQUIS_MODE_ZWEK_RAW:
        *format = 0;
        break;
    case QLET_ACQUIS_MODE_ZWEK_DNG:
        *format = 1;
        break;
    case QLET_ACQUIS_MODE_ZWEK_JPGL:
        *format = 2;
        break;
    case QLET_ACQUIS_MODE_ZWEK_JPGH:
        *format = 3;
        break;
    case QLET_ACQUIS_MODE_HALVORSUND_DRAFT:
        *format = 4;
        break;
    case QLET_ACQUIS_MODE_HALVORSUND_AF:
        *format = 5;
        break;
    default:
        if (keepFrameFormat == 0)
            *format = 0;
        return;
    }
    *mode = QLET_ACQUIS_MODE_SINGLE_SHOT;
}

// Same scheme for one mode, except that the flag is written in both cases.
void CKamera::test_antimoire(int* mode, int* flag) const {
    if (mode == nullptr || flag == nullptr)
        return;
    if (*mode == QLET_ACQUIS_MODE_ANTIMOIRE) {
        *flag = 1;
        *mode = QLET_ACQUIS_MODE_SINGLE_SHOT;
    } else {
        *flag = 0;
    }
}

int CKamera::test_camera_bw_doppel(int mode) const {
    const bool doubleMode = mode == 0x102 || mode == 0x112 || mode == 0x116 || mode == 0x123 || mode == 0x125 ||
                            mode == 0x127;
    // A runFormat outside 1 to 4 counts as monochrome here.
    const bool mono = runFormat < 1 || runFormat > 4;
    return doubleMode && mono ? 1 : 0;
}

// The camera properties taken over from the camera type table, the values stored in the camera's memory
// that are read with them, and the processing parameter slots.
#include "quillet/api/CKamera.h"
#include "quillet/api/CameraGeometry.h"
#include "quillet/api/CameraAnswers.h"
#include "quillet/pipeline/CDibLuts.h"

#include <algorithm>

void CKamera::setz_eigenschaften(long sensorW, long sensorH, long fullW, long fullH, int frameBitsValue,
                                 int sigBitsValue, int format, int format2, int frames, int type) {
    sensorWidth = sensorW;
    sensorHeight = sensorH;
    fullWidth = fullW;
    fullHeight = fullH;
    frameBits = frameBitsValue;
    sigBits = sigBitsValue;
    formatCode = format;
    formatCode2 = format2;
    framesPerImage = frames;
    cameraType = type;
    // Must be set before monochrome is derived from it below.
    runFormat = formatCode;
    // Rows without a sensor carry 0 bits; nothing wider than 31 bits fits the int.
    const int bits = std::clamp(sigBits, 0, 31);
    // The largest sample value: 12 bits give 4095, 0 bits give 0. The shift is done in 64 bits so
    // that 31 bits still work.
    imageProcessing.setzmaxwert(int((int64_t(1) << bits) - 1));
    monochrome = runFormat >= 1 && runFormat <= 4 ? 0 : 1;
    keepFrameFormat = cameraType == 15 || cameraType == 17 || cameraType == 22 ? 1 : 0;
    frameFormat = 1;
    imageProcessing.dibLuts().init(int(lut_size(sigBits)));
    // From here on the camera itself is asked, so its command channel must already work when this
    // type is set up. If the offset and gain cannot be read, both count as 0.
    if (cameraType == kTarviType) {
        int offset = 0;
        int gain = 0;
        if (readOffsetGain(&offset, &gain, 2, 0) != 0) {
            offset = 0;
            gain = 0;
        }
        readPostDelayEEPROM(&postDelay);
        readShutterDelayEEPROM(&shutterDelay);
        // Each frame starts with the same pair; the gain is cut to its low ten bits.
        std::fill(std::begin(frameGain), std::end(frameGain), uint16_t(gain & 0x3FF));
        std::fill(std::begin(frameOffset), std::end(frameOffset), uint16_t(offset));
    }
}

// Returns 1 if the command fails and then leaves offset and gain untouched, so callers need
// defaults of their own.
int CKamera::readOffsetGain(int* offset, int* gain, int selector, int flag) {
    uint8_t request[32] = {};
    request[0] = 82;
    // The lowest set selector bit wins: 1 gives 1, 2 gives 2, 4 gives 10. A flag adds 4, so
    // selector 2 with flag 1 asks for 6. Type 18 discards this and uses selector + 16 * flag, here
    // 18.
    int sel = (selector & 1) ? 1 : (selector & 2) ? 2 : (selector & 4) ? 10 : 0;
    if (flag >= 1)
        sel += 4;
    if (cameraType == 18)
        sel = selector + flag * 16;
    request[1] = uint8_t(sel);
    uint8_t answer[kAnswerBytes];
    if (command(request, answer) != 0)
        return 1;
    decode_offset_gain(answer, cameraType, offset, gain);
    return 0;
}

namespace {

int readDelay(CKamera& k, uint8_t which, int* value) {
    uint8_t request[32] = {};
    request[0] = 83;
    request[1] = 12;
    request[3] = which;
    uint8_t answer[kAnswerBytes];
    // If the command fails, the caller's value stays as it was.
    if (k.command(request, answer) == 0 && value != nullptr)
        *value = decode_delay(answer);
    return 1;
}

} // namespace

int CKamera::readShutterDelayEEPROM(int* value) {
    return readDelay(*this, 14, value);
}
int CKamera::readPostDelayEEPROM(int* value) {
    return readDelay(*this, 13, value);
}

int CKamera::GetBVParameter(int id, int* ints, int* intCount, double* doubles, int* doubleCount) {
    return imageProcessing.GetBVParameter(id, ints, intCount, doubles, doubleCount) == 0 ? 0 : 2;
}

int CKamera::SetBVParameter(int id, unsigned slot, int* ints, double* doubles) {
    if (slot >= unsigned(kParameterSlots))
        return 2;
    int n = 0;
    int m = 0;
    // Asks only for the two lengths, with no arrays. An id that imageProcessing does not know ends
    // here.
    if (imageProcessing.GetBVParameter(id, nullptr, &n, nullptr, &m) != 0)
        return 2;
    // These two ids go straight to imageProcessing and leave the slot's store alone, though the
    // slot number has already been checked.
    if (id == 1002 || id == 1003) {
        // The interface reads the block's lengths from the arrays.
        if ((n > 0 && ints == nullptr) || (m > 0 && doubles == nullptr))
            return 2;
        imageProcessing.SetBVParameter(id, ints, doubles);
        return 0;
    }
    // The lengths come from the query above and not from the caller, whose arrays must hold at
    // least n integers and m doubles.
    return parameterStore[slot].prm_setz(id, ints, n, doubles, m);
}

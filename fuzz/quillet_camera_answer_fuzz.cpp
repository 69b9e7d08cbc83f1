// The camera's answers as Quillet reads them: a 128-byte command answer (offset and gain, delays) and the
// first byte of the colour letter block. The first input byte picks the camera type.
#include "quillet/api/CameraAnswers.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1)
        return 0;
    uint8_t answer[kAnswerBytes] = {};
    std::memcpy(answer, data + 1, size - 1 < sizeof answer ? size - 1 : sizeof answer);
    const int cameraType = data[0] % 24;
    int offset = 0;
    int gain = 0;
    if (answer_good(answer, 82))
        decode_offset_gain(answer, cameraType, &offset, &gain);
    if (gain < 0 || gain > 0xFFFF || offset < -255 || offset > 0xFFFF)
        __builtin_trap();
    if (answer_good(answer, 83) && (decode_delay(answer) < 0 || decode_delay(answer) > 0x7FFFFF))
        __builtin_trap();
    if (colour_letter_kind(answer[0]) < -1 || colour_letter_kind(answer[0]) > 1)
        __builtin_trap();
    return 0;
}

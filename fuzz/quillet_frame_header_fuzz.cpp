// A raw frame as the camera writes it: the header words at its start, read only within the frame's bytes. The
// decoded length must stay within the frame, and a refused frame leaves the decoded record and phase as they
// were.
#include "quillet/api/CHeader.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // A buffer of exactly the input's size, so that any read past it is caught.
    std::vector<uint8_t> frame(data, data + size);
    CHeader h;
    h.roiX = 1;
    h.roiY = 2;
    h.roiWidth = 3;
    h.roiHeight = 4;
    h.pixelBits = 12;
    h.exposureFine = 5;
    int phase = 7;
    uint8_t cameraData[kHeaderCameraDataBytes] = {};
    const long words = decode_frame_header(frame.data(), frame.size(), &h, &phase, cameraData);
    if (words < 0) {
        if (phase != 7 || h.exposureFine != 5 || h.roiX != 1 || h.pixelBits != 12)
            __builtin_trap();
        return 0;
    }
    // A version without a phase leaves it as it was.
    if (uint64_t(words) * 2 > size || (phase != 7 && (phase < 0 || phase > 4)))
        __builtin_trap();
    return 0;
}

// A caller's defect list buffer (QLET_BLEMISH_DATA) through the correction step on a small frame, or as
// the previous list of a search (read, size check, merge, result written into a caller's buffer). The first
// bytes choose the frame size, the path, the variant and the correction offsets; the rest are the words.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "quillet/pipeline/CImageProcessing.h"
#include "quillet/pipeline/imagestruct.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 4) return 0;
    static CImageProcessing* processing = new CImageProcessing;
    CImageProcessing& p = *processing;
    const int w = 8 + data[0] % 57;
    const int h = 8 + data[1] % 41;
    const uint8_t pick = data[2];
    const int offset = static_cast<int8_t>(data[3]) % 8;
    std::vector<uint16_t> words((size - 4) / 2);
    if (!words.empty()) std::memcpy(words.data(), data + 4, words.size() * 2);
    // An odd length in bytes is as a caller may pass it.
    QLET_BLEMISH_DATA list{static_cast<int32_t>(words.size() * 2 + (pick >> 7)), 0,
                           words.empty() ? nullptr : words.data()};

    std::vector<uint16_t> frame(static_cast<size_t>(w) * h);
    for (size_t i = 0; i < frame.size(); ++i) frame[i] = static_cast<uint16_t>((i * 37) & 0xfff);
    QLET_IMAGE in{};
    fill_imagestruct_gray(frame.data(), w, h, 12, &in);
    if (pick & 1) {
        std::vector<uint16_t> result(static_cast<size_t>(pick >> 1) * 8);
        QLET_BLEMISH_DATA out{0, 0, result.empty() ? nullptr : result.data()};
        p.BlemishSuche0(5, &in, &list, &out, static_cast<long>(result.size() * 2));
        if (out.Length < 0) __builtin_trap();
    } else {
        std::vector<uint16_t> corrected(frame.size());
        QLET_IMAGE out{};
        fill_imagestruct_gray(corrected.data(), w, h, 12, &out);
        const bool inPlace = pick & 4;
        p.BlemishKorrektur(&in, (pick >> 1) & 1, &list, inPlace ? &in : &out, offset, -offset);
    }
    return 0;
}

// Shading reference blocks from a caller: the first byte picks black or white and a conversion, the rest
// is the block, in a buffer of exactly its size.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "quillet/pipeline/ShadingReference.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1)
        return 0;
    static const int kModes[] = {0, 0x101, 0x111, 0x113, 0x115, 0x122, 0x124, 0x126, 0x138};
    const int pick = data[0];
    std::vector<uint32_t> words((size - 1 + 3) / 4);
    if (size > 1)
        std::memcpy(words.data(), data + 1, size - 1);
    const size_t available = size - 1;
    const int mode = kModes[(pick >> 1) % 9];
    if (pick & 1) {
        CWhiteshad white;
        if (pick & 0x80)
            white.setzen_binn(1 + (pick >> 6 & 1), pick >> 5 & 1, 2, 2, 2, 2, pick >> 4 & 1, words.data(), available);
        else
            white.setzen(mode, words.data(), available);
    } else {
        CBlackshad black;
        if (pick & 0x80)
            black.setzen_binn(1 + (pick >> 6 & 1), pick >> 5 & 1, 2, 2, 2, 2, pick >> 4 & 1, words.data(), available);
        else
            black.setzen(mode, words.data(), available);
        if (check_black_block(words.data(), available, nullptr) == 0) {
            long level = 0;
            ComputeBlackShading(words.data(), &level);
        }
    }
    return 0;
}

// A stored black or white reference block as Stelmar checks it before use (first byte: 0 black, else
// white; the rest the block) against a small sensor: only a block the library can compute maps from passes.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "stelmar/over_qlet/Stelmar.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1)
        return 0;
    const bool black = data[0] == 0;
    std::vector<uint8_t> block(data + 1, data + size);
    stelmar::referenceBlockUsable(block, black, 8, 6);
    return 0;
}

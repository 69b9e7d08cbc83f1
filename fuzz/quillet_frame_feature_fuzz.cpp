// Frame feature values, limits and block features as the camera answers them: each 10-byte record is an id,
// a value, a minimum, a maximum and a mask (16 bits each, little-endian); the value is clamped, decoded into
// a record and encoded back, and block features are decoded into block records.
#include "quillet/api/CFeatureListe.h"

#include <cstddef>
#include <cstdint>

namespace {
uint32_t le16(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    CFrameFeatures ff;
    for (size_t at = 0; at + 10 <= size; at += 10) {
        const unsigned id = data[at] & 0x7F;
        const uint32_t value = le16(data + at + 2);
        const uint32_t minimum = le16(data + at + 4);
        const uint32_t maximum = le16(data + at + 6);
        const uint32_t mask = le16(data + at + 8);
        const uint32_t clamped = clamp_feature(id, value, minimum, maximum, mask);
        if (clamped > 0xFFFFu && maximum <= 0xFFFFu && minimum <= 0xFFFFu)
            __builtin_trap();
        const int block = CFeatureListe::blocknummer(id);
        if (block >= 0) {
            const QLET_BLOCK b = decode_block_feature(block, clamped);
            if (encode_block_feature(b) > 0x3FFu)
                __builtin_trap();
            ff.setzblock(&b);
        } else {
            decode_feature(id, clamped, &ff);
            if (encode_feature(id, ff) > 0xFFFFu)
                __builtin_trap();
        }
    }
    return 0;
}

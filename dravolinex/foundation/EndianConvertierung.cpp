/*
 * Reverses byte order in place; the single-value functions share one template that picks the swap
 * by word size.
 */
#include "dravolinex/foundation/EndianConvertierung.h"

#include <cstdint>
#include <cstring>

namespace {

// Byte copies keep the reinterpretation free of aliasing questions; each compiles to one bswap.
template <typename Word> void Reverse(void* p) {
    Word w;
    std::memcpy(&w, p, sizeof w);
    // Only the branch matching the size is compiled in; a Word of another size would be written
    // back unchanged.
    if constexpr (sizeof(Word) == 2)
        w = __builtin_bswap16(w);
    if constexpr (sizeof(Word) == 4)
        w = __builtin_bswap32(w);
    if constexpr (sizeof(Word) == 8)
        w = __builtin_bswap64(w);
    std::memcpy(p, &w, sizeof w);
}

} // namespace

int EndianConvertierungShortVektor(int n, unsigned short* values) {
    for (int i = 0; i < n; ++i)
        values[i] = __builtin_bswap16(values[i]);
    return 1;
}

int EndianConvertierungShort(unsigned short* value) {
    Reverse<std::uint16_t>(value);
    return 0;
}

int EndianConvertierungLong(long* value) {
    Reverse<std::uint32_t>(value);
    return 0;
}

// The bytes are swapped as an integer, because a reversed pattern loaded as a float could be a
// signalling NaN and change.
int EndianConvertierungFloat(float* value) {
    Reverse<std::uint32_t>(value);
    return 0;
}

int EndianConvertierungDouble(double* value) {
    Reverse<std::uint64_t>(value);
    return 0;
}

// Column correction records from files: feinaus reads the bytes; a record it takes is then used on a frame.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "quillet/pipeline/CSpaltkorr.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    std::FILE* f = fmemopen(const_cast<uint8_t*>(data), size, "rb");
    if (f == nullptr) return 0;
    CSpaltkorr k;
    CSpaltkorr before = k;
    const int r = k.feinaus(0, f);
    std::fclose(f);
    if (r != 0) {
        // A refused record leaves the state as it was.
        if (std::memcmp(&k, &before, sizeof k) != 0) __builtin_trap();
        return 0;
    }
    if (k.count1 < 0 || k.count2 < 0 || k.count1 + k.count2 > 40 || k.smoothing < 0) __builtin_trap();
    constexpr int W = 24, H = 48;
    std::vector<uint16_t> frame(size_t(W) * H, 300), out(frame.size());
    spaltenkorrektur(frame.data(), W, H, 12, 0, 0, 0, out.data(), W, H, 12, &k);
    return 0;
}

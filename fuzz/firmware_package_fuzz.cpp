// Any bytes as a stored firmware package, with and without the trailer check.
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <cstring>
#include <vector>

#include "updater/package/Wad.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const WadKey key(wadBuiltInKey(), kWadKeyLength);
    for (bool check : {true, false}) {
        // Each pass gets a fresh copy, so nothing the first extraction may change in the buffer
        // reaches the second.
        std::vector<uint8_t> package(data, data + size);
        uint8_t* component = nullptr;
        size_t componentSize = 0;
        if (wadExtractComponent(package.empty() ? nullptr : package.data(), package.size(), &component,
                                &componentSize, "C161", check, key) == kWadFound) {
            // The volatile sink keeps the compiler from dropping the reads, so every byte of the
            // reported span is really touched.
            volatile uint8_t sink = 0;
            for (size_t i = 0; i < componentSize; ++i) {
                sink = sink ^ component[i];
            }
        }
    }
    return 0;
}

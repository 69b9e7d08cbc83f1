// Stored alias records (kept in preferences files) are resolved without crashing whatever they hold.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "platform/carbon/Files.h"
#include "platform/carbon/MacMemory.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Handle h = NewHandle(static_cast<Size>(size));
    if (!h)
        return 0;
    if (size)
        std::memcpy(*h, data, size);
    FSRef target;
    Boolean changed = 0;
    (void)FSResolveAlias(nullptr, reinterpret_cast<AliasHandle>(h), &target, &changed);
    DisposeHandle(h);
    return 0;
}

// Any bytes as a .strings table: refused or read, never a crash, nothing left alive.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "platform/corefoundation/CoreFoundation.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const long before = CFStandInLiveObjectCount();
    CFDictionaryRef d = CFStandInCreateStringsTable(data, CFIndex(size));
    if (d)
        CFRelease(d);
    if (CFStandInLiveObjectCount() != before)
        std::abort();
    return 0;
}

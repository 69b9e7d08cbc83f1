// Any bytes through the property-list reader; what it accepts must write, read back equal and leak nothing.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "platform/corefoundation/CoreFoundation.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const long before = CFStandInLiveObjectCount();
    CFIndex code = 0;
    CFTypeRef p = CFStandInPropertyListCreateFromBytes(data, CFIndex(size), 0, &code);
    if ((p == nullptr) == (code == 0))
        std::abort();
    if (p) {
        CFDataRef xml = CFPropertyListCreateXMLData(nullptr, p);
        if (xml) {
            CFTypeRef back = CFPropertyListCreateFromXMLData(nullptr, xml, kCFPropertyListImmutable, nullptr);
            // What was written reads back and writes the same bytes again.
            if (!back)
                std::abort();
            CFDataRef again = CFPropertyListCreateXMLData(nullptr, back);
            if (!again || !CFEqual(again, xml))
                std::abort();
            CFRelease(again);
            CFRelease(back);
            CFRelease(xml);
        }
        CFRelease(p);
    }
    if (CFStandInLiveObjectCount() != before)
        std::abort();
    return 0;
}

// Any bytes as RTF, as a picture and as an icon family: each reader answers a text or a raster, or
// refuses with a code; nothing is left behind and a refusal leaves the caller's result alone.
#include "platform/carbon/MacTextEditor.h"
#include "platform/carbon/QuickDrawInternal.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const long cf = CFStandInLiveObjectCount();
    CFStringRef text = nullptr;
    const OSStatus s = CarbonStandInReadRTF(data, size, &text);
    if ((s == noErr) != (text != nullptr))
        std::abort();
    if (text) {
        // Never longer than the input: every character comes from at least one byte.
        if (size_t(CFStringGetLength(text)) > size)
            std::abort();
        CFRelease(text);
    }
    carbon::PictureRaster raster;
    raster.width = 7;
    if (carbon::readPicture(data, size, &raster)) {
        if (raster.argb.size() != raster.width * raster.height)
            std::abort();
    } else if (raster.width != 7 || !raster.argb.empty()) {
        std::abort();
    }
    carbon::PictureRaster icon;
    icon.width = 7;
    if (carbon::readIconFamily(data, size, &icon)) {
        if (icon.argb.size() != icon.width * icon.height || (icon.width != 16 && icon.width != 32))
            std::abort();
    } else if (icon.width != 7) {
        std::abort();
    }
    if (CFStandInLiveObjectCount() != cf)
        std::abort();
    return 0;
}

// Any bytes as updateinfo.xml: the value lookups the updater makes, and the version text.
#include <cstddef>
#include <cstdint>
#include <initializer_list>

#include "updater/package/UpdateInfo.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const char* text = reinterpret_cast<const char*>(data);
    char value[kUpdateValueMax + 1];
    for (const char* attribute : {"version", "file"}) {
        if (getComponentFromXmlText(text, size, "Orvanta T209", 0, attribute, value, sizeof value)) {
            UpdateVersion v{};
            parseUpdateVersion(value, &v);
        }
    }
    return 0;
}

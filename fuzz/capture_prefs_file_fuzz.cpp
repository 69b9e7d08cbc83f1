// Any bytes as a preferences or settings file: the file layer reads them (or refuses them as no
// dictionary), every group and the application group read over their defaults, a settings root is
// looked for, and what was read writes and reads back the same. Nothing leaks.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "capture/framework/prefs/CPrefsData.h"
#include "capture/framework/prefs/CPrefsFile.h"
#include "platform/carbon/MacMemory.h"

namespace {

const std::string& scratch() {
    static const std::string path = [] {
        char tmpl[] = "/tmp/capture_prefs_file_fuzzXXXXXX";
        const int fd = mkstemp(tmpl);
        if (fd >= 0)
            close(fd);
        return std::string(tmpl);
    }();
    return path;
}

CFDataRef xmlOf(const CPrefsData& data, const CAppPrefs& app) {
    CFMutableDictionaryRef d =
        CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks);
    app.PutToDict(d);
    data.PutToDict(d);
    CFDataRef xml = CFPropertyListCreateXMLData(nullptr, d);
    CFRelease(d);
    return xml;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
    const long before = CFStandInLiveObjectCount();
    const long handles = CarbonStandInLiveHandleCount();
    {
        FILE* f = std::fopen(scratch().c_str(), "wb");
        if (!f)
            return 0;
        std::fwrite(bytes, 1, size, f);
        std::fclose(f);
        FSRef ref;
        if (FSPathMakeRef(reinterpret_cast<const UInt8*>(scratch().c_str()), &ref, nullptr) != noErr)
            return 0;
        CPrefsFile file;
        CFDictionaryRef dict = nullptr;
        if (file.ReadDictionary(&ref, &dict) != noErr && dict)
            std::abort();  // an error never hands out a dictionary
        if (dict) {
            if (CFGetTypeID(dict) != CFDictionaryGetTypeID())
                std::abort();
            CPrefsData first, second;
            CAppPrefs app1, app2;
            first.Default();
            app1.Default();
            first.GetFromDict(dict);
            app1.GetFromDict(dict);
            if (CFDictionaryRef settings = CkeckDict(dict, CFSTR("OrvantaSettings"))) {
                first.DeleteUserEntries();
                first.GetFromDict(settings);
            }
            CFRelease(dict);
            second.Default();
            app2.Default();
            // What was read is stored the same way again.
            CFDataRef once = xmlOf(first, app1);
            CFIndex code = 0;
            CFTypeRef back = once ? CFStandInPropertyListCreateFromBytes(CFDataGetBytePtr(once), CFDataGetLength(once),
                                                                         CFDictionaryGetTypeID(), &code)
                                  : nullptr;
            if (back) {
                second.DeleteUserEntries();
                second.GetFromDict(static_cast<CFDictionaryRef>(back));
                app2.GetFromDict(static_cast<CFDictionaryRef>(back));
                CFRelease(back);
                CFDataRef twice = xmlOf(second, app2);
                if (!twice || !CFEqual(once, twice))
                    std::abort();
                CFRelease(twice);
            }
            if (once)
                CFRelease(once);
        }
    }
    if (CFStandInLiveObjectCount() != before || CarbonStandInLiveHandleCount() != handles)
        std::abort();
    return 0;
}

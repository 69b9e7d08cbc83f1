// Any bytes as a camera model file, and as the settings, data and block files of a camera: every catalogue
// query and every per-camera reader takes them without crashing or leaking, and what they keep writes back.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <sys/stat.h>

#include "capture/framework/camera/CCameraData.h"
#include "capture/framework/camera/CCameraFile.h"
#include "capture/framework/camera/CCameraSettings.h"
#include "capture/framework/camera/CModels.h"
#include "platform/carbon/MacMemory.h"

namespace {

// Set once at start-up and read by every run. gRoot is global because the exit handler is a plain
// function that can capture nothing.
std::string gRoot, gFolder;

// Asks every catalogue question for one type and subtype pair, whether or not the catalogue knows
// it; index stays 0 if the search does not set it.
void queryAll(const CModels& models, int type, int subtype) {
    long index = 0;
    models.FindModel(type, subtype, &index);
    models.GetModelName(index);
    int v = 0;
    models.GetResolutionDefault_Live(type, subtype, &v);
    models.GetResolutionDefault_Capture(type, subtype, &v);
    models.GetMaxGain(type, subtype, &v);
    models.GetMaxExposureTime(type, subtype, &v);
    const int counts[2] = {models.GetResolutionCount_Live(type, subtype), models.GetResolutionCount_Capture(type, subtype)};
    for (int capturing = 0; capturing < 2; ++capturing) {
        // Goes one entry below and one above the valid range: a count of 3 tries -1, 0, 1, 2 and
        // 3. The cap of 64 keeps a huge count from the file from stalling the run.
        for (long e = -1; e <= counts[capturing] && e < 64; ++e) {
            int mode = 0, factor = 0;
            unsigned char ci = 0, noCrop = 0;
            unsigned long ax = 0, ay = 0;
            // Reset for each entry, so a lookup that sets nothing skips the type check below. The
            // string is treated as borrowed and is not released here.
            CFStringRef text = nullptr;
            if (capturing) {
                models.GetResolutionValues_Capture(type, subtype, e, &mode, &factor, &ci, &noCrop, &ax, &ay);
                models.GetResolutionValues_Capture(type, subtype, e, &text, &mode);
            } else {
                models.GetResolutionValues_Live(type, subtype, e, &mode, &factor, &ci);
                models.GetResolutionValues_Live(type, subtype, e, &text, &mode);
            }
            if (text && CFGetTypeID(text) != CFStringGetTypeID())
                std::abort();
        }
    }
}

// Gives 0 when the key is absent or holds something other than a number. The type check must come
// before the cast, since the file decides what is stored there.
int32_t number(CFDictionaryRef d, CFStringRef key) {
    CFTypeRef v = CFDictionaryGetValue(d, key);
    SInt32 n = 0;
    if (v && CFGetTypeID(v) == CFNumberGetTypeID())
        CFNumberGetValue(static_cast<CFNumberRef>(v), kCFNumberSInt32Type, &n);
    return n;
}

// Replaces the file's earlier content. The temporary stream closes at the end of the statement, so
// the bytes are on disk before a reader opens the file.
void spit(const std::string& name, const uint8_t* data, size_t size) {
    std::ofstream(gFolder + "/" + name, std::ios::binary).write(reinterpret_cast<const char*>(data), long(size));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // The per-camera files live in a folder of the harness's own, never the user's.
    char tmpl[] = "/tmp/camfilesfuzzXXXXXX";
    const char* root = mkdtemp(tmpl);
    if (!root)
        std::abort();
    // The last argument replaces a value already in the environment, so the user's own
    // configuration folder is not picked up.
    setenv("XDG_CONFIG_HOME", root, 1);
    gRoot = root;
    std::atexit([] {
        std::error_code ec;
        std::filesystem::remove_all(gRoot, ec);
    });
    // Without the application bundle the folder name is the strings key itself.
    gFolder = std::string(root) + "/kPrefsFolderName";
    // spit does not create folders, so this one has to exist before the first run.
    if (mkdir(gFolder.c_str(), 0700) != 0)
        std::abort();
    return 0;
}

// Tries the bytes first as a model catalogue and then as per-camera files, and compares the live
// object and handle counts from before and after. Everything created in between must be gone by
// the final check, hence the inner scopes.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const long before = CFStandInLiveObjectCount();
    const long handles = CarbonStandInLiveHandleCount();
    if (CFDictionaryRef model = CModels::CreateModelFromBytes(data, CFIndex(size))) {
        // The array callbacks retain the model, so the list and the model each need their own
        // release below.
        CFArrayRef list = CFArrayCreate(nullptr, reinterpret_cast<const void**>(&model), 1, &kCFTypeArrayCallBacks);
        {
            // The block destroys the catalogue before the list it was built from is released.
            CModels models(list);
            queryAll(models, number(model, CFSTR("CamType")), number(model, CFSTR("CamSubType")));
            queryAll(models, 0, 0);
        }
        CFRelease(list);
        CFRelease(model);
    }
    // The same bytes as each file a camera reads; the destructors write what was kept.
    spit("M.kPrefsFileExtension", data, size);
    spit("M_1.kPrefsFileExtension", data, size);
    spit("M_1_blackshading.kPrefsFileExtension", data, size);
    {
        // These three are destroyed, and write their files, at the end of this block, ahead of the
        // leak check.
        CCameraSettings settings(CFSTR("CameraSettings"), CFSTR("M"), 0, 1, 0);
        CCameraData cameraData(CFSTR("CameraData"), CFSTR("M"), CFSTR("1"));
        CCameraFile block(CFSTR("blackshading"), CFSTR("M"), CFSTR("1"));
        void* bytes = nullptr;
        unsigned long length = 0;
        block.Read(&bytes, &length);
        // Read must give both a buffer and a length or neither; a buffer with length 0 fails as
        // well.
        if ((bytes == nullptr) != (length == 0))
            std::abort();
        // The buffer belongs to the caller; freeing null does nothing.
        std::free(bytes);
    }
    if (CFStandInLiveObjectCount() != before || CarbonStandInLiveHandleCount() != handles)
        std::abort();
    return 0;
}

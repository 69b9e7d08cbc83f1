// Any bytes as a nib: every window and menu it names is made and disposed, every menu also set as the
// menu bar and cleared; bad ones are refused with a code and leave no window, view, menu or CF object
// behind.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "platform/carbon/IBCarbonRuntime.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const long cf = CFStandInLiveObjectCount();
    const long windows = CarbonStandInLiveWindowCount(), views = CarbonStandInLiveViewCount(),
               menus = CarbonStandInLiveMenuCount();
    CFDataRef bytes = CFDataCreate(nullptr, data, CFIndex(size));
    IBNibRef nib = nullptr;
    const OSStatus s = CarbonStandInCreateNibReferenceFromData(bytes, &nib);
    CFRelease(bytes);
    if ((s == noErr) != (nib != nullptr))
        std::abort();
    if (nib) {
        for (int section = 0; section < 2; ++section) {
            CFArrayRef names = section ? CarbonStandInCopyNibMenuNames(nib) : CarbonStandInCopyNibWindowNames(nib);
            for (CFIndex i = 0; i < CFArrayGetCount(names); ++i) {
                auto name = static_cast<CFStringRef>(CFArrayGetValueAtIndex(names, i));
                if (section) {
                    MenuRef m = nullptr;
                    const OSStatus ms = CreateMenuFromNib(nib, name, &m);
                    if ((ms == noErr) != (m != nullptr))
                        std::abort();
                    if (m)
                        ReleaseMenu(m);
                    // As the menu bar: made the same way, and gone again with the bar.
                    if ((SetMenuBarFromNib(nib, name) == noErr) != (ms == noErr))
                        std::abort();
                    ClearMenuBar();
                } else {
                    WindowRef w = nullptr;
                    const OSStatus ws = CreateWindowFromNib(nib, name, &w);
                    if ((ws == noErr) != (w != nullptr))
                        std::abort();
                    if (w)
                        DisposeWindow(w);
                }
            }
            CFRelease(names);
        }
        DisposeNibReference(nib);
    }
    if (CFStandInLiveObjectCount() != cf || CarbonStandInLiveWindowCount() != windows ||
        CarbonStandInLiveViewCount() != views || CarbonStandInLiveMenuCount() != menus)
        std::abort();
    return 0;
}

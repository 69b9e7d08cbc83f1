// Any bytes as a cursor resource file: exactly 68 give the record of their big-endian words (which is then
// shown with its image); any other length gives no cursor and paramErr, and the record handed out before
// stays as it was.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

#include "platform/carbon/Appearance.h"
#include "platform/carbon/Cursors.h"
#include "platform/carbon/Resources.h"

namespace {

// A bundle of the harness's own in a temporary folder, its resource map open for the process.
std::string makeBundle() {
    std::string root = std::string(std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp") + "/cursfuzzXXXXXX";
    if (!mkdtemp(root.data()))
        std::abort();
    std::filesystem::create_directories(root + "/Resources");
    std::ofstream(root + "/Info.plist") << "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict>"
                                           "<key>CFBundleIdentifier</key><string>fuzz.cursors</string></dict></plist>";
    CFStringRef id = CFSTR("fuzz.cursors");
    CFStandInSetBundleRoot(id, root.c_str());
    CFBundleOpenBundleResourceMap(CFBundleGetBundleWithIdentifier(id));
    static std::string kept;
    kept = root;
    std::atexit([] {
        std::error_code ec;
        std::filesystem::remove_all(kept, ec);
    });
    return root;
}

UInt16 word(const uint8_t* p) {
    return UInt16(p[0] << 8 | p[1]);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string root = makeBundle();
    static CursHandle earlier = nullptr;
    static Cursor earlierRecord{};
    std::ofstream(root + "/Resources/CURS-128.rsrc", std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(data), std::streamsize(size));
    CursHandle h = GetCursor(128);
    if (size != 68) {
        if (h || ResError() != paramErr)
            std::abort();
        if (earlier && std::memcmp(*earlier, &earlierRecord, sizeof earlierRecord) != 0)
            std::abort();
        return 0;
    }
    if (!h || !*h || ResError() != noErr)
        std::abort();
    for (int row = 0; row < 16; ++row)
        if ((*h)->data[row] != word(data + 2 * row) || (*h)->mask[row] != word(data + 32 + 2 * row))
            std::abort();
    if ((*h)->hotSpot.v != SInt16(word(data + 64)) || (*h)->hotSpot.h != SInt16(word(data + 66)))
        std::abort();
    SetCursor(*h);
    UInt16 shownData[16], shownMask[16];
    SInt16 v = 0, hh = 0;
    const CarbonStandInCursorState state = CarbonStandInCurrentCursor();
    if (state.kind != kCarbonStandInResourceCursorKind || state.id != 128 ||
        !CarbonStandInCurrentCursorImage(shownData, shownMask, &v, &hh) ||
        std::memcmp(shownData, (*h)->data, sizeof shownData) != 0 || v != (*h)->hotSpot.v)
        std::abort();
    earlier = h;
    earlierRecord = **h;
    return 0;
}

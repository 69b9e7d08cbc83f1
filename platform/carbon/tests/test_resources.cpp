/*
 * Checks resource loading from a bundle folder, conversion between CFURL and FSRef, and the icon
 * registry, using real files in a temporary directory. Each test starts with a freshly written
 * bundle whose resource map is already open, and adds further files where it needs them. The
 * fixture notes the live object and handle counts once the map is open and compares them at
 * teardown, so a test has to give back what it loads or creates. ResError reflects the latest
 * resource call, so it is read directly after the call being checked.
 */
#include "RuntimeFixture.h"
#include "platform/carbon/Files.h"
#include "platform/carbon/Icons.h"
#include "platform/carbon/MacMemory.h"
#include "platform/carbon/Resources.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

class Resources : public ::testing::Test {
protected:
    // The files are written before the bundle is looked up and its map opened. The counts are
    // taken last, so whatever the open map itself holds belongs to the baseline.
    void SetUp() override {
        std::string tmpl = std::string(std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp") + "/rsrcXXXXXX";
        // mkdtemp replaces the XXXXXX in place, so the template has to be a writable string.
        ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
        char real[4096];
        // Symbolic links are resolved because the tests compare whole paths as text, and a
        // temporary directory may be reached through a link.
        ASSERT_NE(realpath(tmpl.c_str(), real), nullptr);
        root_ = real;
        std::filesystem::create_directories(root_ + "/Resources/en.lproj");
        write("/Info.plist", "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>CFBundleIdentifier</key>"
                             "<string>test.rsrc</string></dict></plist>");
        write("/Resources/snd-128.rsrc", "beep");
        // The length is passed explicitly because the first byte is zero: built from the literal
        // alone, the string would be empty.
        write("/Resources/PICT-128.rsrc", std::string("\x00\x0a\x00\x00\x00\x00\x00\x10\x00\x20", 10));
        // %23 is the escaped '#'. The first hyphen separates type from id and the second is the
        // minus sign, giving type STR# and id -5.
        write("/Resources/en.lproj/STR%23--5.rsrc", "strings");
        CFStandInSetBundleRoot(CFSTR("test.rsrc"), root_.c_str());
        bundle_ = CFBundleGetBundleWithIdentifier(CFSTR("test.rsrc"));
        ASSERT_NE(bundle_, nullptr);
        refNum_ = CFBundleOpenBundleResourceMap(bundle_);
        cf_ = CFStandInLiveObjectCount();
        handles_ = CarbonStandInLiveHandleCount();
    }
    // The counts are compared while the map is still open, as it was when they were taken. A test
    // that closes the map must therefore open it again and store the new number in refNum_.
    void TearDown() override {
        EXPECT_EQ(CFStandInLiveObjectCount(), cf_);
        EXPECT_EQ(CarbonStandInLiveHandleCount(), handles_);
        CFBundleCloseBundleResourceMap(bundle_, refNum_);
        CFStandInSetBundleRoot(CFSTR("test.rsrc"), nullptr);
        // With an error_code, a failed removal does not throw out of the teardown.
        std::error_code ec;
        std::filesystem::remove_all(root_, ec);
    }
    void write(const std::string& rel, const std::string& bytes) {
        // The temporary stream closes at the end of the statement, so the file is complete before
        // anything reads it. The parent folder must already exist.
        std::ofstream(root_ + rel, std::ios::binary) << bytes;
    }
    // Copies by handle size, so zero bytes survive. The handle is dereferenced, so callers assert
    // that it is not null first.
    std::string bytesOf(Handle h) { return std::string(*h, size_t(GetHandleSize(h))); }

    std::string root_;
    CFBundleRef bundle_ = nullptr;
    ResFileRefNum refNum_ = -1;
    long cf_ = 0, handles_ = 0;
};

TEST_F(Resources, AreBundleFilesLoadedOnceUntilReleased) {
    Handle snd = GetResource(fourCharCode("snd "), 128);
    ASSERT_NE(snd, nullptr);
    EXPECT_EQ(ResError(), noErr);
    EXPECT_EQ(bytesOf(snd), "beep");
    EXPECT_TRUE(HGetState(snd) & kHandleIsResourceMask);
    EXPECT_EQ(GetResource(fourCharCode("snd "), 128), snd); // the same handle while loaded

    PicHandle pict = GetPicture(128);
    ASSERT_NE(pict, nullptr);
    EXPECT_EQ(GetHandleSize(reinterpret_cast<Handle>(pict)), 10);

    Handle str = GetResource(fourCharCode("STR#"), -5); // escaped type, negative id, localized folder
    ASSERT_NE(str, nullptr);
    EXPECT_EQ(bytesOf(str), "strings");

    EXPECT_EQ(GetResource(fourCharCode("snd "), 129), nullptr);
    EXPECT_EQ(ResError(), resNotFound);

    // Releasing a handle that is no resource frees nothing.
    Handle plain = NewHandle(4);
    ReleaseResource(plain);
    EXPECT_EQ(ResError(), resNotFound);
    EXPECT_EQ(GetHandleSize(plain), 4);
    DisposeHandle(plain);

    ReleaseResource(snd);
    EXPECT_EQ(ResError(), noErr);
    ReleaseResource(snd); // already gone: refused without touching it
    EXPECT_EQ(ResError(), resNotFound);
    // Disposed directly: the next load makes a new handle instead of answering the freed one.
    DisposeHandle(reinterpret_cast<Handle>(pict));
    // Compared by size and not by address, since a new handle may reuse the address of the freed
    // one.
    PicHandle again = GetPicture(128);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(GetHandleSize(reinterpret_cast<Handle>(again)), 10);
    ReleaseResource(reinterpret_cast<Handle>(again));
    // A detached resource is the caller's.
    DetachResource(str);
    EXPECT_FALSE(HGetState(str) & kHandleIsResourceMask);
    EXPECT_NE(GetResource(fourCharCode("STR#"), -5), str);
    // This answers the copy loaded on the line above, so one release is enough for both calls.
    ReleaseResource(GetResource(fourCharCode("STR#"), -5));
    DisposeHandle(str);

    // Closed maps are no longer searched.
    CFBundleCloseBundleResourceMap(bundle_, refNum_);
    // The sound was released earlier, so no loaded copy is left to answer; it could only come from
    // the map.
    EXPECT_EQ(GetResource(fourCharCode("snd "), 128), nullptr);
    // Reopened so that TearDown has a valid number to close and the counts match a baseline taken
    // with an open map.
    refNum_ = CFBundleOpenBundleResourceMap(bundle_);
}

TEST_F(Resources, FileURLsAndFSRefsConvertBothWays) {
    write("/data.bin", "x");
    const std::string file = root_ + "/data.bin";
    FSRef ref, folder;
    ASSERT_EQ(FSPathMakeRef(reinterpret_cast<const UInt8*>(file.c_str()), &ref, nullptr), noErr);
    ASSERT_EQ(FSPathMakeRef(reinterpret_cast<const UInt8*>(root_.c_str()), &folder, nullptr), noErr);

    CFURLRef url = CFURLCreateFromFSRef(nullptr, &ref);
    ASSERT_NE(url, nullptr);
    UInt8 path[4096];
    ASSERT_TRUE(CFURLGetFileSystemRepresentation(url, true, path, sizeof path));
    EXPECT_EQ(std::string(reinterpret_cast<char*>(path)), file);
    EXPECT_FALSE(CFURLHasDirectoryPath(url));
    FSRef back;
    ASSERT_TRUE(CFURLGetFSRef(url, &back));
    EXPECT_EQ(FSCompareFSRefs(&back, &ref), noErr);
    CFRelease(url);

    CFURLRef dir = CFURLCreateFromFSRef(nullptr, &folder);
    ASSERT_NE(dir, nullptr);
    // The path given for the folder had no trailing slash, so the answer comes from the item
    // itself.
    EXPECT_TRUE(CFURLHasDirectoryPath(dir));
    CFRelease(dir);

    // A rename through the stand-in: the old ref's URL names the new path.
    const std::u16string name = u"renamed.bin";
    // The length counts UTF-16 units without a terminator, 11 here. No new FSRef is requested, so
    // ref itself has to follow the rename.
    ASSERT_EQ(FSRenameUnicode(&ref, name.size(), reinterpret_cast<const UniChar*>(name.data()), kTextEncodingUnknown,
                              nullptr),
              noErr);
    url = CFURLCreateFromFSRef(nullptr, &ref);
    ASSERT_NE(url, nullptr);
    CFStringRef last = CFURLCopyLastPathComponent(url);
    EXPECT_EQ(CFStringCompare(last, CFSTR("renamed.bin"), 0), kCFCompareEqualTo);
    CFRelease(last);
    CFRelease(url);

    // A URL can be made for a path that does not exist, but an FSRef needs an existing item, so
    // only the conversion fails.
    CFURLRef missing =
        CFURLCreateWithFileSystemPath(nullptr, CFSTR("/nonexistent/nothing"), kCFURLPOSIXPathStyle, false);
    EXPECT_FALSE(CFURLGetFSRef(missing, &back));
    CFRelease(missing);
    EXPECT_FALSE(CFURLGetFSRef(nullptr, &back));
    FSRef bad{};
    EXPECT_EQ(CFURLCreateFromFSRef(nullptr, &bad), nullptr);
}

TEST_F(Resources, IconFilesAreRegisteredByCreatorAndTypeUntilUnregistered) {
    // An icon family: 'icns', its length (header plus one empty element), the element.
    write("/Resources/cross.icns", std::string("icns\x00\x00\x00\x10is32\x00\x00\x00\x08", 16));
    // The length field says 0x100, or 256 bytes, while the file has 8.
    write("/Resources/short.icns", std::string("icns\x00\x00\x01\x00", 8)); // claims more than it holds
    write("/Resources/text.icns", "not an icon family");
    // Uses EXPECT because ASSERT returns without a value and cannot stand in a lambda that returns
    // one.
    auto ref = [&](const char* name) {
        FSRef r{};
        EXPECT_EQ(FSPathMakeRef(reinterpret_cast<const UInt8*>((root_ + "/Resources/" + name).c_str()), &r, nullptr),
                  noErr);
        return r;
    };
    const ItemCount before = CarbonStandInRegisteredIconCount();
    const OSType creator = fourCharCode("ZQAM"), cross = fourCharCode("CROS");
    FSRef file = ref("cross.icns");
    IconRef icon = nullptr;
    ASSERT_EQ(RegisterIconRefFromFSRef(creator, cross, &file, &icon), noErr);
    EXPECT_NE(icon, nullptr);
    CFStringRef path = CarbonStandInCopyRegisteredIconPath(creator, cross);
    char text[4096] = {};
    CFStringGetCString(path, text, sizeof text, kCFStringEncodingUTF8);
    CFRelease(path);
    EXPECT_EQ(std::string(text), root_ + "/Resources/cross.icns");
    IconRef again = nullptr;
    EXPECT_EQ(RegisterIconRefFromFSRef(creator, cross, &file, &again), noErr);
    EXPECT_EQ(again, icon);
    // Registering the same pair twice gives the same IconRef and one entry, so the count rises by
    // one.
    EXPECT_EQ(CarbonStandInRegisteredIconCount(), before + 1);

    for (const char* bad : {"short.icns", "text.icns"}) {
        FSRef r = ref(bad);
        EXPECT_EQ(RegisterIconRefFromFSRef(creator, fourCharCode("BAD "), &r, &again), invalidIconRefErr) << bad;
        // In the first round again still holds the icon registered above, so null shows that a
        // failure clears the output.
        EXPECT_EQ(again, nullptr);
    }
    EXPECT_EQ(CarbonStandInCopyRegisteredIconPath(creator, fourCharCode("BAD ")), nullptr);
    EXPECT_EQ(UnregisterIconRef(creator, cross), noErr);
    // One call removed the pair although it was registered twice: registrations are not counted.
    EXPECT_EQ(UnregisterIconRef(creator, cross), noSuchIconErr);
    EXPECT_EQ(CarbonStandInRegisteredIconCount(), before);
}

} // namespace

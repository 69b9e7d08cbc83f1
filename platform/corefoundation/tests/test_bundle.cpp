/*
 * Checks the bundle, strings-table and file-URL calls against real files in temporary folders. The
 * fixture builds a small bundle on disk, registers its root under an identifier, and the tests
 * then look up the bundle and read its info, resources and localized text through it. Two of the
 * remaining tests need no files, as they work on in-memory table text and on paths alone; the last
 * writes and rereads a file. Live-object counts taken before and after the work turn an unbalanced
 * create or release into a failure, so each created or copied object has to be released before the
 * count is compared.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "platform/corefoundation/CoreFoundation.h"

#include "CFTestSupport.h"

using cftest::utf8;

namespace {

std::string pathOf(CFURLRef u) {
    char buf[1024];
    return u && CFURLGetFileSystemRepresentation(u, true, reinterpret_cast<UInt8*>(buf), sizeof buf) ? buf : "<none>";
}

class Bundle : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp overwrites the X's in place, so this has to be a writable array and not a
        // pointer to a literal.
        char dir[] = "/tmp/cfbundleXXXXXX";
        ASSERT_NE(mkdtemp(dir), nullptr);
        root_ = dir;
        // Parents come before children, since mkdir makes one level at a time.
        for (const char* d : {"/Resources", "/Resources/Models", "/Resources/en.lproj", "/Resources/Help"})
            ASSERT_EQ(mkdir((root_ + d).c_str(), 0755), 0);
        write("/Info.plist", "<plist version=\"1.0\"><dict><key>CFBundleIdentifier</key><string>test.id</string>"
                             "<key>CFBundleShortVersionString</key><string>2.1</string></dict></plist>");
        // The models are created as c, a, b so that a sorted listing cannot be mistaken for
        // creation order, and notes.txt is there to be left out by type.
        for (const char* f : {"/Resources/Models/c.xml", "/Resources/Models/a.xml", "/Resources/Models/b.xml",
                              "/Resources/Models/notes.txt", "/Resources/Help/index.html"})
            write(f, "x");
        // Covers both comment styles, escaped quotes and newline, raw UTF-8 bytes and a key
        // without quotes.
        write("/Resources/en.lproj/Localizable.strings",
              "/* Comment */\n\"k_Hello\" = \"Hello \\\"you\\\"\\n\";\n// line comment\n\"k_Accent\" = \"caf\xC3\xA9\";\n"
              "k_Bare = \"bare\";\n");
        // UTF-16 little-endian with its mark, as such tables are often saved.
        const std::u16string t = u"\uFEFF\"kPrefsFolderName\" = \"Orvanta \\U00e9\";";
        // Each 16-bit unit is stored low byte first, so the leading U+FEFF becomes FF FE. The
        // \U00e9 stays as six characters in the file, for the table parser to decode.
        std::string bytes;
        for (char16_t c : t)
            bytes += char(c & 0xFF), bytes += char(c >> 8);
        write("/Resources/Orvanta.strings", bytes);
        // Registered before the count is taken, so whatever the registration itself keeps alive is
        // part of the baseline.
        CFStandInSetBundleRoot(CFSTR("test.id"), root_.c_str());
        before_ = CFStandInLiveObjectCount();
    }
    void TearDown() override {
        // Compared while the root is still registered, the same state in which the baseline was
        // taken.
        EXPECT_EQ(CFStandInLiveObjectCount(), before_);
        CFStandInSetBundleRoot(CFSTR("test.id"), nullptr);
        std::system(("rm -rf '" + root_ + "'").c_str());
    }
    void write(const std::string& rel, const std::string& bytes) {
        // The temporary stream closes at the end of the statement, so the bytes are on disk when
        // this returns.
        std::ofstream(root_ + rel, std::ios::binary) << bytes;
    }
    // Passes the key as its own fallback value, so a missing entry or table comes back as the key
    // text. The bundle comes from a Get call and is not released; the copied string is.
    std::string localized(const char* key, CFStringRef table) {
        CFBundleRef b = CFBundleGetBundleWithIdentifier(CFSTR("test.id"));
        CFStringRef k = CFStringCreateWithCString(nullptr, key, kCFStringEncodingUTF8);
        CFStringRef s = CFBundleCopyLocalizedString(b, k, k, table);
        const std::string r = utf8(s);
        CFRelease(s);
        CFRelease(k);
        return r;
    }
    std::string root_;
    long before_ = 0;
};

TEST_F(Bundle, FoundByIdentifierWithItsInfoAndSortedResources) {
    CFBundleRef b = CFBundleGetBundleWithIdentifier(CFSTR("test.id"));
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(CFBundleGetBundleWithIdentifier(CFSTR("other.id")), nullptr);
    EXPECT_TRUE(CFEqual(CFBundleGetIdentifier(b), CFSTR("test.id")));
    EXPECT_TRUE(CFEqual(CFBundleGetValueForInfoDictionaryKey(b, CFSTR("CFBundleShortVersionString")), CFSTR("2.1")));
    CFArrayRef models = CFBundleCopyResourceURLsOfType(b, CFSTR("xml"), CFSTR("Models"));
    ASSERT_EQ(CFArrayGetCount(models), 3);
    const char* names[] = {"a.xml", "b.xml", "c.xml"};
    for (CFIndex i = 0; i < 3; ++i) {
        // The URL is borrowed from the array and lives as long as it does; only the copied name is
        // released here.
        CFStringRef last = CFURLCopyLastPathComponent(static_cast<CFURLRef>(CFArrayGetValueAtIndex(models, i)));
        EXPECT_EQ(utf8(last), names[i]);
        CFRelease(last);
    }
    CFRelease(models);
    CFURLRef help = CFBundleCopyResourceURL(b, CFSTR("index"), CFSTR("html"), CFSTR("Help"));
    EXPECT_EQ(pathOf(help), root_ + "/Resources/Help/index.html");
    CFRelease(help);
    // With neither a type nor a subfolder, the bare name has to match a folder at the top of the
    // resources.
    CFURLRef folder = CFBundleCopyResourceURL(b, CFSTR("Help"), nullptr, nullptr);
    EXPECT_TRUE(CFURLHasDirectoryPath(folder));
    CFRelease(folder);
    EXPECT_EQ(CFBundleCopyResourceURL(b, CFSTR("missing"), CFSTR("xml"), nullptr), nullptr);
    // Names stay inside the bundle.
    EXPECT_EQ(CFBundleCopyResourceURL(b, CFSTR("Info"), CFSTR("plist"), CFSTR("..")), nullptr);
}

TEST_F(Bundle, LocalizedStringsFromTheDefaultAndNamedTablesAndTheKeyWhenMissing) {
    EXPECT_EQ(localized("k_Hello", nullptr), "Hello \"you\"\n");
    EXPECT_EQ(localized("k_Accent", nullptr), "caf\xC3\xA9");
    EXPECT_EQ(localized("k_Bare", CFSTR("Localizable")), "bare");
    EXPECT_EQ(localized("kPrefsFolderName", CFSTR("Orvanta")), "Orvanta \xC3\xA9");
    EXPECT_EQ(localized("k_Missing", nullptr), "k_Missing");
    EXPECT_EQ(localized("k_Hello", CFSTR("NoSuchTable")), "k_Hello");
    // The fallback differs from the key here, which shows that the fallback wins over the key when
    // both are at hand.
    CFStringRef s = CFBundleCopyLocalizedString(CFBundleGetBundleWithIdentifier(CFSTR("test.id")), CFSTR("k_Missing"),
                                                CFSTR("Default"), nullptr);
    EXPECT_EQ(utf8(s), "Default");
    CFRelease(s);
}

TEST(StringsTable, MalformedTextIsRefused) {
    const char* bad[] = {"\"a\" = \"b\"", "\"a\" = ;", "\"a = \"b\";", "/* open", "\"a\" \"b\";", "\"a\" = \"\\u12\";",
                         "\"\xFF\" = \"b\";"};
    for (const char* t : bad)
        EXPECT_EQ(CFStandInCreateStringsTable(reinterpret_cast<const UInt8*>(t), CFIndex(strlen(t))), nullptr) << t;
    // A key alone stands for itself as value, and \101 is octal for 65, the letter A.
    const char* good = "\"a\";\n\"b\" = \"\\101\";";
    CFDictionaryRef d = CFStandInCreateStringsTable(reinterpret_cast<const UInt8*>(good), CFIndex(strlen(good)));
    ASSERT_NE(d, nullptr);
    EXPECT_TRUE(CFEqual(CFDictionaryGetValue(d, CFSTR("a")), CFSTR("a")));
    EXPECT_TRUE(CFEqual(CFDictionaryGetValue(d, CFSTR("b")), CFSTR("A")));
    CFRelease(d);
}

TEST(URL, PathComponentsStayInsideTheirFolder) {
    const long before = CFStandInLiveObjectCount();
    // The doubled slash must collapse to one in the resulting path.
    CFURLRef u = CFURLCreateWithFileSystemPath(nullptr, CFSTR("/tmp//pictures/img.tif"), kCFURLPOSIXPathStyle, false);
    EXPECT_EQ(pathOf(u), "/tmp/pictures/img.tif");
    CFStringRef ext = CFURLCopyPathExtension(u);
    EXPECT_EQ(utf8(ext), "tif");
    CFRelease(ext);
    CFURLRef parent = CFURLCreateCopyDeletingLastPathComponent(nullptr, u);
    EXPECT_EQ(pathOf(parent), "/tmp/pictures");
    // None of these is a plain single name: one holds a separator, two are relative steps and the
    // last is empty.
    for (const char* bad : {"a/b", "..", ".", ""}) {
        CFStringRef c = CFStringCreateWithCString(nullptr, bad, kCFStringEncodingUTF8);
        EXPECT_EQ(CFURLCreateCopyAppendingPathComponent(nullptr, parent, c, false), nullptr) << bad;
        CFRelease(c);
    }
    CFURLRef other = CFURLCreateCopyAppendingPathComponent(nullptr, parent, CFSTR("b \xC3\xA9.png"), false);
    EXPECT_EQ(pathOf(other), "/tmp/pictures/b \xC3\xA9.png");
    // The URL text percent-encodes byte by byte, so the space becomes %20 and the two UTF-8 bytes
    // of the accented letter become %C3%A9, while the path above keeps them raw.
    EXPECT_EQ(utf8(CFURLGetString(other)), "file:///tmp/pictures/b%20%C3%A9.png");
    CFURLRef bare = CFURLCreateCopyDeletingPathExtension(nullptr, other);
    EXPECT_EQ(pathOf(bare), "/tmp/pictures/b \xC3\xA9");
    CFRelease(bare);
    CFRelease(other);
    CFRelease(parent);
    CFRelease(u);
    EXPECT_EQ(CFStandInLiveObjectCount(), before);
}

TEST(URL, WholeFileReadAndReplace) {
    char dir[] = "/tmp/cfurlXXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string file = std::string(dir) + "/prefs.plist";
    CFStringRef p = CFStringCreateWithCString(nullptr, file.c_str(), kCFStringEncodingUTF8);
    CFURLRef u = CFURLCreateWithFileSystemPath(nullptr, p, kCFURLPOSIXPathStyle, false);
    // The URL has to stay usable after the caller gives up its own reference to the path string.
    CFRelease(p);
    CFDataRef data = nullptr;
    SInt32 err = 0;
    EXPECT_FALSE(CFURLCreateDataAndPropertiesFromResource(nullptr, u, &data, nullptr, nullptr, &err));
    EXPECT_EQ(err, kCFURLResourceNotFoundError);
    EXPECT_EQ(data, nullptr);
    // The second content is shorter on purpose: writing 3 bytes over 5 without truncating would
    // leave "2ndst".
    CFDataRef first = CFDataCreate(nullptr, reinterpret_cast<const UInt8*>("first"), 5);
    CFDataRef second = CFDataCreate(nullptr, reinterpret_cast<const UInt8*>("2nd"), 3);
    EXPECT_TRUE(CFURLWriteDataAndPropertiesToResource(u, first, nullptr, &err));
    EXPECT_TRUE(CFURLWriteDataAndPropertiesToResource(u, second, nullptr, &err));
    EXPECT_EQ(err, 0);
    ASSERT_TRUE(CFURLCreateDataAndPropertiesFromResource(nullptr, u, &data, nullptr, nullptr, &err));
    EXPECT_TRUE(CFEqual(data, second)); // replaced whole, nothing of the longer old text left
    CFRelease(data);
    // A folder that cannot be written: the write fails with a code and the old file stays.
    chmod(dir, 0555);
    // A privileged user can write despite mode 0555, so the failure is checked only where the
    // folder really refuses writes.
    if (access(dir, W_OK) != 0) {
        // Only the folder's mode has changed since the last successful write, so the refusal has
        // to come from the folder and not from the file.
        EXPECT_FALSE(CFURLWriteDataAndPropertiesToResource(u, first, nullptr, &err));
        EXPECT_EQ(err, kCFURLResourceAccessViolationError);
        ASSERT_TRUE(CFURLCreateDataAndPropertiesFromResource(nullptr, u, &data, nullptr, nullptr, &err));
        EXPECT_TRUE(CFEqual(data, second));
        CFRelease(data);
    }
    // Write permission must be back before the cleanup, because removing the file changes the
    // folder.
    chmod(dir, 0755);
    CFRelease(first);
    CFRelease(second);
    CFRelease(u);
    std::system((std::string("rm -rf '") + dir + "'").c_str());
}

} // namespace

/*
 * Checks the toolkit's strings, paths, file calls, log file and exceptions against real files.
 * Each TKFiles test works in a temporary folder of its own, and the fixture compares the number of
 * live CF objects before and after to catch a missed release. Log formatting is tested apart from
 * the disk by a log that collects its bytes in memory, and the file-backed log then shows how
 * opening and appending behave. File calls report error codes, whereas opening a log throws.
 */
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "capture/framework/toolkit/Exceptions.h"
#include "capture/framework/toolkit/TKFileSystem.h"
#include "capture/framework/toolkit/TKLogFile.h"

namespace {

namespace fs = std::filesystem;

// Binary mode keeps the bytes as they are. A file that cannot be opened reads as "".
std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

TKPath pathOf(const fs::path& p) { return TKPath(TKString(p.c_str())); }

// Builds the string from UTF-16 units, so a test controls the exact unit count. The source is
// released before returning, so t must hold the text on its own.
TKString fromUnits(const std::u16string& units) {
    CFStringRef s = CFStringCreateWithCharacters(nullptr, reinterpret_cast<const UniChar*>(units.data()),
                                                 CFIndex(units.size()));
    TKString t;
    t = s;
    CFRelease(s);
    return t;
}

class TKFiles : public ::testing::Test {
protected:
    void SetUp() override {
        // Process id and test name keep parallel runs and neighbouring tests out of each other's
        // folder. SetUp still empties it, as a run that was cut short may have left files under a
        // reused id.
        dir_ = fs::temp_directory_path() / ("tk_files_" + std::to_string(getpid()) + "_" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        cfStart_ = CFStandInLiveObjectCount();
    }
    void TearDown() override {
        EXPECT_EQ(CFStandInLiveObjectCount(), cfStart_);
        fs::remove_all(dir_);
    }
    fs::path dir_;
    long cfStart_ = 0;
};

// The limit is 255 units, not characters. The emoji takes two, so 253 letters plus the emoji fit
// exactly, while 254 plus the emoji make 256 and are refused, not cut.
TEST_F(TKFiles, UniStr255CountsUtf16Units) {
    TKUniStr255 out;
    EXPECT_TRUE(fromUnits(std::u16string(255, u'a')).GetTKUniStr255(out));
    EXPECT_EQ(out.length, 255);
    EXPECT_EQ(out.unicode[254], u'a');
    EXPECT_FALSE(fromUnits(std::u16string(256, u'a')).GetTKUniStr255(out));
    const std::u16string smile = u"\U0001F600";  // two units
    EXPECT_TRUE(fromUnits(std::u16string(253, u'a') + smile).GetTKUniStr255(out));
    EXPECT_EQ(out.length, 255);
    EXPECT_FALSE(fromUnits(std::u16string(254, u'a') + smile).GetTKUniStr255(out));
    EXPECT_EQ(fromUnits(smile).GetLength(), 2);
}

TEST_F(TKFiles, StringBasics) {
    TKString s("\x8E" "t\xE9");  // Mac Roman bytes, one character each
    EXPECT_EQ(s.GetLength(), 3);
    TKString name("photo.tif");
    EXPECT_FALSE(name.DeleteSuffix(TKString(".jpg")));
    EXPECT_TRUE(name.DeleteSuffix(TKString(".tif")));
    EXPECT_STREQ(name.GetUTF8(), "photo");
    // Appending a string to itself: the source must be read in full although it is also the string
    // being changed.
    name += name;
    EXPECT_STREQ(name.GetUTF8(), "photophoto");
    name.Clear();
    EXPECT_EQ(name.GetLength(), 0);
    name = static_cast<CFStringRef>(nullptr);
    EXPECT_EQ(name.GetLength(), 0);
}

TEST_F(TKFiles, PathComponents) {
    TKPath none(TKString(""));
    EXPECT_FALSE(none.HasPath());
    // Starts non-empty, so the check shows that GetFileName clears its output for an empty path.
    TKString name("x");
    none.GetFileName(name, false);
    EXPECT_EQ(name.GetLength(), 0);

    TKPath p = pathOf(dir_ / "log.txt");
    p.GetFileName(name, false);
    EXPECT_STREQ(name.GetUTF8(), "log.txt");
    p.GetFileName(name, true);
    EXPECT_STREQ(name.GetUTF8(), "log");
    FSRef ref;
    // The file does not exist, so there is no FSRef for it, but its folder exists and gives one.
    EXPECT_FALSE(p.GetFSRef(ref));
    EXPECT_TRUE(p.GetParentFSRef(ref));
    p.DeleteLastPathComponent();
    EXPECT_TRUE(TKFSIsFolder(p));
    p.AppendFolderComponent(TKString("sub"));
    p.GetFileName(name, false);
    EXPECT_STREQ(name.GetUTF8(), "sub");
    TKPath copy = p;
    copy.AppendFolderComponent(TKString(".."));  // not one component: nothing
    copy.GetFileName(name, false);
    EXPECT_STREQ(name.GetUTF8(), "sub");
}

TEST_F(TKFiles, SubFolder) {
    fs::create_directory(dir_ / "there");
    const TKPath parent = pathOf(dir_);
    TKPath folder;
    EXPECT_EQ(TKFSGetSubFolder(parent, TKString("there"), true, folder), noErr);
    EXPECT_TRUE(TKFSIsFolder(folder));
    // One entry in the folder and none inside "there" show that the existing folder was returned,
    // with nothing created beside or within it.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_ / "there"), fs::directory_iterator()), 0);

    TKPath untouched;
    // Without permission to create, a missing folder is an error and the output path is left
    // alone.
    EXPECT_EQ(TKFSGetSubFolder(parent, TKString("new"), false, untouched), dirNFErr);
    EXPECT_FALSE(untouched.HasPath());
    EXPECT_FALSE(fs::exists(dir_ / "new"));
    EXPECT_EQ(TKFSGetSubFolder(parent, TKString("new"), true, folder), noErr);
    EXPECT_TRUE(fs::is_directory(dir_ / "new"));

    // Creating goes one level deep: a missing parent is an error and is not made on the way.
    EXPECT_EQ(TKFSGetSubFolder(pathOf(dir_ / "missing"), TKString("x"), true, folder), dirNFErr);
    EXPECT_FALSE(fs::exists(dir_ / "missing"));
    EXPECT_EQ(TKFSGetSubFolder(parent, TKString("a/b"), true, folder), bdNamErr);
}

TEST_F(TKFiles, OpenAppendsAndWriteKeepsTheTail) {
    const TKPath file = pathOf(dir_ / "data.txt");
    for (const char* text : {"one", "two"}) {
        short ref = -1;
        ASSERT_EQ(TKFSOpen(file, 'a', ref), noErr);
        // In and out: the bytes to write, then the bytes written.
        long long n = 3;
        EXPECT_EQ(TKFSWrite(ref, n, text), noErr);
        EXPECT_EQ(n, 3);
        FSCloseFork(ref);
    }
    EXPECT_EQ(slurp(dir_ / "data.txt"), "onetwo");

    short ref = -1;
    // Mode 'w' writes from the start but does not truncate: "ON" over "onetwo" leaves "ONetwo". A
    // caller that wants just the new content has to shorten the file itself.
    ASSERT_EQ(TKFSOpen(file, 'w', ref), noErr);
    long long n = 2;
    TKFSWrite(ref, n, "ON");
    FSCloseFork(ref);
    EXPECT_EQ(slurp(dir_ / "data.txt"), "ONetwo");

    EXPECT_EQ(TKFSOpen(pathOf(dir_ / "absent"), 'r', ref), fnfErr);
    // Mode 'a' creates a missing file, as the loop above relies on, but not a missing folder.
    EXPECT_EQ(TKFSOpen(pathOf(dir_ / "nofolder" / "x.txt"), 'a', ref), fnfErr);
    EXPECT_EQ(TKFSOpen(TKPath(), 'a', ref), fnfErr);
    // Neither the closed files nor the failed opens may leave a fork open.
    EXPECT_EQ(CarbonStandInOpenForkCount(), 0);
}

TEST_F(TKFiles, SetFileType) {
    std::ofstream(dir_ / "t.txt") << "x";
    EXPECT_EQ(TKFSSetFileType(pathOf(dir_ / "t.txt"), 0x74747874), noErr);
    FSRef ref;
    ASSERT_TRUE(pathOf(dir_ / "t.txt").GetFSRef(ref));
    FSCatalogInfo info{};
    ASSERT_EQ(FSGetCatalogInfo(&ref, kFSCatInfoFinderInfo, &info, nullptr, nullptr, nullptr), noErr);
    FileInfo finder;
    // finderInfo is a plain byte array, so it is copied into a FileInfo and not cast.
    std::memcpy(&finder, info.finderInfo, sizeof finder);
    EXPECT_EQ(finder.fileType, 0x74747874u);
    // A folder and a missing file both give noErr, so the result does not tell whether a type was
    // set.
    EXPECT_EQ(TKFSSetFileType(pathOf(dir_), 0x74747874), noErr);
    EXPECT_EQ(TKFSSetFileType(pathOf(dir_ / "absent"), 0x74747874), noErr);
}

// ---------------------------------------------------------------------------------------- log file

// Keeps what it is given, as a derived log may send its bytes elsewhere.
class MemoryLog : public TKLogFile {
public:
    // The log is never opened; formatted output reaches the overridden PutBytes all the same.
    MemoryLog() : TKLogFile(TKPath()) {}
    void PutBytes(const void* data, long long count) override {
        text.append(static_cast<const char*>(data), static_cast<size_t>(count));
    }
    std::string text;
};

TEST(TKLogFileText, IntsAndCodes) {
    struct Case {
        int value;
        const char* text;
    };
    // An int whose four bytes are all printable is shown as a code with the number behind it.
    // 0x41424300 ends in a zero byte, so it is shown as a number alone.
    for (const Case& c : {Case{0x41424344, "'ABCD'(1094861636)"}, Case{5, "5"}, Case{-1, "-1"},
                          Case{0x41424300, "1094861568"}}) {
        MemoryLog log;
        log << c.value;
        EXPECT_EQ(log.text, c.text);
    }
    MemoryLog log;
    log << TKFourCharCode(0x41014243) << " " << TKFourCharCode(0x74747874);
    // A TKFourCharCode is always quoted, and the unprintable byte 0x01 becomes a three-digit octal
    // escape.
    EXPECT_EQ(log.text, "'A\\001BC' 'ttxt'");
}

TEST(TKLogFileText, PrintfCutsAt1023) {
    MemoryLog log;
    const std::string longText(2000, 'x');
    // The result is the number of characters kept, not the 2000 asked for.
    EXPECT_EQ(log.printf("%s", longText.c_str()), 1023);
    EXPECT_EQ(log.text.size(), 1023u);
    log.text.clear();
    EXPECT_EQ(log.printf("%d-%s", 7, "x"), 3);
    log.PrintNumber(18446744073709551615ULL);
    EXPECT_EQ(log.text, "7-x18446744073709551615");
}

TEST(TKLogFileText, TimeStampInPinnedZone) {
    const char* old = std::getenv("TZ");
    // Copied, because setenv below may invalidate the pointer from getenv.
    const std::string saved = old ? old : "";
    for (const auto& [zone, text] : {std::pair{"UTC", "2008, Mar, 05, 14:07:33\n"},
                                     std::pair{"CET-1", "2008, Mar, 05, 15:07:33\n"}}) {
        setenv("TZ", zone, 1);
        tzset();
        MemoryLog log;
        log.LogTimeStamp(1204726053);
        EXPECT_EQ(log.text, text) << zone;
    }
    // An unset TZ must be unset again: an empty one is a different setting.
    if (old) {
        setenv("TZ", saved.c_str(), 1);
    } else {
        unsetenv("TZ");
    }
    tzset();
}

TEST_F(TKFiles, LogFileAppendsEveryOpen) {
    const TKPath path = pathOf(dir_ / "app.log");
    for (const char* text : {"first\n", "second\n"}) {
        // The log goes out of scope after each pass, so the second pass opens the file afresh and
        // must add to it.
        TKLogFile log(path);
        EXPECT_FALSE(log.IsOpen());
        log << "lost";  // not open: nothing
        log.Open();
        EXPECT_TRUE(log.IsOpen());
        log << text;
    }
    EXPECT_EQ(slurp(dir_ / "app.log"), "first\nsecond\n");
    TKLogFile bad(pathOf(dir_ / "no" / "such.log"));
    // Caught by hand, since EXPECT_THROW would not give access to the error code and text.
    try {
        bad.Open();
        ADD_FAILURE() << "no throw";
    } catch (const XFileOpenErr& e) {
        EXPECT_EQ(e.GetError(), fnfErr);
        EXPECT_STREQ(e.what(), "file open error");
    }
    EXPECT_FALSE(bad.IsOpen());
}

TEST(TKExceptions, Texts) {
    EXPECT_STREQ(XErr().what(), "X runtime error");
    EXPECT_STREQ(XOSErr(-36).what(), "X runtime error");
    EXPECT_EQ(XOSErr(-36).GetError(), -36);
    EXPECT_STREQ(XFileErr().what(), "file io error");
    EXPECT_STREQ(XAssertion("x > 0").what(), "x > 0");
    // Through a base reference the text must still be that of the derived class.
    const XFileErr& asFile = XFileOpenErr(-43);
    EXPECT_STREQ(asFile.what(), "file open error");
}

}  // namespace

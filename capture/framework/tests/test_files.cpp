/*
 * Tests the file helpers on real files: type and creator stamps, file creation, names, paths and
 * time stamps, aliases and the default folder. Each test works in a temporary folder of its own,
 * held both as a path for the standard library and as an FSRef for the helpers, so a result from
 * one side can be checked from the other. Tear-down removes the folder with its contents. The
 * default folder test also changes the environment, which EnvGuard puts back.
 */
#include "UtilFixture.h"
#include "capture/framework/util/FilesAliases.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

class Files : public Utilities {
protected:
    void SetUp() override {
        Utilities::SetUp();
        // mkdtemp replaces the six X in place, so the template has to be a writable string and not
        // a literal.
        std::string tmpl = std::string(std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp") + "/capfilesXXXXXX";
        ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
        // Symbolic links are resolved here, because later checks compare paths from GetPathName
        // with strings built from root_.
        root_ = fs::canonical(tmpl).string();
        ASSERT_EQ(FSPathMakeRef(reinterpret_cast<const UInt8*>(root_.c_str()), &folder_, nullptr), noErr);
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(root_, ec);
        Utilities::TearDown();
    }
    FSRef makeFile(const std::string& name) {
        // The temporary stream closes at the end of this statement, so the file is complete before
        // its FSRef is made.
        std::ofstream(root_ + "/" + name) << "data";
        FSRef ref;
        EXPECT_EQ(FSPathMakeRef(reinterpret_cast<const UInt8*>((root_ + "/" + name).c_str()), &ref, nullptr), noErr);
        return ref;
    }
    std::set<std::string> entries() {
        std::set<std::string> names;
        // The listing is recursive, so a file wrongly made inside a subfolder would show as well.
        for (const auto& e : fs::recursive_directory_iterator(root_))
            names.insert(e.path().string());
        return names;
    }
    static FileInfo finderInfo(const FSRef& ref) {
        FSCatalogInfo info{};
        EXPECT_EQ(FSGetCatalogInfo(&ref, kFSCatInfoFinderInfo, &info, nullptr, nullptr, nullptr), noErr);
        FileInfo fi;
        // The catalog info holds the Finder info as raw bytes; copying them avoids reading the
        // buffer through another type.
        std::memcpy(&fi, info.finderInfo, sizeof fi);
        return fi;
    }
    std::string root_;
    FSRef folder_{};
};

TEST_F(Files, SetFileInfoWritesOnlyADifference) {
    const FSRef file = makeFile("a.tif");
    const struct {
        // Each step starts from the state the one before it left: a new stamp, the same again,
        // only the creator changed, only the type changed, the same again.
        OSType type, creator;
        long writes;
    } steps[] = {{fourCharCode("TIFF"), fourCharCode("ZQAM"), 1}, {fourCharCode("TIFF"), fourCharCode("ZQAM"), 0},
                 {fourCharCode("TIFF"), fourCharCode("8BIM"), 1}, {fourCharCode("PNGf"), fourCharCode("8BIM"), 1},
                 {fourCharCode("PNGf"), fourCharCode("8BIM"), 0}};
    for (const auto& s : steps) {
        // The count runs on from step to step, so the difference is what is compared.
        const long before = CarbonStandInFinderInfoWriteCount();
        SetFileInfo(&file, s.type, s.creator);
        EXPECT_EQ(CarbonStandInFinderInfoWriteCount() - before, s.writes) << std::hex << s.type << " " << s.creator;
        EXPECT_EQ(finderInfo(file).fileType, s.type);
        EXPECT_EQ(finderInfo(file).fileCreator, s.creator);
    }
}

TEST_F(Files, CreateFileStampsAndRefusesNamesThatAreNoSingleComponent) {
    FSRef file;
    ASSERT_EQ(CreateFile(&folder_, CFSTR("Série 1.txt"), fourCharCode("TEXT"), fourCharCode("ttxt"), &file), noErr);
    EXPECT_TRUE(fs::exists(root_ + "/Série 1.txt"));
    EXPECT_EQ(finderInfo(file).fileType, fourCharCode("TEXT"));
    EXPECT_EQ(finderInfo(file).fileCreator, fourCharCode("ttxt"));
    EXPECT_EQ(take(GetFileName(&file)), "Série 1.txt");

    FSRef untouched;
    // A fill pattern shows whether a refused call wrote to its output; out is compared with it
    // after the duplicate and the bad names.
    std::memset(&untouched, 0x5A, sizeof untouched);
    FSRef out = untouched;
    EXPECT_EQ(CreateFile(&folder_, CFSTR("Série 1.txt"), 0, 0, &out), dupFNErr);
    const auto before = entries();
    for (CFStringRef bad : {CFSTR("a/b"), CFSTR(".."), CFSTR("."), CFSTR("")}) {
        EXPECT_EQ(CreateFile(&folder_, bad, fourCharCode("TEXT"), fourCharCode("ttxt"), &out), bdNamErr)
            << utf8(bad);
    }
    EXPECT_EQ(entries(), before);
    EXPECT_EQ(std::memcmp(&out, &untouched, sizeof out), 0);
    EXPECT_EQ(CreateFile(nullptr, CFSTR("x"), 0, 0, &out), paramErr);
}

TEST_F(Files, NamesPathsAndStampsOfPresentAndDeletedFiles) {
    // A path longer than 255 bytes is given whole.
    std::string deep = root_;
    // Four folder names of 80 characters with their slashes add 324 bytes to the root, which is
    // past 255 whatever the root is.
    for (int i = 0; i < 4; ++i)
        deep += "/" + std::string(80, char('a' + i));
    fs::create_directories(deep);
    std::ofstream(deep + "/f.dat") << "x";
    FSRef file;
    ASSERT_EQ(FSPathMakeRef(reinterpret_cast<const UInt8*>((deep + "/f.dat").c_str()), &file, nullptr), noErr);
    EXPECT_EQ(take(GetPathName(&file)), deep + "/f.dat");
    EXPECT_EQ(take(GetFileName(&file)), "f.dat");
    const UTCDateTime stamp = GetTimeStamp(&file);
    const UInt32 seconds = stamp.lowSeconds; // packed: no reference to the field
    EXPECT_NE(seconds, 0u);

    // The FSRef is kept after its file is gone: name and path then come back null and the time
    // stamp all zero.
    ASSERT_EQ(FSDeleteObject(&file), noErr);
    EXPECT_EQ(GetFileName(&file), nullptr);
    EXPECT_EQ(GetPathName(&file), nullptr);
    const UTCDateTime gone = GetTimeStamp(&file);
    const UTCDateTime zero{};
    EXPECT_EQ(std::memcmp(&gone, &zero, sizeof gone), 0);
}

TEST_F(Files, ValidAliasResolvesOrAnswersFalse) {
    EXPECT_FALSE(ValidAlias(nullptr, nullptr));
    FSRef file = makeFile("target.png");
    AliasHandle alias = nullptr;
    ASSERT_EQ(FSNewAlias(nullptr, &file, &alias), noErr);
    FSRef found;
    EXPECT_TRUE(ValidAlias(alias, &found));
    EXPECT_EQ(FSCompareFSRefs(&found, &file), noErr);
    // The output may be null when only the answer is wanted.
    EXPECT_TRUE(ValidAlias(alias, nullptr));
    ASSERT_EQ(FSDeleteObject(&file), noErr);
    EXPECT_FALSE(ValidAlias(alias, &found));
    DisposeHandle(reinterpret_cast<Handle>(alias));
}

// Remembers one environment variable and restores it when the scope ends, also when a failed
// ASSERT leaves the test early. The name is kept as a pointer, so it must outlive the guard, as a
// literal does.
class EnvGuard {
public:
    explicit EnvGuard(const char* name) : name_(name) {
        if (const char* v = std::getenv(name)) {
            had_ = true;
            // Copied, because a later setenv may invalidate the pointer getenv gave.
            old_ = v;
        }
    }
    ~EnvGuard() {
        if (had_)
            setenv(name_, old_.c_str(), 1);
        else
            unsetenv(name_);
    }

private:
    const char* name_;
    std::string old_;
    // Tells a variable that was unset from one that was set but empty; the first is unset again,
    // not set to "".
    bool had_ = false;
};

TEST_F(Files, TheDefaultFolderIsTheDesktopAndIsNeverMade) {
    // The guards must come before the changes below, or they would remember the changed values.
    EnvGuard home("HOME"), config("XDG_CONFIG_HOME");
    setenv("HOME", root_.c_str(), 1);
    unsetenv("XDG_CONFIG_HOME");
    FSRef desktop;
    EXPECT_EQ(GetDefaultFolder(&desktop), fnfErr);
    // The failed call must not have created the folder; only the next line does.
    EXPECT_FALSE(fs::exists(root_ + "/Desktop"));
    fs::create_directory(root_ + "/Desktop");
    ASSERT_EQ(GetDefaultFolder(&desktop), noErr);
    EXPECT_EQ(take(GetPathName(&desktop)), root_ + "/Desktop");
}

} // namespace

// The gallery folder and the numbered file names, on the manual clock with a pinned calendar, in folders of
// the test's own.
#include "capture/framework/tests/PrefsFixture.h"
#include "capture/framework/util/FilesAliases.h"
#include "capture/windows/capture/Gallery.h"
#include "platform/simbus/simbus_time.h"

#include <cstdlib>
#include <filesystem>
#include <set>

namespace fs = std::filesystem;

namespace {

constexpr OSType kJpeg = 0x4A504547;  // 'JPEG'
constexpr OSType kTiff = 0x54494620;  // 'TIF '
constexpr OSType kType = 0x4A504547, kCreator = 0x5A51414D;

// With an error code the iterator does not throw when the folder cannot be opened, so a missing
// folder gives an empty set.
std::set<std::string> namesIn(const std::string& folder) {
    std::set<std::string> names;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(folder, ec))
        names.insert(e.path().filename().string());
    return names;
}

// Lists full paths at every depth, so that a file landing in an unexpected folder shows up in a
// comparison of before and after.
std::set<std::string> everythingBelow(const std::string& folder) {
    std::set<std::string> paths;
    std::error_code ec;
    for (const auto& e : fs::recursive_directory_iterator(folder, ec))
        paths.insert(e.path().string());
    return paths;
}

// The URL stays with the caller, who releases it after the check.
std::string pathOf(CFURLRef url) {
    if (!url)
        return "<null>";
    return take(CFURLCopyFileSystemPath(url, kCFURLPOSIXPathStyle));
}

}  // namespace

// Each test gets an empty home folder with an alias to it, a fixed time zone and a clock that
// moves only when told to, so that folder names can be predicted to the second.
class GalleryNames : public PrefsTest {
protected:
    void SetUp() override {
        PrefsTest::SetUp();
        // Whether TZ was set is kept apart from its value, as an unset variable must be unset
        // again and not left empty.
        const char* tz = std::getenv("TZ");
        oldTz_ = tz ? tz : "";
        hadTz_ = tz != nullptr;
        // In this notation the offset counts westward, so minus one lies east of UTC.
        setenv("TZ", "CET-1", 1);  // an hour east of UTC, no summer time
        simbus_time_set_manual(1);
        // Calendar less elapsed clock is the calendar at the clock's zero, the form in which
        // TearDown pins it again.
        realStart_ = simbus_time_calendar_us() - int64_t(simbus_time_now_us());
        home_ = root_ + "/home";
        fs::create_directories(home_);
        FSRef folder = ref(home_);
        ASSERT_EQ(FSNewAlias(nullptr, &folder, &alias_), noErr);
    }
    void TearDown() override {
        DisposeHandle(reinterpret_cast<Handle>(alias_));
        // The limit is shared by the whole process, so it is restored here even when a test
        // stopped early.
        SetImageNumberLimit(0);
        simbus_time_pin_calendar_start_us(realStart_);
        if (hadTz_)
            setenv("TZ", oldTz_.c_str(), 1);
        else
            unsetenv("TZ");
        PrefsTest::TearDown();
    }
    // The calendar now reads that moment (seconds since 1970, UTC).
    void pinCalendar(int64_t unixSeconds, int64_t extraUs = 0) {
        // What gets pinned is the calendar at the clock's zero, so the time already elapsed is
        // taken off: with 5 s on the clock the start lies 5 s before the wanted moment.
        simbus_time_pin_calendar_start_us(unixSeconds * 1'000'000 + extraUs - int64_t(simbus_time_now_us()));
    }
    // The automatic route into home_; tests change gallery.counter themselves between saves.
    OSErr save(CGallery& gallery, CFStringRef prefix, FSRef* file, unsigned char useCounter = 1) {
        return gallery.GetNextSaveFile(1, alias_, useCounter, prefix, kJpeg, kType, kCreator, file);
    }
    void touch(const std::string& path) { spit(path, ""); }

    std::string home_, oldTz_;
    bool hadTz_ = false;
    int64_t realStart_ = 0;
    AliasHandle alias_ = nullptr;
};

// 2009-01-01 08:05:03 UTC, 09:05:03 in the test's zone.
constexpr int64_t kNewYear2009 = 1230797103;

TEST_F(GalleryNames, TheFolderIsNamedAfterTheLocalMomentItWasMadeWithTruncatedSeconds) {
    // At 03.9 seconds, rounding would name the folder "04".
    pinCalendar(kNewYear2009, 900'000);
    CGallery gallery;
    FSRef home = ref(home_);
    ASSERT_EQ(gallery.CreateGalleryFolder(&home), noErr);
    EXPECT_EQ(namesIn(home_), std::set<std::string>{"01.01.2009_09.05.03"});
    EXPECT_EQ(utf8(gallery.GetGalleryFolderName()), "01.01.2009_09.05.03");
    EXPECT_TRUE(gallery.IsValidFolder());
    EXPECT_TRUE(gallery.IsInParentFolder(&home));
    // 7 March 2008, 14:05:09 local; a year of five digits keeps all of them.
    EXPECT_EQ(take(CopyGalleryFolderName(226587909.0)), "07.03.2008_14.05.09");
    // This moment is 23:00 on the last day of 9999 in UTC, so the year also has to come from the
    // local zone.
    EXPECT_EQ(take(CopyGalleryFolderName(252423990000.0)), "01.01.10000_00.00.00");
    // A failed creation (the parent is a file) keeps the folder it had.
    touch(root_ + "/plain");
    FSRef notAFolder = ref(root_ + "/plain");
    // Moves the calendar from 03.9 to 04.9 seconds, so the name of the failed attempt can be told
    // from that of the kept folder.
    simbus_time_advance_us(1'000'000);
    EXPECT_NE(gallery.CreateGalleryFolder(&notAFolder), noErr);
    EXPECT_TRUE(gallery.IsInParentFolder(&home));
    EXPECT_EQ(utf8(gallery.GetGalleryFolderName()), "01.01.2009_09.05.04");  // the name is the new one
    gallery.ResetGallery();
    EXPECT_EQ(gallery.GetGalleryFolderName(), nullptr);
    EXPECT_EQ(gallery.counter, 1u);
}

TEST_F(GalleryNames, NumberedNamesHaveFiveDigitsOrMoreAndTheCodesTextLowerCasedAndTrimmed) {
    // The rows cover padding to five digits, a number longer than that, zero with a code padded at
    // its end, and the largest UInt32 with a code padded in front.
    const struct {
        UInt32 number;
        OSType code;
        const char* name;
    } cases[] = {{7, kJpeg, "Image00007.jpeg"},
                 {123456, kJpeg, "Image123456.jpeg"},
                 {0, kTiff, "Image00000.tif"},
                 {4294967295u, 0x20504E47 /* ' PNG' */, "Image4294967295.png"}};
    for (const auto& c : cases) {
        CFStringRef extension = CopyExtensionFromCode(c.code);
        EXPECT_EQ(take(CopyNumberedFileName(CFSTR("Image"), c.number, extension)), c.name);
        CFRelease(extension);
    }
    pinCalendar(kNewYear2009);
    CGallery gallery;
    gallery.counter = 7;
    FSRef file;
    // No folder was made beforehand: the first automatic save makes it.
    ASSERT_EQ(save(gallery, CFSTR("Image"), &file), noErr);
    EXPECT_EQ(take(GetPathName(&file)), home_ + "/01.01.2009_09.05.03/Image00007.jpeg");
    EXPECT_EQ(gallery.counter, 7u);  // the owner advances it
    // The same name again is the file system's dupFNErr; without the counter the prefix alone is the name.
    EXPECT_EQ(save(gallery, CFSTR("Image"), &file), dupFNErr);
    ASSERT_EQ(save(gallery, CFSTR("Plain"), &file, 0), noErr);
    EXPECT_EQ(take(GetFileName(&file)), "Plain.jpeg");
}

TEST_F(GalleryNames, AFolderRenamedOrMovedIsReplacedAndOneMadeInTheSameSecondIsFoundAgain) {
    pinCalendar(kNewYear2009);
    CGallery gallery;
    FSRef file;
    ASSERT_EQ(save(gallery, CFSTR("A"), &file), noErr);
    const std::string first = home_ + "/01.01.2009_09.05.03";
    ASSERT_TRUE(fs::exists(first + "/A00001.jpeg"));

    // Removed: two saves in the same second make the folder once.
    fs::remove_all(first);
    // The folder is gone from disk, so it is made again, and under the same name because the
    // calendar has not moved.
    ASSERT_EQ(save(gallery, CFSTR("A"), &file), noErr);
    gallery.counter = 2;
    // The calendar goes from 03.0 to 03.4 seconds, still the same second. The second file joins
    // the first because the kept folder is still good.
    simbus_time_advance_us(400'000);
    ASSERT_EQ(save(gallery, CFSTR("A"), &file), noErr);
    EXPECT_EQ(namesIn(home_), std::set<std::string>{"01.01.2009_09.05.03"});
    EXPECT_EQ(namesIn(first), (std::set<std::string>{"A00001.jpeg", "A00002.jpeg"}));

    // Another name: a new folder (named after the new moment), the renamed one left alone.
    simbus_time_advance_us(2'000'000);
    // The clock was moved on first: in the same second the replacement would get the old name
    // again and could not be told apart.
    fs::rename(first, home_ + "/Mine");
    gallery.counter = 3;
    ASSERT_EQ(save(gallery, CFSTR("A"), &file), noErr);
    EXPECT_EQ(namesIn(home_), (std::set<std::string>{"01.01.2009_09.05.05", "Mine"}));
    EXPECT_FALSE(gallery.IsRenamedGalleryFolder());

    // Moved out of the home folder: a new one again.
    simbus_time_advance_us(2'000'000);
    fs::create_directories(root_ + "/elsewhere");
    fs::rename(home_ + "/01.01.2009_09.05.05", root_ + "/elsewhere/01.01.2009_09.05.05");
    // The counter is still 3, which collides with nothing because the replacement folder starts
    // empty.
    ASSERT_EQ(save(gallery, CFSTR("A"), &file), noErr);
    EXPECT_EQ(namesIn(home_), (std::set<std::string>{"01.01.2009_09.05.07", "Mine"}));
    EXPECT_EQ(namesIn(home_ + "/01.01.2009_09.05.07"), std::set<std::string>{"A00003.jpeg"});
}

TEST_F(GalleryNames, WithoutAHomeAliasTheDesktopIsHomeAndWithoutAutoSaveTheUserPicks) {
    const std::string oldHome = std::getenv("HOME") ? std::getenv("HOME") : "";
    // The Desktop must exist beforehand, as GetHomeFolder asks for it without having it created.
    fs::create_directories(root_ + "/user/Desktop");
    setenv("HOME", (root_ + "/user").c_str(), 1);
    FSRef desktop, home;
    ASSERT_EQ(CGallery::GetHomeFolder(nullptr, &home), noErr);
    ASSERT_EQ(FSFindFolder(kOnAppropriateDisk, kDesktopFolderType, kDontCreateFolder, &desktop), noErr);
    EXPECT_EQ(FSCompareFSRefs(&home, &desktop), noErr);
    EXPECT_EQ(take(GetPathName(&home)), root_ + "/user/Desktop");
    // HOME is put back before the dialog part, which does not need the changed one.
    setenv("HOME", oldHome.c_str(), 1);
    CGallery gallery;
    FSRef file;
    // Sets the answer the dialog will give. It differs from the name built from prefix and
    // counter, so the check shows that the user's choice wins.
    driver_.saveAs(home_, "Picked.jpeg");
    ASSERT_EQ(gallery.GetNextSaveFile(0, alias_, 1, CFSTR("Image"), kJpeg, kType, kCreator, &file), noErr);
    EXPECT_EQ(take(GetPathName(&file)), home_ + "/Picked.jpeg");
    EXPECT_EQ(namesIn(home_), std::set<std::string>{"Picked.jpeg"});  // no gallery folder
}

TEST_F(GalleryNames, TheFirstFreeNumberIsFoundAndWhenAllAreTakenNothingIsMade) {
    const std::string folder = root_ + "/shots";
    fs::create_directories(folder);
    FSRef f = ref(folder);
    touch(folder + "/P00001.tif");
    touch(folder + "/P00002.tif");
    CFURLRef url = MakeImageUrl(&f, CFSTR("P"), CFSTR("tif"));
    EXPECT_EQ(pathOf(url), folder + "/P00003.tif");
    CFRelease(url);
    // Leaves 1 and 3 taken, so the search has to return to the gap and not go on after the highest
    // number.
    fs::remove(folder + "/P00002.tif");
    touch(folder + "/P00003.tif");
    url = MakeImageUrl(&f, CFSTR("P"), CFSTR("tif"));
    EXPECT_EQ(pathOf(url), folder + "/P00002.tif");
    CFRelease(url);

    FSRef file;
    ASSERT_EQ(GetNextSaveFile(&f, CFSTR("P"), kTiff, kType, kCreator, &file), noErr);
    EXPECT_EQ(take(GetFileName(&file)), "P00002.tif");
    // 1 to 3 are all taken now, since the save above filled the gap; the low limit reaches the
    // exhausted case without creating 65535 files.
    SetImageNumberLimit(3);
    const auto before = namesIn(folder);
    EXPECT_EQ(MakeImageUrl(&f, CFSTR("P"), CFSTR("tif")), nullptr);
    EXPECT_EQ(GetNextSaveFile(&f, CFSTR("P"), kTiff, kType, kCreator, &file), dupFNErr);
    EXPECT_EQ(namesIn(folder), before);
    SetImageNumberLimit(0);
    // With the default limit back, the same call that just failed goes on to 4.
    ASSERT_EQ(GetNextSaveFile(&f, CFSTR("P"), kTiff, kType, kCreator, &file), noErr);
    EXPECT_EQ(take(GetFileName(&file)), "P00004.tif");
    // Without a folder or a place for the result nothing is made.
    const auto made = namesIn(folder);
    EXPECT_EQ(GetNextSaveFile(nullptr, CFSTR("P"), kTiff, kType, kCreator, &file), paramErr);
    EXPECT_EQ(GetNextSaveFile(&f, CFSTR("P"), kTiff, kType, kCreator, nullptr), paramErr);
    EXPECT_EQ(namesIn(folder), made);
}

TEST_F(GalleryNames, APrefixThatIsNoSinglePathComponentCreatesNothingAnywhere) {
    pinCalendar(kNewYear2009);
    fs::create_directories(root_ + "/shots");
    FSRef shots = ref(root_ + "/shots");
    const auto before = everythingBelow(root_);
    // One prefix climbs out of the folder, one goes down into another and one is absolute.
    for (CFStringRef prefix : {CFSTR("../x"), CFSTR("a/b"), CFSTR("/abs")}) {
        CGallery gallery;
        FSRef file;
        EXPECT_EQ(save(gallery, prefix, &file), bdNamErr) << utf8(prefix);
        // Without the counter the name is built by another branch, and it must be refused all the
        // same.
        EXPECT_EQ(save(gallery, prefix, &file, 0), bdNamErr) << utf8(prefix);
        EXPECT_EQ(GetNextSaveFile(&shots, prefix, kTiff, kType, kCreator, &file), bdNamErr) << utf8(prefix);
        EXPECT_EQ(MakeImageUrl(&shots, prefix, CFSTR("tif")), nullptr) << utf8(prefix);
        // The name is refused before the folder is looked at, so the gallery has not gained one
        // either.
        EXPECT_FALSE(gallery.IsValidFolder());
    }
    // Compared from the root and not only in the two target folders: "../x" seen from shots would
    // land in the root itself.
    EXPECT_EQ(everythingBelow(root_), before);
}

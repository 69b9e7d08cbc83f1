// The preferences file layer, the preferences object and settings files, on a temporary preferences
// folder.

#include "PrefsFixture.h"
#include "capture/framework/prefs/CSettingsFile.h"
#include "capture/framework/toolkit/DebugLog.h"
#include "platform/carbon/Fonts.h"
#include "platform/quicktime/QuickTimeStandIn.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <set>
#include <vector>

namespace {

namespace fs = std::filesystem;

// As characters these are the type 'pref' and the creator 'ZQAM', the Finder codes that both
// preferences and settings files must carry.
constexpr OSType kPref = 0x70726566, kZQAM = 0x5A51414D;

// The caller owns the result and must CFRelease it. The kCFType callbacks retain keys and values,
// so a value may be released as soon as it has been added.
CFMutableDictionaryRef newDict() {
    return CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks);
}

// Splits text into a set so that two listings compare equal whatever order their keys come in.
// Repeated lines collapse into one, and a closing newline adds no empty entry.
std::set<std::string> lines(const std::string& text) {
    std::set<std::string> out;
    std::stringstream s(text);
    for (std::string l; std::getline(s, l);)
        out.insert(l);
    return out;
}

// Asks the File Manager for the Finder info of path, returning the type and passing the creator
// back through creator, which must not be null.
OSType fileType(const std::string& path, OSType* creator) {
    FSRef r{};
    FSPathMakeRef(reinterpret_cast<const UInt8*>(path.c_str()), &r, nullptr);
    FSCatalogInfo info{};
    FSGetCatalogInfo(&r, kFSCatInfoFinderInfo, &info, nullptr, nullptr, nullptr);
    FileInfo fi;
    // finderInfo is a raw byte array, so its bytes are copied into a FileInfo rather than read
    // through a cast pointer.
    std::memcpy(&fi, info.finderInfo, sizeof fi);
    *creator = fi.fileCreator;
    return fi.fileType;
}

using PrefsFiles = PrefsTest;

TEST_F(PrefsFiles, ReadingWithoutTheApplicationFolderCreatesNothingWritingMakesAndStampsIt) {
    CPrefsFile file;
    // Starts as a bogus non-null pointer, so the null check below proves that a failed read clears
    // the output and does not merely leave it alone.
    CFDictionaryRef d = reinterpret_cast<CFDictionaryRef>(1);
    EXPECT_EQ(file.ReadDictionary(CFSTR("OrvantaCapture"), CFSTR("p.plist"), &d), fnfErr);
    EXPECT_EQ(d, nullptr);
    // Must be checked before the write below, which is the step that is allowed to create the
    // folder.
    EXPECT_FALSE(fs::exists(appFolder()));
    EXPECT_FALSE(file.FileExists(CFSTR("OrvantaCapture"), CFSTR("p.plist"), nullptr));

    CFMutableDictionaryRef w = newDict();
    CFDictionarySetValue(w, CFSTR("k"), CFSTR("v"));
    EXPECT_EQ(file.WriteDictionary(CFSTR("OrvantaCapture"), CFSTR("p.plist"), kPref, kZQAM, w), noErr);
    CFRelease(w);
    OSType creator = 0;
    EXPECT_EQ(fileType(appFolder() + "/p.plist", &creator), kPref);
    EXPECT_EQ(creator, kZQAM);
    CFAbsoluteTime when = 0;
    EXPECT_TRUE(file.FileExists(CFSTR("OrvantaCapture"), CFSTR("p.plist"), &when));
    // Both sides are seconds on the CFAbsoluteTime scale. The ten minutes of slack absorb the gap
    // between file system time and the clock, yet still catch a wrong epoch.
    EXPECT_NEAR(when, CFAbsoluteTimeGetCurrent(), 600.0);
    ASSERT_EQ(file.ReadDictionary(CFSTR("OrvantaCapture"), CFSTR("p.plist"), &d), noErr);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(utf8(static_cast<CFStringRef>(CFDictionaryGetValue(d, CFSTR("k")))), "v");
    // ReadDictionary hands over a reference on success, so each successful read here is paired
    // with a CFRelease.
    CFRelease(d);
    EXPECT_EQ(file.Delete(CFSTR("OrvantaCapture"), CFSTR("p.plist")), noErr);
    EXPECT_FALSE(fs::exists(appFolder() + "/p.plist"));
}

// A name of 300 units is cut to its first 255 and is not refused. The file has to turn up in the
// folder whose name is exactly 255 letters long.
TEST_F(PrefsFiles, AFolderNameOf300UnitsUsesTheFirst255) {
    CPrefsFile file;
    const std::string name(300, 'a');
    CFStringRef folder = cfs(name.c_str());
    CFMutableDictionaryRef w = newDict();
    EXPECT_EQ(file.WriteDictionary(folder, CFSTR("p.plist"), kPref, kZQAM, w), noErr);
    EXPECT_TRUE(fs::exists(prefsFolder() + "/" + std::string(255, 'a') + "/p.plist"));
    CFRelease(w);
    CFRelease(folder);
    // Names that are not one path component are refused.
    CFDictionaryRef d = nullptr;
    // A name such as ".." or "a/b" would lead out of the single folder below the preferences
    // folder, so it must give bdNamErr and not fnfErr, which would mean that the path had been
    // tried.
    for (const char* bad : {"..", "a/b", ""}) {
        CFStringRef f = cfs(bad);
        EXPECT_EQ(file.ReadDictionary(f, CFSTR("p.plist"), &d), bdNamErr) << bad;
        CFRelease(f);
    }
}

TEST_F(PrefsFiles, AFailedWriteReportsItsErrorAndLeavesTheOldFileWhole) {
    CPrefsFile file;
    CFMutableDictionaryRef w = newDict();
    CFDictionarySetValue(w, CFSTR("version"), CFSTR("one"));
    ASSERT_EQ(file.WriteDictionary(CFSTR("OrvantaCapture"), CFSTR("p.plist"), kPref, kZQAM, w), noErr);
    const std::string before = slurp(appFolder() + "/p.plist");
    // The new text differs from the old in content and length, so even a partly written file would
    // show up in the byte comparisons with before.
    CFDictionarySetValue(w, CFSTR("version"), CFSTR("two, a longer text than before"));

    // ENOSPC has to come back as the Mac error dskFulErr. The wrPermErr expected further down
    // relies on this injected failure being used up by the one write that follows.
    CPrefsFile::InjectWriteFailure(ENOSPC);
    EXPECT_EQ(file.WriteDictionary(CFSTR("OrvantaCapture"), CFSTR("p.plist"), kPref, kZQAM, w), dskFulErr);
    EXPECT_EQ(slurp(appFolder() + "/p.plist"), before);
    // The single entry is p.plist itself; a leftover from the failed write would make the count 2.
    EXPECT_EQ(std::distance(fs::directory_iterator(appFolder()), fs::directory_iterator()), 1)
        << "no temporary file is left";

    if (geteuid() != 0) {  // the superuser writes into read-only folders
        // Without write permission the folder can still be listed and entered, but no file can be
        // created or replaced in it.
        fs::permissions(appFolder(), fs::perms::owner_read | fs::perms::owner_exec);
        EXPECT_EQ(file.WriteDictionary(CFSTR("OrvantaCapture"), CFSTR("p.plist"), kPref, kZQAM, w), wrPermErr);
        // Permission has to come back even when the check above fails, or nothing in the folder
        // could be deleted afterwards. That check is therefore an EXPECT, since an ASSERT would
        // leave the function early.
        fs::permissions(appFolder(), fs::perms::owner_all);
        EXPECT_EQ(slurp(appFolder() + "/p.plist"), before);
    }
    CFRelease(w);
}

// With no file on disk, Read leaves the defaults in place and Write stores them all. The wanted
// listing is built as lines of key path, kind and value, then compared as a whole with the file's
// leaves.
TEST_F(PrefsFiles, AFirstRunFileHoldsEveryKeyOfEveryGroupWithItsDefaultAndKind) {
    CPrefs prefs;
    prefs.Read();
    ASSERT_EQ(prefs.Write(), noErr);
    // The year, the user name and the font number depend on the machine running the test, so they
    // are looked up here and not spelled out in the rows.
    CFTimeZoneRef tz = CFTimeZoneCopySystem();
    const int year = CFAbsoluteTimeGetGregorianDate(CFAbsoluteTimeGetCurrent(), tz).year;
    CFRelease(tz);
    const std::string user = take(CSCopyUserName(false));
    // A Pascal string: the first byte is the length, 6, and no terminator follows.
    const unsigned char geneva[] = {6, 'G', 'e', 'n', 'e', 'v', 'a'};
    const std::string font = std::to_string(FMGetFontFamilyFromName(geneva));

    std::set<std::string> want;
    // Puts the group's path before each row and adds it to want; for example "AppPrefs" and
    // "CameraID int 0" become "AppPrefs/CameraID int 0".
    auto group = [&](const std::string& prefix, std::vector<std::string> rows) {
        for (const std::string& r : rows)
            want.insert(prefix + "/" + r);
    };
    auto rect = [](const std::string& k) {
        return std::vector<std::string>{k + "/Top int 0", k + "/Left int 0", k + "/Bottom int 0", k + "/Right int 0"};
    };
    auto rgb = [](const std::string& k, int r, int g, int b) {
        return std::vector<std::string>{k + "/red int " + std::to_string(r), k + "/green int " + std::to_string(g),
                                        k + "/blue int " + std::to_string(b)};
    };
    auto time = [](const std::string& k, int h, int m, int s, int ms) {
        return std::vector<std::string>{k + "/Hours int " + std::to_string(h), k + "/Minutes int " + std::to_string(m),
                                        k + "/Seconds int " + std::to_string(s),
                                        k + "/MilliSeconds int " + std::to_string(ms)};
    };
    // Flattens several row lists into one, so that a group can mix literal rows with those made by
    // rect, rgb and time.
    auto join = [](std::initializer_list<std::vector<std::string>> parts) {
        std::vector<std::string> all;
        for (const auto& p : parts)
            all.insert(all.end(), p.begin(), p.end());
        return all;
    };
    group("AppPrefs", join({rect("MainWindowPos"), rect("InfoWindowPos"), rect("MeasureWindowPos"),
                            rect("FluorescenceWindowPos"),
                            {"MainWindowMode int 1", "PrefsWindowMode int 1", "CameraID int 0"}}));
    // Colour components are 16-bit values from 0 to 65535, unlike the two exposure thresholds,
    // whose defaults are 255 and 10.
    group("Settings/UI", join({{"OverExposureAlarm bool true", "OverExposureThreshold int 255"},
                               rgb("OverExposureColor", 56683, 2242, 1698),
                               {"UnderExposureAlarm bool true", "UnderExposureThreshold int 10"},
                               rgb("UnderExposureColor", 0, 0, 54272), rgb("DetailRectColor", 64512, 62333, 1327),
                               {"DetailRectOpaque bool true"}}));
    group("Settings/ImageInfo",
          {"UseAuthor bool false", "Author string " + user, "UseCopyright bool false",
           "Copyright string © " + std::to_string(year) + " " + user, "UseCity bool false", "City string ",
           "UseCountry bool false", "Country string ", "UseDescription bool false", "Description string "});
    // 1414088262 is 0x54494646, the code 'TIFF'. Key names are compared letter for letter as they
    // are stored, so a respelled key in either place makes the comparison fail.
    group("Settings/Acquire",
          {"ExporterType int 1414088262", "Is16Bit bool false", "AutoSave bool true", "Prefix string Image",
           "AutoOpen bool false", "LoLevel int 0", "HiLevel int 255", "ColorBalance_Red real 0.0",
           "ColorBalance_Green real 0.0", "ColorBalance_Blue real 0.0", "Contrast real 1.0", "Brightness real 1.0",
           "Gamma real 0.5", "Saturation real 0.0", "MinimizeGain bool true", "OptimzeGain bool true"});
    // Total and interval time default to one millisecond, not zero, while the delay defaults to
    // ten seconds.
    group("Settings/TimeLapse",
          join({{"DealProtocol int 0", "SaveAsMovie bool false", "UseMinimalInterval bool true", "Images int 1",
                 "LockedItem int 2"},
                time("TotalTime", 0, 0, 0, 1), time("IntervalTime", 0, 0, 0, 1), time("DelayTime", 0, 0, 10, 0)}));
    group("Settings/ImageView",
          {"Rotation int 0", "FlipHor bool false", "FlipVer bool false", "Zoom real 1.0", "OriginH real 0.0",
           "OriginV real 0.0", "ShowCropRect bool false", "ShowGraphics bool false", "GraphTool int 3",
           "ShowExposureWarning bool false"});
    group("Settings/Gallery", {"Zoom real 1.0", "CropRect/X real 10.0", "CropRect/Y real 10.0",
                               "CropRect/Width real 252.0", "CropRect/Height real 184.0",
                               "ShowExposureWarning bool false"});
    // Both object arrays are present but empty, because built-in units and calibrations are left
    // out when writing.
    group("Settings/Measurement",
          join({{"LineWidth int 1"}, rgb("LineColor", 0, 0, 0),
                {"LineTransparency real 1.0", "FontID int " + font, "FontSize int 12"}, rgb("FontColor", 0, 0, 0),
                {"FontTransparency real 1.0", "Subdivisons int 5", "ShowFrame bool true", "ShowLength bool true",
                 "ShowID bool false", "SaveGrayAsColor bool true", "CurrentCalibration int 0", "CurrentUnit int 1",
                 "Units/Units/Objects array 0", "Calibrations/Calibration/Objects array 0"}}));
    group("Settings/Fluorescence", {"ShowFilterColorInLive bool true", "MergePrefix string Merged"});
    // Comparing whole sets catches a missing key, an unexpected key, a changed default and a
    // changed kind alike. A new preference therefore needs its row above.
    EXPECT_EQ(lines(plistLeaves(prefsPath())), want);
    OSType creator = 0;
    EXPECT_EQ(fileType(prefsPath(), &creator), kPref);
    EXPECT_EQ(creator, kZQAM);
}

// The file holds one unknown key at the root and one inside a known group. Both must survive Read
// followed by Write, which rules out building the file from the known keys alone.
TEST_F(PrefsFiles, WritingKeepsForeignRootKeysAndKeysInsideGroups) {
    spit(prefsPath(),
         "<?xml version=\"1.0\" encoding=\"UTF-8\"?><plist version=\"1.0\"><dict>"
         "<key>NewerVersion</key><string>kept</string>"
         "<key>Settings</key><dict><key>Acquire</key><dict><key>Prefix</key><string>Cell</string>"
         "<key>NewerKey</key><integer>7</integer></dict></dict></dict></plist>");
    CPrefs prefs;
    prefs.Read();
    EXPECT_EQ(utf8(prefs.GetPrefsData().acquire.prefix.GetValue()), "Cell");
    // The repeated read shows that GetValue leaves the stored text in place.
    EXPECT_EQ(utf8(prefs.GetPrefsData().acquire.prefix.GetValue()), "Cell");
    ASSERT_EQ(prefs.Write(), noErr);
    const std::set<std::string> got = lines(plistLeaves(prefsPath()));
    EXPECT_TRUE(got.count("NewerVersion string kept"));
    EXPECT_TRUE(got.count("Settings/Acquire/NewerKey int 7"));
    EXPECT_TRUE(got.count("Settings/Acquire/Prefix string Cell"));
    // Unknown keys do not make a file unreadable, so it must not be set aside.
    EXPECT_FALSE(fs::exists(prefsPath() + ".bad"));
}

// One unreadable preferences file. name becomes the end of the test's name, so it must be unique
// and consist of letters, digits or underscores.
struct Hostile {
    const char* name;
    std::string bytes;
};

class HostileFiles : public PrefsTest, public ::testing::WithParamInterface<Hostile> {};

// Read falls back to the defaults without complaint; it is Write that must move the old bytes to
// ".bad" before putting a fresh file in place.
TEST_P(HostileFiles, KeepTheDefaultsAndAreKeptAside) {
    const std::string bytes = GetParam().bytes;
    spit(prefsPath(), bytes);
    CPrefs prefs;
    prefs.Read();
    EXPECT_EQ(utf8(prefs.GetPrefsData().acquire.prefix.GetValue()), "Image");
    EXPECT_EQ(prefs.GetPrefsData().ui.overExposureThreshold.value, 255);
    const std::string logPath = root_ + "/debug.log";
    // Logging starts only after Read, so the message looked for below must come from Write.
    XDebugLogFile::Create(TKPath(TKString(logPath.c_str())));
    ASSERT_EQ(prefs.Write(), noErr);
    EXPECT_EQ(slurp(prefsPath() + ".bad"), bytes) << "the unreadable file is kept whole";
    XDebugLogFile::Create(TKPath());
    EXPECT_NE(slurp(logPath).find("unreadable file kept as " + prefsPath() + ".bad"), std::string::npos);
    CFDictionaryRef d = nullptr;
    CPrefsFile file;
    ASSERT_EQ(file.ReadDictionary(CFSTR("OrvantaCapture"), CFSTR("OrvantaCapture Preferences.plist"), &d), noErr);
    ASSERT_NE(d, nullptr) << "a fresh file replaces it";
    CFRelease(d);
}

// Builds well-formed XML, so depth is the only thing that can make it fail: nested(2) gives two
// opening tags followed by two closing ones.
std::string nested(int depth) {
    std::string s;
    for (int i = 0; i < depth; ++i)
        s += "<array>";
    for (int i = 0; i < depth; ++i)
        s += "</array>";
    return s;
}

const std::string kHead = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";

// The cases fail for different reasons: an external entity, entities nested in entities, excessive
// depth, a root that is an array, and bytes that are no property list. In EntityBomb &c; stands
// for 6 * 6 * 10 = 360 characters, so it must be refused for its form and not for its size.
INSTANTIATE_TEST_SUITE_P(
    , HostileFiles,
    ::testing::Values(
        Hostile{"ExternalEntity", kHead + "<!DOCTYPE plist [<!ENTITY x SYSTEM \"file:///etc/passwd\">]>"
                                          "<plist version=\"1.0\"><dict><key>Settings</key><string>&x;</string>"
                                          "</dict></plist>"},
        Hostile{"EntityBomb", kHead + "<!DOCTYPE plist [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;\">"
                                      "<!ENTITY c \"&b;&b;&b;&b;&b;&b;\">]><plist version=\"1.0\"><dict><key>k</key>"
                                      "<string>&c;</string></dict></plist>"},
        Hostile{"TooDeep", kHead + "<plist version=\"1.0\"><dict><key>k</key>" + nested(2000) + "</dict></plist>"},
        Hostile{"NotADictionary", kHead + "<plist version=\"1.0\"><array><string>x</string></array></plist>"},
        Hostile{"Garbage", "\x01\x02 not a property list"}),
    [](const ::testing::TestParamInfo<Hostile>& i) { return std::string(i.param.name); });

// ---------------------------------------------------------------------------------------- CPrefs

using PrefsObject = PrefsTest;

TEST_F(PrefsObject, TheFirstStartHasTheDefaultsAndTheTiffExporter) {
    CPrefs prefs;
    prefs.Read();
    EXPECT_EQ(OSType(prefs.GetPrefsData().acquire.exporterType.value), 0x54494646u);
    EXPECT_FALSE(prefs.GetPrefsData().acquire.is16Bit.value);
    EXPECT_TRUE(prefs.ExporterFound());
    EXPECT_EQ(prefs.GetAppPrefs().mainWindowMode.value, 1);
    // The accessors must return the lists inside the measurement group itself; a pointer to a copy
    // would lose edits made through it.
    EXPECT_EQ(prefs.GetPrefsData().GetUnits(), &prefs.GetPrefsData().GetMeasurementPrefs()->units);
    EXPECT_EQ(prefs.GetPrefsData().GetCalibrations(), &prefs.GetPrefsData().GetMeasurementPrefs()->calibrations);
    EXPECT_FALSE(fs::exists(appFolder()));
}

TEST_F(PrefsObject, AStoredExporterStaysOnlyWhenItIsOffered) {
    // This switch outlives the test, so it is turned off again at the end. The checks in the loop
    // are EXPECTs, which let a failing case still reach that line.
    QTStandInInstallSkippedExporters(true);
    struct Case {
        const char* type;
        bool is16;
        OSType wantType;
        // PNGf is offered and keeps its 16-bit flag. PICT and JPEG are replaced by 0x424D5066,
        // 'BMPf', and the JPEG case shows that the stored 16-bit flag is dropped together with the
        // type.
        bool wantIs16;
    } cases[] = {{"PNGf", true, 0x504E4766, true}, {"PICT", false, 0x424D5066, false}, {"JPEG", true, 0x424D5066, false}};
    for (const Case& c : cases) {
        // fourCharCode takes an array of five chars, four letters and the terminator, hence the
        // cast from a plain pointer. Each type in the table must be exactly four letters long.
        spit(prefsPath(), kHead + "<plist version=\"1.0\"><dict><key>Settings</key><dict><key>Acquire</key><dict>"
                                  "<key>ExporterType</key><integer>" +
                              std::to_string(fourCharCode(*reinterpret_cast<const char(*)[5]>(c.type))) +
                              "</integer><key>Is16Bit</key>" + (c.is16 ? "<true/>" : "<false/>") +
                              "</dict></dict></dict></plist>");
        CPrefs prefs;
        prefs.Read();
        EXPECT_EQ(OSType(prefs.GetPrefsData().acquire.exporterType.value), c.wantType) << c.type;
        EXPECT_EQ(bool(prefs.GetPrefsData().acquire.is16Bit.value), c.wantIs16) << c.type;
    }
    QTStandInInstallSkippedExporters(false);
}

// scriptedDialog is a plain function with a fixed signature, so the test hands it the answer and
// counts its runs through these globals.
SInt32 gAnswer = 0;
int gDialogRuns = 0;
// Plays the user: it edits the prefix, empties the unit list and moves from page 3 to page 5. It
// does so whatever the answer is, so only the caller decides whether the edits count.
SInt32 scriptedDialog(CPrefsIF& prefs, SInt32* page) {
    ++gDialogRuns;
    EXPECT_EQ(*page, 3);
    prefs.GetAcquirePrefs()->prefix.SetValue(CFSTR("Edited"));
    prefs.GetUnits()->DestroyObjects();
    *page = 5;
    return gAnswer;
}

TEST_F(PrefsObject, ThePreferencesWindowWorksOnACopy) {
    CPrefs prefs;
    EXPECT_FALSE(prefs.DealPrefs()) << "no window registered";
    prefs.GetAppPrefs().prefsWindowMode.value = 3;
    CPrefs::SetPrefsDialog(scriptedDialog);
    // 2 stands for Cancel and 1 for OK. Cancel has to come first: after an accepted run the prefix
    // would already be "Edited" and the units gone, so the Cancel expectations could not hold.
    for (SInt32 answer : {2, 1}) {
        gAnswer = answer;
        EXPECT_EQ(prefs.DealPrefs(), answer == 1);
        EXPECT_EQ(prefs.GetAppPrefs().prefsWindowMode.value, 5) << "the page is kept also after Cancel";
        EXPECT_EQ(utf8(prefs.GetPrefsData().acquire.prefix.GetValue()), answer == 1 ? "Edited" : "Image");
        // Six is the number of built-in units, so after Cancel the list is untouched although the
        // dialog destroyed the objects in its own copy.
        EXPECT_EQ(prefs.GetPrefsData().GetUnits()->GetNumObjects(), answer == 1 ? 0u : 6u);
        // Each run leaves page 5 behind, while scriptedDialog expects to be opened on page 3.
        prefs.GetAppPrefs().prefsWindowMode.value = 3;
    }
    // The dialog is registered for the whole class and not for one object, so it has to be removed
    // before other tests run.
    CPrefs::SetPrefsDialog(nullptr);
    EXPECT_EQ(gDialogRuns, 2);
}

// ---------------------------------------------------------------------------------------- settings files

class RecordingCamera : public CSettingsCameraIF {
public:
    // Leaves one entry of its own in the dictionary, which Load later looks for to tell whether
    // the camera's part made the trip through the file.
    void Save(CFMutableDictionaryRef dict) override {
        ++saves;
        CFDictionarySetValue(dict, CFSTR("CAM-1"), CFSTR("camera settings"));
    }
    void Load(CFDictionaryRef dict) override {
        ++loads;
        found = CFDictionaryGetValue(dict, CFSTR("CAM-1")) != nullptr;
    }
    int saves = 0, loads = 0;
    bool found = false;
};

// Prepares preferences with the six default units plus a user unit "ft" at index 6, so a total of
// 7 means that exactly one copy of it exists.
class Settings : public PrefsTest {
protected:
    void SetUp() override {
        PrefsTest::SetUp();
        prefs_ = std::make_unique<CPrefs>();
        prefs_->GetPrefsData().Default();
        CFStringRef n = cfs("ft");
        prefs_->GetPrefsData().GetUnits()->AddObject(new CUnit(n, 304.8f, false));
        CFRelease(n);
        fs::create_directories(root_ + "/docs");
    }
    void TearDown() override {
        // The preferences object goes before the base class clears up, the reverse of the order in
        // SetUp.
        prefs_.reset();
        PrefsTest::TearDown();
    }
    // The answer to the save dialog must be queued before SaveSettings runs, because the dialog
    // appears inside that call.
    void save(CSettingsCameraIF* camera) {
        driver_.saveAs(root_ + "/docs", "s.plist");
        CSettingsFile file(CFSTR("OrvantaSettings"));
        file.SaveSettings(prefs_.get(), camera);
    }
    bool load(CSettingsCameraIF* camera, const std::string& path) {
        driver_.chooseFile(path);
        CSettingsFile file(CFSTR("OrvantaSettings"));
        return file.LoadSettings(prefs_.get(), camera);
    }
    std::unique_ptr<CPrefs> prefs_;
};

TEST_F(Settings, ASavedFileLoadsBackOnceWithTheCameraEntries) {
    RecordingCamera camera;
    prefs_->GetPrefsData().acquire.prefix.SetValue(CFSTR("Saved"));
    save(&camera);
    EXPECT_EQ(camera.saves, 1);
    EXPECT_TRUE(driver_.alerts().empty());
    OSType creator = 0;
    EXPECT_EQ(fileType(root_ + "/docs/s.plist", &creator), kPref);
    EXPECT_EQ(creator, kZQAM);
    EXPECT_TRUE(lines(plistLeaves(root_ + "/docs/s.plist")).count("OrvantaSettings/Settings/Acquire/Prefix string Saved"));

    // Changes the value in memory, so a load that does nothing cannot pass.
    prefs_->GetPrefsData().acquire.prefix.SetValue(CFSTR("Changed"));
    // Loading twice shows that a load replaces the unit list and does not append to it; appending
    // would give 8 units in the second round.
    for (int round = 0; round < 2; ++round) {
        EXPECT_TRUE(load(&camera, root_ + "/docs/s.plist"));
        EXPECT_EQ(utf8(prefs_->GetPrefsData().acquire.prefix.GetValue()), "Saved");
        ASSERT_EQ(prefs_->GetPrefsData().GetUnits()->GetNumObjects(), 7u) << "one copy of the user's unit";
        EXPECT_EQ(utf8(prefs_->GetPrefsData().GetUnits()->GetUnit(6)->name.GetValue()), "ft");
    }
    EXPECT_EQ(camera.loads, 2);
    EXPECT_TRUE(camera.found);
}

// The camera is still asked to load, and it is up to the camera to cope with finding no entry of
// its own.
TEST_F(Settings, AFileSavedWithoutACameraLoadsWithOne) {
    save(nullptr);
    RecordingCamera camera;
    EXPECT_TRUE(load(&camera, root_ + "/docs/s.plist"));
    EXPECT_EQ(camera.loads, 1);
    EXPECT_FALSE(camera.found);
}

// Backing out of either dialog counts as no error, so there is no alert; LoadSettings still
// returns false, since nothing was loaded.
TEST_F(Settings, CancelIsSilent) {
    driver_.cancelNav("put-file");
    CSettingsFile file(CFSTR("OrvantaSettings"));
    file.SaveSettings(prefs_.get(), nullptr);
    EXPECT_FALSE(fs::exists(root_ + "/docs/s.plist"));
    driver_.cancelNav("get-file");
    EXPECT_FALSE(file.LoadSettings(prefs_.get(), nullptr));
    EXPECT_TRUE(driver_.alerts().empty());
}

// The files lack the root key, hold a string under it, are no property list, or nest too deeply.
// All must end in the same message, with the preferences unchanged.
TEST_F(Settings, FilesWithoutSettingsShowTheMessageAndChangeNothing) {
    const std::string files[] = {
        kHead + "<plist version=\"1.0\"><dict><key>Other</key><dict/></dict></plist>",
        kHead + "<plist version=\"1.0\"><dict><key>OrvantaSettings</key><string>x</string></dict></plist>",
        "not a property list",
        kHead + "<plist version=\"1.0\"><dict><key>OrvantaSettings</key><dict><key>Settings</key>" + nested(2000) +
            "</dict></dict></plist>"};
    RecordingCamera camera;
    int n = 0;
    for (const std::string& bytes : files) {
        const std::string path = root_ + "/docs/f" + std::to_string(n++) + ".plist";
        spit(path, bytes);
        driver_.answerAlert(kAlertStdAlertOKButton);
        EXPECT_FALSE(load(&camera, path)) << path;
        // Alerts add up over the loop and n has already been increased, so the count equals n. It
        // is an ASSERT because back() below needs at least one entry.
        ASSERT_EQ(driver_.alerts().size(), size_t(n));
        EXPECT_EQ(driver_.alerts().back().message, "The file holds no settings.");
        EXPECT_EQ(prefs_->GetPrefsData().GetUnits()->GetNumObjects(), 7u);
    }
    // The camera must not be touched until the file has proved to hold settings.
    EXPECT_EQ(camera.loads, 0);
}

}  // namespace

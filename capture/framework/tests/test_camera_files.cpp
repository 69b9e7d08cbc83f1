// Per-camera files: model settings, camera data and named blocks, and where their names can lead.
#include "CameraFixture.h"
#include "capture/framework/camera/CCameraData.h"
#include "capture/framework/camera/CCameraFile.h"
#include "capture/framework/camera/CCameraSettings.h"
#include "capture/framework/camera/CameraFileName.h"

#include <cstdlib>

namespace fs = std::filesystem;

using CameraFiles = CameraTest;

// The first number after the model name comes back as GrayMode, the other two as the live and
// capture mode indexes. 1, 2 and 3 differ, so a swapped pair would show up.
TEST_F(CameraFiles, AMonochromeModelWithoutAFileStartsWithItsDefaults) {
    CCameraSettings s(CFSTR("CameraSettings"), CFSTR("Mono"), 1, 2, 3);
    EXPECT_EQ(s.GrayMode.value, 1);
    EXPECT_EQ(s.UseCooling.value, 0);
    EXPECT_EQ(s.ApplyBlackShading.value, 1);
    EXPECT_EQ(s.ApplyWhiteShading.value, 1);
    EXPECT_EQ(s.Exposure.value, 10.0f);
    EXPECT_EQ(s.IndexCameraMode_Live.value, 2);
    EXPECT_EQ(s.IndexCameraMode_Capture.value, 3);
    EXPECT_TRUE(CGRectEqualToRect(s.CropRect.GetValue(), CGRectMake(100, 100, 200, 300)));
}

TEST_F(CameraFiles, TheScannerCalibrationRectangleIsNeverWrittenOrRead) {
    {
        // The scope destroys this object before the file is replaced below, so nothing it still
        // writes can overwrite the handmade one.
        CCameraSettings s(CFSTR("CameraSettings"), CFSTR("Scan"), 0, 1, 0);
        s.ScannerCalibrationRect.SetValue(CGRectMake(1, 2, 3, 4));
        s.Exposure.value = 20.0f;
        ASSERT_EQ(s.Write(), noErr);
        const std::string leaves = plistLeaves(appFolder() + "/Scan.plist");
        // Finding the exposure proves that the write reached the file. Without it, the missing
        // rectangle on the next check could simply mean an empty file.
        EXPECT_NE(leaves.find("CameraSettings/Exposure real 20.0"), std::string::npos) << leaves;
        EXPECT_EQ(leaves.find("/ScannerCalibrationRect/"), std::string::npos) << leaves;
    }
    // This file does hold a rectangle, four fives, beside an exposure of 30. Reading 30 back shows
    // that the file was loaded, while the rectangle must keep its default of 0, 0, 300, 300.
    spit(appFolder() + "/Scan.plist",
         "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>CameraSettings</key><dict>"
         "<key>ScannerCalibrationRect</key><dict><key>X</key><real>5</real><key>Y</key><real>5</real>"
         "<key>Width</key><real>5</real><key>Height</key><real>5</real></dict>"
         "<key>Exposure</key><real>30</real></dict></dict></plist>");
    CCameraSettings s(CFSTR("CameraSettings"), CFSTR("Scan"), 0, 1, 0);
    EXPECT_EQ(s.Exposure.value, 30.0f);
    EXPECT_TRUE(CGRectEqualToRect(s.ScannerCalibrationRect.GetValue(), CGRectMake(0, 0, 300, 300)));
}

TEST_F(CameraFiles, ResettingBothValuesLeavesNoCameraDataKeyAndOtherKeysStay) {
    // Model M and serial 7 are joined by an underscore to give the name M_7. The key Other stands
    // beside CameraData and must survive a rewrite of the file.
    spit(appFolder() + "/M_7.plist",
         "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>Other</key><string>kept</string>"
         "<key>CameraData</key><dict><key>BlackAdjustment</key><real>0.25</real>"
         "<key>WhiteBalance</key><dict><key>red</key><real>1.5</real><key>green</key><real>1</real>"
         "<key>blue</key><real>2</real></dict></dict></dict></plist>");
    {
        // There is no explicit Write here: the check after the scope relies on the changes being
        // in the file once this object is destroyed.
        CCameraData d(CFSTR("CameraData"), CFSTR("M"), CFSTR("7"));
        double ba = 0;
        ASSERT_TRUE(d.GetData_BlackAdjustment(&ba));
        // 0.25 has an exact binary form, so comparing for equality holds after the trip through
        // text.
        EXPECT_EQ(ba, 0.25);
        double r = 0, g = 0, b = 0;
        EXPECT_TRUE(d.GetData_WhiteBalance(&r, &g, &b));
        d.ResetData_WhiteBalance();
        d.ResetData_BlackAdjustment();
        EXPECT_FALSE(d.GetData_WhiteBalance(&r, &g, &b));
    }
    // The whole list of leaves is compared, so one value left under CameraData, or a lost Other,
    // fails.
    EXPECT_EQ(plistLeaves(appFolder() + "/M_7.plist"), "Other string kept\n");
}

// Settings go by model alone, camera data by model and serial, and blocks by model, serial and
// block name. The serials used are the decimal forms of the ids: 0x101 is 257 and 0x102 is 258.
TEST_F(CameraFiles, TwoCamerasOfOneModelShareSettingsAndKeepTheirOwnDataAndBlocks) {
    stelmar_fake::addCamera(fakeCamera(0x101));
    stelmar_fake::addCamera(fakeCamera(0x102));
    {
        CCamera a(0x101, CFSTR("OrvantaT100"), 0, 1, 0, 16, CFSTR("257"));
        CCamera b(0x102, CFSTR("OrvantaT100"), 0, 1, 0, 16, CFSTR("258"));
        a.SetBlackAdjustment(0.5);
        b.SetBlackAdjustment(0.75);
        // Both cameras are given 12 because both save to the one settings file. Locals are
        // destroyed in reverse order, b and then a, and with equal values that order cannot change
        // what is read back.
        a.Exposure.value = 12.0f;
        ASSERT_EQ(a.WriteData(CFSTR("scanner4"), "AAAAAAAA", 8), noErr);
        ASSERT_EQ(b.WriteData(CFSTR("scanner4"), "BBBBBBBB", 8), noErr);
        b.Exposure.value = 12.0f;  // the later writer of the shared file
    }
    // Five files for two cameras: one shared settings file, then one data file and one block file
    // for each serial.
    EXPECT_EQ(prefsFiles(), std::vector<std::string>({"OrvantaT100.plist", "OrvantaT100_257.plist",
                                                      "OrvantaT100_257_scanner4.plist", "OrvantaT100_258.plist",
                                                      "OrvantaT100_258_scanner4.plist"}));
    CCamera a(0x101, CFSTR("OrvantaT100"), 0, 1, 0, 16, CFSTR("257"));
    CCamera b(0x102, CFSTR("OrvantaT100"), 0, 1, 0, 16, CFSTR("258"));
    EXPECT_EQ(a.Exposure.value, 12.0f);
    EXPECT_EQ(a.GetBlackAdjustment(), 0.5);
    EXPECT_EQ(b.GetBlackAdjustment(), 0.75);
    void* data = nullptr;
    unsigned long size = 0;
    ASSERT_EQ(b.ReadData(CFSTR("scanner4"), &data, &size), noErr);
    ASSERT_EQ(size, 8u);
    EXPECT_EQ(std::memcmp(data, "BBBBBBBB", 8), 0);
    // ReadData hands over a malloc block that the caller must free.
    std::free(data);
    double date = 0;
    EXPECT_TRUE(a.HasData(CFSTR("scanner4"), &date));
    EXPECT_GT(date, 0);
    EXPECT_EQ(a.DeleteData(CFSTR("scanner4")), noErr);
    // Both outputs start with junk, so the checks below show that a failed read clears them and
    // doesn't merely leave them alone.
    data = reinterpret_cast<void*>(1);
    size = 9;
    EXPECT_NE(a.ReadData(CFSTR("scanner4"), &data, &size), noErr);
    EXPECT_EQ(data, nullptr);
    EXPECT_EQ(size, 0u);
    EXPECT_FALSE(a.HasData(CFSTR("scanner4"), nullptr));
}

// Serial numbers come from cameras: none of these may name a file outside the preferences folder.
TEST_F(CameraFiles, HostileSerialNumbersStayInsideThePreferencesFolder) {
    // The length is passed explicitly, so the string keeps all five characters. Code that went
    // through a C string would stop at the NUL and see only "a".
    const UniChar withNul[] = {'a', 0, '/', '.', '.'};
    CFStringRef nul = CFStringCreateWithCharacters(nullptr, withNul, 5);
    CFStringRef longOne = cfs(std::string(300, 'x').c_str());
    // The serials cover separators, a parent folder, an empty name, an embedded NUL, 300
    // characters and a climb of two folders. Each must still give a name that can be written.
    const CFStringRef serials[] = {CFSTR("a/b"), CFSTR(".."), CFSTR(""), nul, longOne, CFSTR("../../escape")};
    for (CFStringRef serial : serials) {
        {
            CCameraData d(CFSTR("CameraData"), CFSTR("M"), serial);
            d.SetData_BlackAdjustment(1.0);
            EXPECT_EQ(d.Write(), noErr) << utf8(serial);
        }
        CCameraFile f(CFSTR("blackshading"), CFSTR("M"), serial);
        EXPECT_EQ(f.Write("x", 1), noErr) << utf8(serial);
        void* data = nullptr;
        unsigned long size = 0;
        EXPECT_EQ(f.Read(&data, &size), noErr);
        EXPECT_EQ(size, 1u);
        std::free(data);
    }
    CFRelease(nul);
    CFRelease(longOne);
    // Everything written is a plain file directly in the folder, and nothing appeared anywhere else.
    std::vector<std::string> names;
    for (const auto& e : fs::recursive_directory_iterator(root_)) {
        if (!e.is_regular_file())
            continue;
        EXPECT_EQ(e.path().parent_path().string(), appFolder()) << e.path();
        // 255 bytes is the usual limit for one file name, and the long serial alone has 300.
        EXPECT_LE(e.path().filename().string().size(), 255u);
        if (e.path().filename().string().rfind("M_", 0) == 0)
            names.push_back(e.path().filename().string());
    }
    // Six serials with a data file and a block file each make 12. Two serials that ended up with
    // the same name would lower the count, so this also checks that they stay distinct.
    EXPECT_EQ(names.size(), 12u) << ::testing::PrintToString(names);
}

TEST_F(CameraFiles, TheSanitiserKeepsTheSafeSetAndRefusesDotNames) {
    // A null out means that the name is refused. Other characters are replaced one for one:
    // "a/b\c:d" has three separators and gets three underscores. The accented letter takes two
    // bytes in UTF-8 but is one character, hence "_t_". Three dots are an ordinary name, unlike
    // one or two.
    const struct {
        const char* in;
        const char* out;
    } cases[] = {{"Orvanta T100-a_b.c", "Orvanta T100-a_b.c"}, {"a/b\\c:d", "a_b_c_d"}, {"..", nullptr},
                 {".", nullptr}, {"", nullptr}, {"...", "..."}, {"\xC3\xA9t\xC3\xA9", "_t_"}};
    for (const auto& c : cases) {
        CFStringRef in = cfs(c.in);
        CFStringRef out = camerafile::CreateSafeBaseName(in);
        EXPECT_EQ(out ? utf8(out) : "<refused>", c.out ? c.out : "<refused>") << c.in;
        if (out)
            CFRelease(out);
        CFRelease(in);
    }
    // Both names have 500 characters and differ only in the last. Cutting off the tail alone would
    // make them equal, so the shortened name has to depend on the part that is dropped.
    CFStringRef longOne = cfs(std::string(500, 'y').c_str());
    CFStringRef cut = camerafile::CreateSafeBaseName(longOne);
    EXPECT_EQ(CFStringGetLength(cut), camerafile::kMaxBaseName);
    CFStringRef other = cfs((std::string(499, 'y') + "z").c_str());
    CFStringRef otherCut = camerafile::CreateSafeBaseName(other);
    EXPECT_FALSE(CFEqual(cut, otherCut)) << "long names that differ late stay apart";
    CFRelease(otherCut);
    CFRelease(other);
    CFRelease(cut);
    CFRelease(longOne);
}

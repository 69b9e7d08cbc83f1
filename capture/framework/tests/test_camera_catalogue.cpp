// The camera model catalogue: defaults of missing keys, which file wins, a missing folder, and the
// shipped model files against the Stelmar camera type table.
#include "PrefsFixture.h"
#include "capture/framework/camera/CModels.h"
#include "stelmar/StelmarTypes.h"

#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace {

std::string plist(const std::string& body) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n" + body + "</dict>\n</plist>\n";
}
// extra is raw XML placed inside the dictionary behind the three identifying keys, so a test can
// add arrays, defaults or mere padding.
std::string model(int type, int subtype, const std::string& name, const std::string& extra = "") {
    return plist("<key>CamType</key><integer>" + std::to_string(type) + "</integer><key>CamSubType</key><integer>" +
                 std::to_string(subtype) + "</integer><key>CamType_Text</key><string>" + name + "</string>" + extra);
}

}  // namespace

// A bundle of its own per test: Resources/Models with the files the test writes.
class Catalogue : public PrefsTest {
protected:
    void SetUp() override {
        PrefsTest::SetUp();
        // root_ comes from the base class, so its SetUp has to run first.
        bundle_ = root_ + "/Bundle.app/Contents";
        fs::create_directories(bundle_ + "/Resources/Models");
        // Redirects the application's bundle to the test's own one. The tests write their files
        // before they construct CModels, so the order is redirect, write, construct.
        CFStandInSetBundleRoot(kApplicationBundleIdentifier, bundle_.c_str());
    }
    void TearDown() override {
        // Points the identifier back at the shipped bundle; the last test here reads the shipped
        // model files and would otherwise find a test's folder.
        CFStandInSetBundleRoot(kApplicationBundleIdentifier,
                               ORV_SOURCE_DIR "/capture/resources/OrvantaCapture.app/Contents");
        PrefsTest::TearDown();
    }
    void file(const std::string& name, const std::string& bytes) { spit(bundle_ + "/Resources/Models/" + name, bytes); }
    std::string bundle_;
};

TEST_F(Catalogue, AnEntryWithOnlyMenuTextTakesTheDefaults) {
    file("m.xml", model(1, 1, "M",
                        "<key>Live</key><array><dict><key>Menu_Text</key><string>Only</string></dict></array>"
                        "<key>Capture</key><array><dict><key>Menu_Text</key><string>Only</string></dict></array>"));
    CModels models;
    // Start values that differ from the defaults, so that a value the call did not write shows up
    // in the comparison.
    int mode = -1, factor = -1;
    unsigned char ci = 9, noCrop = 9;
    unsigned long ax = 9, ay = 9;
    ASSERT_TRUE(models.GetResolutionValues_Capture(1, 1, 0, &mode, &factor, &ci, &noCrop, &ax, &ay));
    EXPECT_EQ(std::vector<long>({mode, factor, ci, noCrop, long(ax), long(ay)}), std::vector<long>({0, 1, 0, 0, 1, 1}));
    // Reset because the capture query has just left the very defaults the live query must produce.
    mode = factor = -1;
    ci = 9;
    ASSERT_TRUE(models.GetResolutionValues_Live(1, 1, 0, &mode, &factor, &ci));
    EXPECT_EQ(std::vector<long>({mode, factor, ci}), std::vector<long>({0, 1, 0}));
    CFStringRef text = nullptr;
    mode = -1;
    ASSERT_TRUE(models.GetResolutionValues_Live(1, 1, 0, &text, &mode));
    EXPECT_EQ(utf8(text), "Only");
    EXPECT_EQ(mode, 0);
}

TEST_F(Catalogue, TheFirstFileByNameWinsAndBadFilesAreSkipped) {
    // Written before a.xml and with two live entries instead of one, so a catalogue that went by
    // the order of writing would give itself away.
    file("b.xml", model(2, 1, "Second", "<key>Live</key><array><dict/><dict/></array>"));
    file("a.xml", model(2, 1, "First", "<key>Live</key><array><dict/></array>"));
    // The bad files start with digits and sort ahead of a.xml, so one that was not skipped would
    // be met first.
    file("0-garbage.xml", "not a property list");
    // Complete enough to be model 2/1; the entity declaration is what it is skipped for.
    file("1-entity.xml", "<?xml version=\"1.0\"?><!DOCTYPE plist [<!ENTITY x \"y\">]><plist><dict><key>CamType</key>"
                         "<integer>2</integer><key>CamSubType</key><integer>1</integer></dict></plist>");
    file("2-array.xml", "<?xml version=\"1.0\"?><plist><array/></plist>");
    // The padding alone has the maximum size, so with the surrounding XML the file is over the
    // limit.
    file("3-huge.xml", model(2, 1, "Huge", std::string(CModels::kMaxModelFileBytes, ' ')));
    file("c.txt", model(2, 1, "NotXml"));
    CModels models;
    // a.xml and b.xml both stay in the list although they describe the same type and subtype;
    // FindModel picks the earlier one.
    EXPECT_EQ(models.GetCount(), 2);
    long index = -1;
    ASSERT_TRUE(models.FindModel(2, 1, &index));
    EXPECT_EQ(utf8(models.GetModelName(index)), "First");
    EXPECT_EQ(models.GetResolutionCount_Live(2, 1), 1);
    int mode = 0;
    // The single entry is an empty dictionary and still answers; null is accepted for outputs the
    // caller does not want.
    EXPECT_TRUE(models.GetResolutionValues_Live(2, 1, 0, &mode, nullptr, nullptr));
    EXPECT_FALSE(models.GetResolutionValues_Live(2, 1, 1, &mode, nullptr, nullptr)) << "index at the count";
    EXPECT_FALSE(models.GetResolutionValues_Live(2, 1, -1, &mode, nullptr, nullptr));
}

TEST_F(Catalogue, MissingKeysLeaveTheCallersValues) {
    file("m.xml", model(3, 1, "M", "<key>Default_Capture</key><integer>2</integer>"));
    CModels models;
    int live = 7, capture = 7, gain = 7, seconds = 7;
    EXPECT_FALSE(models.GetResolutionDefault_Live(3, 1, &live));
    // The default is handed out as stored: 2 here, although the model has no capture entries, as
    // the count of 0 below shows.
    EXPECT_TRUE(models.GetResolutionDefault_Capture(3, 1, &capture));
    EXPECT_FALSE(models.GetMaxGain(3, 1, &gain));
    EXPECT_FALSE(models.GetMaxExposureTime(3, 1, &seconds));
    EXPECT_EQ(std::vector<int>({live, capture, gain, seconds}), std::vector<int>({7, 2, 7, 7}));
    EXPECT_EQ(models.GetResolutionCount_Capture(3, 1), 0);
}

TEST_F(Catalogue, WithoutAModelsFolderEveryQueryAnswersFalseZeroOrNull) {
    // Removed before CModels is constructed, so the catalogue meets a missing folder and not an
    // empty one.
    fs::remove_all(bundle_ + "/Resources/Models");
    CModels models;
    long index = -1;
    int value = 5, mode = 5;
    CFStringRef text = CFSTR("x");
    EXPECT_FALSE(models.FindModel(2, 1, &index));
    EXPECT_EQ(index, -1);
    EXPECT_EQ(models.GetModelDict(2, 1), nullptr);
    EXPECT_EQ(models.GetModelName(0), nullptr);
    EXPECT_EQ(models.GetResolutionCount_Live(2, 1), 0);
    EXPECT_FALSE(models.GetResolutionDefault_Live(2, 1, &value));
    EXPECT_FALSE(models.GetResolutionValues_Capture(2, 1, 0, &text, &mode));
    EXPECT_FALSE(models.GetMaxGain(2, 1, &value));
    // Still 5 after two failed queries: a false answer leaves the output alone.
    EXPECT_EQ(value, 5);
}

// The shipped catalogue and the camera type table are one contract: the same models, names and modes.
TEST_F(PrefsTest, TheModelFilesAgreeWithTheStelmarTypeTable) {
    CModels models;
    // Equal counts together with a hit for each row of the type table below leave no room for a
    // model file the table does not know, as long as the rows differ in type or subtype.
    ASSERT_EQ(models.GetCount(), stelmar_type_count());
    for (int32_t i = 0; i < stelmar_type_count(); ++i) {
        const StelmarCameraType* t = stelmar_type_at(i);
        SCOPED_TRACE(t->model);
        long index = -1;
        ASSERT_TRUE(models.FindModel(t->type, t->subtype, &index));
        EXPECT_EQ(utf8(models.GetModelName(index)), t->model);
        int seconds = 0, gain = 0;
        EXPECT_TRUE(models.GetMaxExposureTime(t->type, t->subtype, &seconds));
        EXPECT_TRUE(seconds >= 1 && seconds <= 3600) << "whole seconds: " << seconds;
        EXPECT_TRUE(models.GetMaxGain(t->type, t->subtype, &gain));
        int live = -1, capture = -1;
        ASSERT_TRUE(models.GetResolutionDefault_Live(t->type, t->subtype, &live));
        ASSERT_TRUE(models.GetResolutionDefault_Capture(t->type, t->subtype, &capture));
        // A default is an index into its own list, so it must lie below the count.
        EXPECT_LT(live, models.GetResolutionCount_Live(t->type, t->subtype));
        EXPECT_LT(capture, models.GetResolutionCount_Capture(t->type, t->subtype));
        for (int capturing = 0; capturing < 2; ++capturing) {
            const int n = capturing ? models.GetResolutionCount_Capture(t->type, t->subtype)
                                    : models.GetResolutionCount_Live(t->type, t->subtype);
            ASSERT_GT(n, 0);
            for (int e = 0; e < n; ++e) {
                int mode = -1;
                CFStringRef text = nullptr;
                ASSERT_TRUE(capturing ? models.GetResolutionValues_Capture(t->type, t->subtype, e, &text, &mode)
                                      : models.GetResolutionValues_Live(t->type, t->subtype, e, &text, &mode));
                EXPECT_NE(text, nullptr);
                // modes holds one bit per mode number. The range test comes first, so that the
                // shift stays within the mask.
                EXPECT_TRUE(mode >= 0 && mode < TVR_MODE_COUNT && (t->modes & (1u << mode))) << "mode " << mode;
                EXPECT_TRUE(mode < 7 || t->type == 2 || t->type == 3) << "scans only on the scanner types";
                EXPECT_TRUE(capturing || mode < 7) << "no scan in live view";
            }
        }
    }
    // Type 2 is the colour scanner (7-10), type 3 the monochrome one (9-10).
    EXPECT_TRUE(stelmar_type_by_number(2, 1)->colour);
    EXPECT_FALSE(stelmar_type_by_number(3, 1)->colour);
}

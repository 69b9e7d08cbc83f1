// Cursor resources as records, and the recorded cursor the driver reports.

#include "RuntimeFixture.h"
#include "platform/carbon/Appearance.h"
#include "platform/carbon/Cursors.h"
#include "platform/carbon/Resources.h"
#include "platform/carbon/testing/Driver.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

using carbon::testing::ShownCursor;

// A record as stored: image rows 0x8000 >> row, mask rows all set, the hot spot (v 2, h 5).
std::string storedCursor(UInt16 firstMaskRow = 0xFFFF) {
    std::string b;
    // Appends the high byte first, so a word is stored big-endian whatever the host's byte order:
    // 0x1000 becomes the bytes 10 00. With 16 image rows, 16 mask rows and two hot spot words, the
    // result is 34 words, or 68 bytes.
    auto word = [&](UInt16 w) {
        b += char(w >> 8);
        b += char(w & 0xFF);
    };
    for (int row = 0; row < 16; ++row)
        word(UInt16(0x8000u >> row));
    for (int row = 0; row < 16; ++row)
        word(row == 0 ? firstMaskRow : 0xFFFF);
    word(2);
    word(5);
    return b;
}

// Gives each test a temporary bundle on disk with its resource map open, and the arrow as the
// current cursor. Id 130 holds a well-formed record, 131 a malformed one, and 129 has no file,
// which the lookup failures rely on.
class Cursors : public Runtime {
protected:
    void SetUp() override {
        // mkdtemp replaces the XXXXXX in place, so the template has to be a writable string;
        // afterwards it holds the real directory name.
        std::string tmpl = std::string(std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp") + "/cursXXXXXX";
        ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
        root_ = tmpl;
        std::filesystem::create_directories(root_ + "/Resources");
        write("/Info.plist", "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>CFBundleIdentifier</key>"
                             "<string>test.cursors</string></dict></plist>");
        write("/Resources/CURS-130.rsrc", storedCursor());
        write("/Resources/CURS-131.rsrc", "short");
        // The root is registered under the same identifier that Info.plist declares, before the
        // lookup that must find it.
        CFStandInSetBundleRoot(CFSTR("test.cursors"), root_.c_str());
        bundle_ = CFBundleGetBundleWithIdentifier(CFSTR("test.cursors"));
        ASSERT_NE(bundle_, nullptr);
        refNum_ = CFBundleOpenBundleResourceMap(bundle_);
        Runtime::SetUp();
        // The second test expects the arrow as its starting cursor, so it is set here rather than
        // assumed.
        SetThemeCursor(kThemeArrowCursor);
    }
    void TearDown() override {
        Runtime::TearDown();
        SetThemeCursor(kThemeArrowCursor);
        CFBundleCloseBundleResourceMap(bundle_, refNum_);
        CFStandInSetBundleRoot(CFSTR("test.cursors"), nullptr);
        // Passing an error code selects the overload that reports a failed removal through it
        // instead of throwing out of teardown.
        std::error_code ec;
        std::filesystem::remove_all(root_, ec);
    }
    void write(const std::string& rel, const std::string& bytes) {
        // The temporary stream is destroyed at the end of the statement, which flushes and closes
        // the file, so a following GetCursor reads complete bytes. Opening also truncates, so a
        // rewrite replaces the old record.
        std::ofstream(root_ + rel, std::ios::binary) << bytes;
    }
    std::string root_;
    CFBundleRef bundle_ = nullptr;
    ResFileRefNum refNum_ = -1;
    carbon::testing::Driver driver_;
};

TEST_F(Cursors, AResourceBecomesANativeRecordThatKeepsItsHandle) {
    CursHandle h = GetCursor(130);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(ResError(), noErr);
    for (int row = 0; row < 16; ++row) {
        EXPECT_EQ((*h)->data[row], UInt16(0x8000u >> row)) << row;
        EXPECT_EQ((*h)->mask[row], 0xFFFF) << row;
    }
    EXPECT_EQ((*h)->hotSpot.v, 2);
    EXPECT_EQ((*h)->hotSpot.h, 5);
    // The same handle each time, its record read again: a changed file is seen, nothing stays loaded.
    write("/Resources/CURS-130.rsrc", storedCursor(0x0F0F));
    EXPECT_EQ(GetCursor(130), h);
    EXPECT_EQ((*h)->mask[0], 0x0F0F);

    EXPECT_EQ(GetCursor(129), nullptr);
    EXPECT_EQ(ResError(), resNotFound);
    EXPECT_EQ(GetCursor(131), nullptr);  // not 68 bytes
    EXPECT_EQ(ResError(), paramErr);
}

TEST_F(Cursors, TheDriverReportsAThemeCursorOrAResourceId) {
    EXPECT_EQ(driver_.cursor(), kThemeArrowCursor);
    // Taken as a baseline because the count may already include earlier changes, such as the one
    // in SetUp.
    const long changes = CarbonStandInCursorChanges();
    CursHandle h = GetCursor(130);
    ASSERT_NE(h, nullptr);
    // Only the record's pointer is passed, with no id, yet the driver must still report 130.
    SetCursor(*h);
    EXPECT_EQ(driver_.cursor(), ShownCursor::resource(130));
    EXPECT_FALSE(driver_.cursor() == kThemeArrowCursor);
    UInt16 data[16] = {}, mask[16] = {};
    SInt16 v = 0, hh = 0;
    ASSERT_TRUE(CarbonStandInCurrentCursorImage(data, mask, &v, &hh));
    // Row 3 of the stored image is 0x8000 >> 3.
    EXPECT_EQ(data[3], 0x1000);
    EXPECT_EQ(v, 2);
    EXPECT_EQ(hh, 5);

    // A record of the caller's own is shown with its image, under no resource id.
    Cursor own = **h;
    // Row 0 was 0x8000 in the resource, so reading 0x00FF back proves the image came from this
    // copy.
    own.data[0] = 0x00FF;
    SetCursor(&own);
    EXPECT_EQ(driver_.cursor().kind, UInt32(kCarbonStandInRecordCursorKind));
    EXPECT_EQ(driver_.cursor().id, 0);
    ASSERT_TRUE(CarbonStandInCurrentCursorImage(data, nullptr, nullptr, nullptr));
    EXPECT_EQ(data[0], 0x00FF);
    SetCursor(nullptr);  // ignored
    EXPECT_EQ(driver_.cursor().kind, UInt32(kCarbonStandInRecordCursorKind));

    SetThemeCursor(kThemeIBeamCursor);
    EXPECT_EQ(driver_.cursor(), kThemeIBeamCursor);
    EXPECT_EQ(CarbonStandInThemeCursor(), UInt32(kThemeIBeamCursor));
    EXPECT_FALSE(CarbonStandInCurrentCursorImage(data, mask, &v, &hh));
    // Three changes count: the resource record, the caller's own record and the I-beam. The null
    // call adds none.
    EXPECT_EQ(CarbonStandInCursorChanges(), changes + 3);
}

} // namespace

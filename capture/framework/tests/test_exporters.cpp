/*
 * Checks that the walk over the image exporters reports the expected entries in order, ends when
 * its callback answers false, and can fill a pop-up menu whose items are found again by type and
 * 16-bit flag. State reaches the callbacks through the user data pointer: collect appends to a
 * Walk there, while the pop-up test passes its window. Both paths are compared with the same list,
 * kAll. The fixture compares the number of live component instances before and after each test, so
 * a walk must close what it opens.
 */
#include "UtilFixture.h"
#include "capture/framework/util/Exporters.h"
#include "capture/framework/util/MenuItems.h"
#include "capture/framework/util/WindowItems.h"
#include "platform/quicktime/QuickTimeStandIn.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The defaulted comparison lets whole vectors of entries be compared, order included.
struct Entry {
    SInt16 number;
    std::string name;
    std::string type;
    bool is16Bit;
    bool operator==(const Entry&) const = default;
};

// The high byte comes first: 0x504E4766 gives "PNGf".
std::string code(OSType t) {
    return {char(t >> 24), char(t >> 16), char(t >> 8), char(t)};
}

struct Walk {
    std::vector<Entry> entries;
    size_t stopAfter = 0; // 0: never
};

// The entry is stored before the answer is worked out, so stopAfter 3 leaves exactly three
// entries: the third call returns false.
Boolean collect(SInt16 number, ConstStr255Param name, OSType fileType, Boolean is16Bit, void* userData) {
    auto* w = static_cast<Walk*>(userData);
    w->entries.push_back({number, pascal(name), code(fileType), is16Bit != 0});
    return w->stopAfter == 0 || w->entries.size() < w->stopAfter;
}

class Exporters : public Utilities {
protected:
    void SetUp() override {
        Utilities::SetUp();
        instances_ = QTStandInLiveComponentInstances();
    }
    void TearDown() override {
        // The extra exporters are taken out before the count is compared, and so that they cannot
        // reach the next test.
        QTStandInInstallSkippedExporters(false);
        EXPECT_EQ(QTStandInLiveComponentInstances(), instances_);
        Utilities::TearDown();
    }
    static std::vector<Entry> walk(size_t stopAfter = 0) {
        Walk w;
        w.stopAfter = stopAfter;
        GetImageExporters(collect, &w);
        return w.entries;
    }
    long instances_ = 0;
};

// A type with a 16-bit form has two neighbouring entries, number 0 and then number 1.
const std::vector<Entry> kAll{{0, "BMP", "BMPf", false},  {0, "JPEG", "JPEG", false},
                              {0, "PNG", "PNGf", false},  {1, "PNG-16 Bit", "PNGf", true},
                              {0, "TIFF", "TIFF", false}, {1, "TIFF-16 Bit", "TIFF", true}};

TEST_F(Exporters, EveryExporterButTheBaseAndTheSkippedTypes) {
    EXPECT_EQ(walk(), kAll);
    QTStandInInstallSkippedExporters(true); // PICT, PNTG, TPIC, .SGI and qtif exporters give no entry
    EXPECT_EQ(walk(), kAll);
}

TEST_F(Exporters, AFalseAnswerEndsTheWalk) {
    // 3 stops between the two PNG entries, 4 just after the pair, and the full size on the last
    // entry.
    for (size_t stop : {size_t(1), size_t(3), size_t(4), kAll.size()}) {
        SCOPED_TRACE(stop);
        EXPECT_EQ(walk(stop), std::vector<Entry>(kAll.begin(), kAll.begin() + long(stop)));
    }
}

TEST_F(Exporters, NothingIsReportedWithoutCallbackOrUserData) {
    // Static, because a lambda passed as a plain function pointer cannot capture a local.
    static int calls = 0;
    GetImageExporters(
        [](SInt16, ConstStr255Param, OSType, Boolean, void*) -> Boolean {
            ++calls;
            return true;
        },
        nullptr);
    GetImageExporters(nullptr, &calls);
    EXPECT_EQ(calls, 0);
}

// The exporter pop-up as the preferences fill it: each entry's name, its type and its 16-bit flag.
TEST_F(Exporters, PopupEntriesCarryTheExporterProperties) {
    IBNibRef nib = nullptr;
    ASSERT_EQ(CreateNibReferenceWithCFBundle(CFBundleGetBundleWithIdentifier(kApplicationBundleIdentifier),
                                             CFSTR("main"), &nib),
              noErr);
    WindowRef window = nullptr;
    ASSERT_EQ(CreateWindowFromNib(nib, CFSTR("Items"), &window), noErr);
    DisposeNibReference(nib);
    // The menu is emptied first, so that its count and the control's maximum can equal the size of
    // kAll.
    DeleteAllMenuItems(window, 6);
    struct Fill {
        WindowRef window;
    } fill{window};
    GetImageExporters(
        [](SInt16, ConstStr255Param name, OSType type, Boolean is16Bit, void* ud) -> Boolean {
            AppendMenuItem(static_cast<Fill*>(ud)->window, 6, name, type, is16Bit);
            return true;
        },
        &fill);
    MenuRef menu = GetWindowItemMenue(window, 6);
    ASSERT_EQ(CountMenuItems(menu), kAll.size());
    EXPECT_EQ(GetControl32BitMaximum(GetWindowItem(window, 6)), SInt32(kAll.size()));
    // Menu items count from 1 and kAll from 0.
    for (MenuItemIndex item = 1; item <= kAll.size(); ++item) {
        const Entry& e = kAll[item - 1];
        SCOPED_TRACE(e.name);
        CFStringRef text = nullptr;
        CopyMenuItemTextAsCFString(menu, item, &text);
        EXPECT_EQ(take(text), e.name);
        OSType type = 0;
        // 7 is neither flag value, so a property that was not read cannot pass.
        UInt8 flag = 7;
        ByteCount size = 0;
        EXPECT_EQ(
            GetMenuItemProperty(menu, item, fourCharCode("ZQAM"), fourCharCode("EXPO"), sizeof type, &size, &type),
            noErr);
        EXPECT_EQ(size, 4u);
        EXPECT_EQ(
            GetMenuItemProperty(menu, item, fourCharCode("ZQAM"), fourCharCode("16  "), sizeof flag, &size, &flag),
            noErr);
        EXPECT_EQ(size, 1u);
        EXPECT_EQ(code(type), e.type);
        EXPECT_EQ(flag, e.is16Bit ? 1 : 0);
    }
    // Items 5 and 6 are both TIFF; the 16-bit flag decides for 6. The window item's number happens
    // to be 6 as well.
    SetWindowItemMenu(window, 6, fourCharCode("TIFF"), true);
    EXPECT_EQ(GetWindowItemMenuItem(window, 6), 6);
    OSType type = 0;
    Boolean is16 = false;
    // The SInt16 argument picks by position: item 3 is kAll[2], the plain PNG entry.
    SetWindowItemMenu(window, 6, SInt16(3));
    GetWindowItemMenu(window, 6, &type, &is16);
    EXPECT_EQ(code(type), "PNGf");
    EXPECT_FALSE(is16);
    DisposeWindow(window);
}

} // namespace

// Units, calibrations, filters and the preference groups in memory.

#include "PrefsFixture.h"
#include "capture/framework/prefs/CPrefsData.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

// The caller owns the dictionary and releases it; groups are written into it with PutToDict.
CFMutableDictionaryRef newDict() {
    return CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks);
}

// A dictionary from property-list XML (the body of the top-level dict).
CFDictionaryRef dictFromXml(const std::string& body) {
    const std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><plist version=\"1.0\"><dict>" + body +
                            "</dict></plist>";
    CFIndex err = 0;
    // Passing the dictionary type ID asks for a dictionary as root. On failure the result is null
    // and err is printed with the failed check; otherwise the caller must release the dictionary.
    auto d = static_cast<CFDictionaryRef>(CFStandInPropertyListCreateFromBytes(
        reinterpret_cast<const UInt8*>(xml.data()), CFIndex(xml.size()), CFDictionaryGetTypeID(), &err));
    EXPECT_NE(d, nullptr) << err;
    return d;
}

using Model = PrefsTest;

TEST_F(Model, DefaultUnitsAndCalibrationAreBuiltInAndNeverWritten) {
    CMeasurementPrefs m;
    m.Default();
    // The order matters, since units are fetched by index, and each factor says how many
    // millimetres one unit is: an inch is 25.4 and a mil, a thousandth of that, 0.0254.
    const std::vector<std::pair<std::string, float>> units = {{"µm", 0.001f}, {"mm", 1.0f},   {"cm", 10.0f},
                                                              {"m", 1000.0f}, {"inch", 25.4f}, {"mil", 0.0254f}};
    ASSERT_EQ(m.units.GetNumObjects(), units.size());
    for (size_t i = 0; i < units.size(); ++i) {
        EXPECT_EQ(utf8(m.units.GetUnit(i)->name.GetValue()), units[i].first);
        EXPECT_EQ(m.units.GetUnit(i)->millimeters.value, units[i].second);
        EXPECT_TRUE(m.units.GetUnit(i)->builtIn.value);
    }
    ASSERT_EQ(m.calibrations.GetNumObjects(), 1u);
    const CCalibration* c = m.calibrations.GetCalibration(0);
    EXPECT_EQ(utf8(c->name.GetValue()), "Pixels");
    EXPECT_EQ(c->pixels.value, 1.0f);
    EXPECT_EQ(c->distance.value, 1.0f);
    EXPECT_EQ(c->unitID.value, 0);

    CFMutableDictionaryRef d = newDict();
    m.PutToDict(d);
    CFDictionaryRef measurement = CkeckDict(d, CFSTR("Measurement"));
    // Follows Measurement, list, key and Objects down to the array. It returns -1 when the array
    // is missing, which keeps a list that was not written apart from one written empty, and 0 is
    // what is wanted.
    auto objects = [&](const char* list, const char* key) {
        CFStringRef l = cfs(list), k = cfs(key);
        auto a = static_cast<CFArrayRef>(
            CkeckDictForKey(CkeckDict(CkeckDict(measurement, l), k), CFSTR("Objects"), CFArrayGetTypeID()));
        CFRelease(l);
        CFRelease(k);
        return a ? CFArrayGetCount(a) : -1;
    };
    EXPECT_EQ(objects("Units", "Units"), 0);
    EXPECT_EQ(objects("Calibrations", "Calibration"), 0);
    CFRelease(d);
}

// "ft" is complete and lands at index 6, after the six built-in units. "yd" has no BuiltIn key and
// is skipped, so the total is 7 and not 8, while GetFromDict still returns true.
TEST_F(Model, StoredUnitsFollowTheBuiltInOnesAndIncompleteEntriesAddNothing) {
    CUnits units;
    units.Default();
    CFDictionaryRef d = dictFromXml(
        "<key>Units</key><dict><key>Units</key><dict><key>Objects</key><array>"
        "<dict><key>Unit</key><dict><key>Name</key><string>ft</string><key>Millimeters</key>"
        "<real>304.80000305175781</real><key>BuiltIn</key><false/></dict></dict>"
        "<dict><key>Unit</key><dict><key>Name</key><string>yd</string><key>Millimeters</key>"
        "<real>914.4</real></dict></dict>"
        "</array></dict></dict>");
    EXPECT_TRUE(units.GetFromDict(d));
    ASSERT_EQ(units.GetNumObjects(), 7u);
    EXPECT_EQ(utf8(units.GetUnit(6)->name.GetValue()), "ft");
    EXPECT_EQ(units.GetUnit(6)->millimeters.value, 304.8f);
    CFRelease(d);
}

TEST_F(Model, UnitNamesAreUniqueOtherThanItsOwnAndCaseSensitive) {
    CUnits units;
    units.Default();
    CUnit* mm = units.GetUnit(1);
    struct Case {
        const CUnit* unit;
        const char* name;
        // A unit may keep its own name, so "mm" is free for mm but "cm" is not, and "CM" counts as
        // a different name. A null unit means that no entry is exempt, as when naming a new one.
        bool unique;
    } cases[] = {{mm, "mm", true}, {mm, "cm", false}, {mm, "CM", true}, {nullptr, "mm", false}, {nullptr, "ft", true}};
    for (const Case& c : cases) {
        CFStringRef n = cfs(c.name);
        EXPECT_EQ(units.CheckUniqueUnitName(c.unit, n), c.unique) << c.name;
        CFRelease(n);
    }
}

TEST_F(Model, AssignedMeasurementCopiesItsLists) {
    CMeasurementPrefs a, b;
    a.Default();
    b.Default();
    CFStringRef n = cfs("ft");
    a.units.AddObject(new CUnit(n, 304.8f, false));
    CFRelease(n);
    // b already has its own six units, so 7 afterwards proves that the assignment replaces the
    // list; appending would give 13. The differing pointers show that the objects were copied and
    // not shared.
    b = a;
    ASSERT_EQ(b.units.GetNumObjects(), 7u);
    EXPECT_NE(b.units.GetUnit(6), a.units.GetUnit(6));
    EXPECT_EQ(utf8(b.units.GetUnit(6)->name.GetValue()), "ft");
    EXPECT_EQ(b.calibrations.GetNumObjects(), 1u);
}

// The wavelength table as its rows say: 10 nm rows, linear between them, rounded half up.
float referenceFraction(int nm, int channel) {
    static const int rows[31][3] = {
        {10, 0, 255}, {9, 0, 255},   {8, 0, 255},   {7, 0, 255},   {3, 0, 255},   {0, 3, 255},   {0, 15, 255},
        {0, 32, 255}, {0, 61, 255},  {0, 116, 255}, {0, 208, 255}, {0, 255, 194}, {0, 255, 136}, {0, 255, 100},
        {0, 255, 71}, {0, 255, 34},  {28, 255, 0},  {118, 255, 0}, {250, 255, 0}, {255, 142, 0}, {255, 81, 0},
        {255, 47, 0}, {255, 27, 0},  {255, 16, 0},  {255, 9, 0},   {255, 5, 0},   {255, 3, 0},   {255, 2, 0},
        {255, 1, 0},  {255, 0, 0},   {255, 0, 0}};
    // i is the row at or below nm and f the distance past it. For red at 395 nm, i is 0 and f is
    // 5: halfway between 10 and 9 is 9.5, which rounds up to 10. The last row has no successor, so
    // at 690 the index is held at 30, where f is 0 anyway.
    const int i = (nm - 390) / 10, f = (nm - 390) % 10;
    const double a = rows[i][channel], b = rows[std::min(i + 1, 30)][channel];
    return float(std::floor(a + (b - a) * f / 10.0 + 0.5)) / 255.0f;
}

TEST_F(Model, WavelengthColoursFollowTheTableAndAreBlackOutside) {
    struct Case {
        unsigned long nm;
        bool inside;
        // 389 and 691 lie one step outside the table, and 390 and 690 are its first and last rows.
        float r, g, b;
    } cases[] = {{389, false, 0, 0, 0},
                 {691, false, 0, 0, 0},
                 {390, true, 10 / 255.0f, 0, 1},
                 {690, true, 1, 0, 0},
                 {500, true, 0, 1, 194 / 255.0f}};
    for (const Case& c : cases) {
        // Starting from -1 shows that GetColor sets all three channels to 0 itself when the
        // wavelength is outside, and does not just return false.
        float r = -1, g = -1, b = -1;
        EXPECT_EQ(GetColor(c.nm, &r, &g, &b), c.inside) << c.nm;
        EXPECT_EQ(r, c.r) << c.nm;
        EXPECT_EQ(g, c.g) << c.nm;
        EXPECT_EQ(b, c.b) << c.nm;
    }
    // Walks all 301 wavelengths, so the interpolated values between rows are compared as well.
    // Equality is exact.
    for (int nm = 390; nm <= 690; ++nm) {
        float rgb[3];
        ASSERT_TRUE(GetColor(nm, &rgb[0], &rgb[1], &rgb[2]));
        for (int k = 0; k < 3; ++k)
            ASSERT_EQ(rgb[k], referenceFraction(nm, k)) << nm << " nm, channel " << k;
    }
}

// 500.7 nm counts as 500, whose row is 0, 255, 194. Widened to 16 bits, blue is 194 * 257 = 49858.
// Rounding up to 501 nm would give 188 for blue, and so a different colour.
TEST_F(Model, FilterColourIn16BitsDropsTheFraction) {
    CFStringRef n = cfs("GFP");
    CFilter f(n, 500.7f, true);
    CFRelease(n);
    EXPECT_EQ(f.GetWavelength(), 500u);
    RGBColor c{};
    f.GetRGBColor(&c);
    EXPECT_EQ(c.red, 0);
    EXPECT_EQ(c.green, 65535);
    EXPECT_EQ(c.blue, 49858);
}

TEST_F(Model, ActiveFiltersAreWalkedInListOrder) {
    CFluorescencePrefs fl;
    fl.Default();
    CFStringRef a = cfs("A"), b = cfs("B"), d = cfs("D");
    auto* fa = new CFilter(a, 400, false);
    auto* fb = new CFilter(b, 500, true);
    auto* fd = new CFilter(d, 600, true);
    fl.AddObject(fa);
    fl.AddObject(fb);
    fl.AddObject(fd);
    // A is first in the list but inactive, so the walk starts at B, goes on to D and ends with
    // null. Asking for the one after null gives null too and does not start again.
    EXPECT_EQ(fl.GetFirstActiveFilter(), fb);
    EXPECT_EQ(fl.GetNextActiveFilter(fb), fd);
    EXPECT_EQ(fl.GetNextActiveFilter(fd), nullptr);
    EXPECT_EQ(fl.GetNextActiveFilter(nullptr), nullptr);
    EXPECT_EQ(fl.CountActiveFilters(), 2u);
    // Filter B keeps its own name and wavelength; another's are taken.
    EXPECT_TRUE(fl.CheckUniqueDyeName(fb, b));
    EXPECT_TRUE(fl.CheckUniqueWaveLength(fb, 500));
    EXPECT_FALSE(fl.CheckUniqueDyeName(fb, d));
    EXPECT_FALSE(fl.CheckUniqueWaveLength(fb, 600));
    // The names are released only here because the uniqueness checks above still use them.
    for (CFStringRef s : {a, b, d})
        CFRelease(s);
}

// The second entry has no Wavelength and is dropped, leaving DAPI. Writing that list and reading
// it into a new object shows that PutToDict and GetFromDict agree on the format.
TEST_F(Model, StoredFiltersRoundTripAndIncompleteOnesAreSkipped) {
    CFluorescencePrefs fl;
    fl.Default();
    CFDictionaryRef d = dictFromXml(
        "<key>Fluorescence</key><dict><key>Filters</key><dict><key>Objects</key><array>"
        "<dict><key>Filter</key><dict><key>Name</key><string>DAPI</string><key>Wavelength</key><integer>461</integer>"
        "<key>Active</key><true/></dict></dict>"
        "<dict><key>Filter</key><dict><key>Name</key><string>X</string><key>Active</key><true/></dict></dict>"
        "</array></dict></dict>");
    EXPECT_TRUE(fl.GetFromDict(d));
    CFRelease(d);
    ASSERT_EQ(fl.GetNumObjects(), 1u);
    CFMutableDictionaryRef out = newDict();
    fl.PutToDict(out);
    CFluorescencePrefs back;
    EXPECT_TRUE(back.GetFromDict(out));
    CFRelease(out);
    ASSERT_EQ(back.GetNumObjects(), 1u);
    EXPECT_EQ(utf8(back.GetFilter(0)->name.GetValue()), "DAPI");
    EXPECT_EQ(back.GetFilter(0)->GetWavelength(), 461u);
    EXPECT_TRUE(back.GetFilter(0)->active.value);
    EXPECT_EQ(utf8(back.mergePrefix.GetValue()), "Merged");
}

TEST_F(Model, TimeValuesSplitAndJoinIn64Bits) {
    CTimeLapsePrefs t;
    t.Default();
    // The sum is 3723004 ms, with a different number in each part so that swapped fields would
    // show.
    const uint64_t hms = 1 * 3600000ull + 2 * 60000 + 3 * 1000 + 4;
    t.Set_TimeLapse_TotalTime(hms);
    const Time v = t.totalTime.GetValue();
    EXPECT_EQ((std::vector<int>{v.hours, v.minutes, v.seconds, v.milliseconds}), (std::vector<int>{1, 2, 3, 4}));
    EXPECT_EQ(t.Get_TimeLapse_TotalTime(), hms);
    // 90000000 ms is exactly 25 hours; hours are not wrapped at 24, since there is no field for
    // days.
    t.Set_TimeLapse_IntervalTime(90000000);
    const Time i = t.intervalTime.GetValue();
    EXPECT_EQ((std::vector<int>{i.hours, i.minutes, i.seconds, i.milliseconds}), (std::vector<int>{25, 0, 0, 0}));
    t.delayTime.SetValue(Time{600, 0, 0, 0});
    // 600 hours are 2160000000 ms, just above the largest signed 32-bit value, 2147483647, so a
    // join done in int would overflow.
    EXPECT_EQ(t.Get_TimeLapse_DelayTime(), 600ull * 3600000ull);
    EXPECT_EQ(t.Get_TimeLapse_IntervalTime(), 90000000ull);
}

// Default must run before GetFromDict, because reading only overwrites what the dictionary holds.
// This works down to single colour components: red and green come from the file, while blue, which
// is absent there, keeps its default.
TEST_F(Model, GroupsReadOverTheirDefaultsKeepMissingKeys) {
    CPrefsData data;
    data.Default();
    CFDictionaryRef d = dictFromXml(
        "<key>Settings</key><dict>"
        "<key>Acquire</key><dict><key>Prefix</key><string>Cell</string></dict>"
        "<key>UI</key><dict><key>OverExposureColor</key><dict><key>red</key><integer>1</integer>"
        "<key>green</key><integer>2</integer></dict></dict>"
        "</dict>");
    EXPECT_TRUE(data.GetFromDict(d));
    CFRelease(d);
    EXPECT_EQ(utf8(data.acquire.prefix.GetValue()), "Cell");
    EXPECT_EQ(OSType(data.acquire.exporterType.value), 0x54494646u);
    EXPECT_TRUE(data.acquire.autoSave.value);
    EXPECT_EQ(data.acquire.gamma.value, 0.5f);
    EXPECT_EQ(data.acquire.hiLevel.value, 255);
    const RGBColor c = data.ui.overExposureColor.GetValue();
    EXPECT_EQ(c.red, 1);
    EXPECT_EQ(c.green, 2);
    EXPECT_EQ(c.blue, kMacRedCol.blue);
}

TEST_F(Model, CopyrightIsTheSignTheYearAndTheUsersFullName) {
    CImageInfoPrefs info;
    info.Default();
    CFTimeZoneRef tz = CFTimeZoneCopySystem();
    const int year = CFAbsoluteTimeGetGregorianDate(CFAbsoluteTimeGetCurrent(), tz).year;
    CFRelease(tz);
    // The false argument asks for the full user name and not the short account name.
    const std::string user = take(CSCopyUserName(false));
    EXPECT_EQ(utf8(info.copyright.GetValue()), "© " + std::to_string(year) + " " + user);
    EXPECT_EQ(utf8(info.author.GetValue()), user);
}

TEST_F(Model, WritingAGroupKeepsKeysItDoesNotKnow) {
    CFMutableDictionaryRef d = newDict();
    CFMutableDictionaryRef gallery = newDict();
    CFDictionarySetValue(gallery, CFSTR("FutureKey"), CFSTR("kept"));
    CFDictionarySetValue(d, CFSTR("Gallery"), gallery);
    // d has retained the group, so the test can give up its own reference.
    CFRelease(gallery);
    CGalleryPrefs g;
    g.Default();
    // The group's dictionary already exists in d, so PutToDict has to add to it; replacing it with
    // a new one would lose FutureKey.
    g.PutToDict(d);
    CFDictionaryRef written = CkeckDict(d, CFSTR("Gallery"));
    EXPECT_EQ(utf8(static_cast<CFStringRef>(CkeckDictForKey(written, CFSTR("FutureKey"), CFStringGetTypeID()))),
              "kept");
    // Finding CropRect proves that the group was really written, since FutureKey would also
    // survive a PutToDict that did nothing.
    EXPECT_NE(CkeckDict(written, CFSTR("CropRect")), nullptr);
    CFRelease(d);
}

}  // namespace

/*
 * Checks the CFString functions through the text they produce, their lengths in UTF-16 units and
 * the objects they leave alive. Most cases sit in one table: each row builds an owned string, and
 * a single parameterised test compares it, releases it and then expects the live object count to
 * be back where it began. The separate tests cover what a table of finished strings cannot show:
 * searching and comparing, reading numbers, refused conversions between encodings, and equality
 * with hashing. Expected texts are written as UTF-8 bytes, so the result does not depend on the
 * encoding of the source.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>

#include "platform/corefoundation/CoreFoundation.h"

#include "CFTestSupport.h"

using cftest::utf8;

namespace {

// Each case makes a string (owned) and names what it must hold.
struct Case {
    const char* name;
    // Hands over a reference that the test body releases, so a row must return a created or copied
    // string and not a bare constant.
    std::function<CFStringRef()> make;
    const char* text;
    CFIndex length; // UTF-16 units
};

// Builds a mutable string from UTF-8 text, lets f edit it in place and passes the one reference on
// to the caller. The limit 0 given at creation means that the string may grow without bound.
CFStringRef mut(const char* start, const std::function<void(CFMutableStringRef)>& f) {
    CFMutableStringRef m = CFStringCreateMutable(nullptr, 0);
    CFStringAppendCString(m, start, kCFStringEncodingUTF8);
    f(m);
    return m;
}

const Case kCases[] = {
    {"accent_is_one_unit", [] { return CFStringCreateWithCString(nullptr, "caf\xC3\xA9", kCFStringEncodingUTF8); },
     "caf\xC3\xA9", 4},
    {"non_bmp_is_two_units", [] { return CFStringCreateWithCString(nullptr, "a\xF0\x9F\x93\xB7", kCFStringEncodingUTF8); },
     "a\xF0\x9F\x93\xB7", 3},
    {"mac_roman_upper_half",
     [] { return CFStringCreateWithCString(nullptr, "\x8E\xA5\xDB\xF0", kCFStringEncodingMacRoman); },
     "\xC3\xA9\xE2\x80\xA2\xE2\x82\xAC\xEF\xA3\xBF", 4},
    {"substring_in_units",
     [] {
         // The photo takes units 0 and 1, x is unit 2, the accented e unit 3 and y unit 4, so the
         // range (2, 2) yields the middle two characters.
         CFStringRef s = CFStringCreateWithCString(nullptr, "\xF0\x9F\x93\xB7x\xC3\xA9y", kCFStringEncodingUTF8);
         CFStringRef sub = CFStringCreateWithSubstring(nullptr, s, CFRangeMake(2, 2));
         // The source goes before the substring is looked at, so the substring has to stand on its
         // own.
         CFRelease(s);
         return sub;
     },
     "x\xC3\xA9", 2},
    {"format_fixed", [] { return CFStringCreateWithFormat(nullptr, nullptr, CFSTR("%f"), 25.4); }, "25.400000", 9},
    {"format_width", [] { return CFStringCreateWithFormat(nullptr, nullptr, CFSTR("%7.1f %%"), 12.5); }, "   12.5 %",
     9},
    {"format_ints",
     [] { return CFStringCreateWithFormat(nullptr, nullptr, CFSTR("%d/%ld/%llx"), -3, 40L, 0xFFC1ULL); },
     "-3/40/ffc1", 10},
    {"format_object_and_c_string",
     [] { return CFStringCreateWithFormat(nullptr, nullptr, CFSTR("%@.%s"), CFSTR("name"), "tif"); }, "name.tif", 8},
    {"append_and_pascal",
     [] {
         return mut("ab", [](CFMutableStringRef m) {
             CFStringAppend(m, CFSTR("cd"));
             // The first byte of a Pascal string is its length, here 2. The byte 0x8E is an
             // accented e in Mac Roman, so the string adds two units.
             const unsigned char p[] = {2, 'e', 0x8E};
             CFStringAppendPascalString(m, p, kCFStringEncodingMacRoman);
             CFStringAppendFormat(m, nullptr, CFSTR("%d"), 7);
         });
     },
     "abcde\xC3\xA9" "7", 7},
    {"append_itself", [] { return mut("ab", [](CFMutableStringRef m) { CFStringAppend(m, m); }); }, "abab", 4},
    {"replace_all", [] { return mut("old", [](CFMutableStringRef m) { CFStringReplaceAll(m, CFSTR("new!")); }); },
     "new!", 4},
    {"find_and_replace",
     [] {
         return mut("a-b-c", [](CFMutableStringRef m) {
             // The replacement contains the searched text, so the expected "a--b--c" also shows
             // that inserted text is not searched again. Two replacements add one unit each: 5
             // becomes 7.
             CFStringFindAndReplace(m, CFSTR("-"), CFSTR("--"), CFRangeMake(0, CFStringGetLength(m)), 0);
         });
     },
     "a--b--c", 7},
    {"trim", [] { return mut(" \t x y \r\n", [](CFMutableStringRef m) { CFStringTrimWhitespace(m); }); }, "x y", 3},
    {"trim_all_space", [] { return mut("   ", [](CFMutableStringRef m) { CFStringTrimWhitespace(m); }); }, "", 0},
    {"delete_range",
     [] { return mut("image.tif", [](CFMutableStringRef m) { CFStringDelete(m, CFRangeMake(5, 4)); }); }, "image",
     5},
    {"delete_outside_range_does_nothing",
     [] { return mut("abc", [](CFMutableStringRef m) { CFStringDelete(m, CFRangeMake(2, 5)); }); }, "abc", 3},
};

class Strings : public ::testing::TestWithParam<Case> {};

TEST_P(Strings, HoldTheirTextAndLengthInUtf16Units) {
    // Read before the row runs, so temporaries made inside it count as well: a source string left
    // unreleased in the substring row would leave the count one higher.
    const long before = CFStandInLiveObjectCount();
    {
        CFStringRef s = GetParam().make();
        // The fatal form ends the test here, so no null string reaches the calls below.
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(utf8(s), GetParam().text);
        EXPECT_EQ(CFStringGetLength(s), GetParam().length);
        CFRelease(s);
    }
    EXPECT_EQ(CFStandInLiveObjectCount(), before);
}

// The row's name becomes the suffix of the test's name, so it must be unique and made of letters,
// digits and underscores only.
INSTANTIATE_TEST_SUITE_P(Table, Strings, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(StringSearch, BackwardsFindCompareAndSuffix) {
    // The units are a 0, slash 1, photo 2 and 3, slash 4, b 5 and ".tif" 6 to 9: ten in all. The
    // locations below count on this.
    CFStringRef s = CFStringCreateWithCString(nullptr, "a/\xF0\x9F\x93\xB7/b.tif", kCFStringEncodingUTF8);
    CFRange r = CFStringFind(s, CFSTR("/"), 0);
    EXPECT_EQ(r.location, 1);
    r = CFStringFind(s, CFSTR("/"), kCFCompareBackwards);
    EXPECT_EQ(r.location, 4); // the photo is two units
    EXPECT_EQ(r.length, 1);
    r = CFStringFind(s, CFSTR("x"), 0);
    EXPECT_EQ(r.location, kCFNotFound);
    EXPECT_EQ(r.length, 0);
    CFRange found;
    // Units 5 to 9 hold "b.tif", which has no slash; the one at unit 4 lies just before the range.
    EXPECT_FALSE(CFStringFindWithOptions(s, CFSTR("/"), CFRangeMake(5, 5), kCFCompareBackwards, &found));
    EXPECT_FALSE(CFStringFindWithOptions(s, CFSTR("/"), CFRangeMake(5, 50), 0, &found)); // range outside
    EXPECT_TRUE(CFStringHasSuffix(s, CFSTR(".tif")));
    EXPECT_FALSE(CFStringHasSuffix(s, CFSTR(".TIF")));
    EXPECT_TRUE(CFStringHasPrefix(s, CFSTR("a/")));
    EXPECT_EQ(CFStringCompare(CFSTR("abc"), CFSTR("abd"), 0), kCFCompareLessThan);
    EXPECT_EQ(CFStringCompare(CFSTR("abc"), CFSTR("ab"), 0), kCFCompareGreaterThan);
    EXPECT_EQ(CFStringCompare(CFSTR("ABC"), CFSTR("abc"), 0), kCFCompareLessThan); // case-sensitive
    EXPECT_EQ(CFStringCompare(CFSTR("ABC"), CFSTR("abc"), kCFCompareCaseInsensitive), kCFCompareEqualTo);
    UniChar units[2];
    // The photo is U+1F4F7. Less 0x10000 that is 0xF4F7, whose upper ten bits 0x3D give 0xD83D and
    // whose lower ten bits 0xF7 give 0xDCF7.
    CFStringGetCharacters(s, CFRangeMake(2, 2), units);
    EXPECT_EQ(units[0], 0xD83D);
    EXPECT_EQ(units[1], 0xDCF7);
    CFRelease(s);
}

TEST(StringNumbers, ReadingStopsAtTheFirstNonNumber) {
    // The integer reading stops at a point or an exponent, so "-7.25e1" is -72.5 as a double but
    // -7 as an integer. In "1e" the exponent has no digits and only the 1 counts, "0x10" ends at
    // the x, and a value too large for 32 bits is held at INT32_MAX.
    const struct {
        const char* text;
        double d;
        SInt32 i;
    } cases[] = {{"2.5x", 2.5, 2},   {"x", 0, 0},         {"", 0, 0},         {"  -7.25e1mm", -72.5, -7},
                 {"1e", 1, 1},       {"+.5", 0.5, 0},     {".", 0, 0},        {"99999999999", 99999999999.0, INT32_MAX},
                 {"0x10", 0, 0},     {"inf", 0, 0},       {"-", 0, 0},        {"12 34", 12, 12}};
    for (const auto& c : cases) {
        CFStringRef s = CFStringCreateWithCString(nullptr, c.text, kCFStringEncodingUTF8);
        // Exact comparison works because each expected value, such as 2.5, -72.5 or 99999999999,
        // can be held by a double without rounding.
        EXPECT_EQ(CFStringGetDoubleValue(s), c.d) << c.text;
        EXPECT_EQ(CFStringGetIntValue(s), c.i) << c.text;
        CFRelease(s);
    }
}

TEST(StringEncodings, ConversionsRefuseWhatTheEncodingLacks) {
    // Malformed UTF-8 (a lone continuation byte, an over-long form, a cut sequence) is refused.
    EXPECT_EQ(CFStringCreateWithCString(nullptr, "a\x80", kCFStringEncodingUTF8), nullptr);
    EXPECT_EQ(CFStringCreateWithCString(nullptr, "\xC0\xAF", kCFStringEncodingUTF8), nullptr);
    EXPECT_EQ(CFStringCreateWithCString(nullptr, "\xE2\x82", kCFStringEncodingUTF8), nullptr);
    EXPECT_EQ(CFStringCreateWithCString(nullptr, "\xC3\xA9", kCFStringEncodingASCII), nullptr);

    CFStringRef s = CFStringCreateWithCString(nullptr, "\xC3\xA9\xE2\x82\xAC", kCFStringEncodingUTF8);
    char buf[16];
    ASSERT_TRUE(CFStringGetCString(s, buf, sizeof buf, kCFStringEncodingMacRoman));
    // Each of the two characters becomes one Mac Roman byte, although they take two and three
    // bytes in UTF-8.
    EXPECT_STREQ(buf, "\x8E\xDB");
    EXPECT_FALSE(CFStringGetCString(s, buf, sizeof buf, kCFStringEncodingASCII));
    EXPECT_FALSE(CFStringGetCString(s, buf, 5, kCFStringEncodingUTF8)); // 5 bytes + zero do not fit
    CFIndex used = 0;
    // With a null buffer the call only measures. Neither character exists in ASCII, so each is
    // counted as the loss byte '?': two units converted, two bytes needed.
    EXPECT_EQ(CFStringGetBytes(s, CFRangeMake(0, 2), kCFStringEncodingASCII, '?', false, nullptr, 0, &used), 2);
    EXPECT_EQ(used, 2);
    EXPECT_STREQ(CFStringGetCStringPtr(s, kCFStringEncodingUTF8), "\xC3\xA9\xE2\x82\xAC");
    EXPECT_EQ(CFStringGetCStringPtr(s, kCFStringEncodingASCII), nullptr);
    CFRelease(s);

    // A CJK character has no Mac Roman byte.
    CFStringRef cjk = CFStringCreateWithCString(nullptr, "\xE6\x97\xA5", kCFStringEncodingUTF8);
    EXPECT_FALSE(CFStringGetCString(cjk, buf, sizeof buf, kCFStringEncodingMacRoman));
    CFRelease(cjk);
    const UniChar lone[] = {'a', 0xD800};
    // A high surrogate without its partner is accepted as a unit of the string; turning it into
    // UTF-8 gives the replacement character U+FFFD, the bytes EF BF BD.
    CFStringRef broken = CFStringCreateWithCharacters(nullptr, lone, 2);
    EXPECT_EQ(utf8(broken), "a\xEF\xBF\xBD");
    CFRelease(broken);
}

TEST(StringEquality, EqualTextsAreEqualAndHashAlike) {
    CFMutableStringRef m = CFStringCreateMutableCopy(nullptr, 0, CFSTR("key"));
    EXPECT_TRUE(CFEqual(m, CFSTR("key")));
    // Strings that compare equal must hash alike whether they are mutable or constant, or a lookup
    // in a hashed collection would miss them.
    EXPECT_EQ(CFHash(m), CFHash(CFSTR("key")));
    CFStringRef copy = CFStringCreateCopy(nullptr, m);
    CFStringAppend(m, CFSTR("2"));
    EXPECT_EQ(utf8(copy), "key"); // a copy does not follow later edits
    EXPECT_EQ(CFStringGetCStringPtr(m, kCFStringEncodingUTF8), nullptr);
    CFRelease(copy);
    CFRelease(m);
}

} // namespace
